// A script model's names, records and referenced resources. Handlers, states
// and variables are found by name bytes and length, without building a String.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Scripting/Script.h"
#include "HighLevel/XML/XMLObject.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/ResourceRef.h"
#include "LowLevel/Core/ResourceType.h"

namespace {

using namespace Mirovia::EngineCore;

// Names of many lengths, sharing prefixes, with bytes above 127 (the order
// compares them unsigned).
std::vector<std::string> SampleNames() {
  // The names share prefixes such as score and scores and include bytes above 127. Forty more
  // follow, spaced 37 apart: var0, var37, var74 up to var1443. That is why var1 (a prefix of
  // var111) and var37a are absent.
  std::vector<std::string> names = {
      "a",    "b",     "z",     "ab",    "ba",     "onInit", "onEnterFrame", "onA", "onB", "\xC3\xA9t\xC3\xA9",
      "\xFF", "x\x80", "x\x7F", "score", "scores", "label"};
  for (int i = 0; i < 40; ++i) names.push_back("var" + std::to_string(i * 37));
  return names;
}

// Resources are freed with Release rather than delete. Null is skipped because the New helpers
// return null when Create fails.
struct Releaser {
  void operator()(Resource* resource) const {
    if (resource) resource->Release();
  }
};
template <typename T>
using Held = std::unique_ptr<T, Releaser>;

// Create hands back a plain Resource; the name is set before it is wrapped so it is released on
// scope exit.
Held<AIModel> NewModel(const char* name) {
  Resource* resource = nullptr;
  if (!AIModel::Create(resource)) return nullptr;
  resource->SetName(name);
  return Held<AIModel>(static_cast<AIModel*>(resource));
}

Held<Script> NewScript(const char* name) {
  Resource* resource = nullptr;
  if (!Script::Create(resource)) return nullptr;
  resource->SetName(name);
  return Held<Script>(static_cast<Script*>(resource));
}

TEST(AIModelTest, LookupsFindEveryNameAtItsTableIndex) {
  Held<AIModel> model = NewModel("");
  ASSERT_NE(model, nullptr);
  const std::vector<std::string> names = SampleNames();
  for (const std::string& name : names) {
    AIVariable value;
    value.SetStringValue(name.c_str());
    ASSERT_TRUE(model->AddVariable(String(name.c_str()), value));
    ASSERT_TRUE(model->AddState(String(name.c_str())));
    ASSERT_TRUE(model->AddHandler(String(name.c_str()), AIHandler::kFlagCustom));
  }
  ASSERT_EQ(model->GetVariableCount(), names.size());

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    uint32_t index = UINT32_MAX;
    ASSERT_TRUE(model->FindVariable(name.c_str(), index));
    EXPECT_STREQ(model->GetVariableName(index).GetBuffer(), name.c_str());
    EXPECT_STREQ(model->GetVariableDefault(index).GetStringValue().GetBuffer(), name.c_str());
    uint32_t byLength = UINT32_MAX;
    // The length includes the terminating NUL, for example 7 for "onInit".
    ASSERT_TRUE(model->FindVariable(name.c_str(), static_cast<uint32_t>(name.size()) + 1, byLength));
    EXPECT_EQ(byLength, index);

    const int32_t state = model->FindState(name.c_str());
    ASSERT_GE(state, 0);
    EXPECT_STREQ(model->GetStateName(static_cast<uint32_t>(state)).GetBuffer(), name.c_str());
    ASSERT_NE(model->FindHandler(name.c_str()), nullptr);
    EXPECT_FALSE(model->HandlesEngineEvent(name.c_str()));
  }
}

