/*
 * Runs the engine's process-wide kernel: a single lazily built instance that Init fills with
 * factories, devices and services, and that Shutdown tears down after waiting a bounded time for
 * background loads. Between the two, the host calls RunOneFrame, which updates the timer, file
 * manager, location state and input, then steps each running, unpaused game and draws it through
 * Render with that game made current. The kernel also keeps a directory stack, client options and
 * functions, registries of graphics buffers and textures, and host callbacks for packs, the
 * content cache, URLs and networking. When a callback is absent, the feature falls back to a
 * warning or a neutral result. Cache file names are turned into keys by NormalizeCacheFileName
 * before any cache callback sees them.
 */
#include "Kernel/Kernel.h"

#include <time.h>
#include <unistd.h>

#include <cstring>

#include "ClientCore/Engine/LocationState.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/API/AINativeAPI.h"
#include "HighLevel/AI/PluginManager.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GameFactory.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/HUD/HUDTree.h"
#include "HighLevel/Model/ObjectModelFactory.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Object/ObjectFactory.h"
#include "HighLevel/Rendering/Renderer.h"
#include "HighLevel/Scene/Scene.h"
#include "HighLevel/Scene/SceneFactory.h"
#include "HighLevel/Scripting/AIScriptAPI.h"
#include "HighLevel/Scripting/Script.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "LowLevel/Core/CRC32.h"
#include "Kernel/Localization.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/INPDevice.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Math.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/StringManager.h"
#include "LowLevel/Core/Timer.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXRenderTarget.h"
#include "LowLevel/Graphics/GFXTexture.h"
#include "LowLevel/Movie/MOVPlayer.h"
#include "LowLevel/Sound/SNDDevice.h"
#include "LowLevel/Video/VIDDevice.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Pairs a log category with the display name Init registers for it.
struct CategoryName {
  uint32_t category;
  const char* name;
};

const CategoryName kLogCategoryNames[] = {
    {kLogDebug, "Debug"},     {kLogRendering, "Rendering"}, {kLogLoadSave, "Load/Save"},
    {kLogImportExport, "Import/Export"}, {kLogScripting, "Scripting"}, {kLogGame, "Game"},
    {kLogSound, "Sound"},     {kLogHUD, "HUD"},             {kLogAnimation, "Animation"},
    {kLogNetwork, "Network"},
};

const char* const kMemoryCategoryNames[] = {
    "Debug0", "Debug1",   "Debug2",     "Debug3",   "Debug4",    "Debug5",   "Debug6",   "Debug7",   "Debug8",
    "Debug9", "AI",       "Animations", "Dynamics", "Meshes",    "Messages", "Navigation", "Network", "Objects",
    "Resources", "Sectoring", "Shaders", "Sounds",  "Strings",   "Terrain",  "Textures", "Particles", "Trails",
    "HUD",    "Ocean",    "Movies",     "Video",    "Cache",     "XML",      "Misc",     "Buffers",
};
static_assert(sizeof(kMemoryCategoryNames) / sizeof(kMemoryCategoryNames[0]) == kMemoryBuffers,
              "one name per memory category from 1 on");

// The folders that cache keys of scenes and object models start with; the
// scene and model factories file their content under the same names.
const char* const kSceneDirectory = "Scenes/";
const char* const kModelDirectory = "Models/";

// Copies the id's bytes into a zeroed pointer, never more than either one holds, so the id can be
// printed with %p whatever size ThreadID has.
void* ThreadIDAsPointer(ThreadID id) {
  void* pointer = nullptr;
  std::memcpy(&pointer, &id, sizeof(id) < sizeof(pointer) ? sizeof(id) : sizeof(pointer));
  return pointer;
}

// Removes only the first entry equal to item. An item added twice keeps one entry, and an absent
// item leaves the array unchanged.
template <typename T>
void RemoveFirst(Array<T*>& array, T* item) {
  for (uint32_t i = 0; i < array.GetCount(); ++i) {
    if (array[i] == item) {
      array.RemoveAt(i, 1);
      return;
    }
  }
}

