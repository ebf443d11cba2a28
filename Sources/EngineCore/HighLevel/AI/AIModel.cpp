/*
 * Keeps an AI model's four name-keyed tables (variable templates, functions, states, handlers),
 * reads them from the model file and writes them back, and finds each member's script by a name
 * made from the model's name and the member's name. Load reads either the six-list layout of
 * versions below 5 or the four-list layout, then binds the compiled tables found by the model's
 * short name and registers the model with the current game's script context. Lookups binary-search
 * keys kept sorted by length, then bytes. Small caches speed up lookups and are forgotten on every
 * insertion or clear. CopyTo duplicates the file and member scripts under a new name and
 * reattaches the renamed scripts to the copy.
 */
#include "HighLevel/AI/AIModel.h"

#include <cstring>

#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GameFactory.h"
#include "HighLevel/Scripting/Script.h"
#include "HighLevel/XML/XMLObject.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/SortedKeySearch.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Handler names the engine raises itself: a handler named here is not custom
// (IsCustomHandlerName), and GetBuiltInEventName returns these by position, so the order is part
// of the interface.
const char* const kBuiltInEventNames[AIModel::kBuiltInEventCount] = {
    "onInit",
    "onEnterFrame",
    "onMouseMove",
    "onMouseWheel",
    "onMouseButtonDown",
    "onMouseButtonUp",
    "onKeyboardKeyDown",
    "onKeyboardKeyUp",
    "onJoypadStickMove",
    "onJoypadButtonDown",
    "onJoypadButtonPressureChange",
    "onJoypadButtonUp",
    "onJoypadMove",
    "onJoypadIRMove",
    "onJoypadIRPointerMove",
    "onSensorCollision",
    "onSensorCollisionBegin",
    "onSensorCollisionEnd",
    "onActivate",
    "onDeactivate",
    "onUserEnterSession",
    "onUserLeaveSession",
    "onUserEnterScene",
    "onUserLeaveScene",
    "onUserIDChange",
    "onTouchSequenceBegin",
    "onTouchSequenceChange",
    "onTouchSequenceEnd",
    "onApplicationWillQuit",
    "onApplicationWillPause",
    "onApplicationHasResumed",
};

// Member script names: the model's full name, then the member's name.
const char* const kFunctionScript = "%s_Function_%s";
// Each pattern takes the model's full name, then the member's name; "Hero" and handler "onInit"
// give "Hero_Handler_onInit".
const char* const kHandlerScript = "%s_Handler_%s";
const char* const kOnEnterScript = "%s_State_%s_onEnter";
const char* const kOnLoopScript = "%s_State_%s_onLoop";
const char* const kOnLeaveScript = "%s_State_%s_onLeave";
// Names read by files below version 5; GetMemberScript either reads the script under this name or
// copies it to the current pattern's name.
const char* const kLegacyBaseFunctionScript = "%s_BaseFunction_%s";
const char* const kLegacyMetaFunctionScript = "%s_MetaFunction_%s";
const char* const kLegacyMetaHandlerScript = "%s_MetaHandler_%s";
const char* const kLegacyOnEnterScript = "%s_BaseState_%s_onEnter";
const char* const kLegacyOnLoopScript = "%s_BaseState_%s_onLoop";
const char* const kLegacyOnLeaveScript = "%s_BaseState_%s_onLeave";

// Versions 0 and 1 carried texts that nothing reads any more.
void SkipStrings(File& file, uint32_t count) {
  // One throwaway string is reused, so each skipped text only moves the file position.
  String ignored;
  for (uint32_t i = 0; i < count; ++i) file.ReadString(ignored);
}

// Drops the caller's reference and nulls the pointer so it cannot be released twice; null is
// allowed.
void ReleaseScript(Script*& script) {
  if (script) script->Release();
  script = nullptr;
}

}  // namespace

// Removing records frees the keys that the name caches point into, so the caches are emptied too;
// the model is marked modified.
template <typename Table>
void AIModel::ClearTable(Table& table) {
  table.RemoveAll(true);
  ForgetNameLookups();
  SetModified(true);
}

// An existing record is reused; only a missing name inserts one in sorted position.
template <typename Table>
bool AIModel::FindOrAdd(Table& table, const String& name, uint32_t& index) {
  if (table.SearchIndex(name, index)) return true;
  return AddNew(table, name, index);
}

// False when SearchInsertionIndex finds no place for the name, which includes a name already
// present; loaders rely on this so that the first entry of a name is kept.
template <typename Table>
bool AIModel::AddNew(Table& table, const String& name, uint32_t& index) {
  if (!table.SearchInsertionIndex(name, index)) return false;
  const bool added = table.AddEmpty(name);
  // The records after it moved, and the keys may have moved in memory.
  ForgetNameLookups();
  return added;
}

// ---- name lookups ----

template <uint32_t kSets>
void AIModel::NameCache<kSets>::Store(const char* name, const String& key, uint32_t index) {
  Entry* set = entries_[SetOf(name)];
  if (set[0].name != name) set[1] = set[0];
  set[0].name = name;
  set[0].key = key.GetBuffer();
  set[0].index = index;
}

