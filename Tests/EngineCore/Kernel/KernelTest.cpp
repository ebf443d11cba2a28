/*
 * Exercises the process-wide Kernel singleton through its public calls. Init and Shutdown must
 * bring the allocator counts back to where they started. The tests also cover the directory stack
 * and home directory, hook callbacks with their user data, and the neutral answers and warnings
 * given when a hook is missing. Further tests cover cache file name normalisation, client options
 * and functions, and the pointer registries. Every test takes the singleton from GetInstance and
 * leaves its cleanup to TearDown. LogCapture from the support header turns log output into string
 * vectors, so warnings are compared exactly.
 */
#include "Kernel/Kernel.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ClientCore/Engine/LocationState.h"
#include "KernelTestSupport.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/Timer.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;

// Every test leaves the singleton shut down and without hooks.
class KernelTest : public testing::Test {
 protected:
  // gtest runs TearDown even after a failed ASSERT, so a test that stops early still leaves the
  // kernel shut down for the next one.
  void TearDown() override {
    Kernel* kernel = Kernel::GetInstance();
    kernel->Shutdown();
    ClearHooks(kernel);
    // Puts the wait back to the kernel's default so a value changed during one test does not carry
    // over to the next.
    kernel->SetBackgroundLoadWait(Kernel::kDefaultBackgroundLoadWaitMilliseconds);
  }

  // Passing a null function and null user data to every setter puts each call on its "not
  // available" path, which MissingHooksWarnAndAnswerNeutrally relies on.
  static void ClearHooks(Kernel* kernel) {
    kernel->SetPackLaunchCallback(nullptr, nullptr);
    kernel->SetCacheAddFileCallback(nullptr, nullptr);
    kernel->SetCacheGetFileStatusCallback(nullptr, nullptr);
    kernel->SetCachePauseFileCallback(nullptr, nullptr);
    kernel->SetCacheResumeFileCallback(nullptr, nullptr);
    kernel->SetCacheGetFileSendStatusCallback(nullptr, nullptr);
    kernel->SetCacheCreateFileCallback(nullptr, nullptr);
    kernel->SetCacheRemoveFileCallback(nullptr, nullptr);
    kernel->SetCacheSendFileCallback(nullptr, nullptr);
    kernel->SetCacheEmptyCallback(nullptr, nullptr);
    kernel->SetOpenURLCallback(nullptr, nullptr);
    kernel->SetNetworkRequestServerCallback(nullptr, nullptr);
    kernel->SetNetworkSetCurrentServerCallback(nullptr, nullptr);
    kernel->SetNetworkAuthenticateCallback(nullptr, nullptr);
    kernel->SetNetworkDisconnectCallback(nullptr, nullptr);
    kernel->SetProgressCallback(nullptr, nullptr);
    kernel->SetCorruptedDataCallback(nullptr, nullptr);
  }
};

// Formats with "%p", and the test expects the thread ID in the kernel's start log line to equal
// this text.
std::string PointerText(const void* pointer) {
  char text[64];
  std::snprintf(text, sizeof(text), "%p", pointer);
  return text;
}

