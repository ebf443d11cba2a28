#pragma once

#include <cstdint>

#include "HighLevel/AI/AIFunction.h"
#include "HighLevel/AI/AIHandler.h"
#include "HighLevel/AI/AIState.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/AI/AIVariableTemplate.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"

namespace Mirovia {
namespace EngineCore {

class File;
class Script;

// A script model (resource type 8, "AIModels/*.aim"): its member variables
// with their declared types and defaults, its custom functions, its states
// and its handlers, each kept by name. Member bodies are script resources
// named after the model and the member; the code that runs is the compiled
// model registered under the model's short name (the resource name after
// its last '/'), bound after every load. Events and state changes address a
// model by that short name.
//
// Table positions follow the String order of the names (length, then
// bytes), so adding a name moves the records sorted after it: instances keep
// one value per variable in that order.
class AIModel : public Resource {
 public:
  // Two words per record; nothing fills or reads them.
  struct APIFunctionsDependency {
    uint32_t first = 0;
    uint32_t second = 0;
  };
  struct APIConstantsDependency {
    uint32_t first = 0;
    uint32_t second = 0;
  };

  // Written by Save; Load reads 0 to 10 (newer files as 10, with a warning).
  static constexpr uint8_t kFileVersion = 10;
  static constexpr uint32_t kBuiltInEventCount = 31;

  // The resource factory's Create for type 8: a new empty, unbound, unnamed
  // model with one reference in out; false (out null) after the
  // "Not enough memory to allocate AIModel" error.
  static bool Create(Resource*& out);

  AIModel();
  ~AIModel() override;
  AIModel(const AIModel&) = delete;
  AIModel& operator=(const AIModel&) = delete;

  void Release() override { ReleaseObject(this); }
  // Stores the name, then the short name and the directory part.
  void SetName(const String& name) override;
  // The model's own mark, or any referenced script that reports itself
  // modified, or an XML template behind a variable.
  bool IsModified() const override;
  // typeFilter 5 (scripts), 6 (XML templates) or ResourceType::kAllTypes;
  // each reference is added once. True when one was added.
  bool SearchReferencedResources(uint32_t typeFilter, Array<ResourceRef>& references, bool modifiedOnly,
                                 bool extra) override;
  // Reads the model file and binds the compiled model; registers a bound
  // model with the current game's script context. False only when the file
  // cannot be opened or its header is bad.
  bool Load() override;
  // Unregisters from the first game's context, empties the tables, loads.
  bool Reload() override;
  // Writes the model file at version 10 (member scripts are saved by
  // themselves).
  bool Save() override;
  // Copies the model file and the member scripts under another name. The
  // platform's file copy is not available, so this reports false.
  bool CopyTo(const String& newName) override;

  // Binds the first compiled model registered under the short name: its
  // state and handler functions and its variable types. True when the model
  // has a compiled factory afterwards.
  bool BindCompiledModel();

  // False exactly for the 31 built-in event names (exact, case-sensitive).
  static bool IsCustomHandlerName(const char* name);
  static bool IsCustomHandlerName(const String& name) { return IsCustomHandlerName(name.GetBuffer()); }
  static const char* GetBuiltInEventName(uint32_t index);

  // Each empties its table with its storage (releasing the scripts held).
  void ClearVariableTemplates();
  void ClearFunctions();
  void ClearStates();
  void ClearHandlers();

  const String& GetShortName() const { return shortName_; }
  // Empty, or the one part of the name before its last '/'.
  const Array<String>& GetDirectoryParts() const { return directoryParts_; }
  // Length and bytes; lengthWithNul counts the terminating NUL like String.
  bool HasShortName(const char* name, uint32_t lengthWithNul) const;
  uint32_t GetAttributeWord() const { return attributeWord_; }
  void SetAttributeWord(uint32_t word) { attributeWord_ = word; }
  const String& GetInitialStateName() const { return initialStateName_; }
  // Kept only when a state of that name exists (else emptied); false then.
  bool SetInitialStateName(const String& name);
  CompiledAIModelFactory GetCompiledFactory() const { return compiledFactory_; }

  // Building a model by hand. Each adds an empty record (a variable with the
  // default given) and is false when the name is empty or already present,
  // or the table cannot grow.
  bool AddVariable(const String& name, const AIVariable& defaultValue);
  bool AddFunction(const String& name);
  bool AddState(const String& name, uint8_t flags = 0);
  bool AddHandler(const String& name, uint8_t flags = 0);

