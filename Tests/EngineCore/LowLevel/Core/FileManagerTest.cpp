/*
 * Tests the FileManager's request queues as a caller sees them: name normalisation, file reads
 * that a frame Update hands over, pack registration and checks, stream writes, idle sleep,
 * flushing, and streaming through the kernel's manager and File. Helpers make deterministic bytes,
 * write and read disk files, build and open packs, and poll under a 20-second deadline. Some
 * helpers poll by running frames; another watches the worker's pass counter without running any.
 * Most tests follow one order of calls: queue a request, let a worker pass do the work, then run a
 * frame so the result becomes visible as loaded, checked or done. Three fixtures cover the manager
 * without a worker, a per-test home directory with a worker, and the Kernel's own manager.
 */
#include "LowLevel/Core/FileManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <memory>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/PakWriter.h"

namespace Mirovia {
namespace EngineCore {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The output depends only on size and seed, so a test can build the same contents again to
// compare, as MakeBytes(10, 14) is rebuilt after the flush. Each byte is the low 8 bits of one
// 32-bit generator output, and size 0 gives an empty vector.
Bytes MakeBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// Parent directories are created first so nested names like Data/one.bin can be written. The trunc
// mode makes a shorter rewrite, such as the empty file in the pack test, replace old contents
// completely. Open and write failures are not reported.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An unopenable path yields an empty vector. The extra parentheses around the first iterator keep
// the line a construction rather than a function declaration.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies exactly GetSize bytes starting at GetData, so an empty Buffer gives an empty vector.
Bytes ToBytes(const Buffer& buffer) { return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize()); }

using Clock = std::chrono::steady_clock;
// Every polling helper gives up after this long, so a request that never completes fails its
// assertion instead of hanging the run.
constexpr auto kPatience = std::chrono::seconds(20);

// Runs frames (Update) until done() holds; false when it never does.
template <typename Done>
bool RunFramesUntil(FileManager& manager, Done done) {
  // done() is checked before the first frame, so a condition that already holds returns true
  // without any Update.
  const auto deadline = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    manager.Update();
    // Yielding between frames lets the worker thread run; otherwise this loop would spin on Update
    // alone.
    std::this_thread::yield();
  }
  return true;
}

// Waits, without running frames, until the worker has finished `passes`
// more passes of its loop.
bool WaitForWorkerPasses(const FileManager& manager, uint32_t passes) {
  // The target is counted from the current pass count. No Update runs while waiting, so anything
  // the worker finishes stays unhanded until the caller's next frame.
  const uint32_t target = manager.GetWorkerPassCount() + passes;
  const auto deadline = Clock::now() + kPatience;
  while (manager.GetWorkerPassCount() < target) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs no frames and ignores the pass counter, so it suits conditions the worker changes on its
// own, such as going to sleep or filling a stream buffer.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Defaults build a version 6, compressed pack written at offset 0. It returns false at the first
// failure: a refused version, a refused file, a failed build or a failed write. A nonzero
// baseOffset places the pack that many bytes into the file, as the check test does with 333.
bool BuildPack(const fs::path& path, const std::vector<std::pair<std::string, Bytes>>& files, uint8_t version = 6,
               bool store = false, uint32_t baseOffset = 0) {
  PakWriter writer;
  if (!writer.SetVersion(version)) return false;
  writer.SetDefaultCompression();
  writer.SetStoreAll(store);
  for (const auto& file : files) {
    if (!writer.AddFile(file.first, file.second)) return false;
  }
  Bytes pack;
  if (!writer.Build(pack)) return false;
  // The pack directory may not exist yet, for example the sibling folder beside home.
  fs::create_directories(path.parent_path());
  return PakWriter::WriteFile(path.string(), pack, baseOffset, nullptr);
}

// An opened, enabled pack, allocated as the manager expects to destroy it.
PakFile* OpenPack(const fs::path& path, const char* baseDirectory = nullptr) {
  // The PakFile comes from the manager's own CreatePakFile, and a failed Open releases it through
  // DestroyPakFile, so allocation and release always go through the same pair. On success the base
  // directory, when given, is set before the pack is enabled.
  PakFile* pak = FileManager::CreatePakFile();
  if (!pak) return nullptr;
  // Only the path varies between the packs in these tests; the other Open arguments are fixed.
  if (!pak->Open(String(path.c_str()), nullptr, String("gam"), 0, nullptr, false)) {
    FileManager::DestroyPakFile(pak);
    return nullptr;
  }
  if (baseDirectory) pak->SetBaseDirectory(String(baseDirectory));
  pak->SetEnabled(true);
  return pak;
}

// ---------------------------------------------------------------------------
// Main-thread behaviour that never starts the worker.

class FileManagerTest : public ::testing::Test {
 protected:
  // Home and second base directories live on the Kernel singleton and outlive a test. Clearing
  // both keeps a later test from normalising names against this test's prefixes.
  void TearDown() override {
    Kernel::GetInstance()->SetHomeDirectory(String());
    Kernel::GetInstance()->SetSecondBaseDirectory(String());
  }
};

// Home is set once; each case then sets the second base. Expected results: a name under home loses
// home, while relative or foreign names pass unchanged. The second base is stripped, and home is
// still stripped when the second base does not match, so /game/home/a.scn gives a.scn. A name
// equal to home plus a slash becomes empty.
TEST_F(FileManagerTest, NamesLoseTheSecondBaseOrTheHomeDirectory) {
  Kernel* kernel = Kernel::GetInstance();
  kernel->SetHomeDirectory(String("/game/home"));
  struct Case {
    const char* second;
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "/game/home/Scenes/a.scn", "Scenes/a.scn"},
      {"", "Scenes/a.scn", "Scenes/a.scn"},
      {"", "/other/home/a.scn", "/other/home/a.scn"},
      {"/data/", "/data/Scenes/a.scn", "Scenes/a.scn"},
      {"/data/", "/game/home/a.scn", "a.scn"},
      // When both match, only the second base directory goes.
      {"/game/", "/game/home/a.scn", "home/a.scn"},
      {"", "/game/home/", ""},
  };
  for (const Case& c : cases) {
    kernel->SetSecondBaseDirectory(String(c.second));
    // NormalizeName is static, so no manager is built; the streamed trace shows which case failed.
    EXPECT_STREQ(FileManager::NormalizeName(String(c.name)).GetBuffer(), c.expected) << c.second << " " << c.name;
  }
}