TEST(AIModelTest, LookupsMissAbsentNames) {
  Held<AIModel> model = NewModel("");
  ASSERT_NE(model, nullptr);
  for (const std::string& name : SampleNames()) {
    ASSERT_TRUE(model->AddVariable(String(name.c_str()), AIVariable()));
    ASSERT_TRUE(model->AddState(String(name.c_str())));
    ASSERT_TRUE(model->AddHandler(String(name.c_str())));
  }
  // Before the first, after the last, between neighbours, prefixes and
  // extensions of present names, the empty name and null.
  const char* const absent[] = {"",
                                "A",
                                "\x01",
                                "\xFF\xFF",
                                "aa",
                                "c",
                                "onIni",
                                "onInitX",
                                "score_",
                                "var1",
                                "var37a",
                                "x\x81",
                                "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
  for (const char* name : absent) {
    SCOPED_TRACE(name);
    uint32_t index = 1234;
    EXPECT_FALSE(model->FindVariable(name, index));
    // A miss leaves the caller's index untouched.
    EXPECT_EQ(index, 1234u);
    EXPECT_EQ(model->FindState(name), -1);
    EXPECT_EQ(model->FindHandler(name), nullptr);
  }
  uint32_t index = 0;
  EXPECT_FALSE(model->FindVariable(nullptr, index));
  // Length 1 covers only the terminator, which is the empty name that no table holds. Length 0
  // does not cover even that.
  EXPECT_FALSE(model->FindVariable("a", 0, index));
  EXPECT_FALSE(model->FindVariable("a", 1, index));
  EXPECT_EQ(model->FindState(nullptr), -1);
  EXPECT_EQ(model->FindHandler(nullptr), nullptr);
  // Here the handlers were added without kFlagCustom, so onInit counts as an engine event.
  EXPECT_TRUE(model->HandlesEngineEvent("onInit"));

  Held<AIModel> empty = NewModel("");
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->FindVariable("a", index));
  EXPECT_EQ(empty->FindState("a"), -1);
}

// ---- naming, built-in names, referenced resources and record ownership ----

std::vector<std::string> Names(const Array<ResourceRef>& references) {
  std::vector<std::string> names;
  for (const ResourceRef& reference : references) {
    names.push_back(std::to_string(reference.type) + ":" + reference.name.GetBuffer());
  }
  return names;
}

