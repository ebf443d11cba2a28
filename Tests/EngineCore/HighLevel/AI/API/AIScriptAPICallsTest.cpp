// The typed callers that compiled models use: arguments converted to script
// values, the slot of the process-wide table called, results handed back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HighLevel/AI/API/AINativeAPI.h"
#include "HighLevel/AI/API/AIScriptAPICalls.h"
#include "HighLevel/AI/API/AIScriptAPIFunctions.h"
#include "LowLevel/Core/Log.h"
#include "QVXX/QVXXAIEngineAPI.h"

namespace {

using namespace Mirovia::EngineCore;
using QVXX::AIVariable;

// Arguments copied from the last Recorder call; a count of -1 means Recorder has not run since it
// was last reset.
std::vector<AIVariable> gArguments;
int gArgumentCount = -1;
bool gArgumentsWereNull = false;

// Records the count, whether the array was null, and a copy of the arguments. It then writes a
// number and a string into the first two result slots and returns 2, so any caller using it needs
// room for at least two results.
int Recorder(int argumentCount, const AIVariable* arguments, AIVariable* results) {
  gArgumentCount = argumentCount;
  gArgumentsWereNull = arguments == nullptr;
  // With a null array the range is arguments + 0 and is empty, so nothing is dereferenced.
  gArguments.assign(arguments, arguments + (arguments ? argumentCount : 0));
  results[0].SetNumberValue(10);
  results[1].SetStringValue("second");
  return 2;
}

std::vector<std::string> gMessages;

class AIScriptAPICallsTest : public ::testing::Test {
 protected:
  // Saves the table that was current, builds a fresh native table with every native function
  // registered, and makes it the process-wide table. Messages are cleared after registration so
  // only the test body's lines remain. The log is switched on so that log.message writes.
  void SetUp() override {
    previous_ = QVXX::CurrentEngineAPI;
    table_ = AINativeAPI::Create();
    ASSERT_NE(table_, nullptr);
    Log::SetMessageCallback([](int, const char* text) { gMessages.push_back(text); });
    AIScriptAPIRegisterNativeFunctions(table_);
    QVXX::CurrentEngineAPI = table_;
    gMessages.clear();
    Log::SetEnabled(1);
  }
  // Undoes SetUp: the callback goes first, then the previous table is put back before this one is
  // destroyed, so no caller is left pointing at freed memory.
  void TearDown() override {
    Log::SetMessageCallback(nullptr);
    QVXX::CurrentEngineAPI = previous_;
    AINativeAPI::Destroy(table_);
  }
  QVXX::AIEngineAPI* previous_ = nullptr;
  AINativeAPI* table_ = nullptr;
};

TEST_F(AIScriptAPICallsTest, ArgumentsAreConvertedAndResultsHandedBack) {
  table_->RegisterCallback(kAINativeId_math_clamp, &Recorder);
  const String text("engine text");
  const AIVariable handle = AIVariable::MakeHandle(3);
  // The template argument gives room for two results. The nine arguments cover int, float, double,
  // bool, C string, String, nullptr, handle and unsigned. Each numeric kind becomes a number, so
  // 0.25 becomes 0.25f and 7u becomes 7.0f. nullptr becomes nil, and the handle passes through
  // unchanged.
  const auto results = API::math::clamp<2>(1, 2.5f, 0.25, true, "abc", text, nullptr, handle, 7u);
  ASSERT_EQ(gArgumentCount, 9);
  EXPECT_TRUE(gArguments[0].IsNumber() && gArguments[0].GetRawNumberValue() == 1.0f);
  EXPECT_EQ(gArguments[1].GetRawNumberValue(), 2.5f);
  EXPECT_EQ(gArguments[2].GetRawNumberValue(), 0.25f);
  EXPECT_TRUE(gArguments[3].IsBoolean() && gArguments[3].GetBooleanValue());
  EXPECT_STREQ(gArguments[4].GetRawStringValue(), "abc");
  EXPECT_STREQ(gArguments[5].GetRawStringValue(), "engine text");
  EXPECT_TRUE(gArguments[6].IsNil());
  EXPECT_EQ(gArguments[7], handle);
  EXPECT_EQ(gArguments[8].GetRawNumberValue(), 7.0f);
  EXPECT_EQ(results.count, 2);
  EXPECT_EQ(results[0].GetRawNumberValue(), 10.0f);
  EXPECT_STREQ(results[1].GetRawStringValue(), "second");
  // The result set converts to its first value.
  const AIVariable& first = results;
  EXPECT_EQ(first.GetRawNumberValue(), 10.0f);

  // A call with no arguments reaches the function with count 0 and a null array, not an empty one.
  API::math::clamp();
  EXPECT_EQ(gArgumentCount, 0);
  EXPECT_TRUE(gArgumentsWereNull) << "no argument array without arguments";
}

TEST_F(AIScriptAPICallsTest, BuiltAndStubFunctionsAreReachedThroughTheirSlots) {
  // Reaches the real log.message through its slot: the values are joined, 12 is printed as "12"
  // and false as "false".
  API::log::message("score ", 12, " ", false);
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0], "score 12 false");
  const auto enabled = API::log::isEnabled();
  EXPECT_EQ(enabled.count, 1);
  EXPECT_TRUE(enabled[0].IsBoolean() && enabled[0].GetBooleanValue());
  // Not built yet: no results, nil left in place.
  const auto pending = API::object::getTranslation<3>(AIVariable::MakeHandle(1), 0);
  EXPECT_EQ(pending.count, 0);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(pending[i].IsNil());
  // Callers exist for aliases and for the session operations too.
  EXPECT_EQ(API::hud::setListTextOption(AIVariable(), true).count, 0);
  EXPECT_EQ(API::session::getStatus().count, 0);
}

// A host function called by name gives back as many results as it has room
// for: 32.
int FillsThirtyTwo(int, const AIVariable*, AIVariable* results) {
  // Writes 32 results whatever room the caller asked for.
  for (int i = 0; i < 32; ++i) results[i].SetNumberValue(float(i));
  return 32;
}

TEST_F(AIScriptAPICallsTest, ACallerHasRoomForEveryResultItsFunctionMayWrite) {
  table_->RegisterCallback(kAINativeId_system_callClientFunction, &FillsThirtyTwo);
  // Even the default-size caller reports 32, so it must hold at least 32 slots for this function
  // to write into.
  const auto one = API::system::callClientFunction("host");
  EXPECT_EQ(one.count, 32);
  EXPECT_EQ(one[0].GetRawNumberValue(), 0.0f);
  const auto all = API::system::callClientFunction<32>("host");
  EXPECT_EQ(all[31].GetRawNumberValue(), 31.0f);
}

TEST_F(AIScriptAPICallsTest, NoTableMeansNoCall) {
  table_->RegisterCallback(kAINativeId_math_clamp, &Recorder);
  gArgumentCount = -1;
  // With no current table the caller skips the call entirely: Recorder never runs, the count is 0
  // and the first slot is nil.
  QVXX::CurrentEngineAPI = nullptr;
  const auto results = API::math::clamp(1, 2, 3);
  EXPECT_EQ(gArgumentCount, -1);
  EXPECT_EQ(results.count, 0);
  EXPECT_TRUE(results[0].IsNil());
}

}  // namespace
