/*
 * Finds a scene by name in its list, or loads it from the scene folder under the home directory.
 * It can also log every scene with its reference count. Scenes leave the list through RemoveScene,
 * which the scene's destructor calls.
 */
#include "HighLevel/Scene/SceneFactory.h"

#include "HighLevel/Model/ObjectModelFactory.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

SceneFactory::SceneFactory() : directory_("Scenes/") {}

SceneFactory::~SceneFactory() { scenes_.RemoveAll(true, true); }

Scene* SceneFactory::GetScene(const String& name) {
  if (name.IsEmpty()) return nullptr;
  for (Scene* scene : scenes_) {
    if (scene->GetName() == name) {
      scene->AddRef();
      return scene;
    }
  }
  // For the name Level1 the path is the home directory followed by Scenes/Level1.scn.
  String path = Kernel::GetInstance()->GetHomeDirectory();
  path += directory_;
  path += name;
  path += ".scn";
  // Scene files start with the same engine file header as models.
  if (!ObjectModelFactory::ReadModelFile(path)) return nullptr;
  Scene* scene = RefCounter::AllocateObject<Scene>(kMemoryObjects, name);
  if (!scene) return nullptr;
  if (scenes_.Add(scene) == Array<Scene*, kMemoryObjects>::kInvalidIndex) {
    // A scene that the list refused is released, and no entry refers to it.
    scene->Release();
    return nullptr;
  }
  // Only a scene whose file read succeeded gets here and is marked loaded.
  scene->SetLoaded(true);
  return scene;
}

void SceneFactory::RemoveScene(Scene* scene) {
  for (uint32_t i = 0; i < scenes_.GetCount(); ++i) {
    if (scenes_[i] == scene) {
      scenes_.RemoveAt(i, 1);
      return;
    }
  }
}

void SceneFactory::Dump() const {
  Log::Message(kLogNone, "========================");
  Log::Message(kLogNone, "Dumping Scene Factory :");
  Log::Message(kLogNone, "========================");
  Log::MessageF(kLogNone, "Scenes (%d) :", static_cast<int>(scenes_.GetCount()));
  for (const Scene* scene : scenes_) {
    Log::MessageF(kLogNone, "    -> '%s' (%d)", scene->GetName().GetBuffer(), static_cast<int>(scene->GetRefCount()));
  }
  Log::Message(kLogNone, "========================");
}

}  // namespace EngineCore
}  // namespace Mirovia
