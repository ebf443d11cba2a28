/*
 * Tests the engine log against a fixed clock, a temporary file and three capturing sinks. Each
 * test starts with empty captures, logging enabled and the fixed clock installed. TearDown
 * detaches every sink, the file and the clock and turns logging back on, so no test's settings
 * reach the next. Messages, warnings and errors go to separate sinks, which each receive the raw
 * category and the formatted text. File output is checked by rewinding the temporary file and
 * reading all of it back.
 */
#include "LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace Mirovia::EngineCore;

namespace {

// These are globals because the sinks are plain function pointers with no user data, and SetUp
// clears them before every test.
std::vector<std::pair<int, std::string>> gMessages, gWarnings, gErrors;

void MessageSink(int category, const char* text) { gMessages.emplace_back(category, text); }
void WarningSink(int category, const char* text) { gWarnings.emplace_back(category, text); }
void ErrorSink(int category, const char* text) { gErrors.emplace_back(category, text); }

// Every field the time stamp reads is fixed: month 2 counted from 0 prints as 03, giving the
// [03/05 09:04:07] seen in the file lines.
void FixedClock(std::tm& t) {
  t = {};
  t.tm_mon = 2;  // March, counted from 0
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 4;
  t.tm_sec = 7;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMessages.clear();
    gWarnings.clear();
    gErrors.clear();
    file_ = std::tmpfile();
    Log::SetEnabled(1);
    Log::SetClock(FixedClock);
  }
  // Resets every Log setting a test may have changed, including the global switch that
  // GlobalSwitchSilencesEverything turns off.
  void TearDown() override {
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
    // The file is detached before the fclose below, so the log keeps no pointer to a closed
    // stream.
    Log::SetFile(nullptr);
    Log::SetClock(nullptr);
    Log::SetEnabled(1);
    std::fclose(file_);
  }
  void InstallSinks() {
    Log::SetMessageCallback(MessageSink);
    Log::SetWarningCallback(WarningSink);
    Log::SetErrorCallback(ErrorSink);
  }
  // Flushes first so buffered log writes reach the file, then rewinds, because reading from the
  // write position would return nothing.
  std::string FileText() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
    return text;
  }
  FILE* file_ = nullptr;
};

}  // namespace

// Each channel writes its own mark after the stamp: !!! for warnings, ... for messages, XXX for
// errors. The category never appears in the file line.
TEST_F(LogTest, FileLinesCarryTimeStampAndChannelMark) {
  Log::SetFile(file_);
  Log::Warning(kLogGame, "x");
  Log::Message(kLogDebug, "hello");
  Log::ErrorF(kLogLoadSave, "failed %d/%s", 3, "b");
  EXPECT_EQ(FileText(),
            "[03/05 09:04:07] !!! x\n"
            "[03/05 09:04:07] ... hello\n"
            "[03/05 09:04:07] XXX failed 3/b\n");
}

TEST_F(LogTest, SinksReceiveCategoryAndText) {
  InstallSinks();
  // The sink gets the raw category value and the fully formatted text.
  Log::MessageF(kLogNetwork, "%s:%d", "port", 80);
  Log::Warning(kLogSound, "w");
  Log::Error(kLogHUD, "e");
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0], std::make_pair(116, std::string("port:80")));
  ASSERT_EQ(gWarnings.size(), 1u);
  EXPECT_EQ(gWarnings[0].first, 7);
  ASSERT_EQ(gErrors.size(), 1u);
  EXPECT_EQ(gErrors[0].second, "e");
  EXPECT_EQ(FileText(), "");  // no file set: only the sinks see it
}

TEST_F(LogTest, GlobalSwitchSilencesEverything) {
  InstallSinks();
  Log::SetFile(file_);
  Log::SetEnabled(0);
  EXPECT_FALSE(Log::IsEnabled());
  Log::Message(0, "a");
  Log::WarningF(0, "%d", 1);
  Log::Error(0, "c");
  EXPECT_TRUE(gMessages.empty() && gWarnings.empty() && gErrors.empty());
  EXPECT_EQ(FileText(), "");
  Log::SetEnabled(1);
  Log::Message(0, "a");
  EXPECT_EQ(gMessages.size(), 1u);
}

TEST_F(LogTest, EmptyOrNullTextWritesNothing) {
  InstallSinks();
  Log::SetFile(file_);
  Log::Message(0, "");
  // A null text, a null format and a format that expands to nothing are all dropped before they
  // reach any sink or the file.
  Log::Message(0, nullptr);
  Log::MessageF(0, "%s", "");
  Log::WarningF(0, nullptr);
  EXPECT_TRUE(gMessages.empty() && gWarnings.empty());
  EXPECT_EQ(FileText(), "");
}

TEST_F(LogTest, MutedChannelStaysSilentWhileOthersWrite) {
  InstallSinks();
  // Muting is a counter, not a flag: two raises need two lowers before the channel is heard again.
  Log::RaiseMuteCounter(LogChannel::Warning);
  Log::RaiseMuteCounter(LogChannel::Warning);
  Log::Message(0, "m");
  Log::Warning(0, "w");
  Log::Error(0, "e");
  Log::LowerMuteCounter(LogChannel::Warning);
  Log::Warning(0, "still muted");
  Log::LowerMuteCounter(LogChannel::Warning);
  Log::Warning(0, "heard");
  EXPECT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gErrors.size(), 1u);
  ASSERT_EQ(gWarnings.size(), 1u);
  EXPECT_EQ(gWarnings[0].second, "heard");

  // Only the error sent between MuteAll and UnmuteAll is dropped, so the error count stays at the
  // one from earlier.
  Log::MuteAll();
  Log::Error(0, "quiet");
  Log::UnmuteAll();
  EXPECT_EQ(gErrors.size(), 1u);
}

TEST_F(LogTest, LongFormattedLineIsCutNotOverrun) {
  InstallSinks();
  // At three times the buffer size the text must be cut: kFormatBufferSize - 1 characters are
  // kept, which leaves room for the terminator.
  const std::string huge(3 * Log::kFormatBufferSize, 'z');
  Log::MessageF(0, "%s", huge.c_str());
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_EQ(gMessages[0].second.size(), Log::kFormatBufferSize - 1);
}

TEST_F(LogTest, FirstCategoryNameWins) {
  Log::Init();
  EXPECT_STREQ(Log::GetCategoryName(0), "None");
  // A second name for the same category is ignored. Category 300 is out of range and gives null.
  // After Shutdown even category 0 has no name.
  Log::SetCategoryName(kLogGame, "Game");
  Log::SetCategoryName(kLogGame, "Other");
  EXPECT_STREQ(Log::GetCategoryName(kLogGame), "Game");
  EXPECT_EQ(Log::GetCategoryName(300), nullptr);
  Log::Shutdown();
  EXPECT_EQ(Log::GetCategoryName(0), nullptr);
}
