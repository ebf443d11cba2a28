// AI model files of every version, read, written and bound to compiled
// models. Files are written by an independent builder (python struct
// packing) rather than by the engine's own writer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/AI/AIModelTestSupport.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GameFactory.h"
#include "HighLevel/Scripting/Script.h"
#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLObject.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"

namespace {

using namespace Mirovia::EngineCore;
using AIModelTestSupport::BuildModelFiles;
using AIModelTestSupport::MakeModel;
using AIModelTestSupport::ModelHome;
using AIModelTestSupport::ModelPtr;
using GameTestSupport::ReadFile;
using KernelTestSupport::LogCapture;

// ---- a compiled model to bind against ----

class CompiledDoor : public CompiledAIModel {
 public:
  // Every compiled hook here does nothing and returns 0. The tests compare only their addresses,
  // through kEnter to kHandle, against the native pointers that binding stores in states and
  // handlers.
  int Enter(int, const QVXX::AIVariable*, QVXX::AIVariable*) { return 0; }
  int Loop(int, const QVXX::AIVariable*, QVXX::AIVariable*) { return 0; }
  int Leave(int, const QVXX::AIVariable*, QVXX::AIVariable*) { return 0; }
  int Handle(int, const QVXX::AIVariable*, QVXX::AIVariable*) { return 0; }
};

// The member pointers are cast once to CompiledAIFunction, so the row tables can hold them and the
// tests can compare bound hooks against these exact values.
const CompiledAIFunction kEnter = static_cast<CompiledAIFunction>(&CompiledDoor::Enter);
const CompiledAIFunction kLoop = static_cast<CompiledAIFunction>(&CompiledDoor::Loop);
const CompiledAIFunction kLeave = static_cast<CompiledAIFunction>(&CompiledDoor::Leave);
const CompiledAIFunction kHandle = static_cast<CompiledAIFunction>(&CompiledDoor::Handle);

// The third row lacks its onLeave: the table ends there.
const CompiledAIStateRow* DoorStates() {
  // Rows are taken in order. The empty row is the normal end marker, but the null onLeave ends
  // reading earlier. Because of that, stBroken and stNever are both never added, and
  // BindingTakesTheCompiledRowsUpToTheirEnd expects FindState to return -1 for each.
  static const CompiledAIStateRow rows[] = {{"stClosed", kEnter, kLoop, kLeave},
                                            {"stOpen", kEnter, kLoop, kLeave},
                                            {"stBroken", kEnter, kLoop, nullptr},
                                            {"stNever", kEnter, kLoop, kLeave},
                                            {"", nullptr, nullptr, nullptr}};
  return rows;
}

// The null function of onNull ends the table in the same way, so onNull and onAfter after it are
// never added. Only onInit and onKnock are bound.
const CompiledAIHandlerRow* DoorHandlers() {
  static const CompiledAIHandlerRow rows[] = {
      {"onInit", kHandle}, {"onKnock", kHandle}, {"onNull", nullptr}, {"onAfter", kHandle}, {"", nullptr}};
  return rows;
}

// Type 9 is no engine type: the template is added but keeps its value.
const CompiledAIVariableRow* DoorVariables() {
  // In the binding tests, code 1 comes out as a number template and code 2 as a string. nAfter,
  // which sits after bStop, is never added.
  static const CompiledAIVariableRow rows[] = {{"nHealth", 1}, {"sLabel", 2}, {"xOdd", 9},
                                               {"bStop", 0},   {"nAfter", 1}, {"", 0}};
  return rows;
}

// Registration runs during static initialisation and is keyed by the short name. Any model whose
// short name is aiModelFileTestDoor gets this factory, whatever directory it sits in. The tests
// assert that the result is 1.
const int kDoorRegistered = RegisterCompiledAIModel(&CreateCompiledAIModel<CompiledDoor>, &DoorStates, &DoorHandlers,
                                                    &DoorVariables, "aiModelFileTestDoor");

// ---- fixture ----

class AIModelFileTest : public ::testing::Test {
 protected:
  // Each test starts with a new ModelHome and drops it in TearDown. A test that needs another home
  // replaces it itself, as RunModeZeroCopiesLegacyScriptsWhichFails does.
  void SetUp() override { home_ = std::make_unique<ModelHome>(); }
  void TearDown() override { home_.reset(); }