// No call here starts the worker, and the test expects every call to refuse an empty name, a null
// entry or an unknown file. Null packs and null streaming files are accepted and ignored, so the
// pak count stays 0. The defaults are checked at the end: a 1048576-byte (1 MiB) file limit and a
// 524288-byte (512 KiB) stream chunk.
TEST_F(FileManagerTest, EmptyNamesAndUnknownFilesAreRefused) {
  FileManager manager;
  Buffer out;
  EXPECT_FALSE(manager.QueueFileRead(String()));
  EXPECT_FALSE(manager.QueuePakCheck(String(), 0));
  EXPECT_FALSE(manager.UnloadFile(String()));
  EXPECT_FALSE(manager.CancelFileRead(String()));
  EXPECT_FALSE(manager.RemovePakCheck(String()));
  EXPECT_FALSE(manager.CancelPakCheck(String()));
  EXPECT_FALSE(manager.CancelStreamWrite(String()));
  EXPECT_FALSE(manager.QueueStreamWrite(nullptr));
  EXPECT_FALSE(manager.GetFileContent(String("nothing.bin"), out, 0, 0));
  EXPECT_FALSE(manager.UnloadFile(String("nothing.bin")));
  EXPECT_FALSE(manager.IsFileLoaded(String("nothing.bin")));
  EXPECT_FALSE(manager.IsFileLoading(String("nothing.bin")));
  EXPECT_EQ(manager.FileExistsInPaks(String("nothing.bin")), 0u);
  String name("nothing.bin");
  uint32_t size = 0;
  // ReadFromPaks takes the name and size by reference; with no packs registered it fails.
  EXPECT_FALSE(manager.ReadFromPaks(name, out, size, 0, 0));
  // Keeping files in memory needs a budget, which is 0.
  const uint8_t byte = 1;
  EXPECT_FALSE(manager.AllocateFile(String("nothing.bin"), 1, &byte, 1));
  // The call is refused whichever value the last argument takes.
  EXPECT_FALSE(manager.AllocateFile(String("nothing.bin"), 1, &byte, 0));
  manager.AddPakFile(nullptr);
  manager.RemovePakFile(nullptr);
  manager.AddStreamingFile(nullptr);
  EXPECT_EQ(manager.GetPakCount(), 0u);
  // None of the calls above starts the worker. In the thread tests, a QueueFileRead alone is
  // expected to make IsRunning true.
  EXPECT_FALSE(manager.IsRunning());
  EXPECT_STREQ(manager.GetName(), "FileManagerThread");
  EXPECT_EQ(manager.GetMaxFileSize(), 1048576u);
  EXPECT_EQ(manager.GetStreamChunkSize(), 524288u);
}

// ---------------------------------------------------------------------------
// Everything below runs the worker thread.

class FileManagerThreadTest : public ::testing::Test {
 protected:
  // Each test gets its own home, named after it under MIROVIA_TEST_TMP. The directory is removed
  // first so files from an earlier run cannot answer reads, and relative names then resolve below
  // it.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    home_ = fs::path(MIROVIA_TEST_TMP) / "FileManagerThreadTest" / info->name();
    fs::remove_all(home_);
    fs::create_directories(home_);
    Kernel::GetInstance()->SetHomeDirectory(String(home_.c_str()));
  }
  // Only the Kernel setting is cleared; the directory stays on disk.
  void TearDown() override { Kernel::GetInstance()->SetHomeDirectory(String()); }

  // Loads name and returns its bytes through GetFileContent.
  bool Load(FileManager& manager, const char* name, Bytes& bytes) {
    // Frames run until the name stops loading, which happens both when it loads and when the read
    // fails. A failed read therefore shows up as a false from GetFileContent. Offset 0 and count 0
    // take the whole file, and taking it also unloads it.
    if (!manager.QueueFileRead(String(name))) return false;
    if (!RunFramesUntil(manager, [&] { return !manager.IsFileLoading(String(name)); })) return false;
    Buffer out;
    if (!manager.GetFileContent(String(name), out, 0, 0)) return false;
    bytes = ToBytes(out);
    return true;
  }

  fs::path home_;
};

// Shows that the worker's finished read stays invisible as loaded until a frame runs after it.
TEST_F(FileManagerThreadTest, FinishedReadsAreHandedOverByTheFrameUpdate) {
  const Bytes bytes = MakeBytes(300000, 1);
  WriteBytes(home_ / "Data/one.bin", bytes);
  FileManager manager;
  const String name("Data/one.bin");
  ASSERT_TRUE(manager.QueueFileRead(name));
  EXPECT_TRUE(manager.IsRunning());
  EXPECT_TRUE(manager.IsFileLoading(name));

  // Frame, then let the worker run at least one whole pass, until the read
  // is done; no frame has run since.
  const auto deadline = Clock::now() + kPatience;
  bool done = false;
  // Each round runs one frame, then waits two passes so at least one full pass follows that frame.
  // GetLoadedFile can then see a finished read that no frame has delivered yet.
  while (!done && Clock::now() < deadline) {
    manager.Update();
    ASSERT_TRUE(WaitForWorkerPasses(manager, 2));
    done = manager.GetLoadedFile(name) != nullptr;
  }
  ASSERT_TRUE(done);
  // The worker is done, yet the name still counts as loading and not loaded, because only Update
  // moves it across.
  EXPECT_FALSE(manager.IsFileLoaded(name));
  EXPECT_TRUE(manager.IsFileLoading(name));

  // A single frame delivers it, and the memory total equals the file's 300000 bytes.
  manager.Update();
  EXPECT_TRUE(manager.IsFileLoaded(name));
  EXPECT_FALSE(manager.IsFileLoading(name));
  EXPECT_EQ(manager.GetMemoryTotal(), bytes.size());

  Buffer out;
  ASSERT_TRUE(manager.GetFileContent(name, out, 0, 0));
  EXPECT_EQ(ToBytes(out), bytes);
  // Taken once: the file is unloaded.
  EXPECT_FALSE(manager.GetFileContent(name, out, 0, 0));
  // Taking the content frees its memory, so the total drops back to 0.
  EXPECT_FALSE(manager.IsFileLoaded(name));
  EXPECT_EQ(manager.GetMemoryTotal(), 0u);
}

// The limit is exclusive: 1048575 bytes load, but 1048576, which equals GetMaxFileSize, fails.
// Empty and missing files fail too. The last case lies at home/moved.bin, yet it is queued as
// Elsewhere/moved.bin.
TEST_F(FileManagerThreadTest, ReadsSucceedOrFailBySourceAndSize) {
  struct Case {
    const char* name;    // what is queued
    const char* onDisk;  // where the file lies below home (null: nowhere)
    size_t size;
    bool loads;
  } cases[] = {
      {"one.bin", "one.bin", 1, true},
      {"page.bin", "page.bin", 4096, true},
      {"under.bin", "under.bin", 1048575, true},
      {"limit.bin", "limit.bin", 1048576, false},
      {"empty.bin", "empty.bin", 0, false},
      {"missing.bin", nullptr, 0, false},
      {"Nested/deeper/n.txt", "Nested/deeper/n.txt", 777, true},
      // Found below home under the part of the name after its first '/'.
      {"Elsewhere/moved.bin", "moved.bin", 513, true},
  };
  FileManager manager;
  uint32_t seed = 10;
  // Every file is written and queued before any frame runs. The seed advances only for files
  // placed on disk, so their contents differ.
  for (const Case& c : cases) {
    if (c.onDisk) WriteBytes(home_ / c.onDisk, MakeBytes(c.size, seed++));
    ASSERT_TRUE(manager.QueueFileRead(String(c.name))) << c.name;
  }
  // Failures are loading until the frames drop them.
  EXPECT_TRUE(manager.IsFileLoading(String("missing.bin")));
  ASSERT_TRUE(RunFramesUntil(manager, [&] {
    for (const Case& c : cases) {
      if (manager.IsFileLoading(String(c.name))) return false;
    }
    return true;
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manager.IsFileLoaded(String(c.name)), c.loads);
    // A file is flagged exactly when its read failed, so the flag and the loaded state are always
    // opposite here.
    EXPECT_EQ(manager.IsFileFlagged(String(c.name)), !c.loads);
    Buffer out;
    EXPECT_EQ(manager.GetFileContent(String(c.name), out, 0, 0), c.loads);
    if (c.loads) {
      // The expected bytes are read back from disk, so moved.bin is compared with the file at
      // home/moved.bin.
      EXPECT_EQ(ToBytes(out), ReadBytes(home_ / c.onDisk));
    }
  }
  // After every loaded file is taken and every failure dropped, no memory and no ahead allocation
  // remain.
  EXPECT_EQ(manager.GetMemoryTotal(), 0u);
  EXPECT_EQ(manager.GetAllocatedAhead(), 0u);
}

TEST_F(FileManagerThreadTest, ContentIsTakenFromAnOffset) {
  const Bytes bytes = MakeBytes(1000, 2);
  WriteBytes(home_ / "slice.bin", bytes);
  struct Case {
    uint32_t offset;
    uint32_t count;
    size_t from;
    size_t to;
  } cases[] = {
      {0, 0, 0, 1000}, {10, 0, 10, 1000}, {10, 5, 10, 15}, {990, 50, 990, 1000}, {1000, 0, 0, 0}, {5000, 3, 0, 0},
  };
  // Each round loads the file again, because taking content unloads it. A count of 0 runs to the
  // end of the file, and an offset plus count past the end is clipped, so 990 plus 50 gives bytes
  // 990 to 1000. Offsets at or past 1000 still succeed, with an empty result. The "old" bytes
  // placed first must vanish, showing that the content replaces the buffer rather than being
  // appended to it.
  FileManager manager;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_TRUE(manager.QueueFileRead(String("slice.bin")));
    ASSERT_TRUE(RunFramesUntil(manager, [&] { return manager.IsFileLoaded(String("slice.bin")); }));
    Buffer out;
    out.AppendBytes(3, "old");
    ASSERT_TRUE(manager.GetFileContent(String("slice.bin"), out, c.offset, c.count));
    EXPECT_EQ(ToBytes(out), Bytes(bytes.begin() + c.from, bytes.begin() + c.to));
  }
}

