#pragma once

#include <cstdint>

#include "HighLevel/AI/AIVariable.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"

namespace Mirovia {
namespace EngineCore {

// A script model: its handlers, states and member variables, each kept by
// name. Events and state changes address a model by its short name (the
// resource name after its last '/').
class AIModel : public Resource {
 public:
  struct Handler {
    uint8_t flags = 0;
  };
  // Custom handler: not one of the engine's own event names, so the engine's
  // deliveries of built-in events pass it over.
  static constexpr uint8_t kHandlerFlagCustom = 0x02;
  // Taken from the model file; the instance's own onInit/onActivate/
  // onDeactivate/onEnterFrame calls also pass such a handler over.
  static constexpr uint8_t kHandlerFlagFromFile = 0x04;

  struct State {
    uint8_t flags = 0;
  };

  // The resource factory's Create operation for AI models: a new empty,
  // unnamed model with one reference in out; false (out null) after the
  // "Not enough memory to allocate AIModel" error.
  static bool Create(Resource*& out);

  AIModel();
  ~AIModel() override;

  void Release() override { ReleaseObject(this); }
  void SetName(const String& name) override;

  const String& GetShortName() const { return shortName_; }
  // Length and bytes; lengthWithNul counts the terminating NUL like String.
  bool HasShortName(const char* name, uint32_t lengthWithNul) const;

  // False when the name is empty, already present or the table cannot grow.
  bool AddHandler(const String& name, uint8_t flags = 0);
  const Handler* FindHandler(const char* name) const;
  // True when the model has the handler and the engine's deliveries of its
  // own events (session, scene, application...) may call it.
  bool HandlesEngineEvent(const char* name) const;

  bool AddState(const String& name, uint8_t flags = 0);
  // Index in the state table, or -1.
  int32_t FindState(const char* name) const;
  uint32_t GetStateCount() const { return states_.GetCount(); }
  const String& GetStateName(uint32_t index) const { return states_.GetKeyAt(index); }

  // Declared member variables: instances hold one value per variable, in
  // table order, starting as a copy of the default. Adding a variable shifts
  // the indices of the names sorted after it: add them before instances exist.
  bool AddVariable(const String& name, const AIVariable& defaultValue);
  bool FindVariable(const char* name, uint32_t lengthWithNul, uint32_t& index) const;
  bool FindVariable(const char* name, uint32_t& index) const;
  uint32_t GetVariableCount() const { return variables_.GetCount(); }
  const String& GetVariableName(uint32_t index) const { return variables_.GetKeyAt(index); }
  const AIVariable& GetVariableDefault(uint32_t index) const { return variables_.GetValueAt(index); }

  // Null-safe helper for C texts: length with the NUL, 0 for null or "".
  static uint32_t TextLength(const char* text);

 private:
  // Exact search in a table sorted by String's order (length, then bytes),
  // without building a String.
  static bool SearchKey(const Array<String, kMemoryAI>& keys, const char* name, uint32_t lengthWithNul,
                        uint32_t& index);

  String shortName_;
  StringHashTable<Handler, kMemoryAI> handlers_;
  StringHashTable<State, kMemoryAI> states_;
  StringHashTable<AIVariable, kMemoryAI> variables_;
};

}  // namespace EngineCore
}  // namespace Mirovia
