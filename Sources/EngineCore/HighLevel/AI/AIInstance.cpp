/*
 * Runs one instance of an AI model: its model reference, member values built from model defaults
 * and its own overrides, current state, flags and the compiled object that executes the model's
 * functions. The first run, state change, handler call or activation of an uninitialised instance
 * calls Initialize. That creates the compiled object and runs onInit, onActivate and the initial
 * state's entry. Every handler or state function call is bracketed by BeginRun and EndRun, which
 * keep a static running stack and point the game's script context at the innermost instance.
 * Compiled functions are called directly; otherwise the script context's back end is called.
 */
#include "HighLevel/AI/AIInstance.h"

#include <new>

#include "HighLevel/AI/AIHandler.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIState.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "HighLevel/XML/XMLObject.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Object/Object.h"
#include "Kernel/Kernel.h"
#include "QVXX/QVXXAIVariable.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Handler argument slots, one row per depth of the running stack. A handler
// may read slots past its count and must find them nil: a row is kept nil
// between calls, so a call fills and clears only the slots it uses instead
// of clearing all of them. Deeper nesting, or a row still in use after an
// unbalanced stack, gets a fresh row of its own.
constexpr uint32_t kSharedArgumentRows = 32;
// Row index is the running-stack depth of the call using it, counting the outermost as 0.
QVXX::AIVariable gArgumentRows[kSharedArgumentRows][AIInstance::kMaxHandlerArguments];
// Marks a row as lent out, so a reentrant call at the same depth takes slots of its own instead.
bool gArgumentRowInUse[kSharedArgumentRows];

// Null when the kernel has no current game; then BeginRun fails and nothing runs.
AIScriptContext* CurrentScriptContext() {
  Game* game = Kernel::GetInstance()->GetCurrentGame();
  return game ? game->GetScriptContext() : nullptr;
}

// ---- what the instance reads of its model ----

bool FindHandlerFlags(const AIModel* model, const char* name, uint8_t& flags) {
  // False when the model is null or has no handler of that name; flags is left untouched then.
  const AIHandler* handler = model ? model->FindHandler(name) : nullptr;
  if (!handler) return false;
  flags = handler->GetFlags();
  return true;
}

CompiledAIFunction HandlerFunction(const AIModel* model, const char* name) {
  const AIHandler* handler = model ? model->FindHandler(name) : nullptr;
  return handler ? handler->GetNativeFunction() : nullptr;
}

// A negative state, such as -1 for none, gives null without asking the model.
CompiledAIFunction StateFunctionOf(const AIModel* model, int32_t state, AIInstance::StateFunction function) {
  const AIState* record = model && state >= 0 ? model->GetStateAt(static_cast<uint32_t>(state)) : nullptr;
  if (!record) return nullptr;
  switch (function) {
    case AIInstance::kStateOnEnter:
      return record->GetNativeOnEnter();
    case AIInstance::kStateOnLoop:
      return record->GetNativeOnLoop();
    default:
      // Any other function value is treated as onLeave.
      return record->GetNativeOnLeave();
  }
}

uint8_t StateFlags(const AIModel* model, int32_t state) {
  const AIState* record = model && state >= 0 ? model->GetStateAt(static_cast<uint32_t>(state)) : nullptr;
  return record ? record->GetFlags() : 0;
}

const char* InitialStateName(const AIModel* model) { return model ? model->GetInitialStateName().GetBuffer() : ""; }

CompiledAIModelFactory CompiledFactory(const AIModel* model) { return model ? model->GetCompiledFactory() : nullptr; }

bool HasInitialState(const AIModel* model) { return model && !model->GetInitialStateName().IsEmpty(); }

// A handler's view of an engine value.
void ConvertArgument(const AIVariable& value, QVXX::AIVariable& out) {
  switch (value.GetType()) {
    case AIVariable::kTypeNumber:
      out.SetNumberValue(value.GetNumberValue());
      return;
    case AIVariable::kTypeString:
      out.SetStringValue(value.GetStringValue().GetBuffer());
      return;
    case AIVariable::kTypeBoolean:
      out.SetBooleanValue(value.GetBooleanValue());
      return;
    case AIVariable::kTypeObject: {
      Object* object = value.GetObjectValue();
      const uint32_t handle =
          object ? AIScriptContext::CreateCurrentHandle(AIScriptContext::kHandleObject, object, false) : 0;
      if (handle) {
        out.SetHandleValue(handle);
      } else {
        out.SetNil();
      }
      return;
    }
    default:
      out.SetNil();
      return;
  }
}

void CallCompiledHandler(CompiledAIModel* object, CompiledAIFunction function, uint32_t count,
                         const AIVariable* arguments, QVXX::AIVariable* slots) {
  // Only the first count slots are converted; the rest of a shared row is already nil.
  for (uint32_t i = 0; i < count; ++i) ConvertArgument(arguments[i], slots[i]);
  (object->*function)(static_cast<int>(count), slots, nullptr);
}

