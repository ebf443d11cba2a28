/*
 * Tests the engine String class across its whole surface: building from text and numbers, copy,
 * move and self-referencing assignment, editing, ordering, formatting, searching, wildcard
 * matching, encodings and parsing. GetLength counts the terminating NUL, so it is the character
 * count plus one, or 0 for an empty string, and many checks depend on that. Randomized cases are
 * compared with the C library, fnmatch and Python's HTML entity table. A final test makes the heap
 * refuse allocations and checks that strings keep a valid state.
 */
#include "LowLevel/Core/String.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

using namespace Mirovia::EngineCore;

namespace {

// Search methods return this when nothing is found, and accept it as an end meaning the whole
// string.
constexpr uint32_t kNo = String::kNoPosition;

// Copies exactly the character count, so comparisons see what the string holds up to its length.
std::string Text(const String& s) { return std::string(s.GetBuffer(), s.GetCharacterCount()); }

// Runs a command and returns everything it printed.
std::string RunCommand(const std::string& command) {
  std::string output;
  // Returns an empty string if the command cannot start; the exit status is ignored.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);
  return output;
}

// ---------------------------------------------------------------------------
// Construction, assignment, growth

TEST(StringTest, EmptyStringsOwnNoBuffer) {
  // A null pointer, an empty literal and the default constructor must all give an empty string
  // whose buffer still reads as an empty C string.
  const String fromNull(static_cast<const char*>(nullptr));
  const String fromEmpty("");
  const String byDefault;
  for (const String* s : {&fromNull, &fromEmpty, &byDefault}) {
    EXPECT_EQ(0u, s->GetLength());
    EXPECT_TRUE(s->IsEmpty());
    ASSERT_NE(nullptr, s->GetBuffer());
    EXPECT_STREQ("", s->GetBuffer());
  }
  const String abc("abc");
  // The length includes the NUL: three characters give 4.
  EXPECT_EQ(4u, abc.GetLength());
  EXPECT_STREQ("abc", abc.GetBuffer());
}

TEST(StringTest, DigitsInRadix) {
  struct Case {
    unsigned int value, radix;
    const char* expected;
  };
  // Digits above 9 are lowercase, so 255 in radix 16 is "ff"; a radix outside 2 to 16 gives an
  // empty string.
  const Case cases[] = {
      {255, 16, "ff"},  {0, 10, "0"},      {4294967295u, 10, "4294967295"}, {4294967295u, 16, "ffffffff"},
      {5, 2, "101"},    {35, 16, "23"},    {1, 10, "1"},                    {10, 10, "10"},
      {7, 8, "7"},      {8, 8, "10"},      {0, 2, "0"},
      // Radixes outside 2..16 would divide by zero or run out of digits.
      {12, 0, ""},      {12, 1, ""},       {12, 17, ""},
  };
  for (const Case& c : cases) {
    const String s(c.value, c.radix);
    EXPECT_EQ(c.expected, Text(s)) << c.value << " radix " << c.radix;
    // An empty result has length 0; otherwise the length is the digit count plus one.
    EXPECT_EQ(*c.expected ? std::strlen(c.expected) + 1 : 0u, s.GetLength());
  }
  // Against the C library for a spread of values.
  std::mt19937 random(7);
  // Random values are checked against snprintf's %u and %x.
  for (int i = 0; i < 200; ++i) {
    const unsigned int value = random();
    char expected[32];
    std::snprintf(expected, sizeof expected, "%u", value);
    EXPECT_EQ(expected, Text(String(value, 10)));
    std::snprintf(expected, sizeof expected, "%x", value);
    EXPECT_EQ(expected, Text(String(value, 16)));
  }
}

TEST(StringTest, FloatText) {
  // Floats are written with six decimals, like printf's %f.
  EXPECT_EQ("3.500000", Text(String(3.5f)));
  EXPECT_EQ("-0.250000", Text(String(-0.25f)));
  EXPECT_EQ("0.000000", Text(String(0.0f)));
}

TEST(StringTest, AssignmentCopiesIntoOwnBuffer) {
  String a("hello");
  String b(a);
  // A copy gets a buffer of its own.
  EXPECT_NE(a.GetBuffer(), b.GetBuffer());
  EXPECT_EQ(a, b);
  // Equal lengths reuse the buffer.
  const char* before = b.GetBuffer();
  // "world" has the same length as "hello", so it is written into the existing buffer.
  b = "world";
  EXPECT_EQ(before, b.GetBuffer());
  EXPECT_STREQ("world", b.GetBuffer());
  b = a;
  EXPECT_EQ(before, b.GetBuffer());
  EXPECT_STREQ("hello", b.GetBuffer());
  b = "";
  EXPECT_EQ(0u, b.GetLength());
  b = a;
  b = static_cast<const char*>(nullptr);
  EXPECT_EQ(0u, b.GetLength());
  b = String();
  EXPECT_EQ(0u, b.GetLength());
  // Self-assignment through a reference must keep the text.
  String& alias = a;
  a = alias;
  EXPECT_STREQ("hello", a.GetBuffer());
}

TEST(StringTest, AssignmentFromOwnText) {
  String s("abcdef");
  s = s.GetBuffer() + 2;  // shorter: a new buffer, filled before the old goes
  EXPECT_STREQ("cdef", s.GetBuffer());
  EXPECT_EQ(5u, s.GetLength());
  s = s.GetBuffer();  // same length
  EXPECT_STREQ("cdef", s.GetBuffer());
  // Appending the string to itself must read all four old characters while it grows.
  s += s;
  EXPECT_STREQ("cdefcdef", s.GetBuffer());
  // Appends "ef", the tail that starts at offset 6 of "cdefcdef".
  s += s.GetBuffer() + 6;
  EXPECT_STREQ("cdefcdefef", s.GetBuffer());
  // Splices a full copy of the ten-character text between "cd" and the rest.
  s.Insert(s, 2);
  EXPECT_STREQ("cdcdefcdefefefcdefef", s.GetBuffer());
}

TEST(StringTest, MovedStringsKeepTheirBuffer) {
  String a("moved text");
  const char* buffer = a.GetBuffer();
  // The target takes over the same buffer, and the moved-from string is left empty.
  String b(static_cast<String&&>(a));
  EXPECT_EQ(buffer, b.GetBuffer());
  EXPECT_EQ(0u, a.GetLength());
  String c;
  c = static_cast<String&&>(b);
  EXPECT_EQ(buffer, c.GetBuffer());
  EXPECT_EQ(0u, b.GetLength());
}

TEST(StringTest, Concatenation) {
  String ab("ab");
  // Appending empty, default or null text changes nothing.
  ab += "";
  ab += String();
  ab += static_cast<const char*>(nullptr);
  EXPECT_STREQ("ab", ab.GetBuffer());
  EXPECT_EQ(3u, ab.GetLength());

  String s;
  s += "x";
  EXPECT_STREQ("x", s.GetBuffer());
  EXPECT_EQ(2u, s.GetLength());
  s += String("yz");
  EXPECT_STREQ("xyz", s.GetBuffer());
  // A single char grows the length by one.
  s += '!';
  EXPECT_STREQ("xyz!", s.GetBuffer());
  EXPECT_EQ(5u, s.GetLength());
  String c;
  c += 'c';
  EXPECT_EQ(2u, c.GetLength());
  EXPECT_STREQ("c", c.GetBuffer());
}

TEST(StringTest, AppendData) {
  String s("ab");
  // The count bounds what is taken: two bytes of "xyz" are appended.
  s.AppendData(2, "xyz");
  EXPECT_STREQ("abxy", s.GetBuffer());
  EXPECT_EQ(5u, s.GetLength());
  // A zero count, a null pointer and data that begins with NUL all leave the text unchanged.
  s.AppendData(0, "xyz");
  s.AppendData(3, nullptr);
  s.AppendData(3, "\0ab");
  EXPECT_STREQ("abxy", s.GetBuffer());
  String e;
  e.AppendData(1, "q");
  EXPECT_STREQ("q", e.GetBuffer());
  EXPECT_EQ(2u, e.GetLength());
}

TEST(StringTest, InsertRemoveReverse) {
  struct InsertCase {
    const char* text;
    const char* insert;
    uint32_t position;
    const char* expected;
  };
  // A position equal to the character count appends, so "abc" at 3 gives "abcXY"; anything beyond
  // it, kNo included, changes nothing.
  const InsertCase inserts[] = {
      {"abc", "XY", 1, "aXYbc"}, {"abc", "XY", 3, "abcXY"}, {"abc", "XY", 0, "XYabc"},
      {"abc", "", 1, "abc"},     {"", "XY", 0, "XY"},
      // Past the last character: nothing happens.
      {"abc", "XY", 4, "abc"},   {"", "XY", 1, ""},      {"abc", "XY", kNo, "abc"},
  };
  for (const InsertCase& c : inserts) {
    String s(c.text);
    s.Insert(String(c.insert), c.position);
    EXPECT_EQ(c.expected, Text(s)) << c.text << " + " << c.insert << " at " << c.position;
  }

  struct RemoveCase {
    const char* text;
    uint32_t position, count;
    const char* expected;
  };
  // Counts past the end are clamped, so removing 10 from offset 2 of "abc" leaves "ab"; a start at
  // or past the end, or a zero count, removes nothing.
  const RemoveCase removes[] = {
      {"abc", 1, 1, "ac"}, {"abc", 0, 3, ""},   {"abc", 2, 10, "ab"}, {"abc", 0, kNo, ""},
      {"abc", 3, 1, "abc"}, {"abc", kNo, 1, "abc"}, {"abc", 1, 0, "abc"}, {"", 0, 1, ""},
  };
  for (const RemoveCase& c : removes) {
    String s(c.text);
    s.Remove(c.position, c.count);
    EXPECT_EQ(c.expected, Text(s)) << c.text << " remove " << c.position << "," << c.count;
    EXPECT_EQ(*c.expected ? std::strlen(c.expected) + 1 : 0u, s.GetLength());
  }

  // Reverse is checked against std::string reversal for empty, odd and even lengths.
  for (const char* text : {"", "a", "ab", "abc", "abcd", "hello world"}) {
    String s(text);
    s.Reverse();
    const std::string forward(text);
    const std::string expected(forward.rbegin(), forward.rend());
    EXPECT_EQ(expected, Text(s));
  }
}

// ---------------------------------------------------------------------------
// Comparison

TEST(StringTest, EqualityAndKeyOrder) {
  EXPECT_TRUE(String("abc") == String("abc"));
  EXPECT_TRUE(String("abc") != String("abd"));
  EXPECT_TRUE(String() == String(""));
  EXPECT_TRUE(String("abc") == "abc");
  // Empty and null text compare equal to an empty String.
  EXPECT_TRUE(String() == "");
  EXPECT_TRUE(String() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(String("ab") != "abc");

  struct Case {
    const char* a;
    const char* b;
  };
  // Each a orders before b.
  const Case ordered[] = {{"b", "aa"}, {"ab", "ac"}, {"", "a"}, {"zz", "aaa"}, {"a\x7f", "a\x80"}};
  // Length decides first, as in a sorted table: "b" comes before "aa" and "zz" before "aaa". Equal
  // lengths compare unsigned bytes, so 0x7f comes before 0x80.
  for (const Case& c : ordered) {
    EXPECT_TRUE(String(c.a) < String(c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(String(c.b) < String(c.a)) << c.b << " < " << c.a;
    EXPECT_TRUE(String(c.b) > String(c.a));
  }
  // Equal strings are not less than each other.
  EXPECT_FALSE(String("ab") < String("ab"));
  EXPECT_FALSE(String() < String());
}

TEST(StringTest, Compare) {
  struct Case {
    const char* a;
    const char* b;
    bool caseSensitive;
    int sign;
  };
  // Compare orders text rather than length, so "ab" comes before "ABC" as a prefix when case is
  // ignored.
  const Case cases[] = {
      {"abc", "ABD", false, -1}, {"abc", "ABC", false, 0}, {"ab", "ABC", false, -1}, {"ABC", "ab", false, 1},
      {"", "", false, 0},        {"", "a", false, -1},      {"b", "A", false, 1},     {"abc", "abc", true, 0},
      {"abc", "ABC", true, 1},   {"", "a", true, -1},       {"ab", "abc", true, -1},
      // Without case, bytes above 127 compare as negative values.
      {"\xe9", "a", false, -1},
  };
  for (const Case& c : cases) {
    const int result = String(c.a).Compare(String(c.b), c.caseSensitive);
    // Only the sign is compared here.
    EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << c.a << " vs " << c.b;
    if (!c.caseSensitive) {
      // Case-insensitive results must be exactly -1, 0 or 1.
      EXPECT_EQ(c.sign, result);
    }
  }
}

TEST(StringTest, BeginsAndEndsWith) {
  struct Case {
    const char* text;
    const char* affix;
    bool begins, ends;
  };
  // An empty affix begins and ends every string, the empty one included, and case must match.
  const Case cases[] = {
      {"", "", true, true},          {"ab", "abc", false, false}, {"abc", "", true, true},
      {"abc", "ab", true, false},    {"abc", "bc", false, true},  {"abc", "abc", true, true},
      {"abc", "ABC", false, false},  {"", "a", false, false},     {"abcab", "ab", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.begins, String(c.text).BeginsWith(String(c.affix))) << c.text << " / " << c.affix;
    EXPECT_EQ(c.ends, String(c.text).EndsWith(String(c.affix))) << c.text << " / " << c.affix;
  }
}

// ---------------------------------------------------------------------------
// Formatting

TEST(StringTest, FormatCutsLongTextsAtTheBuffer) {
  String s;
  s.Format("%d-%s-%.2f", 42, "x", 1.5);
  EXPECT_STREQ("42-x-1.50", s.GetBuffer());
  const std::string longText(5000, 'q');
  s.Format("%s!", longText.c_str());
  // A 5000-byte result is cut to kFormatBufferSize - 1 characters plus the NUL, so the trailing
  // "!" is lost.
  EXPECT_EQ(String::kFormatBufferSize, s.GetLength());
  EXPECT_EQ(std::string(String::kFormatBufferSize - 1, 'q'), Text(s));
  // Its own text as an argument.
  s = "self";
  // The argument points into the string being formatted, so the result must be built before the
  // old text is released.
  s.Format("<%s>", s.GetBuffer());
  EXPECT_STREQ("<self>", s.GetBuffer());
  // A null format empties the string.
  s.Format(nullptr);
  EXPECT_EQ(0u, s.GetLength());
}

TEST(StringTest, FormatOnSeveralThreadsAtOnce) {
  // Every thread formats its own long texts; a shared scratch buffer would
  // mix them.
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      const std::string fill(1500, static_cast<char>('a' + t));
      for (int i = 0; i < kRounds; ++i) {
        String s;
        // Each thread repeats its own letter, so any mixing between threads would show up in the
        // comparison.
        s.Format("%s%d", fill.c_str(), i);
        if (Text(s) != fill + std::to_string(i)) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, mismatches[t]) << "thread " << t;
}

// ---------------------------------------------------------------------------
// Search

TEST(StringTest, FindFirstAndLast) {
  struct Case {
    const char* text;
    const char* find;
    uint32_t start, end;
    bool caseSensitive, wholeWord;
    uint32_t first, last;
  };
  // FindFirst gives the first and FindLast the last start position inside [start, end). A
  // whole-word match is rejected when a letter touches it, so in "concat cat" only the "cat" at 7
  // counts.
  const Case cases[] = {
      {"abcb", "b", 0, kNo, true, false, 1, 3},
      {"abcb", "b", 0, 3, true, false, 1, 1},
      {"concat cat", "cat", 0, kNo, true, true, 7, 7},
      {"concat cat", "cat", 0, kNo, true, false, 3, 7},
      {"cat concat", "cat", 0, kNo, true, true, 0, 0},
      {"aaaa", "aa", 0, kNo, true, false, 0, 2},  // overlapping occurrences
      {"aaaa", "aa", 1, kNo, true, false, 1, 2},
      {"aAbB", "ab", 0, kNo, false, false, 1, 1},
      {"aAbB", "AB", 0, kNo, true, false, kNo, kNo},
      {"abc", "abc", 0, kNo, true, false, 0, 0},
      {"abc", "abcd", 0, kNo, true, false, kNo, kNo},
      {"abc", "c", 3, kNo, true, false, kNo, kNo},  // start at the end
      {"abc", "c", 4, kNo, true, false, kNo, kNo},  // start past the end
      {"abc", "a", 2, 1, true, false, kNo, kNo},    // end before start
      {"abc", "", 0, kNo, true, false, kNo, kNo},
      {"", "a", 0, kNo, true, false, kNo, kNo},
      // The whole-word test looks after the candidate only inside the end bound.
      {"cats", "cat", 0, 3, true, true, 0, 0},
      {"cats", "cat", 0, kNo, true, true, kNo, kNo},
      {"xcat", "cat", 1, kNo, true, true, kNo, kNo},  // the byte before start counts
  };
  for (const Case& c : cases) {
    const String s(c.text);
    EXPECT_EQ(c.first, s.FindFirst(c.find, c.start, c.end, c.caseSensitive, c.wholeWord))
        << c.text << " / " << c.find << " [" << c.start << "," << c.end << ")";
    EXPECT_EQ(c.last, s.FindLast(c.find, c.start, c.end, c.caseSensitive, c.wholeWord))
        << c.text << " / " << c.find << " [" << c.start << "," << c.end << ")";
  }
  // An end past the characters: FindFirst refuses it, FindLast lowers it.
  EXPECT_EQ(kNo, String("abcb").FindFirst("b", 0, 10));
  EXPECT_EQ(3u, String("abcb").FindLast("b", 0, 10));
  // A null search text finds nothing.
  EXPECT_EQ(kNo, String("abc").FindFirst(nullptr));
  EXPECT_EQ(kNo, String("abc").FindLast(nullptr));
}

TEST(StringTest, FindFirstAndLastOf) {
  struct Case {
    const char* text;
    const char* set;
    uint32_t start, end;
    bool caseSensitive;
    uint32_t first, last;
  };
  // With end 3, FindLastOf still finds the '.' at index 3 because it includes its end.
  const Case cases[] = {
      {"abc", "xy", 0, kNo, true, kNo, kNo},
      {"a/b.c", "./", 0, kNo, true, 1, 3},
      {"a/b.c", "./", 2, kNo, true, 3, 3},
      {"a/b.c", "./", 0, 2, true, 1, 1},   // FindFirstOf excludes end, FindLastOf includes it
      {"a/b.c", "./", 0, 3, true, 1, 3},
      {"a/b.c", "./", 0, 100, true, 1, 3}, // an end past the characters is lowered
      {"aBc", "b", 0, kNo, false, 1, 1},
      {"aBc", "b", 0, kNo, true, kNo, kNo},
      {"abc", "a", 3, kNo, true, kNo, kNo},
      {"abc", "a", 4, kNo, true, kNo, kNo},
      {"abc", "a", 2, 1, true, kNo, kNo},
      {"abc", "", 0, kNo, true, kNo, kNo},
      {"", "a", 0, kNo, true, kNo, kNo},
  };
  for (const Case& c : cases) {
    const String s(c.text);
    EXPECT_EQ(c.first, s.FindFirstOf(c.set, c.start, c.end, c.caseSensitive)) << c.text << " / " << c.set;
    EXPECT_EQ(c.last, s.FindLastOf(c.set, c.start, c.end, c.caseSensitive)) << c.text << " / " << c.set;
  }
  EXPECT_EQ(kNo, String("abc").FindFirstOf(nullptr));
  EXPECT_EQ(kNo, String("abc").FindLastOf(nullptr));
}

// ---------------------------------------------------------------------------
// Replacement, trimming, paths, wildcards

TEST(StringTest, Replace) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    bool wholeWord;
    const char* wordCharacters;
    const char* expected;
  };
  // With whole words on, the word-character set decides what may border a match. The "cat" inside
  // "concat" survives only when letters count as word characters; with an empty set, or with whole
  // words off, it is replaced too.
  const Case cases[] = {
      {"foo", "o", "0", false, "", "f00"},
      {"aaab", "aab", "X", false, "", "aaab"},  // resumes after a partial match
      {"aab", "aab", "X", false, "", "X"},
      {"abcabc", "abc", "", false, "", ""},
      {"a.b.c", ".", "::", false, "", "a::b::c"},
      {"cat concat cat", "cat", "dog", true, "abcdefghijklmnopqrstuvwxyz", "dog concat dog"},
      {"cat concat cat", "cat", "dog", true, "", "dog condog dog"},  // no word characters: every one
      {"cat concat cat", "cat", "dog", false, "abcdefghijklmnopqrstuvwxyz", "dog condog dog"},
      {"xyz", "q", "r", false, "", "xyz"},
      {"", "a", "b", false, "", ""},
      {"abc", "", "b", false, "", "abc"},
  };
  for (const Case& c : cases) {
    String s(c.text);
    s.Replace(String(c.search), String(c.replacement), c.wholeWord, String(c.wordCharacters));
    EXPECT_EQ(c.expected, Text(s)) << c.text << " / " << c.search;
  }
  String chars("a-b-c");
  chars.Replace('-', '+');
  EXPECT_STREQ("a+b+c", chars.GetBuffer());
  String self("ab");
  // Replacing with the string itself uses its text from before the change, so "b" becomes "ab".
  self.Replace(String("b"), self);
  EXPECT_STREQ("aab", self.GetBuffer());
}

TEST(StringTest, Trim) {
  struct Case {
    const char* text;
    const char* set;
    const char* left;
    const char* right;
  };
  // A text made only of set characters trims to empty, and an empty set trims nothing.
  const Case cases[] = {
      {"ab \t ", " \t", "ab \t ", "ab"}, {"   ", " ", "", ""},   {" \tab", " \t", "ab", " \tab"},
      {"xabx", "x", "abx", "xab"},        {"", " ", "", ""},     {"ab", "", "ab", "ab"},
  };
  for (const Case& c : cases) {
    String left(c.text);
    left.TrimLeft(c.set);
    EXPECT_EQ(c.left, Text(left)) << "[" << c.text << "]";
    String right(c.text);
    right.TrimRight(c.set);
    EXPECT_EQ(c.right, Text(right)) << "[" << c.text << "]";
    // The length follows the trim: the character count plus one, or 0 once empty.
    EXPECT_EQ(*c.right ? std::strlen(c.right) + 1 : 0u, right.GetLength());
  }
  String untouched(" a ");
  // Null sets trim nothing, and the calls chain because each one returns the string.
  untouched.TrimLeft(nullptr).TrimRight(nullptr);
  EXPECT_STREQ(" a ", untouched.GetBuffer());
}

TEST(StringTest, SplitPathAndDirectory) {
  String head("h"), tail("t");
  // The split happens at the last '/', and the head keeps that slash unless the third argument is
  // true.
  EXPECT_TRUE(String("a/b/c").SplitPath(head, tail, false));
  EXPECT_STREQ("a/b/", head.GetBuffer());
  EXPECT_STREQ("c", tail.GetBuffer());
  EXPECT_TRUE(String("a/b/c").SplitPath(head, tail, true));
  EXPECT_STREQ("a/b", head.GetBuffer());
  // A trailing slash leaves an empty tail.
  EXPECT_TRUE(String("dir/").SplitPath(head, tail, true));
  EXPECT_STREQ("dir", head.GetBuffer());
  EXPECT_EQ(0u, tail.GetLength());
  EXPECT_TRUE(String("/x").SplitPath(head, tail, true));
  EXPECT_EQ(0u, head.GetLength());
  EXPECT_STREQ("x", tail.GetBuffer());
  head = "h";
  tail = "t";
  // Without a slash the split fails and both outputs stay unchanged.
  EXPECT_FALSE(String("abc").SplitPath(head, tail, false));
  EXPECT_STREQ("h", head.GetBuffer());
  EXPECT_STREQ("t", tail.GetBuffer());
  // Splitting a string into itself.
  String path("p/q");
  // Passing the string itself as the head output must still yield both parts.
  EXPECT_TRUE(path.SplitPath(path, tail, false));
  EXPECT_STREQ("p/", path.GetBuffer());
  EXPECT_STREQ("q", tail.GetBuffer());

  EXPECT_STREQ("a/b/", String("a/b/c").GetDirectory(false, false).GetBuffer());
  EXPECT_STREQ("a/b", String("a/b/c").GetDirectory(true, false).GetBuffer());
  // Without a slash GetDirectory returns the whole text, or nothing when the second flag is set.
  EXPECT_STREQ("file", String("file").GetDirectory(false, false).GetBuffer());
  EXPECT_EQ(0u, String("file").GetDirectory(false, true).GetLength());
  EXPECT_EQ(0u, String().GetDirectory(false, false).GetLength());
}

TEST(StringTest, MatchWildcard) {
  struct Case {
    const char* text;
    const char* pattern;
    uint32_t start;
    bool caseSensitive, expected;
  };
  // start skips leading characters: from 2, "ab" leaves an empty rest that "*" and "**" match but
  // "a" does not. A start past the end, an empty pattern or an empty text fails, and '?' matches
  // only itself.
  const Case cases[] = {
      {"a.png", "*.png", 0, true, true}, {"a.pngx", "*.png", 0, true, false}, {"b", "a*", 0, true, false},
      {"ab", "*", 2, true, true},        {"ab", "a", 2, true, false},          {"ab", "**", 2, true, true},
      {"ab", "*", 3, true, false},       {"A.PNG", "*.png", 0, false, true},   {"A.PNG", "*.png", 0, true, false},
      {"xab", "ab", 1, true, true},      {"ab", "", 0, true, false},           {"", "*", 0, true, false},
      {"a?c", "a?c", 0, true, true},     {"abc", "a?c", 0, true, false},       {"aXbXc", "*X*c", 0, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, String(c.text).MatchWildcard(c.pattern, c.start, c.caseSensitive))
        << c.text << " / " << c.pattern << " from " << c.start;
  }
  // A null pattern never matches.
  EXPECT_FALSE(String("a").MatchWildcard(nullptr, 0, true));
}

TEST(StringTest, MatchWildcardAgreesWithFnmatch) {
  // With only '*' and plain letters, fnmatch decides the same question.
  std::mt19937 random(11);
  // Builds random text of up to maxLength characters from the alphabet; the result may be empty.
  auto make = [&random](const char* alphabet, int maxLength) {
    std::string s;
    const int length = static_cast<int>(random() % (maxLength + 1));
    for (int i = 0; i < length; ++i) s += alphabet[random() % std::strlen(alphabet)];
    return s;
  };
  int compared = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string text = make("abAB", 8);
    // The pattern alphabet has '*' and an uppercase 'A', so case folding changes outcomes.
    const std::string pattern = make("ab*A", 6);
    // Empty inputs are skipped because MatchWildcard rejects an empty text, which fnmatch would
    // match with "*".
    if (text.empty() || pattern.empty()) continue;
    for (bool caseSensitive : {true, false}) {
      // FNM_CASEFOLD makes fnmatch ignore case, which mirrors caseSensitive being false.
      const bool expected = fnmatch(pattern.c_str(), text.c_str(), caseSensitive ? 0 : FNM_CASEFOLD) == 0;
      ASSERT_EQ(expected, String(text.c_str()).MatchWildcard(pattern.c_str(), 0, caseSensitive))
          << text << " / " << pattern << (caseSensitive ? "" : " (any case)");
      ++compared;
    }
  }
  EXPECT_GT(compared, 5000);
}

TEST(StringTest, MatchWildcardStaysFastOnManyStars) {
  // Trying every continuation would take exponential time here.
  const std::string text(2000, 'a');
  // Twelve stars over 2000 letters: the failing search must still finish, and the matching one
  // must succeed.
  EXPECT_FALSE(String(text.c_str()).MatchWildcard("*a*a*a*a*a*a*a*a*a*a*a*b", 0, true));
  EXPECT_TRUE(String((text + "b").c_str()).MatchWildcard("*a*a*a*a*a*a*a*a*a*a*a*b", 0, true));
}

// ---------------------------------------------------------------------------
// Encodings

TEST(StringTest, EncodeHTML) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A run of spaces alternates plain spaces with &#160;, and '<' and '&' become numeric
  // references. A UTF-8 sequence becomes one reference to its code point, and a byte that starts
  // no valid sequence is written as its own value. Tabs, newlines and plain text stay as they are.
  const Case cases[] = {
      {"a  b", "a &#160;b"},
      {"a   b", "a &#160; b"},
      {"a<b", "a&#60;b"},
      {"a&b", "a&#38;b"},
      {"\xc3\xa9t\xc3\xa9", "&#233;t&#233;"},
      {"\xe2\x82\xac", "&#8364;"},
      {"\xe9x", "&#233;x"},  // not UTF-8: the single byte
      {"a\tb\n", "a\tb\n"},
      {"ok 1", "ok 1"},
  };
  for (const Case& c : cases) {
    String s(c.text);
    s.EncodeHTML();
    EXPECT_EQ(c.expected, Text(s)) << c.text;
  }
}