// The last three characters of a name, lower-cased ("" when shorter).
void LowerCaseExtension(const String& name, char (&extension)[4]) {
  // Cleared first so that a name shorter than three characters yields an empty extension.
  extension[0] = '\0';
  const uint32_t characters = name.GetCharacterCount();
  if (characters < 3) return;
  for (uint32_t i = 0; i < 3; ++i) {
    const char c = name.GetBuffer()[characters - 3 + i];
    // Only ASCII capitals change: "Photo.PNG" gives "png", and any other byte is copied as it is.
    extension[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  extension[3] = '\0';
}

// Built before main: the kernel exists from the start, as the engine expects.
[[maybe_unused]] Kernel* const gKernelAtStartup = Kernel::GetInstance();

}  // namespace

// A function-local static, built on first call (which the startup pointer below forces during
// static initialization) and destroyed at exit, when its destructor runs Shutdown.
Kernel* Kernel::GetInstance() {
  static Kernel instance;
  return &instance;
}

// The main thread is the one that builds the instance, normally the thread running static
// initialization through the startup pointer.
Kernel::Kernel() : mainThreadID_(Thread::GetCurrentThreadID()) {
  // The string manager must outlive the kernel's strings at exit.
  StringManager::GetInstance();
}

Kernel::~Kernel() {
  // Shutdown keeps the client functions, so they survive a Shutdown and Init cycle; only
  // destruction clears them, together with the options and directories.
  Shutdown();
  clientFunctions_.RemoveAll(true);
  clientOptions_.RemoveAll(true);
  directoryStack_.RemoveAll(true, true);
}

bool Kernel::Init(int32_t clientFlag) {
  // A second Init keeps the first one's state, including its clientFlag.
  if (initialized_) return true;

  clientFlag_ = clientFlag;
  CRC32::Init();
  Math::Init();
  Log::Init();
  ClientCore::SystemInfo::Initialize();
  for (const CategoryName& entry : kLogCategoryNames) Log::SetCategoryName(entry.category, entry.name);
  // Category 0 gets no name; the table's entry i names category i + 1, so "Debug0" names category
  // 1.
  for (uint32_t i = 0; i < kMemoryBuffers; ++i) {
    Memory::SetCategoryName(static_cast<MemoryCategory>(i + 1), kMemoryCategoryNames[i]);
  }

  // In the engine's order; the factories and devices of layers that are not
  // part of this build stay null.
  timer_ = MIROVIA_NEW(Timer, kMemoryGeneral);
  objectFactory_ = MIROVIA_NEW(ObjectFactory, kMemoryObjects);
  objectModelFactory_ = MIROVIA_NEW(ObjectModelFactory, kMemoryObjects);
  resourceFactory_ = MIROVIA_NEW(ResourceFactory, kMemoryResources);
  // Each registration maps a resource type to its creator. The XML template type goes through
  // CreateResource, whose form matches the factory's.
  ResourceFactory::RegisterKind(ResourceType::kTexture, &GFXTexture::CreateResource);
  ResourceFactory::RegisterKind(ResourceType::kAIModel, &AIModel::Create);
  ResourceFactory::RegisterKind(ResourceType::kScript, &Script::Create);
  ResourceFactory::RegisterKind(ResourceType::kXMLTemplate, &XMLTemplate::CreateResource);
  sceneFactory_ = MIROVIA_NEW(SceneFactory, kMemoryObjects);
  gameFactory_ = MIROVIA_NEW(GameFactory, kMemoryGeneral);
  graphicsDevice_ = MIROVIA_NEW(GFXDevice, kMemoryGeneral);
  inputDevice_ = MIROVIA_NEW(INPDevice, kMemoryGeneral);
  soundDevice_ = MIROVIA_NEW(SNDDevice, kMemorySounds);
  moviePlayer_ = MIROVIA_NEW(MOVPlayer, kMemoryMovies);
  videoDevice_ = MIROVIA_NEW(VIDDevice, kMemoryVideo);
  fileManager_ = MIROVIA_NEW(FileManager, kMemoryCache);
  locationState_ = MIROVIA_NEW(ClientCore::LocationState, kMemoryGeneral);
  localization_ = MIROVIA_NEW(Localization, kMemoryGeneral);
  networkInfos_ = MIROVIA_NEW(NetworkInfos, kMemoryNetwork);
  scriptAPI_ = MIROVIA_NEW(AIScriptAPI, kMemoryAI);
  // Empty until the first game fills it and makes it the process-wide table.
  nativeAPI_ = AINativeAPI::Create();

  // Cleared so that a new Init after Shutdown starts with no current game, fallback scene,
  // renderer or main target. The host must set the home directory again.
  currentGame_ = nullptr;
  fallbackScene_ = nullptr;
  renderer_ = nullptr;
  mainRenderTarget_ = nullptr;
  homeDirectory_.Empty();

  Log::MessageF(kLogDebug, "QVXKernel initialized (memory used: %d, main thread ID: %p)",
                static_cast<int>(Memory::GetAllocatedBytes()), ThreadIDAsPointer(mainThreadID_));
  // Set last; together with the early return above, this makes the whole setup run at most once
  // per Init and Shutdown pair.
  initialized_ = 1;
  return true;
}

void Kernel::Shutdown() {
  if (!initialized_) return;
  // Raised only for the length of the teardown and lowered again at its end.
  shuttingDown_ = true;

  // Background loads are finished, or given up on, before the factory that owns them is destroyed.
  WaitForBackgroundLoads();
  DestroyOwnedObjects();

  // Client functions and host callbacks are not cleared here and stay registered for a later Init.
  homeDirectory_.Empty();
  baseDirectory_.Empty();
  directoryStack_.RemoveAll(true, true);
  clientOptions_.RemoveAll(true);

  ClientCore::SystemInfo::Shutdown();
  Log::Shutdown();

  initialized_ = 0;
  // A stop requested before Shutdown does not carry over into the next Init.
  stopRequested_ = 0;
  shuttingDown_ = false;
}

void Kernel::WaitForBackgroundLoads() {
  if (!resourceFactory_) return;
  // A worker that never finishes must not hold the process hostage: after
  // the bound the remaining loads are dropped with the factory.
  timespec start;
  // A monotonic clock keeps the bound unaffected by changes to the wall clock.
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    // Each pass also advances the loads; zero pending ends the wait at once.
    const uint32_t pending = resourceFactory_->UpdateLoadingResources();
    if (pending == 0) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: a start of 10.900 s and a now of 12.100 s give 2 × 1000 + (100000000 − 900000000) /
    // 1000000 = 2000 − 800 = 1200 ms. A negative nanosecond difference is fine because the seconds
    // part carries it.
    const int64_t waited =
        int64_t(now.tv_sec - start.tv_sec) * 1000 + (int64_t(now.tv_nsec) - int64_t(start.tv_nsec)) / 1000000;
    if (waited >= int64_t(backgroundLoadWaitMilliseconds_)) {
      Log::WarningF(kLogLoadSave,
                    "Kernel::Shutdown ( ) : %u resource(s) still loading in the background after %u ms, not waiting "
                    "any longer",
                    pending, backgroundLoadWaitMilliseconds_);
      return;
    }
    // Sleeps between polls instead of spinning.
    usleep(kBackgroundLoadPollMicroseconds);
  }
}