template <uint32_t kSets>
void AIModel::NameCache<kSets>::Clear() {
  for (auto& set : entries_) {
    for (Entry& entry : set) entry = Entry();
  }
}

// Only hits are stored; a name that is not found is searched again next time.
template <uint32_t kSets>
bool AIModel::SearchAndStore(const Array<String, kMemoryAI>& keys, NameCache<kSets>& cache, const char* name,
                             uint32_t& index) {
  if (!SearchKey(keys, name, TextLength(name), index)) return false;
  cache.Store(name, keys[index], index);
  return true;
}

// Null names fail at once; otherwise the cache is asked first, and on a miss the binary search
// runs and stores the hit.
template <uint32_t kSets>
bool AIModel::SearchCached(const Array<String, kMemoryAI>& keys, NameCache<kSets>& cache, const char* name,
                           uint32_t& index) {
  return name && (cache.Find(name, index) || SearchAndStore(keys, cache, name, index));
}

// Skips the cache lookup but still stores the hit, so later SearchCached calls with the same name
// find it.
bool AIModel::SearchVariable(const char* name, uint32_t& index) const {
  return SearchAndStore(variables_.GetKeys(), variableLookups_, name, index);
}

// Called after every insertion and clear, since both can move or free the keys the caches point
// into.
void AIModel::ForgetNameLookups() {
  variableLookups_.Clear();
  handlerLookups_.Clear();
  stateLookups_.Clear();
}

// The object is allocated from the AI memory pool; out is null and an error is logged when that
// fails.
bool AIModel::Create(Resource*& out) {
  out = AllocateObject<AIModel>(kMemoryAI);
  if (!out) {
    Log::Error(kLogNone, "Not enough memory to allocate AIModel");
    return false;
  }
  return true;
}

// Marked saveable so the resource system may write the model back with Save.
AIModel::AIModel() : Resource(ResourceType::kAIModel) { SetFlags(kFlagSaveable); }

// Clearing sets the modified flag; the editing bracket frames that teardown.
AIModel::~AIModel() {
  SetEditing(true);
  ClearVariableTemplates();
  ClearFunctions();
  ClearStates();
  ClearHandlers();
  SetEditing(false);
}

// ---- naming ----

void AIModel::SetName(const String& name) {
  Resource::SetName(name);
  UpdateShortName();
}

// Splits at the last '/': "ai/npc/Guard" keeps "ai/npc" as the one directory part and "Guard" as
// the short name; without a slash the short name is the whole name and no directory part is kept.
void AIModel::UpdateShortName() {
  directoryParts_.RemoveAll(true, true);
  const String& full = GetName();
  const char* text = full.GetBuffer();
  const char* slash = std::strrchr(text, '/');
  if (!slash) {
    shortName_ = full;
    return;
  }
  String directory;
  directory.AppendData(static_cast<uint32_t>(slash - text), text);
  directoryParts_.Add(directory);
  shortName_ = String(slash + 1);
}

// Counts the terminating zero: "abc" gives 4, while null and "" give 0. The comparisons here match
// this count against String::GetLength, and values of 0 or 1 mean an empty name.
uint32_t AIModel::TextLength(const char* text) {
  if (!text || !*text) return 0;
  return static_cast<uint32_t>(std::strlen(text)) + 1;
}

// An empty name matches only an empty short name; otherwise the lengths must be equal and all
// bytes, terminator included, must match.
bool AIModel::HasShortName(const char* name, uint32_t lengthWithNul) const {
  if (lengthWithNul <= 1) return shortName_.IsEmpty();
  return shortName_.GetLength() == lengthWithNul && std::memcmp(shortName_.GetBuffer(), name, lengthWithNul) == 0;
}

// Null counts as custom; otherwise the name is compared with each built-in name in turn.
bool AIModel::IsCustomHandlerName(const char* name) {
  if (!name) return true;
  for (const char* builtIn : kBuiltInEventNames) {
    if (std::strcmp(builtIn, name) == 0) return false;
  }
  return true;
}

// Indexes outside the table give null, not an error.
const char* AIModel::GetBuiltInEventName(uint32_t index) {
  return index < kBuiltInEventCount ? kBuiltInEventNames[index] : nullptr;
}

// ---- tables ----

void AIModel::ClearVariableTemplates() { ClearTable(variables_); }

void AIModel::ClearFunctions() { ClearTable(functions_); }

void AIModel::ClearStates() { ClearTable(states_); }

void AIModel::ClearHandlers() { ClearTable(handlers_); }

// All four tables are emptied; each clear also forgets the name caches and marks the model
// modified.
void AIModel::ClearMemberTables() {
  ClearVariableTemplates();
  ClearFunctions();
  ClearStates();
  ClearHandlers();
}