// The full path normalises to h.bin, so queries by either name, and a take by the full name, all
// reach the same entry.
TEST_F(FileManagerThreadTest, NamesWithAndWithoutHomeAddressOneEntry) {
  const Bytes bytes = MakeBytes(64, 3);
  WriteBytes(home_ / "h.bin", bytes);
  FileManager manager;
  const String full((home_ / "h.bin").c_str());
  ASSERT_TRUE(manager.QueueFileRead(full));
  EXPECT_TRUE(manager.IsFileLoading(String("h.bin")));
  EXPECT_NE(manager.FindQueuedRead(String("h.bin")), nullptr);
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return manager.IsFileLoaded(String("h.bin")); }));
  Buffer out;
  ASSERT_TRUE(manager.GetFileContent(full, out, 0, 0));
  EXPECT_EQ(ToBytes(out), bytes);
}

// Capacity counts distinct names: same.bin takes one slot however often it is queued. Indices 1 to
// kQueueCapacity-1 fill the remaining slots, and the next name is refused. A refused name is not
// reported as loading.
TEST_F(FileManagerThreadTest, QueueingIsRefusedOnlyWhenTheQueueIsFull) {
  FileManager manager;
  // Without frames nothing leaves the queue. A name queued again is not a
  // second entry.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(manager.QueueFileRead(String("same.bin")));
  for (uint32_t i = 1; i < FileManager::kQueueCapacity; ++i) {
    ASSERT_TRUE(manager.QueueFileRead(String(("f" + std::to_string(i)).c_str()))) << i;
  }
  EXPECT_FALSE(manager.QueueFileRead(String("one-too-many.bin")));
  EXPECT_FALSE(manager.IsFileLoading(String("one-too-many.bin")));
}

// The failed mark is separate from load state. A successful load does not clear it, requeueing a
// loaded file does, and UnflagFile clears it directly.
TEST_F(FileManagerThreadTest, FailedMarksFollowReloads) {
  FileManager manager;
  const String name("late.bin");
  Bytes bytes;
  EXPECT_FALSE(Load(manager, "late.bin", bytes));
  EXPECT_TRUE(manager.IsFileFlagged(name));

  // It appears and loads, but the mark stays...
  WriteBytes(home_ / "late.bin", MakeBytes(100, 4));
  ASSERT_TRUE(manager.QueueFileRead(name));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return manager.IsFileLoaded(name); }));
  EXPECT_TRUE(manager.IsFileFlagged(name));
  // ...until a loaded file is queued again.
  ASSERT_TRUE(manager.QueueFileRead(name));
  // Requeueing drops the loaded copy and restarts the read, so the name goes from loaded back to
  // loading.
  EXPECT_FALSE(manager.IsFileFlagged(name));
  EXPECT_FALSE(manager.IsFileLoaded(name));
  EXPECT_TRUE(manager.IsFileLoading(name));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return manager.IsFileLoaded(name); }));

  // The file is still loaded from the last read. Load queues it again, which discards that copy,
  // and the new read finds no file, so it fails and flags the name.
  fs::remove(home_ / "late.bin");
  EXPECT_FALSE(Load(manager, "late.bin", bytes));
  EXPECT_TRUE(manager.IsFileFlagged(name));
  manager.UnflagFile(name);
  EXPECT_FALSE(manager.IsFileFlagged(name));
}

// Cancelling succeeds only for a queued read: it fails before queueing and on a second try. A
// cancelled read is not flagged, and queueing the name again loads it normally. Afterwards memory
// and ahead allocation both return to 0.
TEST_F(FileManagerThreadTest, CancelledReadsAreDroppedAndCanBeQueuedAgain) {
  const Bytes bytes = MakeBytes(5000, 5);
  WriteBytes(home_ / "c.bin", bytes);
  FileManager manager;
  const String name("c.bin");
  EXPECT_FALSE(manager.CancelFileRead(name));
  ASSERT_TRUE(manager.QueueFileRead(name));
  EXPECT_TRUE(manager.CancelFileRead(name));
  EXPECT_FALSE(manager.IsFileLoading(name));
  EXPECT_FALSE(manager.CancelFileRead(name));

  // Queued again after the cancel: it loads, and the cancelled entry goes.
  ASSERT_TRUE(manager.QueueFileRead(name));
  EXPECT_TRUE(manager.IsFileLoading(name));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return manager.IsFileLoaded(name); }));
  EXPECT_FALSE(manager.IsFileFlagged(name));
  Buffer out;
  ASSERT_TRUE(manager.GetFileContent(name, out, 0, 0));
  EXPECT_EQ(ToBytes(out), bytes);
  EXPECT_EQ(manager.GetMemoryTotal(), 0u);
  EXPECT_EQ(manager.GetAllocatedAhead(), 0u);
}

TEST_F(FileManagerThreadTest, ManyReadsAreAllocatedAFewAheadAndAllArrive) {
  FileManager manager;
  std::vector<Bytes> contents;
  for (int i = 0; i < 40; ++i) {
    // Sizes run from 1000 to 118000 bytes in steps of 3000. Each file has its own seed, so a
    // swapped delivery would fail the comparison.
    contents.push_back(MakeBytes(1000 + i * 3000, 100 + i));
    WriteBytes(home_ / ("m" + std::to_string(i)), contents.back());
    ASSERT_TRUE(manager.QueueFileRead(String(("m" + std::to_string(i)).c_str())));
  }
  uint32_t mostAhead = 0;
  ASSERT_TRUE(RunFramesUntil(manager, [&] {
    // The ahead count is sampled once per poll, between frames.
    if (manager.GetAllocatedAhead() > mostAhead) mostAhead = manager.GetAllocatedAhead();
    for (int i = 0; i < 40; ++i) {
      if (!manager.IsFileLoaded(String(("m" + std::to_string(i)).c_str()))) return false;
    }
    return true;
  }));
  EXPECT_LE(mostAhead, FileManager::kMaxAllocationsAhead);
  for (int i = 0; i < 40; ++i) {
    Buffer out;
    ASSERT_TRUE(manager.GetFileContent(String(("m" + std::to_string(i)).c_str()), out, 0, 0));
    EXPECT_EQ(ToBytes(out), contents[i]) << i;
  }
}

