/*
 * Tests FindPattern, a Lua-style pattern search on String that reports the 0-based start and
 * exclusive end of the first match inside a range. Fixed examples are joined by thousands of
 * random pattern and subject pairs whose answers come from running the lua5.1 interpreter on a
 * generated script. The fixture sends warnings into gWarnings, so each test can require malformed
 * patterns to warn and valid ones to stay silent, and it restores the step limit afterwards.
 * Further cases check the capture limit, and that deep nesting and exponential backtracking stop
 * with a "pattern too complex" warning while long linear searches run to the end.
 */
#include "LowLevel/Core/StringPattern.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

// Used as the end argument to search up to the end of the string.
constexpr uint32_t kNo = String::kNoPosition;

// Filled by the fixture's warning callback; tests clear it before each search they inspect.
std::vector<std::string> gWarnings;

class StringPatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gWarnings.clear();
    // Pattern warnings are expected under category 0; any other category fails the test that
    // triggered it.
    Log::SetWarningCallback([](int category, const char* text) {
      EXPECT_EQ(0, category);
      gWarnings.emplace_back(text);
    });
  }
  void TearDown() override {
    Log::SetWarningCallback(nullptr);
    // A test that lowers the step limit must not change the limit for later tests.
    StringPattern::SetStepLimit(StringPattern::kDefaultStepLimit);
  }
};

struct Found {
  bool found;
  uint32_t start, end;
};

Found Find(const std::string& subject, const std::string& pattern, uint32_t start = 0, uint32_t end = kNo) {
  // 77 marks positions that were never written; every failing case expects 77 in both fields, so a
  // failed search must leave its outputs alone.
  Found result{false, 77, 77};
  result.found = String(subject.c_str()).FindPattern(pattern.c_str(), result.start, result.end, start, end);
  return result;
}

