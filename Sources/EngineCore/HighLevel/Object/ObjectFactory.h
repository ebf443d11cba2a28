#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

class Object;
class ObjectModel;

// Makes scene objects from object models.
class ObjectFactory {
 public:
  ObjectFactory() = default;
  ObjectFactory(const ObjectFactory&) = delete;
  ObjectFactory& operator=(const ObjectFactory&) = delete;

  // A new object of the model with the id and one reference for the caller;
  // null without a model or when memory is refused.
  Object* CreateObject(ObjectModel* model, uint32_t id);
  // Gives a runtime object back: drops the caller's reference.
  void DestroyObject(Object* object);
  uint32_t GetCreatedObjectCount() const { return createdCount_; }
  void Dump() const;

 private:
  uint32_t createdCount_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