  // Handlers.
  uint32_t GetHandlerCount() const { return handlers_.GetCount(); }
  const String& GetHandlerName(uint32_t index) const { return handlers_.GetKeyAt(index); }
  AIHandler* GetHandlerAt(uint32_t index) {
    return index < handlers_.GetCount() ? &handlers_.GetValueAt(index) : nullptr;
  }
  const AIHandler* GetHandlerAt(uint32_t index) const {
    return index < handlers_.GetCount() ? &handlers_.GetValueAt(index) : nullptr;
  }
  const AIHandler* FindHandler(const char* name) const;
  AIHandler* FindHandler(const char* name);
  // True when the model has the handler and the engine's deliveries of its
  // own events (session, scene, application...) may call it.
  bool HandlesEngineEvent(const char* name) const;

  // States: FindState gives the index in the state table, or -1.
  uint32_t GetStateCount() const { return states_.GetCount(); }
  const String& GetStateName(uint32_t index) const { return states_.GetKeyAt(index); }
  int32_t FindState(const char* name) const;
  AIState* GetStateAt(uint32_t index) { return index < states_.GetCount() ? &states_.GetValueAt(index) : nullptr; }
  const AIState* GetStateAt(uint32_t index) const {
    return index < states_.GetCount() ? &states_.GetValueAt(index) : nullptr;
  }

  // Functions.
  uint32_t GetFunctionCount() const { return functions_.GetCount(); }
  const String& GetFunctionName(uint32_t index) const { return functions_.GetKeyAt(index); }
  AIFunction* GetFunctionAt(uint32_t index) {
    return index < functions_.GetCount() ? &functions_.GetValueAt(index) : nullptr;
  }
  const AIFunction* GetFunctionAt(uint32_t index) const {
    return index < functions_.GetCount() ? &functions_.GetValueAt(index) : nullptr;
  }
  const AIFunction* FindFunction(const char* name) const;

  // Variable templates.
  uint32_t GetVariableCount() const { return variables_.GetCount(); }
  const String& GetVariableName(uint32_t index) const { return variables_.GetKeyAt(index); }
  const AIVariable& GetVariableDefault(uint32_t index) const { return variables_.GetValueAt(index).GetValue(); }
  AIVariableTemplate* GetVariableTemplateAt(uint32_t index) {
    return index < variables_.GetCount() ? &variables_.GetValueAt(index) : nullptr;
  }
  const AIVariableTemplate* GetVariableTemplateAt(uint32_t index) const {
    return index < variables_.GetCount() ? &variables_.GetValueAt(index) : nullptr;
  }
  // A name of known length (the bytes need not end at its NUL); not cached:
  // such names come from message buffers, whose addresses hold other names
  // from one message to the next.
  bool FindVariable(const char* name, uint32_t lengthWithNul, uint32_t& index) const;
  // Compiled code reads and writes members by name on every access: a hit
  // in the cache costs no call.
  bool FindVariable(const char* name, uint32_t& index) const {
    return name && (variableLookups_.Find(name, index) || SearchVariable(name, index));
  }

  uint32_t GetAPIFunctionsDependencyCount() const { return apiFunctionsDependencies_.GetCount(); }
  uint32_t GetAPIConstantsDependencyCount() const { return apiConstantsDependencies_.GetCount(); }

 private:
  using VariableTable = StringHashTable<AIVariableTemplate, kMemoryAI>;
  using FunctionTable = StringHashTable<AIFunction, kMemoryAI>;
  using StateTable = StringHashTable<AIState, kMemoryAI>;
  using HandlerTable = StringHashTable<AIHandler, kMemoryAI>;

  void UpdateShortName();
  void ClearMemberTables();

  // Where names looked up lately lie in one table, keyed by the address of
  // the text: compiled code names members by literals, so the same address
  // comes back on every access. A hit is confirmed against the key itself
  // (an address may hold another text by then), and the owner empties the
  // cache whenever the table changes, so positions and key texts never go
  // stale. Only C texts are stored, so a stored key holds no NUL before its
  // end and a plain text comparison is exact.
  template <uint32_t kSets>
  class NameCache {
   public:
    // name not null.
    bool Find(const char* name, uint32_t& index) const {
      for (const Entry& entry : entries_[SetOf(name)]) {
        if (entry.name == name && SameText(entry.key, name)) {
          index = entry.index;
          return true;
        }
      }
      return false;
    }
    void Store(const char* name, const String& key, uint32_t index);
    void Clear();

   private:
    struct Entry {
      const char* name = nullptr;
      const char* key = nullptr;  // the key's own text
      uint32_t index = 0;
    };
    static uint32_t SetOf(const char* name) {
      static_assert(kSets != 0 && (kSets & (kSets - 1)) == 0, "sets come in a power of two");
      // Multiplicative hashing spreads literals that lie next to each other.
      const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ull;
      return static_cast<uint32_t>(bits >> 40) & (kSets - 1);
    }
    // Names are short: a plain loop beats a library call here.
    static bool SameText(const char* a, const char* b) {
      while (*a == *b) {
        if (*a == '\0') return true;
        ++a;
        ++b;
      }
      return false;
    }
    // Two ways per set, the newer first.
    Entry entries_[kSets][2];
  };