TEST_F(StringPatternTest, Examples) {
  struct Case {
    const char* subject;
    const char* pattern;
    uint32_t start, end;
    bool found;
    uint32_t matchStart, matchEnd;
  };
  // Positions are 0-based with an exclusive end: "%d+" in "ab123c" covers bytes 2 to 4, which
  // gives 2 and 5.
  const Case cases[] = {
      {"ab123c", "%d+", 0, kNo, true, 2, 5},
      {"ba", "^a", 0, kNo, false, 77, 77},
      {"ba", "a$", 0, kNo, true, 1, 2},
      {"xxab", "%a-b", 0, kNo, true, 0, 4},
      {"1ab", "%a-b", 0, kNo, true, 1, 3},
      {"xyzzy", "(%a)%1", 0, kNo, true, 2, 4},
      {"f(a(b)c)d", "%b()", 0, kNo, true, 1, 8},
      {"  hello", "%f[%w]%w+", 0, kNo, true, 2, 7},
      {"xabc", "%f(ab)c", 0, kNo, true, 3, 4},
      {"xbc", "%f(ab)c", 0, kNo, false, 77, 77},
      {"aaaa", "a", 2, 3, true, 2, 3},
      {"aaaa", "a", 4, kNo, false, 77, 77},
      {"aaaa", "$", 4, kNo, true, 4, 4},
      {"aaaa", "a", 5, kNo, false, 77, 77},     // start past the characters
      {"aaaa", "a", 3, 2, false, 77, 77},       // end before start
      {"abab", "b", 0, 100, true, 1, 2},        // an end past the characters: the end
      {"", "a*", 0, kNo, false, 77, 77},        // the empty string
      {"abc", "", 0, kNo, false, 77, 77},       // the empty pattern
      // The range is what is searched: anchors, frontiers and balances stop
      // at its ends.
      {"abcd", "^b", 1, kNo, true, 1, 2},
      {"abcd", "c$", 0, 3, true, 2, 3},
      {"abcd", "%f[%w]c", 2, kNo, true, 2, 3},  // the byte before the range counts as 0
      {"abcd", "c%f[%W]", 0, 3, true, 2, 3},    // and so does the byte at its end
      {"(ab)", "%b()", 0, 3, false, 77, 77},
      {"x(ab)", "%b()", 1, kNo, true, 1, 5},
      {"abcab", "%f(ab)c", 1, kNo, false, 77, 77},  // the look-behind stays in the range
      // Quantifiers, sets and classes.
      {"aaa", "a-", 0, kNo, true, 0, 0},
      {"aaab", "a-b", 0, kNo, true, 0, 4},
      {"ab", "a?b", 0, kNo, true, 0, 2},
      {"b", "a?b", 0, kNo, true, 0, 1},
      {"x]y", "[]]", 0, kNo, true, 1, 2},
      {"a^b", "[%^]", 0, kNo, true, 1, 2},
      {"a-b", "[a%-]+", 0, kNo, true, 0, 2},
      {"Q9", "%U", 0, kNo, true, 1, 2},
      {"ab.c", "%.", 0, kNo, true, 2, 3},
      {"a\tb", "%s", 0, kNo, true, 1, 2},
      {"xAy", "%f[%u]", 0, kNo, true, 1, 1},
      {"abab", "()a()", 0, kNo, true, 0, 1},
      {"ab", "()%1", 0, kNo, false, 77, 77},    // a position capture holds no bytes
      {"a(b", "%(", 0, kNo, true, 1, 2},
      {"aXa", "%f(%a)X", 0, kNo, true, 1, 2},
      {"a)X", "%f(%))X", 0, kNo, true, 2, 3},
  };
  for (const Case& c : cases) {
    const Found f = Find(c.subject, c.pattern, c.start, c.end);
    EXPECT_EQ(c.found, f.found) << "'" << c.pattern << "' in '" << c.subject << "' from " << c.start;
    EXPECT_EQ(c.matchStart, f.start) << "'" << c.pattern << "' in '" << c.subject << "'";
    EXPECT_EQ(c.matchEnd, f.end) << "'" << c.pattern << "' in '" << c.subject << "'";
  }
  // None of these patterns is malformed, so no warning may appear.
  EXPECT_TRUE(gWarnings.empty());
  uint32_t s = 5, e = 5;
  // A null pattern and an empty subject both fail and leave the output positions as they were.
  EXPECT_FALSE(String("abc").FindPattern(nullptr, s, e));
  EXPECT_FALSE(String().FindPattern("a", s, e));
  EXPECT_EQ(5u, s);
}

TEST_F(StringPatternTest, MalformedPatternsWarnAndFail) {
  struct Case {
    const char* subject;
    const char* pattern;
    const char* warning;
    size_t warnings;  // one per attempt that reaches the fault
  };
  // Worked counts: "%" in "a" is reached by the attempts at offsets 0 and 1, which gives two
  // warnings. In "b%" on "ab" only the attempt that matches the 'b' reaches the '%', and "^%"
  // makes a single anchored attempt.
  const Case cases[] = {
      {"a", "%", "malformed pattern (ends with `%')", 2},
      {"ab", "b%", "malformed pattern (ends with `%')", 1},
      {"a", "[a", "malformed pattern (missing `]')", 2},
      {"a", "[%", "malformed pattern (missing `]')", 2},
      {"a", "[]", "malformed pattern (missing `]')", 2},
      {"a", "%f(a", "malformed pattern (missing `)')", 2},
      {"a", "%f(a%)", "malformed pattern (missing `)')", 2},
      {"a", "%fa", "missing `[' or `(' after `%f' in pattern", 2},
      {"a", "%f", "missing `[' or `(' after `%f' in pattern", 2},
      {"a", "%b", "unbalanced pattern", 2},
      {"a", "%bx", "unbalanced pattern", 2},
      {"a", "%1", "invalid capture index", 2},
      {"a", "(a%1)", "invalid capture index", 1},
      {"a", "a)", "invalid capture index", 1},
      {"aa", "^%", "malformed pattern (ends with `%')", 1},
  };
  for (const Case& c : cases) {
    gWarnings.clear();
    EXPECT_FALSE(Find(c.subject, c.pattern).found) << c.pattern;
    ASSERT_EQ(c.warnings, gWarnings.size()) << c.pattern;
    // Only the text of the first warning is compared.
    EXPECT_EQ(c.warning, gWarnings[0]) << c.pattern;
  }
}