TEST_F(KernelTest, InitAndShutdownTwiceReturnTheAllocatorToWhereItStarted) {
  // A directory named after the running test, emptied and recreated, ending in '/', so the path
  // can be concatenated directly.
  const std::string directory = KernelTestSupport::MakeScratchDirectory("KernelTest");
  const std::string logPath = directory + "QVXClient.log";
  FILE* logFile = std::fopen(logPath.c_str(), "w");
  ASSERT_NE(logFile, nullptr);
  // Sends log output into this file so the start lines written by Init can be read back once both
  // rounds are done.
  Log::SetFile(logFile);

  // The string manager keeps its block pools for the whole process, as any
  // program that made a string before starting the engine has them.
  { String warm("x"); }

  Kernel* kernel = Kernel::GetInstance();
  ASSERT_FALSE(kernel->IsInitialized());
  // Both counts are taken after the string warm-up and before the first Init, and each round must
  // return to exactly these values.
  const uint32_t blocksBefore = Memory::GetAllocationCount();
  const uint32_t bytesBefore = Memory::GetAllocatedBytes();

  std::vector<uint32_t> reported;
  // Two rounds catch leaks or leftover state that only show when the singleton is started again
  // after a shutdown.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(kernel->Init(1));
    EXPECT_TRUE(kernel->IsInitialized());
    // Byte count right after Init, compared later with the "memory used" number in the start line
    // of the same round.
    reported.push_back(Memory::GetAllocatedBytes());
    EXPECT_NE(kernel->GetTimer(), nullptr);
    EXPECT_NE(kernel->GetResourceFactory(), nullptr);
    EXPECT_NE(kernel->GetLocationState(), nullptr);
    EXPECT_NE(kernel->GetNetworkInfos(), nullptr);
    EXPECT_NE(kernel->GetGameFactory(), nullptr);
    EXPECT_NE(kernel->GetGraphicsDevice(), nullptr);
    EXPECT_EQ(kernel->GetCurrentGame(), nullptr);
    EXPECT_TRUE(kernel->GetHomeDirectory().IsEmpty());

    kernel->Shutdown();
    EXPECT_FALSE(kernel->IsInitialized());
    EXPECT_EQ(kernel->GetTimer(), nullptr);
    EXPECT_EQ(kernel->GetResourceFactory(), nullptr);
    EXPECT_EQ(kernel->GetLocationState(), nullptr);
    EXPECT_EQ(kernel->GetNetworkInfos(), nullptr);
    EXPECT_EQ(kernel->GetFileManager(), nullptr);
    EXPECT_EQ(Memory::GetAllocationCount(), blocksBefore) << "round " << round;
    EXPECT_EQ(Memory::GetAllocatedBytes(), bytesBefore) << "round " << round;
  }
  // The log is detached before fclose so nothing is written to a closed FILE.
  Log::SetFile(nullptr);
  std::fclose(logFile);

  // "[MM/DD hh:mm:ss] ... QVXKernel initialized (memory used: N, main thread ID: P)"
  std::ifstream log(logPath);
  // Anchored with ^ and $ because regex_match must cover the whole line; group 1 captures the
  // memory number and group 2 the thread ID text.
  const std::regex startLine(
      R"(^\[\d\d/\d\d \d\d:\d\d:\d\d\] \.\.\. QVXKernel initialized \(memory used: (\d+), main thread ID: (\S+)\)$)");
  std::vector<std::smatch> matches;
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  int found = 0;
  for (const std::string& line : lines) {
    std::smatch match;
    if (!std::regex_match(line, match, startLine)) continue;
    // Guards the reported[found] index: a third matching line fails here instead of reading past
    // the two recorded values.
    ASSERT_LT(found, 2);
    EXPECT_EQ(std::stoul(match[1].str()), reported[found]);
    // Init ran on this same thread, so the logged main thread ID must equal the calling thread's
    // ID printed the same way.
    EXPECT_EQ(match[2].str(), PointerText(reinterpret_cast<void*>(pthread_self())));
    ++found;
  }
  // Exactly one start line per Init, two in all.
  EXPECT_EQ(found, 2);
}

// A second Init on an initialised kernel returns true but rebuilds nothing. The flag stays 1
// instead of 0, the factory pointer stays the same, and the home directory set between the calls
// survives.
TEST_F(KernelTest, SecondInitChangesNothing) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  ResourceFactory* factory = kernel->GetResourceFactory();
  kernel->SetHomeDirectory("home");
  EXPECT_TRUE(kernel->Init(0));
  EXPECT_EQ(kernel->GetClientFlag(), 1);
  EXPECT_EQ(kernel->GetResourceFactory(), factory);
  // "home" was given without a separator, so one '/' was appended.
  EXPECT_STREQ(kernel->GetHomeDirectory().GetBuffer(), "home/");
}

