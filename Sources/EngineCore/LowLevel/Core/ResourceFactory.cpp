/*
 * Keeps a named table and a temporary list for each type, loads a resource the first time it is
 * requested, and hands out references after that. GetResource tries FindResource first, then
 * LoadResource. LoadResource builds the object through NewResource and AllocateResource, using the
 * type's registered Create operation in gKinds. It loads the object with the resource's directory
 * pushed, and only then files it under its name and calls the loaded callback. Two more lists hold
 * references: loading_ until FinishBackgroundLoading reports done, and releasing_ until IsReady,
 * drained by UpdateLoadingResources and ReleaseReadyResources. Type folders and extensions are
 * copied from ResourceType at construction.
 */
#include "LowLevel/Core/ResourceFactory.h"

#include <cstring>

#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Resource.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// The Create operation of each type, for the kinds that are part of the build.
ResourceFactory::CreateFunction gKinds[ResourceType::kCount] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &XMLTemplate::CreateResource,
};

constexpr char kSeparatorLine[] = "========================================================";
static_assert(sizeof(kSeparatorLine) == 57, "56 '=' characters");

// Labels shorter than this are padded with spaces up to it, while longer folder names keep their
// full length, so the name column of Dump lines up for "TextureClips/" (13 characters, padded to
// 16).
constexpr uint32_t kLabelWidth = 16;

// Folder of a type as a dump label: '/' becomes ':', padded to 16 characters.
void MakeLabel(const String& directory, char (&label)[64]) {
  // The copy is capped at 63 characters so the NUL still fits in the 64-byte label.
  const uint32_t length = directory.GetCharacterCount() < sizeof(label) - 1 ? directory.GetCharacterCount()
                                                                             : uint32_t(sizeof(label) - 1);
  uint32_t i = 0;
  for (; i < length; ++i) {
    const char c = directory.GetBuffer()[i];
    label[i] = c == '/' ? ':' : c;
  }
  // Padding runs only while i is below 16: "HUD/" becomes "HUD:" followed by 12 spaces, a
  // 16-character label.
  for (; i < kLabelWidth; ++i) label[i] = ' ';
  label[i] = '\0';
}

}  // namespace

ResourceFactory::ResourceFactory()
    : resourcesDirectory_("Resources/"),
      unknownDirectory_(ResourceType::kUnknownDirectory),
      unknownExtension_(ResourceType::kUnknownExtension) {
  // Caches every index, 0 and 7 included; their counts are 0, so no extension is copied for them.
  for (uint32_t type = 0; type < ResourceType::kCount; ++type) {
    typeDirectories_[type] = ResourceType::GetDirectory(type);
    extensionCounts_[type] = ResourceType::GetExtensionCount(type);
    for (uint32_t i = 0; i < extensionCounts_[type]; ++i) extensions_[type][i] = ResourceType::GetExtension(type, i);
  }
}

ResourceFactory::~ResourceFactory() {
  // Each release may destroy a resource, which then leaves the tables below.
  ReleaseAll(loading_);
  // Only these two lists hold references; named and temporary entries are not released here.
  ReleaseAll(releasing_);
}

void ResourceFactory::RegisterKind(uint32_t type, CreateFunction create) {
  // A type of 25 or more is ignored; the table is shared by every factory in the process.
  if (IsTableIndex(type)) gKinds[type] = create;
}

ResourceFactory::CreateFunction ResourceFactory::GetKind(uint32_t type) {
  return IsTableIndex(type) ? gKinds[type] : nullptr;
}

Resource* ResourceFactory::GetResource(uint32_t type, const String& name, bool quiet) {
  // The empty-name warning comes before muting, so quiet never hides it.
  if (name.IsEmpty()) {
    Log::Warning(kLogLoadSave, "Bad resource file name");
    return nullptr;
  }
  if (quiet) Log::MuteAll();
  Resource* resource = FindResource(type, name);
  if (resource) {
    // A found resource gets a new reference for the caller; a loaded one already carries its
    // creation reference, which becomes the caller's.
    resource->AddRef();
  } else {
    resource = LoadResource(type, name);
    if (!resource) Log::WarningF(kLogLoadSave, "Could not load resource '%s'", name.GetBuffer());
  }
  // Every path after muting reaches this line, so mute and unmute always stay paired.
  if (quiet) Log::UnmuteAll();
  return resource;
}

