#include "HighLevel/AI/AIInstance.h"

#include "HighLevel/AI/AIModel.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

void* AIInstance::operator new(std::size_t size) noexcept {
  return Memory::Alloc(static_cast<uint32_t>(size), kMemoryAI, __FILE__, __LINE__);
}

void AIInstance::operator delete(void* block, std::size_t size) {
  if (block) Memory::Free(block, static_cast<uint32_t>(size));
}

AIInstance::AIInstance(AIModel* model) : model_(model) {
  if (model_) model_->AddRef();
  Reset();
}

AIInstance::~AIInstance() {
  variables_.RemoveAll();
  if (model_) model_->Release();
}

void AIInstance::SetActive(bool active) {
  if (active) {
    flags_ |= kFlagActive;
  } else {
    flags_ &= ~static_cast<uint32_t>(kFlagActive);
  }
}

void AIInstance::Reset() {
  variables_.RemoveAll();
  flags_ &= ~static_cast<uint32_t>(kFlagInitialized);
  if (!model_) return;
  const uint32_t count = model_->GetVariableCount();
  if (count == 0 || !variables_.Grow(count)) return;
  for (uint32_t i = 0; i < count; ++i) variables_.Add(model_->GetVariableDefault(i));
}

void AIInstance::RunOwnHandler(const char* name) {
  if (!model_) return;
  const AIModel::Handler* handler = model_->FindHandler(name);
  if (handler && (handler->flags & kSelfCallSkipFlags) == 0) RunHandler(name, 0, nullptr);
}

void AIInstance::Initialize() {
  flags_ |= kFlagInitialized;
  RunOwnHandler("onInit");
}

bool AIInstance::CallHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments) {
  if (!name || !IsActive()) return false;
  if (!IsInitialized()) Initialize();
  if (!model_ || !model_->FindHandler(name)) return false;
  if (!arguments) argumentCount = 0;
  return RunHandler(name, argumentCount, arguments);
}

bool AIInstance::ChangeState(const char* name) {
  if (!name || !IsActive()) return false;
  if (!IsInitialized()) Initialize();
  if (!model_) return false;
  const int32_t state = model_->FindState(name);
  if (state < 0) return false;
  if (state == currentState_) return true;
  if (currentState_ >= 0) RunStateFunction(currentState_, kStateOnLeave);
  currentState_ = state;
  RunStateFunction(state, kStateOnEnter);
  return true;
}

bool AIInstance::RunOneFrame(float frameTime) {
  (void)frameTime;
  if (!IsActive()) return false;
  if (!IsInitialized()) {
    Initialize();
    return true;
  }
  RunOwnHandler("onEnterFrame");
  if (currentState_ >= 0) RunStateFunction(currentState_, kStateOnLoop);
  return true;
}

bool AIInstance::RunHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments) {
  (void)name;
  (void)argumentCount;
  (void)arguments;
  return false;
}

bool AIInstance::RunStateFunction(int32_t state, StateFunction function) {
  (void)state;
  (void)function;
  return false;
}

void AIInstance::ClearObjectReferencesIn(AIVariable& value, uint32_t sceneID, uint32_t objectID) {
  switch (value.GetType()) {
    case AIVariable::kTypeObject: {
      if (value.GetObjectID() != objectID || objectID == 0) return;
      const bool runtime = (objectID & 0x80000000u) != 0;
      if (runtime || value.GetObjectSceneID() == sceneID) value.SetObjectValue(0, 0);
      return;
    }
    case AIVariable::kTypeTable:
      if (AIVariable::Table* table = value.GetTableValue()) {
        for (AIVariable& element : *table) ClearObjectReferencesIn(element, sceneID, objectID);
      }
      return;
    case AIVariable::kTypeHashTable:
      if (AIVariable::HashTable* table = value.GetHashTableValue()) {
        for (uint32_t i = 0; i < table->GetCount(); ++i) {
          ClearObjectReferencesIn(table->GetValueAt(i), sceneID, objectID);
        }
      }
      return;
    default:
      return;
  }
}

void AIInstance::ClearObjectReferences(uint32_t sceneID, uint32_t objectID) {
  for (AIVariable& value : variables_) ClearObjectReferencesIn(value, sceneID, objectID);
}

void AIInstance::ReleaseRunningStack() {}

}  // namespace EngineCore
}  // namespace Mirovia