// Shutdown on a kernel that was never started must not allocate or free anything, so the block
// count is unchanged.
TEST_F(KernelTest, ShutdownWithoutInitDoesNothing) {
  Kernel* kernel = Kernel::GetInstance();
  const uint32_t blocks = Memory::GetAllocationCount();
  kernel->Shutdown();
  EXPECT_FALSE(kernel->IsInitialized());
  EXPECT_EQ(Memory::GetAllocationCount(), blocks);
}

// No Init here: these are the values the singleton had from its construction.
TEST_F(KernelTest, ConstructionDefaults) {
  Kernel* kernel = Kernel::GetInstance();
  EXPECT_EQ(kernel->GetStrictPluginVerification(), 0);
  EXPECT_EQ(kernel->GetSceneDefault(), 3);
  EXPECT_EQ(kernel->GetFileTagMode(), 3);
  EXPECT_EQ(kernel->GetModeByte(), 0);
  EXPECT_FALSE(kernel->IsFailsafeRequested());
  EXPECT_TRUE(kernel->GetSecondBaseDirectory().IsEmpty());
  EXPECT_TRUE(kernel->GetBaseDirectory().IsEmpty());
  // Built by the main thread before main() ran.
  EXPECT_TRUE(Thread::IsSameThread(kernel->GetMainThreadID(), pthread_self()));
}

// RequestStop raises both the stop flag and the shutting-down state, and only Shutdown clears them
// again.
TEST_F(KernelTest, RequestStopLastsUntilShutdown) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  EXPECT_FALSE(kernel->IsShuttingDown());
  kernel->RequestStop();
  EXPECT_TRUE(kernel->IsStopRequested());
  EXPECT_TRUE(kernel->IsShuttingDown());
  kernel->Shutdown();
  EXPECT_FALSE(kernel->IsStopRequested());
  EXPECT_FALSE(kernel->IsShuttingDown());
}

// A separator is appended only when the last character is not already '/' or '\\'. For example,
// "a/b" becomes "a/b/" while "C:\\Game\\" keeps its trailing backslash. An empty name stays empty,
// and "/" stays "/".
TEST_F(KernelTest, HomeDirectoryGetsOneTrailingSeparator) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"data", "data/"},       {"data/", "data/"}, {"C:\\Game\\", "C:\\Game\\"},
      {"", ""},                {"/", "/"},         {"a/b", "a/b/"},
  };
  Kernel* kernel = Kernel::GetInstance();
  for (const auto& c : cases) {
    kernel->SetHomeDirectory(c.given);
    EXPECT_STREQ(kernel->GetHomeDirectory().GetBuffer(), c.expected) << c.given;
  }
  // An empty home never turns into the file-system root.
  kernel->SetHomeDirectory(String());
  EXPECT_TRUE(kernel->GetHomeDirectory().IsEmpty());
  // Init after an empty home must also leave it empty rather than adding a separator.
  ASSERT_TRUE(kernel->Init(1));
  EXPECT_TRUE(kernel->GetHomeDirectory().IsEmpty());
}

// The current directory is the top of the stack, or the base directory (empty here) when the stack
// is empty.
TEST_F(KernelTest, DirectoryStackFallsBackToTheBaseDirectory) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  EXPECT_STREQ(kernel->GetCurrentDirectory().GetBuffer(), "");
  kernel->PopDirectory();  // empty: nothing happens
  EXPECT_TRUE(kernel->PushDirectory("Levels/"));
  EXPECT_TRUE(kernel->PushDirectory("Levels/Cave/"));
  EXPECT_STREQ(kernel->GetCurrentDirectory().GetBuffer(), "Levels/Cave/");
  kernel->PopDirectory();
  EXPECT_STREQ(kernel->GetCurrentDirectory().GetBuffer(), "Levels/");
  // Left on the stack on purpose, so the checks after Shutdown prove that Shutdown empties the
  // stack itself.
  EXPECT_TRUE(kernel->PushDirectory("x/"));
  kernel->Shutdown();
  EXPECT_EQ(kernel->GetDirectoryStackDepth(), 0u);
  EXPECT_STREQ(kernel->GetCurrentDirectory().GetBuffer(), "");
}