void Kernel::DestroyOwnedObjects() {
  // The renderer, the current game's reference and the main target's reference go first, before
  // the devices shut down and before the factories are dumped and deleted.
  DestroyRenderer();
  SetCurrentGame(nullptr);
  SetMainRenderTarget(nullptr);
  AIInstance::ReleaseRunningStack();
  if (soundDevice_) soundDevice_->Shutdown();
  if (videoDevice_) videoDevice_->Shutdown();
  if (graphicsDevice_) graphicsDevice_->Shutdown();

  // Forgotten before it goes: games destroyed now or later must not find it.
  Memory::Delete(gameFactory_);
  Memory::Delete(timer_);
  Memory::Delete(scriptAPI_);
  // The process-wide engine API is cleared only while it still points at this kernel's table, so a
  // different table stays installed.
  if (QVXX::CurrentEngineAPI == nativeAPI_) QVXX::CurrentEngineAPI = nullptr;
  AINativeAPI::Destroy(nativeAPI_);

  // Each factory's Dump runs while that factory still exists, just before it is deleted.
  if (objectFactory_) objectFactory_->Dump();
  Memory::Delete(objectFactory_);
  if (objectModelFactory_) objectModelFactory_->Dump();
  Memory::Delete(objectModelFactory_);
  if (resourceFactory_) {
    resourceFactory_->Dump();
    // Resources released while the factory goes still find it through the
    // kernel; it is forgotten once gone.
    resourceFactory_->~ResourceFactory();
    Memory::Free(resourceFactory_, sizeof(ResourceFactory));
    resourceFactory_ = nullptr;
  }
  if (sceneFactory_) sceneFactory_->Dump();
  Memory::Delete(sceneFactory_);

  // The devices are deleted last, after everything that may still use them is gone; sound, video
  // and graphics were already shut down above.
  Memory::Delete(networkInfos_);
  Memory::Delete(localization_);
  // Forgotten before it goes: its packs ask the kernel for it while they close.
  Memory::Delete(fileManager_);
  Memory::Delete(locationState_);
  Memory::Delete(videoDevice_);
  Memory::Delete(moviePlayer_);
  Memory::Delete(inputDevice_);
  Memory::Delete(soundDevice_);
  Memory::Delete(graphicsDevice_);
}

// Ignored before Init and after Shutdown.
void Kernel::SetFallbackScene(Scene* scene) {
  if (initialized_) fallbackScene_ = scene;
}

// ---- directories ----

void Kernel::SetHomeDirectory(const String& path) {
  homeDirectory_ = path;
  if (homeDirectory_.IsEmpty()) return;
  // Example: "Data" becomes "Data/", while "Data/" and "Data\" are kept as they are.
  const char last = homeDirectory_.GetBuffer()[homeDirectory_.GetCharacterCount() - 1];
  if (last != '/' && last != '\\') homeDirectory_ += '/';
}

bool Kernel::PushDirectory(const String& path) {
  // False when the array refuses the entry; the same path may be pushed more than once.
  return directoryStack_.Add(path) != Array<String>::kInvalidIndex;
}

void Kernel::PopDirectory() {
  const uint32_t count = directoryStack_.GetCount();
  // Popping an empty stack does nothing, so the base directory stays current.
  if (count) directoryStack_.RemoveAt(count - 1, 1);
}

const String& Kernel::GetCurrentDirectory() const {
  const uint32_t count = directoryStack_.GetCount();
  // With nothing pushed, the base directory answers.
  return count ? directoryStack_[count - 1] : baseDirectory_;
}

// ---- client options and functions ----

void Kernel::SetClientOption(const String& name, const String& value) {
  // Options go to the loaded game.
  if (!gameFactory_ || gameFactory_->GetGameCount() == 0) {
    // The option is dropped, not kept for a later game.
    Log::Warning(kLogDebug, "Kernel::SetClientOption called while no game is loaded, ignored.");
    return;
  }
  Log::MessageF(kLogNone, "Client option: %s = %s", name.GetBuffer(), value.GetBuffer());
  // Stored in the kernel's table, where GetClientOption finds it by name.
  clientOptions_.Add(name, value);
}

const String* Kernel::GetClientOption(const String& name) const { return clientOptions_.Find(name); }

bool Kernel::RegisterClientFunction(const String& name, ClientFunction function) {
  // False when the table's Add refuses the name; nothing is logged in that case.
  if (!clientFunctions_.Add(name, function)) return false;
  Log::MessageF(110, "Registered client function '%s'", name.GetBuffer());
  return true;
}

