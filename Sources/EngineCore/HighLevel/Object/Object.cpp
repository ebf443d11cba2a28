/*
 * Manages an object's references to its model, its children and its AI controller. The constructor
 * and destructor balance the model reference. Children are counted references that point back to
 * their parent. The AI controller is built in place in AI memory and torn down by
 * DestroyAttributes, and kind flags track both attributes.
 */
#include "HighLevel/Object/Object.h"

#include <new>

#include "HighLevel/AI/AIController.h"
#include "HighLevel/Model/ObjectModel.h"

namespace Mirovia {
namespace EngineCore {

Object::Object(ObjectModel* model) : model_(model) {
  if (model_) model_->AddRef();
}

Object::~Object() {
  DetachAllChildren();
  DestroyAttributes(kKindAIController);
  if (model_) model_->Release();
}

void Object::SetPendingDeletion(bool pending) {
  if (pending) {
    stateFlags_ |= kStatePendingDeletion;
  } else {
    stateFlags_ &= ~uint32_t(kStatePendingDeletion);
  }
}

void Object::SetUserObject(bool user) {
  if (user) {
    stateFlags_ |= kStateUserObject;
  } else {
    stateFlags_ &= ~uint32_t(kStateUserObject);
  }
}

AIController* Object::CreateAIController() {
  // Repeated calls return the existing controller and leave the flags alone.
  if (aiController_) return aiController_;
  void* block = Memory::Alloc(sizeof(AIController), kMemoryAI, __FILE__, __LINE__);
  if (!block) return nullptr;
  // Placement new pairs with the explicit destructor call and Memory::Free in DestroyAttributes.
  aiController_ = new (block) AIController();
  aiController_->SetObject(this);
  kindFlags_ |= kKindAIController;
  return aiController_;
}

bool Object::AddChild(Object* child) {
  // Refuses null, itself and any child that already has a parent, so an object sits in at most one
  // group.
  if (!child || child == this || child->parent_) return false;
  if (children_.Add(child) == Array<Object*, kMemoryObjects>::kInvalidIndex) return false;
  // The reference is taken only after the add succeeds, so a refused add leaves the child
  // untouched.
  child->AddRef();
  child->parent_ = this;
  kindFlags_ |= kKindGroup;
  return true;
}

void Object::DetachAllChildren() {
  // Emptied first: a child's release must not find itself still listed.
  Array<Object*, kMemoryObjects> children(std::move(children_));
  for (Object* child : children) {
    child->parent_ = nullptr;
    child->Release();
  }
}

void Object::DestroyAttributes(uint32_t kinds) {
  if ((kinds & kKindAIController) && aiController_) {
    aiController_->~AIController();
    Memory::Free(aiController_, sizeof(AIController));
    aiController_ = nullptr;
  }
  if (kinds & kKindGroup) DetachAllChildren();
  // Clears the requested bits even when no attribute existed; calling DetachAllChildren alone
  // leaves the group flag set.
  kindFlags_ &= ~kinds;
}

}  // namespace EngineCore
}  // namespace Mirovia