Resource* ResourceFactory::FindResource(uint32_t type, const String& name) const {
  if (IsTableIndex(type)) {
    // Types of 25 or more skip the named tables and go straight to the temporaries.
    if (Resource* const* found = named_[type].Find(name)) return *found;
  }
  // Temporaries of every type are searched, whatever type was asked for, so "Temporary resource 3"
  // matches one of any type.
  for (const ResourceList& list : temporaries_) {
    for (Resource* resource : list) {
      if (resource->GetName() == name) return resource;
    }
  }
  return nullptr;
}

Resource* ResourceFactory::LoadResource(uint32_t type, const String& name) {
  Kernel* kernel = Kernel::GetInstance();
  if (kernel->IsShuttingDown()) {
    Log::Warning(kLogLoadSave, "Cancelled resource loading because engine will shutdown");
    return nullptr;
  }
  if (type == ResourceType::kNone) {
    Log::Warning(kLogLoadSave, "Could not load resource : unknown file extension");
    return nullptr;
  }
  // Created unregistered, so a load that fails never enters the named table and its destruction
  // removes nothing there.
  Resource* resource = NewResource(type, name, false);
  if (!resource) return nullptr;

  // Names the resource refers to are found relative to its own directory.
  const String directory = name.GetDirectory(false, true);
  // Popped only when the push took place, so a failed push leaves the directory stack as it was.
  const bool pushed = kernel->PushDirectory(directory);

  if (!resource->Load()) {
    // Drops the creation reference, the only one held, so the failed resource is not kept.
    resource->Release();
    resource = nullptr;
  } else {
    resource->SetFlags(Resource::kFlagLoaded);
    // Filed under GetName(), the name as the resource stored it through SetName, and only after a
    // successful load, so the loaded callback sees it registered.
    if (IsTableIndex(type)) named_[type].Add(resource->GetName(), resource);
    if (loadedCallback_) loadedCallback_(type, resource->GetName(), loadedUserData_);
  }

  if (pushed) kernel->PopDirectory();
  return resource;
}

Resource* ResourceFactory::CreateResource(uint32_t type, const String& name) { return NewResource(type, name, true); }

Resource* ResourceFactory::NewResource(uint32_t type, const String& name, bool registerIt) {
  if (name.IsEmpty()) {
    Log::WarningF(kLogLoadSave, "Bad resource file name: '%s'", name.GetBuffer());
    return nullptr;
  }
  Resource* resource = AllocateResource(type);
  if (!resource) return nullptr;
  resource->SetName(name);
  // Flagged named even when registerIt is false, as for a resource LoadResource has yet to load.
  resource->SetFlags(Resource::kFlagNamed);
  if (registerIt && IsTableIndex(type)) named_[type].Add(resource->GetName(), resource);
  return resource;
}

Resource* ResourceFactory::AllocateResource(uint32_t type) {
  // Starts null so that a Create returning true but leaving out unset still fails the check below.
  Resource* resource = nullptr;
  const CreateFunction create = GetKind(type);
  // An unregistered type, a false return and a null out all give the same warning.
  if (!create || !create(resource) || !resource) {
    Log::Warning(kLogNone, "Cannot allocate memory for a resource");
    return nullptr;
  }
  return resource;
}

Resource* ResourceFactory::CreateTemporaryResource(uint32_t type) {
  Resource* resource = AllocateResource(type);
  if (!resource) return nullptr;
  String name;
  // The counter starts at 0 and only grows, so the first temporary is "Temporary resource 0" and
  // numbers are never reused.
  name.Format("Temporary resource %u", temporaryCounter_);
  ++temporaryCounter_;
  resource->SetName(name);
  // A type of 25 or more gets a resource that no list holds, so FindResource never finds it.
  if (IsTableIndex(type)) temporaries_[type].Add(resource);
  return resource;
}

Resource* ResourceFactory::CopyResource(uint32_t type, const String& source, const String& destination) {
  // Copying onto the same name gives null rather than the resource.
  if (source == destination) return nullptr;
  if (type == ResourceType::kAIModel) {
    // AI models copy themselves through CopyTo; the source reference is dropped, and the copy is
    // then loaded by its new name.
    Resource* original = GetResource(type, source, false);
    if (!original) return nullptr;
    const bool copied = original->CopyTo(destination);
    original->Release();
    return copied ? GetResource(type, destination, false) : nullptr;
  }
  const String& home = Kernel::GetInstance()->GetHomeDirectory();
  // Other types copy the file directly; for type 2 and source "Hero" the path is home +
  // "Resources/Meshes/Hero.msh", and only the first extension is used.
  String sourcePath = home;
  sourcePath += resourcesDirectory_;
  sourcePath += GetTypeDirectory(type);
  // Taken before the source name is appended, so both paths share home, "Resources/" and the
  // type's folder.
  String destinationPath = sourcePath;
  sourcePath += source;
  sourcePath += '.';
  sourcePath += GetTypeExtension(type, 0);
  destinationPath += destination;
  destinationPath += '.';
  destinationPath += GetTypeExtension(type, 0);
  if (!FileUtils::CopyFile(sourcePath, destinationPath, false)) return nullptr;
  // Loads the copied file and returns it with a reference for the caller.
  return GetResource(type, destination, false);
}

