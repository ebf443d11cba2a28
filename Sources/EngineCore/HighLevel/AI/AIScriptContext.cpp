/*
 * Tracks the script state of one game: the compiled AI models it has registered, each holding one
 * reference until unregistered, and a table of numbered handles that point at objects of a given
 * kind. Static helpers reach the context of the kernel's current game, if any, so callers need no
 * context pointer. Initialize also reinstalls this context's native API table as
 * QVXX::CurrentEngineAPI when another one has taken its place. Handles created during a run are
 * dropped by EndRunning, which also frees the objects marked owned; the back-end hooks here do
 * nothing.
 */
#include "HighLevel/AI/AIScriptContext.h"

#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/API/AINativeAPI.h"
#include "HighLevel/AI/API/AIScriptAPIFunctions.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/XML/XMLObject.h"
#include "Kernel/Kernel.h"
#include "QVXX/QVXXAIEngineAPI.h"
#include "QVXX/QVXXAIVariable.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// The script back end's hooks: none is built in.
constexpr int kBackEndInitResult = 1;

// Registration needs this: a model without a compiled factory has no code to run.
bool HasCompiledCode(const AIModel* model) { return model->GetCompiledFactory() != nullptr; }

}  // namespace

AIScriptContext::AIScriptContext() {
  handles_.Grow(kInitialHandleCapacity);
  Initialize();
}

// Unregistering drops the reference taken for each registered model, so this comes before the
// table is emptied.
AIScriptContext::~AIScriptContext() {
  UnregisterAllAIModels();
  // Normally empty: handles die with the outermost call.
  ReleaseHandles();
  handles_.RemoveAll();
  models_.RemoveAll(true);
}

AIScriptContext* AIScriptContext::GetCurrent() {
  Game* game = Kernel::GetInstance()->GetCurrentGame();
  return game ? game->GetScriptContext() : nullptr;
}

// Always returns kBackEndInitResult (1). Any models registered before this call are unregistered,
// with their references released.
int AIScriptContext::Initialize() {
  UnregisterAllAIModels();
  const int result = kBackEndInitResult;
  // Another game's table may have been installed since: take ours back.
  if (nativeAPI_ && QVXX::CurrentEngineAPI != nativeAPI_ && AIScriptAPIRegisterNativeFunctions(nativeAPI_)) {
    QVXX::CurrentEngineAPI = nativeAPI_;
  }
  Log::Message(kLogDebug, "Registered scripting packages");
  ReserveStringPool();
  return result;
}

int AIScriptContext::InitScriptBackEnd(AIScriptAPI* scriptAPI) {
  scriptAPI_ = scriptAPI;
  return 0;
}

// False for null, for the table already installed, or when its functions cannot be registered. On
// success it is both kept and installed, so a later Initialize can restore it.
bool AIScriptContext::SetNativeAPI(AINativeAPI* nativeAPI) {
  if (!nativeAPI || QVXX::CurrentEngineAPI == nativeAPI) return false;
  if (!AIScriptAPIRegisterNativeFunctions(nativeAPI)) return false;
  nativeAPI_ = nativeAPI;
  QVXX::CurrentEngineAPI = nativeAPI;
  return true;
}

bool AIScriptContext::ReserveStringPool() { return QVXX::AIVariable::StringPool::Reserve(stringPoolSize_); }

void AIScriptContext::RunOneFrame(uint32_t frameNumber) { (void)frameNumber; }

int AIScriptContext::EndFrame() { return 0; }

int AIScriptContext::CallScriptBackEnd() { return 0; }

// Numbers are one-based: the count after the add. With two handles present, the next one is 3 and
// GetHandle(3) reads entry 2, which leaves 0 free to mean none. -1 when the array cannot grow.
int32_t AIScriptContext::CreateHandle(uint32_t kind, void* pointer, bool owned) {
  Handle handle;
  handle.kind = kind;
  handle.pointer = pointer;
  // The owned bit rides in kind; the context flag tells ReleaseHandles that the entries must be
  // scanned.
  if (owned) handle.kind |= kHandleOwned;
  if (handles_.Add(handle) == Array<Handle, kMemoryAI>::kInvalidIndex) return -1;
  if (owned) flags_ |= kFlagOwnedHandles;
  return static_cast<int32_t>(handles_.GetCount());
}

