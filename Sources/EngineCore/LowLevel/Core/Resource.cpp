/*
 * Handles registration with the kernel's factory, default virtual answers and the shared file
 * plumbing. Loading goes through OpenFileForLoad then ReadFileHeader, which reads a tag string and
 * a version byte. Saving goes through OpenFileForSave then writes the same header back. The tag
 * read on load is kept in fileTagMode_, so a resource saves under the tag it was loaded with.
 */
#include "LowLevel/Core/Resource.h"

#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"

namespace Mirovia {
namespace EngineCore {

namespace {

const char* const kResourcesRoot = "Resources/";

}  // namespace

// The tag mode starts as the kernel's and is replaced by the one read in ReadFileHeader.
Resource::Resource(uint32_t type) : type_(type), fileTagMode_(Kernel::GetInstance()->GetFileTagMode()) {}

Resource::~Resource() {
  // A resource may outlive the factory (kernel shut down first).
  if (ResourceFactory* factory = GetFactory()) {
    // The named flag picks which factory list the resource is removed from.
    if (HasFlag(kFlagNamed)) {
      factory->RemoveNamedResource(this);
    } else {
      factory->RemoveTemporaryResource(this);
    }
  }
}

bool Resource::IsModified() const { return HasFlag(kFlagModified); }

bool Resource::SearchReferencedResources(uint32_t /*typeFilter*/, Array<ResourceRef>& /*references*/,
                                         bool /*modifiedOnly*/, bool /*extra*/) {
  return false;
}

uint32_t Resource::GetDataMemorySize() const { return 0; }

uint32_t Resource::GetObjectMemorySize() const { return sizeof(Resource); }

// Defaults for a resource with no file behind it: load, reload, save and copy report failure,
// while ready, valid and finished background loading report success.
bool Resource::Load() { return false; }

bool Resource::Reload() { return false; }

bool Resource::Save() { return false; }

bool Resource::IsLoadingInBackground() const { return false; }

bool Resource::FinishBackgroundLoading() { return true; }

bool Resource::IsReady() const { return true; }

void Resource::SetName(const String& name) { name_ = name; }

bool Resource::IsValid() const { return true; }

bool Resource::CopyTo(const String& /*newName*/) { return false; }

ResourceFactory* Resource::GetFactory() { return Kernel::GetInstance()->GetResourceFactory(); }

// Any mode other than P or I, including 0, writes the X tag.
const char* Resource::GetFileTag(uint8_t mode) {
  switch (mode) {
    case kTagModeP:
      return "BwP";
    case kTagModeI:
      return "BwI";
    default:
      return "BwX";
  }
}

// 0 marks an unrecognised tag, which ReadFileHeader treats as corruption.
uint8_t Resource::GetFileTagModeOf(const String& tag) {
  if (tag == "BwX") return kTagModeX;
  if (tag == "BwI") return kTagModeI;
  if (tag == "BwP") return kTagModeP;
  return 0;
}

String Resource::BuildFilePath(const String& root, const char* extension) const {
  const char* folder = ResourceType::GetDirectory(type_);
  const char* defaultExtension = ResourceType::GetExtension(type_, 0);
  if (!ResourceType::IsInRange(type_)) {
    Log::Warning(kLogNone, "Unknown resource type");
    folder = ResourceType::kUnknownDirectory;
    defaultExtension = ResourceType::kUnknownExtension;
  }
  // "Levels/Door" lives in Levels/Resources/<folder>/Door.<ext>, for loading
  // and saving alike.
  String directoryPart;
  String filePart;
  // When splitting fails or leaves no file name, the whole name is the file part and no directory
  // is added.
  if (!name_.SplitPath(directoryPart, filePart, false) || filePart.IsEmpty()) {
    directoryPart.Empty();
    filePart = name_;
  }
  String path = root;
  path += directoryPart;
  path += kResourcesRoot;
  path += folder;
  path += filePart;
  path += '.';
  // An explicit extension overrides the type's first extension.
  path += extension ? extension : defaultExtension;
  return path;
}

bool Resource::OpenFileForLoad(File& file, bool binary, const char* extension, bool skipSecondRoot) {
  if (name_.IsEmpty()) {
    Log::Warning(kLogLoadSave, "Trying to load a resource file with an empty name");
    return false;
  }
  const Kernel* kernel = Kernel::GetInstance();
  String path;
  // The second base directory wins only if the file exists there; otherwise, or when skipped, the
  // home directory is used.
  if (!kernel->GetSecondBaseDirectory().IsEmpty() && !skipSecondRoot) {
    path = BuildFilePath(kernel->GetSecondBaseDirectory(), extension);
    if (!FileUtils::FileExists(path)) path.Empty();
  }
  if (path.IsEmpty()) path = BuildFilePath(kernel->GetHomeDirectory(), extension);

  if (file.OpenForReading(path, binary, nullptr, false, type_ == ResourceType::kMovie)) {
    // An empty file counts as a failed open and is closed without a warning.
    if (file.GetSize() != 0) return true;
    file.Close();
    return false;
  }
  Log::WarningF(kLogLoadSave, "Cannot open resource file '%s' for load", path.GetBuffer());
  return false;
}

bool Resource::ReadFileHeader(File& file, uint8_t& version, uint8_t highestVersion) {
  String tag;
  file.ReadString(tag);
  const uint8_t mode = GetFileTagModeOf(tag);
  // A header cut before its version byte is as corrupt as a wrong tag.
  if (mode == 0 || file.GetRemainingSize() == 0) {
    Log::WarningF(kLogLoadSave, "Trying to load corrupted resource file '%s'", name_.GetBuffer());
    return false;
  }
  fileTagMode_ = mode;
  file.ReadUInt8(version);
  // A newer version only warns; the header still reads as good and the caller decides what to do.
  if (version > highestVersion) {
    Log::WarningF(kLogLoadSave, "Trying to load resource file '%s' which has been saved in a more recent format",
                  name_.GetBuffer());
  }
  return true;
}

bool Resource::OpenFileAndReadHeader(File& file, uint8_t& version, uint8_t highestVersion) {
  if (!OpenFileForLoad(file, true, nullptr, false)) return false;
  return ReadFileHeader(file, version, highestVersion);
}

bool Resource::OpenFileForSave(File& file, bool binary) {
  if (name_.IsEmpty()) {
    Log::Warning(kLogLoadSave, "Trying to save a resource with no file name");
    return false;
  }
  if (!HasFlag(kFlagSaveable)) {
    Log::Warning(kLogLoadSave, "Trying to save a resource that cannot be saved");
    return false;
  }
  // Saves always go under the home directory, never the second base directory.
  const String path = BuildFilePath(Kernel::GetInstance()->GetHomeDirectory(), nullptr);
  return file.OpenForWriting(path, binary, kSaveInitialCapacity);
}

bool Resource::OpenFileAndWriteHeader(File& file, uint8_t version) {
  if (!OpenFileForSave(file, true)) return false;
  // The header is written in the order ReadFileHeader reads it: tag string, then version byte.
  file.WriteString(GetFileTag(fileTagMode_));
  file.WriteUInt8(version);
  return true;
}

// Change hooks do nothing here.
void Resource::SetModified(bool /*modified*/) {}

void Resource::SetEditing(bool /*editing*/) {}

void Resource::NotifyLoaded() {}

void Resource::NotifySaved() {}

}  // namespace EngineCore
}  // namespace Mirovia
