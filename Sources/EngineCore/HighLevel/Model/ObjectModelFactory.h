#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class ObjectModel;

// The loaded object models. The list holds no references: a model leaves it
// when its last reference goes.
class ObjectModelFactory {
 public:
  ObjectModelFactory();
  ~ObjectModelFactory();
  ObjectModelFactory(const ObjectModelFactory&) = delete;
  ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

  // The model of that name with one more reference, loaded from
  // Models/<name>.mdo when needed; null when it cannot be loaded.
  ObjectModel* GetObjectModel(const String& name);
  void RemoveObjectModel(ObjectModel* model);
  uint32_t GetObjectModelCount() const { return models_.GetCount(); }
  const String& GetDirectory() const { return directory_; }
  void Dump() const;

  // True when the file at the path starts with an engine file header.
  static bool ReadModelFile(const String& path);

 private:
  Array<ObjectModel*, kMemoryObjects> models_;
  String directory_;
};

}  // namespace EngineCore
}  // namespace Mirovia