const AIScriptContext::Handle* AIScriptContext::GetHandle(uint32_t number) const {
  if (number == 0) return nullptr;
  return handles_.GetAt(number - 1);
}

void* AIScriptContext::GetHandlePointer(uint32_t number, uint32_t kind) const {
  const Handle* handle = GetHandle(number);
  // Kinds are compared under the mask, so an owned handle still matches a plain kind request.
  if (!handle || (handle->kind & kHandleKindMask) != (kind & kHandleKindMask)) return nullptr;
  return handle->pointer;
}

void AIScriptContext::FreeOwnedPointee(const Handle& handle) {
  // Handles of any other kind are never freed here.
  switch (handle.kind & kHandleKindMask) {
    case kHandleXMLObject: {
      XMLObject* xml = static_cast<XMLObject*>(handle.pointer);
      Memory::Delete(xml);
      return;
    }
    case kHandleHashTable: {
      AIVariable::HashTable* table = static_cast<AIVariable::HashTable*>(handle.pointer);
      Memory::Delete(table);
      return;
    }
    case kHandleTable: {
      AIVariable::Table* table = static_cast<AIVariable::Table*>(handle.pointer);
      Memory::Delete(table);
      return;
    }
    default:
      return;
  }
}

void AIScriptContext::ReleaseHandles() {
  if (flags_ & kFlagOwnedHandles) {
    for (const Handle& handle : handles_) {
      if (handle.kind & kHandleOwned) FreeOwnedPointee(handle);
    }
    flags_ &= ~static_cast<uint32_t>(kFlagOwnedHandles);
  }
  // Numbering restarts at 1 afterwards, so a number kept past this point can resolve to a later
  // handle.
  handles_.RemoveAll(false, true);
}

uint32_t AIScriptContext::CreateCurrentHandle(uint32_t kind, void* pointer, bool owned) {
  AIScriptContext* context = GetCurrent();
  if (!context) return 0;
  const int32_t number = context->CreateHandle(kind, pointer, owned);
  // 0 covers both a missing game or context and a failed add.
  return number < 0 ? 0 : static_cast<uint32_t>(number);
}

void* AIScriptContext::ResolveCurrentHandle(uint32_t number, uint32_t kind) {
  const AIScriptContext* context = GetCurrent();
  return context ? context->GetHandlePointer(number, kind) : nullptr;
}

void* AIScriptContext::ResolveCurrentHandle(const QVXX::AIVariable& value, uint32_t kind) {
  // Only a value of the handle tag names an entry.
  return ResolveCurrentHandle(value.GetHandleValue(), kind);
}

void AIScriptContext::SetCurrentInstance(AIInstance* instance) { currentInstance_ = instance; }

void AIScriptContext::EndRunning() {
  currentInstance_ = nullptr;
  ReleaseHandles();
}

bool AIScriptContext::IsAIModelRegistered(const AIModel* model) const {
  uint32_t index = 0;
  return model && models_.SearchIndex(model, index);
}

bool AIScriptContext::RegisterAIModel(AIModel* model) {
  // Fails with a warning for null, uncompiled or already registered models, so no model is counted
  // twice.
  if (!model || !HasCompiledCode(model) || IsAIModelRegistered(model) || !models_.Add(model, model)) {
    Log::WarningF(kLogScripting, "Failed registering AIModel '%s'", model ? model->GetName().GetBuffer() : "");
    return false;
  }
  model->AddRef();
  Log::MessageF(kLogDebug, "Registered AIModel '%s'", model->GetName().GetBuffer());
  return true;
}

void AIScriptContext::UnregisterAIModel(AIModel* model) {
  uint32_t index = 0;
  if (!model || !models_.SearchIndex(model, index)) return;
  models_.RemoveAt(index);
  Log::MessageF(kLogDebug, "Unregistered AIModel '%s'", model->GetName().GetBuffer());
  model->Release();
}

void AIScriptContext::UnregisterAllAIModels() {
  while (models_.GetCount() != 0) UnregisterAIModel(models_.GetValueAt(0));
  Log::Message(kLogDebug, "Unregistered all AIModels");
}

}  // namespace EngineCore
}  // namespace Mirovia