  // Each pair is a builder recipe and a model name, and the name is turned into that model's path
  // under the home. Because ASSERT_TRUE sits inside a void helper, a failed build leaves only the
  // helper and the calling test carries on.
  void Build(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::pair<std::string, std::string>> paths;
    for (const auto& file : files) paths.push_back({file.first, home_->ModelPath(file.second)});
    ASSERT_TRUE(BuildModelFiles(home_->Home(), paths));
  }
  // The rich version 10 file's xmlRef names the template "settings", so the template must exist
  // before that file loads. Its text is the empty element <settings/>.
  void WriteSettingsTemplate() {
    GameTestSupport::WriteFile(home_->ResourcePath(ResourceType::kXMLTemplate, "settings"),
                               std::vector<uint8_t>{'<', 's', 'e', 't', 't', 'i', 'n', 'g', 's', '/', '>'});
  }
  // A model made by hand and loaded from its file, outside the factory.
  static ModelPtr LoadUnshared(const std::string& name, bool* loaded) {
    // If MakeModel returns null, the && short-circuits: Load is never called, *loaded is false and
    // the null model is returned.
    ModelPtr model = MakeModel(name.c_str());
    *loaded = model && model->Load();
    return model;
  }

  // Recreated for every test and dropped in TearDown.
  std::unique_ptr<ModelHome> home_;
};

// A null script maps to "(none)", so a failed EXPECT_EQ shows a readable name rather than crashing
// on a null dereference.
std::string ScriptName(const Script* script) { return script ? script->GetName().GetBuffer() : "(none)"; }

// Missing names give null, which lets callers ASSERT_NE before dereferencing. The index is used
// only when FindVariable reports a hit.
const AIVariableTemplate* Variable(const ModelPtr& model, const char* name) {
  uint32_t index = 0;
  return model->FindVariable(name, index) ? model->GetVariableTemplateAt(index) : nullptr;
}

// FindState returns -1 for a missing name. The negative case is turned into null before the cast
// to unsigned, which would otherwise yield a huge index.
const AIState* State(const ModelPtr& model, const char* name) {
  const int32_t index = model->FindState(name);
  return index < 0 ? nullptr : model->GetStateAt(static_cast<uint32_t>(index));
}

TEST_F(AIModelFileTest, RichFilesOfEveryVersionLoad) {
  std::vector<std::pair<std::string, std::string>> files;
  // Recipe rich<n> writes format version n for n from 0 to 10, under the names Rich_v0 to
  // Rich_v10.
  for (int v = 0; v <= 10; ++v) files.push_back({"rich" + std::to_string(v), "Rich_v" + std::to_string(v)});
  Build(files);
  WriteSettingsTemplate();

  for (int v = 0; v <= 10; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    const std::string name = "Rich_v" + std::to_string(v);
    ModelPtr model = MakeModel(name.c_str());
    ASSERT_NE(model, nullptr);
    // Versions below 4 store no attribute word, so the 77 set here survives Load. From version 4
    // on, the file's own word replaces it.
    model->SetAttributeWord(77);  // a file without a word keeps this one
    ASSERT_TRUE(model->Load());

    EXPECT_EQ(model->GetAttributeWord(), v >= 4 ? 0xA1B2C3D4u : 77u);
    // Below version 5 the six variables are nScore, sName, bAlive, oTarget, tItems and nExtra.
    // From 5 on, nExtra gives way to htMap, zOdd, xmlDoc and xmlRef, which makes nine. The
    // duplicate nScore adds nothing to either count.
    EXPECT_EQ(model->GetVariableCount(), v >= 5 ? 9u : 6u);

    // The first entry of a name wins; the duplicate's "dup" text never shows.
    const AIVariableTemplate* score = Variable(model, "nScore");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->GetValue().GetType(), AIVariable::kTypeNumber);
    EXPECT_EQ(score->GetValue().GetNumberValue(), 5.5f);
    EXPECT_STREQ(score->GetAttributeTextA().GetBuffer(), "attrA");
    // The two attribute bytes and the second attribute text are stored only from version 7. Older
    // files leave them at 0, 0 and empty.
    EXPECT_EQ(score->GetAttributeByteA(), v >= 7 ? 1 : 0);
    EXPECT_EQ(score->GetAttributeByteB(), v >= 7 ? 2 : 0);
    EXPECT_STREQ(score->GetAttributeTextB().GetBuffer(), v >= 7 ? "attrB" : "");

    ASSERT_NE(Variable(model, "sName"), nullptr);
    EXPECT_STREQ(Variable(model, "sName")->GetValue().GetStringValue().GetBuffer(), "hero");
    ASSERT_NE(Variable(model, "bAlive"), nullptr);
    EXPECT_TRUE(Variable(model, "bAlive")->GetValue().GetBooleanValue());
    ASSERT_NE(Variable(model, "oTarget"), nullptr);
    EXPECT_EQ(Variable(model, "oTarget")->GetValue().GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(Variable(model, "oTarget")->GetValue().GetObjectID(), 0u);

    const AIVariableTemplate* items = Variable(model, "tItems");
    ASSERT_NE(items, nullptr);
    const AIVariable::Table* table = items->GetValue().GetTableValue();
    ASSERT_NE(table, nullptr);
    // Table contents are stored from version 6: the number 1, the string "x", and a nested table
    // holding true. Older files still give a table value, but an empty one.
    if (v >= 6) {
      ASSERT_EQ(table->GetCount(), 3u);
      EXPECT_EQ((*table)[0].GetNumberValue(), 1.0f);
      EXPECT_STREQ((*table)[1].GetStringValue().GetBuffer(), "x");
      ASSERT_NE((*table)[2].GetTableValue(), nullptr);
      ASSERT_EQ((*table)[2].GetTableValue()->GetCount(), 1u);
      EXPECT_TRUE((*(*table)[2].GetTableValue())[0].GetBooleanValue());
    } else {
      EXPECT_EQ(table->GetCount(), 0u);
    }

    if (v >= 5) {
      ASSERT_NE(Variable(model, "htMap"), nullptr);
      ASSERT_NE(Variable(model, "htMap")->GetValue().GetHashTableValue(), nullptr);
      EXPECT_EQ(Variable(model, "htMap")->GetValue().GetHashTableValue()->GetCount(), 0u);
      // An unknown declared type reads as nil, its attribute kept.
      ASSERT_NE(Variable(model, "zOdd"), nullptr);
      EXPECT_EQ(Variable(model, "zOdd")->GetValue().GetType(), AIVariable::kTypeNil);
      EXPECT_STREQ(Variable(model, "zOdd")->GetAttributeTextA().GetBuffer(), "odd");

      // The XML text is stored from version 8. Versions 5 to 7 give an XML object that exists but
      // holds nothing.
      const XMLObject* doc = Variable(model, "xmlDoc")->GetValue().GetXMLValue();
      ASSERT_NE(doc, nullptr);
      const XMLNode* root = doc->GetRootElement();
      if (v >= 8) {
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->GetName().GetBuffer(), "root");
        EXPECT_NE(root->GetAttribute("a"), nullptr);
      } else {
        EXPECT_TRUE(doc->IsEmpty());
      }
      // "settings" names a template only at version 10; at 8 and 9 it is
      // taken for XML text, which does not parse.
      const XMLObject* ref = Variable(model, "xmlRef")->GetValue().GetXMLValue();
      ASSERT_NE(ref, nullptr);
      // Versions 5 to 7 also take the else branch, with no template and no root.
      if (v == 10) {
        ASSERT_NE(ref->GetTemplate(), nullptr);
        EXPECT_STREQ(ref->GetTemplate()->GetName().GetBuffer(), "settings");
        ASSERT_NE(ref->GetRootElement(), nullptr);
        EXPECT_STREQ(ref->GetRootElement()->GetName().GetBuffer(), "settings");
      } else {
        EXPECT_EQ(ref->GetTemplate(), nullptr);
        EXPECT_EQ(ref->GetRootElement(), nullptr);
      }
    } else {
      ASSERT_NE(Variable(model, "nExtra"), nullptr);
      EXPECT_EQ(Variable(model, "nExtra")->GetValue().GetNumberValue(), 7.0f);
    }

    // Functions: both parts of the old layout fill the one table.
    ASSERT_EQ(model->GetFunctionCount(), 2u);
    ASSERT_NE(model->FindFunction("fnA"), nullptr);
    ASSERT_NE(model->FindFunction("fnB"), nullptr);
    // Script names are the model name plus a kind and the member name. Below version 5 the kinds
    // are BaseFunction and MetaFunction; from version 5 both are Function.
    EXPECT_EQ(ScriptName(model->FindFunction("fnA")->GetScript()),
              name + (v >= 5 ? "_Function_fnA" : "_BaseFunction_fnA"));
    EXPECT_EQ(ScriptName(model->FindFunction("fnB")->GetScript()),
              name + (v >= 5 ? "_Function_fnB" : "_MetaFunction_fnB"));

    ASSERT_EQ(model->GetStateCount(), 2u);
    const AIState* idle = State(model, "stIdle");
    ASSERT_NE(idle, nullptr);
    // State flags are stored from version 9. For example, stIdle reads 5 and stRun reads 2 there,
    // while older files give 0 for both.
    EXPECT_EQ(idle->GetFlags(), v >= 9 ? 5 : 0);
    EXPECT_EQ(State(model, "stRun")->GetFlags(), v >= 9 ? 2 : 0);
    // Below version 5 state scripts use the BaseState kind, from 5 the State kind. Each name ends
    // in the event name.
    const std::string statePrefix = name + (v >= 5 ? "_State_stIdle_" : "_BaseState_stIdle_");
    EXPECT_EQ(ScriptName(idle->GetOnEnterScript()), statePrefix + "onEnter");
    EXPECT_EQ(ScriptName(idle->GetOnLoopScript()), statePrefix + "onLoop");
    EXPECT_EQ(ScriptName(idle->GetOnLeaveScript()), statePrefix + "onLeave");
    EXPECT_EQ(idle->GetNativeOnEnter(), nullptr);
    EXPECT_STREQ(model->GetInitialStateName().GetBuffer(), "stRun");

    // Handler flags: stored from version 3 on, else derived from the name.
    ASSERT_EQ(model->GetHandlerCount(), 2u);
    // Worked values: from version 5, onInit reads 4 and onAttack 2. At versions 3 and 4 the file
    // stores 4 and 6. Below 3, the built-in onInit gets 0 and the custom onAttack gets 2.
    const uint8_t initFlags = v >= 5 ? 4 : v >= 3 ? 4 : 0;
    const uint8_t attackFlags = v >= 5 ? 2 : v >= 3 ? 6 : 2;
    ASSERT_NE(model->FindHandler("onInit"), nullptr);
    EXPECT_EQ(model->FindHandler("onInit")->GetFlags(), initFlags);
    EXPECT_EQ(model->FindHandler("onAttack")->GetFlags(), attackFlags);
    EXPECT_EQ(ScriptName(model->FindHandler("onAttack")->GetScript()),
              name + (v >= 5 ? "_Handler_onAttack" : "_MetaHandler_onAttack"));
    EXPECT_EQ(model->GetCompiledFactory(), nullptr);
    EXPECT_EQ(model->GetAPIFunctionsDependencyCount(), 0u);
    EXPECT_EQ(model->GetAPIConstantsDependencyCount(), 0u);
  }
}

