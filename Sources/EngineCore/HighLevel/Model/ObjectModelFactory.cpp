/*
 * Keeps a list of loaded object models that holds no references, and loads new ones on demand.
 * GetObjectModel returns a listed model with one more reference. Otherwise it checks the header of
 * home + directory + name + .mdo, then allocates and lists a new model. The model's destructor
 * calls RemoveObjectModel, so a list entry lasts as long as its model.
 */
#include "HighLevel/Model/ObjectModelFactory.h"

#include "HighLevel/Model/ObjectModel.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Resource.h"

namespace Mirovia {
namespace EngineCore {

ObjectModelFactory::ObjectModelFactory() : directory_("Models/") {}

ObjectModelFactory::~ObjectModelFactory() {
  // Models still held elsewhere outlive the factory; they no longer find it.
  models_.RemoveAll(true, true);
}

bool ObjectModelFactory::ReadModelFile(const String& path) {
  File file;
  if (!file.OpenForReading(path, true)) return false;
  String tag;
  uint8_t version = 0;
  file.ReadString(tag);
  file.ReadUInt8(version);
  // Valid needs both reads to succeed and a tag the resource layer recognises; the version byte
  // only has to be readable.
  const bool valid = !file.HasError() && Resource::GetFileTagModeOf(tag) != 0;
  file.Close();
  return valid;
}

ObjectModel* ObjectModelFactory::GetObjectModel(const String& name) {
  if (name.IsEmpty()) return nullptr;
  for (ObjectModel* model : models_) {
    if (model->GetName() == name) {
      // Every lookup hands out a reference that the caller must release.
      model->AddRef();
      return model;
    }
  }
  String path = Kernel::GetInstance()->GetHomeDirectory();
  path += directory_;
  path += name;
  path += ".mdo";
  if (!ReadModelFile(path)) return nullptr;
  // Created with a single reference, which passes to the caller; the list itself holds none.
  ObjectModel* model = RefCounter::AllocateObject<ObjectModel>(kMemoryObjects, name);
  if (!model) return nullptr;
  if (models_.Add(model) == Array<ObjectModel*, kMemoryObjects>::kInvalidIndex) {
    // When listing fails, the only reference is dropped, so the new model is destroyed and null is
    // returned.
    model->Release();
    return nullptr;
  }
  return model;
}

void ObjectModelFactory::RemoveObjectModel(ObjectModel* model) {
  for (uint32_t i = 0; i < models_.GetCount(); ++i) {
    // Pointer identity selects the entry, not the name; only the first match is removed.
    if (models_[i] == model) {
      models_.RemoveAt(i, 1);
      return;
    }
  }
}

void ObjectModelFactory::Dump() const {
  Log::Message(kLogNone, "========================");
  Log::Message(kLogNone, "Dumping Object Model Factory :");
  Log::Message(kLogNone, "========================");
  Log::MessageF(kLogNone, "Object Models (%d) :", static_cast<int>(models_.GetCount()));
  for (const ObjectModel* model : models_) {
    Log::MessageF(kLogNone, "    -> '%s' (%d)", model->GetName().GetBuffer(), static_cast<int>(model->GetRefCount()));
  }
  Log::Message(kLogNone, "========================");
}

}  // namespace EngineCore
}  // namespace Mirovia
