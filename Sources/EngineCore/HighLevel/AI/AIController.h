#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"

namespace Mirovia {
namespace EngineCore {

class AIInstance;
class AIModel;
class Object;

// A user's or an object's ordered list of AI instances; it owns them.
class AIController {
 public:
  AIController() = default;
  // Destroys every instance.
  ~AIController();
  AIController(const AIController&) = delete;
  AIController& operator=(const AIController&) = delete;

  // Adds one instance of the model; false for null, for a model already
  // attached or when memory is refused.
  bool AddAIInstance(AIModel* model);
  // Takes ownership of an instance made elsewhere (with new); false, and
  // the instance destroyed, for a model already attached or a full list.
  bool AttachAIInstance(AIInstance* instance);

  uint32_t GetAIInstanceCount() const { return instances_.GetCount(); }
  AIInstance* GetAIInstanceAt(uint32_t index) const {
    return index < instances_.GetCount() ? instances_[index] : nullptr;
  }
  // The instance of that model, or null.
  AIInstance* FindAIInstance(const AIModel* model) const;

  // Runs every active instance for one frame; the AND of the results.
  bool RunOneFrame(float frameTime);
  // Every instance gets its variables back from its model and is run again
  // from its initialisation.
  bool ResetAIInstances();
  // Sets to an empty object value every variable that refers to the object
  // (scene objects by scene and object id, runtime objects by id).
  void ClearObjectReferences(uint32_t sceneID, uint32_t objectID);
  // The same for the object's current ids; nothing for null.
  void ClearObjectReferences(const Object* object);

 private:
  Array<AIInstance*, kMemoryAI> instances_;
};

}  // namespace EngineCore
}  // namespace Mirovia