TEST_F(StringPatternTest, ThirtyTwoCapturesAtMost) {
  // Forty letters leave room for 32 one-letter captures.
  std::string subject(40, 'a');
  std::string pattern;
  for (int i = 0; i < 32; ++i) pattern += "(a)";
  EXPECT_TRUE(Find(subject, pattern).found);
  EXPECT_TRUE(gWarnings.empty());
  // A back-reference to one of the 32 filled captures still works.
  EXPECT_TRUE(Find(subject, pattern + "%9").found);
  // The 33rd capture exceeds the limit, so the search fails with a warning.
  pattern += "(a)";
  EXPECT_FALSE(Find(subject, pattern).found);
  ASSERT_FALSE(gWarnings.empty());
  EXPECT_EQ("too many captures", gWarnings[0]);
}

// Escapes bytes for a Lua string literal.
std::string LuaLiteral(const std::string& text) {
  // Every byte becomes a decimal escape, so quotes, backslashes, NUL and high bytes reach Lua
  // unchanged.
  std::string literal = "\"";
  char escape[8];
  for (unsigned char c : text) {
    // Lua reads up to three decimal digits after a backslash, and padding keeps every escape
    // exactly that long.
    std::snprintf(escape, sizeof escape, "\\%03u", c);
    literal += escape;
  }
  return literal + "\"";
}