TEST(StringTest, DecodeHTML) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // 233 decodes to that single byte, and 8364 to its UTF-8 bytes; &#160; gives a plain space and
  // &#0; gives nothing. Unknown or wrongly cased names, missing or bad digits, a space after '&'
  // and a missing ';' leave the text unchanged.
  const Case cases[] = {
      {"&lt;b&gt;", "<b>"},
      {"&amp;lt;", "&lt;"},
      {"&#233;", "\xe9"},
      {"&#8364;", "\xe2\x82\xac"},
      {"&Icirc;x", "\xce" "x"},
      {"&foo;", "&foo;"},
      {"&#160;", " "},
      {"&nbsp;&quot;", " \""},
      {"&#255;", "\xc3\xbf"},
      {"&#254;", "\xfe"},
      {"a&#0;b", "ab"},
      {"&#0;&lt;", "<"},  // nothing in place of the reference: the next one still decodes
      {"&#1600;", "\xd9\x80"},
      {"&#;", "&#;"},
      {"&#12a;", "&#12a;"},
      {"&LT;", "&LT;"},  // names are case-sensitive
      {"& lt;", "& lt;"},
      {"&toolongname;", "&toolongname;"},
      {"&amp", "&amp"},
      {"&", "&"},
      {"x&#65;&#66;", "xAB"},
  };
  for (const Case& c : cases) {
    String s(c.text);
    s.DecodeHTML();
    EXPECT_EQ(c.expected, Text(s)) << c.text;
  }
}