Kernel::ClientFunction Kernel::GetClientFunction(const String& name) const {
  const ClientFunction* function = clientFunctions_.Find(name);
  // An unknown name gives null, so callers must check before calling.
  return function ? *function : nullptr;
}

// ---- packs ----

void Kernel::InstallPack(const String& pack) {
  if (!cacheAddFile_.function) {
    Log::Warning(kLogNone, "Pack install system not available...");
    return;
  }
  // Only the pack is passed: the cache key and post data are empty and streaming is off.
  cacheAddFile_.function(String(), pack, String(), false, cacheAddFile_.userData);
}

// Progress of 1.0 or more counts as installed. Without the status hook the progress is 0, so the
// answer is false, after a warning.
bool Kernel::IsPackInstalled(const String& pack) { return GetPackInstallProgress(pack) >= 1.0f; }

float Kernel::GetPackInstallProgress(const String& pack) {
  if (!cacheGetFileStatus_.function) {
    Log::Warning(kLogNone, "Pack install system not available...");
    return 0.0f;
  }
  // The cache status hook answers for packs too, and the pack name is passed as it is, without
  // normalization.
  return cacheGetFileStatus_.function(pack, cacheGetFileStatus_.userData);
}

int Kernel::LaunchPack(const String& packURI, const String& configURI) {
  if (!packLaunch_.function) {
    Log::Warning(kLogNone, "Pack install system not available...");
    return 0;
  }
  return packLaunch_.function(packURI, configURI, packLaunch_.userData);
}

// ---- content cache ----

String Kernel::NormalizeCacheFileName(const String& name) const {
  // Temporary cache names are passed through untouched and skip the validity check.
  if (name.BeginsWith("Mirovia@@Cache@@Temp")) return name;
  if (!IsCacheFileNameValid(name)) return String();

  // The extension decides the folder; it is lower-cased for the look-up only.
  char extension[4];
  // Taken from the name's last three characters; the validity check above guarantees a '.' just
  // before them.
  LowerCaseExtension(name, extension);

  // Examples: "terrain.HVK" is returned as it is, "level.Scn" becomes "Scenes/level.Scn", and
  // "car.mdo" becomes "Models/car.mdo".
  if (std::strcmp(extension, "hvk") == 0) return name;
  String result;
  if (std::strcmp(extension, "scn") == 0) {
    result = kSceneDirectory;
  } else if (std::strcmp(extension, "mdo") == 0) {
    result = kModelDirectory;
  } else {
    // Any other extension goes through the resource factory. A known type puts the name under the
    // resources directory plus that type's folder; an unknown type, or a missing factory, leaves
    // the name as it is.
    const uint32_t type = resourceFactory_ ? resourceFactory_->GetTypeFromExtension(extension) : 0;
    if (type == 0) return name;
    result = resourceFactory_->GetResourcesDirectory();
    result += resourceFactory_->GetTypeDirectory(type);
  }
  result += name;
  return result;
}

bool Kernel::IsCacheFileNameValid(const String& name) {
  const uint32_t characters = name.GetCharacterCount();
  // Needs a dot fourth from the end and at least one character before it: "a.xml" passes, while
  // "abc.de" and ".xml" fail.
  if (characters >= 5 && name.GetBuffer()[characters - 4] == '.') return true;
  Log::WarningF(kLogDebug, "Cache : invalid file name ( '%s' ) : format must be 'filename.ext'", name.GetBuffer());
  return false;
}

void Kernel::AddCacheFile(const String& name, const String& uri, const String& postData, bool stream) {
  if (!cacheAddFile_.function) return;
  // An invalid name yields an empty key, so the request is dropped after the validity check has
  // logged its warning.
  const String key = NormalizeCacheFileName(name);
  if (key.IsEmpty()) return;
  // Only movies are played while they arrive.
  char extension[4];
  LowerCaseExtension(name, extension);
  // The stream flag is honored only for movie files; every other type is fetched whole.
  const bool movie = resourceFactory_ && resourceFactory_->GetTypeFromExtension(extension) == ResourceType::kMovie;
  cacheAddFile_.function(key, uri, postData, stream && movie, cacheAddFile_.userData);
}

float Kernel::GetCacheFileStatus(const String& name) {
  const String key = NormalizeCacheFileName(name);
  // -1 marks an invalid name or a missing hook, which keeps it apart from a progress of 0.
  if (key.IsEmpty()) return -1.0f;
  if (!cacheGetFileStatus_.function) {
    Log::Warning(kLogNone, "Cache system not available...");
    return -1.0f;
  }
  return cacheGetFileStatus_.function(key, cacheGetFileStatus_.userData);
}

float Kernel::GetCacheFileSendStatus(const String& name) {
  const String key = NormalizeCacheFileName(name);
  if (key.IsEmpty()) return -1.0f;
  if (!cacheGetFileSendStatus_.function) {
    Log::Warning(kLogNone, "Cache system not available...");
    return -1.0f;
  }
  return cacheGetFileSendStatus_.function(key, cacheGetFileSendStatus_.userData);
}

void Kernel::PauseCacheFile(const String& name) {
  const String key = NormalizeCacheFileName(name);
  if (key.IsEmpty()) return;
  if (!cachePauseFile_.function) {
    Log::Warning(kLogNone, "Cache system not available...");
    return;
  }
  cachePauseFile_.function(key, cachePauseFile_.userData);
}

