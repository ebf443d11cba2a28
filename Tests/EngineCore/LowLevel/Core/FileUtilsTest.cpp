/*
 * Tests the engine's file helpers against the real filesystem. Each fixture test gets a fresh
 * scratch directory named after the test under MIROVIA_TEST_TMP, builds its files with shell
 * commands run through popen, and compares the helpers' answers with what command-line tools
 * report. Engine warnings are captured into a shared vector through a callback that SetUp installs
 * and TearDown removes, so tests can assert on exact warning text. Tests without the fixture check
 * pure functions: path conversion, date comparison and the relative-path containment check.
 */
#include "LowLevel/Core/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"

namespace Engine = Mirovia::EngineCore;
using Engine::FileUtils;
namespace fs = std::filesystem;

namespace {

// Filled by CaptureWarning and cleared in SetUp, so each fixture test sees only its own warnings.
std::vector<std::string> gWarnings;

// The integer argument is ignored; only the text is kept, in arrival order.
void CaptureWarning(int, const char* text) { gWarnings.emplace_back(text); }

// Runs a shell command in dir; returns what it printed.
std::string Shell(const fs::path& dir, const std::string& command) {
  // Changing into dir inside the shell line lets callers use bare relative names while the test
  // process's own working directory stays where it is.
  const std::string line = "cd '" + dir.string() + "' && " + command;
  FILE* pipe = popen(line.c_str(), "r");
  // A failed popen is recorded as a failure, but the function returns an empty string instead of
  // aborting, because ASSERT cannot be used in a function that returns a value.
  EXPECT_NE(nullptr, pipe);
  if (!pipe) return {};
  std::string out;
  char chunk[256];
  while (fgets(chunk, sizeof(chunk), pipe)) out += chunk;
  // pclose yields the command's exit status, so a nonzero exit fails the current test; this is
  // what makes the bare Shell("cmp ...") calls work as assertions.
  EXPECT_EQ(0, pclose(pipe)) << command;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Keeps the list's order, so EXPECT_EQ can compare it with an expected vector and print both sides
// on failure.
std::vector<std::string> Names(const Engine::Array<Engine::String>& list) {
  std::vector<std::string> names;
  for (const Engine::String& s : list) names.emplace_back(s.GetBuffer());
  return names;
}

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // remove_all clears leftovers from an earlier run before the directory is recreated empty.
    dir_ = fs::path(MIROVIA_TEST_TMP) / "FileUtilsTest" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    gWarnings.clear();
    Engine::Log::SetWarningCallback(CaptureWarning);
  }
  // Resetting the callback to null keeps it from outliving the fixture.
  void TearDown() override { Engine::Log::SetWarningCallback(nullptr); }

  Engine::String Path(const std::string& relative) const { return Engine::String((dir_ / relative).c_str()); }

  fs::path dir_;
};

}  // namespace

TEST(FileUtils, ToSystemPath) {
  const char* const cases[][2] = {
      {"file:///Users/a/", "/Users/a"}, {"Docs/", "Docs"}, {"/", "/"},         {"file:///", "/"},
      {"file://x", "x"},                {"a//", "a/"},     {"FILE://x/", "FILE://x"}, {"a", "a"},
      {"", ""},
  };
  for (const auto& c : cases) {
    Engine::String path(c[0]);
    FileUtils::ToSystemPath(path);
    EXPECT_STREQ(c[1], path.GetBuffer()) << c[0];
  }
}