TEST(StringTest, DecodeHTMLNamesAgreeWithPython) {
  // Each name decodes to the ISO 8859-1 byte of its character; nbsp, euro and
  // mdash are the engine's own choices.
  const std::string names =
      "lt gt amp quot nbsp reg yen euro copy sect cent para mdash micro pound iexcl laquo raquo iquest divide "
      "middot plusmn szlig Auml Ouml Uuml Euml Iuml auml ouml uuml euml iuml yuml Acirc Ecirc Icirc Ocirc Ucirc "
      "acirc ecirc icirc ocirc ucirc Aring aring AElig aelig Aacute Eacute Iacute Oacute Uacute aacute eacute "
      "iacute oacute uacute Agrave Egrave Igrave Ograve Ugrave agrave egrave igrave ograve ugrave Atilde Ntilde "
      "Otilde atilde ntilde otilde Ccedil ccedil Oslash oslash";
  // Python's html.entities supplies each name's code point; /usr/bin/python3 must exist.
  const std::string output = RunCommand(
      "/usr/bin/python3 -c \"import sys, html.entities as h; "
      "[print(n, h.name2codepoint[n]) for n in sys.argv[1:]]\" " + names);
  std::vector<std::pair<std::string, unsigned>> table;
  char name[16];
  unsigned codePoint;
  // Each output line holds a name and a code point, and parsing stops at the first line that does
  // not.
  for (const char* line = output.c_str(); std::sscanf(line, "%15s %u", name, &codePoint) == 2;) {
    table.emplace_back(name, codePoint);
    line = std::strchr(line, '\n');
    if (!line) break;
    ++line;
  }
  // All 78 names must come back, so a missing Python fails here instead of checking an empty
  // table.
  ASSERT_EQ(78u, table.size());
  for (const auto& entry : table) {
    unsigned expected = entry.second;
    if (entry.first == "nbsp") expected = ' ';
    if (entry.first == "euro") expected = 128;
    if (entry.first == "mdash") expected = 150;
    ASSERT_LT(expected, 256u) << entry.first;
    String s(("&" + entry.first + ";").c_str());
    s.DecodeHTML();
    // Each name decodes to exactly one byte, which makes the length 2 with the NUL.
    ASSERT_EQ(2u, s.GetLength()) << entry.first;
    EXPECT_EQ(expected, static_cast<unsigned char>(s.GetBuffer()[0])) << entry.first;
  }
}