TEST_F(AIModelFileTest, RunModeZeroCopiesLegacyScriptsWhichFails) {
  home_.reset();
  home_ = std::make_unique<ModelHome>(0);
  // Old is the version 2 file, with legacy script names. New is the version 10 file, whose scripts
  // already carry current names.
  Build({{"rich2", "Old"}, {"rich10", "New"}});
  ModelPtr old = home_->GetModel("Old");
  ASSERT_NE(old, nullptr);
  // The copy to the current name fails (no file copy here): no scripts.
  EXPECT_EQ(old->FindFunction("fnA")->GetScript(), nullptr);
  EXPECT_EQ(State(old, "stIdle")->GetOnLoopScript(), nullptr);
  EXPECT_EQ(old->FindHandler("onAttack")->GetScript(), nullptr);
  ModelPtr fresh = home_->GetModel("New");
  ASSERT_NE(fresh, nullptr);
  // The current-format file needs no copy, so its scripts resolve normally.
  EXPECT_EQ(ScriptName(fresh->FindFunction("fnA")->GetScript()), "New_Function_fnA");
}

// The "clean" recipe is a file that the engine's writer reproduces byte for byte after loading it.
TEST_F(AIModelFileTest, SaveGivesTheBuilderBytesBack) {
  Build({{"clean", "Clean"}});
  WriteSettingsTemplate();
  const std::vector<uint8_t> built = ReadFile(home_->ModelPath("Clean"));
  ASSERT_FALSE(built.empty());
  ModelPtr model = home_->GetModel("Clean");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetVariableCount(), 10u);
  // Removing the file first makes the final comparison read only what Save wrote, not bytes left
  // over from the builder.
  std::filesystem::remove(home_->ModelPath("Clean"));
  ASSERT_TRUE(model->Save());
  EXPECT_EQ(ReadFile(home_->ModelPath("Clean")), built);
}