void Kernel::ResumeCacheFile(const String& name) {
  const String key = NormalizeCacheFileName(name);
  if (key.IsEmpty()) return;
  if (!cacheResumeFile_.function) {
    Log::Warning(kLogNone, "Cache system not available...");
    return;
  }
  cacheResumeFile_.function(key, cacheResumeFile_.userData);
}

void Kernel::StopCacheFile(const String& name) {
  // Any status below 1.0 leads to a removal attempt, including the -1 of an invalid name or
  // missing hook; a complete file is kept.
  if (GetCacheFileStatus(name) < 1.0f) RemoveCacheFile(name);
}

int Kernel::CreateCacheFile(const String& name, const Buffer& content) {
  // Returns 0 when there is no hook or the name is invalid; otherwise returns the hook's own
  // result.
  if (!cacheCreateFile_.function) return 0;
  const String key = NormalizeCacheFileName(name);
  if (key.IsEmpty()) return 0;
  return cacheCreateFile_.function(key, content, cacheCreateFile_.userData);
}

int Kernel::RemoveCacheFile(const String& name) {
  if (!cacheRemoveFile_.function) return 0;
  const String key = NormalizeCacheFileName(name);
  if (key.IsEmpty()) return 0;
  return cacheRemoveFile_.function(key, cacheRemoveFile_.userData);
}

int Kernel::SendCacheFile(const String& name, const String& url) {
  if (!cacheSendFile_.function) return 0;
  const String key = NormalizeCacheFileName(name);
  if (key.IsEmpty()) return 0;
  return cacheSendFile_.function(key, url, cacheSendFile_.userData);
}

void Kernel::EmptyCache() {
  // Runs only when a hook is set; nothing is logged otherwise.
  if (cacheEmpty_.function) cacheEmpty_.function(cacheEmpty_.userData);
}

bool Kernel::GetCacheFileProperty(const String& name, uint32_t property, float& out) {
  // Checked before the switch, so every property of a badly formed name fails, with a warning.
  if (!IsCacheFileNameValid(name)) return false;
  switch (property) {
    case 6: {
      File file;
      // Property 6 is answered by opening the normalized name through File and reporting its byte
      // size as a float.
      if (!file.OpenForReading(NormalizeCacheFileName(name), true)) return false;
      out = static_cast<float>(file.GetSize());
      file.Close();
      return true;
    }
    default:
      // Widths and heights need the texture header readers, which the
      // graphics layer brings; other properties have no answer.
      return false;
  }
}

// ---- URL and network ----

void Kernel::OpenURL(const String& url, const String& target) {
  if (openURL_.function) {
    openURL_.function(url, target, openURL_.userData);
    return;
  }
  Log::Warning(kLogNone, "OpenURL system not available or did fail...");
}

void Kernel::NetworkAuthenticate(const String& url, const String& login, const String& password) {
  if (!networkAuthenticate_.function) {
    Log::Warning(kLogNone, "Networking system not available...");
    return;
  }
  // Status 1 is set before the request goes out; disconnect sets it back to 0.
  if (networkInfos_) networkInfos_->status = 1;
  networkAuthenticate_.function(url, login, password, networkAuthenticate_.userData);
}

void Kernel::NetworkDisconnect() {
  if (!networkDisconnect_.function) {
    Log::Warning(kLogNone, "Networking system not available...");
    return;
  }
  if (networkInfos_) networkInfos_->status = 0;
  // Unlike the other network hooks, this one also receives the kernel's network information.
  networkDisconnect_.function(networkDisconnect_.userData, networkInfos_);
}

void Kernel::NetworkRequestServer(uint32_t serverID) {
  if (!networkRequestServer_.function) {
    Log::Warning(kLogNone, "Networking system not available...");
    return;
  }
  if (networkInfos_) networkInfos_->status = 1;
  networkRequestServer_.function(serverID, networkRequestServer_.userData);
}

void Kernel::NetworkSetCurrentServer(uint32_t serverID) {
  // This hook also needs non-null user data; with null user data it is treated as unavailable.
  if (!networkSetCurrentServer_.function || !networkSetCurrentServer_.userData) {
    Log::Warning(kLogNone, "Networking system not available...");
    return;
  }
  networkSetCurrentServer_.function(serverID, networkSetCurrentServer_.userData);
}

// ---- hooks ----