TEST(StringTest, URLEncoding) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  // Only letters and digits stay as they are: a space becomes '+', and every other byte, '-' and
  // '_' included, becomes '%' with two uppercase hex digits.
  const Case cases[] = {{"a b/c", "a+b%2Fc"}, {"\xe9", "%E9"}, {"A-z_0", "A%2Dz%5F0"}, {"+", "%2B"}};
  for (const Case& c : cases) {
    String s(c.text);
    s.EncodeURL();
    EXPECT_EQ(c.encoded, Text(s));
    s.DecodeURL();
    EXPECT_EQ(c.text, Text(s));
  }
  // '+' decodes to a space and a valid %XX to its byte, in either case of hex digit. Incomplete or
  // non-hex escapes stay as written, and %00 yields nothing.
  const Case decodes[] = {
      {"a+b%2Fc", "a b/c"}, {"%4", "%4"}, {"x+", "x "}, {"%zz", "%zz"}, {"%e9%E9", "\xe9\xe9"},
      {"a%00b", "ab"},      {"%", "%"},   {"%2", "%2"}, {"%2B+", "+ "},
  };
  for (const Case& c : decodes) {
    String s(c.text);
    s.DecodeURL();
    EXPECT_EQ(c.encoded, Text(s)) << c.text;
  }
  // Every byte survives the round trip.
  std::string all;
  // Byte 0 is left out because a String ends at its first NUL.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  String s(all.c_str());
  s.EncodeURL().DecodeURL();
  EXPECT_EQ(all, Text(s));
}