// Lookups remember names by the address of their text. One buffer that
// holds one name after another (as a message queue's name buffer does) must
// find each by its text, and records added in front move what was found.
TEST(AIModelTest, LookupsFollowTheTextAtAnAddressAndTheRecordsThatMove) {
  Held<AIModel> model = NewModel("");
  ASSERT_NE(model, nullptr);
  const std::vector<std::string> names = SampleNames();
  for (const std::string& name : names) {
    ASSERT_TRUE(model->AddVariable(String(name.c_str()), AIVariable()));
    ASSERT_TRUE(model->AddState(String(name.c_str())));
    ASSERT_TRUE(model->AddHandler(String(name.c_str())));
  }
  // All three tables hold the same sorted names, so the handler at the variable's index must be
  // the one found by name.
  const auto expectAt = [&](const char* buffer, const std::string& name) {
    SCOPED_TRACE(name);
    uint32_t index = UINT32_MAX;
    ASSERT_TRUE(model->FindVariable(buffer, index));
    EXPECT_EQ(name, model->GetVariableName(index).GetBuffer());
    uint32_t byLength = UINT32_MAX;
    ASSERT_TRUE(model->FindVariable(buffer, static_cast<uint32_t>(name.size()) + 1, byLength));
    EXPECT_EQ(index, byLength);
    const int32_t state = model->FindState(buffer);
    ASSERT_GE(state, 0);
    EXPECT_EQ(name, model->GetStateName(static_cast<uint32_t>(state)).GetBuffer());
    const AIHandler* handler = model->FindHandler(buffer);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(model->GetHandlerAt(index), handler) << "the three tables hold the same names";
  };
  // One stack buffer is reused for every name. Its address stays the same while its text changes,
  // so a lookup that remembers addresses must recheck the text.
  char buffer[64] = {};
  // Each name twice in a row (the second finds what the first remembered),
  // then absent texts and prefixes at the same address.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& name : names) {
      std::snprintf(buffer, sizeof(buffer), "%s", name.c_str());
      expectAt(buffer, name);
      expectAt(buffer, name);
      // The name plus "x" at the same address must miss, even though the buffer just held a hit.
      const std::string longer = name + "x";
      std::snprintf(buffer, sizeof(buffer), "%s", longer.c_str());
      uint32_t index = 1234;
      EXPECT_FALSE(model->FindVariable(buffer, index));
      EXPECT_FALSE(model->FindVariable(buffer, static_cast<uint32_t>(longer.size()) + 1, index));
      EXPECT_EQ(1234u, index);
      EXPECT_EQ(-1, model->FindState(buffer));
      EXPECT_EQ(nullptr, model->FindHandler(buffer));
    }
  }

  // Names sorted first push every record one place on.
  const char* const last = "zzzz";
  ASSERT_TRUE(model->AddVariable(String(last), AIVariable()));
  ASSERT_TRUE(model->AddState(String(last)));
  ASSERT_TRUE(model->AddHandler(String(last)));
  expectAt(last, last);
  for (const char* first : {"\x01", "\x02"}) {
    ASSERT_TRUE(model->AddVariable(String(first), AIVariable()));
    ASSERT_TRUE(model->AddState(String(first)));
    ASSERT_TRUE(model->AddHandler(String(first)));
    expectAt(last, last);
    for (const std::string& name : names) {
      std::snprintf(buffer, sizeof(buffer), "%s", name.c_str());
      expectAt(buffer, name);
    }
  }
  // After the tables are cleared, the name that was found before must miss.
  model->ClearVariableTemplates();
  model->ClearStates();
  model->ClearHandlers();
  uint32_t index = 1234;
  EXPECT_FALSE(model->FindVariable(last, index));
  EXPECT_EQ(-1, model->FindState(last));
  EXPECT_EQ(nullptr, model->FindHandler(last));
}

// A name given with its length may hold a NUL before its end; the same
// bytes read as a C text are the shorter name before that NUL.
TEST(AIModelTest, ANameWithAnInnerNulIsNotFoundAsTheTextBeforeIt) {
  Held<AIModel> model = NewModel("");
  ASSERT_NE(model, nullptr);
  // The stored length counts the terminator, so "a\0b" gives 4 and plain "a" gives 2.
  String inner;
  inner.AppendData(3, "a\0b");
  ASSERT_EQ(inner.GetLength(), 4u);
  ASSERT_TRUE(model->AddVariable(String("a"), AIVariable()));
  ASSERT_TRUE(model->AddVariable(inner, AIVariable()));
  const char buffer[] = {'a', '\0', 'b', '\0'};
  uint32_t byLength = UINT32_MAX;
  ASSERT_TRUE(model->FindVariable(buffer, 4, byLength));
  EXPECT_EQ(model->GetVariableName(byLength).GetLength(), 4u);
  uint32_t byText = UINT32_MAX;
  ASSERT_TRUE(model->FindVariable(buffer, byText));
  EXPECT_EQ(model->GetVariableName(byText).GetLength(), 2u);
  EXPECT_NE(byText, byLength);
}

// The name splits at its last slash. "/lead" gives an empty directory part, "trail/" gives an
// empty short name, and a name without a slash gives no part at all.
TEST(AIModelTest, NameGivesShortNameAndOneDirectoryPart) {
  struct Case {
    const char* name;
    const char* shortName;
    const char* directory;  // null: no part
  };
  const Case cases[] = {
      {"Game/Models/aiDoor", "aiDoor", "Game/Models"},
      {"aiDoor", "aiDoor", nullptr},
      {"a/b/c", "c", "a/b"},
      {"/lead", "lead", ""},
      {"trail/", "", "trail"},
  };
  Held<AIModel> model = NewModel("");
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->GetShortName().IsEmpty());
  EXPECT_EQ(model->GetDirectoryParts().GetCount(), 0u);
  // One model renamed through every case: parts never accumulate.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->SetName(c.name);
    EXPECT_STREQ(model->GetName().GetBuffer(), c.name);
    EXPECT_STREQ(model->GetShortName().GetBuffer(), c.shortName);
    ASSERT_EQ(model->GetDirectoryParts().GetCount(), c.directory ? 1u : 0u);
    if (c.directory) {
      EXPECT_STREQ(model->GetDirectoryParts()[0].GetBuffer(), c.directory);
    }
  }
}