void CallCompiledHandlerWithOwnSlots(CompiledAIModel* object, CompiledAIFunction function, uint32_t count,
                                     const AIVariable* arguments) {
  // A local row built for this call alone and discarded when it returns.
  QVXX::AIVariable slots[AIInstance::kMaxHandlerArguments];
  CallCompiledHandler(object, function, count, arguments, slots);
}

}  // namespace

// Shared by every instance; the innermost running instance is last.
Array<AIInstance*, kMemoryAI> AIInstance::runningStack_;

// ---- life ----

void* AIInstance::operator new(std::size_t size) noexcept {
  // Declared noexcept, so a failed allocation returns null rather than throwing, and callers test
  // the result.
  return Memory::Alloc(static_cast<uint32_t>(size), kMemoryAI, __FILE__, __LINE__);
}

void AIInstance::operator delete(void* block, std::size_t size) {
  if (block) Memory::Free(block, static_cast<uint32_t>(size));
}

AIInstance::AIInstance(AIModel* model) {
  // SetModel picks the initial state, but it is put back to -1 here so that Initialize enters that
  // state and runs its onEnter.
  SetModel(model);
  currentState_ = -1;
}

AIInstance::~AIInstance() {
  // The compiled object is destroyed before the model reference is released.
  delete nativeObject_;
  nativeObject_ = nullptr;
  variables_.RemoveAll();
  if (model_) model_->Release();
  model_ = nullptr;
  overrides_.RemoveAll(true);
}

void AIInstance::SetModel(AIModel* model) {
  // Setting the same model keeps the current state and member values.
  if (model == model_) return;
  if (model_) model_->Release();
  model_ = model;
  if (model_) model_->AddRef();
  // -1 when the model has no initial state name.
  currentState_ = HasInitialState(model_) ? model_->FindState(InitialStateName(model_)) : -1;
  // Values are rebuilt for the new model, so the overrides are applied again.
  ResetVariables();
}

void AIInstance::SetActive(bool active) {
  if (active) {
    flags_ |= kFlagActive;
  } else {
    flags_ &= ~static_cast<uint32_t>(kFlagActive);
  }
}

// ---- member values ----

AIVariable* AIInstance::FindVariable(const char* name) {
  uint32_t index = 0;
  // The model's variable index is also the index into variables_, because ResetVariables builds
  // them in the model's order.
  if (!model_ || !model_->FindVariable(name, index)) return nullptr;
  return variables_.GetAt(index);
}

bool AIInstance::ResetVariables() {
  variables_.RemoveAll();
  if (!model_) return true;
  const uint32_t count = model_->GetVariableCount();
  // A model without variables, or a failed reserve, leaves the list empty and still reports true.
  if (count == 0 || !variables_.Grow(count)) return true;
  for (uint32_t i = 0; i < count; ++i) {
    // An override with the variable's name wins over the model default; for example, default 5 and
    // override 9 give 9.
    const AIVariable* source = overrides_.Find(model_->GetVariableName(i));
    if (!source) source = &model_->GetVariableDefault(i);
    const uint32_t at = variables_.AddEmpty(1, true);
    // If an append fails, the remaining variables are left out.
    if (at == Array<AIVariable, kMemoryAI>::kInvalidIndex) break;
    AIVariable& value = variables_[at];
    value = *source;
    if (value.GetType() == AIVariable::kTypeXML) {
      if (XMLObject* xml = value.GetXMLValue()) {
        // An empty XML value gets a root element named "xml".
        if (xml->IsEmpty()) xml->GetDocumentNode().AppendChild("xml", nullptr);
      }
    }
  }
  return true;
}

bool AIInstance::Reset() {
  ResetVariables();
  // With the flag cleared, the next run calls Initialize again, which leaves the current state and
  // enters the initial one anew.
  flags_ &= ~static_cast<uint32_t>(kFlagInitialized);
  return true;
}

bool AIInstance::CopyOverrides(const AIInstance* source) {
  if (!source) return false;
  if (source == this) return true;
  overrides_.RemoveAll(true);
  // Only the override map changes; the member values pick up the new overrides at the next
  // ResetVariables, through SetModel or Reset.
  overrides_.Copy(source->overrides_);
  return true;
}

void AIInstance::ClearObjectReferences(const Object* object) {
  if (!object) return;
  for (AIVariable& value : variables_) value.ClearObjectReferences(object);
}

// ---- overrides on file ----

