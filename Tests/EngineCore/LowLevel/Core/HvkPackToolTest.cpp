// The hvkpack tool end to end: packs made by its create command, listed and
// extracted through the engine's reader, compared with cmp.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/PakFileTestUtil.h"
#include "HighLevel/AI/PluginCertificates.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/String.h"

namespace Engine = Mirovia::EngineCore;
namespace fs = std::filesystem;

namespace {

// status is the command's exit code, or -1 when it did not exit normally. out and err hold the
// text it wrote to each stream.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command line; stdout and stderr are kept apart.
Result RunCommand(const std::string& command, const fs::path& scratch) {
  const fs::path out = scratch / "stdout.txt";
  const fs::path err = scratch / "stderr.txt";
  // Each stream goes to a file in the scratch directory, and each run truncates both files, so a
  // result reflects only its own command. Single quotes keep spaces in paths literal for the
  // shell.
  const std::string line = command + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(line.c_str());
  // std::system returns a wait status. WIFEXITED and WEXITSTATUS turn it into the exit code, and a
  // command ended by a signal reports -1.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, PakTest::ReadText(out), PakTest::ReadText(err)};
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

class HvkPackToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool is looked for under Tools/hvkpack beside the parent of the test temp directory. If
    // it has not been built, the test is skipped rather than failed.
    tool_ = fs::path(MIROVIA_TEST_TMP).parent_path() / "Tools" / "hvkpack" / "hvkpack";
    if (!fs::exists(tool_)) GTEST_SKIP() << "hvkpack is not built at " << tool_;
  }
  std::string Tool() const { return Quote(tool_); }
  fs::path tool_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline splits on newlines and drops them, and a final newline adds no empty line. A message
  // ending in a newline therefore counts as one line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

namespace {

struct ToolKind {
  // createOptions go on the create command. readOptions go on list and extract, so a pack made
  // with --base-offset 4096 is also read at offset 4096.
  const char* label;
  const char* createOptions;
  const char* readOptions;
};

// Each row becomes one instance of CreateListExtract, named by its label.
const ToolKind kToolKinds[] = {
    {"defaults", "", ""},
    {"v1_nrv2b", "--version 1", ""},
    {"v3_lzma", "--version 3 --compression lzma", ""},
    {"v5_stored_in_memory_at_an_offset", "--version 5 --store --in-memory --base-offset 4096", "--base-offset 4096"},
    {"v6_lzma", "--compression lzma", ""},
};

// gtest uses this to print a parameter by its label in failure messages.
void PrintTo(const ToolKind& kind, std::ostream* os) { *os << kind.label; }

class HvkPackToolKindTest : public HvkPackToolTest, public ::testing::WithParamInterface<ToolKind> {};

}  // namespace

// Each kind of pack the tool makes extracts to files equal to their sources
// (cmp), and lists one line per entry: name, size, stored size.
TEST_P(HvkPackToolKindTest, CreateListExtract) {
  const ToolKind kind = GetParam();
  const fs::path dir = PakTest::Scratch(std::string("Tool_") + kind.label);
  const std::vector<std::string> names = PakTest::MakeTree(dir / "tree");
  const fs::path pack = dir / "pack.hvk";
  const fs::path out = dir / "out";
  // The options of the kind are spliced between create and -o. Success means exit code 0 and
  // nothing on stderr.
  Result r = RunCommand(Tool() + " create " + kind.createOptions + " -o " + Quote(pack) + " " + Quote(dir / "tree"), dir);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(r.err.empty());

  r = RunCommand(Tool() + " list " + kind.readOptions + " " + Quote(pack), dir);
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    // An expected line is the name, a tab and the source size. The list is sorted, because the
    // listing is compared in sorted order.
    expected.push_back(name + "\t" + std::to_string(fs::file_size(dir / "tree" / name)));
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> listed;
  // Cutting at the last tab drops the stored-size column, which depends on compression, and keeps
  // the name and size.
  for (const std::string& line : Lines(r.out)) listed.push_back(line.substr(0, line.rfind('\t')));
  EXPECT_EQ(expected, listed);

  r = RunCommand(Tool() + " extract " + kind.readOptions + " " + Quote(pack) + " " + Quote(out), dir);
  ASSERT_EQ(0, r.status) << r.err;
  for (const std::string& name : names) {
    // cmp -s prints nothing and exits 0 only when the two files are identical.
    EXPECT_EQ(0, std::system(("cmp -s " + Quote(dir / "tree" / name) + " " + Quote(out / name)).c_str())) << name;
  }
}

// The name generator returns the label, so every label must be usable in a test name, as the
// underscored labels above are.
INSTANTIATE_TEST_SUITE_P(Kinds, HvkPackToolKindTest, ::testing::ValuesIn(kToolKinds),
                         [](const ::testing::TestParamInfo<ToolKind>& info) { return info.param.label; });

// Split parts: the main pack and .h01, .h02 ... each open on their own and
// together hold every file once.
TEST_F(HvkPackToolTest, SplitParts) {
  const fs::path dir = PakTest::Scratch("ToolSplit");
  const std::vector<std::string> names = PakTest::MakeTree(dir / "tree");
  // With a split size of 200000, the test tree must yield the main pack plus at least two numbered
  // parts.
  const Result r = RunCommand(Tool() + " create --split 200000 -o " + Quote(dir / "Main.hvk") + " " + Quote(dir / "tree"), dir);
  ASSERT_EQ(0, r.status) << r.err;
  std::multiset<std::string> found;
  std::vector<fs::path> parts = {dir / "Main.hvk"};
  // Part numbers below 10 get a leading zero (.h01 ... .h09). The loop stops at the first missing
  // number.
  for (int n = 1; fs::exists(dir / ("Main.h" + std::string(n < 10 ? "0" : "") + std::to_string(n))); ++n) {
    parts.push_back(dir / ("Main.h" + std::string(n < 10 ? "0" : "") + std::to_string(n)));
  }
  EXPECT_GE(parts.size(), 3u);
  for (const fs::path& part : parts) {
    SCOPED_TRACE(part.string());
    // Each part must pass Check and open on its own, with none of the other parts.
    EXPECT_TRUE(Engine::PakFile::Check(part.string().c_str(), 0, true));
    Engine::PakFile pack;
    ASSERT_TRUE(pack.Open(Engine::String(part.string().c_str()), nullptr, Engine::String("gam"), 0, nullptr, false));
    pack.SetEnabled(true);
    for (uint32_t i = 0; i < pack.GetEntryCount(); ++i) {
      const std::string name = pack.GetEntryAt(i).name.GetBuffer();
      found.insert(name);
      Engine::Buffer content;
      uint32_t size = 0;
      // Every entry a part lists must open from that part, with contents byte-equal to its source
      // file.
      ASSERT_TRUE(pack.OpenFile(Engine::String(name.c_str()), content, size, 0, 0));
      EXPECT_EQ(PakTest::ReadBytes(dir / "tree" / name),
                std::vector<uint8_t>(content.GetData(), content.GetData() + content.GetSize()));
    }
  }
  // A multiset keeps duplicates, so a file stored in two parts would appear twice and fail this
  // comparison.
  EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), found);
}