TEST_F(AIModelFileTest, HandBuiltModelSurvivesSaveAndLoad) {
  ModelPtr model = MakeModel("Levels/Hand");
  ASSERT_NE(model, nullptr);
  // The model's name has a directory part, and that directory is created before Save writes the
  // file.
  home_->MakeModelDirectory("Levels/Hand");
  model->SetAttributeWord(0xDEADBEEF);
  AIVariable number;
  number.SetNumberValue(-2.25f);
  ASSERT_TRUE(model->AddVariable("nSpeed", number));
  AIVariable text;
  // The string holds UTF-8 bytes above 127. They must come back unchanged.
  text.SetStringValue("caf\xC3\xA9");
  ASSERT_TRUE(model->AddVariable("sWord", text));
  AIVariable nested;
  nested.SetType(AIVariable::kTypeTable);
  AIVariable inner;
  inner.SetType(AIVariable::kTypeTable);
  inner.GetTableValue()->Add(text);
  nested.GetTableValue()->Add(number);
  nested.GetTableValue()->Add(inner);
  ASSERT_TRUE(model->AddVariable("tNested", nested));
  AIVariable xml;
  xml.SetType(AIVariable::kTypeXML);
  ASSERT_TRUE(xml.GetXMLValue()->CreateFromString("<cfg><item k=\"v\"/></cfg>"));
  ASSERT_TRUE(model->AddVariable("xmlCfg", xml));
  // Index 0 is nSpeed, because the tables keep names in byte order and 'n' sorts before 's', 't'
  // and 'x'.
  model->GetVariableTemplateAt(0)->SetAttributeByteA(9);
  model->GetVariableTemplateAt(0)->SetAttributeTextB("tail");
  ASSERT_TRUE(model->AddFunction("fnJump"));
  ASSERT_TRUE(model->AddState("stWalk", AIState::kFlagNoOnLoop));
  ASSERT_TRUE(model->AddState("stFly", AIState::kFlagNoOnEnter | AIState::kFlagNoOnLeave));
  // An unknown state name is refused, and the initial name stays empty.
  EXPECT_FALSE(model->SetInitialStateName("stSwim"));
  EXPECT_TRUE(model->GetInitialStateName().IsEmpty());
  ASSERT_TRUE(model->SetInitialStateName("stFly"));
  // Handler flags are written exactly as given, including kFlagFromFile on the built-in onInit.
  ASSERT_TRUE(model->AddHandler("onJump", AIHandler::kFlagCustom));
  ASSERT_TRUE(model->AddHandler("onInit", AIHandler::kFlagFromFile));
  ASSERT_TRUE(model->Save());

  bool loaded = false;
  // A second model read from the file is compared with the one in memory. The comparison therefore
  // covers only what Save wrote.
  ModelPtr back = LoadUnshared("Levels/Hand", &loaded);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(back->GetAttributeWord(), 0xDEADBEEFu);
  ASSERT_EQ(back->GetVariableCount(), model->GetVariableCount());
  // The names are compared position by position, so the order after loading must equal the saved
  // order.
  for (uint32_t i = 0; i < model->GetVariableCount(); ++i) {
    SCOPED_TRACE(model->GetVariableName(i).GetBuffer());
    EXPECT_TRUE(back->GetVariableName(i) == model->GetVariableName(i));
    const AIVariableTemplate* a = model->GetVariableTemplateAt(i);
    const AIVariableTemplate* b = back->GetVariableTemplateAt(i);
    EXPECT_EQ(b->GetValue().GetType(), a->GetValue().GetType());
    EXPECT_EQ(b->GetAttributeByteA(), a->GetAttributeByteA());
    EXPECT_TRUE(b->GetAttributeTextB() == a->GetAttributeTextB());
  }
  EXPECT_EQ(Variable(back, "nSpeed")->GetValue().GetNumberValue(), -2.25f);
  EXPECT_STREQ(Variable(back, "sWord")->GetValue().GetStringValue().GetBuffer(), "caf\xC3\xA9");
  const AIVariable::Table* table = Variable(back, "tNested")->GetValue().GetTableValue();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->GetCount(), 2u);
  ASSERT_NE((*table)[1].GetTableValue(), nullptr);
  EXPECT_STREQ((*(*table)[1].GetTableValue())[0].GetStringValue().GetBuffer(), "caf\xC3\xA9");
  const XMLObject* cfg = Variable(back, "xmlCfg")->GetValue().GetXMLValue();
  ASSERT_NE(cfg, nullptr);
  ASSERT_NE(cfg->GetRootElement(), nullptr);
  EXPECT_STREQ(cfg->GetRootElement()->GetName().GetBuffer(), "cfg");
  ASSERT_EQ(back->GetFunctionCount(), 1u);
  EXPECT_EQ(ScriptName(back->FindFunction("fnJump")->GetScript()), "Levels/Hand_Function_fnJump");
  EXPECT_EQ(State(back, "stWalk")->GetFlags(), AIState::kFlagNoOnLoop);
  EXPECT_EQ(State(back, "stFly")->GetFlags(), AIState::kFlagNoOnEnter | AIState::kFlagNoOnLeave);
  EXPECT_STREQ(back->GetInitialStateName().GetBuffer(), "stFly");
  EXPECT_EQ(back->FindHandler("onJump")->GetFlags(), AIHandler::kFlagCustom);
  EXPECT_EQ(back->FindHandler("onInit")->GetFlags(), AIHandler::kFlagFromFile);
}

