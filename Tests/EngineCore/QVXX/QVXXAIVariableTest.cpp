// The script value that crosses call boundaries and the string pool that
// holds its texts: conversions (checked against Lua 5.1's tonumber and
// Python's "%g"), truth, equality, concatenation and the pool's bookkeeping.

#include "QVXX/QVXXAIVariable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace {

using QVXX::AIVariable;
using Pool = QVXX::AIVariable::StringPool;

// Sends every log error into a shared static list while the object lives: the constructor empties
// the list before hooking the callback, and the destructor unhooks it whatever else is set, so at
// most one capture should be live at a time.
class ErrorCapture {
 public:
  ErrorCapture() {
    Lines().clear();
    Mirovia::EngineCore::Log::SetErrorCallback(&Collect);
  }
  ~ErrorCapture() { Mirovia::EngineCore::Log::SetErrorCallback(nullptr); }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  // Function-local static so that Collect, a plain function pointer with no object, can reach the
  // same list that tests read.
  static std::vector<std::pair<int, std::string>>& Lines() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
  }

 private:
  // Building the std::string copies the text, so the caller's buffer need not outlive the
  // callback.
  static void Collect(int category, const char* text) { Lines().emplace_back(category, text); }
};

// The process id suffix keeps test processes that share MIROVIA_TEST_TMP from writing the same
// file; e.g. "oracle.py" in process 4321 becomes "QVXXAIVariable/oracle.py_4321". The directory is
// created on each call, so the first call needs no setup.
std::string ScratchPath(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(MIROVIA_TEST_TMP) / "QVXXAIVariable";
  std::filesystem::create_directories(dir);
  return (dir / (name + "_" + std::to_string(getpid()))).string();
}

// Runs a program through an interpreter and returns its output lines.
std::vector<std::string> RunOracle(const char* interpreter, const std::string& program, const char* extension) {
  const std::string path = ScratchPath(std::string("oracle.") + extension);
  {
    // The stream lives only in this block, so it is flushed and closed before the interpreter
    // opens the file.
    std::ofstream out(path, std::ios::binary);
    out << program;
  }
  std::vector<std::string> lines;
  FILE* pipe = popen((std::string(interpreter) + " " + path).c_str(), "r");
  // An empty result makes the callers' ASSERT_EQ on the line count fail instead of comparing
  // against nothing.
  if (!pipe) return lines;
  std::string current;
  // Splits stdout on '\n'; a last line with no newline is never pushed, which is harmless because
  // Python's print and Lua's print both end each line with one.
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += char(c);
    }
  }
  pclose(pipe);
  std::filesystem::remove(path);
  return lines;
}

// A Lua string literal holding exactly these bytes.
std::string LuaLiteral(const std::string& text) {
  std::string literal = "\"";
  // Every byte becomes a decimal escape, so quotes, backslashes, control bytes and bytes above 127
  // all survive. Each escape is followed by another backslash or the closing quote, so no digit
  // can join it: "1 e" becomes "\49\32\101".
  for (unsigned char c : text) literal += "\\" + std::to_string(c);
  return literal + "\"";
}

// memcpy reads the float's bits without breaking aliasing rules; comparing bits tells -0 from 0,
// and the integers carry exact values to Python.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

class QVXXAIVariableTest : public testing::Test {
 protected:
  // Each test starts with a fresh 1 MiB pool, and TearDown's Release lets the overflow test get a
  // smaller buffer afterwards.
  void SetUp() override { ASSERT_TRUE(Pool::Reserve(1 << 20)); }
  void TearDown() override { Pool::Release(); }
};

TEST_F(QVXXAIVariableTest, KeepsATypeByteAndAPointerSizedPayload) {
  static_assert(sizeof(AIVariable) == 2 * sizeof(void*), "tag plus pointer-sized payload");
  static_assert(std::is_trivially_copyable<AIVariable>::value, "copied as plain bytes across calls");
  const AIVariable nil;
  EXPECT_EQ(nil.GetType(), AIVariable::kTypeNil);
  EXPECT_EQ(nil.GetRawPayload(), 0u);
  // A handle's tag is 0x80, and GetHandleValue gives 0 for any other type, as the number case
  // shows.
  EXPECT_EQ(AIVariable::MakeHandle(7).GetType(), 0x80);
  EXPECT_EQ(AIVariable::MakeHandle(7).GetHandleValue(), 7u);
  EXPECT_EQ(AIVariable::MakeNumber(7.0f).GetHandleValue(), 0u);
  // A boolean keeps bit 0 only, whatever was in the payload before.
  AIVariable value = AIVariable::MakeString("x");
  value.SetBooleanValue(true);
  EXPECT_EQ(value.GetRawPayload(), 1u);
}

