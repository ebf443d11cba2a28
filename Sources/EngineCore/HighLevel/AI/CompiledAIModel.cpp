/*
 * Keeps a fixed-size registry of compiled AI models (factory, three table getters and a name per
 * entry) that RegisterCompiledAIModel fills and the getters read by index or name. It also
 * implements the workers through which compiled model code reaches the running AI instance.
 * Variable access looks the member up by name on the instance's model, optionally writes a script
 * value into it under the member's own type, then converts the member back for the script. Object,
 * user and non-scalar members go out as handles of the current script context. Events and state
 * changes push their arguments onto the current game's message manager, then send or post a
 * message to the instance's own object, or to its user when there is no object; the
 * CompiledAIModel members only pack their parameters into the workers' array form.
 */
#include "HighLevel/AI/CompiledAIModel.h"

#include <cstring>
#include <utility>

#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "HighLevel/XML/XMLObject.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Zero-initialised before any dynamic initialiser runs, so registrations
// from other files' static initialisers find it ready whatever their order.
struct Registry {
  // Parallel arrays: slot i of each array belongs to the same registration, so all five are
  // written together and read with the same bounds check.
  CompiledAIModelFactory factories[kMaxCompiledAIModels];
  CompiledAIStateTableGetter states[kMaxCompiledAIModels];
  CompiledAIHandlerTableGetter handlers[kMaxCompiledAIModels];
  CompiledAIVariableTableGetter variables[kMaxCompiledAIModels];
  const char* names[kMaxCompiledAIModels];
  // Number of filled slots and also the next free index; nothing shown ever lowers it.
  uint32_t count;
};

Registry gRegistry;

}  // namespace

// Appends in call order without checking names, so a second model registered under an existing
// name gets a later index that FindCompiledAIModel never reaches.
int RegisterCompiledAIModel(CompiledAIModelFactory factory, CompiledAIStateTableGetter states,
                            CompiledAIHandlerTableGetter handlers, CompiledAIVariableTableGetter variables,
                            const char* name) {
  // Checked before the increment, so count stops at kMaxCompiledAIModels (1024) and a 1025th call
  // returns 0 with every array untouched.
  if (gRegistry.count >= kMaxCompiledAIModels) return 0;
  // Post-increment: the first registration gets slot 0 and leaves count at 1.
  const uint32_t i = gRegistry.count++;
  gRegistry.factories[i] = factory;
  gRegistry.states[i] = states;
  gRegistry.handlers[i] = handlers;
  gRegistry.variables[i] = variables;
  gRegistry.names[i] = name;
  return 1;
}

uint32_t GetCompiledAIModelCount() { return gRegistry.count; }

CompiledAIModelFactory GetCompiledAIModelFactory(uint32_t index) {
  // Bounds are checked against count, not capacity, so unregistered slots are never returned; with
  // 3 models, index 3 gives null.
  return index < gRegistry.count ? gRegistry.factories[index] : nullptr;
}

CompiledAIStateTableGetter GetCompiledAIModelStateTableGetter(uint32_t index) {
  return index < gRegistry.count ? gRegistry.states[index] : nullptr;
}

CompiledAIHandlerTableGetter GetCompiledAIModelHandlerTableGetter(uint32_t index) {
  return index < gRegistry.count ? gRegistry.handlers[index] : nullptr;
}

CompiledAIVariableTableGetter GetCompiledAIModelVariableTableGetter(uint32_t index) {
  return index < gRegistry.count ? gRegistry.variables[index] : nullptr;
}

const char* GetCompiledAIModelName(uint32_t index) {
  return index < gRegistry.count ? gRegistry.names[index] : nullptr;
}

