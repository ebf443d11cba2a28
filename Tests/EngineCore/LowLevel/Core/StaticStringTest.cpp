/*
 * Checks StaticString. Assignment keeps the old text when the new one would not fit in the fixed
 * capacity. Every search must give the same answer as the dynamic String for the same text and
 * arguments.
 */
#include "LowLevel/Core/StaticString.h"

#include <gtest/gtest.h>

#include <string>

using namespace Mirovia::EngineCore;

namespace {

TEST(StaticStringTest, AssignmentKeepsTextsThatDoNotFit) {
  StaticString<1024> s;
  EXPECT_EQ(0u, s.GetLength());
  EXPECT_STREQ("", s.GetBuffer());
  s = "";
  EXPECT_EQ(0u, s.GetLength());  // never filled: stays at 0
  s = "first";
  // GetLength counts the terminating null once text is stored, so "first" gives 6.
  EXPECT_EQ(6u, s.GetLength());
  // 1024 characters plus the null need 1025 bytes, one more than the capacity, so the old text
  // stays; 1023 characters fit exactly, giving length 1024.
  s = std::string(1024, 'x').c_str();
  EXPECT_STREQ("first", s.GetBuffer());
  s = std::string(1023, 'y').c_str();
  EXPECT_EQ(1024u, s.GetLength());
  EXPECT_EQ(std::string(1023, 'y'), s.GetBuffer());
  s = "";
  EXPECT_EQ(1u, s.GetLength());
  EXPECT_TRUE(s.IsEmpty());
  s = "again";
  // A null pointer empties the string, the same as assigning an empty text.
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(1u, s.GetLength());
  EXPECT_STREQ("", s.GetBuffer());
  s = "abcdef";
  // Assigning from inside its own buffer works even though source and target overlap.
  s = s.GetBuffer() + 2;
  EXPECT_STREQ("cdef", s.GetBuffer());
}

TEST(StaticStringTest, SearchesBehaveAsStrings) {
  const char* texts[] = {"", "abcb", "a/b.c", "concat cat"};
  const char* needles[] = {"b", "cat", "/", "./", "c"};
  for (const char* text : texts) {
    const StaticString<64> fixed(text);
    const String dynamic(text);
    for (const char* needle : needles) {
      // Starts and ends beyond the text, such as 20 and 100, must be handled the same way by both
      // types.
      for (uint32_t start : {0u, 1u, 3u, 20u}) {
        for (uint32_t end : {String::kNoPosition, 3u, 4u, 100u}) {
          for (bool whole : {false, true}) {
            EXPECT_EQ(dynamic.FindFirst(needle, start, end, false, whole),
                      fixed.FindFirst(needle, start, end, false, whole));
            EXPECT_EQ(dynamic.FindLast(needle, start, end, true, whole),
                      fixed.FindLast(needle, start, end, true, whole));
          }
          EXPECT_EQ(dynamic.FindFirstOf(needle, start, end), fixed.FindFirstOf(needle, start, end));
          EXPECT_EQ(dynamic.FindLastOf(needle, start, end), fixed.FindLastOf(needle, start, end));
        }
      }
    }
  }
  StaticString<16> s("abcb");
  EXPECT_EQ(1u, s.FindFirst("b"));
  EXPECT_EQ(3u, s.FindLast("b"));
  s = "";
  EXPECT_EQ(String::kNoPosition, s.FindFirst("b"));  // length 1: empty
}

}  // namespace