// Lengths include the terminator, so memcmp also compares the zero byte. Ordering by length first
// means "ab" (3) sorts before "aaa" (4); keys must stay in this order, which AddNew keeps by
// inserting at the searched position.
bool AIModel::SearchKey(const Array<String, kMemoryAI>& keys, const char* name, uint32_t lengthWithNul,
                        uint32_t& index) {
  if (lengthWithNul <= 1) return false;  // names are never empty
  struct Name {
    const char* bytes;
    uint32_t length;
  };
  // String's order: the length first, then the bytes.
  const auto less = [](const Name& a, const String& b) {
    if (a.length != b.GetLength()) return a.length < b.GetLength();
    return std::memcmp(a.bytes, b.GetBuffer(), a.length) < 0;
  };
  const auto equal = [](const String& a, const Name& b) {
    return a.GetLength() == b.length && std::memcmp(a.GetBuffer(), b.bytes, b.length) == 0;
  };
  return SortedKeySearch::Find(keys, keys.GetCount(), Name{name, lengthWithNul}, index, less, equal);
}

// An empty name clears the initial state and succeeds; an unknown name also clears it but fails.
// The initial state therefore either names an existing state or is empty, so states must be loaded
// before it.
bool AIModel::SetInitialStateName(const String& name) {
  uint32_t index = 0;
  if (name.IsEmpty() || !states_.SearchIndex(name, index)) {
    initialStateName_.Empty();
    return name.IsEmpty();
  }
  initialStateName_ = name;
  return true;
}

// Empty or already declared names are refused; the default value is copied into the new template.
bool AIModel::AddVariable(const String& name, const AIVariable& defaultValue) {
  uint32_t index = 0;
  if (name.IsEmpty() || !AddNew(variables_, name, index)) return false;
  variables_.GetValueAt(index).GetValue() = defaultValue;
  return true;
}

bool AIModel::AddFunction(const String& name) {
  uint32_t index = 0;
  return !name.IsEmpty() && AddNew(functions_, name, index);
}

// The flags are stored as given; the state's scripts stay empty until loading or binding fills
// them.
bool AIModel::AddState(const String& name, uint8_t flags) {
  uint32_t index = 0;
  if (name.IsEmpty() || !AddNew(states_, name, index)) return false;
  states_.GetValueAt(index).SetFlags(flags);
  return true;
}

// The flags are stored as given, including whether the handler counts as custom.
bool AIModel::AddHandler(const String& name, uint8_t flags) {
  uint32_t index = 0;
  if (name.IsEmpty() || !AddNew(handlers_, name, index)) return false;
  handlers_.GetValueAt(index).SetFlags(flags);
  return true;
}

// Cached lookup; the pointer stays valid only until the handler table changes.
const AIHandler* AIModel::FindHandler(const char* name) const {
  uint32_t index = 0;
  if (!SearchCached(handlers_.GetKeys(), handlerLookups_, name, index)) return nullptr;
  return &handlers_.GetValueAt(index);
}

// Shares the const lookup and drops const from its result.
AIHandler* AIModel::FindHandler(const char* name) {
  return const_cast<AIHandler*>(static_cast<const AIModel*>(this)->FindHandler(name));
}

// True only for a declared handler that is not custom; an unknown name gives false.
bool AIModel::HandlesEngineEvent(const char* name) const {
  const AIHandler* handler = FindHandler(name);
  return handler && !handler->IsCustom();
}

// The index is also the handler-independent state number that instances keep as their current
// state; -1 means not found or null.
int32_t AIModel::FindState(const char* name) const {
  uint32_t index = 0;
  if (!SearchCached(states_.GetKeys(), stateLookups_, name, index)) return -1;
  return static_cast<int32_t>(index);
}

// Uncached: function names go straight to the binary search each time.
const AIFunction* AIModel::FindFunction(const char* name) const {
  uint32_t index = 0;
  if (!SearchKey(functions_.GetKeys(), name, TextLength(name), index)) return nullptr;
  return &functions_.GetValueAt(index);
}

// The caller passes the length in TextLength's form, terminator included.
bool AIModel::FindVariable(const char* name, uint32_t lengthWithNul, uint32_t& index) const {
  return name && SearchKey(variables_.GetKeys(), name, lengthWithNul, index);
}

// ---- referenced resources ----

bool AIModel::AddReference(Array<ResourceRef>& references, uint8_t type, const String& name) {
  const ResourceRef reference(type, name);
  for (const ResourceRef& listed : references) {
    if (listed == reference) return false;
  }
  return references.Add(reference) != Array<ResourceRef>::kInvalidIndex;
}