// When the stack cannot grow, PushDirectory reports failure and leaves the depth unchanged.
TEST_F(KernelTest, DirectoryPushThatCannotGrowIsRefused) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  // The next allocation fails, which is the one the push needs to grow the stack.
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(kernel->PushDirectory("Levels/"));
  // Turned off before the checks so later allocations, including those in TearDown, succeed.
  Memory::FailNextAllocations(0);
  EXPECT_EQ(kernel->GetDirectoryStackDepth(), 0u);
}

// With no hook installed, each call logs exactly one warning whose text depends on its subsystem
// and returns a neutral value. That value is false, 0, or -1.0f for the two cache status queries.
TEST_F(KernelTest, MissingHooksWarnAndAnswerNeutrally) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  const std::string pack = "Pack install system not available...";
  const std::string cache = "Cache system not available...";
  const std::string network = "Networking system not available...";
  const std::string url = "OpenURL system not available or did fail...";
  const struct {
    const char* operation;
    std::function<void()> call;
    const std::string* warning;
  } cases[] = {
      {"InstallPack", [&] { kernel->InstallPack("a.hvk"); }, &pack},
      {"IsPackInstalled", [&] { EXPECT_FALSE(kernel->IsPackInstalled("a.hvk")); }, &pack},
      {"GetPackInstallProgress", [&] { EXPECT_EQ(kernel->GetPackInstallProgress("a.hvk"), 0.0f); }, &pack},
      {"LaunchPack", [&] { EXPECT_EQ(kernel->LaunchPack("a.hvk", "none"), 0); }, &pack},
      {"GetCacheFileStatus", [&] { EXPECT_EQ(kernel->GetCacheFileStatus("a.xml"), -1.0f); }, &cache},
      {"GetCacheFileSendStatus", [&] { EXPECT_EQ(kernel->GetCacheFileSendStatus("a.xml"), -1.0f); }, &cache},
      {"PauseCacheFile", [&] { kernel->PauseCacheFile("a.xml"); }, &cache},
      {"ResumeCacheFile", [&] { kernel->ResumeCacheFile("a.xml"); }, &cache},
      {"NetworkAuthenticate", [&] { kernel->NetworkAuthenticate("u", "l", "p"); }, &network},
      {"NetworkDisconnect", [&] { kernel->NetworkDisconnect(); }, &network},
      {"NetworkRequestServer", [&] { kernel->NetworkRequestServer(4); }, &network},
      {"NetworkSetCurrentServer", [&] { kernel->NetworkSetCurrentServer(4); }, &network},
      {"OpenURL", [&] { kernel->OpenURL("http://x", "_blank"); }, &url},
  };
  for (const auto& c : cases) {
    // The constructor clears the shared line vectors, so each case counts only its own warnings.
    LogCapture capture;
    c.call();
    ASSERT_EQ(capture.Warnings().size(), 1u) << c.operation;
    EXPECT_EQ(capture.Warnings()[0], *c.warning) << c.operation;
  }
  // These answer 0 or nothing without a word.
  LogCapture capture;
  Buffer content;
  EXPECT_EQ(kernel->CreateCacheFile("a.xml", content), 0);
  EXPECT_EQ(kernel->RemoveCacheFile("a.xml"), 0);
  EXPECT_EQ(kernel->SendCacheFile("a.xml", "http://x"), 0);
  kernel->AddCacheFile("a.xml", "http://x", "", false);
  kernel->EmptyCache();
  kernel->CallProgressCallback();
  kernel->OnCorruptedData();
  EXPECT_TRUE(capture.Warnings().empty());
  // No call above changed the connection status without a hook, whereas the hooked network calls
  // set it to 1.
  EXPECT_EQ(kernel->GetNetworkInfos()->status, 0u);
}