TEST_F(AIModelFileTest, BadFilesFailOrStopAtTheirData) {
  Build({{"truncated", "Truncated"}, {"huge_table", "HugeTable"}, {"no_initial", "NoInitial"}, {"rich10", "Newer"}});
  const std::string bad = home_->ModelPath("BadTag");
  // The file has an unknown tag, then a version byte and a 32-bit zero. Loading must reject it as
  // corrupted.
  GameTestSupport::WriteFile(bad, GameTestSupport::ByteWriter().Str("XYZ").U8(10).U32(0).Bytes());
  // The newer version: the builder's version 10 bytes relabelled 11.
  std::vector<uint8_t> newer = ReadFile(home_->ModelPath("Newer"));
  ASSERT_GT(newer.size(), 8u);
  // In the builder's layout the version sits at byte 7, and the size assertion guarantees that
  // byte exists.
  newer[7] = 11;
  GameTestSupport::WriteFile(home_->ModelPath("Newer"), newer);

  LogCapture log;
  // The timer covers both the truncated and the huge-table loads. The later two-second bound shows
  // that huge claimed counts do not make the loader work per claimed entry.
  const auto start = std::chrono::steady_clock::now();
  bool loaded = false;
  ModelPtr truncated = LoadUnshared("Truncated", &loaded);
  // A cut-off file still loads. What was read before the cut is kept, here the attribute word 7,
  // and no variables are read.
  EXPECT_TRUE(loaded);
  EXPECT_EQ(truncated->GetVariableCount(), 0u);
  EXPECT_EQ(truncated->GetAttributeWord(), 7u);

  ModelPtr huge = LoadUnshared("HugeTable", &loaded);
  EXPECT_TRUE(loaded);
  ASSERT_NE(Variable(huge, "tBig"), nullptr);
  // tBig claims an enormous count but its data ends at once, so the table comes back with zero
  // entries.
  EXPECT_EQ(Variable(huge, "tBig")->GetValue().GetTableValue()->GetCount(), 0u);
  // Claimed counts of two thousand million entries end with the data.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  ModelPtr noInitial = LoadUnshared("NoInitial", &loaded);
  EXPECT_TRUE(loaded);
  // The one state loads, and the initial state name stays empty.
  EXPECT_EQ(noInitial->GetStateCount(), 1u);
  EXPECT_TRUE(noInitial->GetInitialStateName().IsEmpty());

  ModelPtr newer11 = LoadUnshared("Newer", &loaded);
  EXPECT_TRUE(loaded);
  // A version 11 file is still read with the version 10 layout, giving the same nine variables and
  // two handlers, and only a warning is logged.
  EXPECT_EQ(newer11->GetVariableCount(), 9u);
  EXPECT_EQ(newer11->GetHandlerCount(), 2u);
  EXPECT_TRUE(log.HasWarning("Trying to load resource file 'Newer' which has been saved in a more recent format"));

  // A missing file or a bad tag: false, the tables as they were.
  for (const char* name : {"Missing", "BadTag"}) {
    SCOPED_TRACE(name);
    ModelPtr model = MakeModel(name);
    ASSERT_NE(model, nullptr);
    // Filling a state first shows that a failed Load leaves the existing tables and initial name
    // untouched.
    ASSERT_TRUE(model->AddState("stKeep"));
    ASSERT_TRUE(model->SetInitialStateName("stKeep"));
    EXPECT_FALSE(model->Load());
    EXPECT_EQ(model->GetStateCount(), 1u);
    EXPECT_STREQ(model->GetInitialStateName().GetBuffer(), "stKeep");
  }
  EXPECT_TRUE(log.HasWarning("Trying to load corrupted resource file 'BadTag'"));
}