void Kernel::SetPackLaunchCallback(PackLaunchCallback callback, void* userData) { packLaunch_ = {callback, userData}; }
// Each setter replaces the previous hook and its user data. A null function turns the feature off,
// and the user data is handed back on every call.
void Kernel::SetCacheAddFileCallback(CacheAddFileCallback callback, void* userData) {
  cacheAddFile_ = {callback, userData};
}
void Kernel::SetCacheGetFileStatusCallback(CacheGetFileStatusCallback callback, void* userData) {
  cacheGetFileStatus_ = {callback, userData};
}
void Kernel::SetCachePauseFileCallback(CachePauseFileCallback callback, void* userData) {
  cachePauseFile_ = {callback, userData};
}
void Kernel::SetCacheResumeFileCallback(CacheResumeFileCallback callback, void* userData) {
  cacheResumeFile_ = {callback, userData};
}
void Kernel::SetCacheGetFileSendStatusCallback(CacheGetFileSendStatusCallback callback, void* userData) {
  cacheGetFileSendStatus_ = {callback, userData};
}
void Kernel::SetCacheCreateFileCallback(CacheCreateFileCallback callback, void* userData) {
  cacheCreateFile_ = {callback, userData};
}
void Kernel::SetCacheRemoveFileCallback(CacheRemoveFileCallback callback, void* userData) {
  cacheRemoveFile_ = {callback, userData};
}
void Kernel::SetCacheSendFileCallback(CacheSendFileCallback callback, void* userData) {
  cacheSendFile_ = {callback, userData};
}
void Kernel::SetCacheEmptyCallback(CacheEmptyCallback callback, void* userData) { cacheEmpty_ = {callback, userData}; }
void Kernel::SetOpenURLCallback(OpenURLCallback callback, void* userData) { openURL_ = {callback, userData}; }
void Kernel::SetNetworkRequestServerCallback(NetworkRequestServerCallback callback, void* userData) {
  networkRequestServer_ = {callback, userData};
}
void Kernel::SetNetworkSetCurrentServerCallback(NetworkSetCurrentServerCallback callback, void* userData) {
  networkSetCurrentServer_ = {callback, userData};
}
void Kernel::SetNetworkAuthenticateCallback(NetworkAuthenticateCallback callback, void* userData) {
  networkAuthenticate_ = {callback, userData};
}
void Kernel::SetNetworkDisconnectCallback(NetworkDisconnectCallback callback, void* userData) {
  networkDisconnect_ = {callback, userData};
}
void Kernel::SetProgressCallback(ProgressCallback callback, void* userData) { progress_ = {callback, userData}; }
void Kernel::SetCorruptedDataCallback(CorruptedDataCallback callback, void* userData) {
  corruptedData_ = {callback, userData};
}

// Both report hooks are optional; with none set, progress and corrupted-data reports are dropped
// silently.
void Kernel::CallProgressCallback() {
  if (progress_.function) progress_.function(progress_.userData);
}

void Kernel::OnCorruptedData() {
  if (corruptedData_.function) corruptedData_.function(corruptedData_.userData);
}

// ---- registries ----

void Kernel::AddVertexBuffer(GFXVertexBuffer* buffer) { vertexBuffers_.Add(buffer); }
// Removes one registration per call, as RemoveFirst does.
void Kernel::RemoveVertexBuffer(GFXVertexBuffer* buffer) { RemoveFirst(vertexBuffers_, buffer); }
void Kernel::AddIndexBuffer(GFXIndexBuffer* buffer) { indexBuffers_.Add(buffer); }
void Kernel::RemoveIndexBuffer(GFXIndexBuffer* buffer) { RemoveFirst(indexBuffers_, buffer); }
void Kernel::AddTexture(GFXTexture* texture) { textures_.Add(texture); }
void Kernel::RemoveTexture(GFXTexture* texture) { RemoveFirst(textures_, texture); }

// ---- frame ----

void Kernel::SetCurrentGame(Game* game) {
  // Setting the same game again changes no reference count.
  if (game == currentGame_) return;
  // The new game is referenced before the old one is released, and the field changes in between,
  // so anything reached from that release already sees the new game.
  if (game) game->AddRef();
  Game* previous = currentGame_;
  currentGame_ = game;
  if (previous) previous->Release();
}

void Kernel::SetMainRenderTarget(GFXRenderTarget* target) {
  // Same order as SetCurrentGame: reference the new target, switch the field, then release the old
  // one.
  if (target == mainRenderTarget_) return;
  if (target) target->AddRef();
  GFXRenderTarget* previous = mainRenderTarget_;
  mainRenderTarget_ = target;
  if (previous) previous->Release();
}

void Kernel::SetRenderer(Renderer* renderer) {
  // Setting a renderer from outside drops any renderer the kernel made; one set from outside is
  // never deleted by the kernel.
  if (renderer == renderer_) return;
  DestroyRenderer();
  renderer_ = renderer;
  rendererOwned_ = false;
}

Renderer* Kernel::GetOrCreateRenderer() {
  // Made lazily, and only once the graphics device is initialized; until then Render gives up with
  // a warning.
  if (!renderer_ && graphicsDevice_ && graphicsDevice_->IsInitialized()) {
    renderer_ = MIROVIA_NEW(Renderer, kMemoryGeneral);
    rendererOwned_ = renderer_ != nullptr;
  }
  return renderer_;
}

void Kernel::DestroyRenderer() {
  // A renderer set from outside is only forgotten here, not deleted.
  if (rendererOwned_) Memory::Delete(renderer_);
  renderer_ = nullptr;
  rendererOwned_ = false;
}