TEST_F(StringPatternTest, AgreesWithLua51) {
  struct Case {
    std::string subject, pattern;
  };
  // Hand-picked cases come first; their answers also come from Lua.
  std::vector<Case> cases = {
      {"ab123c", "%d+"}, {"ba", "^a"}, {"ba", "a$"}, {"xxab", "%a-b"}, {"1ab", "%a-b"},
      {"xyzzy", "(%a)%1"}, {"f(a(b)c)d", "%b()"}, {"  hello", "%f[%w]%w+"}, {"THE (quick) fox", "%f[%a]%a+"},
      {"hello world", "o w"}, {"key = value", "(%w+)%s*=%s*(%w+)"}, {"[[x]]", "%[(.-)%]"},
      {"2024-01-05", "(%d+)-(%d+)-(%d+)"}, {"a.b.c", "%.[^.]*$"}, {"aaa", "a-$"}, {"abc", "()"},
      {"abc", ".-b"}, {"abc", "[%a%d]+"}, {"a\0b", "%z"}, {"\x01\x7f", "%c+"}, {"x!?y", "%p+"},
      {"0xFFg", "%x+"}, {"AbC", "%l"}, {"AbC", "%u+$"}, {"ab", "[b-a]"}, {"-", "[a-]"}, {"b", "[^%a]"},
  };
  // Random patterns from the dialect shared with Lua 5.1 (every construct
  // except the look-behind frontier and "%0").
  const char* atoms[] = {"a",   "b",    "c",     ".",     "%a",    "%d",     "%s",     "%w",   "%A",
                         "%D",  "[ab]", "[^a]",  "[a-c]", "[%d_]", "[]a]",   "%(",     "%)",   "%.",
                         "%%",  "1",    " ",     "[^%s]", "%p",    "[%a-]",  "[a%]]"};
  // The three empty entries leave most atoms without a quantifier.
  const char* quantifiers[] = {"", "", "", "*", "+", "-", "?"};
  // Entries from index 10 onward are malformed on their own.
  const char* specials[] = {"(", ")", "()", "%1", "%2", "%b()", "%bab", "%f[%w]", "%f[%W]", "%f[a]",
                            "[a",  "%",  "%b", "%f", "%fa",  ")("};
  const char subjectAlphabet[] = "abc1 _().%";
  std::mt19937 random(1234);
  for (int i = 0; i < 3000; ++i) {
    std::string pattern;
    // About one pattern in seven is anchored at the start, and the same share below at the end.
    if (random() % 7 == 0) pattern += "^";
    const int items = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < items; ++k) {
      if (random() % 5 == 0) {
        const size_t index = random() % (sizeof specials / sizeof *specials);
        // Malformed pieces only now and then.
        if (index >= 10 && random() % 4 != 0) continue;
        pattern += specials[index];
      } else {
        pattern += atoms[random() % (sizeof atoms / sizeof *atoms)];
        pattern += quantifiers[random() % (sizeof quantifiers / sizeof *quantifiers)];
      }
    }
    if (random() % 7 == 0) pattern += "$";
    std::string subject;
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k) subject += subjectAlphabet[random() % (sizeof subjectAlphabet - 1)];
    // Empty subjects and patterns are skipped because FindPattern fails on both, while Lua can
    // report a match for them.
    if (subject.empty() || pattern.empty()) continue;
    // Lua searches a pattern without its special characters as plain text,
    // where ")" is no capture end; and "%f(" is the engine's own form.
    if (pattern.find_first_of("^$*+?.([%-") == std::string::npos && pattern.find(')') != std::string::npos) continue;
    if (pattern.find("%f(") != std::string::npos) continue;
    cases.push_back({subject, pattern});
  }

  // The script prints one line per case, in case order: two positions, "nil", "error", or
  // "unfinished" when the error message names an open capture.
  std::string script = "local cases = {\n";
  for (const Case& c : cases) script += "{" + LuaLiteral(c.subject) + "," + LuaLiteral(c.pattern) + "},\n";
  script +=
      "}\n"
      "for _, c in ipairs(cases) do\n"
      "  local ok, s, e = pcall(string.find, c[1], c[2])\n"
      "  if not ok and string.find(s, 'unfinished capture', 1, true) then print('unfinished')\n"
      "  elseif not ok then print('error') elseif s == nil then print('nil') else print(s .. ' ' .. e) end\n"
      "end\n";
  // The process id keeps concurrent runs from sharing one script file.
  const std::string path = std::string(MIROVIA_TEST_TMP) + "/pattern-oracle-" + std::to_string(getpid()) + ".lua";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fwrite(script.data(), 1, script.size(), file);
  std::fclose(file);
  // A lua5.1 executable must be on the PATH; each line it prints becomes one answer below.
  FILE* pipe = popen(("lua5.1 '" + path + "'").c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::vector<std::string> answers;
  char line[128];
  // Every answer is two numbers or one keyword, so 128 bytes hold a whole line.
  while (std::fgets(line, sizeof line, pipe)) {
    std::string answer(line);
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    answers.push_back(answer);
  }
  // A non-zero exit status means the interpreter did not finish the script.
  ASSERT_EQ(0, pclose(pipe));
  std::remove(path.c_str());
  // There is one answer per case, so answers[i] belongs to cases[i].
  ASSERT_EQ(cases.size(), answers.size());

  int compared = 0, matched = 0, errors = 0, failures = 0;
  // Stops after ten failures to keep the output readable.
  for (size_t i = 0; i < cases.size() && failures < 10; ++i) {
    const Case& c = cases[i];
    // Texts with NUL bytes cannot be Strings. Lua fails to report a match
    // that leaves a capture open; positions alone are still sound.
    if (c.subject.find('\0') != std::string::npos || answers[i] == "unfinished") continue;
    gWarnings.clear();
    const Found f = Find(c.subject, c.pattern);
    std::string ours = "nil";
    // Lua positions start at 1 and include the last byte, so only the start shifts: a match over
    // bytes 2 to 4 prints as "3 5" in both.
    if (f.found) ours = std::to_string(f.start + 1) + " " + std::to_string(f.end);
    const bool luaError = answers[i] == "error";
    // Lua raises an error where the matcher warns and finds nothing.
    const std::string expected = luaError ? "nil" : answers[i];
    ++compared;
    matched += f.found;
    errors += luaError;
    // A case also fails when a Lua error comes without a matcher warning, or a warning comes
    // without a Lua error.
    if (ours != expected || luaError == gWarnings.empty()) {
      ++failures;
      ADD_FAILURE() << "pattern '" << c.pattern << "' in '" << c.subject << "': lua " << answers[i] << ", ours "
                    << ours << " with " << gWarnings.size() << " warnings";
    }
  }
  // These minimums catch a generator or filter that quietly skips most cases or never produces
  // matches or errors.
  EXPECT_GT(compared, 2500);
  EXPECT_GT(matched, 500);
  EXPECT_GT(errors, 50);
}