// Records what a hook was called with.
struct HookRecord {
  // Incremented by hooks so a test can tell whether, and how often, a hook ran.
  int calls = 0;
  // Holds the first string argument a hook received; second and third hold the next ones.
  std::string name;
  std::string second;
  std::string third;
  bool stream = false;
  uint32_t serverID = 0;
  // The user data pointer as the hook received it, compared with the one given to the setter.
  void* userData = nullptr;
  // An input rather than a record: the cache status hook returns this value to the kernel.
  float progress = 0.0f;
};

// The user data reaches each hook as the full pointer passed to the setter, not cut to 32 bits.
TEST_F(KernelTest, HooksReceiveTheirPointerSizedUserData) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  // A heap object: on 64-bit its address does not fit in 32 bits as a rule.
  auto* record = new HookRecord();
  void* userData = record;

  kernel->SetPackLaunchCallback(
      [](const String& pack, const String& config, void* data) {
        auto* r = static_cast<HookRecord*>(data);
        ++r->calls;
        r->name = pack.GetBuffer();
        r->second = config.GetBuffer();
        r->userData = data;
        // A distinctive return value, so LaunchPack returning 7 proves it forwards the hook's
        // result.
        return 7;
      },
      userData);
  EXPECT_EQ(kernel->LaunchPack("file:///p.hvk", "none"), 7);
  EXPECT_EQ(record->name, "file:///p.hvk");
  EXPECT_EQ(record->second, "none");
  EXPECT_EQ(record->userData, userData);

  kernel->SetNetworkDisconnectCallback(
      [](void* data, Kernel::NetworkInfos* infos) {
        auto* r = static_cast<HookRecord*>(data);
        ++r->calls;
        r->userData = data;
        r->serverID = infos ? infos->status + 100 : 0;
      },
      userData);
  // Set to 1 before the call, yet the hook reads 0 (0 + 100 = 100, not 101), so the kernel clears
  // the status before running the hook.
  kernel->GetNetworkInfos()->status = 1;
  kernel->NetworkDisconnect();
  EXPECT_EQ(record->serverID, 100u);  // the status is 0 before the hook runs
  EXPECT_EQ(record->userData, userData);

  // This hook receives only the user data; the call count shows it ran once.
  kernel->SetCorruptedDataCallback([](void* data) { ++static_cast<HookRecord*>(data)->calls; }, userData);
  const int before = record->calls;
  kernel->OnCorruptedData();
  EXPECT_EQ(record->calls, before + 1);
  // The hooks still hold this pointer after the delete, but no further call reaches them before
  // TearDown clears every hook.
  delete record;
}

// Both authenticating and requesting a server set the connection status to 1 once their hook has
// run.
TEST_F(KernelTest, NetworkHooksSetTheConnectionStatus) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  HookRecord record;
  kernel->SetNetworkAuthenticateCallback(
      [](const String& url, const String& login, const String& password, void* data) {
        auto* r = static_cast<HookRecord*>(data);
        r->name = url.GetBuffer();
        r->second = login.GetBuffer();
        r->third = password.GetBuffer();
      },
      &record);
  kernel->SetNetworkRequestServerCallback(
      [](uint32_t id, void* data) { static_cast<HookRecord*>(data)->serverID = id; }, &record);
  kernel->NetworkAuthenticate("http://s", "me", "pw");
  EXPECT_EQ(kernel->GetNetworkInfos()->status, 1u);
  EXPECT_EQ(record.name + record.second + record.third, "http://smepw");
  // Reset to 0 so the next check proves NetworkRequestServer sets the status itself.
  kernel->GetNetworkInfos()->status = 0;
  kernel->NetworkRequestServer(42);
  EXPECT_EQ(record.serverID, 42u);
  EXPECT_EQ(kernel->GetNetworkInfos()->status, 1u);
}

