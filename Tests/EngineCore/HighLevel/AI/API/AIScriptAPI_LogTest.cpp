// The log package: lines joined from script values on the three channels of
// the scripting category, and the engine log switch.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/ScriptGameTestSupport.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/API/AIScriptAPI_Log.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "QVXX/QVXXAIVariable.h"

namespace {

using namespace ScriptGameTestSupport;
using QVXX::AIVariable;

// Shared with the capture's ordered line list. Message clears it before each call.
std::vector<LogLine>& gLines = OrderedLogCapture::Lines();

// The single line log.message wrote, or "<none>".
std::string Message(const std::vector<AIVariable>& values) {
  gLines.clear();
  EXPECT_EQ(AIScriptAPI_log_message(int(values.size()), values.empty() ? nullptr : values.data(), nullptr), 0);
  if (gLines.empty()) return "<none>";
  EXPECT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].channel, 'm');
  EXPECT_EQ(gLines[0].category, 5);
  return gLines[0].text;
}

class AIScriptAPILogTest : public ::testing::Test {
 protected:
  // Lives as long as each test, so every line written during the test reaches gLines.
  OrderedLogCapture log_;
};

// Short makers for script values.
AIVariable Num(float value) { return AIVariable::MakeNumber(value); }
AIVariable Str(const char* text) { return AIVariable::MakeString(text); }
AIVariable Bool(bool value) { return AIVariable::MakeBoolean(value); }