TEST_F(QVXXAIVariableTest, NumberTextsAreThoseOfPrintfG) {
  const struct {
    float value;
    const char* text;
  } cases[] = {{1.0f, "1"}, {3.0f, "3"}, {0.5f, "0.5"}, {1000000.0f, "1e+06"}, {0.00001f, "1e-05"}, {-2.25f, "-2.25"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(AIVariable::MakeNumber(c.value).GetStringValue(), c.text) << c.text;
  }
  // Every number text takes a fixed kNumberTextSize slot, however short it is, so six conversions
  // cost exactly six slots; even "1" uses a full slot.
  EXPECT_EQ(Pool::GetUsedSize(), 6 * AIVariable::kNumberTextSize);

  // Python's own "%g" on the same single-precision values.
  std::mt19937 random(12345);
  // Fixed edge cases: both zeros, the smallest denormal, the largest float, the six-digit boundary
  // where "%g" switches to exponent form (123456.7 gives "123457", 1234567 gives "1.23457e+06"),
  // and 0.0001, the smallest power of ten still printed without an exponent.
  std::vector<float> values = {0.0f, -0.0f, 1e-45f, 3.4028235e38f, 123456.7f, 1234567.0f, 0.0001f, 0.00012345f};
  for (int i = 0; i < 200; ++i) {
    uint32_t bits = random();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    // The fixed seed makes the 200 random bit patterns the same on every run; non-finite patterns
    // are dropped, so only finite values are compared.
    if (std::isfinite(value)) values.push_back(value);
  }
  std::string program = "import numpy\nfor b in [";
  // Values cross to Python as bit patterns, so no decimal rounding happens on the way. numpy
  // reinterprets each as float32, and float() widens it to a double exactly, so '%g' formats the
  // same value.
  for (float v : values) program += std::to_string(Bits(v)) + ",";
  program += "]:\n    print('%g' % float(numpy.array([b], dtype=numpy.uint32).view(numpy.float32)[0]))\n";
  const std::vector<std::string> expected = RunOracle("/usr/bin/python3", program, "py");
  // Stops before indexing if the interpreter or numpy is missing or the program failed.
  ASSERT_EQ(expected.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(std::string(AIVariable::FormatNumber(values[i])), expected[i]) << "bits " << Bits(values[i]);
  }
}

TEST_F(QVXXAIVariableTest, NumbersOfTextsAgreeWithLuaTonumber) {
  const struct {
    const char* text;
    float number;
    bool numeric;
  } cases[] = {
      {" 12 ", 12.0f, true},   {"12abc", 0.0f, false}, {"abc", 0.0f, false},    {"-", 0.0f, false},
      {"", 0.0f, false},       {"0x10", 16.0f, true},  {"1e3\n", 1000.0f, true}, {"\t-2.5e-1\r\v\f", -0.25f, true},
      {"+.5", 0.5f, true},     {"5.", 5.0f, true},     {"1e", 0.0f, false},      {"0x", 0.0f, false},
      {"   ", 0.0f, false},    {"1 2", 0.0f, false},   {"0x1p4", 16.0f, true},   {"0x1.8", 1.5f, true},
      {"1,5", 0.0f, false},    {"12\x01", 0.0f, false},
  };
  for (const auto& c : cases) {
    float parsed = -1.0f;
    EXPECT_EQ(AIVariable::TryParseNumber(c.text, parsed), c.numeric) << c.text;
    // A text that is not a number parses to 0, so "abc" and "0" both give 0; only TryParseNumber's
    // result tells them apart.
    EXPECT_EQ(AIVariable::ParseNumber(c.text), c.number) << c.text;
    EXPECT_EQ(AIVariable::MakeString(c.text).GetNumberValue(), c.number) << c.text;
  }
  // ParseNumber accepts infinity and NaN texts; they stay out of the Lua comparison below because
  // the alphabet has no letters for them apart from 'e' and 'x'.
  EXPECT_EQ(AIVariable::ParseNumber(nullptr), 0.0f);
  EXPECT_TRUE(std::isinf(AIVariable::ParseNumber("-inf")));
  EXPECT_TRUE(std::isnan(AIVariable::ParseNumber(" nan ")));

  // Lua 5.1's tonumber takes the same forms (except hexadecimal fractions),
  // in double precision: rounded to float it must give the same numbers.
  std::mt19937 random(777);
  const char alphabet[] = "0123456789.eE+- \tx";
  // Hand-picked edges: 1e38 is near the top of the float range, 3.4028236e38 is just past the
  // largest float, 1e-46 is below the smallest denormal, 16777217 (2^24+1) is the first integer a
  // float cannot hold, "-0" checks that the sign survives, and the last three are malformed.
  std::vector<std::string> texts = {"1e38", "3.4028236e38", "1e-46", "16777217", "0.1", "-0", ".e1", "1e+", "--1"};
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int length = 1 + int(random() % 9);
    // sizeof(alphabet) - 1 leaves out the terminating NUL, so random texts are 1 to 9 characters
    // from the 18 listed.
    for (int k = 0; k < length; ++k) text += alphabet[random() % (sizeof(alphabet) - 1)];
    // Any text containing 'x' is dropped, so no hexadecimal form reaches the comparison.
    if (text.find('x') != std::string::npos) continue;
    texts.push_back(text);
  }
  std::uniform_real_distribution<double> mantissa(-1000.0, 1000.0);
  for (int i = 0; i < 200; ++i) {
    char text[64];
    // Well-formed numbers padded with spaces, with exponents from -30 to 29; e.g. mantissa 123.456
    // and exponent 5 give " 123.456e5 ".
    std::snprintf(text, sizeof(text), " %.6ge%d ", mantissa(random), int(random() % 60) - 30);
    texts.push_back(text);
  }
  std::string program = "for _, s in ipairs({";
  for (const std::string& text : texts) program += LuaLiteral(text) + ",";
  // '%.17g' prints enough significant digits for a double to read back bit for bit, so strtod
  // below recovers Lua's exact value.
  program += "}) do local n = tonumber(s) if n then print(string.format('%.17g', n)) else print('nil') end end\n";
  const std::vector<std::string> expected = RunOracle("lua5.1", program, "lua");
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    float parsed = 0.0f;
    const bool numeric = AIVariable::TryParseNumber(texts[i].c_str(), parsed);
    EXPECT_EQ(numeric, expected[i] != "nil") << "'" << texts[i] << "'";
    if (numeric && expected[i] != "nil") {
      // Lua's double is rounded to float and compared bit for bit, so a wrong sign on zero fails
      // too.
      EXPECT_EQ(Bits(parsed), Bits(float(std::strtod(expected[i].c_str(), nullptr)))) << "'" << texts[i] << "'";
    } else {
      EXPECT_EQ(AIVariable::ParseNumber(texts[i].c_str()), 0.0f);
    }
  }
}

