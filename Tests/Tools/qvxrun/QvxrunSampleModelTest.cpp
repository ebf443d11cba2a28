// The sample game's user model inside the headless runner: a compiled model
// registered in qvxrun, its .aim file written by aimwriter at build time and
// packed with the game, logging through the log package every nLogInterval
// game frames.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Splits on '\n' and keeps each line containing part, including a final line with no newline; "a
// x\nb\nc x" with part "x" gives {"a x", "c x"}.
std::vector<std::string> LinesContaining(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find(part) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The text after the log line's "[MM/DD hh:mm:ss] ... " prefix.
std::vector<std::string> Messages(const std::vector<std::string>& lines) {
  std::vector<std::string> messages;
  for (const std::string& line : lines) {
    // "] ... " is six characters, so at + 6 is where the message starts; "[..] ... Sample:
    // running" becomes "Sample: running". A line without the marker is kept whole.
    const size_t at = line.find("] ... ");
    messages.push_back(at == std::string::npos ? line : line.substr(at + 6));
  }
  return messages;
}

class QvxrunSampleModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build folder is the parent of the test temp folder, and each tool lives at
    // Tools/<name>/<name>.
    build_ = fs::path(MIROVIA_TEST_TMP).parent_path();
    tools_ = build_ / "Tools";
    samplePack_ = tools_ / "qvxrun" / "Sample.hvk";
    // All four tools are needed because the second test rebuilds a pack with them; the first test
    // uses only qvxrun and the prebuilt pack.
    for (const char* tool : {"qvxrun", "aimwriter", "gamewriter", "hvkpack"}) {
      if (!fs::exists(tools_ / tool / tool)) GTEST_SKIP() << tool << " is not built";
    }
    if (!fs::exists(samplePack_)) GTEST_SKIP() << "the sample pack is not built";
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = fs::path(MIROVIA_TEST_TMP) / "QvxrunSample" / (std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }

  std::string Tool(const char* name) const { return "'" + (tools_ / name / name).string() + "'"; }

  // Standard output of a command; status in `status`.
  std::string Capture(const std::string& command, int& status) {
    std::string out;
    // 2>&1 merges the two streams, so lines are found whether the runner or the log printed them.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, got);
    // A run ended by a signal gives -1; if popen fails, status keeps the caller's value.
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
  }

  std::string RunPack(const fs::path& pack, int frames, int& status) {
    return Capture(Tool("qvxrun") + " --home '" + (scratch_ / "home").string() + "' --pack '" + pack.string() +
                       "' --frames " + std::to_string(frames),
                   status);
  }

  fs::path build_;
  fs::path tools_;
  fs::path samplePack_;
  fs::path scratch_;
};

TEST_F(QvxrunSampleModelTest, TheUserModelLogsEveryThirtyFrames) {
  int status = -1;
  // With 120 kernel frames, two preparation frames leave 118 game frames: logs at 30, 60 and 90,
  // while 120 is never reached.
  const std::string out = RunPack(samplePack_, 120, status);
  ASSERT_EQ(0, status) << out;
  // Two of the 120 kernel frames only prepare shaders: 118 game frames.
  EXPECT_EQ(1u, LinesContaining(out, "ran 120 of 120 kernel frames: 118 with game logic").size()) << out;
  EXPECT_EQ(1u, LinesContaining(out, "Registered AIModel 'SampleUser'").size()) << out;
  EXPECT_EQ((std::vector<std::string>{"Sample: user model started, logging every 30 frames"}),
            Messages(LinesContaining(out, "Sample: user model")));
  EXPECT_EQ((std::vector<std::string>{"Sample: running"}), Messages(LinesContaining(out, "Sample: running")));
  EXPECT_EQ((std::vector<std::string>{"Sample: frame 30", "Sample: frame 60", "Sample: frame 90"}),
            Messages(LinesContaining(out, "Sample: frame")));
  // Any call into an unbuilt engine function would print this text.
  EXPECT_TRUE(LinesContaining(out, "not implemented yet").empty()) << "the model only calls built functions";
}

// The interval is the model's variable, read from the .aim file in the pack:
// the same game packed with another default logs at that pace.
TEST_F(QvxrunSampleModelTest, TheIntervalComesFromTheModelFile) {
  const fs::path source = fs::path(MIROVIA_SOURCE_DIR) / "Game" / "Sample";
  const fs::path stage = scratch_ / "stage";
  // The sample's content is staged, then gamewriter, aimwriter with an interval of 7, and hvkpack
  // rebuild the pack from it.
  fs::copy(source / "Content", stage, fs::copy_options::recursive);
  int status = -1;
  std::string out = Capture(Tool("gamewriter") + " --home '" + stage.string() + "' '" + (source / "Sample.txt").string() + "'", status);
  ASSERT_EQ(0, status) << out;
  out = Capture(Tool("aimwriter") + " --home '" + stage.string() + "' --set SampleUser.nLogInterval=7 SampleUser", status);
  ASSERT_EQ(0, status) << out;
  const fs::path pack = scratch_ / "Sample7.hvk";
  out = Capture(Tool("hvkpack") + " create -o '" + pack.string() + "' '" + stage.string() + "'", status);
  ASSERT_EQ(0, status) << out;

  // 20 kernel frames minus the two preparation frames leave 18 game frames: frames 7 and 14 log,
  // and 21 is not reached.
  out = RunPack(pack, 20, status);
  ASSERT_EQ(0, status) << out;
  EXPECT_EQ((std::vector<std::string>{"Sample: frame 7", "Sample: frame 14"}),
            Messages(LinesContaining(out, "Sample: frame")))
      << out;
  EXPECT_EQ((std::vector<std::string>{"Sample: user model started, logging every 7 frames"}),
            Messages(LinesContaining(out, "Sample: user model")));
}

}  // namespace