TEST_F(AIModelFileTest, BindingTakesTheCompiledRowsUpToTheirEnd) {
  ASSERT_EQ(kDoorRegistered, 1);
  // The same door file is placed under two names. Only the second equals the registered short
  // name, and binding matches both.
  Build({{"door", "Game/Models/aiModelFileTestDoor"}, {"door", "aiModelFileTestDoor"}});
  for (const std::string name : {"Game/Models/aiModelFileTestDoor", "aiModelFileTestDoor"}) {
    SCOPED_TRACE(name);
    ModelPtr model = home_->GetModel(name);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetShortName().GetBuffer(), "aiModelFileTestDoor");
    EXPECT_EQ(model->GetCompiledFactory(), &CreateCompiledAIModel<CompiledDoor>);
    // File functions keep their scripts after binding.
    EXPECT_EQ(ScriptName(model->FindFunction("open")->GetScript()), name + "_Function_open");

    // States: the file's stClosed bound, stOpen added, rows from stBroken
    // on never read, stOld kept without compiled code.
    EXPECT_EQ(model->GetStateCount(), 3u);
    const AIState* closed = State(model, "stClosed");
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->GetNativeOnEnter(), kEnter);
    EXPECT_EQ(closed->GetNativeOnLoop(), kLoop);
    EXPECT_EQ(closed->GetNativeOnLeave(), kLeave);
    // stClosed keeps its file scripts beside the native hooks. stOpen comes only from a row, so it
    // has no scripts.
    EXPECT_EQ(ScriptName(closed->GetOnEnterScript()), name + "_State_stClosed_onEnter");
    const AIState* open = State(model, "stOpen");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetNativeOnLeave(), kLeave);
    EXPECT_EQ(open->GetOnEnterScript(), nullptr);
    EXPECT_EQ(model->FindState("stBroken"), -1);
    EXPECT_EQ(model->FindState("stNever"), -1);
    EXPECT_EQ(State(model, "stOld")->GetNativeOnEnter(), nullptr);
    EXPECT_NE(State(model, "stOld")->GetOnEnterScript(), nullptr);

    // Handlers: the custom bit recomputed where a row binds, kept elsewhere.
    EXPECT_EQ(model->GetHandlerCount(), 3u);
    // onInit is built-in, so its custom bit is cleared and kFlagFromFile is left. onKnock comes
    // from a row and is custom. onAttack comes only from the file, with no native function and its
    // flags left at 0.
    EXPECT_EQ(model->FindHandler("onInit")->GetNativeFunction(), kHandle);
    EXPECT_EQ(model->FindHandler("onInit")->GetFlags(), AIHandler::kFlagFromFile);
    EXPECT_EQ(model->FindHandler("onKnock")->GetNativeFunction(), kHandle);
    EXPECT_EQ(model->FindHandler("onKnock")->GetFlags(), AIHandler::kFlagCustom);
    EXPECT_EQ(model->FindHandler("onAttack")->GetNativeFunction(), nullptr);
    EXPECT_EQ(model->FindHandler("onAttack")->GetFlags(), 0);
    EXPECT_EQ(model->FindHandler("onNull"), nullptr);
    EXPECT_EQ(model->FindHandler("onAfter"), nullptr);

    // Variables: a string over the file's number 5 loses the default.
    EXPECT_EQ(model->GetVariableCount(), 4u);
    EXPECT_EQ(Variable(model, "sLabel")->GetValue().GetType(), AIVariable::kTypeString);
    EXPECT_TRUE(Variable(model, "sLabel")->GetValue().GetStringValue().IsEmpty());
    // nKeep exists only in the file, so it keeps its value of 3.
    EXPECT_EQ(Variable(model, "nKeep")->GetValue().GetNumberValue(), 3.0f);
    EXPECT_EQ(Variable(model, "nHealth")->GetValue().GetType(), AIVariable::kTypeNumber);
    EXPECT_EQ(Variable(model, "xOdd")->GetValue().GetType(), AIVariable::kTypeNumber);
    EXPECT_EQ(Variable(model, "nAfter"), nullptr);
    EXPECT_STREQ(model->GetInitialStateName().GetBuffer(), "stClosed");
  }
}