// The pack lies in a sibling folder of home, so the disk never holds its entries under their
// names.
TEST_F(FileManagerThreadTest, PacksAnswerForFilesTheDiskLacks) {
  const Bytes packed = MakeBytes(70000, 6);
  const Bytes shadow = MakeBytes(20, 7);
  const Bytes plain = MakeBytes(30, 8);
  // The pack lies outside home; an empty disk file does not hide its entry.
  const fs::path packPath = home_.parent_path() / "FileManagerThreadTest-packs" / "a.hvk";
  ASSERT_TRUE(BuildPack(packPath, {{"Data/packed.bin", packed}, {"Data/empty-on-disk.bin", shadow},
                                   {"Data/plain.bin", MakeBytes(30, 99)}}));
  // An empty disk file fails to load, as the size test shows, so the pack's 20 bytes come back
  // instead. The disk copy of plain.bin uses a different seed from the pack's copy, so the
  // returned bytes tell which source answered.
  WriteBytes(home_ / "Data/empty-on-disk.bin", Bytes());
  WriteBytes(home_ / "Data/plain.bin", plain);

  FileManager manager;
  Bytes bytes;
  // plain.bin is taken once, then loaded again and left in memory, so the next step can show
  // AddPakFile discarding it.
  ASSERT_TRUE(Load(manager, "Data/plain.bin", bytes));
  ASSERT_TRUE(manager.QueueFileRead(String("Data/plain.bin")));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return manager.IsFileLoaded(String("Data/plain.bin")); }));

  PakFile* pak = OpenPack(packPath);
  ASSERT_NE(pak, nullptr);
  manager.AddPakFile(pak);
  EXPECT_EQ(manager.GetPakCount(), 1u);
  // Registering a pack drops what was loaded.
  EXPECT_FALSE(manager.IsFileLoaded(String("Data/plain.bin")));
  EXPECT_EQ(manager.GetMemoryTotal(), 0u);

  ASSERT_TRUE(Load(manager, "Data/packed.bin", bytes));
  EXPECT_EQ(bytes, packed);
  ASSERT_TRUE(Load(manager, "Data/empty-on-disk.bin", bytes));
  EXPECT_EQ(bytes, shadow);
  // A file on the disk comes before the pack.
  ASSERT_TRUE(Load(manager, "Data/plain.bin", bytes));
  EXPECT_EQ(bytes, plain);

  // Main-thread reads of the packs.
  String name("Data/packed.bin");
  Buffer out;
  uint32_t size = 0;
  // ReadFromPaks runs on the calling thread. It fills out with the entry's bytes and size with its
  // length; the name is passed by reference and may be rewritten, as the base-directory test
  // shows.
  ASSERT_TRUE(manager.ReadFromPaks(name, out, size, 0, 0));
  EXPECT_EQ(ToBytes(out), packed);
  EXPECT_EQ(size, packed.size());
  EXPECT_NE(manager.FileExistsInPaks(String("Data/packed.bin")), 0u);
  EXPECT_EQ(manager.FileExistsInPaks(String("Data/none.bin")), 0u);

  // Removal only takes the pack off the list. The test still owns it, so the load through the pack
  // now fails, and the pack is then released with DestroyPakFile.
  manager.RemovePakFile(pak);
  EXPECT_EQ(manager.GetPakCount(), 0u);
  EXPECT_FALSE(Load(manager, "Data/packed.bin", bytes));
  FileManager::DestroyPakFile(pak);
}