void ResourceFactory::RemoveNamedResource(Resource* resource) {
  if (!resource) return;
  const uint32_t type = resource->GetType();
  if (!IsTableIndex(type)) return;
  // Only the registered object leaves: a same-named resource that never made
  // it into the table (a failed load) must not unregister the one that did.
  uint32_t index = 0;
  if (!named_[type].SearchIndex(resource->GetName(), index) || named_[type].GetValueAt(index) != resource) return;
  named_[type].RemoveAt(index);
  // Called only when an entry was actually removed.
  if (removedCallback_) removedCallback_(type, resource->GetName(), removedUserData_);
}

void ResourceFactory::RemoveTemporaryResource(Resource* resource) {
  if (!resource || !IsTableIndex(resource->GetType())) return;
  // Only the first occurrence leaves the list.
  RemoveFromList(temporaries_[resource->GetType()], resource);
}

void ResourceFactory::AddLoadingResource(Resource* resource) {
  if (!resource) return;
  // A resource already waiting is not added again, so it is held by exactly one reference.
  for (const Resource* held : loading_) {
    if (held == resource) return;
  }
  // The reference is taken only when the append succeeded, so a failed append leaves the count
  // unchanged.
  if (loading_.Add(resource) != ResourceList::kInvalidIndex) resource->AddRef();
}

uint32_t ResourceFactory::UpdateLoadingResources() {
  for (uint32_t i = 0; i < loading_.GetCount(); ++i) {
    Resource* resource = loading_[i];
    // True means the background load has concluded; the entry leaves the list before Release,
    // which may destroy the resource.
    if (resource->FinishBackgroundLoading()) {
      loading_.RemoveAt(i, 1);
      resource->Release();
      // Stops after one, so each call concludes at most one load.
      break;
    }
  }
  return loading_.GetCount();
}

void ResourceFactory::AddReleasingResource(Resource* resource) {
  if (!resource) return;
  // No duplicate check here: a resource added twice is held, and later released, twice.
  if (releasing_.Add(resource) != ResourceList::kInvalidIndex) resource->AddRef();
}

void ResourceFactory::ReleaseReadyResources() {
  // i advances only when the entry stays, since RemoveAt shifts the next entry into slot i; every
  // ready resource goes in one call.
  for (uint32_t i = 0; i < releasing_.GetCount();) {
    Resource* resource = releasing_[i];
    if (resource->IsReady()) {
      releasing_.RemoveAt(i, 1);
      resource->Release();
    } else {
      ++i;
    }
  }
}

uint32_t ResourceFactory::GetTypeFromExtension(const String& extension) const {
  // Anything but three characters is rejected before the search, so "jpeg" gives 0.
  if (extension.GetCharacterCount() != 3) {
    Log::WarningF(kLogLoadSave, "Invalid file extension ( '%s' )", extension.GetBuffer());
    return ResourceType::kNone;
  }
  // Starts at 1 and the first type with a matching extension wins, so "dds" gives 1.
  for (uint32_t type = 1; type < ResourceType::kCount; ++type) {
    for (uint32_t i = 0; i < extensionCounts_[type]; ++i) {
      if (extensions_[type][i] == extension) return type;
    }
  }
  return ResourceType::kNone;
}

const String& ResourceFactory::GetTypeDirectory(uint32_t type) const {
  // IsInRange excludes 0 and 25 upward but includes 7, whose folder is "" rather than "Unknown/".
  if (!ResourceType::IsInRange(type)) {
    Log::Warning(kLogNone, "Unknown resource type");
    return unknownDirectory_;
  }
  return typeDirectories_[type];
}

const String& ResourceFactory::GetTypeExtension(uint32_t type, uint32_t index) const {
  // An index below 8 but past the type's count returns a default-constructed String, since the
  // constructor fills entries only up to the count.
  if (!ResourceType::IsInRange(type) || index >= ResourceType::kMaxExtensions) {
    Log::Warning(kLogNone, "Unknown resource type");
    return unknownExtension_;
  }
  return extensions_[type][index];
}

uint32_t ResourceFactory::GetTypeExtensionCount(uint32_t type) const {
  return IsTableIndex(type) ? extensionCounts_[type] : 0;
}

