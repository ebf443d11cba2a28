#pragma once

#include <cstddef>
#include <cstdint>

#include "HighLevel/AI/AIVariable.h"
#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/StringHashTable.h"

namespace Mirovia {
namespace EngineCore {

class AIModel;
class CompiledAIModel;
class File;
class GamePlayer;
class Object;

// One AI model running on one object or one user: its member values (one
// per variable template of the model, in the model's order), the overrides
// of the templates' defaults, its current state and the model's compiled
// object. It is the only place where the engine calls compiled script code,
// and it keeps the process-wide running-instance stack around every call:
// the string pool is emptied when an outermost call begins, the script
// handles are released when it returns. Main thread only.
class AIInstance {
 public:
  enum StateFunction : uint8_t {
    kStateOnEnter = 0,
    kStateOnLoop = 1,
    kStateOnLeave = 2,
  };

  // Handlers receive at most this many arguments.
  static constexpr uint32_t kMaxHandlerArguments = 64;
  // Calls into script nest no deeper: code that keeps calling back into
  // script unwinds instead of exhausting the native stack.
  static constexpr uint32_t kMaxRunningDepth = 256;

  // Active, not initialised, in state -1, with the model attached
  // (SetModel; null allowed), as a controller adds it.
  explicit AIInstance(AIModel* model);
  virtual ~AIInstance();
  AIInstance(const AIInstance&) = delete;
  AIInstance& operator=(const AIInstance&) = delete;

  // Null when memory is refused (the constructor does not run then).
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size);

  // ---- model, owner, flags ----
  // Holds one reference of the new model, releases the old one, selects
  // the model's initial state and rebuilds the member values. The same
  // model again changes nothing.
  void SetModel(AIModel* model);
  AIModel* GetModel() const { return model_; }
  Object* GetObject() const { return object_; }
  void SetObject(Object* object) { object_ = object; }
  GamePlayer* GetUser() const { return user_; }
  void SetUser(GamePlayer* user) { user_ = user; }
  CompiledAIModel* GetNativeObject() const { return nativeObject_; }

  bool IsActive() const { return (flags_ & kFlagActive) != 0; }
  void SetActive(bool active);
  bool IsInitialized() const { return (flags_ & kFlagInitialized) != 0; }
  // Index in the model's state table, -1 for none.
  int32_t GetCurrentState() const { return currentState_; }
  void SetCurrentState(int32_t state) { currentState_ = state; }

  // ---- member values ----
  uint32_t GetVariableCount() const { return variables_.GetCount(); }
  AIVariable* GetVariable(uint32_t index) { return variables_.GetAt(index); }
  const AIVariable* GetVariable(uint32_t index) const { return variables_.GetAt(index); }
  // The member value of the model's variable of that name, or null.
  AIVariable* FindVariable(const char* name);

  // Initial values by variable name that replace the model's defaults at
  // the next ResetVariables.
  StringHashTable<AIVariable, kMemoryAI>& GetOverrides() { return overrides_; }
  const StringHashTable<AIVariable, kMemoryAI>& GetOverrides() const { return overrides_; }

  // ---- running ----
  // Once: the compiled object made, onInit, onActivate (active objects
  // only), the initial state entered. True.
  bool Initialize();
  // First frame: initialisation only; later frames: onEnterFrame, then the
  // current state's onLoop. False when inactive.
  bool RunOneFrame(float frameTime = 0.0f);
  // Leaves the current state (onLeave) and enters the named one (onEnter).
  // False for an unknown state, an inactive instance, an onLeave that
  // cannot run (the state stays) or an onEnter that cannot run; the current
  // state again runs nothing (true).
  bool ChangeState(const char* name);
  // Runs the named handler with the arguments; true when a compiled handler
  // ran. Initialises the instance first when it has not run yet.
  bool CallHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments);
  // onActivate when initialised, else the initialisation.
  void Activate();
  // onDeactivate, only when initialised.
  void Deactivate();

  // Member values rebuilt, initialised flag cleared; the compiled object
  // and the current state stay. True.
  bool Reset();
  // Member values rebuilt from the templates and the overrides. True.
  bool ResetVariables();
  // The overrides replaced by a copy of the source's; false for null.
  bool CopyOverrides(const AIInstance* source);

  // Empties the object references to the object in every member value,
  // inside tables and hash tables too; nothing for null.
  void ClearObjectReferences(const Object* object);

  // The overrides in the controller's saved form. Load: formats below 3
  // hold two lists, format 3 one; a name the model does not declare or one
  // read twice stops the reading (false). Save: false, and nothing written,
  // when there are more overrides than the one-byte count can say.
  bool LoadVariables(File& file, uint8_t format);
  bool SaveVariables(File& file) const;

  // ---- running-instance stack ----
  // Inline: every member access of compiled code asks for it.
  static AIInstance* GetRunningInstance() {
    const uint32_t count = runningStack_.GetCount();
    return count ? runningStack_[count - 1] : nullptr;
  }
  static bool IsRunning(const AIInstance* instance);
  static uint32_t GetRunningStackDepth();
  // False for null or when the stack cannot grow (or is kMaxRunningDepth
  // deep).
  static bool PushRunningInstance(AIInstance* instance);
  // Enters script: needs a current game; an outermost call empties the
  // string pool; the instance is pushed, its model registered with the
  // game's script context, and it becomes the context's current instance.
  static bool BeginRun(AIInstance* instance);
  // Leaves script: pops; the outermost return releases the handles.
  static void EndRun();
  // Frees the stack's storage (kernel shutdown).
  static void ReleaseRunningStack();

 protected:
  // The calls into compiled code, each between BeginRun and EndRun. A
  // handler or state function without compiled code falls back to the
  // script back end, which has nothing to run: false.
  virtual bool RunHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments);
  virtual bool RunStateFunction(int32_t state, StateFunction function);

 private:
  enum : uint32_t {
    kFlagInitialized = 0x1,
    kFlagActive = 0x2,
  };
  // The instance's own calls of built-in handlers pass over custom ones and
  // those taken from the model file.
  static constexpr uint8_t kSelfCallSkipFlags = 0x06;
  static constexpr uint8_t kStateSkipOnEnter = 0x01;
  static constexpr uint8_t kStateSkipOnLoop = 0x02;
  static constexpr uint8_t kStateSkipOnLeave = 0x04;

  void RunOwnHandler(const char* name);
  bool StateFunctionAllowed(int32_t state, StateFunction function) const;
  bool LoadOverrideList(File& file);

  // The instances whose compiled code is running, innermost last. Constant
  // initialised, so it is usable whatever the order of static initialisers.
  static Array<AIInstance*, kMemoryAI> runningStack_;

  AIModel* model_ = nullptr;
  uint32_t flags_ = kFlagActive;
  Object* object_ = nullptr;
  GamePlayer* user_ = nullptr;
  int32_t currentState_ = -1;
  Array<AIVariable, kMemoryAI> variables_;
  StringHashTable<AIVariable, kMemoryAI> overrides_;
  CompiledAIModel* nativeObject_ = nullptr;
};

}  // namespace EngineCore
}  // namespace Mirovia
