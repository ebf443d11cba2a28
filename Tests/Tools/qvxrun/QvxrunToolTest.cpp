// The headless runner end to end: the sample pack built from Game/Sample,
// and the reasons it gives when it cannot run a game.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LowLevel/Core/PakWriter.h"

namespace fs = std::filesystem;
using Mirovia::EngineCore::PakWriter;

namespace {

struct Result {
  // Stays -1 when popen fails and the tool never runs.
  int status = -1;
  std::string out;
  std::string err;
};

// A missing file reads as an empty string, which the tests treat as no error output.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Matches do not overlap: the search resumes past each match, so "aaa" holds "aa" once.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class QvxrunToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path build = fs::path(MIROVIA_TEST_TMP).parent_path();
    // The tool and the prebuilt sample pack sit beside each other in the build tree.
    tool_ = build / "Tools" / "qvxrun" / "qvxrun";
    samplePack_ = build / "Tools" / "qvxrun" / "Sample.hvk";
    if (!fs::exists(tool_) || !fs::exists(samplePack_)) GTEST_SKIP() << "qvxrun or its sample pack is not built";
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = fs::path(MIROVIA_TEST_TMP) / "Qvxrun" / (std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }

  Result Run(const std::string& arguments) {
    const fs::path err = scratch_ / "stderr.txt";
    // Stderr goes to a file and stdout through the pipe, so the two can be checked apart; "2>"
    // truncates the file, so no case sees the previous run's errors.
    const std::string command = "'" + tool_.string() + "' " + arguments + " 2>'" + err.string() + "'";
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) result.out.append(chunk, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose, once the process has exited and its stderr is complete.
    result.err = ReadAll(err);
    return result;
  }

  std::string Home() const { return "'" + (scratch_ / "home").string() + "'"; }

  // A pack of the given entries, written into the scratch folder.
  fs::path WritePack(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    PakWriter writer;
    // EXPECT rather than ASSERT, so that the path is still returned and the case runs even when
    // building the pack fails.
    for (const auto& entry : entries) EXPECT_TRUE(writer.AddFile(entry.first, entry.second.data(), entry.second.size()));
    std::vector<uint8_t> pack;
    EXPECT_TRUE(writer.Build(pack)) << writer.GetLastError();
    const fs::path path = scratch_ / name;
    EXPECT_TRUE(PakWriter::WriteFile(path.string(), pack, 0, nullptr));
    return path;
  }

  fs::path tool_;
  fs::path samplePack_;
  fs::path scratch_;
};

TEST_F(QvxrunToolTest, RunsTheSamplePack) {
  // Five kernel frames: two only prepare shaders, and the remaining three run game logic.
  const Result r = Run("--home " + Home() + " --pack '" + samplePack_.string() + "' --frames 5");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_NE(r.out.find("QVXKernel initialized"), std::string::npos);
  EXPECT_NE(r.out.find("Sample.hvk loaded"), std::string::npos);
  EXPECT_NE(r.out.find("Found entry for : Sample"), std::string::npos);
  EXPECT_NE(r.out.find("Loaded game 'Sample'"), std::string::npos);
  EXPECT_NE(r.out.find("Created player 0"), std::string::npos);
  EXPECT_NE(r.out.find("Scene 'Start' reinitialized"), std::string::npos) << "the scene came out of the pack";
  // 40 programs and 4 linked ones: two frames prepare, the third finishes
  // the links and runs the game.
  EXPECT_EQ(CountOf(r.out, "Preloading some shaders..."), 3u);
  EXPECT_NE(r.out.find("qvxrun: game 'Sample' ran 5 of 5 kernel frames: 3 with game logic, 5 passes drawn, 0 failed, "
                       "0 failed to draw"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Closed PAK"), std::string::npos) << "the kernel shut down";
  // The scratch home did not exist before this run.
  EXPECT_TRUE(fs::is_directory(scratch_ / "home")) << "the home directory is made when missing";
}

TEST_F(QvxrunToolTest, ZeroFramesOnlyLoads) {
  // Zero frames is accepted: the game still loads and the summary reports zero of everything.
  const Result r = Run("--home " + Home() + " --pack '" + samplePack_.string() + "' --frames 0");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ran 0 of 0 kernel frames: 0 with game logic, 0 passes drawn"), std::string::npos) << r.out;
}

TEST_F(QvxrunToolTest, CommandLinesItCannotUnderstand) {
  const std::string pack = " --pack '" + samplePack_.string() + "'";
  const struct {
    std::string arguments;
    std::string reason;
  } cases[] = {
      {"", "--home is missing"},
      {"--home " + Home() + " --frames 3", "--pack is missing"},
      {"--home " + Home() + pack, "--frames is missing"},
      {"--home " + Home() + pack + " --frames -1", "--frames takes a count"},
      {"--home " + Home() + pack + " --frames 99999999999", "--frames takes a count"},
      {"--home " + Home() + pack + " --frames 3x", "--frames takes a count"},
      {"--home " + Home() + pack + " --frames", "missing value after --frames"},
      {"--home " + Home() + pack + " --frames 3 --speed 2", "unknown option --speed"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.arguments);
    // Every case fails while the command line is being read, hence status 2 and no output on
    // stdout.
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.arguments << " -> " << r.err;
    EXPECT_TRUE(r.out.empty()) << "nothing starts: " << r.out;
  }
}

TEST_F(QvxrunToolTest, PacksWithoutARunnableGame) {
  // A four-byte little-endian length of 3, a three-letter tag and one further byte; the explicit
  // length 4 keeps the zero bytes in the string.
  const std::string badHeader = std::string("\x03\x00\x00\x00", 4) + "XYZ" + std::string(1, '\x12');
  // Plain text under a pack name, so the file exists but cannot be opened as a pack.
  std::ofstream(scratch_ / "text.hvk") << "not a pack at all";
  const struct {
    std::string name;
    fs::path pack;
    std::string reason;
    std::string logLine;
  } cases[] = {
      {"missing", scratch_ / "absent.hvk", "no pack at", ""},
      {"not a pack", scratch_ / "text.hvk", "no game file (Games/*.gam) could be read", "text.hvk failed to load"},
      {"no game", WritePack("nogame.hvk", {{"Scenes/Start.scn", "x"}}), "no game file (Games/*.gam) could be read",
       "nogame.hvk loaded"},
      {"bad game", WritePack("broken.hvk", {{"Games/Broken.gam", badHeader}}), "cannot load the game Broken",
       "Cannot load Application : Broken"},
  };
  for (const auto& c : cases) {
    const Result r = Run("--home " + Home() + " --pack '" + c.pack.string() + "' --frames 3");
    // Each pack is found or refused after parsing, hence status 1, with the reason on stderr
    // prefixed "qvxrun: " and also in the log on stdout.
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_NE(r.err.find("qvxrun: " + c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name << ": the reason is in the log too";
    // The missing pack has no log line to check, since nothing was loaded.
    if (!c.logLine.empty()) {
      EXPECT_NE(r.out.find(c.logLine), std::string::npos) << c.name << ": " << r.out;
    }
    // No summary line means that no frame ran.
    EXPECT_EQ(r.out.find("kernel frames"), std::string::npos) << c.name << ": no frame ran";
  }
}

}  // namespace