TEST_F(AIScriptAPILogTest, ValuesAreJoinedWithoutSeparators) {
  struct Case {
    std::vector<AIVariable> values;
    const char* expected;
  };
  // Numbers print like "%g" (0.5, 1e+06, -2), nil as "nil", and booleans as words. Null and empty
  // strings add nothing. A line whose joined text is empty is not written at all.
  const Case cases[] = {
      {{Num(3), Str("abc")}, "3abc"},
      {{AIVariable(), Bool(true)}, "niltrue"},
      {{Bool(false), Num(0.5f), Num(1e6f), Num(-2)}, "false0.51e+06-2"},
      {{Str("a"), Str(nullptr), Str(""), Str("b")}, "ab"},
      {{AIVariable()}, "nil"},
      {{Num(7)}, "7"},
      {{Str("only")}, "only"},
      {{Str(nullptr), Num(1)}, "1"},
      {{}, "<none>"},                 // empty texts are not written
      {{Str("")}, "<none>"},
      {{Str(nullptr)}, "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Message(c.values), c.expected);
}

TEST_F(AIScriptAPILogTest, LongStringsAreCutWhenJoinedOnly) {
  const std::string thousand(1000, 'q');
  // A string alone is written whole even at 1000 characters, but joined with another value each
  // string is cut to 512.
  EXPECT_EQ(Message({Str(thousand.c_str())}), thousand) << "a lone string is written whole";
  EXPECT_EQ(Message({Str(thousand.c_str()), Num(5)}), std::string(512, 'q') + "5");
  // A joined line ends at the 2048-byte buffer.
  const std::vector<AIVariable> five(5, Str(thousand.c_str()));
  // Five strings cut to 512 would make 2560 characters, but the 2048-byte buffer holds 2047
  // characters plus the terminator.
  EXPECT_EQ(Message(five), std::string(2047, 'q'));
  // A number at the end is cut there too.
  const std::string rest(510, 'q');
  // 3 × 512 + 510 = 2046 characters, which leaves room for only one character of "12345".
  std::vector<AIVariable> full(3, Str(thousand.c_str()));
  full.push_back(Str(rest.c_str()));
  full.push_back(Num(12345));
  EXPECT_EQ(Message(full), std::string(2046, 'q') + "1");
}

TEST_F(AIScriptAPILogTest, EachWriterUsesItsChannel) {
  // The same two values go through each writer. The message call passes count 1, so only "x" is
  // used.
  const AIVariable values[2] = {Str("x"), Num(1)};
  AIScriptAPI_log_warning(2, values, nullptr);
  AIScriptAPI_log_error(2, values, nullptr);
  AIScriptAPI_log_message(1, values, nullptr);
  ASSERT_EQ(gLines.size(), 3u);
  EXPECT_EQ(gLines[0].channel, 'w');
  EXPECT_EQ(gLines[0].text, "x1");
  EXPECT_EQ(gLines[1].channel, 'e');
  EXPECT_EQ(gLines[1].text, "x1");
  EXPECT_EQ(gLines[2].channel, 'm');
  EXPECT_EQ(gLines[2].text, "x");
  for (const LogLine& line : gLines) EXPECT_EQ(line.category, 5);
}

TEST_F(AIScriptAPILogTest, EnableSwitchesTheEngineLog) {
  struct Case {
    std::vector<AIVariable> argument;
    bool enabled;
  };
  // The switch follows the argument's truth: only false and nil turn it off, while 0 and "" count
  // as true. A call with no argument also turns it off.
  const Case cases[] = {
      {{Bool(false)}, false}, {{Bool(true)}, true}, {{AIVariable()}, false}, {{Num(0)}, true},
      {{Bool(false)}, false}, {{Str("")}, true},    {{}, false},
  };
  for (const Case& c : cases) {
    AIScriptAPI_log_enable(int(c.argument.size()), c.argument.empty() ? nullptr : c.argument.data(), nullptr);
    AIVariable result;
    EXPECT_EQ(AIScriptAPI_log_isEnabled(0, nullptr, &result), 1);
    ASSERT_TRUE(result.IsBoolean());
    EXPECT_EQ(result.GetBooleanValue(), c.enabled);
    EXPECT_EQ(Log::IsEnabled(), c.enabled);
  }
  // With the log disabled, error and message writes are dropped as well, not only the check.
  const AIVariable off = Bool(false);
  AIScriptAPI_log_enable(1, &off, nullptr);
  gLines.clear();
  const AIVariable line = Str("hidden");
  AIScriptAPI_log_error(1, &line, nullptr);
  AIScriptAPI_log_message(1, &line, nullptr);
  EXPECT_TRUE(gLines.empty());
}

class AIScriptAPILogHandleTest : public ScriptGameTest {
 protected:
  OrderedLogCapture log_;
};

TEST_F(AIScriptAPILogHandleTest, HandlesPrintByTheirKind) {
  // A scene handle prints its name. An object handle prints its ID as 0x plus eight hex digits,
  // except that ID 0 prints as "00000000" without the prefix. Other handle kinds print their
  // pointer with "%p".
  Scene scene(String("Level1"));
  Object object42;
  object42.SetID(42);
  Object object0;
  object0.SetID(0);
  int other = 0;
  char pointerText[32];
  std::snprintf(pointerText, sizeof(pointerText), "%p", static_cast<void*>(&other));
  char nullText[32];
  std::snprintf(nullText, sizeof(nullText), "%p", static_cast<void*>(nullptr));

  // Handles are created in the test's script context with the kind they are printed by.
  const AIVariable sceneHandle = Handle(AIScriptContext::kHandleScene, &scene);
  const AIVariable objectHandle = Handle(AIScriptContext::kHandleObject, &object42);
  const AIVariable zeroHandle = Handle(AIScriptContext::kHandleObject, &object0);
  const AIVariable otherHandle = Handle(AIScriptContext::kHandleHUDComponent, &other);
  EXPECT_EQ(Message({sceneHandle, Str(":")}), "Level1:");
  EXPECT_EQ(Message({objectHandle}), "0x0000002a");
  EXPECT_EQ(Message({zeroHandle}), "00000000");
  EXPECT_EQ(Message({otherHandle}), pointerText);
  // Numbers that name no entry print as a null pointer.
  EXPECT_EQ(Message({AIVariable::MakeHandle(0), Str("|"), AIVariable::MakeHandle(99)}),
            std::string(nullText) + "|" + nullText);
}

}  // namespace