TEST_F(FileUtilsTest, QueriesExistenceSizeAndDate) {
  // blob gets an odd size and a fixed modification time; huge is made by truncate, so it reports 5
  // GiB without using that much disk.
  Shell(dir_, "head -c 4097 /dev/urandom > blob && : > empty && mkdir sub && truncate -s 5G huge && "
              "touch -d '2021-03-04 05:06:07' blob");
  const Engine::String empty;
  // Preset to 7 so later checks can tell whether a failing call left the output untouched.
  uint32_t size = 7;
  FileUtils::FileDate date{};
  EXPECT_FALSE(FileUtils::FileExists(empty));
  EXPECT_FALSE(FileUtils::DirectoryExists(empty));
  EXPECT_FALSE(FileUtils::GetFileSize(empty, size));
  EXPECT_FALSE(FileUtils::GetFileDate(empty, date));

  EXPECT_TRUE(FileUtils::FileExists(Path("blob")));
  // FileExists is also true for a directory, while DirectoryExists rejects a regular file.
  EXPECT_TRUE(FileUtils::FileExists(Path("sub")));
  EXPECT_FALSE(FileUtils::FileExists(Path("missing")));
  EXPECT_TRUE(FileUtils::DirectoryExists(Path("sub")));
  EXPECT_FALSE(FileUtils::DirectoryExists(Path("blob")));

  ASSERT_TRUE(FileUtils::GetFileSize(Path("blob"), size));
  EXPECT_EQ(std::stoul(Shell(dir_, "stat -c %s blob")), size);
  ASSERT_TRUE(FileUtils::GetFileSize(Path("empty"), size));
  EXPECT_EQ(0u, size);
  size = 7;
  // 5 GiB is 5368709120 bytes, above the uint32_t maximum of 4294967295, so the call must fail
  // instead of truncating, and size must keep 7.
  EXPECT_FALSE(FileUtils::GetFileSize(Path("huge"), size)) << "5 GiB does not fit the 32-bit size";
  EXPECT_EQ(7u, size);
  EXPECT_FALSE(FileUtils::GetFileSize(Path("missing"), size));

  ASSERT_TRUE(FileUtils::GetFileDate(Path("blob"), date));
  // date(1) reads the same modification time in the same local time zone.
  unsigned year, month, weekday, day, hour, minute, second;
  // date's %m is 1-based and %w counts Sunday as 0; the engine's month is 0-based, hence month - 1
  // below, while weekday is compared directly.
  ASSERT_EQ(7, sscanf(Shell(dir_, "date -r blob '+%Y %m %w %d %H %M %S'").c_str(), "%u %u %u %u %u %u %u", &year,
                      &month, &weekday, &day, &hour, &minute, &second));
  EXPECT_EQ(year, date.year);
  EXPECT_EQ(month - 1, date.month);
  EXPECT_EQ(weekday, date.weekday);
  EXPECT_EQ(day, date.day);
  EXPECT_EQ(hour, date.hour);
  EXPECT_EQ(minute, date.minute);
  EXPECT_EQ(second, date.second);
  EXPECT_EQ(0, date.millisecond);
  EXPECT_EQ(2021, date.year);
  EXPECT_FALSE(FileUtils::GetFileDate(Path("missing"), date));
}

TEST(FileUtils, CompareFileDates) {
  const FileUtils::FileDate base{2020, 5, 3, 17, 10, 20, 30, 0};
  // Member pointers let one loop raise each compared field by one in turn; weekday is left out
  // because the comparison ignores it, as checked below.
  uint16_t FileUtils::FileDate::*const fields[] = {
      &FileUtils::FileDate::year,   &FileUtils::FileDate::month,  &FileUtils::FileDate::day,
      &FileUtils::FileDate::hour,   &FileUtils::FileDate::minute, &FileUtils::FileDate::second,
      &FileUtils::FileDate::millisecond};
  for (auto field : fields) {
    FileUtils::FileDate later = base;
    ++(later.*field);
    EXPECT_EQ(-1, FileUtils::CompareFileDates(base, later));
    EXPECT_EQ(1, FileUtils::CompareFileDates(later, base));
  }
  FileUtils::FileDate otherWeekday = base;
  otherWeekday.weekday = 6;
  EXPECT_EQ(0, FileUtils::CompareFileDates(base, otherWeekday));
  // An earlier field outweighs every later one.
  FileUtils::FileDate nextYearJanuary = base;
  nextYearJanuary.year = 2021;
  // Month 0 and day 1 are below base's values, yet the later year still decides the result.
  nextYearJanuary.month = 0;
  nextYearJanuary.day = 1;
  EXPECT_EQ(-1, FileUtils::CompareFileDates(base, nextYearJanuary));
}