// Manifests signed by the tool pass the reader's strict verification.
TEST_F(HvkPackToolTest, SignsManifests) {
  const fs::path dir = PakTest::Scratch("ToolSign");
  // MakeAuthority must leave root.pem, signer.key and signer.pem in dir, since the commands below
  // read them.
  ASSERT_TRUE(PakTest::MakeAuthority(dir));
  PakTest::WriteBytes(dir / "tree/Plugins/Foo/Manifest.xml",
                      PakTest::ToBytes("<manifest><plugin name=\"Foo\"></plugin></manifest>\n"));
  // A real executable's bytes serve as the plugin library. After Open they must appear unchanged
  // under the plugins directory.
  PakTest::WriteBytes(dir / "tree/Plugins/Foo/Contents/iOS/libFoo.dylib", PakTest::ReadBytes("/usr/bin/true"));
  // The signing runs once without and once with --cert-attributes, and both results must verify.
  for (const char* attributes : {"", "--cert-attributes"}) {
    SCOPED_TRACE(attributes);
    const Result r = RunCommand(Tool() + " create --key " + Quote(dir / "signer.key") + " --cert " +
                             Quote(dir / "signer.pem") + " " + attributes + " -o " + Quote(dir / "pack.hvk") + " " +
                             Quote(dir / "tree"),
                         dir);
    ASSERT_EQ(0, r.status) << r.err;
    // The root certificate becomes a trust anchor so the signer's chain verifies under strict
    // checking.
    ASSERT_TRUE(Engine::PluginCertificates::AddTrustAnchorPEM(PakTest::ReadText(dir / "root.pem").c_str()));
    // Strict verification is on only for the Open call. It is restored, and the added anchors
    // removed, before any ASSERT can leave the loop, so later code sees the earlier setting.
    const int savedStrict = Engine::Kernel::GetInstance()->GetStrictPluginVerification();
    Engine::Kernel::GetInstance()->SetStrictPluginVerification(1);
    // The plugins directory is cleared first, so the byte comparison below reads only files
    // written by this Open.
    fs::remove_all(dir / "plugins");
    Engine::String plugins((dir / "plugins").string().c_str());
    plugins += "/";
    PakTest::LogCapture log;
    Engine::PakFile pack;
    const bool opened =
        pack.Open(Engine::String((dir / "pack.hvk").string().c_str()), nullptr, Engine::String("gam"), 0, &plugins,
                  false);
    Engine::Kernel::GetInstance()->SetStrictPluginVerification(savedStrict);
    Engine::PluginCertificates::RemoveAddedTrustAnchors();
    ASSERT_TRUE(opened);
    // Any warning logged during Open fails the test, and the first one is shown.
    EXPECT_TRUE(log.Warnings().empty()) << log.Warnings().front();
    EXPECT_EQ(PakTest::ReadBytes("/usr/bin/true"), PakTest::ReadBytes(dir / "plugins/Plugins/Foo/Contents/iOS/libFoo.dylib"));
  }
}

