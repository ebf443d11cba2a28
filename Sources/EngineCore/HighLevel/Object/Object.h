#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/RefCounter.h"
#include "LowLevel/Core/Transform.h"

namespace Mirovia {
namespace EngineCore {

class AIController;
class ObjectModel;
class Scene;

// A scene object. This layer knows its kinds, its activation, its id, its
// scene and parent, its AI controller and a group's children; attributes and
// controllers beyond that belong to the scene layer.
class Object : public RefCounter {
 public:
  enum KindFlag : uint32_t {
    kKindCamera = 0x1,
    kKindGroup = 0x2,
    kKindAIController = 0x40,
    // Receives AI events while inactive.
    kKindReceivesEventsWhenInactive = 0x8000,
  };

  enum StateFlag : uint32_t {
    kStateActive = 0x1,
    // Deleted by a script; the game destroys it at the end of the frame.
    kStatePendingDeletion = 0x2,
    kStateUserObject = 0x4,
  };

  explicit Object(ObjectModel* model = nullptr);
  ~Object() override;
  void Release() override { ReleaseObject(this); }

  uint32_t GetID() const { return id_; }
  void SetID(uint32_t id) { id_ = id; }
  ObjectModel* GetModel() const { return model_; }

  uint32_t GetKindFlags() const { return kindFlags_; }
  bool HasKind(uint32_t kind) const { return (kindFlags_ & kind) != 0; }
  void SetKindFlags(uint32_t flags) { kindFlags_ = flags; }
  uint32_t GetStateFlags() const { return stateFlags_; }
  bool IsActive() const { return (stateFlags_ & kStateActive) != 0; }
  void Activate() { stateFlags_ |= kStateActive; }
  void Deactivate() { stateFlags_ &= ~uint32_t(kStateActive); }
  bool IsPendingDeletion() const { return (stateFlags_ & kStatePendingDeletion) != 0; }
  void SetPendingDeletion(bool pending);
  bool IsUserObject() const { return (stateFlags_ & kStateUserObject) != 0; }
  void SetUserObject(bool user);

  Scene* GetScene() const { return scene_; }
  // Kept by Scene::AddObject / RemoveObject.
  void SetScene(Scene* scene) { scene_ = scene; }
  Object* GetParent() const { return parent_; }
  // The object's AI controller attribute, or null.
  AIController* GetAIController() const { return aiController_; }
  // The controller, made (category AI) and the kind flag set when missing;
  // null when memory is refused.
  AIController* CreateAIController();
  Transform& GetTransform() { return transform_; }
  const Transform& GetTransform() const { return transform_; }

  // A group's children, each counted; a child's parent is the group.
  uint32_t GetChildCount() const { return children_.GetCount(); }
  Object* GetChildAt(uint32_t index) const { return index < children_.GetCount() ? children_[index] : nullptr; }
  bool AddChild(Object* child);
  void DetachAllChildren();
  // Drops the attributes of the given kinds (their kind flags go too).
  void DestroyAttributes(uint32_t kinds);

 private:
  uint32_t id_ = 0;
  uint32_t kindFlags_ = 0;
  uint32_t stateFlags_ = 0;
  ObjectModel* model_ = nullptr;
  Scene* scene_ = nullptr;
  Object* parent_ = nullptr;
  AIController* aiController_ = nullptr;
  Array<Object*, kMemoryObjects> children_;
  Transform transform_;
};

}  // namespace EngineCore
}  // namespace Mirovia
