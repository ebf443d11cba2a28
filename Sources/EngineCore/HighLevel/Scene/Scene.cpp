/*
 * Keeps a scene's objects, cameras and users, with one reference on each object and camera it
 * stores. Adding or removing an object pairs that reference with setting the object's scene.
 * Unload drops everything and clears the kernel's fallback slot, and the destructor then takes the
 * scene out of the factory's list.
 */
#include "HighLevel/Scene/Scene.h"

#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/SceneFactory.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

// The id is the CRC-32 of the name with seed 0, so two scenes with equal names share an id.
Scene::Scene(const String& name) : name_(name), id_(CRC32::ComputeString(name.GetBuffer(), 0)) {}

Scene::~Scene() {
  Unload();
  // The factory's list holds no reference, so the pointer has to leave it before the memory goes.
  if (SceneFactory* factory = Kernel::GetInstance()->GetSceneFactory()) factory->RemoveScene(this);
}

void Scene::SetCounted(Object*& slot, Object* object) {
  // Taking the new reference before dropping the old one keeps an object alive when it is set
  // again into the slot that already holds it.
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

bool Scene::AddObject(Object* object) {
  if (!object || object->GetScene() == this) return false;
  // The reference and the scene are set only after the array has taken the pointer, so a failed
  // add changes nothing.
  if (objects_.Add(object) == Array<Object*, kMemoryObjects>::kInvalidIndex) return false;
  object->AddRef();
  object->SetScene(this);
  return true;
}

void Scene::RemoveObject(Object* object) {
  for (uint32_t i = 0; i < objects_.GetCount(); ++i) {
    if (objects_[i] == object) {
      objects_.RemoveAt(i, 1);
      object->SetScene(nullptr);
      object->Release();
      return;
    }
  }
}

Object* Scene::FindObject(uint32_t objectID) const {
  for (Object* object : objects_) {
    if (object->GetID() == objectID) return object;
  }
  return nullptr;
}

void Scene::DeactivateAllObjects() {
  for (Object* object : objects_) object->Deactivate();
}

void Scene::SetActiveCamera(Object* camera) { SetCounted(activeCamera_, camera); }

void Scene::SetDefaultCameraObject(Object* camera) { SetCounted(defaultCamera_, camera); }

bool Scene::AddUser(uint32_t userID) {
  if (HasUser(userID)) return false;
  return users_.Add(userID) != Array<uint32_t, kMemoryObjects>::kInvalidIndex;
}

void Scene::RemoveUser(uint32_t userID) {
  for (uint32_t i = 0; i < users_.GetCount(); ++i) {
    if (users_[i] == userID) {
      users_.RemoveAt(i, 1);
      return;
    }
  }
}

bool Scene::HasUser(uint32_t userID) const {
  for (uint32_t id : users_) {
    if (id == userID) return true;
  }
  return false;
}

void Scene::Reinitialize() { Log::MessageF(kLogLoadSave, "Scene '%s' reinitialized", name_.GetBuffer()); }

bool Scene::StartPreloading(bool, bool) {
  if (loaded_) {
    Log::Warning(kLogLoadSave, "Trying to preload a scene that is already loaded");
    return false;
  }
  preloading_ = true;
  preloadProgress_ = 0.0f;
  return true;
}

void Scene::PreloadStep() {
  if (!preloading_) return;
  preloadProgress_ = 1.0f;
  loaded_ = true;
}

void Scene::ReleasePreloadData() { preloading_ = false; }

void Scene::Unload() {
  SetCounted(activeCamera_, nullptr);
  SetCounted(defaultCamera_, nullptr);
  // Observers are emptied first; then objects are removed from the back, one at a time, each
  // losing its scene and its reference.
  observers_.RemoveAll(true, true);
  while (!objects_.IsEmpty()) RemoveObject(objects_[objects_.GetCount() - 1]);
  loaded_ = false;
  Kernel* kernel = Kernel::GetInstance();
  // This keeps the kernel from pointing at a scene that is no longer loaded.
  if (kernel->GetFallbackScene() == this) kernel->SetFallbackScene(nullptr);
}

void Scene::RunOneFrame(float, uint32_t) {}

}  // namespace EngineCore
}  // namespace Mirovia