TEST(StringTest, DecodeCharacterCodes) {
  struct Case {
    const char* text;
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"caf\\u00e9", "\\u%04x", "caf\xc3\xa9"},
      {"&#8364;&#65;", "&#%d;", "\xe2\x82\xac" "A"},
      {"&#65x", "&#%d;", "&#65x"},  // the text after the number does not match
      {"a\\u20acb", "\\u%4x", "a\xe2\x82\xac" "b"},
      {"\\u20acb", "\\u%x", "\xf0\xa0\xab\x8b"},  // the conversion takes every hex digit
      {"x%41y", "%%%2X", "xAy"},
      {"12", "%u", "\x0c"},
      {"a  &#65;&#66;", " &#%d;", "aAB"},  // a leading space takes any run of white space, or none
      {"", "%d", ""},
      // Formats without exactly one plain integer conversion change nothing.
      {"&#65;", "&#%s;", "&#65;"},
      {"&#65;", "&#%d%d;", "&#65;"},
      {"&#65;", "&#%ld;", "&#65;"},
      {"&#65;", "&#%lld;", "&#65;"},
      {"&#65;", "&#%hhd;", "&#65;"},
      {"&#65;", "&#%n;", "&#65;"},
      {"&#65;", "&#%*d;", "&#65;"},
      {"&#65;", "&#%c;", "&#65;"},
      {"&#65;", "&#%[0-9];", "&#65;"},
      {"&#65;", "&#;", "&#65;"},
      {"&#65;", "&#%", "&#65;"},
  };
  for (const Case& c : cases) {
    const String source(c.text);
    const String decoded = source.DecodeCharacterCodes(c.format);
    EXPECT_EQ(c.expected, Text(decoded)) << c.text << " with " << c.format;
    // DecodeCharacterCodes returns a new string and leaves its source unchanged.
    EXPECT_EQ(c.text, Text(source));
  }
  EXPECT_STREQ("abc", String("abc").DecodeCharacterCodes(nullptr).GetBuffer());
}