TEST_F(StringPatternTest, DeepNestingFailsInsteadOfOverflowingTheStack) {
  // Every "a?" nests one more matcher call.
  std::string pattern;
  // 100000 nested optional items exceed the depth bound, so the search must warn once and fail
  // rather than recurse that deep.
  for (int i = 0; i < 100000; ++i) pattern += "a?";
  const std::string subject(100000, 'a');
  EXPECT_FALSE(Find(subject, pattern).found);
  ASSERT_EQ(1u, gWarnings.size());
  EXPECT_EQ("pattern too complex", gWarnings[0]);

  // Within the bound the same form works.
  gWarnings.clear();
  pattern.clear();
  // 150 levels stay inside the bound, and the trailing $ makes the match consume all 150 letters.
  for (int i = 0; i < 150; ++i) pattern += "a?";
  EXPECT_TRUE(Find(std::string(150, 'a'), pattern + "$").found);
  EXPECT_TRUE(gWarnings.empty());
}

TEST_F(StringPatternTest, ExponentialBacktrackingIsCutOff) {
  const std::string subject(60, 'a');
  const std::string pattern = "a*a*a*a*a*a*a*a*a*a*a*a*b";
  // A lowered limit keeps the cutoff quick, because each a* can split the 60 letters in many ways
  // before the final b fails.
  StringPattern::SetStepLimit(200000);
  EXPECT_FALSE(Find(subject, pattern).found);
  ASSERT_EQ(1u, gWarnings.size());
  EXPECT_EQ("pattern too complex", gWarnings[0]);
  // The same work is fine for a pattern that succeeds early.
  gWarnings.clear();
  // With a 'b' at the end, the first greedy attempt succeeds well before the limit.
  EXPECT_TRUE(Find(subject + "b", pattern).found);
  EXPECT_TRUE(gWarnings.empty());
}

TEST_F(StringPatternTest, DefaultBoundEndsAPathologicalSearchInTime) {
  const std::string subject(60, 'a');
  const auto begin = std::chrono::steady_clock::now();
  // The same pathological search under the default limit must warn exactly once and fail.
  EXPECT_FALSE(Find(subject, "a*a*a*a*a*a*a*a*a*a*a*a*b").found);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(1u, gWarnings.size());
  // This bound only requires that the default limit ends the search in reasonable time.
  EXPECT_LT(seconds, 30.0);
}

TEST_F(StringPatternTest, LongSubjectsWithoutBacktrackingStayWithinTheBound) {
  // Linear work on a long text is not cut off.
  std::string subject(200000, 'x');
  // Each of the 200000 earlier start positions fails at its first byte, so the total work grows
  // linearly with the subject.
  subject += "needle123";
  const Found f = Find(subject, "needle%d+");
  EXPECT_TRUE(f.found);
  // "needle123" is nine bytes long, so the match spans 200000 to 200009.
  EXPECT_EQ(200000u, f.start);
  EXPECT_EQ(200009u, f.end);
  EXPECT_TRUE(gWarnings.empty());
}

}  // namespace