uint32_t ResourceFactory::GetTypeSortRank(uint32_t type) {
  // Lower ranks sort first: HUD templates before materials, and textures last among the listed
  // types.
  switch (type) {
    case ResourceType::kHUDTemplate: return 0;
    case ResourceType::kMaterial: return 1;
    case ResourceType::kTrail: return 2;
    case ResourceType::kTextureCube: return 3;
    case ResourceType::kMesh: return 4;
    case ResourceType::kFont: return 5;
    case ResourceType::kParticleSystem: return 6;
    case ResourceType::kTextureClip: return 7;
    case ResourceType::kAIModel: return 8;
    case ResourceType::kAnimBank: return 9;
    case ResourceType::kSoundBank: return 10;
    case ResourceType::kScript: return 11;
    case ResourceType::kXMLTemplate: return 12;
    case ResourceType::kAnimClip: return 13;
    case ResourceType::kSkeleton: return 14;
    case ResourceType::kCursor: return 15;
    case ResourceType::kMovie: return 16;
    case ResourceType::kRenderMap: return 17;
    case ResourceType::kHeightMap: return 18;
    case ResourceType::kPixelMap: return 19;
    case ResourceType::kSound: return 20;
    case ResourceType::kMusic: return 21;
    case ResourceType::kTexture: return 22;
    // Type 0, type 7 and anything outside the list rank 255, after every listed type.
    default: return 255;
  }
}

uint32_t ResourceFactory::GetNamedResourceCount() const {
  uint32_t count = 0;
  // Starts at 1, so entries filed under type 0 are not counted.
  for (uint32_t type = 1; type < ResourceType::kCount; ++type) count += named_[type].GetCount();
  return count;
}

uint32_t ResourceFactory::GetTemporaryResourceCount() const {
  uint32_t count = 0;
  for (uint32_t type = 1; type < ResourceType::kCount; ++type) count += temporaries_[type].GetCount();
  return count;
}

void ResourceFactory::Dump() const {
  Log::Message(kLogDebug, kSeparatorLine);
  Log::Message(kLogDebug, "Dumping Resource Factory :");
  Log::Message(kLogDebug, kSeparatorLine);

  char label[64];
  // One running number across all types, printed zero-padded to three digits as [000], [001] and
  // so on.
  int index = 0;
  for (uint32_t type = 1; type < ResourceType::kCount; ++type) {
    MakeLabel(typeDirectories_[type], label);
    const auto line = [&](const Resource* resource) {
      const String& name = resource->GetName();
      Log::MessageF(kLogDebug, "    [%.3d] %s'%s' (ref:%d)", index++, label,
                    name.IsEmpty() ? "Unknown" : name.GetBuffer(), static_cast<int>(resource->GetRefCount()));
    };
    // Within each type, temporaries are listed before named resources.
    for (const Resource* resource : temporaries_[type]) line(resource);
    for (uint32_t i = 0; i < named_[type].GetCount(); ++i) line(named_[type].GetValueAt(i));
  }

  Log::Message(kLogDebug, kSeparatorLine);
  for (uint32_t type = 1; type < ResourceType::kCount; ++type) {
    const uint32_t total = temporaries_[type].GetCount() + named_[type].GetCount();
    // Types holding nothing are left out of the totals.
    if (total == 0) continue;
    MakeLabel(typeDirectories_[type], label);
    Log::MessageF(kLogDebug, "Total %s%d", label, static_cast<int>(total));
  }
  Log::Message(kLogDebug, kSeparatorLine);
}

void ResourceFactory::SetLoadedCallback(NotifyCallback callback, void* userData) {
  // A null callback turns the notification off, since both call sites test it before calling.
  loadedCallback_ = callback;
  loadedUserData_ = userData;
}

void ResourceFactory::SetRemovedCallback(NotifyCallback callback, void* userData) {
  removedCallback_ = callback;
  removedUserData_ = userData;
}

bool ResourceFactory::RemoveFromList(ResourceList& list, const Resource* resource) {
  // Linear scan that removes only the first match.
  for (uint32_t i = 0; i < list.GetCount(); ++i) {
    if (list[i] == resource) {
      list.RemoveAt(i, 1);
      return true;
    }
  }
  return false;
}

void ResourceFactory::ReleaseAll(ResourceList& list) {
  while (!list.IsEmpty()) {
    // Takes the last entry and removes it before Release, since Release may destroy the resource;
    // the loop re-reads the count each time.
    Resource* resource = list[list.GetCount() - 1];
    list.RemoveAt(list.GetCount() - 1, 1);
    resource->Release();
  }
}

}  // namespace EngineCore
}  // namespace Mirovia
