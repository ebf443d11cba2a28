// Name lookups of a script model: handlers, states and variables are found
// by name bytes and length, without building a String.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"

namespace {

using namespace Mirovia::EngineCore;

// Names of many lengths, sharing prefixes, with bytes above 127 (the order
// compares them unsigned).
std::vector<std::string> SampleNames() {
  std::vector<std::string> names = {"a", "b", "z", "ab", "ba", "onInit", "onEnterFrame", "onA", "onB",
                                    "\xC3\xA9t\xC3\xA9", "\xFF", "x\x80", "x\x7F", "score", "scores", "label"};
  for (int i = 0; i < 40; ++i) names.push_back("var" + std::to_string(i * 37));
  return names;
}

struct ModelHolder {
  AIModel* model = nullptr;
  ModelHolder() {
    Resource* resource = nullptr;
    EXPECT_TRUE(AIModel::Create(resource));
    model = static_cast<AIModel*>(resource);
  }
  ~ModelHolder() {
    if (model) model->Release();
  }
};

TEST(AIModelTest, LookupsFindEveryNameAtItsTableIndex) {
  ModelHolder holder;
  AIModel* model = holder.model;
  ASSERT_NE(model, nullptr);
  const std::vector<std::string> names = SampleNames();
  for (const std::string& name : names) {
    AIVariable value;
    value.SetStringValue(name.c_str());
    ASSERT_TRUE(model->AddVariable(String(name.c_str()), value));
    ASSERT_TRUE(model->AddState(String(name.c_str())));
    ASSERT_TRUE(model->AddHandler(String(name.c_str()), AIModel::kHandlerFlagCustom));
  }
  ASSERT_EQ(model->GetVariableCount(), names.size());

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    uint32_t index = UINT32_MAX;
    ASSERT_TRUE(model->FindVariable(name.c_str(), index));
    EXPECT_STREQ(model->GetVariableName(index).GetBuffer(), name.c_str());
    EXPECT_STREQ(model->GetVariableDefault(index).GetStringValue().GetBuffer(), name.c_str());
    uint32_t byLength = UINT32_MAX;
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
  ModelHolder holder;
  AIModel* model = holder.model;
  ASSERT_NE(model, nullptr);
  for (const std::string& name : SampleNames()) {
    ASSERT_TRUE(model->AddVariable(String(name.c_str()), AIVariable()));
    ASSERT_TRUE(model->AddState(String(name.c_str())));
    ASSERT_TRUE(model->AddHandler(String(name.c_str())));
  }
  // Before the first, after the last, between neighbours, prefixes and
  // extensions of present names, the empty name and null.
  const char* const absent[] = {"", "A", "\x01", "\xFF\xFF", "aa", "c", "onIni", "onInitX", "score_", "var1",
                                "var37a", "x\x81", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
  for (const char* name : absent) {
    SCOPED_TRACE(name);
    uint32_t index = 1234;
    EXPECT_FALSE(model->FindVariable(name, index));
    EXPECT_EQ(index, 1234u);
    EXPECT_EQ(model->FindState(name), -1);
    EXPECT_EQ(model->FindHandler(name), nullptr);
  }
  uint32_t index = 0;
  EXPECT_FALSE(model->FindVariable(nullptr, index));
  EXPECT_FALSE(model->FindVariable("a", 0, index));
  EXPECT_FALSE(model->FindVariable("a", 1, index));
  EXPECT_EQ(model->FindState(nullptr), -1);
  EXPECT_EQ(model->FindHandler(nullptr), nullptr);
  EXPECT_TRUE(model->HandlesEngineEvent("onInit"));

  AIModel* empty = nullptr;
  {
    Resource* resource = nullptr;
    ASSERT_TRUE(AIModel::Create(resource));
    empty = static_cast<AIModel*>(resource);
  }
  EXPECT_FALSE(empty->FindVariable("a", index));
  EXPECT_EQ(empty->FindState("a"), -1);
  empty->Release();
}

}  // namespace
