/*
 * Manages an XML template resource whose only state is its raw text. Create hands out new
 * instances, Load reads the file into that text, Reload empties it first, and Save writes it back
 * through the resource's save file.
 */
#include "HighLevel/XML/XMLTemplate.h"

#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceType.h"

namespace Mirovia {
namespace EngineCore {

XMLTemplate::XMLTemplate() : Resource(ResourceType::kXMLTemplate) { SetFlags(kFlagSaveable); }

XMLTemplate::~XMLTemplate() = default;

XMLTemplate* XMLTemplate::Create() {
  XMLTemplate* xmlTemplate = AllocateObject<XMLTemplate>(kMemoryAI);
  // The log entry is the only report of the failure; the caller gets null.
  if (!xmlTemplate) Log::Error(kLogNone, "Not enough memory to allocate XMLTemplate");
  return xmlTemplate;
}

bool XMLTemplate::CreateResource(Resource*& out) {
  out = Create();
  return out != nullptr;
}

void XMLTemplate::Release() { ReleaseObject(this); }

bool XMLTemplate::Load() {
  File file;
  // The path comes from the resource's BuildFilePath, based on the kernel's home directory.
  const String path = BuildFilePath(Kernel::GetInstance()->GetHomeDirectory(), nullptr);
  if (file.OpenForReading(path, false, "")) {
    file.ReadString(text_);
    file.Close();
  }
  return true;
}

bool XMLTemplate::Reload() {
  // Emptying first means a file that has gone missing leaves the template empty instead of keeping
  // the old text.
  text_.Empty();
  return Load();
}

bool XMLTemplate::Save() {
  File file;
  if (!OpenFileForSave(file, false)) {
    Log::WarningF(kLogLoadSave, "Could not save XMLTemplate '%s'", GetName().GetBuffer());
    return false;
  }
  file.WriteString(text_);
  file.Close();
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
