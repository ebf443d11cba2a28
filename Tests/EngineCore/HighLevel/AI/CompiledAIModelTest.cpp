// The compiled model registry and the members that compiled code calls on
// its running instance: variables by name, its object and user, events and
// state changes sent to itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CompiledModelTestSupport.h"
#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Scene/Scene.h"
#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLObject.h"

using namespace CompiledModelTestSupport;
using KernelTestSupport::LogCapture;

namespace {

// A model with one variable of every type, two states and a few handlers.
class CompiledProbe : public CompiledAIModel {
 public:
  // Each handler records its name in the trace through Hit and returns no results. With true the
  // trace entry lists the arguments, as in "onEcho(1)". With false it is the bare name, as in
  // "stIdle.onEnter".
  int onRun(int n, const Value* v, Value*) { return Hit("onRun", n, v, true), 0; }
  int onEcho(int n, const Value* v, Value*) { return Hit("onEcho", n, v, true), 0; }
  int stIdle_onEnter(int n, const Value* v, Value*) { return Hit("stIdle.onEnter", n, v, false), 0; }
  int stIdle_onLoop(int n, const Value* v, Value*) { return Hit("stIdle.onLoop", n, v, false), 0; }
  int stIdle_onLeave(int n, const Value* v, Value*) { return Hit("stIdle.onLeave", n, v, false), 0; }
  int stBusy_onEnter(int n, const Value* v, Value*) { return Hit("stBusy.onEnter", n, v, false), 0; }
  int stBusy_onLoop(int n, const Value* v, Value*) { return Hit("stBusy.onLoop", n, v, false), 0; }
  int stBusy_onLeave(int n, const Value* v, Value*) { return Hit("stBusy.onLeave", n, v, false), 0; }