// ---------------------------------------------------------------------------
// Parsing

TEST(StringTest, ToUnsigned) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  // Accepts decimal or lowercase 0x hexadecimal with no sign, spaces or trailing characters.
  // Values beyond 32 bits saturate to 4294967295 instead of failing.
  const Case cases[] = {
      {"0x1F", true, 31},          {"0x", false, 0},           {"12a", false, 0},
      {"", false, 0},              {"0", true, 0},             {"4294967295", true, 4294967295u},
      {"4294967296", true, 4294967295u},  // beyond 32 bits: saturates
      {"99999999999999999999999", true, 4294967295u},
      {"0xffffffff", true, 4294967295u},  {"0x100000000", true, 4294967295u},
      {"0X1F", false, 0},          {"-1", false, 0},           {" 1", false, 0},
      {"0x0x1", false, 0},         {"007", true, 7},
  };
  for (const Case& c : cases) {
    uint32_t value = 12345;
    EXPECT_EQ(c.ok, String(c.text).ToUnsigned(&value)) << c.text;
    EXPECT_EQ(c.ok ? c.value : 12345u, value) << c.text;
    // A null output gives the same verdict.
    EXPECT_EQ(c.ok, String(c.text).ToUnsigned(nullptr)) << c.text;
  }
}

TEST(StringTest, ToFloatAndParseFloat) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  // Leading spaces and trailing letters fail, while a lone "-" parses as 0.
  const Case cases[] = {
      {"1.5e2", true, 150.0f}, {"-0.25", true, -0.25f}, {"1-2", false, 0.0f}, {"", false, 0.0f},
      {"3", true, 3.0f},       {"+7", true, 7.0f},       {"2e-2", true, 0.02f}, {"0e99999999", true, 0.0f},
      {"1x", false, 0.0f},     {" 1", false, 0.0f},      {".5", true, 0.5f},    {"-", true, 0.0f},
  };
  for (const Case& c : cases) {
    float value = 99.0f;
    EXPECT_EQ(c.ok, String(c.text).ToFloat(&value)) << c.text;
    if (c.ok) {
      EXPECT_FLOAT_EQ(c.value, value) << c.text;
    }
  }
  // With no output only the characters are checked.
  EXPECT_TRUE(String("1-2").ToFloat(nullptr));
  EXPECT_TRUE(String("e.-+").ToFloat(nullptr));
  EXPECT_FALSE(String("1x").ToFloat(nullptr));
  EXPECT_FALSE(String().ToFloat(nullptr));

  float value = 5.0f;
  // With false, leading white space and trailing text are allowed; with true, the leading space
  // below is rejected.
  EXPECT_TRUE(String::ParseFloat(" \t12.5xyz", 9, false, &value));
  EXPECT_FLOAT_EQ(12.5f, value);
  EXPECT_FALSE(String::ParseFloat(" 12.5", 5, true, &value));
  // A failed parse writes 0 to the output.
  EXPECT_EQ(0.0f, value);
  value = 5.0f;
  EXPECT_FALSE(String::ParseFloat(nullptr, 3, false, &value));
  EXPECT_EQ(0.0f, value);
  // A zero length fails, and so does a null output.
  EXPECT_FALSE(String::ParseFloat("1", 0, false, &value));
  EXPECT_FALSE(String::ParseFloat("1", 1, false, nullptr));
  // The length bounds the text: no NUL needed.
  const char unterminated[3] = {'4', '2', '7'};
  // Only two of the three digits are read, which gives 42.
  EXPECT_TRUE(String::ParseFloat(unterminated, 2, true, &value));
  EXPECT_FLOAT_EQ(42.0f, value);
  // Huge exponents give infinity, not an overflowing counter.
  EXPECT_TRUE(String("1e99999999999999").ToFloat(&value));
  EXPECT_TRUE(std::isinf(value));
  EXPECT_TRUE(String("1e-99999999999999").ToFloat(&value));
  EXPECT_EQ(0.0f, value);
}