TEST_F(AIModelFileTest, FilesOfEveryVersionBindToTheCompiledModel) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int v = 0; v <= 10; ++v)
    files.push_back({"rich" + std::to_string(v), "V" + std::to_string(v) + "/aiModelFileTestDoor"});
  Build(files);
  for (int v = 0; v <= 10; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    const std::string name = "V" + std::to_string(v) + "/aiModelFileTestDoor";
    ModelPtr model = home_->GetModel(name);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetCompiledFactory(), &CreateCompiledAIModel<CompiledDoor>);
    // The file's members stay with their scripts; the compiled ones join.
    EXPECT_EQ(model->GetStateCount(), 4u);
    EXPECT_EQ(State(model, "stOpen")->GetNativeOnEnter(), kEnter);
    EXPECT_EQ(State(model, "stIdle")->GetNativeOnEnter(), nullptr);
    EXPECT_NE(State(model, "stIdle")->GetOnLoopScript(), nullptr);
    EXPECT_STREQ(model->GetInitialStateName().GetBuffer(), "stRun");
    // onInit: bound, and its custom bit cleared whatever the file said.
    ASSERT_NE(model->FindHandler("onInit"), nullptr);
    EXPECT_EQ(model->FindHandler("onInit")->GetNativeFunction(), kHandle);
    EXPECT_EQ(model->FindHandler("onInit")->GetFlags() & AIHandler::kFlagCustom, 0);
    EXPECT_NE(model->FindHandler("onInit")->GetScript(), nullptr);
    // onKnock comes from a row at every version. The file's onAttack stays unbound.
    EXPECT_EQ(model->FindHandler("onKnock")->GetFlags(), AIHandler::kFlagCustom);
    EXPECT_EQ(model->FindHandler("onAttack")->GetNativeFunction(), nullptr);
    EXPECT_EQ(Variable(model, "sLabel")->GetValue().GetType(), AIVariable::kTypeString);
    // nScore exists only in the file and keeps its 5.5 at every version.
    EXPECT_EQ(Variable(model, "nScore")->GetValue().GetNumberValue(), 5.5f);
  }
}