// Failures exit non-zero with exactly one line on stderr.
TEST_F(HvkPackToolTest, FailuresSayOneLine) {
  const fs::path dir = PakTest::Scratch("ToolErrors");
  PakTest::WriteBytes(dir / "tree/a.txt", PakTest::ToBytes("a"));
  PakTest::WriteBytes(dir / "garbage.hvk", PakTest::ToBytes("this is not a pack at all, not even close"));
  const std::string tree = Quote(dir / "tree");
  const std::string out = Quote(dir / "o.hvk");
  // Status 2 goes with malformed command lines: a missing or unknown command, missing arguments,
  // or an unknown compression name. Status 1 goes with well-formed commands that fail on their
  // inputs or on option combinations.
  struct Case {
    std::string arguments;
    int status;
  } cases[] = {
      {"", 2},
      {"frobnicate", 2},
      {"create " + tree, 2},
      {"create -o " + out, 2},
      {"create --compression bzip2 -o " + out + " " + tree, 2},
      {"create --version 2 --compression zlib -o " + out + " " + tree, 1},
      {"create --version 3 --store -o " + out + " " + tree, 1},
      {"create --version 7 -o " + out + " " + tree, 1},
      {"create --key " + Quote(dir / "none.key") + " --cert " + Quote(dir / "none.pem") + " -o " + out + " " + tree, 1},
      {"create -o " + out + " " + Quote(dir / "no such dir"), 1},
      {"create -o " + Quote(dir / "no/such/dir/o.hvk") + " " + tree, 1},
      {"list " + Quote(dir / "missing.hvk"), 1},
      {"list " + Quote(dir / "garbage.hvk"), 1},
      {"list", 2},
      {"extract " + Quote(dir / "garbage.hvk") + " " + Quote(dir / "x"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = RunCommand(Tool() + " " + c.arguments, dir);
    EXPECT_EQ(c.status, r.status);
    // Every failure must print exactly one line, whatever its cause.
    EXPECT_EQ(1u, Lines(r.err).size()) << r.err;
    // rfind starting at position 0 can only match at the start, so this checks that stderr begins
    // with "hvkpack: ".
    EXPECT_EQ(0u, r.err.rfind("hvkpack: ", 0)) << r.err;
  }
}