bool Kernel::RunOneFrame() {
  if (!initialized_) return false;
  // Once a stop is requested, every frame releases the current game, stops all games and returns
  // false without updating anything.
  if (stopRequested_) {
    SetCurrentGame(nullptr);
    if (gameFactory_) gameFactory_->StopAllGames();
    return false;
  }

  // The engine services advance once per frame, before any game runs.
  if (timer_) timer_->Update();
  if (fileManager_) fileManager_->Update();
  if (locationState_) locationState_->Update();
  if (inputDevice_) inputDevice_->Update();

  bool result = true;
  // Without a game factory the frame counts as successful.
  if (!gameFactory_) return result;
  for (uint32_t i = 0; i < gameFactory_->GetGameCount();) {
    Game* game = gameFactory_->GetGameAt(i);
    // Stopped or paused games are neither stepped nor drawn.
    if (!game->IsRunning() || game->IsPaused()) {
      ++i;
      continue;
    }
    // A quit served in this frame may hand the game's last reference back
    // (the host releases a game that quits): the frame keeps it alive until
    // it has been drawn.
    game->AddRef();
    // While game frames are suspended, the game is still drawn, just not stepped.
    if (!ClientCore::SystemInfo::AreGameFramesSuspended()) {
      if (!game->RunOneFrame()) result = false;
    }
    // The game is current only while it is drawn, so Render sees it and the kernel holds no game
    // between frames.
    SetCurrentGame(game);
    Render();
    SetCurrentGame(nullptr);
    // The last reference takes the game out of the factory's list.
    const bool lastReference = game->GetRefCount() == 1;
    game->Release();
    if (!lastReference) ++i;
  }
  // False when any game stepped in this frame reported failure.
  return result;
}

namespace {

// Game options the render reads.
enum RenderOption : uint32_t {
  kRenderOptionEnabled = 25,
  kRenderOptionMode = 30,
  kRenderOptionModeInteger = 31,
  kRenderOptionModeFloat = 32,
  kRenderOptionGroupB0 = 63,
  kRenderOptionGroupC0 = 67,
  kRenderOptionGroupA0 = 69,
  kRenderOptionScreenRotation = 12,
};

// Viewports narrower or shorter than this are skipped.
constexpr float kMinimumViewportSize = 0.000001f;

// The user's viewport turned by the screen rotation code; false (target left
// as it is) for an unknown code.
bool RotateViewport(const GamePlayer::Viewport& in, uint32_t rotation, float (&out)[4]) {
  // Coordinates are fractions of the target, so a turn reflects against 1. Example: rotation 1
  // with x 0.1, y 0.2, w 0.5, h 0.3 gives 0.5, 0.1, 0.3, 0.5, so width and height swap and the
  // origin moves.
  const float x = in.x, y = in.y, w = in.width, h = in.height;
  switch (rotation) {
    case 0:
      out[0] = x, out[1] = y, out[2] = w, out[3] = h;
      return true;
    case 1:
      out[0] = 1.0f - y - h, out[1] = x, out[2] = h, out[3] = w;
      return true;
    case 2:
      out[0] = 1.0f - x - w, out[1] = 1.0f - y - h, out[2] = w, out[3] = h;
      return true;
    case 3:
      out[0] = y, out[1] = 1.0f - x - w, out[2] = h, out[3] = w;
      return true;
    default:
      return false;
  }
}

// The camera a user looks through in its scene: its own active camera, else
// the scene's default one.
Object* GetUserCamera(const GamePlayer* player, const Scene* scene) {
  // Null when the player has no camera and there is no scene.
  if (Object* camera = player->GetActiveCamera()) return camera;
  return scene ? scene->GetDefaultCameraObject() : nullptr;
}

}  // namespace

// Draws one frame into the main render target and afterwards puts back the device's previous
// target.
void Kernel::Render() {
  if (!initialized_ || stopRequested_) return;
  // Cleared on every call, so it stays set only for a frame whose draw threw.
  failsafeRequested_ = 0;
  if (!mainRenderTarget_) {
    Log::Warning(kLogRendering, "Kernel::Render ( ) failed : main render target not set");
    return;
  }
  if (!GetOrCreateRenderer()) {
    Log::Warning(kLogRendering, "Kernel::Render ( ) failed : main renderer not set");
    return;
  }
  // A renderer set from outside can exist before the device is ready; this check still keeps such
  // a frame from drawing.
  if (!graphicsDevice_ || !graphicsDevice_->IsInitialized()) return;

  if (resourceFactory_) {
    // Background loads are advanced and finished resources released once per drawn frame, before
    // the draw.
    resourceFactory_->UpdateLoadingResources();
    resourceFactory_->ReleaseReadyResources();
  }

  // The remembered target is kept alive while the main one is current.
  GFXRenderTarget* previousTarget = graphicsDevice_->GetCurrentRenderTarget();
  // The extra reference keeps the previous target alive until it is made current again below.
  if (previousTarget) previousTarget->AddRef();
  graphicsDevice_->SetCurrentRenderTarget(mainRenderTarget_);

  float savedViewport[4];
  mainRenderTarget_->GetViewport(savedViewport);
  // Any exception from the draw is caught: the device switches to its lighting fallback, shadows
  // are turned off, and failsafeRequested_ records it for this frame.
  try {
    if (currentGame_) {
      RenderCurrentGame();
    } else {
      // With no current game the fallback scene is drawn; it may be null if none was set.
      renderer_->RenderScene(fallbackScene_, true);
    }
    graphicsDevice_->CloseFrameStatistics();
  } catch (...) {
    Log::Warning(kLogDebug, "Unhandled exception during render... please update your drivers.");
    graphicsDevice_->SetLightingFallback();
    renderer_->GetShadowManager().SetEnabled(false);
    failsafeRequested_ = 1;
    // A draw cut short must not leave a user's viewport on the target for
    // the frames that follow.
    mainRenderTarget_->SetViewport(savedViewport);
  }

  // Restored on both paths; the extra reference taken above is dropped only after that.
  graphicsDevice_->SetCurrentRenderTarget(previousTarget);
  if (previousTarget) previousTarget->Release();
}