// For this hook a null user data pointer counts as no hook at all: the kernel warns and the
// function is never called.
TEST_F(KernelTest, SetCurrentServerNeedsHookAndUserData) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  // Static because the lambdas have no captures, which lets them convert to plain function
  // pointers; it is reset so a repeated run starts from 0.
  static int calls = 0;
  calls = 0;
  kernel->SetNetworkSetCurrentServerCallback([](uint32_t, void*) { ++calls; }, nullptr);
  LogCapture capture;
  kernel->NetworkSetCurrentServer(3);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(capture.HasWarning("Networking system not available..."));
  // Only needs to be a non-null address; its value is never read.
  int token = 0;
  kernel->SetNetworkSetCurrentServerCallback([](uint32_t, void*) { ++calls; }, &token);
  kernel->NetworkSetCurrentServer(3);
  EXPECT_EQ(calls, 1);
}

// The extension picks a folder prefix and is matched without regard to case: "Logo.TGA" and
// "box.MDO" still map. The name's own case is kept. ".hvk" and ".txt" names, and a name without an
// extension such as "Mirovia@@Cache@@Temp7", pass through unchanged.
TEST_F(KernelTest, CacheFileNamesAreNormalisedByKind) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"Logo.TGA", "Resources/Textures/Logo.TGA"},
      {"door.msh", "Resources/Meshes/door.msh"},
      {"intro.ogg", "Resources/Movies/intro.ogg"},
      {"cave.scn", "Scenes/cave.scn"},
      {"box.MDO", "Models/box.MDO"},
      {"QVXMain.hvk", "QVXMain.hvk"},
      {"notes.txt", "notes.txt"},
      {"Mirovia@@Cache@@Temp7", "Mirovia@@Cache@@Temp7"},
      {"a.xml", "Resources/XML/a.xml"},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    EXPECT_STREQ(kernel->NormalizeCacheFileName(c.name).GetBuffer(), c.key) << c.name;
    EXPECT_TRUE(capture.Warnings().empty()) << c.name;
  }
  // Each refused name yields an empty key and exactly one warning that quotes it. The refused
  // forms are a one-letter extension ("a.b"), a four-letter one ("file.text"), an empty base
  // (".tga"), an empty name, and "abcd".
  for (const char* bad : {"a.b", "abcd", "", "file.text", ".tga"}) {
    LogCapture capture;
    EXPECT_TRUE(kernel->NormalizeCacheFileName(bad).IsEmpty()) << bad;
    const std::string expected =
        std::string("Cache : invalid file name ( '") + bad + "' ) : format must be 'filename.ext'";
    ASSERT_EQ(capture.Warnings().size(), 1u) << bad;
    EXPECT_EQ(capture.Warnings()[0], expected);
  }
}