TEST(AIModelTest, CustomHandlerNamesAreAllButTheBuiltInEvents) {
  uint32_t builtIns = 0;
  // The list ends at the first null name, and the number of names before it must equal
  // kBuiltInEventCount.
  for (uint32_t i = 0; AIModel::GetBuiltInEventName(i); ++i, ++builtIns) {
    SCOPED_TRACE(AIModel::GetBuiltInEventName(i));
    EXPECT_FALSE(AIModel::IsCustomHandlerName(AIModel::GetBuiltInEventName(i)));
  }
  EXPECT_EQ(builtIns, AIModel::kBuiltInEventCount);
  EXPECT_FALSE(AIModel::IsCustomHandlerName("onInit"));
  EXPECT_FALSE(AIModel::IsCustomHandlerName("onApplicationHasResumed"));
  EXPECT_FALSE(AIModel::IsCustomHandlerName("onJoypadButtonPressureChange"));
  // Matching is exact and case-sensitive. Any text that differs, even by a trailing space or a
  // missing letter, is custom, and so are the empty name and null.
  for (const char* custom : {"oninit", "onInitX", "onInit ", "onAttack", "", "onApplicationHasResume"}) {
    SCOPED_TRACE(custom);
    EXPECT_TRUE(AIModel::IsCustomHandlerName(custom));
  }
  EXPECT_TRUE(AIModel::IsCustomHandlerName(static_cast<const char*>(nullptr)));
}

TEST(AIModelTest, NewRecordsAreEmpty) {
  Held<AIModel> model = NewModel("Empty");
  ASSERT_TRUE(model->AddFunction("fn"));
  ASSERT_TRUE(model->AddState("st"));
  ASSERT_TRUE(model->AddHandler("onX"));
  // A duplicate name and an empty handler name are refused.
  EXPECT_FALSE(model->AddState("st"));
  EXPECT_FALSE(model->AddHandler(""));
  EXPECT_FALSE(model->AddFunction("fn"));
  EXPECT_EQ(model->FindFunction("fn")->GetScript(), nullptr);
  const AIState* state = model->GetStateAt(0);
  EXPECT_EQ(state->GetOnEnterScript(), nullptr);
  EXPECT_EQ(state->GetNativeOnLoop(), nullptr);
  EXPECT_EQ(state->GetFlags(), 0);
  const AIHandler* handler = model->FindHandler("onX");
  EXPECT_EQ(handler->GetScript(), nullptr);
  EXPECT_EQ(handler->GetNativeFunction(), nullptr);
  EXPECT_EQ(handler->GetFlags(), 0);
  // The copy is changed so the model's own handler stays as it was. SetCustom changes only the
  // kFlagCustom bit and leaves the other bits of 0x85 as set.
  AIHandler copy = *handler;
  copy.SetFlags(0x85);
  copy.SetCustom(false);
  EXPECT_EQ(copy.GetFlags(), 0x85 & ~AIHandler::kFlagCustom);
  copy.SetCustom(true);
  EXPECT_EQ(copy.GetFlags(), 0x85 | AIHandler::kFlagCustom);
  EXPECT_EQ(model->GetCompiledFactory(), nullptr);
  EXPECT_EQ(model->GetAPIFunctionsDependencyCount(), 0u);
  EXPECT_EQ(model->GetAPIConstantsDependencyCount(), 0u);
  EXPECT_TRUE(model->HasFlag(Resource::kFlagSaveable));
  EXPECT_EQ(model->GetType(), ResourceType::kAIModel);
  // A new template holds the number 0.
  AIVariableTemplate fresh;
  EXPECT_EQ(fresh.GetValue().GetType(), AIVariable::kTypeNumber);
  EXPECT_EQ(fresh.GetValue().GetNumberValue(), 0.0f);
}