TEST_F(FileManagerThreadTest, ReadsThatComeUpShortFail) {
  // The size is looked up by the worker's next pass; then the source loses
  // bytes before the read: the pack goes, the file shrinks.
  const fs::path packPath = home_.parent_path() / "FileManagerThreadTest-packs" / "short.hvk";
  ASSERT_TRUE(BuildPack(packPath, {{"packed.bin", MakeBytes(5000, 16)}}));
  WriteBytes(home_ / "shrinks.bin", MakeBytes(5000, 17));
  FileManager manager;
  PakFile* pak = OpenPack(packPath);
  ASSERT_NE(pak, nullptr);
  manager.AddPakFile(pak);
  ASSERT_TRUE(manager.QueueFileRead(String("packed.bin")));
  ASSERT_TRUE(manager.QueueFileRead(String("shrinks.bin")));
  // Two passes ensure the sizes were looked up. The pack is then destroyed and the disk file cut
  // to 10 bytes, so each read finds fewer bytes than it expects.
  ASSERT_TRUE(WaitForWorkerPasses(manager, 2));
  manager.RemovePakFile(pak);
  FileManager::DestroyPakFile(pak);
  fs::resize_file(home_ / "shrinks.bin", 10);

  // Both reads end unloaded and flagged, with no content, and no memory is left held.
  for (const char* name : {"packed.bin", "shrinks.bin"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(RunFramesUntil(manager, [&] { return !manager.IsFileLoading(String(name)); }));
    EXPECT_FALSE(manager.IsFileLoaded(String(name)));
    EXPECT_TRUE(manager.IsFileFlagged(String(name)));
    Buffer out;
    EXPECT_FALSE(manager.GetFileContent(String(name), out, 0, 0));
  }
  EXPECT_EQ(manager.GetMemoryTotal(), 0u);
}

// The pack is mounted under the base directory Content/Pack. The bare entry name x.bin is
// therefore not found, while a name ending in Content/Pack/x.bin is. ReadFromPaks rewrites that
// name to x.bin, the entry name below the base. Content/Packx.bin fails because the base must be
// followed by a separator.
TEST_F(FileManagerThreadTest, PacksWithABaseDirectoryAnswerBelowIt) {
  const Bytes inner = MakeBytes(500, 9);
  const fs::path packPath = home_.parent_path() / "FileManagerThreadTest-packs" / "based.hvk";
  ASSERT_TRUE(BuildPack(packPath, {{"x.bin", inner}}));
  FileManager manager;
  PakFile* pak = OpenPack(packPath, "Content/Pack");
  ASSERT_NE(pak, nullptr);
  manager.AddPakFile(pak);

  EXPECT_EQ(manager.FileExistsInPaks(String("x.bin")), 0u);
  EXPECT_NE(manager.FileExistsInPaks(String("http/Content/Pack/x.bin")), 0u);
  String name("http/Content/Pack/x.bin");
  Buffer out;
  uint32_t size = 0;
  ASSERT_TRUE(manager.ReadFromPaks(name, out, size, 0, 0));
  EXPECT_STREQ(name.GetBuffer(), "x.bin");
  EXPECT_EQ(ToBytes(out), inner);

  Bytes bytes;
  ASSERT_TRUE(Load(manager, "Content/Pack/x.bin", bytes));
  EXPECT_EQ(bytes, inner);
  EXPECT_FALSE(Load(manager, "Content/Packx.bin", bytes));
  // The manager releases its packs, and the count drops to zero.
  manager.DestroyPakFiles(true);
  EXPECT_EQ(manager.GetPakCount(), 0u);
}

TEST_F(FileManagerThreadTest, PakChecksPassOrFlagTheFile) {
  // All three sources hold the same a.bin bytes, so only the damage and the offset tell them
  // apart.
  const fs::path good = home_ / "Cache/good.hvk";
  ASSERT_TRUE(BuildPack(good, {{"a.bin", MakeBytes(9000, 11)}, {"b.txt", MakeBytes(10, 12)}}));
  // The same pack 333 bytes into a larger file.
  const fs::path inside = home_ / "Cache/inside.bin";
  ASSERT_TRUE(BuildPack(inside, {{"a.bin", MakeBytes(9000, 11)}}, 6, false, 333));
  // A flipped byte in the last entry's stored bytes.
  const fs::path bad = home_ / "Cache/bad.hvk";
  fs::copy_file(good, bad);
  {
    // Opened for both input and output without trunc, so the rest of the pack stays intact. The
    // block closes the stream before any check reads the file.
    std::fstream damage(bad, std::ios::binary | std::ios::in | std::ios::out);
    damage.seekg(-3, std::ios::end);
    // peek reads the byte three from the end without moving the position; the XOR changes it so
    // the stored bytes no longer match.
    const char byte = static_cast<char>(damage.peek() ^ 0x5A);
    damage.seekp(-3, std::ios::end);
    damage.put(byte);
  }

  struct Case {
    std::string name;
    uint32_t offset;
    bool passes;
  } cases[] = {
      {(home_ / "Cache/good.hvk").string(), 0, true},  // a full path loses home
      {"Cache/inside.bin", 333, true},
      {"Cache/bad.hvk", 0, false},
      {"Cache/missing.hvk", 0, false},
  };
  FileManager manager;
  EXPECT_FALSE(manager.CancelPakCheck(String("Cache/good.hvk")));
  // All four are queued before any frame, and each reports as checking at once.
  for (const Case& c : cases) ASSERT_TRUE(manager.QueuePakCheck(String(c.name.c_str()), c.offset));
  for (const Case& c : cases) EXPECT_TRUE(manager.IsPakChecking(String(c.name.c_str()))) << c.name;
  ASSERT_TRUE(RunFramesUntil(manager, [&] {
    for (const Case& c : cases) {
      if (manager.IsPakChecking(String(c.name.c_str()))) return false;
    }
    return true;
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A passed check reads as checked; a failed one, whether the pack is damaged or missing, only
    // flags the name.
    EXPECT_EQ(manager.IsPakChecked(String(c.name.c_str())), c.passes);
    EXPECT_EQ(manager.IsFileFlagged(String(c.name.c_str())), !c.passes);
  }

  // A checked pack is checked again on request.
  ASSERT_TRUE(manager.QueuePakCheck(String("Cache/good.hvk"), 0));
  EXPECT_FALSE(manager.IsPakChecked(String("Cache/good.hvk")));
  EXPECT_TRUE(manager.IsPakChecking(String("Cache/good.hvk")));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return manager.IsPakChecked(String("Cache/good.hvk")); }));
  // RemovePakCheck forgets a checked pack, and removing it a second time finds nothing.
  EXPECT_TRUE(manager.RemovePakCheck(String("Cache/good.hvk")));
  EXPECT_FALSE(manager.IsPakChecked(String("Cache/good.hvk")));
  EXPECT_FALSE(manager.RemovePakCheck(String("Cache/good.hvk")));

  // A check cancelled while queued is dropped. A frame may make a queued
  // check current, so the frames start only after the cancel.
  ASSERT_TRUE(manager.QueuePakCheck(String("Cache/inside.bin"), 333));
  EXPECT_TRUE(manager.CancelPakCheck(String("Cache/inside.bin")));
  EXPECT_FALSE(manager.IsPakChecking(String("Cache/inside.bin")));
  // Five frames follow the cancel. The dropped check is neither checked nor flagged.
  for (int i = 0; i < 5; ++i) manager.Update();
  EXPECT_FALSE(manager.IsPakChecked(String("Cache/inside.bin")));
  EXPECT_FALSE(manager.IsFileFlagged(String("Cache/inside.bin")));
}

// A name holding the home directory twice loses it once, everywhere: the
// failed check of it must not stall the checks queued behind it.
TEST_F(FileManagerThreadTest, NamesAreNormalisedOnceOnly) {
  // The test expects the doubled name to stay distinct from Cache/missing.hvk: only the doubled
  // name is flagged. Cache/other.hvk does not exist, so its flag shows that the check queued
  // behind the failure still ran. RemovePakCheck is false because a failed check is not kept as
  // checked.
  const std::string home = Kernel::GetInstance()->GetHomeDirectory().GetBuffer();
  const String doubled((home + home + "Cache/missing.hvk").c_str());
  const String next("Cache/other.hvk");
  FileManager manager;
  ASSERT_TRUE(manager.QueuePakCheck(doubled, 0));
  ASSERT_TRUE(manager.QueuePakCheck(next, 0));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return !manager.IsPakChecking(doubled) && !manager.IsPakChecking(next); }));
  EXPECT_TRUE(manager.IsFileFlagged(doubled));
  EXPECT_TRUE(manager.IsFileFlagged(next));
  EXPECT_FALSE(manager.IsFileFlagged(String("Cache/missing.hvk")));
  EXPECT_FALSE(manager.RemovePakCheck(doubled));
}

// Holds a FileEntry the way a caller of QueueStreamWrite does. The name is the path, the content
// is the text, and the parameter chooses append (1) or replace (0), as the steps show. The manager
// gets only a pointer and sets flags on it later, so each test keeps the wrapper alive until it
// sees kEntryDone.
struct CallerEntry {
  explicit CallerEntry(const fs::path& path, const std::string& text, uint32_t append) {
    entry.name = String(path.c_str());
    entry.content.AppendBytes(static_cast<uint32_t>(text.size()), text.data());
    entry.parameter = append;
  }
  FileManager::FileEntry entry;
};

// Returns an empty string when the file is missing or empty.
std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The steps show a replace write (0) overwriting and an append write (1) extending the file; an
// empty append leaves it unchanged. Done and Failed are preset on each entry, so the check right
// after queueing shows that queueing clears Done.
TEST_F(FileManagerThreadTest, StreamWritesStoreOrAppendAndComeBackDone) {
  FileManager manager;
  const fs::path path = home_ / "Cache/stream.dat";
  fs::create_directories(path.parent_path());
  struct Step {
    const char* text;
    uint32_t append;
    const char* expected;
  } steps[] = {
      {"first", 0, "first"},
      {"+second", 1, "first+second"},
      {"new", 0, "new"},
      {"", 1, "new"},
  };
  for (const Step& step : steps) {
    CallerEntry caller(path, step.text, step.append);
    caller.entry.SetFlags(FileManager::kEntryDone | FileManager::kEntryFailed);
    ASSERT_TRUE(manager.QueueStreamWrite(&caller.entry));
    EXPECT_TRUE(manager.IsStreamWritePending(String(path.c_str())));
    EXPECT_FALSE(caller.entry.HasFlags(FileManager::kEntryDone));
    ASSERT_TRUE(RunFramesUntil(manager, [&] { return caller.entry.HasFlags(FileManager::kEntryDone); }));
    // A completed write ends with WritePending clear and Kept set, and the manager no longer lists
    // the name as pending.
    EXPECT_FALSE(caller.entry.HasFlags(FileManager::kEntryWritePending));
    EXPECT_TRUE(caller.entry.HasFlags(FileManager::kEntryKept));
    EXPECT_FALSE(manager.IsStreamWritePending(String(path.c_str())));
    EXPECT_EQ(ReadText(path), step.expected);
  }

  // A file that cannot be opened completes without writing.
  CallerEntry nowhere(home_ / "no/such/dir/x.dat", "lost", 0);
  ASSERT_TRUE(manager.QueueStreamWrite(&nowhere.entry));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return nowhere.entry.HasFlags(FileManager::kEntryDone); }));
  EXPECT_FALSE(fs::exists(home_ / "no/such/dir/x.dat"));
}