int32_t FindCompiledAIModel(const char* name) {
  // Null and "" are treated alike, both for the query and for stored names, and strcmp only runs
  // when both sides are non-null.
  const bool emptyName = !name || !*name;
  for (uint32_t i = 0; i < gRegistry.count; ++i) {
    const char* entry = gRegistry.names[i];
    // With stored names {"a", "", "a"}, FindCompiledAIModel("a") returns 0 and
    // FindCompiledAIModel(nullptr) returns 1.
    if (emptyName ? (!entry || !*entry) : (entry && std::strcmp(entry, name) == 0)) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- workers ----

namespace {

using QVXX::AIVariable;
using EngineValue = Mirovia::EngineCore::AIVariable;

// A null pointer and a failed handle creation (0) both yield nil, so a script never receives
// handle 0.
void SetResultHandle(AIVariable& result, uint32_t kind, void* pointer) {
  const uint32_t handle = pointer ? AIScriptContext::CreateCurrentHandle(kind, pointer, false) : 0;
  if (handle) {
    result.SetHandleValue(handle);
  } else {
    result.SetNil();
  }
}

// The member value after an accepted change, converted for the script.
void ReadMember(const EngineValue& member, AIVariable& result) {
  // Converts by the member's engine type; nil and any type not listed come back as nil.
  switch (member.GetType()) {
    case EngineValue::kTypeNumber:
      result.SetNumberValue(member.GetNumberValue());
      return;
    case EngineValue::kTypeString: {
      const String& text = member.GetStringValue();
      // Empty text is given as the literal "" and skips the string-pool call.
      result.SetStringValue(text.IsEmpty() ? "" : AIVariable::StringPool::CopyCString(text.GetBuffer()));
      return;
    }
    case EngineValue::kTypeBoolean:
      result.SetBooleanValue(member.GetBooleanValue());
      return;
    case EngineValue::kTypeTable:
      // Table, object, hash table and XML members all go out as handles of the matching kind, or
      // nil when the member holds no pointer.
      SetResultHandle(result, AIScriptContext::kHandleTable, member.GetTableValue());
      return;
    case EngineValue::kTypeObject:
      SetResultHandle(result, AIScriptContext::kHandleObject, member.GetObjectValue());
      return;
    case EngineValue::kTypeHashTable:
      SetResultHandle(result, AIScriptContext::kHandleHashTable, member.GetHashTableValue());
      return;
    case EngineValue::kTypeXML:
      SetResultHandle(result, AIScriptContext::kHandleXMLObject, member.GetXMLValue());
      return;
    default:
      result.SetNil();
      return;
  }
}

// Applies what the member's type accepts; anything else leaves it as it is.
void WriteMember(EngineValue& member, const AIVariable& value) {
  // The member keeps its type; a value of a kind the type does not accept is ignored. A number
  // member given the string "2.5" becomes 2.5, given "abc" or a boolean it stays as it was.
  switch (member.GetType()) {
    case EngineValue::kTypeNumber: {
      float number = 0.0f;
      if (value.IsNumber()) {
        member.SetNumberValue(value.GetRawNumberValue());
      } else if (value.IsString() && AIVariable::TryParseNumber(value.GetRawStringValue(), number)) {
        member.SetNumberValue(number);
      }
      return;
    }
    case EngineValue::kTypeString:
      // A number is accepted for a string member and stored in its string form.
      if (value.IsNumber() || value.IsString()) member.SetStringValue(value.GetStringValue());
      return;
    case EngineValue::kTypeBoolean:
      if (value.IsBoolean()) member.SetBooleanValue(value.GetBooleanValue());
      return;
    case EngineValue::kTypeTable: {
      // A null result from the resolver ends the write with the member unchanged.
      auto* source = static_cast<EngineValue::Table*>(
          AIScriptContext::ResolveCurrentHandle(value, AIScriptContext::kHandleTable));
      EngineValue::Table* target = member.GetTableValue();
      // A table written onto itself (through the handle the getter gave)
      // is already what it should become.
      if (!source || source == target) return;
      // A table-typed member with no table is cycled through nil and back to table to obtain one;
      // if the getter still returns null the write is dropped.
      if (!target) {
        member.SetType(EngineValue::kTypeNil);
        member.SetType(EngineValue::kTypeTable);
        target = member.GetTableValue();
        if (!target) return;
      }
      // Copied aside first: the source may be a table held inside the
      // target, which emptying the target frees.
      EngineValue::Table copy;
      // On kInvalidIndex the target is left as it was, since the move only happens after a
      // complete copy.
      if (copy.Copy(*source) == EngineValue::Table::kInvalidIndex) return;
      *target = std::move(copy);
      return;
    }
    case EngineValue::kTypeObject: {
      if (value.IsNil()) {
        // Nil clears the reference to the pair (0, 0).
        member.SetObjectValue(0, 0);
        return;
      }
      // Only a handle found in the current context whose kind, after masking, is object is
      // accepted; any other value leaves the member as it was.
      if (!value.IsHandle()) return;
      const AIScriptContext::Handle* handle = nullptr;
      if (AIScriptContext* context = AIScriptContext::GetCurrent()) handle = context->GetHandle(value.GetHandleValue());
      if (!handle || (handle->kind & AIScriptContext::kHandleKindMask) != AIScriptContext::kHandleObject) return;
      const auto* object = static_cast<const Object*>(handle->pointer);
      if (!object) {
        member.SetObjectValue(0, 0);
        return;
      }
      const Scene* scene = object->GetScene();
      // Stored as a (scene ID, object ID) pair; an object with no scene gets scene ID 0.
      member.SetObjectValue(scene ? scene->GetID() : 0, object->GetID());
      return;
    }
    case EngineValue::kTypeHashTable: {
      auto* source = static_cast<EngineValue::HashTable*>(
          AIScriptContext::ResolveCurrentHandle(value, AIScriptContext::kHandleHashTable));
      EngineValue::HashTable* target = member.GetHashTableValue();
      if (!source || source == target) return;
      if (!target) {
        member.SetType(EngineValue::kTypeNil);
        member.SetType(EngineValue::kTypeHashTable);
        target = member.GetHashTableValue();
        if (!target) return;
      }
      // Copied aside first, as for tables.
      EngineValue::HashTable copy;
      // The copy's result is used as a truth value; the target changes only when the copy into the
      // temporary succeeded.
      if (copy.Copy(*source)) target->Copy(copy);
      return;
    }
    case EngineValue::kTypeXML: {
      auto* source =
          static_cast<XMLObject*>(AIScriptContext::ResolveCurrentHandle(value, AIScriptContext::kHandleXMLObject));
      // Checked before the reset below, which replaces the member's XML object.
      if (!source || source == member.GetXMLValue()) return;
      // A fresh XML object, so that nothing of the old one (its template)
      // stays behind.
      member.SetType(EngineValue::kTypeNil);
      member.SetType(EngineValue::kTypeXML);
      XMLObject* target = member.GetXMLValue();
      if (!target) return;
      // With a template the fresh object is built from it; otherwise the source's content is
      // copied.
      if (XMLTemplate* from = source->GetTemplate()) {
        target->CreateFromTemplate(from);
      } else {
        target->Copy(*source);
      }
      return;
    }
    // Nil-typed and unknown members accept no writes.
    default:
      return;
  }
}

// Null when the kernel has no current game, in which case the callers queue nothing.
MessageManager* CurrentMessageManager() {
  const Game* game = Kernel::GetInstance()->GetCurrentGame();
  return game ? game->GetMessageManager() : nullptr;
}

// Pushes an event's arguments; values that cannot travel become a null
// object in their position.
void PushEventArgument(MessageManager* messages, const AIVariable& value) {
  switch (value.GetType()) {
    case AIVariable::kTypeNil:
      // Nil travels as a null object.
      messages->PushArgumentObject(nullptr);
      return;
    case AIVariable::kTypeNumber:
      messages->PushArgumentNumber(value.GetRawNumberValue());
      return;
    case AIVariable::kTypeString:
      messages->PushArgumentString(value.GetStringValue());
      return;
    case AIVariable::kTypeBoolean:
      messages->PushArgumentBoolean(value.GetBooleanValue());
      return;
    case AIVariable::kTypeHandle: {
      // Only object handles resolve; any other handle kind gives null, which is still pushed so
      // later arguments keep their slots, and an error is logged.
      void* object = AIScriptContext::ResolveCurrentHandle(value, AIScriptContext::kHandleObject);
      messages->PushArgumentObject(static_cast<const Object*>(object));
      if (!object) Log::Error(kLogScripting, "Unsupported handle argument type : only use object handles");
      return;
    }
    default:
      Log::Error(kLogScripting, "Unsupported argument : please contact support (because it should be)");
      return;
  }
}

// Queues (delay < 0: for the next flush) a message to the running
// instance's own model on its object (objectKind) or user (objectKind | 16).
void QueueToSelf(MessageManager* messages, const AIInstance* instance, uint8_t objectKind, bool post, float delay) {
  // The target model is the instance's own short name, or "" when the instance has no model.
  const char* model = instance->GetModel() ? instance->GetModel()->GetShortName().GetBuffer() : "";
  const uint8_t userKind = static_cast<uint8_t>(objectKind | MessageManager::kKindUserFlag);
  // The object takes precedence; the user is addressed only when the instance has no object.
  if (const Object* object = instance->GetObject()) {
    if (post) {
      // The delay reaches only the post calls; sends carry none.
      messages->PostMessage(object, model, objectKind, delay);
    } else {
      messages->SendMessage(object, model, objectKind);
    }
  } else if (post) {
    messages->PostMessage(instance->GetUser(), model, userKind, delay);
  } else {
    messages->SendMessage(instance->GetUser(), model, userKind);
  }
}

// Sends or posts v[first] (a name) and v[first+1..] to the running instance.
void SendToSelf(int count, const AIVariable* values, int first, uint8_t kind, bool post, float delay) {
  // The early return comes before any push, so a missing game, instance or name leaves the message
  // manager's arguments untouched.
  MessageManager* messages = CurrentMessageManager();
  const AIInstance* instance = AIInstance::GetRunningInstance();
  if (!messages || !instance || !values || count <= first) return;
  // The name is pushed first as a string; SendEvent1("onHit", 3) pushes "onHit", then 3, then
  // sends with the event kind.
  messages->PushArgumentString(values[first].GetStringValue());
  for (int i = first + 1; i < count; ++i) PushEventArgument(messages, values[i]);
  QueueToSelf(messages, instance, kind, post, delay);
}

// Reads the running instance's member of that name into result (nil when
// there is none), after applying value when one is given.
void AccessMember(const AIVariable& name, const AIVariable* value, AIVariable& result) {
  // Nil is set first so every early return below yields nil.
  result.SetNil();
  AIInstance* instance = AIInstance::GetRunningInstance();
  const AIModel* model = instance ? instance->GetModel() : nullptr;
  if (!model) return;
  uint32_t index = 0;
  // The name is looked up by its string form; an unknown name leaves the result nil.
  if (!model->FindVariable(name.GetStringValue(), index)) return;
  EngineValue* member = instance->GetVariable(index);
  if (!member) return;
  // Write then read, so the result shows the member after the write, or its old value when the
  // write was ignored.
  if (value) WriteMember(*member, *value);
  ReadMember(*member, result);
}

}  // namespace

// With no results array nothing is written and 0 is returned; exactly 2 arguments write, any other
// count of at least 1 only reads.
int CompiledAIThisVariable(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results) {
  if (!results) return 0;
  if (argumentCount < 1 || !arguments) {
    results[0].SetNil();
    return 1;
  }
  AccessMember(arguments[0], argumentCount == 2 ? &arguments[1] : nullptr, results[0]);
  return 1;
}

// Arguments are ignored; the result stays nil unless there is a running instance with an object.
int CompiledAIThisObject(int, const QVXX::AIVariable*, QVXX::AIVariable* results) {
  if (!results) return 0;
  results[0].SetNil();
  if (const AIInstance* instance = AIInstance::GetRunningInstance()) {
    SetResultHandle(results[0], AIScriptContext::kHandleObject, instance->GetObject());
  }
  return 1;
}

int CompiledAIThisUser(int, const QVXX::AIVariable*, QVXX::AIVariable* results) {
  if (!results) return 0;
  results[0].SetNil();
  if (const AIInstance* instance = AIInstance::GetRunningInstance()) {
    SetResultHandle(results[0], AIScriptContext::kHandleUser, instance->GetUser());
  }
  return 1;
}

// Returns 0 as nothing is written to results.
int CompiledAIThisSendEvent(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable*) {
  SendToSelf(argumentCount, arguments, 0, MessageManager::kKindObjectEvent, false, 0.0f);
  return 0;
}

int CompiledAIThisPostEvent(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable*) {
  // Needs the delay and a name: PostEvent1(0.5, "onTick", x) arrives with count 3, the name at
  // v[1], x at v[2] and delay 0.5 from v[0].
  if (argumentCount < 2 || !arguments) return 0;
  SendToSelf(argumentCount, arguments, 1, MessageManager::kKindObjectEvent, true, arguments[0].GetNumberValue());
  return 0;
}

int CompiledAIThisChangeState(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable*) {
  // The count is forced to 1, so only the state name is pushed and extra arguments are dropped.
  if (argumentCount < 1) return 0;
  SendToSelf(1, arguments, 0, MessageManager::kKindObjectState, false, 0.0f);
  return 0;
}

int CompiledAIThisPostChangeState(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable*) {
  if (argumentCount < 2 || !arguments) return 0;
  // Count 2 with first 1 pushes only the state name at v[1]; the delay is read from v[0].
  SendToSelf(2, arguments, 1, MessageManager::kKindObjectState, true, arguments[0].GetNumberValue());
  return 0;
}

// ---- members ----

// The two members take the worker's path without packing an argument array.
QVXX::AIVariable CompiledAIModel::GetVariable(const QVXX::AIVariable& name) {
  QVXX::AIVariable result;
  // A null value pointer makes this a pure read.
  AccessMember(name, nullptr, result);
  return result;
}

QVXX::AIVariable CompiledAIModel::SetVariable(const QVXX::AIVariable& name, const QVXX::AIVariable& value) {
  QVXX::AIVariable result;
  AccessMember(name, &value, result);
  return result;
}

QVXX::AIVariable CompiledAIModel::GetObject() {
  QVXX::AIVariable result;
  // The arguments are passed as null since the worker ignores them.
  CompiledAIThisObject(0, nullptr, &result);
  return result;
}

QVXX::AIVariable CompiledAIModel::GetUser() {
  QVXX::AIVariable result;
  CompiledAIThisUser(0, nullptr, &result);
  return result;
}

// The single handler name is passed as a one-element array.
void CompiledAIModel::SendEvent0(const QVXX::AIVariable& handler) { CompiledAIThisSendEvent(1, &handler, nullptr); }

void CompiledAIModel::SendEvent1(const QVXX::AIVariable& handler, const QVXX::AIVariable& a) {
  // Copied into a local array in the worker's order, handler first.
  const QVXX::AIVariable values[2] = {handler, a};
  CompiledAIThisSendEvent(2, values, nullptr);
}

void CompiledAIModel::SendEvent2(const QVXX::AIVariable& handler, const QVXX::AIVariable& a,
                                 const QVXX::AIVariable& b) {
  const QVXX::AIVariable values[3] = {handler, a, b};
  CompiledAIThisSendEvent(3, values, nullptr);
}

void CompiledAIModel::SendEvent3(const QVXX::AIVariable& handler, const QVXX::AIVariable& a,
                                 const QVXX::AIVariable& b, const QVXX::AIVariable& c) {
  const QVXX::AIVariable values[4] = {handler, a, b, c};
  CompiledAIThisSendEvent(4, values, nullptr);
}

void CompiledAIModel::PostEvent0(const QVXX::AIVariable& delay, const QVXX::AIVariable& handler) {
  // The delay comes before the handler, matching the worker's v[0] and v[1].
  const QVXX::AIVariable values[2] = {delay, handler};
  CompiledAIThisPostEvent(2, values, nullptr);
}

void CompiledAIModel::PostEvent1(const QVXX::AIVariable& delay, const QVXX::AIVariable& handler,
                                 const QVXX::AIVariable& a) {
  const QVXX::AIVariable values[3] = {delay, handler, a};
  CompiledAIThisPostEvent(3, values, nullptr);
}

void CompiledAIModel::PostEvent2(const QVXX::AIVariable& delay, const QVXX::AIVariable& handler,
                                 const QVXX::AIVariable& a, const QVXX::AIVariable& b) {
  const QVXX::AIVariable values[4] = {delay, handler, a, b};
  CompiledAIThisPostEvent(4, values, nullptr);
}

void CompiledAIModel::PostEvent3(const QVXX::AIVariable& delay, const QVXX::AIVariable& handler,
                                 const QVXX::AIVariable& a, const QVXX::AIVariable& b, const QVXX::AIVariable& c) {
  const QVXX::AIVariable values[5] = {delay, handler, a, b, c};
  CompiledAIThisPostEvent(5, values, nullptr);
}

void CompiledAIModel::ChangeState(const QVXX::AIVariable& state) { CompiledAIThisChangeState(1, &state, nullptr); }

void CompiledAIModel::PostChangeState(const QVXX::AIVariable& delay, const QVXX::AIVariable& state) {
  // Same order as PostEvent: delay at v[0], state name at v[1].
  const QVXX::AIVariable values[2] = {delay, state};
  CompiledAIThisPostChangeState(2, values, nullptr);
}

}  // namespace EngineCore
}  // namespace Mirovia