// True when at least one new reference was appended. modifiedOnly filters scripts only.
bool AIModel::CollectReferences(uint32_t typeFilter, Array<ResourceRef>& references, bool modifiedOnly) const {
  bool added = false;
  if (typeFilter == ResourceType::kScript || typeFilter == ResourceType::kAllTypes) {
    const auto visit = [&](const Script* script) {
      if (!script || (modifiedOnly && !script->IsModified())) return;
      if (AddReference(references, ResourceType::kScript, script->GetName())) added = true;
    };
    // Each state contributes up to three scripts; empty ones are skipped by visit.
    for (uint32_t i = 0; i < states_.GetCount(); ++i) {
      const AIState& state = states_.GetValueAt(i);
      visit(state.GetOnEnterScript());
      visit(state.GetOnLoopScript());
      visit(state.GetOnLeaveScript());
    }
    for (uint32_t i = 0; i < functions_.GetCount(); ++i) visit(functions_.GetValueAt(i).GetScript());
    for (uint32_t i = 0; i < handlers_.GetCount(); ++i) visit(handlers_.GetValueAt(i).GetScript());
  }
  if (typeFilter == ResourceType::kXMLTemplate || typeFilter == ResourceType::kAllTypes) {
    // Listed whatever modifiedOnly says: a template is never known unchanged.
    for (uint32_t i = 0; i < variables_.GetCount(); ++i) {
      const XMLObject* xml = variables_.GetValueAt(i).GetValue().GetXMLValue();
      const XMLTemplate* source = xml ? xml->GetTemplate() : nullptr;
      if (source && AddReference(references, ResourceType::kXMLTemplate, source->GetName())) added = true;
    }
  }
  return added;
}

// The extra flag has no effect on this model.
bool AIModel::SearchReferencedResources(uint32_t typeFilter, Array<ResourceRef>& references, bool modifiedOnly,
                                        bool /*extra*/) {
  return CollectReferences(typeFilter, references, modifiedOnly);
}

// Beyond the model's own flag, any modified member script makes it true, and so does any variable
// built from an XML template, since templates are listed regardless of modifiedOnly.
bool AIModel::IsModified() const {
  if (HasFlag(kFlagModified)) return true;
  Array<ResourceRef> references;
  return CollectReferences(ResourceType::kAllTypes, references, true);
}

// ---- copy ----

void AIModel::BuildModelFilePath(const String& name, String& path) {
  path = Kernel::GetInstance()->GetHomeDirectory();
  path += "Resources/";
  path += ResourceType::GetDirectory(ResourceType::kAIModel);
  path += name;
  path += '.';
  path += ResourceType::GetExtension(ResourceType::kAIModel, 0);
}

// Copies the model file, copies every member script to its renamed form, loads the copy and
// attaches the renamed scripts to the copy's members. True once the copy is loaded, even if some
// scripts could not be attached.
bool AIModel::CopyTo(const String& newName) {
  String sourcePath;
  String destinationPath;
  BuildModelFilePath(GetName(), sourcePath);
  BuildModelFilePath(newName, destinationPath);
  if (!FileUtils::CopyFile(sourcePath, destinationPath, false)) return false;

  ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
  if (!factory) return false;
  Array<ResourceRef> scripts;
  CollectReferences(ResourceType::kScript, scripts, false);

  // A member script's name is the model's name followed by the member part.
  const uint32_t prefix = GetName().GetCharacterCount();
  const auto renamed = [&](const String& scriptName) {
    String name = newName;
    const uint32_t length = scriptName.GetCharacterCount();
    if (length > prefix) name.AppendData(length - prefix, scriptName.GetBuffer() + prefix);
    return name;
  };
  for (const ResourceRef& reference : scripts) {
    // Only the copied script's existence matters here; the reference is dropped and the script is
    // fetched again below by its new name.
    if (Resource* copy = factory->CopyResource(ResourceType::kScript, reference.name, renamed(reference.name))) {
      copy->Release();
    }
  }

  // Loading the new file creates the copy's member tables, which the loop below fills with the
  // renamed scripts.
  Resource* loaded = factory->GetResource(ResourceType::kAIModel, newName, false);
  if (!loaded || loaded->GetType() != ResourceType::kAIModel) {
    if (loaded) loaded->Release();
    return false;
  }
  AIModel* copy = static_cast<AIModel*>(loaded);
  for (const ResourceRef& reference : scripts) {
    Resource* found = factory->GetResource(ResourceType::kScript, renamed(reference.name), false);
    if (!found) continue;
    if (found->GetType() == ResourceType::kScript) {
      Script* script = static_cast<Script*>(found);
      // The script is pointed at the new model's function table and saved, so the copy holds after
      // reloading.
      script->SetFunctionTable(newName);
      script->Save();
      String member;
      if (script->GetFunctionName(member)) {
        uint32_t mine = 0;
        uint32_t theirs = 0;
        // The member must exist in both models; functions are checked first, then handlers, then
        // state parts.
        if (functions_.SearchIndex(member, mine) && copy->functions_.SearchIndex(member, theirs)) {
          copy->functions_.GetValueAt(theirs).SetScript(script);
        } else if (handlers_.SearchIndex(member, mine) && copy->handlers_.SearchIndex(member, theirs)) {
          copy->handlers_.GetValueAt(theirs).SetScript(script);
        } else {
          // State scripts end in a part suffix: "Walk_onLoop" gives state "Walk" and the loop
          // script. Only the first matching suffix is tried, thanks to the break.
          static const char* const kSuffixes[3] = {"_onEnter", "_onLoop", "_onLeave"};
          for (uint32_t which = 0; which < 3; ++which) {
            if (!member.EndsWith(String(kSuffixes[which]))) continue;
            String stateName;
            stateName.AppendData(member.GetCharacterCount() - static_cast<uint32_t>(std::strlen(kSuffixes[which])),
                                 member.GetBuffer());
            if (states_.SearchIndex(stateName, mine) && copy->states_.SearchIndex(stateName, theirs)) {
              AIState& state = copy->states_.GetValueAt(theirs);
              if (which == 0) state.SetOnEnterScript(script);
              if (which == 1) state.SetOnLoopScript(script);
              if (which == 2) state.SetOnLeaveScript(script);
            }
            break;
          }
        }
      }
    }
    found->Release();
  }
  // The loaded copy is released; it stays loaded only if the factory keeps its own reference.
  copy->Release();
  return true;
}