TEST(AIModelTest, RecordsHoldCountedScriptReferences) {
  Held<Script> shared = NewScript("M_State_st_onEnter");
  Held<Script> other = NewScript("M_Handler_onX");
  ASSERT_NE(shared, nullptr);
  {
    Held<AIModel> model = NewModel("M");
    ASSERT_TRUE(model->AddState("st"));
    ASSERT_TRUE(model->AddState("st2"));
    ASSERT_TRUE(model->AddHandler("onX"));
    ASSERT_TRUE(model->AddFunction("fn"));
    AIState* state = model->GetStateAt(0);
    state->SetOnEnterScript(shared.get());
    state->SetOnLoopScript(shared.get());
    state->SetOnEnterScript(shared.get());  // the same again keeps one reference
    // The test's own holder gives 1, and onEnter and onLoop add 2, making 3. Setting onEnter to
    // the same script again keeps 3. The function then adds 1 for 4, and other reaches 2 through
    // the handler.
    EXPECT_EQ(shared->GetRefCount(), 3u);
    model->FindHandler("onX")->SetScript(other.get());
    model->GetFunctionAt(0)->SetScript(shared.get());
    EXPECT_EQ(shared->GetRefCount(), 4u);
    EXPECT_EQ(other->GetRefCount(), 2u);
    // Inserting a name before the records moves them; references follow.
    ASSERT_TRUE(model->AddState("a"));
    ASSERT_TRUE(model->AddHandler("on"));
    EXPECT_EQ(shared->GetRefCount(), 4u);
    EXPECT_EQ(model->GetStateAt(static_cast<uint32_t>(model->FindState("st")))->GetOnLoopScript(), shared.get());
    model->ClearStates();
    EXPECT_EQ(shared->GetRefCount(), 2u);
    EXPECT_EQ(model->GetStateCount(), 0u);
    model->FindHandler("onX")->SetScript(nullptr);
    EXPECT_EQ(other->GetRefCount(), 1u);
    model->FindHandler("onX")->SetScript(other.get());
  }
  // The model's destruction released the rest.
  EXPECT_EQ(shared->GetRefCount(), 1u);
  EXPECT_EQ(other->GetRefCount(), 1u);
}