// AddStreamWrite makes an entry the manager holds. A second add of the same name succeeds without
// making another one. Frames leave the entry unwritten until the caller sets kEntryWritePending on
// it. Once written, FindStreamWrite no longer finds it.
TEST_F(FileManagerThreadTest, AddedStreamWritesAreWrittenOnceMarkedReady) {
  FileManager manager;
  const String path((home_ / "added.dat").c_str());
  ASSERT_TRUE(manager.AddStreamWrite(path));
  // One pending write of a name at a time.
  ASSERT_TRUE(manager.AddStreamWrite(path));
  FileManager::FileEntry* entry = manager.FindStreamWrite(path);
  ASSERT_NE(entry, nullptr);
  for (int i = 0; i < 5; ++i) manager.Update();
  EXPECT_FALSE(fs::exists(home_ / "added.dat"));

  // The content is filled in before the flag is set, so the entry holds all five bytes when it is
  // marked ready.
  entry->content.AppendBytes(5, "hello");
  entry->SetFlags(FileManager::kEntryWritePending);
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return !manager.IsStreamWritePending(path); }));
  EXPECT_EQ(ReadText(home_ / "added.dat"), "hello");
  EXPECT_EQ(manager.FindStreamWrite(path), nullptr);
}

// A held entry blocks only later writes of its own file. Writes of other.dat pass it in both
// rounds, while the later stuck.dat write waits until the held entry is cancelled.
TEST_F(FileManagerThreadTest, AStreamWriteNeverMarkedReadyHoldsBackOnlyItsOwnFile) {
  FileManager manager;
  const fs::path stuck = home_ / "stuck.dat";
  const fs::path other = home_ / "other.dat";
  ASSERT_TRUE(manager.AddStreamWrite(String(stuck.c_str())));

  CallerEntry first(other, "other", 0);
  ASSERT_TRUE(manager.QueueStreamWrite(&first.entry));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return first.entry.HasFlags(FileManager::kEntryDone); }));
  EXPECT_EQ(ReadText(other), "other");

  // A later write of the held file keeps its place behind the held entry.
  CallerEntry later(stuck, "later", 0);
  ASSERT_TRUE(manager.QueueStreamWrite(&later.entry));
  CallerEntry second(other, "+more", 1);
  ASSERT_TRUE(manager.QueueStreamWrite(&second.entry));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return second.entry.HasFlags(FileManager::kEntryDone); }));
  EXPECT_EQ(ReadText(other), "other+more");
  for (int i = 0; i < 5; ++i) manager.Update();
  EXPECT_FALSE(later.entry.HasFlags(FileManager::kEntryDone));
  EXPECT_FALSE(fs::exists(stuck));

  // Cancelling the held entry lets the later write through.
  EXPECT_TRUE(manager.CancelStreamWrite(String(stuck.c_str())));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return later.entry.HasFlags(FileManager::kEntryDone); }));
  EXPECT_EQ(ReadText(stuck), "later");
  // Once the held entry is cancelled and the later write completes, nothing is left to cancel for
  // that name.
  EXPECT_FALSE(manager.CancelStreamWrite(String(stuck.c_str())));
}

// kQueueCapacity held entries with distinct names fill the queue, and no frame runs meanwhile.
// Both AddStreamWrite and QueueStreamWrite are then refused. Ten cancels and one frame make room,
// and a new write is accepted and written.
TEST_F(FileManagerThreadTest, TheStreamQueueRefusesWritesWhenFull) {
  FileManager manager;
  // A held head keeps everything queued behind it while no frame runs.
  for (uint32_t i = 0; i < FileManager::kQueueCapacity; ++i) {
    ASSERT_TRUE(manager.AddStreamWrite(String((home_ / ("s" + std::to_string(i))).c_str()))) << i;
  }
  EXPECT_FALSE(manager.AddStreamWrite(String((home_ / "overflow").c_str())));
  CallerEntry refused(home_ / "refused", "x", 0);
  EXPECT_FALSE(manager.QueueStreamWrite(&refused.entry));
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(manager.CancelStreamWrite(String((home_ / ("s" + std::to_string(i))).c_str())));
  }
  manager.Update();
  CallerEntry accepted(home_ / "accepted", "x", 0);
  EXPECT_TRUE(manager.QueueStreamWrite(&accepted.entry));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return accepted.entry.HasFlags(FileManager::kEntryDone); }));
  EXPECT_EQ(ReadText(home_ / "accepted"), "x");
}

// With a zero delay, the worker sleeps at its first idle pass. The second Load shows that queueing
// a read wakes it.
TEST_F(FileManagerThreadTest, TheIdleWorkerSleepsAndARequestWakesIt) {
  FileManager manager;
  manager.SetIdleSleepDelay(0.0f);
  const Bytes bytes = MakeBytes(2000, 13);
  WriteBytes(home_ / "wake.bin", bytes);
  Bytes loaded;
  ASSERT_TRUE(Load(manager, "wake.bin", loaded));
  ASSERT_TRUE(WaitUntil([&] { return manager.IsSleeping(); }));
  ASSERT_TRUE(Load(manager, "wake.bin", loaded));
  EXPECT_EQ(loaded, bytes);
}

// Flush discards loaded files, queued reads, pak checks and stream writes. Failed marks and
// registered packs survive, and the pack still serves p.bin afterwards.
TEST_F(FileManagerThreadTest, FlushDropsRequestsButKeepsMarksAndPacks) {
  const fs::path packPath = home_.parent_path() / "FileManagerThreadTest-packs" / "flush.hvk";
  ASSERT_TRUE(BuildPack(packPath, {{"p.bin", MakeBytes(10, 14)}}));
  WriteBytes(home_ / "l.bin", MakeBytes(10, 15));
  FileManager manager;
  // The test keeps no pointer to this pack, so it stays registered until the manager releases it.
  manager.AddPakFile(OpenPack(packPath));
  Bytes bytes;
  EXPECT_FALSE(Load(manager, "gone.bin", bytes));
  ASSERT_TRUE(manager.QueueFileRead(String("l.bin")));
  ASSERT_TRUE(RunFramesUntil(manager, [&] { return manager.IsFileLoaded(String("l.bin")); }));
  ASSERT_TRUE(manager.QueueFileRead(String("q.bin")));
  ASSERT_TRUE(manager.QueuePakCheck(String("flush.hvk"), 0));
  ASSERT_TRUE(manager.AddStreamWrite(String((home_ / "w.dat").c_str())));

  manager.Flush();
  EXPECT_FALSE(manager.IsFileLoaded(String("l.bin")));
  EXPECT_FALSE(manager.IsFileLoading(String("q.bin")));
  EXPECT_FALSE(manager.IsPakChecking(String("flush.hvk")));
  EXPECT_FALSE(manager.IsStreamWritePending(String((home_ / "w.dat").c_str())));
  EXPECT_TRUE(manager.IsFileFlagged(String("gone.bin")));
  EXPECT_EQ(manager.GetPakCount(), 1u);
  EXPECT_EQ(manager.GetMemoryTotal(), 0u);
  ASSERT_TRUE(Load(manager, "p.bin", bytes));
  EXPECT_EQ(bytes, MakeBytes(10, 14));
}