// ---- loading ----

uint32_t AIModel::ReadListCount(File& file) {
  int32_t count = 0;
  file.ReadInt32(count);
  if (count <= 0 || file.HasError()) return 0;
  // Every entry is a section with a 4-byte size: a count the data cannot
  // hold ends the list early instead of spinning on failed reads.
  const uint32_t room = file.GetRemainingSize() / 4;
  return static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
}

// Returns a script with a reference the caller must release, or null. Without a legacy pattern the
// current name is fetched. With one, a client kernel reads the legacy-named script as it is, and
// any other kernel copies it to the current name. A resource of another type is released and null
// is returned.
Script* AIModel::GetMemberScript(const char* legacyPattern, const char* currentPattern, const String& member) const {
  Kernel* kernel = Kernel::GetInstance();
  ResourceFactory* factory = kernel->GetResourceFactory();
  if (!factory) return nullptr;
  String current;
  current.Format(currentPattern, GetName().GetBuffer(), member.GetBuffer());
  Resource* resource = nullptr;
  if (!legacyPattern) {
    resource = factory->GetResource(ResourceType::kScript, current, false);
  } else {
    String legacy;
    legacy.Format(legacyPattern, GetName().GetBuffer(), member.GetBuffer());
    resource = kernel->GetClientFlag() != 0 ? factory->GetResource(ResourceType::kScript, legacy, false)
                                            : factory->CopyResource(ResourceType::kScript, legacy, current);
  }
  if (resource && resource->GetType() != ResourceType::kScript) {
    resource->Release();
    resource = nullptr;
  }
  return static_cast<Script*>(resource);
}

// Field order: type, first attribute text, one ignored byte in legacy layouts, the value for the
// type, then since version 7 two attribute bytes and a second text. Table values appear since
// version 6, XML since 8, and legacy layouts store neither.
void AIModel::LoadVariableEntry(File& file, uint8_t version, bool legacy, AIVariableTemplate& entry) {
  int32_t declared = 0;
  file.ReadInt32(declared);
  // A type the engine does not know would make a value nothing can read.
  const uint8_t type =
      (declared >= AIVariable::kTypeNil && declared <= AIVariable::kTypeXML) ? static_cast<uint8_t>(declared) : 0;
  AIVariable& value = entry.GetValue();
  value.SetType(type);
  String text;
  file.ReadString(text);
  entry.SetAttributeTextA(text);
  if (legacy) {
    uint8_t ignored = 0;
    file.ReadUInt8(ignored);
  }

  switch (type) {
    case AIVariable::kTypeNumber: {
      float number = 0.0f;
      file.ReadFloat(number);
      value.SetNumberValue(number);
      break;
    }
    case AIVariable::kTypeString: {
      String stored;
      file.ReadString(stored);
      value.SetStringValue(stored);
      break;
    }
    case AIVariable::kTypeBoolean: {
      uint8_t truth = 0;
      file.ReadUInt8(truth);
      value.SetBooleanValue(truth != 0);
      break;
    }
    case AIVariable::kTypeTable: {
      if (legacy || version < 6) break;
      const uint32_t count = ReadListCount(file);
      // Elements are read only when the value holds a table; otherwise each section is still
      // opened and closed, so the list is passed over.
      AIVariable::Table* table = value.GetTableValue();
      for (uint32_t i = 0; i < count; ++i) {
        if (!file.BeginReadSection()) break;
        if (table) {
          const uint32_t at = table->Add(AIVariable());
          if (at != AIVariable::Table::kInvalidIndex) (*table)[at].Load(file);
        }
        file.EndReadSection();
      }
      break;
    }
    case AIVariable::kTypeHashTable: {
      if (legacy) break;
      // Only a count is stored for hash tables; the value keeps no contents from the file.
      int32_t ignored = 0;
      file.ReadInt32(ignored);
      break;
    }
    case AIVariable::kTypeXML: {
      if (legacy || version < 8) break;
      String stored;
      file.ReadString(stored);
      XMLObject* xml = value.GetXMLValue();
      if (stored.IsEmpty() || !xml) break;
      // Before version 10 the text is always XML. From version 10 on, text containing '<' is XML
      // and anything else is a template name, matching how SaveVariableTemplates writes both
      // forms.
      if (version < 10 || stored.FindFirst("<") != String::kNoPosition) {
        xml->CreateFromString(stored);
        break;
      }
      ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
      if (Resource* source = factory ? factory->GetResource(ResourceType::kXMLTemplate, stored, false) : nullptr) {
        xml->CreateFromTemplate(source);
        source->Release();
      }
      break;
    }
    default:
      break;
  }

  if (!legacy && version >= 7) {
    uint8_t byte = 0;
    file.ReadUInt8(byte);
    entry.SetAttributeByteA(byte);
    file.ReadUInt8(byte);
    entry.SetAttributeByteB(byte);
    file.ReadString(text);
    entry.SetAttributeTextB(text);
  }
}

