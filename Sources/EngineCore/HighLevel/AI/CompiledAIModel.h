#pragma once

#include <cstdint>
#include <new>

#include "QVXX/QVXXAIVariable.h"

namespace Mirovia {
namespace EngineCore {

class CompiledAIModel;

// Handlers and state functions of compiled models share the calling
// convention of the native API: argument count, arguments, results; the
// returned count is ignored by the runtime. States are called with
// (0, null, null), handlers with their arguments and no result array.
using CompiledAIFunction = int (CompiledAIModel::*)(int argumentCount, const QVXX::AIVariable* arguments,
                                                    QVXX::AIVariable* results);

// Static tables of a compiled model. Each ends at a row with the empty name
// "" (and null members, or type 0).
struct CompiledAIStateRow {
  const char* name;
  CompiledAIFunction onEnter;
  CompiledAIFunction onLoop;
  CompiledAIFunction onLeave;
};

struct CompiledAIHandlerRow {
  const char* name;
  CompiledAIFunction handler;
};

struct CompiledAIVariableRow {
  const char* name;
  uint32_t type;  // engine value type, 1 to 7
};

using CompiledAIModelFactory = CompiledAIModel* (*)();
using CompiledAIStateTableGetter = const CompiledAIStateRow* (*)();
using CompiledAIHandlerTableGetter = const CompiledAIHandlerRow* (*)();
using CompiledAIVariableTableGetter = const CompiledAIVariableRow* (*)();

// ---- registry ----
// Filled by static initialisers before main runs; never emptied, never
// sorted, duplicates kept (lookups take the first of a name).
static constexpr uint32_t kMaxCompiledAIModels = 1024;

// 1 when stored, 0 when the registry is full (nothing stored, nothing logged).
int RegisterCompiledAIModel(CompiledAIModelFactory factory, CompiledAIStateTableGetter states,
                            CompiledAIHandlerTableGetter handlers, CompiledAIVariableTableGetter variables,
                            const char* name);
uint32_t GetCompiledAIModelCount();
// Entry i in registration order; null for an index not below the count.
CompiledAIModelFactory GetCompiledAIModelFactory(uint32_t index);
CompiledAIStateTableGetter GetCompiledAIModelStateTableGetter(uint32_t index);
CompiledAIHandlerTableGetter GetCompiledAIModelHandlerTableGetter(uint32_t index);
CompiledAIVariableTableGetter GetCompiledAIModelVariableTableGetter(uint32_t index);
const char* GetCompiledAIModelName(uint32_t index);
// First entry whose name equals the text exactly (null or "" match an entry
// named null or ""); -1 when none.
int32_t FindCompiledAIModel(const char* name);

// ---- workers of the members below, with the native API convention ----
// Each acts on the running AI instance (top of the running-instance stack).
// Variable: 1 argument reads, 2 write; always one result.
int CompiledAIThisVariable(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
int CompiledAIThisObject(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
int CompiledAIThisUser(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
// v[0] handler name, v[1..] arguments.
int CompiledAIThisSendEvent(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
// v[0] delay, v[1] handler name, v[2..] arguments.
int CompiledAIThisPostEvent(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
int CompiledAIThisChangeState(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);
// v[0] delay, v[1] state name.
int CompiledAIThisPostChangeState(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* results);

// Base of every compiled model class. It holds no data: generated classes
// add non-virtual handlers, state functions and private functions only.
// Every member acts on the running AI instance, never on this object, so a
// model's code reaches its own instance's variables whichever object runs it.
class CompiledAIModel {
 public:
  CompiledAIModel() = default;
  virtual ~CompiledAIModel() {}
  CompiledAIModel(const CompiledAIModel&) = delete;
  CompiledAIModel& operator=(const CompiledAIModel&) = delete;

  QVXX::AIVariable GetVariable(const QVXX::AIVariable& name);
  // The member's value after the change (unchanged when not accepted).
  QVXX::AIVariable SetVariable(const QVXX::AIVariable& name, const QVXX::AIVariable& value);
  // Short forms for names written in the code.
  QVXX::AIVariable GetVariable(const char* name) { return GetVariable(QVXX::AIVariable::MakeString(name)); }
  QVXX::AIVariable SetVariable(const char* name, const QVXX::AIVariable& value) {
    return SetVariable(QVXX::AIVariable::MakeString(name), value);
  }
  QVXX::AIVariable GetObject();
  QVXX::AIVariable GetUser();

  void SendEvent0(const QVXX::AIVariable& handler);
  void SendEvent1(const QVXX::AIVariable& handler, const QVXX::AIVariable& a);
  void SendEvent2(const QVXX::AIVariable& handler, const QVXX::AIVariable& a, const QVXX::AIVariable& b);
  void SendEvent3(const QVXX::AIVariable& handler, const QVXX::AIVariable& a, const QVXX::AIVariable& b,
                  const QVXX::AIVariable& c);
  void PostEvent0(const QVXX::AIVariable& delay, const QVXX::AIVariable& handler);
  void PostEvent1(const QVXX::AIVariable& delay, const QVXX::AIVariable& handler, const QVXX::AIVariable& a);
  void PostEvent2(const QVXX::AIVariable& delay, const QVXX::AIVariable& handler, const QVXX::AIVariable& a,
                  const QVXX::AIVariable& b);
  void PostEvent3(const QVXX::AIVariable& delay, const QVXX::AIVariable& handler, const QVXX::AIVariable& a,
                  const QVXX::AIVariable& b, const QVXX::AIVariable& c);
  void ChangeState(const QVXX::AIVariable& state);
  void PostChangeState(const QVXX::AIVariable& delay, const QVXX::AIVariable& state);
};

// The factory of a model class: one object from the platform's general
// allocator (the AI instance deletes it); null when memory is refused.
template <typename T>
CompiledAIModel* CreateCompiledAIModel() {
  return new (std::nothrow) T();
}

}  // namespace EngineCore
}  // namespace Mirovia