TEST_F(KernelTest, CacheHooksGetTheNormalisedKey) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  // Static so the captureless hooks can reach it; reset because a static keeps its contents across
  // repeated runs.
  static HookRecord record;
  record = HookRecord();
  kernel->SetCacheAddFileCallback(
      [](const String& name, const String& uri, const String& post, bool stream, void*) {
        ++record.calls;
        record.name = name.GetBuffer();
        record.second = uri.GetBuffer();
        record.third = post.GetBuffer();
        record.stream = stream;
      },
      nullptr);
  kernel->SetCacheGetFileStatusCallback(
      [](const String& name, void*) {
        record.name = name.GetBuffer();
        return record.progress;
      },
      nullptr);
  kernel->SetCacheRemoveFileCallback(
      [](const String& name, void*) {
        record.third = name.GetBuffer();
        return 1;
      },
      nullptr);

  // Only movies may be streamed.
  kernel->AddCacheFile("intro.ogg", "http://h/intro.ogg", "k=v", true);
  EXPECT_EQ(record.name, "Resources/Movies/intro.ogg");
  EXPECT_EQ(record.second, "http://h/intro.ogg");
  EXPECT_EQ(record.third, "k=v");
  EXPECT_TRUE(record.stream);
  // A mesh is added with stream requested, yet the hook sees false.
  kernel->AddCacheFile("door.msh", "http://h/door.msh", "", true);
  EXPECT_FALSE(record.stream);

  // An invalid name reaches no hook.
  record.calls = 0;
  {
    LogCapture capture;
    // The name is refused during normalisation, so neither the add-file hook nor the status hook
    // runs; the status query answers -1.0f, the same value as with no hook.
    kernel->AddCacheFile("a.b", "http://h", "", false);
    EXPECT_EQ(kernel->GetCacheFileStatus("a.b"), -1.0f);
  }
  EXPECT_EQ(record.calls, 0);

  // Installing a pack goes through the add-file hook with an empty key.
  kernel->InstallPack("http://h/p.hvk");
  EXPECT_EQ(record.calls, 1);
  EXPECT_EQ(record.name, "");
  EXPECT_EQ(record.second, "http://h/p.hvk");
  EXPECT_FALSE(record.stream);

  record.progress = 0.5f;
  // The status hook's return value comes straight back, and the name it received was normalised
  // with its lower-case extension kept.
  EXPECT_EQ(kernel->GetCacheFileStatus("Logo.tga"), 0.5f);
  EXPECT_EQ(record.name, "Resources/Textures/Logo.tga");
  // The answer follows the status hook's progress: 0.5 gives false here, while 1.0 gives true at
  // the end of the test.
  EXPECT_FALSE(kernel->IsPackInstalled("p.hvk"));
  // Stopping removes a file that is not complete, and only then.
  record.third.clear();
  // At progress 0.5 the file is incomplete, so stopping calls the remove hook with the normalised
  // key; at 1.0 no removal happens.
  kernel->StopCacheFile("Logo.tga");
  EXPECT_EQ(record.third, "Resources/Textures/Logo.tga");
  record.progress = 1.0f;
  record.third.clear();
  kernel->StopCacheFile("Logo.tga");
  EXPECT_EQ(record.third, "");
  EXPECT_TRUE(kernel->IsPackInstalled("p.hvk"));
}

// Property 6 answers the byte count of the file found under the home directory: 1234 bytes give
// 1234.0f. The other property numbers tried, a missing file and a refused name all return false.
TEST_F(KernelTest, CacheFilePropertySizeOpensTheFile) {
  const std::string home = KernelTestSupport::MakeScratchDirectory("KernelTest");
  KernelTestSupport::WriteBytes(home + "Resources/XML/menu.xml", std::vector<uint8_t>(1234, 'x'));
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  // The scratch path already ends in '/', so no second separator is added, and lookups go to home
  // + "Resources/XML/menu.xml".
  kernel->SetHomeDirectory(home.c_str());
  float value = 0.0f;
  EXPECT_TRUE(kernel->GetCacheFileProperty("menu.xml", 6, value));
  EXPECT_EQ(value, 1234.0f);
  {
    LogCapture capture;
    EXPECT_FALSE(kernel->GetCacheFileProperty("missing.xml", 6, value));
  }
  for (uint32_t property : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) {
    EXPECT_FALSE(kernel->GetCacheFileProperty("menu.xml", property, value)) << property;
  }
  LogCapture capture;
  EXPECT_FALSE(kernel->GetCacheFileProperty("a.b", 6, value));
  // The single warning comes from name normalisation; the file is never opened.
  EXPECT_EQ(capture.Warnings().size(), 1u);
}

// Without a loaded game, SetClientOption warns and stores nothing, so reading the option back
// yields null and the list stays empty.
TEST_F(KernelTest, ClientOptionsNeedALoadedGame) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  LogCapture capture;
  kernel->SetClientOption("Volume", "3");
  EXPECT_TRUE(capture.HasWarning("Kernel::SetClientOption called while no game is loaded, ignored."));
  EXPECT_EQ(kernel->GetClientOption("Volume"), nullptr);
  EXPECT_EQ(kernel->GetClientOptions().GetCount(), 0u);
}