TEST_F(QVXXAIVariableTest, ReadersConvertByTag) {
  // A string made from nullptr behaves as "": its text is "", its number is 0, it is true and it
  // equals MakeString("").
  const AIVariable nullText = AIVariable::MakeString(nullptr);
  EXPECT_STREQ(nullText.GetStringValue(), "");
  EXPECT_EQ(nullText.GetNumberValue(), 0.0f);
  EXPECT_TRUE(nullText.IsTrue());
  EXPECT_EQ(nullText, AIVariable::MakeString(""));

  // Nil, booleans and handles have no text at all, unlike numbers, which get their "%g" text.
  EXPECT_EQ(AIVariable().GetStringValue(), nullptr);
  EXPECT_EQ(AIVariable::MakeBoolean(true).GetStringValue(), nullptr);
  EXPECT_EQ(AIVariable::MakeHandle(3).GetStringValue(), nullptr);
  EXPECT_EQ(AIVariable::MakeBoolean(true).GetNumberValue(), 0.0f);
  EXPECT_EQ(AIVariable::MakeHandle(3).GetNumberValue(), 0.0f);
  EXPECT_EQ(AIVariable::MakeNumber(2.5f).GetNumberValue(), 2.5f);
  EXPECT_TRUE(AIVariable::MakeBoolean(true).GetBooleanValue());
  // GetBooleanValue reads only a boolean's payload, so a number gives false here even though
  // IsTrue is true for every number.
  EXPECT_FALSE(AIVariable::MakeNumber(1.0f).GetBooleanValue());

  // Truth: only nil and false are false.
  const struct {
    AIVariable value;
    bool truth;
  } truths[] = {
      {AIVariable(), false},
      {AIVariable::MakeBoolean(false), false},
      {AIVariable::MakeBoolean(true), true},
      {AIVariable::MakeNumber(0.0f), true},
      {AIVariable::MakeString(""), true},
      {AIVariable::MakeHandle(0), true},
      {AIVariable::MakeHandle(5), true},
  };
  for (size_t i = 0; i < sizeof(truths) / sizeof(truths[0]); ++i) {
    EXPECT_EQ(truths[i].value.IsTrue(), truths[i].truth) << i;
  }
}