void Kernel::RenderCurrentGame() {
  Game* game = currentGame_;
  // A movie name longer than one character means the frame shows a movie instead of the scene. The
  // game's own movie wins over the movie player's current one, and with neither nothing is drawn.
  if (game->GetMovieName().GetLength() > 1) {
    if (MOVMovie* movie = game->GetMovie()) {
      renderer_->DrawGameMovie(movie);
    } else if (MOVMovie* playerMovie = moviePlayer_ ? moviePlayer_->GetCurrentMovie() : nullptr) {
      renderer_->DrawPlayerMovie(playerMovie);
    }
    return;
  }
  // When the enabled option is 0 nothing is drawn, and the plugins get no render events either.
  if (game->GetOption(kRenderOptionEnabled) == 0) return;
  RenderUsers(game);
}

// Draws each render user of the game into its own part of the main target. The render options are
// read once and shared by all users' passes.
void Kernel::RenderUsers(Game* game) {
  // Mode 0 selects a plain RenderScene; any other mode passes every option value read here to
  // RenderSceneWithMode.
  const uint32_t mode = game->GetOption(kRenderOptionMode);
  // The renderer takes option 31 as an integer; the groups hold floats.
  const int32_t modeInteger = static_cast<int32_t>(game->GetOption(kRenderOptionModeInteger));
  const float modeFloat = game->GetOptionFloat(kRenderOptionModeFloat);
  const float groupA[2] = {game->GetOptionFloat(kRenderOptionGroupA0), game->GetOptionFloat(kRenderOptionGroupA0 + 1)};
  float groupB[4];
  for (uint32_t i = 0; i < 4; ++i) groupB[i] = game->GetOptionFloat(kRenderOptionGroupB0 + i);
  const float groupC[2] = {game->GetOptionFloat(kRenderOptionGroupC0), game->GetOptionFloat(kRenderOptionGroupC0 + 1)};
  const uint32_t rotation = game->GetOption(kRenderOptionScreenRotation);

  auto drawPass = [&](Scene* scene, bool layerFlag) {
    if (mode != 0) {
      renderer_->RenderSceneWithMode(scene, modeInteger, modeFloat, groupA, groupB, groupC, mode, layerFlag);
    } else {
      renderer_->RenderScene(scene, layerFlag);
    }
  };

  // Plugins get the begin and end events around the whole pass, including the case with no users.
  PluginManager::BroadcastEngineEvent(game, PluginManager::kEventRenderBegin);
  float savedViewport[4];
  mainRenderTarget_->GetViewport(savedViewport);

  const Array<GamePlayer*, kMemoryMisc>& users = game->GetRenderUsers();
  if (users.GetCount() == 0) {
    // Without users, one pass is drawn with no scene and the layer flag set.
    drawPass(nullptr, true);
  } else {
    for (uint32_t u = 0; u < users.GetCount(); ++u) {
      GamePlayer* player = users[u];
      if (!player->IsRenderingEnabled()) continue;
      const GamePlayer::Viewport& viewport = player->GetViewport();
      // Written as a negated comparison so that a NaN width or height is skipped too.
      if (!(viewport.width >= kMinimumViewportSize && viewport.height >= kMinimumViewportSize)) continue;

      float targetViewport[4];
      // An unknown rotation leaves the target viewport as the previous user set it, or as saved
      // for the first user.
      if (RotateViewport(viewport, rotation, targetViewport)) mainRenderTarget_->SetViewport(targetViewport);

      Scene* scene = player->GetScene();
      Object* camera = GetUserCamera(player, scene);
      // The camera may be null when neither the user nor the scene has one.
      if (scene) scene->SetActiveCamera(camera);

      if (HUDTree* hud = player->GetHUD()) {
        // The HUD gets the user's unrotated viewport.
        const float hudViewport[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
        hud->SetViewport(hudViewport);
        renderer_->AddHUDTree(hud);
      }

      if (scene) {
        // The observers: this user's camera first, then the camera of each
        // other drawn user in the same scene.
        Array<Object*, kMemoryObjects>& observers = scene->GetObservers();
        // Rebuilt from empty for each user, since users sharing a scene each put their own camera
        // first.
        observers.RemoveAll(false, true);
        if (camera) observers.Add(camera);
        for (uint32_t o = 0; o < users.GetCount(); ++o) {
          GamePlayer* other = users[o];
          if (other == player || other->GetScene() != scene || !other->IsRenderingEnabled()) continue;
          if (Object* otherCamera = other->GetActiveCamera()) observers.Add(otherCamera);
        }
      }

      // Only users on render layer 0 pass a true layer flag.
      drawPass(scene, player->GetRenderLayer() == 0);
    }
  }

  // Restored so that later draws on the target start from the viewport it had before the users
  // were drawn.
  mainRenderTarget_->SetViewport(savedViewport);
  PluginManager::BroadcastEngineEvent(game, PluginManager::kEventRenderEnd);
}

}  // namespace EngineCore
}  // namespace Mirovia