// ---------------------------------------------------------------------------
// Through the kernel's file manager, as File reaches it.

class FileManagerThreadKernelTest : public ::testing::Test {
 protected:
  // Unlike the other fixtures, this one runs the Kernel and its manager. root_ holds packs and
  // trees, home_ is a subdirectory of it, and manager_ belongs to the Kernel, not the test.
  // Shutdown in TearDown ends the manager, and root_ is deleted only when the test passed, so a
  // failure leaves its files to inspect.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(MIROVIA_TEST_TMP) / "FileManagerThreadKernelTest" / info->name();
    fs::remove_all(root_);
    home_ = root_ / "home";
    fs::create_directories(home_);
    Kernel* kernel = Kernel::GetInstance();
    ASSERT_TRUE(kernel->Init(1));
    kernel->SetHomeDirectory(String(home_.c_str()));
    manager_ = kernel->GetFileManager();
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    Kernel::GetInstance()->Shutdown();
    // Tens of megabytes per test.
    if (!HasFailure()) fs::remove_all(root_);
  }

  // Drains a streamed file as a consumer does, freeing the room the worker
  // refills. Once, with the buffer full, it stops consuming for a while: the
  // worker must stay awake for the stream even though no request comes.
  bool Consume(File& file, Bytes& received, bool pauseOnce) {
    // Under the file's lock, each round reads the streaming state and size, copies the data and
    // removes it from the front, so the worker cannot refill the buffer mid-copy. Streaming is
    // read before the copy, so once the stream ends the last copy took every remaining byte. Past
    // 3 MiB the loop pauses once: it waits for a full buffer or an ended stream, then for 30
    // worker passes, and expects the worker to be awake.
    const auto deadline = Clock::now() + kPatience;
    bool paused = !pauseOnce;
    for (;;) {
      if (Clock::now() > deadline) return false;
      file.GetLock().Lock();
      const bool streaming = file.IsStreaming();
      const uint32_t size = file.GetSize();
      received.insert(received.end(), file.GetData(), file.GetData() + size);
      file.RemoveFrontBytes(size);
      file.GetLock().Unlock();
      if (!streaming) return true;
      // Only streams larger than 3 MiB reach this point; the 2 MiB pack case passes pauseOnce as
      // false.
      if (!paused && received.size() > 3 * 1048576) {
        paused = true;
        const bool full = WaitUntil([&] {
          file.GetLock().Lock();
          const bool isFull = file.GetSize() == file.GetCapacity() || !file.IsStreaming();
          file.GetLock().Unlock();
          return isFull;
        });
        if (!full || !WaitForWorkerPasses(*manager_, 30)) return false;
        EXPECT_FALSE(manager_->IsSleeping());
      }
      std::this_thread::yield();
    }
  }

  fs::path root_;
  fs::path home_;
  FileManager* manager_ = nullptr;
};

// The stream flags must be exactly streaming and from disk. The buffer is at most two chunks (1
// MiB at the default chunk size), so the 10 MiB file has to be refilled many times. After
// draining, the worker drops the stream and the streaming count returns to 0.
TEST_F(FileManagerThreadKernelTest, ATenMegabyteFileStreamsFromTheDisk) {
  const Bytes source = MakeBytes(10 * 1048576, 21);
  WriteBytes(home_ / "Movies/big.bin", source);
  // Asleep at the first idle pass, a worker that ignored waiting streams
  // would stall this one at once.
  manager_->SetIdleSleepDelay(0.0f);
  File file;
  ASSERT_TRUE(file.OpenForReading(String("Movies/big.bin"), true, nullptr, true, true));
  ASSERT_TRUE(file.IsStreaming());
  EXPECT_EQ(file.GetStreamFlags(), File::kStreaming | File::kStreamFromDisk);
  EXPECT_EQ(manager_->GetStreamingFileCount(), 1u);
  EXPECT_LE(file.GetCapacity(), 2 * manager_->GetStreamChunkSize());
  Bytes received;
  ASSERT_TRUE(Consume(file, received, true));
  EXPECT_EQ(file.GetSourceSize(), source.size());
  // The comparison sits inside EXPECT_TRUE, so a mismatch does not print two 10 MiB vectors.
  EXPECT_TRUE(received == source);
  ASSERT_TRUE(WaitUntil([&] { return manager_->GetStreamingFileCount() == 0; }));
  file.Close();
}

TEST_F(FileManagerThreadKernelTest, ATenMegabyteEntryStreamsFromAPack) {
  struct Case {
    uint8_t version;
    bool store;
    size_t size;
  } cases[] = {
      // Partial reads: the entry arrives piece by piece.
      {6, true, 10 * 1048576},
      // No partial reads: the whole entry comes with the open, and the
      // stream ends instead of reading the entry again.
      {4, false, 2 * 1048576},
  };
  manager_->SetIdleSleepDelay(0.0f);
  uint32_t seed = 30;
  // Each case builds its own pack file, named after the version, and DestroyPakFiles after it
  // leaves no pack registered for the next case. Seeds 30 and 31 keep the two sources different.
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.version));
    const Bytes source = MakeBytes(c.size, seed++);
    const fs::path packPath = root_ / ("stream" + std::to_string(c.version) + ".hvk");
    ASSERT_TRUE(BuildPack(packPath, {{"Movies/packed.bin", source}}, c.version, c.store));
    PakFile* pak = OpenPack(packPath);
    ASSERT_NE(pak, nullptr);
    manager_->AddPakFile(pak);
    File file;
    ASSERT_TRUE(file.OpenForReading(String("Movies/packed.bin"), true, nullptr, true, true));
    EXPECT_EQ(file.GetStreamFlags() & File::kStreamFromPack, File::kStreamFromPack);
    Bytes received;
    ASSERT_TRUE(Consume(file, received, c.size > 3 * 1048576));
    EXPECT_EQ(received.size(), source.size());
    EXPECT_TRUE(received == source);
    file.Close();
    manager_->DestroyPakFiles(true);
  }
}

// Two PakFiles open the same path. The duplicate add of the second is ignored, so the count is 2.
// Destroying the first through DestroyPakFile also withdraws it, leaving only the second at index
// 0, which still answers a.bin.
TEST_F(FileManagerThreadKernelTest, PacksLeaveTheListWhenTheyCloseAndGoWithTheManager) {
  const fs::path packPath = root_ / "listed.hvk";
  ASSERT_TRUE(BuildPack(packPath, {{"a.bin", MakeBytes(100, 50)}}));
  PakFile* first = OpenPack(packPath);
  PakFile* second = OpenPack(packPath);
  ASSERT_TRUE(first && second);
  manager_->AddPakFile(first);
  manager_->AddPakFile(second);
  manager_->AddPakFile(second);
  EXPECT_EQ(manager_->GetPakCount(), 2u);
  // Its owner destroys one: closing withdraws it.
  FileManager::DestroyPakFile(first);
  ASSERT_EQ(manager_->GetPakCount(), 1u);
  EXPECT_EQ(manager_->GetPakAt(0), second);
  File file;
  EXPECT_TRUE(file.OpenForReading(String("a.bin")));
  // The other is destroyed with the manager at shutdown (the leak checker
  // would tell otherwise).
}