// Lookups remember where a name lay, by the address of its text. A reload
// that puts new records before the old ones must not leave them pointing at
// the old positions or at the freed keys (ASan watches the latter).
TEST_F(AIModelFileTest, ReloadForgetsWhereNamesLay) {
  // Each suffix puts the same text into all three tables, for example nC, stC and onC for "C".
  const auto fill = [](AIModel* model, const std::vector<const char*>& suffixes) {
    for (const char* suffix : suffixes) {
      ASSERT_TRUE(model->AddVariable(String((std::string("n") + suffix).c_str()), AIVariable()));
      ASSERT_TRUE(model->AddState(String((std::string("st") + suffix).c_str())));
      ASSERT_TRUE(model->AddHandler(String((std::string("on") + suffix).c_str()), AIHandler::kFlagCustom));
    }
  };
  ModelPtr model = MakeModel("Cache/Moving");
  ASSERT_NE(model, nullptr);
  home_->MakeModelDirectory("Cache/Moving");
  // After this, nC, stC and onC sit at index 1, behind the B records.
  fill(model.get(), {"B", "C"});
  ASSERT_TRUE(model->Save());

  // The same literals each time: the lookups below hit what these remembered.
  uint32_t index = 0;
  ASSERT_TRUE(model->FindVariable("nC", index));
  EXPECT_EQ(1u, index);
  EXPECT_EQ(1, model->FindState("stC"));
  EXPECT_EQ(model->GetHandlerAt(1), model->FindHandler("onC"));

  {
    // A second model with the same name writes A, B and C. Reloading the first model then puts the
    // A records in front, so C moves from index 1 to 2 while the lookups still remember index 1.
    ModelPtr writer = MakeModel("Cache/Moving");
    ASSERT_NE(writer, nullptr);
    fill(writer.get(), {"A", "B", "C"});
    ASSERT_TRUE(writer->Save());
  }
  ASSERT_TRUE(model->Reload());
  ASSERT_EQ(3u, model->GetVariableCount());
  ASSERT_TRUE(model->FindVariable("nC", index));
  EXPECT_EQ(2u, index);
  EXPECT_STREQ("nC", model->GetVariableName(index).GetBuffer());
  // The length counts the terminating NUL: "nC" is 2 bytes plus 1, so 3.
  ASSERT_TRUE(model->FindVariable("nC", 3, index));
  EXPECT_EQ(2u, index);
  EXPECT_EQ(2, model->FindState("stC"));
  EXPECT_EQ(model->GetHandlerAt(2), model->FindHandler("onC"));
  EXPECT_STREQ("onC", model->GetHandlerName(2).GetBuffer());
}

TEST_F(AIModelFileTest, ReloadUnregistersAndRegistersAgain) {
  Build({{"door", "aiModelFileTestDoor"}, {"rich10", "Unbound"}});
  // The host game is written and made current, so models register with its script context when
  // they load.
  GameTestSupport::WriteFile(home_->GamePath("Host"),
                             GameTestSupport::BuildGameFile(GameTestSupport::GameFileSpec(), 18));
  Game* game = Kernel::GetInstance()->GetGameFactory()->GetGame("Host");
  ASSERT_NE(game, nullptr);
  Kernel::GetInstance()->SetCurrentGame(game);
  AIScriptContext* context = game->GetScriptContext();
  ASSERT_NE(context, nullptr);

  LogCapture log;
  ModelPtr door = home_->GetModel("aiModelFileTestDoor");
  ASSERT_NE(door, nullptr);
  EXPECT_TRUE(context->IsAIModelRegistered(door.get()));
  EXPECT_TRUE(log.HasMessage("Registered AIModel 'aiModelFileTestDoor'"));

  // A model without compiled code loads, and the context refuses it.
  ModelPtr unbound = home_->GetModel("Unbound");
  ASSERT_NE(unbound, nullptr);
  EXPECT_EQ(unbound->GetCompiledFactory(), nullptr);
  // Without a compiled factory, binding fails and the context never registers the model.
  EXPECT_FALSE(unbound->BindCompiledModel());
  EXPECT_FALSE(context->IsAIModelRegistered(unbound.get()));
  EXPECT_TRUE(log.HasWarning("Failed registering AIModel 'Unbound'"));

  log.Clear();
  ASSERT_TRUE(door->Reload());
  // Reload logs the unregistering first and the registering after it, and the door ends bound
  // again.
  ASSERT_GE(log.Messages().size(), 2u);
  EXPECT_EQ(log.Messages()[0], "Unregistered AIModel 'aiModelFileTestDoor'");
  EXPECT_EQ(log.Messages()[1], "Registered AIModel 'aiModelFileTestDoor'");
  EXPECT_TRUE(context->IsAIModelRegistered(door.get()));
  EXPECT_EQ(State(door, "stOpen")->GetNativeOnLoop(), kLoop);
  EXPECT_EQ(door->FindHandler("onKnock")->GetNativeFunction(), kHandle);
  EXPECT_EQ(door->GetVariableCount(), 4u);

  // Both models are dropped while the game and its context still exist, and the game is detached
  // before it is released.
  unbound.reset();
  door.reset();
  Kernel::GetInstance()->SetCurrentGame(nullptr);
  game->Release();
}

}  // namespace
