#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class Scene;

// The loaded scenes. The list holds no references: a scene leaves it when its
// last reference goes.
class SceneFactory {
 public:
  SceneFactory();
  ~SceneFactory();
  SceneFactory(const SceneFactory&) = delete;
  SceneFactory& operator=(const SceneFactory&) = delete;

  // The scene of that name with one more reference, loaded from
  // Scenes/<name>.scn when needed; null when it cannot be loaded.
  Scene* GetScene(const String& name);
  void RemoveScene(Scene* scene);
  uint32_t GetSceneCount() const { return scenes_.GetCount(); }
  const String& GetDirectory() const { return directory_; }
  void Dump() const;

 private:
  Array<Scene*, kMemoryObjects> scenes_;
  String directory_;
};

}  // namespace EngineCore
}  // namespace Mirovia
