// qvxrun: the headless runner. Starts the kernel in a home directory, mounts
// a pack, loads the game it holds through the game factory, runs kernel
// frames and shuts down, printing the engine's log on standard output.
//
//   qvxrun --home DIR --pack PACK.hvk --frames N
//
// The graphics and sound devices are started without a display or audio
// output, as far as this build has them, so that the frames take the same
// road as on a device: shader preparation, game logic, then drawing.
//
// Exit status 0 when the game loaded and ran its frames (or quit on its own
// before the last one); otherwise the reason on stderr (and in the log) and
// 1, or 2 for a command line that cannot be understood.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GameFactory.h"
#include "HighLevel/Rendering/Renderer.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Sound/SNDDevice.h"

using namespace Mirovia::EngineCore;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Log categories of the client's loading steps and load errors.
constexpr LogCategory kLogLoading = 102;
constexpr LogCategory kLogLoadError = 113;

// The size of the display the headless device pretends to drive.
constexpr uint32_t kDisplayWidth = 960;
constexpr uint32_t kDisplayHeight = 640;

const char* const kUsage = "usage: qvxrun --home DIR --pack PACK.hvk --frames N";

int Usage(const char* message) {
  std::fprintf(stderr, "qvxrun: %s (%s)\n", message, kUsage);
  return kExitUsage;
}

bool ParseFrameCount(const char* text, uint32_t& frames) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
  frames = static_cast<uint32_t>(value);
  return true;
}

struct Options {
  std::string home;
  std::string pack;
  uint32_t frames = 0;
};

// 0 when the command line was understood, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  bool haveFrames = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      std::printf("%s\n", kUsage);
      std::exit(0);
    }
    if (i + 1 >= argc) return Usage((std::string("missing value after ") + argument).c_str());
    const char* value = argv[++i];
    if (std::strcmp(argument, "--home") == 0) {
      options.home = value;
    } else if (std::strcmp(argument, "--pack") == 0) {
      options.pack = value;
    } else if (std::strcmp(argument, "--frames") == 0) {
      if (!ParseFrameCount(value, options.frames)) return Usage("--frames takes a count from 0 to 4294967295");
      haveFrames = true;
    } else {
      return Usage((std::string("unknown option ") + argument).c_str());
    }
  }
  if (options.home.empty()) return Usage("--home is missing");
  if (options.pack.empty()) return Usage("--pack is missing");
  if (!haveFrames) return Usage("--frames is missing");
  return 0;
}

// Reports a failure in the log and on stderr.
int Fail(const std::string& reason) {
  Log::ErrorF(kLogLoadError, "qvxrun: %s", reason.c_str());
  std::fprintf(stderr, "qvxrun: %s\n", reason.c_str());
  return kExitFailure;
}

bool gQuitRequested = false;

void OnGameQuit(Game*, void*) { gQuitRequested = true; }

// Mounts the pack and finds the game file in it; the game's name, or empty.
String MountPack(Kernel* kernel, const std::string& path) {
  FileManager* files = kernel->GetFileManager();
  GameFactory* games = kernel->GetGameFactory();
  if (!files || !games) return String();
  PakFile* pak = FileManager::CreatePakFile();
  if (!pak) return String();
  // In: the games directory to strip from the entry found; out: the game.
  String gameName = games->GetDirectory();
  String pluginDirectory = kernel->GetHomeDirectory();
  const String packPath(path.c_str());
  if (!pak->Open(packPath, &gameName, String(Game::kFileExtension), 0, &pluginDirectory, false)) {
    Log::MessageF(kLogLoading, "%s failed to load", packPath.GetBuffer());
    FileManager::DestroyPakFile(pak);
    return String();
  }
  Log::MessageF(kLogLoading, "%s loaded", packPath.GetBuffer());
  files->AddPakFile(pak);
  pak->SetEnabled(true);
  if (GFXDevice* graphics = kernel->GetGraphicsDevice()) graphics->LoadPackedPrograms(pak);
  // Unchanged means no game file was found.
  return gameName == games->GetDirectory() ? String() : gameName;
}

// The run itself, between the kernel's start and its shutdown.
int Run(Kernel* kernel, const Options& options) {
  String home(options.home.c_str());
  if (!FileUtils::DirectoryExists(home) && !FileUtils::CreateDirectory(home)) {
    return Fail("cannot create the home directory " + options.home);
  }
  kernel->SetHomeDirectory(home);

  GFXDevice* graphics = kernel->GetGraphicsDevice();
  if (!graphics || !graphics->Initialize(kDisplayWidth, kDisplayHeight)) return Fail("Cannot create Graphics Device");
  kernel->SetMainRenderTarget(graphics->GetMainRenderTarget());
  if (SNDDevice* sound = kernel->GetSoundDevice()) {
    if (!sound->IsInitialized()) sound->Initialize();
  }

  Log::MessageF(kLogLoading, "Loading %s", options.pack.c_str());
  if (!FileUtils::FileExists(String(options.pack.c_str()))) return Fail("no pack at " + options.pack);
  const String gameName = MountPack(kernel, options.pack);
  if (gameName.IsEmpty()) return Fail("no game file (Games/*.gam) could be read from " + options.pack);

  Game* game = kernel->GetGameFactory()->GetGame(gameName);
  if (!game) {
    Log::ErrorF(kLogLoadError, "%s : %s", "Cannot load Application", gameName.GetBuffer());
    return Fail(std::string("cannot load the game ") + gameName.GetBuffer());
  }
  game->SetQuitCallback(&OnGameQuit, nullptr);
  if (!game->Start()) {
    game->Release();
    return Fail(std::string("cannot start the game ") + gameName.GetBuffer());
  }

  uint32_t ran = 0;
  uint32_t failed = 0;
  uint32_t failedRenders = 0;
  for (; ran < options.frames && !gQuitRequested; ++ran) {
    if (!kernel->RunOneFrame()) ++failed;
    if (kernel->IsFailsafeRequested()) ++failedRenders;
  }
  const Renderer* renderer = kernel->GetRenderer();
  Log::MessageF(kLogNone,
                "qvxrun: game '%s' ran %u of %u kernel frames: %u with game logic, %u passes drawn, %u failed, %u "
                "failed to draw",
                gameName.GetBuffer(), ran, options.frames, game->GetFrameCount(),
                renderer ? renderer->GetPassCount() : 0, failed, failedRenders);
  if (gQuitRequested) Log::MessageF(kLogNone, "qvxrun: game '%s' quit", gameName.GetBuffer());
  game->Release();

  if (failed != 0) return Fail(std::to_string(failed) + " frame(s) reported a failure");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options)) return status;

  Log::SetFile(stdout);
  Kernel* kernel = Kernel::GetInstance();
  kernel->Init(1);
  const int status = Run(kernel, options);
  kernel->Shutdown();
  Log::SetFile(nullptr);
  return status;
}
