#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/RefCounter.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class Object;

// A scene: its id (the CRC-32 of its name), the runtime objects attached to
// it, its cameras, its observers and the users present in it. Loading of
// its content belongs to the scene layer.
class Scene : public RefCounter {
 public:
  explicit Scene(const String& name);
  ~Scene() override;
  void Release() override { ReleaseObject(this); }

  const String& GetName() const { return name_; }
  uint32_t GetID() const { return id_; }
  bool IsLoaded() const { return loaded_; }
  void SetLoaded(bool loaded) { loaded_ = loaded; }

  // Counted; the object's scene becomes this one.
  bool AddObject(Object* object);
  void RemoveObject(Object* object);
  Object* FindObject(uint32_t objectID) const;
  uint32_t GetObjectCount() const { return objects_.GetCount(); }
  Object* GetObjectAt(uint32_t index) const { return index < objects_.GetCount() ? objects_[index] : nullptr; }
  void DeactivateAllObjects();

  // The camera the scene is observed through; counted.
  void SetActiveCamera(Object* camera);
  Object* GetActiveCamera() const { return activeCamera_; }
  void SetDefaultCameraObject(Object* camera);
  Object* GetDefaultCameraObject() const { return defaultCamera_; }
  Array<Object*, kMemoryObjects>& GetObservers() { return observers_; }

  // The users present in the scene.
  bool AddUser(uint32_t userID);
  void RemoveUser(uint32_t userID);
  bool HasUser(uint32_t userID) const;
  void RemoveAllUsers() { users_.RemoveAll(false, true); }
  uint32_t GetUserCount() const { return users_.GetCount(); }
  uint32_t GetUserAt(uint32_t index) const { return users_[index]; }

  void Reinitialize();
  // Fails with a warning for a scene that is already loaded.
  bool StartPreloading(bool argumentA, bool argumentB);
  void PreloadStep();
  float GetPreloadProgress() const { return preloadProgress_; }
  void ReleasePreloadData();
  void Unload();
  void RunOneFrame(float frameTime, uint32_t frameNumber);

 private:
  static void SetCounted(Object*& slot, Object* object);

  String name_;
  uint32_t id_ = 0;
  bool loaded_ = false;
  bool preloading_ = false;
  float preloadProgress_ = 0.0f;
  Array<Object*, kMemoryObjects> objects_;
  Array<Object*, kMemoryObjects> observers_;
  Array<uint32_t, kMemoryObjects> users_;
  Object* activeCamera_ = nullptr;
  Object* defaultCamera_ = nullptr;
};

}  // namespace EngineCore
}  // namespace Mirovia