TEST_F(FileUtilsTest, ListsFilesByPatternInReverseOrder) {
  // The names cover a different case (c.SAV), a suffix after the extension, dot files with and
  // without the extension, a file with no extension and a subdirectory.
  Shell(dir_, "mkdir d sub-empty && cd d && touch b.sav a.sav c.SAV d.sav.bak .hidden .x.sav e.txt noext && mkdir sub");
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
    bool result;
  } cases[] = {
      {"d/*.sav", {"b.sav", "a.sav", ".x.sav"}, true},
      {"d/*", {"sub", "noext", "e.txt", "d.sav.bak", "c.SAV", "b.sav", "a.sav", ".x.sav"}, true},
      {"d/*.SAV", {"c.SAV"}, true},
      {"d/*.hvs", {}, false},
      {"sub-empty/*", {}, false},
      {"missing/*", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Engine::Array<Engine::String> list;
    // The seeded entry shows that GetFileList appends to the list and never clears it, even when
    // it returns false.
    list.Add(Engine::String("kept"));
    EXPECT_EQ(c.result, FileUtils::GetFileList(Path(c.pattern), list));
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected, Names(list));
  }
  Engine::Array<Engine::String> list;
  EXPECT_FALSE(FileUtils::GetFileList(Engine::String(), list));
  EXPECT_FALSE(FileUtils::GetFileList(Engine::String("*.sav"), list));  // no directory part
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(FileUtilsTest, ListsSubdirectories) {
  Shell(dir_, "mkdir -p d/alpha d/beta/inner files && touch d/file.txt files/a && ln -s beta d/link && "
              "ln -s file.txt d/filelink");
  Engine::Array<Engine::String> list;
  EXPECT_TRUE(FileUtils::GetDirectoryList(Path("d"), list));
  // The symlink to a directory is listed, the symlink to a file is not, beta/inner is not
  // descended into, and the order is reverse by name.
  EXPECT_EQ((std::vector<std::string>{"link", "beta", "alpha"}), Names(list));
  list.RemoveAll();
  // A directory that holds only files returns false, as do a missing path and a regular file.
  EXPECT_FALSE(FileUtils::GetDirectoryList(Path("files"), list));
  EXPECT_FALSE(FileUtils::GetDirectoryList(Path("missing"), list));
  EXPECT_FALSE(FileUtils::GetDirectoryList(Path("d/file.txt"), list));
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(FileUtilsTest, CreatesDirectoryTrees) {
  EXPECT_TRUE(FileUtils::CreateDirectory(Path("a/b/c")));
  EXPECT_TRUE(fs::is_directory(dir_ / "a/b/c"));
  EXPECT_TRUE(FileUtils::CreateDirectory(Path("a/b/d/")));
  EXPECT_TRUE(fs::is_directory(dir_ / "a/b/d"));
  EXPECT_TRUE(FileUtils::CreateDirectory(Path("a")));
  EXPECT_TRUE(gWarnings.empty()) << "existing levels are left alone quietly";
  // stat prints the mode without a leading zero, so printf pads it to four digits.
  EXPECT_EQ("0755", Shell(dir_, "stat -c %a a/b/c | xargs printf %04d"));

  // A level that is a file: the deeper levels fail with a warning each, and
  // the walk still reports reaching the end.
  Shell(dir_, "touch plain");
  EXPECT_TRUE(FileUtils::CreateDirectory(Path("plain/x/y")));
  ASSERT_EQ(2u, gWarnings.size());
  // Each warning names the path up to the level that failed.
  EXPECT_EQ("Could not create directory: '" + (dir_ / "plain/x").string() + "' (errno: 20)", gWarnings[0]);
  EXPECT_EQ("Could not create directory: '" + (dir_ / "plain/x/y").string() + "' (errno: 20)", gWarnings[1]);

  gWarnings.clear();
  // The warning count is only checked after the next call, so this empty path must add no warning.
  EXPECT_FALSE(FileUtils::CreateDirectory(Engine::String()));
  const std::string tooLong = (dir_ / std::string(5000, 'n')).string();
  // A 5000-character name fails at its first level: exactly one warning and a false result, unlike
  // the file-in-the-way case above.
  EXPECT_FALSE(FileUtils::CreateDirectory(Engine::String(tooLong.c_str())));
  ASSERT_EQ(1u, gWarnings.size());
  EXPECT_NE(std::string::npos, gWarnings[0].find("(errno: 36)"));

  // Storage directories are ordinary directories.
  EXPECT_TRUE(FileUtils::CreateStorageDirectory(FileUtils::kStorageNativePlugins, Path("p/q")));
  EXPECT_TRUE(fs::is_directory(dir_ / "p/q"));
}

TEST_F(FileUtilsTest, CopiesFilesAndKeepsWhatItMustNotTouch) {
  Shell(dir_, "cp /usr/bin/openssl source && printf old > kept && mkdir folder");
  EXPECT_TRUE(FileUtils::CopyFile(Path("source"), Path("copy"), false));
  // cmp exits nonzero on any difference, which Shell turns into a test failure.
  Shell(dir_, "cmp source copy");

  EXPECT_FALSE(FileUtils::CopyFile(Path("source"), Path("kept"), false));
  EXPECT_EQ("old", Shell(dir_, "cat kept"));
  EXPECT_TRUE(FileUtils::CopyFile(Path("source"), Path("kept"), true));
  Shell(dir_, "cmp source kept");

  // Copying a file onto itself would empty it.
  EXPECT_FALSE(FileUtils::CopyFile(Path("source"), Path("source"), true));
  // "./source" names the same file with a different string, so comparing the spellings alone would
  // not catch it.
  EXPECT_FALSE(FileUtils::CopyFile(Path("source"), Path("./source"), true));
  // Comparing with the system binary shows that neither refused call changed the source.
  Shell(dir_, "cmp source /usr/bin/openssl");

  EXPECT_FALSE(FileUtils::CopyFile(Path("folder"), Path("x"), true));
  EXPECT_FALSE(FileUtils::CopyFile(Path("missing"), Path("x"), true));
  EXPECT_FALSE(FileUtils::CopyFile(Path("source"), Path("missing/x"), true));
  // None of the three failures above leaves a partial destination file behind.
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(FileUtilsTest, StorageFiles) {
  // An unknown storage kind fails without creating the file.
  EXPECT_FALSE(FileUtils::CreateStorageFile(3, Path("three")));
  EXPECT_FALSE(fs::exists(dir_ / "three"));
  for (uint32_t kind = 0; kind <= FileUtils::kStorageSavedData; ++kind) {
    const std::string name = "kind" + std::to_string(kind);
    Shell(dir_, "printf previous > " + name);
    EXPECT_TRUE(FileUtils::CreateStorageFile(kind, Path(name)));
    EXPECT_EQ(0u, fs::file_size(dir_ / name)) << "an existing file is truncated";
  }
  EXPECT_FALSE(FileUtils::CreateStorageFile(0, Path("missing/x")));

  Engine::Buffer content;
  // 11 is the length of "saved bytes" without its terminator, so cat prints the file exactly.
  content.AppendBytes(11, "saved bytes");
  ASSERT_TRUE(FileUtils::WriteStorageFile(FileUtils::kStorageSavedData, Path("save"), content));
  EXPECT_EQ("saved bytes", Shell(dir_, "cat save"));
  Engine::Buffer back;
  ASSERT_TRUE(FileUtils::ReadStorageFile(FileUtils::kStorageSavedData, Path("save"), back));
  ASSERT_EQ(11u, back.GetSize());
  EXPECT_EQ(0, memcmp("saved bytes", back.GetData(), 11));
  EXPECT_FALSE(FileUtils::ReadStorageFile(0, Path("missing"), back));

  FileUtils::DeleteStorageFile(FileUtils::kStorageSavedData, Path("save"));
  EXPECT_FALSE(fs::exists(dir_ / "save"));
  FileUtils::DeleteFile(Path("kind0"));
  EXPECT_FALSE(fs::exists(dir_ / "kind0"));
  // These calls return nothing; the test only requires that deleting a missing file or an empty
  // path completes.
  FileUtils::DeleteFile(Path("missing"));
  FileUtils::DeleteFile(Engine::String());
}

// The table shows the rules: any ".." segment escapes, with either slash, even as the last
// segment. Names that merely contain dots, and "." segments, stay contained. Rooted paths, a drive
// letter, the empty string and null are rejected.
TEST(FileUtils, IsContainedRelativePath) {
  struct Case {
    const char* name;
    bool contained;
  } cases[] = {
      {"Plugins/Demo/Contents/iOS/lib.dylib", true},
      {"a/..b/c..", true},
      {"a/./b", true},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"a\\..\\x", false},
      {"a/..", false},
      {"/etc/passwd", false},
      {"\\share", false},
      {"C:/x", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.contained, FileUtils::IsContainedRelativePath(c.name)) << (c.name ? c.name : "(null)");
  }
}