bool AIInstance::SaveVariables(File& file) const {
  const uint32_t count = overrides_.GetCount();
  // Checked before writing so the one-byte count never wraps; for example, 256 overrides would
  // read back as 0.
  if (count > 0xFF) {
    Log::ErrorF(kLogScripting, "Cannot save %u variable overrides (at most 255)", count);
    return false;
  }
  file.WriteUInt8(static_cast<uint8_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    file.WriteString(overrides_.GetKeyAt(i));
    overrides_.GetValueAt(i).Save(file);
  }
  return true;
}

bool AIInstance::LoadOverrideList(File& file) {
  uint8_t count = 0;
  file.ReadUInt8(count);
  for (uint32_t i = 0; i < count; ++i) {
    String name;
    file.ReadString(name);
    uint32_t index = 0;
    // A name the model does not know stops the list; ending the enclosing section skips the unread
    // rest.
    if (!model_ || !model_->FindVariable(name.GetBuffer(), index)) return false;
    if (!overrides_.AddEmpty(name)) return false;
    AIVariable* value = overrides_.Find(name);
    if (!value) return false;
    // The type comes from the model's default, so Load reads the stored value as that type.
    value->SetType(model_->GetVariableDefault(index).GetType());
    value->Load(file);
  }
  return true;
}

bool AIInstance::LoadVariables(File& file, uint8_t format) {
  // Formats 1 and 2 stored two override lists and format 3 one; all of them load into the same
  // map.
  const uint32_t lists = format < 3 ? 2 : 1;
  for (uint32_t list = 0; list < lists; ++list) {
    if (!LoadOverrideList(file)) return false;
  }
  return true;
}

// ---- running ----

void AIInstance::RunOwnHandler(const char* name) {
  uint8_t flags = 0;
  // A missing handler, or one whose flags share a bit with kSelfCallSkipFlags, is not run.
  if (FindHandlerFlags(model_, name, flags) && (flags & kSelfCallSkipFlags) == 0) CallHandler(name, 0, nullptr);
}

bool AIInstance::StateFunctionAllowed(int32_t state, StateFunction function) const {
  // Indexed by the StateFunction value, with one skip bit per function.
  static const uint8_t kSkip[] = {kStateSkipOnEnter, kStateSkipOnLoop, kStateSkipOnLeave};
  return (StateFlags(model_, state) & kSkip[function]) == 0;
}

bool AIInstance::Initialize() {
  if (IsInitialized()) return true;
  // Set before any handler runs, so calls made from onInit that test IsInitialized do not
  // initialise again.
  flags_ |= kFlagInitialized;
  if (!nativeObject_) {
    // The compiled object is made once and kept across resets.
    if (CompiledAIModelFactory factory = CompiledFactory(model_)) nativeObject_ = factory();
  }
  // After a Reset the old state is still current, and its onLeave runs before the state is
  // cleared.
  if (currentState_ != -1 && HasInitialState(model_) && StateFunctionAllowed(currentState_, kStateOnLeave)) {
    RunStateFunction(currentState_, kStateOnLeave);
  }
  currentState_ = -1;
  RunOwnHandler("onInit");
  if (object_ && object_->IsActive()) RunOwnHandler("onActivate");
  // ChangeState then enters the initial state from -1, running its onEnter if allowed.
  if (HasInitialState(model_)) ChangeState(InitialStateName(model_));
  return true;
}

bool AIInstance::RunOneFrame(float frameTime) {
  (void)frameTime;
  if (!IsActive()) return false;
  // The first frame only initialises; onEnterFrame and the state's onLoop start on the next frame.
  if (!IsInitialized()) {
    Initialize();
    return true;
  }
  RunOwnHandler("onEnterFrame");
  if (currentState_ != -1 && StateFunctionAllowed(currentState_, kStateOnLoop)) {
    RunStateFunction(currentState_, kStateOnLoop);
  }
  return true;
}

bool AIInstance::ChangeState(const char* name) {
  if (!name || !model_) return false;
  const int32_t state = model_->FindState(name);
  // An unknown state or an inactive instance changes nothing.
  if (state < 0 || !IsActive()) return false;
  if (!IsInitialized()) Initialize();
  // Re-entering the current state runs neither onLeave nor onEnter.
  if (state == currentState_) return true;
  if (currentState_ != -1 && StateFunctionAllowed(currentState_, kStateOnLeave)) {
    // If onLeave fails to run, the state stays as it was.
    if (!RunStateFunction(currentState_, kStateOnLeave)) return false;
  }
  // Set before onEnter runs, so the state counts as entered even when its onEnter fails to run;
  // the return value reports that.
  currentState_ = state;
  if (!StateFunctionAllowed(state, kStateOnEnter)) return true;
  return RunStateFunction(state, kStateOnEnter);
}