// Distinct return values let the test tell which function a name ended up bound to.
int AddOne(int, const AIVariable*, AIVariable*) { return 1; }
int AddTwo(int, const AIVariable*, AIVariable*) { return 2; }

// Registrations outlive Shutdown and Init. A second registration under the same name is refused
// silently and keeps the first function.
TEST_F(KernelTest, ClientFunctionsSurviveShutdown) {
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  // Registrations last for the process: a fresh name for each run.
  static int run = 0;
  const std::string text = "KernelTestFunction" + std::to_string(run++);
  const String name(text.c_str());
  {
    LogCapture capture;
    EXPECT_TRUE(kernel->RegisterClientFunction(name, &AddOne));
    EXPECT_TRUE(capture.HasMessage("Registered client function '" + text + "'"));
  }
  {
    LogCapture capture;
    EXPECT_FALSE(kernel->RegisterClientFunction(name, &AddTwo));
    EXPECT_TRUE(capture.Messages().empty());
  }
  kernel->Shutdown();
  ASSERT_TRUE(kernel->Init(1));
  Kernel::ClientFunction function = kernel->GetClientFunction(name);
  ASSERT_EQ(function, &AddOne);
  EXPECT_EQ(function(0, nullptr, nullptr), 1);
  EXPECT_EQ(kernel->GetClientFunction("KernelTestMissing"), nullptr);
}

// AddTexture appends duplicates, and RemoveTexture deletes only the first equal entry while
// keeping the order of the rest. For example, [a, b, a, c] becomes [b, a, c]. The entries are int
// addresses cast to the pointer type and only compared; the test needs no Init.
TEST_F(KernelTest, RegistriesRemoveTheFirstEqualEntryKeepingOrder) {
  Kernel* kernel = Kernel::GetInstance();
  int objects[3];
  auto* a = reinterpret_cast<GFXTexture*>(&objects[0]);
  auto* b = reinterpret_cast<GFXTexture*>(&objects[1]);
  auto* c = reinterpret_cast<GFXTexture*>(&objects[2]);
  kernel->AddTexture(a);
  kernel->AddTexture(b);
  kernel->AddTexture(a);
  kernel->AddTexture(c);
  kernel->RemoveTexture(a);
  // A reference to the live array, so the later GetCount calls see each removal.
  const Array<GFXTexture*>& textures = kernel->GetTextures();
  ASSERT_EQ(textures.GetCount(), 3u);
  EXPECT_EQ(textures[0], b);
  EXPECT_EQ(textures[1], a);
  EXPECT_EQ(textures[2], c);
  int stranger = 0;
  // A pointer that was never added leaves the registry unchanged.
  kernel->RemoveTexture(reinterpret_cast<GFXTexture*>(&stranger));
  EXPECT_EQ(textures.GetCount(), 3u);
  kernel->RemoveTexture(a);
  kernel->RemoveTexture(b);
  kernel->RemoveTexture(c);
  EXPECT_EQ(textures.GetCount(), 0u);
}

// While the kernel is not initialised, SetFallbackScene is ignored; once it is, the pointer is
// stored and returned.
TEST_F(KernelTest, FallbackSceneOnlyWhileInitialised) {
  Kernel* kernel = Kernel::GetInstance();
  int object = 0;
  auto* scene = reinterpret_cast<Scene*>(&object);
  kernel->SetFallbackScene(scene);
  EXPECT_EQ(kernel->GetFallbackScene(), nullptr);
  ASSERT_TRUE(kernel->Init(1));
  kernel->SetFallbackScene(scene);
  EXPECT_EQ(kernel->GetFallbackScene(), scene);
  // Cleared before the local object it points to goes out of scope.
  kernel->SetFallbackScene(nullptr);
}

}  // namespace
