#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/ResourceRef.h"

namespace Mirovia {
namespace EngineCore {

class AIInstance;
class AIModel;
class File;
class GamePlayer;
class Object;

// A user's or an object's ordered list of AI instances, at most one per
// model; it owns them. Every instance carries the controller's owner.
class AIController {
 public:
  // Newest saved form; 1 and 2 are read too.
  static constexpr uint8_t kFileFormat = 3;
  // Counts are saved in one byte.
  static constexpr uint32_t kMaxSavedCount = 255;

  // Empty, no owner: the owning object or user sets itself.
  AIController() = default;
  // Destroys every instance.
  ~AIController();
  AIController(const AIController&) = delete;
  AIController& operator=(const AIController&) = delete;

  Object* GetObject() const { return object_; }
  GamePlayer* GetUser() const { return user_; }
  // The owner is passed on to the instances already held.
  void SetObject(Object* object);
  void SetUser(GamePlayer* user);

  // A new instance of the model appended (active, not initialised, state
  // -1); null for a null model, a model already attached or refused memory.
  AIInstance* AddAIInstance(AIModel* model);
  // Takes ownership of an instance made elsewhere (with new) and gives it
  // the owner; false, and the instance destroyed, for a model already
  // attached or a full list.
  bool AttachAIInstance(AIInstance* instance);
  // Destroys that instance, keeping the order of the others. False for an
  // index past the count and for an instance whose code is running.
  bool RemoveAIInstanceAt(uint32_t index);

  uint32_t GetAIInstanceCount() const { return instances_.GetCount(); }
  AIInstance* GetAIInstanceAt(uint32_t index) const {
    return index < instances_.GetCount() ? instances_[index] : nullptr;
  }
  // The instance of that model, or null.
  AIInstance* FindAIInstance(const AIModel* model) const;

  // Runs every active instance for one frame, including instances added
  // during the pass; the AND of the results.
  bool RunOneFrame(float frameTime = 0.0f);
  // Every instance gets its member values rebuilt and initialises again at
  // its next run. True.
  bool ResetAIInstances();
  // onActivate / onDeactivate of the active instances.
  void ActivateAIInstances();
  void DeactivateAIInstances();

  // The saved form: a section holding the format, the instance count and per
  // instance the model name and a section with the overrides. Save fails,
  // writing nothing, when a count does not fit its byte.
  bool Save(File& file) const;
  // Into a controller without instances; models are fetched by name below
  // the kernel's current directory, missing ones skipped.
  bool Load(File& file);

  // AI models (type 8 or all types; with modifiedOnly only modified ones)
  // and what the models reference; true when anything was appended.
  bool SearchReferencedResources(uint32_t typeFilter, Array<ResourceRef>& references, bool modifiedOnly) const;

  // Empties every reference to the object in the member values.
  void ClearObjectReferences(const Object* object);

  // Replaces the instances by fresh ones of the source's models with copies
  // of their overrides; false (left empty) for a null source.
  bool Copy(const AIController* source);

 private:
  void DestroyAllInstances();

  Array<AIInstance*, kMemoryAI> instances_;
  Object* object_ = nullptr;
  GamePlayer* user_ = nullptr;
};

}  // namespace EngineCore
}  // namespace Mirovia