  static const CompiledAIStateRow* States() {
    // One row per state: name, onEnter, onLoop and onLeave. A row with an empty name ends the
    // table.
    static const CompiledAIStateRow rows[] = {
        {"stIdle", COMPILED_TEST_FUNCTION(CompiledProbe, stIdle_onEnter),
         COMPILED_TEST_FUNCTION(CompiledProbe, stIdle_onLoop), COMPILED_TEST_FUNCTION(CompiledProbe, stIdle_onLeave)},
        {"stBusy", COMPILED_TEST_FUNCTION(CompiledProbe, stBusy_onEnter),
         COMPILED_TEST_FUNCTION(CompiledProbe, stBusy_onLoop), COMPILED_TEST_FUNCTION(CompiledProbe, stBusy_onLeave)},
        {"", nullptr, nullptr, nullptr}};
    return rows;
  }
  static const CompiledAIHandlerRow* Handlers() {
    // Event handlers by name, ended by an empty-name row.
    static const CompiledAIHandlerRow rows[] = {{"onRun", COMPILED_TEST_FUNCTION(CompiledProbe, onRun)},
                                                {"onEcho", COMPILED_TEST_FUNCTION(CompiledProbe, onEcho)},
                                                {"", nullptr}};
    return rows;
  }
  static const CompiledAIVariableRow* Variables() {
    // Variables by name, one for each type the tests exercise, ended by an empty-name row.
    static const CompiledAIVariableRow rows[] = {{"nCount", 1}, {"sName", 2},  {"bFlag", 3}, {"tItems", 4},
                                                 {"oTarget", 5}, {"htMap", 6}, {"xmlDoc", 7}, {"", 0}};
    return rows;
  }
};

// Two registrations under one name: the first must win.
class CompiledTwinA : public CompiledAIModel {
 public:
  int onWho(int n, const Value* v, Value*) { return Hit("twinA", n, v, false), 0; }
  static const CompiledAIHandlerRow* Handlers() {
    static const CompiledAIHandlerRow rows[] = {{"onWho", COMPILED_TEST_FUNCTION(CompiledTwinA, onWho)}, {"", nullptr}};
    return rows;
  }
};

class CompiledTwinB : public CompiledAIModel {
 public:
  int onWho(int n, const Value* v, Value*) { return Hit("twinB", n, v, false), 0; }
  static const CompiledAIHandlerRow* Handlers() {
    static const CompiledAIHandlerRow rows[] = {{"onWho", COMPILED_TEST_FUNCTION(CompiledTwinB, onWho)}, {"", nullptr}};
    return rows;
  }
};

// Set to nil by the registration, as generated files do with theirs.
Value gFileValue = Value::MakeNumber(1.0f);

int RegisterProbe() {
  // Sets the file's value to nil first, then registers the probe. RegisterCompiledAIModel returns
  // 1 when it accepts an entry.
  gFileValue.SetNil();
  return RegisterCompiledAIModel(&CreateCompiledAIModel<CompiledProbe>, &CompiledProbe::States,
                                 &CompiledProbe::Handlers, &CompiledProbe::Variables, "CompiledProbe");
}

// These initialisers run before main, in the order they are written in this file, so the probe
// precedes both twins in the registry. Both twins register under one name.
const int gProbeRegistered = RegisterProbe();
const int gTwinARegistered = RegisterCompiledAIModel(&CreateCompiledAIModel<CompiledTwinA>, nullptr,
                                                     &CompiledTwinA::Handlers, nullptr, "CompiledTwin");
const int gTwinBRegistered = RegisterCompiledAIModel(&CreateCompiledAIModel<CompiledTwinB>, nullptr,
                                                     &CompiledTwinB::Handlers, nullptr, "CompiledTwin");

// ---- registry ----

TEST(CompiledAIModelRegistry, StaticRegistrationsAreListedInOrderAndGettersStopAtTheCount) {
  EXPECT_EQ(1, gProbeRegistered);
  EXPECT_EQ(1, gTwinARegistered);
  EXPECT_EQ(1, gTwinBRegistered);
  // Shows that RegisterProbe ran its body before any test.
  EXPECT_TRUE(gFileValue.IsNil());

  // Registry positions follow registration order, so the twins sit at probe + 1 and probe + 2.
  const uint32_t count = GetCompiledAIModelCount();
  const int32_t probe = FindCompiledAIModel("CompiledProbe");
  ASSERT_GE(probe, 0);
  ASSERT_LT(static_cast<uint32_t>(probe), count);
  const auto at = static_cast<uint32_t>(probe);
  EXPECT_STREQ("CompiledProbe", GetCompiledAIModelName(at));
  EXPECT_EQ(&CreateCompiledAIModel<CompiledProbe>, GetCompiledAIModelFactory(at));
  EXPECT_EQ(&CompiledProbe::States, GetCompiledAIModelStateTableGetter(at));
  EXPECT_EQ(&CompiledProbe::Handlers, GetCompiledAIModelHandlerTableGetter(at));
  EXPECT_EQ(&CompiledProbe::Variables, GetCompiledAIModelVariableTableGetter(at));
  // This file's initialisers ran in order: probe, then the twins.
  EXPECT_STREQ("CompiledTwin", GetCompiledAIModelName(at + 1));
  EXPECT_EQ(&CreateCompiledAIModel<CompiledTwinA>, GetCompiledAIModelFactory(at + 1));
  EXPECT_EQ(&CreateCompiledAIModel<CompiledTwinB>, GetCompiledAIModelFactory(at + 2));

  // Any index from the count upward, up to the largest uint32, makes every getter return null.
  for (uint32_t index : {count, count + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(nullptr, GetCompiledAIModelName(index));
    EXPECT_EQ(nullptr, GetCompiledAIModelFactory(index));
    EXPECT_EQ(nullptr, GetCompiledAIModelStateTableGetter(index));
    EXPECT_EQ(nullptr, GetCompiledAIModelHandlerTableGetter(index));
    EXPECT_EQ(nullptr, GetCompiledAIModelVariableTableGetter(index));
  }
  // Lookup is by exact, case-sensitive name, and a miss returns -1.
  EXPECT_EQ(-1, FindCompiledAIModel("CompiledProbe2"));
  EXPECT_EQ(-1, FindCompiledAIModel("compiledprobe"));
}

// The registry is process-wide and never emptied: fill it in a child.
TEST(CompiledAIModelRegistry, RefusesTheRegistrationAfterTheLastPlace) {
  // Runs in a child process so the filled registry cannot affect other tests. The child registers
  // fillers until a registration is refused or kMaxCompiledAIModels is reached. One more
  // registration must then return 0 and leave both the count and the name lookup unchanged. The
  // exit code reports the result.
  EXPECT_EXIT(
      {
        uint32_t accepted = GetCompiledAIModelCount();
        while (accepted < kMaxCompiledAIModels &&
               RegisterCompiledAIModel(&CreateCompiledAIModel<CompiledTwinA>, nullptr, nullptr, nullptr, "Filler")) {
          ++accepted;
        }
        const bool full = accepted == kMaxCompiledAIModels && GetCompiledAIModelCount() == kMaxCompiledAIModels;
        const int refused = RegisterCompiledAIModel(&CreateCompiledAIModel<CompiledTwinB>, nullptr, nullptr, nullptr,
                                                    "Late");
        const bool unchanged =
            GetCompiledAIModelCount() == kMaxCompiledAIModels && FindCompiledAIModel("Late") == -1;
        std::exit(full && refused == 0 && unchanged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class CompiledAIModelTest : public ScriptRuntimeTest {
 protected:
  // The model is named by a path, yet its compiled factory is found, so binding uses the part
  // after the directory. The instance is added to the fixture's user.
  void SetUp() override {
    ScriptRuntimeTest::SetUp();
    model_ = MakeModel("Tests/CompiledProbe");
    ASSERT_NE(model_, nullptr);
    ASSERT_NE(model_->GetCompiledFactory(), nullptr);
    instance_ = AddToUser(model_);
    ASSERT_NE(instance_, nullptr);
  }

  // Runs the body inside the instance's onRun handler, as compiled code.
  void RunInside(AIInstance* instance, const std::function<void(CompiledAIModel&)>& body) {
    // Installs an onRun hook that checks this instance is the running one and passes the body its
    // native object. The body is captured by reference, so it only needs to live until CallHandler
    // returns. The hook is erased afterwards so it cannot fire in later calls.
    Hooks()["onRun"] = [instance, &body](int, const Value*) {
      ASSERT_EQ(instance, AIInstance::GetRunningInstance());
      body(*instance->GetNativeObject());
    };
    ASSERT_TRUE(instance->CallHandler("onRun", 0, nullptr));
    Hooks().erase("onRun");
  }

  // Reads the instance's variable directly, without running any script code.
  AIVariable* Member(const char* name) { return instance_->FindVariable(name); }

  AIModel* model_ = nullptr;
  AIInstance* instance_ = nullptr;
};

TEST_F(CompiledAIModelTest, TwoRegistrationsOfOneNameBindTheEarlier) {
  // A different directory and the shared name "CompiledTwin": the trace shows TwinA's handler, the
  // first one registered.
  AIModel* twin = MakeModel("Elsewhere/CompiledTwin");
  AIInstance* instance = AddToUser(twin);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->CallHandler("onWho", 0, nullptr));
  EXPECT_EQ(std::vector<std::string>{"twinA"}, Trace());
}

TEST_F(CompiledAIModelTest, VariablesAcceptOnlyWhatTheirTypeTakes) {
  struct Case {
    const char* variable;
    Value input;
    std::string stored;  // the member afterwards, as Describe shows the result
  };
  // Starting values: nCount 3, sName "ann", bFlag true.
  const Case cases[] = {
      {"nCount", Num(5.0f), "5"},           {"nCount", Str("12  "), "12"},
      {"nCount", Str("12x"), "3"},          {"nCount", Str(""), "3"},
      {"nCount", Value::MakeBoolean(true), "3"}, {"nCount", Value(), "3"},
      {"sName", Num(0.5f), "\"0.5\""},      {"sName", Str("bob"), "\"bob\""},
      {"sName", Value::MakeString(nullptr), "\"\""}, {"sName", Value::MakeBoolean(true), "\"ann\""},
      {"sName", Value(), "\"ann\""},        {"bFlag", Value::MakeBoolean(false), "false"},
      {"bFlag", Num(0.0f), "true"},         {"bFlag", Str("false"), "true"},
  };
  // Numbers take numbers and texts that read fully as numbers, trailing spaces allowed, so "12  "
  // gives 12 while "12x" and "" are refused. Strings take numbers as text ("0.5") and a null
  // string as "", but refuse booleans and nil. Booleans take only booleans. SetVariable returns
  // what is stored, and GetVariable reads the same value back.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " <- " + Describe(c.input));
    // Resets the starting values each round, so a refused input shows up as the starting value.
    Member("nCount")->SetNumberValue(3.0f);
    Member("sName")->SetStringValue("ann");
    Member("bFlag")->SetBooleanValue(true);
    RunInside(instance_, [&](CompiledAIModel& code) {
      EXPECT_EQ(c.stored, Describe(code.SetVariable(c.variable, c.input)));
      EXPECT_EQ(c.stored, Describe(code.GetVariable(c.variable)));
    });
  }
}

TEST_F(CompiledAIModelTest, NamesComeFromTextsOrNumbersAndUnknownNamesReadNil) {
  RunInside(instance_, [&](CompiledAIModel& code) {
    // Unknown names read nil and writing to them creates nothing, as the check after the run
    // confirms. Nil and boolean names read nil.
    EXPECT_TRUE(code.GetVariable("nMissing").IsNil());
    EXPECT_TRUE(code.SetVariable("nMissing", Num(1.0f)).IsNil());
    EXPECT_TRUE(code.GetVariable(Value()).IsNil());
    EXPECT_TRUE(code.GetVariable(Value::MakeBoolean(true)).IsNil());
    // A number names the variable its "%g" text names (none here).
    EXPECT_TRUE(code.GetVariable(Num(7.0f)).IsNil());
    // The slot is preset to a number so the nil write is visible. With no arguments the function
    // still writes one result and returns 1.
    Value results[1] = {Num(1.0f)};
    EXPECT_EQ(1, CompiledAIThisVariable(0, nullptr, results));
    EXPECT_TRUE(results[0].IsNil());
  });
  EXPECT_EQ(nullptr, instance_->FindVariable("nMissing"));
}

TEST_F(CompiledAIModelTest, EveryMemberReadsNilWithoutARunningInstance) {
  // Outside a running instance every member reads nil, and sends and state changes queue nothing.
  // The real instance's nCount keeps its 0.
  ASSERT_EQ(nullptr, AIInstance::GetRunningInstance());
  CompiledProbe loose;
  EXPECT_TRUE(loose.GetVariable("nCount").IsNil());
  EXPECT_TRUE(loose.SetVariable("nCount", Num(4.0f)).IsNil());
  EXPECT_TRUE(loose.GetObject().IsNil());
  EXPECT_TRUE(loose.GetUser().IsNil());
  const uint32_t queued = Messages()->GetQueue().GetSize();
  loose.SendEvent0(Str("onEcho"));
  loose.ChangeState(Str("stBusy"));
  EXPECT_EQ(queued, Messages()->GetQueue().GetSize());
  EXPECT_EQ(0.0f, Member("nCount")->GetNumberValue());
}

TEST_F(CompiledAIModelTest, ObjectVariableTakesObjectHandlesAndNilOnly) {
  // An instance on an object: GetObject gives an object handle to object_, and GetUser is nil.
  AIInstance* onObject = AddToObject(model_);
  ASSERT_NE(onObject, nullptr);
  RunInside(onObject, [&](CompiledAIModel& code) {
    const Value self = code.GetObject();
    ASSERT_TRUE(self.IsHandle());
    EXPECT_EQ(object_, Context()->GetHandlePointer(self.GetHandleValue(), AIScriptContext::kHandleObject));
    EXPECT_TRUE(code.GetUser().IsNil());

    // The member gets a new handle of its own that points at the same object, so the handle
    // numbers differ.
    const Value stored = code.SetVariable("oTarget", self);
    ASSERT_TRUE(stored.IsHandle());
    EXPECT_NE(self.GetHandleValue(), stored.GetHandleValue());
    EXPECT_EQ(object_, Context()->GetHandlePointer(stored.GetHandleValue(), AIScriptContext::kHandleObject));

    // A table handle is not an object: nothing changes.
    AIVariable::Table table;
    // A table handle is refused, and the returned value still names the object.
    const int32_t tableHandle = Context()->CreateHandle(AIScriptContext::kHandleTable, &table, false);
    const Value unchanged = code.SetVariable("oTarget", Value::MakeHandle(static_cast<uint32_t>(tableHandle)));
    EXPECT_EQ(object_, Context()->GetHandlePointer(unchanged.GetHandleValue(), AIScriptContext::kHandleObject));
    // Out-of-range handles neither.
    code.SetVariable("oTarget", Value::MakeHandle(999));
    // Handle 999 is refused too: the member still holds an object handle.
    EXPECT_TRUE(code.GetVariable("oTarget").IsHandle());
  });
  AIVariable* member = onObject->FindVariable("oTarget");
  // The member stores the object's ID and scene ID 0.
  EXPECT_EQ(object_->GetID(), member->GetObjectID());
  EXPECT_EQ(0u, member->GetObjectSceneID());

  RunInside(onObject, [&](CompiledAIModel& code) {
    // Nil clears the member: it reads nil, keeps the object type, and its ID becomes 0.
    EXPECT_TRUE(code.SetVariable("oTarget", Value()).IsNil());
    EXPECT_TRUE(code.GetVariable("oTarget").IsNil());
  });
  EXPECT_EQ(AIVariable::kTypeObject, member->GetType());
  EXPECT_EQ(0u, member->GetObjectID());
}

TEST_F(CompiledAIModelTest, TableVariableCopiesItsSourceButSharesWithItsOwnHandle) {
  AIVariable::Table source;
  // The source table holds 1 and "two".
  AIVariable element;
  element.SetNumberValue(1.0f);
  source.Add(element);
  element.SetStringValue("two");
  source.Add(element);

  RunInside(instance_, [&](CompiledAIModel& code) {
    // A handle to the source table. SetVariable copies the source into the member's own table, and
    // the returned handle points at that table.
    const int32_t handle = Context()->CreateHandle(AIScriptContext::kHandleTable, &source, false);
    const Value stored = code.SetVariable("tItems", Value::MakeHandle(static_cast<uint32_t>(handle)));
    auto* table = static_cast<AIVariable::Table*>(
        Context()->GetHandlePointer(stored.GetHandleValue(), AIScriptContext::kHandleTable));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Member("tItems")->GetTableValue(), table);
    // Later changes to the source stay out of the member...
    source[0].SetNumberValue(100.0f);
    // ...while changes through the member's own handle land in it.
    (*table)[1].SetStringValue("changed");
    // Writing the member's own table back onto it keeps it whole.
    code.SetVariable("tItems", stored);
    // A hash table handle is not a table handle.
    AIVariable::HashTable other;
    const int32_t wrongKind = Context()->CreateHandle(AIScriptContext::kHandleHashTable, &other, false);
    code.SetVariable("tItems", Value::MakeHandle(static_cast<uint32_t>(wrongKind)));
  });
  // The member has 1 although the source was changed to 100 afterwards, and "changed" from the
  // write through its own handle. Writing its own table back onto it did not empty it. The
  // hash-table handle was refused. The source's second entry is still "two".
  const AIVariable::Table* member = Member("tItems")->GetTableValue();
  ASSERT_NE(member, nullptr);
  ASSERT_EQ(2u, member->GetCount());
  EXPECT_EQ(1.0f, (*member)[0].GetNumberValue());
  EXPECT_STREQ("changed", (*member)[1].GetStringValue().GetBuffer());
  EXPECT_STREQ("two", source[1].GetStringValue().GetBuffer());
}

TEST_F(CompiledAIModelTest, HashTableAndXMLVariablesTakeCopiesOfTheirKindOnly) {
  // Sources: a hash table with four = 4, and an XML document with a root holding one leaf.
  AIVariable::HashTable map;
  AIVariable entry;
  entry.SetNumberValue(4.0f);
  map.Add(String("four"), entry);
  XMLObject document;
  ASSERT_TRUE(document.CreateFromString("<root><leaf/></root>"));

  RunInside(instance_, [&](CompiledAIModel& code) {
    const auto mapHandle =
        static_cast<uint32_t>(Context()->CreateHandle(AIScriptContext::kHandleHashTable, &map, false));
    const auto xmlHandle =
        static_cast<uint32_t>(Context()->CreateHandle(AIScriptContext::kHandleXMLObject, &document, false));
    // Each member takes a copy held in its own container, reachable through the returned handle.
    // The crossed assignments below are refused.
    const Value storedMap = code.SetVariable("htMap", Value::MakeHandle(mapHandle));
    EXPECT_EQ(Member("htMap")->GetHashTableValue(),
              Context()->GetHandlePointer(storedMap.GetHandleValue(), AIScriptContext::kHandleHashTable));
    const Value storedXML = code.SetVariable("xmlDoc", Value::MakeHandle(xmlHandle));
    EXPECT_EQ(Member("xmlDoc")->GetXMLValue(),
              Context()->GetHandlePointer(storedXML.GetHandleValue(), AIScriptContext::kHandleXMLObject));
    // Crossed kinds change nothing.
    code.SetVariable("htMap", Value::MakeHandle(xmlHandle));
    code.SetVariable("xmlDoc", Value::MakeHandle(mapHandle));
  });
  // The sources are changed and cleared after the run, yet the members keep 4 and the root with
  // one child, which shows they hold copies.
  map.GetValueAt(0).SetNumberValue(40.0f);
  document.Clear();

  const AIVariable::HashTable* storedMap = Member("htMap")->GetHashTableValue();
  ASSERT_NE(storedMap, nullptr);
  ASSERT_EQ(1u, storedMap->GetCount());
  EXPECT_STREQ("four", storedMap->GetKeyAt(0).GetBuffer());
  EXPECT_EQ(4.0f, storedMap->GetValueAt(0).GetNumberValue());
  XMLObject* storedXML = Member("xmlDoc")->GetXMLValue();
  ASSERT_NE(storedXML, nullptr);
  ASSERT_NE(storedXML->GetRootElement(), nullptr);
  EXPECT_STREQ("root", storedXML->GetRootElement()->GetName().GetBuffer());
  EXPECT_EQ(1u, storedXML->GetRootElement()->GetChildCount());
}

TEST_F(CompiledAIModelTest, ContainerVariablesTakeAContainerHeldInsideThemselves) {
  // tItems = {1, {2, 3}}; htMap = {inner = {k = 5}}.
  AIVariable number;
  AIVariable nested;
  nested.SetType(AIVariable::kTypeTable);
  for (float n : {2.0f, 3.0f}) {
    number.SetNumberValue(n);
    nested.GetTableValue()->Add(number);
  }
  AIVariable::Table* items = Member("tItems")->GetTableValue();
  ASSERT_NE(items, nullptr);
  number.SetNumberValue(1.0f);
  items->Add(number);
  items->Add(nested);
  AIVariable nestedMap;
  nestedMap.SetType(AIVariable::kTypeHashTable);
  number.SetNumberValue(5.0f);
  nestedMap.GetHashTableValue()->Add(String("k"), number);
  AIVariable::HashTable* map = Member("htMap")->GetHashTableValue();
  ASSERT_NE(map, nullptr);
  map->Add(String("inner"), nestedMap);

  RunInside(instance_, [&](CompiledAIModel& code) {
    const auto inner = static_cast<uint32_t>(
        Context()->CreateHandle(AIScriptContext::kHandleTable, (*items)[1].GetTableValue(), false));
    code.SetVariable("tItems", Value::MakeHandle(inner));
    const auto innerMap = static_cast<uint32_t>(
        Context()->CreateHandle(AIScriptContext::kHandleHashTable, map->GetValueAt(0).GetHashTableValue(), false));
    code.SetVariable("htMap", Value::MakeHandle(innerMap));
  });
  const AIVariable::Table* table = Member("tItems")->GetTableValue();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(2u, table->GetCount());
  EXPECT_EQ(2.0f, (*table)[0].GetNumberValue());
  EXPECT_EQ(3.0f, (*table)[1].GetNumberValue());
  const AIVariable::HashTable* hash = Member("htMap")->GetHashTableValue();
  ASSERT_NE(hash, nullptr);
  ASSERT_EQ(1u, hash->GetCount());
  EXPECT_STREQ("k", hash->GetKeyAt(0).GetBuffer());
  EXPECT_EQ(5.0f, hash->GetValueAt(0).GetNumberValue());
}

TEST_F(CompiledAIModelTest, UserInstanceGivesItsUserAndNoObject) {
  // A user instance: a user-kind handle to user_. The same handle number names nothing as an
  // object, and GetObject is nil.
  RunInside(instance_, [&](CompiledAIModel& code) {
    const Value user = code.GetUser();
    ASSERT_TRUE(user.IsHandle());
    EXPECT_EQ(user_, Context()->GetHandlePointer(user.GetHandleValue(), AIScriptContext::kHandleUser));
    EXPECT_EQ(nullptr, Context()->GetHandlePointer(user.GetHandleValue(), AIScriptContext::kHandleObject));
    EXPECT_TRUE(code.GetObject().IsNil());
  });
}

TEST_F(CompiledAIModelTest, EventsSentOutsideAFlushArriveAtTheNextAndInsideInTheSame) {
  // From a handler that is not delivered by a flush: queued only.
  RunInside(instance_, [&](CompiledAIModel& code) { code.SendEvent1(Str("onEcho"), Num(1.0f)); });
  // An event sent from a handler that no flush delivered is only queued, and the next flush
  // delivers it.
  EXPECT_EQ(std::vector<std::string>{"onRun()"}, Trace());
  ASSERT_TRUE(Messages()->Flush());
  EXPECT_EQ((std::vector<std::string>{"onRun()", "onEcho(1)"}), Trace());

  // From a handler that a flush delivers: the same flush delivers it.
  Trace().clear();
  // Re-sends while the argument is below 3. Because the sending handler was delivered by a flush,
  // the same flush delivers 1, 2 and 3.
  Hooks()["onEcho"] = [&](int count, const Value* arguments) {
    if (count == 1 && arguments[0].GetNumberValue() < 3.0f) {
      instance_->GetNativeObject()->SendEvent1(Str("onEcho"), Num(arguments[0].GetNumberValue() + 1.0f));
    }
  };
  // Arguments are pushed first, handler name then number, and then sent to user_ under the model's
  // name as a user event.
  Messages()->PushArgumentString("onEcho");
  Messages()->PushArgumentNumber(1.0f);
  ASSERT_TRUE(Messages()->SendMessage(user_, "CompiledProbe", MessageManager::kKindUserEvent));
  ASSERT_TRUE(Messages()->Flush());
  EXPECT_EQ((std::vector<std::string>{"onEcho(1)", "onEcho(2)", "onEcho(3)"}), Trace());
}

TEST_F(CompiledAIModelTest, EventArgumentsThatCannotTravelBecomeNullObjects) {
  LogCapture log;
  AIInstance* onObject = AddToObject(model_);
  ASSERT_NE(onObject, nullptr);
  AIVariable::Table table;
  RunInside(onObject, [&](CompiledAIModel& code) {
    const auto tableHandle =
        static_cast<uint32_t>(Context()->CreateHandle(AIScriptContext::kHandleTable, &table, false));
    // The table handle cannot travel: it logs one error and arrives as nil, while the number and
    // the string pass. In the second event the object handle arrives as a new handle, h1, of the
    // receiving call.
    code.SendEvent3(Str("onEcho"), Num(2.5f), Value::MakeHandle(tableHandle), Str("s"));
    code.SendEvent3(Str("onEcho"), Value::MakeBoolean(true), code.GetObject(), Value());
  });
  ASSERT_EQ(1u, log.Errors().size());
  EXPECT_EQ("Unsupported handle argument type : only use object handles", log.Errors()[0]);
  Trace().clear();
  ASSERT_TRUE(Messages()->Flush());
  // Object arguments arrive as new handles of the handler's own call (1 each).
  EXPECT_EQ((std::vector<std::string>{"onEcho(2.5,nil,\"s\")", "onEcho(true,h1,nil)"}), Trace());
}

TEST_F(CompiledAIModelTest, StateChangesAreQueuedAndPostedOnesWaitForTheirDelay) {
  // A second resource of the same short name, with an initial state.
  AIModel* withStates = MakeModel("CompiledProbe", "stIdle");
  ASSERT_NE(withStates, nullptr);
  GamePlayer* other = game_->CreatePlayer(8, 0, 0);
  ASSERT_NE(other, nullptr);
  AIInstance* instance = other->GetAIController()->AddAIInstance(withStates);
  ASSERT_NE(instance, nullptr);
  // The first frame enters the initial state.
  ASSERT_TRUE(instance->RunOneFrame());
  EXPECT_EQ((std::vector<std::string>{"stIdle.onEnter"}), Trace());
  Trace().clear();

  // ChangeState is queued: the state is still stIdle until the flush, which runs stIdle.onLeave
  // and then stBusy.onEnter.
  RunInside(instance, [&](CompiledAIModel& code) { code.ChangeState(Str("stBusy")); });
  EXPECT_EQ(withStates->FindState("stIdle"), instance->GetCurrentState());
  ASSERT_TRUE(Messages()->Flush());
  EXPECT_EQ((std::vector<std::string>{"onRun()", "stIdle.onLeave", "stBusy.onEnter"}), Trace());
  EXPECT_EQ(withStates->FindState("stBusy"), instance->GetCurrentState());

  // Delays: a number, a numeric text, a text that is not a number (0).
  Trace().clear();
  RunInside(instance, [&](CompiledAIModel& code) {
    // The state change waits 0.5 (read from the text "0.5") and the first event waits 0.25.
    // "0.25x" is not a number, so that event has delay 0.
    code.PostChangeState(Str("0.5"), Str("stIdle"));
    code.PostEvent1(Num(0.25f), Str("onEcho"), Num(1.0f));
    code.PostEvent1(Str("0.25x"), Str("onEcho"), Num(0.0f));
  });
  // After 0.1 only the delay-0 event is due. At 0.3 in total the 0.25 event arrives, and at 0.6
  // the 0.5 state change runs. The "onRun()" entries come from RunInside after the trace was
  // cleared.
  ASSERT_TRUE(Messages()->AdvanceDelayedMessages(0.1f));
  ASSERT_TRUE(Messages()->Flush());
  EXPECT_EQ((std::vector<std::string>{"onRun()", "onEcho(0)"}), Trace());
  ASSERT_TRUE(Messages()->AdvanceDelayedMessages(0.2f));
  ASSERT_TRUE(Messages()->Flush());
  EXPECT_EQ((std::vector<std::string>{"onRun()", "onEcho(0)", "onEcho(1)"}), Trace());
  ASSERT_TRUE(Messages()->AdvanceDelayedMessages(0.3f));
  ASSERT_TRUE(Messages()->Flush());
  EXPECT_EQ((std::vector<std::string>{"onRun()", "onEcho(0)", "onEcho(1)", "stBusy.onLeave", "stIdle.onEnter"}),
            Trace());
}

}  // namespace