bool AIInstance::CallHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments) {
  if (!name || !IsActive()) return false;
  if (!IsInitialized()) Initialize();
  // A null argument array counts as no arguments.
  if (!arguments) argumentCount = 0;
  return RunHandler(name, argumentCount, arguments);
}

void AIInstance::Activate() {
  if (!IsInitialized()) {
    // Initialize itself runs onActivate when the owning object is active.
    Initialize();
    return;
  }
  RunOwnHandler("onActivate");
}

void AIInstance::Deactivate() {
  // An instance that was never initialised gets no onDeactivate.
  if (IsInitialized()) RunOwnHandler("onDeactivate");
}

bool AIInstance::RunHandler(const char* name, uint32_t argumentCount, const AIVariable* arguments) {
  // No current game context, a full running stack or a failed string pool reservation means no
  // run.
  if (!BeginRun(this)) return false;
  bool ran = false;
  const CompiledAIFunction function = HandlerFunction(model_, name);
  if (function && nativeObject_) {
    // Arguments past the buffer are dropped: the queue may carry more than a
    // handler can take.
    const uint32_t count = argumentCount < kMaxHandlerArguments ? argumentCount : kMaxHandlerArguments;
    // BeginRun pushed this call: the stack is not empty.
    const uint32_t depth = runningStack_.GetCount() - 1;
    // The shared row is lent only when this depth has one and no outer call still holds it.
    // Otherwise, for example a second handler at depth 0 while the first still holds row 0, the
    // call gets its own slots.
    if (depth < kSharedArgumentRows && !gArgumentRowInUse[depth]) {
      QVXX::AIVariable* row = gArgumentRows[depth];
      gArgumentRowInUse[depth] = true;
      CallCompiledHandler(nativeObject_, function, count, arguments, row);
      // Only the slots that were filled are set back to nil, which keeps the row all nil for the
      // next call.
      for (uint32_t i = 0; i < count; ++i) row[i].SetNil();
      gArgumentRowInUse[depth] = false;
    } else {
      CallCompiledHandlerWithOwnSlots(nativeObject_, function, count, arguments);
    }
    ran = true;
  } else if (AIScriptContext* context = CurrentScriptContext()) {
    ran = context->CallScriptBackEnd() != 0;
  }
  EndRun();
  return ran;
}

bool AIInstance::RunStateFunction(int32_t state, StateFunction function) {
  if (!BeginRun(this)) return false;
  bool ran = false;
  const CompiledAIFunction compiled = StateFunctionOf(model_, state, function);
  if (compiled && nativeObject_) {
    (nativeObject_->*compiled)(0, nullptr, nullptr);
    ran = true;
  } else if (AIScriptContext* context = CurrentScriptContext()) {
    ran = context->CallScriptBackEnd() != 0;
  }
  EndRun();
  return ran;
}

// ---- running-instance stack ----

bool AIInstance::IsRunning(const AIInstance* instance) {
  if (!instance) return false;
  // A linear search; an instance that calls into itself appears more than once.
  for (const AIInstance* running : runningStack_) {
    if (running == instance) return true;
  }
  return false;
}

uint32_t AIInstance::GetRunningStackDepth() { return runningStack_.GetCount(); }

bool AIInstance::PushRunningInstance(AIInstance* instance) {
  // Refuses once kMaxRunningDepth runs are nested.
  if (!instance || runningStack_.GetCount() >= kMaxRunningDepth) return false;
  return runningStack_.Add(instance) != Array<AIInstance*, kMemoryAI>::kInvalidIndex;
}

bool AIInstance::BeginRun(AIInstance* instance) {
  if (!instance) return false;
  AIScriptContext* context = CurrentScriptContext();
  if (!context) return false;
  // Only the outermost run reserves the string pool, when the stack is empty.
  if (runningStack_.IsEmpty() && !context->ReserveStringPool()) return false;
  if (!PushRunningInstance(instance)) return false;
  // A model is registered with the context the first time one of its instances runs.
  if (instance->model_ && !context->IsAIModelRegistered(instance->model_)) context->RegisterAIModel(instance->model_);
  context->SetCurrentInstance(instance);
  return true;
}

void AIInstance::EndRun() {
  const uint32_t count = runningStack_.GetCount();
  // Pops the innermost entry, which BeginRun pushed for this call.
  if (count) runningStack_.RemoveAt(count - 1);
  AIScriptContext* context = CurrentScriptContext();
  if (!context) return;
  if (!runningStack_.IsEmpty()) {
    context->SetCurrentInstance(GetRunningInstance());
  } else {
    // The end of the outermost run closes the context's running phase.
    context->EndRunning();
  }
}

// Empties the stack outright, without ending the context's running phase.
void AIInstance::ReleaseRunningStack() { runningStack_.RemoveAll(true); }

}  // namespace EngineCore
}  // namespace Mirovia