// A pack built from a tree of files in every version and compression,
// mounted through the kernel's file manager and read back through File.
class FileManagerPakRoundTripTest : public FileManagerThreadKernelTest,
                                    public ::testing::WithParamInterface<std::tuple<int, int, bool>> {};

// Each run packs the same tree with one version, codec and store setting. Sizes cover empty, one
// byte, 4096 and 4097 bytes, and 1200000 bytes, which exceeds the default 1048576-byte file limit.
// Two system files are copied in when present. The tree lies outside home, so a relative name can
// only be answered by the pack.
TEST_P(FileManagerPakRoundTripTest, EveryFileReadsBackByteIdentical) {
  const int version = std::get<0>(GetParam());
  const int compression = std::get<1>(GetParam());
  const bool store = std::get<2>(GetParam());

  const fs::path tree = root_ / "tree";
  Bytes mixed = MakeBytes(1200000, 40);
  // Half text, half noise: compressible enough to keep every codec quick.
  for (size_t i = 0; i < mixed.size() / 2; ++i) mixed[i] = static_cast<uint8_t>("engine pack text\n"[i % 17]);
  WriteBytes(tree / "empty.bin", Bytes());
  WriteBytes(tree / "one.bin", MakeBytes(1, 41));
  WriteBytes(tree / "Data/page.bin", MakeBytes(4096, 42));
  WriteBytes(tree / "Data/page-plus-one.bin", MakeBytes(4097, 43));
  WriteBytes(tree / "Data/Deep/Deeper/large.bin", mixed);
  fs::create_directories(tree / "Machine");
  for (const char* machineFile : {"/usr/bin/cmp", "/etc/services"}) {
    if (fs::exists(machineFile)) fs::copy_file(machineFile, tree / "Machine" / fs::path(machineFile).filename());
  }

  // Packed by the hvkpack tool when it is built, else by the writer it is
  // made of.
  const fs::path packPath = root_ / "tree.hvk";
  // The tool path is looked up beside the test temp root. The mapping turns the codec constant
  // into the tool's name for it, with zlib for any other value. Paths are single-quoted, and the
  // tool's output is discarded.
  const fs::path tool = fs::path(MIROVIA_TEST_TMP).parent_path() / "Tools" / "hvkpack" / "hvkpack";
  if (fs::exists(tool)) {
    const char* kind = compression == PakFormat::kCompressionNRV2B ? "nrv2b"
                       : compression == PakFormat::kCompressionLZMA ? "lzma"
                                                                     : "zlib";
    const std::string command = "'" + tool.string() + "' create --version " + std::to_string(version) +
                                " --compression " + kind + (store ? " --store" : "") + " -o '" +
                                packPath.string() + "' '" + tree.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  } else {
    // Without the tool, PakWriter builds the pack with the same version, codec and store setting,
    // taking the tree through AddDirectory.
    PakWriter writer;
    ASSERT_TRUE(writer.SetVersion(static_cast<uint8_t>(version)));
    writer.SetCompression(static_cast<uint8_t>(compression));
    writer.SetStoreAll(store);
    ASSERT_TRUE(writer.AddDirectory(tree.string())) << writer.GetLastError();
    Bytes pack;
    ASSERT_TRUE(writer.Build(pack)) << writer.GetLastError();
    ASSERT_TRUE(PakWriter::WriteFile(packPath.string(), pack, 0, nullptr));
  }

  PakFile* pak = OpenPack(packPath);
  ASSERT_NE(pak, nullptr);
  manager_->AddPakFile(pak);

  uint32_t checked = 0;
  // Each regular file's relative path, with forward slashes, is the name it is looked up by. Its
  // bytes, read through File, are written under out/ and compared with cmp -s, whose exit status 0
  // means identical.
  for (const auto& item : fs::recursive_directory_iterator(tree)) {
    if (!item.is_regular_file()) continue;
    const std::string name = fs::relative(item.path(), tree).generic_string();
    SCOPED_TRACE(name);
    File file;
    ASSERT_TRUE(file.OpenForReading(String(name.c_str()), true));
    // Every entry exists, the empty one (crc 0) included.
    EXPECT_NE(manager_->FileExistsInPaks(String(name.c_str())), 0u);
    EXPECT_TRUE(File::FindInPackFiles(String(name.c_str())));
    const fs::path out = root_ / "out" / name;
    fs::create_directories(out.parent_path());
    WriteBytes(out, ToBytes(file.GetConstBuffer()));
    file.Close();
    const std::string command = "cmp -s '" + item.path().string() + "' '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ++checked;
  }
  // Only the five files written above are certain to exist; the system files add to the count when
  // present.
  EXPECT_GE(checked, 5u);
}

// Store wins over the codec, so (4, ZLib, true) is named Version4Stored. Stored runs use only
// zlib, so every name is unique.
std::string RoundTripName(const ::testing::TestParamInfo<std::tuple<int, int, bool>>& info) {
  const int compression = std::get<1>(info.param);
  const char* kind = std::get<2>(info.param) ? "Stored"
                     : compression == PakFormat::kCompressionNRV2B ? "NRV2B"
                     : compression == PakFormat::kCompressionLZMA  ? "LZMA"
                                                                   : "ZLib";
  return "Version" + std::to_string(std::get<0>(info.param)) + kind;
}

// Fourteen runs: versions 0 to 2 with NRV2B, version 3 with zlib and LZMA, and versions 4 to 6
// with zlib, LZMA and stored zlib.
INSTANTIATE_TEST_SUITE_P(
    AllVersions, FileManagerPakRoundTripTest,
    ::testing::Values(std::make_tuple(0, int(PakFormat::kCompressionNRV2B), false),
                      std::make_tuple(1, int(PakFormat::kCompressionNRV2B), false),
                      std::make_tuple(2, int(PakFormat::kCompressionNRV2B), false),
                      std::make_tuple(3, int(PakFormat::kCompressionZLib), false),
                      std::make_tuple(3, int(PakFormat::kCompressionLZMA), false),
                      std::make_tuple(4, int(PakFormat::kCompressionZLib), false),
                      std::make_tuple(4, int(PakFormat::kCompressionLZMA), false),
                      std::make_tuple(4, int(PakFormat::kCompressionZLib), true),
                      std::make_tuple(5, int(PakFormat::kCompressionZLib), false),
                      std::make_tuple(5, int(PakFormat::kCompressionLZMA), false),
                      std::make_tuple(5, int(PakFormat::kCompressionZLib), true),
                      std::make_tuple(6, int(PakFormat::kCompressionZLib), false),
                      std::make_tuple(6, int(PakFormat::kCompressionLZMA), false),
                      std::make_tuple(6, int(PakFormat::kCompressionZLib), true)),
    RoundTripName);

}  // namespace
}  // namespace EngineCore
}  // namespace Mirovia