TEST_F(QVXXAIVariableTest, EqualityNeedsTheSameTagAndPayload) {
  // A local array holds a different pointer from the literal "ab", so the equal case can only pass
  // by comparing contents.
  char ab[] = "ab";
  const struct {
    AIVariable a;
    AIVariable b;
    bool equal;
  } cases[] = {
      {AIVariable(), AIVariable(), true},
      {AIVariable::MakeNumber(1.0f), AIVariable::MakeString("1"), false},
      {AIVariable::MakeNumber(1.0f), AIVariable::MakeNumber(1.0f), true},
      {AIVariable::MakeNumber(0.0f), AIVariable::MakeNumber(-0.0f), false},
      {AIVariable::MakeNumber(NAN), AIVariable::MakeNumber(NAN), true},
      {AIVariable::MakeString("ab"), AIVariable::MakeString(ab), true},
      {AIVariable::MakeString("ab"), AIVariable::MakeString("abc"), false},
      {AIVariable::MakeString(nullptr), AIVariable::MakeString(""), true},
      {AIVariable::MakeBoolean(true), AIVariable::MakeBoolean(true), true},
      {AIVariable::MakeBoolean(true), AIVariable::MakeBoolean(false), false},
      {AIVariable::MakeBoolean(false), AIVariable(), false},
      {AIVariable::MakeHandle(2), AIVariable::MakeHandle(2), true},
      {AIVariable::MakeHandle(2), AIVariable::MakeHandle(3), false},
      {AIVariable::MakeHandle(0), AIVariable(), false},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;
    // Both operand orders are checked, and != must be the exact opposite of ==.
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << i;
    EXPECT_EQ(cases[i].a != cases[i].b, !cases[i].equal) << i;
  }
}

TEST_F(QVXXAIVariableTest, ConcatenationJoinsTheTextsOfNumbersAndStrings) {
  const struct {
    AIVariable left;
    AIVariable right;
    const char* text;
  } cases[] = {
      {AIVariable::MakeString("a"), AIVariable(), "a"},
      {AIVariable(), AIVariable::MakeString("b"), "b"},
      {AIVariable(), AIVariable(), ""},
      {AIVariable::MakeBoolean(true), AIVariable::MakeString("x"), "x"},
      {AIVariable::MakeHandle(1), AIVariable::MakeHandle(2), ""},
      {AIVariable::MakeString("n="), AIVariable::MakeNumber(0.5f), "n=0.5"},
      {AIVariable::MakeString(nullptr), AIVariable::MakeString("z"), "z"},
      {AIVariable::MakeString("ab"), AIVariable::MakeString("cd"), "abcd"},
  };
  for (const auto& c : cases) {
    // Seeded with a number, so each case shows that Concatenate always leaves the string tag,
    // whatever the result held before. Nil, booleans and handles add no text.
    AIVariable result = AIVariable::MakeNumber(9.0f);
    AIVariable::Concatenate(result, c.left, c.right);
    EXPECT_EQ(result.GetType(), AIVariable::kTypeString);
    EXPECT_STREQ(result.GetRawStringValue(), c.text);
  }

  // A lone part is the operand's own text, not a copy.
  const char* own = "own";
  AIVariable result;
  AIVariable::Concatenate(result, AIVariable::MakeString(own), AIVariable());
  EXPECT_EQ(result.GetRawStringValue(), own);

  // Two numbers: two 32-byte number texts and the 3-byte result.
  ASSERT_TRUE(Pool::Reserve(1 << 20));
  AIVariable::Concatenate(result, AIVariable::MakeNumber(2.0f), AIVariable::MakeNumber(3.0f));
  EXPECT_STREQ(result.GetRawStringValue(), "23");
  // The texts "2" and "3" each take a full 32-byte slot, and "23" with its NUL takes 3: 32 + 32 +
  // 3 = 67.
  EXPECT_EQ(Pool::GetUsedSize(), 67u);

  // The result may be an operand.
  AIVariable text = AIVariable::MakeString("left");
  // The result may alias the left operand (here) or the right one (next call), and the joined text
  // still comes out whole.
  AIVariable::Concatenate(text, text, AIVariable::MakeString("+right"));
  EXPECT_STREQ(text.GetRawStringValue(), "left+right");
  AIVariable::Concatenate(text, AIVariable::MakeString(">"), text);
  EXPECT_STREQ(text.GetRawStringValue(), ">left+right");
}

