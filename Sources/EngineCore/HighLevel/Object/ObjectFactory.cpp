/*
 * Creates objects from a model with a given id, counting each successful creation, and drops
 * references when objects are given back.
 */
#include "HighLevel/Object/ObjectFactory.h"

#include "HighLevel/Object/Object.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

Object* ObjectFactory::CreateObject(ObjectModel* model, uint32_t id) {
  if (!model) return nullptr;
  // The object takes its own model reference in its constructor; the caller receives the single
  // object reference.
  Object* object = RefCounter::AllocateObject<Object>(kMemoryObjects, model);
  if (!object) return nullptr;
  object->SetID(id);
  // Only successful creations are counted; destroying objects never lowers the count.
  ++createdCount_;
  return object;
}

void ObjectFactory::DestroyObject(Object* object) {
  if (object) object->Release();
}

void ObjectFactory::Dump() const {
  Log::Message(kLogNone, "========================");
  Log::Message(kLogNone, "Dumping Object Factory :");
  Log::Message(kLogNone, "========================");
  Log::MessageF(kLogNone, "Objects created : %u", createdCount_);
  Log::Message(kLogNone, "========================");
}

}  // namespace EngineCore
}  // namespace Mirovia
