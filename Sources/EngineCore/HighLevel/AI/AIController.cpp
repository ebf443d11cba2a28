#include "HighLevel/AI/AIController.h"

#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"

namespace Mirovia {
namespace EngineCore {

AIController::~AIController() {
  // Each leaves the list before it is destroyed.
  while (!instances_.IsEmpty()) {
    const uint32_t last = instances_.GetCount() - 1;
    AIInstance* instance = instances_[last];
    instances_.RemoveAt(last);
    delete instance;
  }
  instances_.RemoveAll();
}

AIInstance* AIController::FindAIInstance(const AIModel* model) const {
  for (AIInstance* instance : instances_) {
    if (instance->GetModel() == model) return instance;
  }
  return nullptr;
}

bool AIController::AddAIInstance(AIModel* model) {
  if (!model || FindAIInstance(model)) return false;
  AIInstance* instance = new AIInstance(model);
  if (!instance) return false;
  return AttachAIInstance(instance);
}

bool AIController::AttachAIInstance(AIInstance* instance) {
  if (!instance) return false;
  if ((instance->GetModel() && FindAIInstance(instance->GetModel())) ||
      instances_.Add(instance) == Array<AIInstance*, kMemoryAI>::kInvalidIndex) {
    delete instance;
    return false;
  }
  return true;
}

bool AIController::RunOneFrame(float frameTime) {
  bool result = true;
  // By index: a handler may add instances to this controller.
  for (uint32_t i = 0; i < instances_.GetCount(); ++i) {
    AIInstance* instance = instances_[i];
    if (instance->IsActive()) result = instance->RunOneFrame(frameTime) && result;
  }
  return result;
}

bool AIController::ResetAIInstances() {
  for (AIInstance* instance : instances_) instance->Reset();
  return true;
}

void AIController::ClearObjectReferences(uint32_t sceneID, uint32_t objectID) {
  if (objectID == 0) return;
  for (AIInstance* instance : instances_) instance->ClearObjectReferences(sceneID, objectID);
}

void AIController::ClearObjectReferences(const Object* object) {
  if (!object) return;
  const Scene* scene = object->GetScene();
  ClearObjectReferences(scene ? scene->GetID() : 0, object->GetID());
}

}  // namespace EngineCore
}  // namespace Mirovia