TEST(AIModelTest, ReferencedResourcesAreListedOnce) {
  Held<Script> enter = NewScript("M_State_a_onEnter");
  Held<Script> loop = NewScript("M_State_a_onLoop");
  Held<Script> fn = NewScript("M_Function_f");
  Held<Script> handler = NewScript("M_Handler_onX");
  Held<AIModel> model = NewModel("M");
  ASSERT_TRUE(model->AddState("a"));
  ASSERT_TRUE(model->AddState("bb"));
  ASSERT_TRUE(model->AddFunction("f"));
  ASSERT_TRUE(model->AddHandler("onX"));
  model->GetStateAt(0)->SetOnEnterScript(enter.get());
  model->GetStateAt(0)->SetOnLoopScript(loop.get());
  model->GetStateAt(1)->SetOnEnterScript(loop.get());  // shared by two states
  model->GetStateAt(1)->SetOnLeaveScript(enter.get());
  model->GetFunctionAt(0)->SetScript(fn.get());
  model->FindHandler("onX")->SetScript(handler.get());

  Array<ResourceRef> references;
  // Each script is listed once, in the order state a's onEnter and onLoop, then the function, then
  // the handler. State bb's two scripts are repeats and add nothing. The call returns true because
  // something was added.
  EXPECT_TRUE(model->SearchReferencedResources(ResourceType::kScript, references, false, false));
  EXPECT_EQ(Names(references), (std::vector<std::string>{"5:M_State_a_onEnter", "5:M_State_a_onLoop", "5:M_Function_f",
                                                         "5:M_Handler_onX"}));
  // Everything already listed: nothing added, false.
  EXPECT_FALSE(model->SearchReferencedResources(ResourceType::kAllTypes, references, false, false));
  EXPECT_EQ(references.GetCount(), 4u);
  Array<ResourceRef> none;
  EXPECT_FALSE(model->SearchReferencedResources(ResourceType::kTexture, none, false, false));
  EXPECT_FALSE(model->SearchReferencedResources(ResourceType::kXMLTemplate, none, false, false));
  // Only modified scripts when asked.
  EXPECT_FALSE(model->SearchReferencedResources(ResourceType::kScript, none, true, false));
  EXPECT_FALSE(model->IsModified());
  fn->SetFlags(Resource::kFlagModified);
  EXPECT_TRUE(model->SearchReferencedResources(ResourceType::kScript, none, true, false));
  EXPECT_EQ(Names(none), std::vector<std::string>{"5:M_Function_f"});
  EXPECT_TRUE(model->IsModified());
  fn->ClearFlags(Resource::kFlagModified);
  model->SetFlags(Resource::kFlagModified);
  EXPECT_TRUE(model->IsModified());
}

// The model counts as modified while a template-backed variable exists. The template is listed
// once even though two variables use it, and after the variables are cleared the model is no
// longer modified.
TEST(AIModelTest, AnXMLTemplateBehindAVariableCountsAsModified) {
  XMLTemplate* source = XMLTemplate::Create();
  ASSERT_NE(source, nullptr);
  source->SetName("Config");
  source->SetText("<config/>");
  Held<AIModel> model = NewModel("M");
  AIVariable xml;
  xml.SetType(AIVariable::kTypeXML);
  ASSERT_TRUE(xml.GetXMLValue()->CreateFromTemplate(source));
  ASSERT_TRUE(model->AddVariable("xmlA", xml));
  ASSERT_TRUE(model->AddVariable("xmlB", xml));
  AIVariable plain;
  plain.SetType(AIVariable::kTypeXML);
  ASSERT_TRUE(model->AddVariable("xmlC", plain));
  EXPECT_TRUE(model->IsModified());
  Array<ResourceRef> references;
  EXPECT_TRUE(model->SearchReferencedResources(ResourceType::kXMLTemplate, references, true, false));
  EXPECT_EQ(Names(references), std::vector<std::string>{"6:Config"});
  model->ClearVariableTemplates();
  EXPECT_FALSE(model->IsModified());
  // The local variable drops its XML value before the template is released.
  xml.SetType(AIVariable::kTypeNil);
  source->Release();
}

TEST(AIModelTest, CopyToFailsWithoutAFileCopy) {
  Held<AIModel> model = NewModel("Src");
  ASSERT_TRUE(model->AddFunction("f"));
  // The failed copy leaves the name and the function table unchanged.
  EXPECT_FALSE(model->CopyTo("Dst"));
  EXPECT_STREQ(model->GetName().GetBuffer(), "Src");
  EXPECT_EQ(model->GetFunctionCount(), 1u);
}

TEST(AIModelTest, CreateReportsRefusedMemory) {
  KernelTestSupport::LogCapture log;
  // Only the next allocation fails, and the count is reset to 0 right after Create. Create returns
  // false, leaves the resource null, and logs one error.
  Memory::FailNextAllocations(1);
  Resource* resource = nullptr;
  EXPECT_FALSE(AIModel::Create(resource));
  Memory::FailNextAllocations(0);
  EXPECT_EQ(resource, nullptr);
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"Not enough memory to allocate AIModel"});
}

}  // namespace