TEST_F(QVXXAIVariableTest, AnOverflowLogsAndYieldsNothingThenTheRestIsUsable) {
  ASSERT_TRUE(Pool::Reserve(100));
  EXPECT_EQ(Pool::GetCapacity(), 1u << 20);  // the pool never shrinks
  Pool::Release();
  // Only after Release does a reserve get a buffer of exactly the requested size.
  ASSERT_TRUE(Pool::Reserve(100));
  ASSERT_EQ(Pool::GetCapacity(), 100u);

  ErrorCapture errors;
  char* first = Pool::Allocate(60);
  ASSERT_NE(first, nullptr);
  std::memset(first, 'a', 60);
  // 41 is one byte more than the 40 left. The failure logs once, with category 1, and consumes
  // nothing, so the next request for exactly 40 succeeds.
  EXPECT_EQ(Pool::Allocate(41), nullptr);
  ASSERT_EQ(ErrorCapture::Lines().size(), 1u);
  EXPECT_EQ(ErrorCapture::Lines()[0].first, 1);
  EXPECT_EQ(ErrorCapture::Lines()[0].second,
            "QVXX::AIVariable::StringPool overflow: 41 bytes requested, only 40 on 100 available");
  char* second = Pool::Allocate(40);
  ASSERT_NE(second, nullptr);
  // Allocations are laid end to end with no header or padding: the second starts at byte 60.
  EXPECT_EQ(second, first + 60);
  std::memset(second, 'b', 40);  // the last byte of the buffer is ours (ASan checks)

  // Exhausted: conversions and concatenation give the empty text.
  EXPECT_STREQ(AIVariable::MakeNumber(4.0f).GetStringValue(), "");
  AIVariable result;
  AIVariable::Concatenate(result, AIVariable::MakeString("a"), AIVariable::MakeString("b"));
  EXPECT_STREQ(result.GetRawStringValue(), "");
  EXPECT_EQ(Pool::CopyCString("x"), nullptr);
  EXPECT_EQ(Pool::GetUsedSize(), 100u);

  // A smaller reserve keeps the buffer and empties the pool.
  ASSERT_TRUE(Pool::Reserve(10));
  EXPECT_EQ(Pool::GetCapacity(), 100u);
  EXPECT_EQ(Pool::GetUsedSize(), 0u);
  // Emptying the pool hands the same bytes out again, so earlier texts such as first and second
  // may be overwritten by new ones.
  EXPECT_EQ(Pool::Allocate(1), first);
}

TEST_F(QVXXAIVariableTest, AFailedReserveLeavesNoBufferUntilOneSucceeds) {
  // With no buffer left, the next Reserve must allocate, and the forced failure hits that
  // allocation.
  Pool::Release();
  ErrorCapture errors;
  Mirovia::EngineCore::Memory::FailNextAllocations(1);
  EXPECT_FALSE(Pool::Reserve(64));
  EXPECT_EQ(Pool::GetCapacity(), 0u);
  // With capacity 0, any allocation fails and logs 0 bytes left out of 0.
  EXPECT_EQ(Pool::Allocate(8), nullptr);
  ASSERT_EQ(ErrorCapture::Lines().size(), 1u);
  EXPECT_EQ(ErrorCapture::Lines()[0].second,
            "QVXX::AIVariable::StringPool overflow: 8 bytes requested, only 0 on 0 available");
  // Too large to be had at all, and then a size that works.
  EXPECT_FALSE(Pool::Reserve(0xFFFFFFFFu));
  EXPECT_EQ(Pool::GetCapacity(), 0u);
  EXPECT_TRUE(Pool::Reserve(64));
  // After a successful reserve, a single allocation can take the whole capacity.
  EXPECT_NE(Pool::Allocate(64), nullptr);
}

TEST_F(QVXXAIVariableTest, CopiesOfTextsEndWithTheirNul) {
  EXPECT_EQ(Pool::CopyCString(nullptr), nullptr);
  char* copy = Pool::CopyCString("hello");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hello");
  // Five characters and the NUL: 6 bytes. The empty copy below still takes one byte for its NUL.
  EXPECT_EQ(Pool::GetUsedSize(), 6u);
  char* empty = Pool::CopyCString("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");

  // A zero count or a null source gives nullptr and uses no pool bytes.
  EXPECT_EQ(Pool::CopyCountedString(0, "abc"), nullptr);
  EXPECT_EQ(Pool::CopyCountedString(3, nullptr), nullptr);
  // The last byte is forced to NUL: three bytes of "abcdef" give "ab".
  char* counted = Pool::CopyCountedString(3, "abcdef");
  ASSERT_NE(counted, nullptr);
  EXPECT_STREQ(counted, "ab");
  // 6 for "hello", 1 for "", 3 for the counted copy.
  EXPECT_EQ(Pool::GetUsedSize(), 6u + 1u + 3u);
}

}  // namespace
