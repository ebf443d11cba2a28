#pragma once

#include <cstddef>
#include <cstdint>

#include "HighLevel/AI/AIVariable.h"
#include "LowLevel/Core/Array.h"

namespace Mirovia {
namespace EngineCore {

class AIModel;

// A running instance of an AI model on an object or a user: its member
// values (one per variable of the model, in the model's order), its active
// flag and its current state. Instances live in the engine allocator
// (category AI) and are destroyed through their virtual destructor by the
// controller that holds them.
class AIInstance {
 public:
  enum StateFunction : uint8_t {
    kStateOnEnter = 0,
    kStateOnLoop = 1,
    kStateOnLeave = 2,
  };

  // Holds one reference of the model (null allowed: an instance of nothing).
  // A new instance is active, not initialised, in no state.
  explicit AIInstance(AIModel* model);
  virtual ~AIInstance();
  AIInstance(const AIInstance&) = delete;
  AIInstance& operator=(const AIInstance&) = delete;

  // Null when memory is refused (the constructor does not run then).
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size);

  AIModel* GetModel() const { return model_; }
  bool IsActive() const { return (flags_ & kFlagActive) != 0; }
  void SetActive(bool active);
  bool IsInitialized() const { return (flags_ & kFlagInitialized) != 0; }
  // Index in the model's state table, -1 for none.
  int32_t GetCurrentState() const { return currentState_; }

  uint32_t GetVariableCount() const { return variables_.GetCount(); }
  AIVariable* GetVariable(uint32_t index) { return variables_.GetAt(index); }
  const AIVariable* GetVariable(uint32_t index) const { return variables_.GetAt(index); }

  // Runs the named handler with the arguments; false when the name is null,
  // the instance is inactive or its model lacks the handler. Initialises the
  // instance first when it has not run yet. The handler may queue messages
  // and flush the queue again.
  bool CallHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments);
  // Leaves the current state (onLeave) and enters the named one (onEnter);
  // false for an unknown state or an inactive instance; the current state
  // again changes nothing (true).
  bool ChangeState(const char* name);
  // First frame: initialisation only; later frames: onEnterFrame, then the
  // current state's onLoop. False when inactive.
  bool RunOneFrame(float frameTime);
  // Member values rebuilt from the model; the next run initialises again.
  void Reset();
  // Empties every object value (kept as an object value with ids 0) that
  // refers to the object, inside tables and hash tables too. Scene objects
  // match by scene id and object id, runtime objects (top bit) by id alone.
  void ClearObjectReferences(uint32_t sceneID, uint32_t objectID);

  // Releases the pool of running-handler stacks (kernel shutdown).
  static void ReleaseRunningStack();

  // The same for one value (and what it contains).
  static void ClearObjectReferencesIn(AIVariable& value, uint32_t sceneID, uint32_t objectID);

 protected:
  // The bound compiled code of a handler and of a state's functions. Without
  // a script runtime nothing is bound: no handler runs (false).
  virtual bool RunHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments);
  virtual bool RunStateFunction(int32_t state, StateFunction function);

 private:
  enum : uint32_t {
    kFlagInitialized = 0x1,
    kFlagActive = 0x2,
  };
  // Handlers the instance calls itself pass over custom and file-only ones.
  static constexpr uint8_t kSelfCallSkipFlags = 0x06;

  void Initialize();
  void RunOwnHandler(const char* name);

  AIModel* model_ = nullptr;
  uint32_t flags_ = kFlagActive;
  int32_t currentState_ = -1;
  Array<AIVariable, kMemoryAI> variables_;
};

}  // namespace EngineCore
}  // namespace Mirovia