// Each entry is a section that starts with its name; readEntry reads the rest, and EndReadSection
// closes the section so the next entry starts at its own section.
template <typename ReadEntry>
void AIModel::ReadList(File& file, ReadEntry readEntry) {
  const uint32_t count = ReadListCount(file);
  for (uint32_t i = 0; i < count; ++i) {
    if (!file.BeginReadSection()) break;
    String name;
    file.ReadString(name);
    readEntry(name);
    file.EndReadSection();
  }
}

// The table is not cleared first, so the two legacy lists add to one table and a name seen earlier
// keeps its first entry.
void AIModel::LoadVariableList(File& file, uint8_t version, bool legacy) {
  ReadList(file, [&](const String& name) {
    uint32_t index = 0;
    // The first entry of a name wins; a later one is skipped whole.
    if (AddNew(variables_, name, index)) LoadVariableEntry(file, version, legacy, variables_.GetValueAt(index));
  });
}

void AIModel::LoadVariableTemplates(File& file, uint8_t version) { LoadVariableList(file, version, false); }

// Legacy base lists carry an extra flag byte, and versions 0 and 1 one extra text; the current
// layout holds only names. The script is released even when the name is a duplicate.
void AIModel::LoadFunctionList(File& file, uint8_t version, const char* legacyPattern, bool flagByte) {
  ReadList(file, [&](const String& name) {
    if (legacyPattern) {
      if (flagByte) {
        uint8_t ignored = 0;
        file.ReadUInt8(ignored);
      }
      if (version <= 1) SkipStrings(file, 1);
    }
    Script* script = GetMemberScript(legacyPattern, kFunctionScript, name);
    uint32_t index = 0;
    if (AddNew(functions_, name, index)) functions_.GetValueAt(index).SetScript(script);
    ReleaseScript(script);
  });
}

// Replaces any previous functions; the current layout always uses kFileVersion's field set.
void AIModel::LoadFunctions(File& file) {
  if (functions_.GetCount() != 0) ClearFunctions();
  LoadFunctionList(file, kFileVersion, nullptr, false);
}

// A state part without a script stays null; all three references are released whether or not the
// state was added.
void AIModel::AddLoadedState(const String& name, uint8_t flags, bool legacy) {
  Script* onEnter = GetMemberScript(legacy ? kLegacyOnEnterScript : nullptr, kOnEnterScript, name);
  Script* onLoop = GetMemberScript(legacy ? kLegacyOnLoopScript : nullptr, kOnLoopScript, name);
  Script* onLeave = GetMemberScript(legacy ? kLegacyOnLeaveScript : nullptr, kOnLeaveScript, name);
  uint32_t index = 0;
  if (AddNew(states_, name, index)) {
    AIState& state = states_.GetValueAt(index);
    state.SetOnEnterScript(onEnter);
    state.SetOnLoopScript(onLoop);
    state.SetOnLeaveScript(onLeave);
    state.SetFlags(flags);
  }
  ReleaseScript(onEnter);
  ReleaseScript(onLoop);
  ReleaseScript(onLeave);
}

// The fetched script is released after the handler has been given it, and also when the name was a
// duplicate.
void AIModel::AddLoadedHandler(const String& name, uint8_t flags, bool legacy) {
  Script* script = GetMemberScript(legacy ? kLegacyMetaHandlerScript : nullptr, kHandlerScript, name);
  uint32_t index = 0;
  if (AddNew(handlers_, name, index)) {
    AIHandler& handler = handlers_.GetValueAt(index);
    handler.SetScript(script);
    handler.SetFlags(flags);
  }
  ReleaseScript(script);
}

// Must come after the state list, since SetInitialStateName accepts only known states.
void AIModel::LoadInitialStateName(File& file) {
  String name;
  file.ReadString(name);
  SetInitialStateName(name);
}

// State flags are stored since version 9; older states get 0.
void AIModel::LoadStates(File& file, uint8_t version) {
  if (states_.GetCount() != 0) ClearStates();
  ReadList(file, [&](const String& name) {
    uint8_t flags = 0;
    if (version >= 9) file.ReadUInt8(flags);
    AddLoadedState(name, flags, false);
  });
  LoadInitialStateName(file);
}

void AIModel::LoadHandlers(File& file) {
  if (handlers_.GetCount() != 0) ClearHandlers();
  ReadList(file, [&](const String& name) {
    uint8_t flags = 0;
    file.ReadUInt8(flags);
    AddLoadedHandler(name, flags, false);
  });
}