  // Null-safe length of a C text with its NUL, 0 for null or "".
  static uint32_t TextLength(const char* text);
  // Exact search in a table sorted by String's order without building a String.
  static bool SearchKey(const Array<String, kMemoryAI>& keys, const char* name, uint32_t lengthWithNul,
                        uint32_t& index);
  // SearchKey behind the table's cache.
  template <uint32_t kSets>
  static bool SearchCached(const Array<String, kMemoryAI>& keys, NameCache<kSets>& cache, const char* name,
                           uint32_t& index);
  // The search after a cache miss, whose result the cache keeps.
  template <uint32_t kSets>
  static bool SearchAndStore(const Array<String, kMemoryAI>& keys, NameCache<kSets>& cache, const char* name,
                             uint32_t& index);
  bool SearchVariable(const char* name, uint32_t& index) const;
  // Every table change goes through here: cached positions are forgotten.
  void ForgetNameLookups();
  // Empties the table with its storage; the model counts as modified.
  template <typename Table>
  void ClearTable(Table& table);
  // Adds an empty record of the name; false (nothing added) when present.
  template <typename Table>
  bool AddNew(Table& table, const String& name, uint32_t& index);
  // Finds the record of the name, adding an empty one when there is none.
  template <typename Table>
  bool FindOrAdd(Table& table, const String& name, uint32_t& index);

  // Lists of versions 5 to 10.
  void LoadVariableTemplates(File& file, uint8_t version);
  void LoadFunctions(File& file);
  void LoadStates(File& file, uint8_t version);
  void LoadHandlers(File& file);
  // The six lists of versions 0 to 4.
  void LoadLegacyBaseVariables(File& file, uint8_t version);
  void LoadLegacyBaseFunctions(File& file, uint8_t version);
  void LoadLegacyBaseStates(File& file, uint8_t version);
  void LoadLegacyMetaVariables(File& file, uint8_t version);
  void LoadLegacyMetaFunctions(File& file, uint8_t version);
  void LoadLegacyMetaHandlers(File& file, uint8_t version);
  void SaveVariableTemplates(File& file) const;
  void SaveFunctions(File& file) const;
  void SaveStates(File& file) const;
  void SaveHandlers(File& file) const;

  // One variable entry after its name: type, attribute text A, default,
  // and from version 7 on the trailer. legacy: the short form of 0 to 4.
  static void LoadVariableEntry(File& file, uint8_t version, bool legacy, AIVariableTemplate& entry);
  void LoadVariableList(File& file, uint8_t version, bool legacy);
  // The functions of one list; legacy patterns name the scripts of 0 to 4.
  void LoadFunctionList(File& file, uint8_t version, const char* legacyPattern, bool flagByte);
  // A state or handler read from a file, with its member scripts (of the
  // legacy names for files of versions 0 to 4); the first of a name wins.
  void AddLoadedState(const String& name, uint8_t flags, bool legacy);
  void AddLoadedHandler(const String& name, uint8_t flags, bool legacy);
  void LoadInitialStateName(File& file);
  // A list count, bounded by what the data can still hold.
  static uint32_t ReadListCount(File& file);
  // Reads a list: the count, then each entry's Section, whose name is read
  // and handed to readEntry(name) for the rest of the entry.
  template <typename ReadEntry>
  static void ReadList(File& file, ReadEntry readEntry);
  // The member script named by the pattern (model name, member name), with
  // one reference for the caller, or null. With a legacy pattern the script
  // of the legacy name is fetched, or in run mode 0 copied to the current name.
  Script* GetMemberScript(const char* legacyPattern, const char* currentPattern, const String& member) const;
  // Walks the references without changing anything.
  bool CollectReferences(uint32_t typeFilter, Array<ResourceRef>& references, bool modifiedOnly) const;
  static bool AddReference(Array<ResourceRef>& references, uint8_t type, const String& name);
  static void BuildModelFilePath(const String& name, String& path);

  uint32_t attributeWord_ = 0;
  String shortName_;
  Array<String> directoryParts_;
  VariableTable variables_;
  FunctionTable functions_;
  StateTable states_;
  HandlerTable handlers_;
  String initialStateName_;
  StringHashTable<APIFunctionsDependency, kMemoryAI> apiFunctionsDependencies_;
  StringHashTable<APIConstantsDependency, kMemoryAI> apiConstantsDependencies_;
  CompiledAIModelFactory compiledFactory_ = nullptr;
  // Lookups are const; the caches only remember their results.
  mutable NameCache<64> variableLookups_;
  mutable NameCache<16> handlerLookups_;
  mutable NameCache<16> stateLookups_;
};

}  // namespace EngineCore
}  // namespace Mirovia