TEST(StringTest, ParseFloatNearTheCLibrary) {
  // Single-precision digit-by-digit arithmetic: close to strtof, not exact.
  std::mt19937 random(3);
  for (int i = 0; i < 500; ++i) {
    char text[64];
    // Values spread from about -10000 to 10000 and are printed with four decimals or in exponent
    // form on alternate rounds.
    const double number = (static_cast<double>(random()) / 4294967296.0 - 0.5) * 20000.0;
    std::snprintf(text, sizeof text, (i % 2) ? "%.4f" : "%.3e", number);
    float value = 0;
    ASSERT_TRUE(String(text).ToFloat(&value)) << text;
    const float expected = std::strtof(text, nullptr);
    // The tolerance is 1e-5 relative plus 1e-4 absolute, so a value near 10000 may differ by about
    // 0.1001.
    EXPECT_NEAR(expected, value, std::fabs(expected) * 1e-5f + 1e-4f) << text;
  }
}

TEST(StringTest, ToBoolean) {
  bool value = false;
  EXPECT_TRUE(String("true").ToBoolean(&value));
  EXPECT_TRUE(value);
  EXPECT_TRUE(String("false").ToBoolean(&value));
  EXPECT_FALSE(value);
  value = true;
  // Only the exact lowercase words are accepted, and a rejected text leaves the output as it was.
  for (const char* text : {"True", "1", "", "yes", "truex", "fals"}) {
    EXPECT_FALSE(String(text).ToBoolean(&value)) << text;
    EXPECT_TRUE(value);
  }
  // A null output only validates the text.
  EXPECT_TRUE(String("false").ToBoolean(nullptr));
}

// ---------------------------------------------------------------------------
// A refusing heap

TEST(StringTest, RefusedBuffersLeaveConsistentStrings) {
  Log::MuteAll();
  String s("abc");
  // Every allocation now fails until reset, so neither the long append nor the long constructor
  // can get a buffer.
  Memory::FailNextAllocations(1000);
  s += "a much longer text than any pool block would hold, well past two hundred and fifty-six bytes, so "
       "that the request has to go to the general allocator, which now refuses every request it is given "
       "until the test lets it go again; the string must stay what it was.";
  String t("another text that needs a heap block because it is longer than the largest pool class of the "
           "string manager, which is two hundred and fifty-six bytes, so this constructor has to ask the "
           "general allocator and receive nothing at all from it at this point of the test run.");
  Memory::FailNextAllocations(0);
  Log::UnmuteAll();
  // The failed append keeps the old text, and the failed construction leaves an empty string whose
  // buffer is still readable.
  EXPECT_STREQ("abc", s.GetBuffer());
  EXPECT_EQ(4u, s.GetLength());
  EXPECT_EQ(0u, t.GetLength());
  EXPECT_STREQ("", t.GetBuffer());
}

}  // namespace