// Legacy base and meta variables both add to one table; the earlier list wins duplicates.
void AIModel::LoadLegacyBaseVariables(File& file, uint8_t version) { LoadVariableList(file, version, true); }

void AIModel::LoadLegacyMetaVariables(File& file, uint8_t version) { LoadVariableList(file, version, true); }

// Only the base list carries the extra flag byte per entry.
void AIModel::LoadLegacyBaseFunctions(File& file, uint8_t version) {
  LoadFunctionList(file, version, kLegacyBaseFunctionScript, true);
}

void AIModel::LoadLegacyMetaFunctions(File& file, uint8_t version) {
  LoadFunctionList(file, version, kLegacyMetaFunctionScript, false);
}

// Legacy states have no flags; versions 0 and 1 store four extra texts per state.
void AIModel::LoadLegacyBaseStates(File& file, uint8_t version) {
  ReadList(file, [&](const String& name) {
    if (version <= 1) SkipStrings(file, 4);
    AddLoadedState(name, 0, true);
  });
  LoadInitialStateName(file);
}

// Versions before 3 store no flags, so the custom flag is worked out from whether the name is a
// built-in event.
void AIModel::LoadLegacyMetaHandlers(File& file, uint8_t version) {
  ReadList(file, [&](const String& name) {
    if (version <= 1) SkipStrings(file, 1);
    uint8_t flags = 0;
    if (version >= 3) {
      file.ReadUInt8(flags);
    } else {
      flags = IsCustomHandlerName(name) ? AIHandler::kFlagCustom : 0;
    }
    AddLoadedHandler(name, flags, true);
  });
}

// Reads the header, the attribute word (version 4 on), then the legacy or current lists. After
// that it binds the compiled tables, notifies listeners and registers the model with the current
// game's script context once. Version 3, for example, skips the attribute word and takes the
// six-list path.
bool AIModel::Load() {
  SetEditing(true);
  File file;
  uint8_t version = 0;
  if (!OpenFileAndReadHeader(file, version, kFileVersion)) {
    SetEditing(false);
    return false;
  }
  // A newer file was warned about; it is read as the newest known one.
  if (version > kFileVersion) version = kFileVersion;
  if (version >= 4) file.ReadInt32(attributeWord_);
  if (version < 5) {
    LoadLegacyBaseVariables(file, version);
    LoadLegacyBaseFunctions(file, version);
    LoadLegacyBaseStates(file, version);
    LoadLegacyMetaVariables(file, version);
    LoadLegacyMetaFunctions(file, version);
    LoadLegacyMetaHandlers(file, version);
  } else {
    LoadVariableTemplates(file, version);
    LoadFunctions(file);
    LoadStates(file, version);
    LoadHandlers(file);
  }
  SetEditing(false);
  SetModified(false);
  file.Close();

  // Binding runs after reading, so compiled rows attach to loaded members or add the ones the file
  // lacks.
  BindCompiledModel();
  NotifyLoaded();

  if (Game* game = Kernel::GetInstance()->GetCurrentGame()) {
    AIScriptContext* context = game->GetScriptContext();
    if (context && !context->IsAIModelRegistered(this)) context->RegisterAIModel(this);
  }
  return true;
}

// Unregisters from the first game's script context before clearing, so no context keeps the old
// members; Load registers the model again with the current game.
bool AIModel::Reload() {
  SetEditing(true);
  GameFactory* games = Kernel::GetInstance()->GetGameFactory();
  if (Game* first = games ? games->GetGameAt(0) : nullptr) {
    if (AIScriptContext* context = first->GetScriptContext()) context->UnregisterAIModel(this);
  }
  ClearMemberTables();
  SetEditing(false);
  return Load();
}

// ---- binding ----

bool AIModel::BindCompiledModel() {
  CompiledAIStateTableGetter stateTable = nullptr;
  CompiledAIHandlerTableGetter handlerTable = nullptr;
  CompiledAIVariableTableGetter variableTable = nullptr;
  const int32_t entry = FindCompiledAIModel(shortName_.GetBuffer());
  if (entry >= 0) {
    const uint32_t index = static_cast<uint32_t>(entry);
    compiledFactory_ = GetCompiledAIModelFactory(index);
    stateTable = GetCompiledAIModelStateTableGetter(index);
    handlerTable = GetCompiledAIModelHandlerTableGetter(index);
    variableTable = GetCompiledAIModelVariableTableGetter(index);
  }
  if (!compiledFactory_) return false;

  // Each table ends at its first incomplete row: every compiled state has
  // all three functions.
  if (const CompiledAIStateRow* row = stateTable ? stateTable() : nullptr) {
    for (; row->name && row->name[0] && row->onEnter && row->onLoop && row->onLeave; ++row) {
      uint32_t index = 0;
      if (!FindOrAdd(states_, String(row->name), index)) continue;
      AIState& state = states_.GetValueAt(index);
      state.SetNativeOnEnter(row->onEnter);
      state.SetNativeOnLoop(row->onLoop);
      state.SetNativeOnLeave(row->onLeave);
    }
  }
  if (const CompiledAIHandlerRow* row = handlerTable ? handlerTable() : nullptr) {
    for (; row->name && row->name[0] && row->handler; ++row) {
      uint32_t index = 0;
      if (!FindOrAdd(handlers_, String(row->name), index)) continue;
      AIHandler& handler = handlers_.GetValueAt(index);
      handler.SetNativeFunction(row->handler);
      handler.SetCustom(IsCustomHandlerName(row->name));
    }
  }
  if (const CompiledAIVariableRow* row = variableTable ? variableTable() : nullptr) {
    for (; row->type != 0 && row->name && row->name[0]; ++row) {
      uint32_t index = 0;
      if (!FindOrAdd(variables_, String(row->name), index)) continue;
      // Only types from number to XML are taken; a row of another nonzero type adds the variable
      // without changing its type.
      if (row->type >= AIVariable::kTypeNumber && row->type <= AIVariable::kTypeXML) {
        variables_.GetValueAt(index).GetValue().SetType(static_cast<uint8_t>(row->type));
      }
    }
  }
  return true;
}

// ---- saving ----

void AIModel::SaveVariableTemplates(File& file) const {
  file.WriteInt32(variables_.GetCount());
  for (uint32_t i = 0; i < variables_.GetCount(); ++i) {
    const AIVariableTemplate& entry = variables_.GetValueAt(i);
    const AIVariable& value = entry.GetValue();
    file.BeginWriteSection();
    file.WriteString(variables_.GetKeyAt(i));
    file.WriteInt32(static_cast<uint32_t>(value.GetType()));
    file.WriteString(entry.GetAttributeTextA());
    switch (value.GetType()) {
      case AIVariable::kTypeNumber:
        file.WriteFloat(value.GetNumberValue());
        break;
      case AIVariable::kTypeString:
        file.WriteString(value.GetStringValue());
        break;
      case AIVariable::kTypeBoolean:
        file.WriteUInt8(value.GetBooleanValue() ? 1 : 0);
        break;
      case AIVariable::kTypeTable: {
        const AIVariable::Table* table = value.GetTableValue();
        const uint32_t count = table ? table->GetCount() : 0;
        file.WriteInt32(count);
        for (uint32_t e = 0; e < count; ++e) {
          if (!file.BeginWriteSection()) continue;
          (*table)[e].Save(file);
          file.EndWriteSection();
        }
        break;
      }
      case AIVariable::kTypeHashTable:
        // Hash tables are saved as an empty count; their contents are not written.
        file.WriteInt32(0u);
        break;
      case AIVariable::kTypeXML: {
        String text;
        if (const XMLObject* xml = value.GetXMLValue()) {
          // A value made from a template is saved by the template's name, any other by its XML
          // text; Load tells them apart by the '<' character.
          if (const XMLTemplate* source = xml->GetTemplate()) {
            text = source->GetName();
          } else {
            xml->GetDocumentConst().ToString(text);
          }
        }
        file.WriteString(text);
        break;
      }
      default:
        break;
    }
    file.WriteUInt8(entry.GetAttributeByteA());
    file.WriteUInt8(entry.GetAttributeByteB());
    file.WriteString(entry.GetAttributeTextB());
    file.EndWriteSection();
  }
}

// Only names are saved; loading finds each function's script again by the name pattern.
void AIModel::SaveFunctions(File& file) const {
  file.WriteInt32(functions_.GetCount());
  for (uint32_t i = 0; i < functions_.GetCount(); ++i) {
    file.BeginWriteSection();
    file.WriteString(functions_.GetKeyAt(i));
    file.EndWriteSection();
  }
}

// Each state stores its flags; the initial state name follows the list, the order LoadStates
// reads.
void AIModel::SaveStates(File& file) const {
  file.WriteInt32(states_.GetCount());
  for (uint32_t i = 0; i < states_.GetCount(); ++i) {
    file.BeginWriteSection();
    file.WriteString(states_.GetKeyAt(i));
    file.WriteUInt8(states_.GetValueAt(i).GetFlags());
    file.EndWriteSection();
  }
  file.WriteString(initialStateName_);
}

void AIModel::SaveHandlers(File& file) const {
  file.WriteInt32(handlers_.GetCount());
  for (uint32_t i = 0; i < handlers_.GetCount(); ++i) {
    file.BeginWriteSection();
    file.WriteString(handlers_.GetKeyAt(i));
    file.WriteUInt8(handlers_.GetValueAt(i).GetFlags());
    file.EndWriteSection();
  }
}

// Writes the header and then the attribute word and the four lists in the order Load reads them,
// then clears the modified flag and notifies listeners. False, with nothing written, when the file
// cannot be opened.
bool AIModel::Save() {
  File file;
  if (!OpenFileAndWriteHeader(file, kFileVersion)) return false;
  file.WriteInt32(attributeWord_);
  SaveVariableTemplates(file);
  SaveFunctions(file);
  SaveStates(file);
  SaveHandlers(file);
  file.Close();
  SetModified(false);
  NotifySaved();
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
