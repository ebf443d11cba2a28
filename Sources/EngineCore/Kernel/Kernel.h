#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/IntegerHashTable.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"
#include "LowLevel/Core/Thread.h"

namespace Mirovia {
namespace ClientCore {
class LocationState;
}  // namespace ClientCore

namespace EngineCore {

class AINativeAPI;
class AIScriptAPI;
class AIVariable;
class Buffer;
class FileManager;
class GFXDevice;
class GFXIndexBuffer;
class GFXParticleSystemUpdater;
class GFXRenderTarget;
class GFXTexture;
class GFXVertexBuffer;
class Game;
class GameFactory;
class INPDevice;
class Localization;
class MOVPlayer;
class ObjectFactory;
class ObjectModelFactory;
class Renderer;
class ResourceFactory;
class Scene;
class SceneFactory;
class SceneOceanUpdater;
class SNDDevice;
class Timer;
class VIDDevice;

// The engine singleton: creates every factory and device in a fixed order,
// keeps the home directory, the directory stack, the host hooks and the
// registries, and destroys it all again at shutdown. Objects whose layer is
// not part of the build stay null; every user checks the pointer.
class Kernel {
 public:
  // Host hooks carry a pointer-sized user data handed back on every call.
  using PackLaunchCallback = int (*)(const String& packURI, const String& configURI, void* userData);
  using CacheAddFileCallback = void (*)(const String& name, const String& uri, const String& postData, bool stream,
                                        void* userData);
  using CacheGetFileStatusCallback = float (*)(const String& name, void* userData);
  using CachePauseFileCallback = bool (*)(const String& name, void* userData);
  using CacheResumeFileCallback = bool (*)(const String& name, void* userData);
  using CacheGetFileSendStatusCallback = float (*)(const String& name, void* userData);
  using CacheCreateFileCallback = int (*)(const String& name, const Buffer& content, void* userData);
  using CacheRemoveFileCallback = int (*)(const String& name, void* userData);
  using CacheSendFileCallback = int (*)(const String& name, const String& url, void* userData);
  using CacheEmptyCallback = void (*)(void* userData);
  using OpenURLCallback = void (*)(const String& url, const String& target, void* userData);
  using NetworkRequestServerCallback = void (*)(uint32_t serverID, void* userData);
  using NetworkSetCurrentServerCallback = void (*)(uint32_t serverID, void* userData);
  using NetworkAuthenticateCallback = void (*)(const String& url, const String& login, const String& password,
                                               void* userData);
  struct NetworkInfos;
  using NetworkDisconnectCallback = void (*)(void* userData, NetworkInfos* infos);
  using ProgressCallback = void (*)(void* userData);
  using CorruptedDataCallback = void (*)(void* userData);

  // A host function callable by name from scripts: argument count, argument
  // values, result values; returns the number of results written.
  using ClientFunction = int (*)(int argumentCount, const AIVariable* arguments, AIVariable* results);

  struct SessionInfos {
    String name;
  };
  struct ServerInfos {
    String name;
    IntegerHashTable<SessionInfos, kMemoryNetwork> sessions;
  };
  // Filled by the network manager, read by the network script package.
  struct NetworkInfos {
    IntegerHashTable<ServerInfos, kMemoryNetwork> servers;
    // 1 while connecting or connected, 0 after a disconnect.
    uint32_t status = 0;
    String text;
  };

  // How long Shutdown waits for resources still loading in a worker.
  static constexpr uint32_t kDefaultBackgroundLoadWaitMilliseconds = 10000;
  static constexpr uint32_t kBackgroundLoadPollMicroseconds = 100000;

  // Never null.
  static Kernel* GetInstance();

  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Creates the factories and devices; true. A second call changes nothing.
  bool Init(int32_t clientFlag);
  // Destroys what Init created; nothing happens when not initialised.
  void Shutdown();
  void RequestStop() { stopRequested_ = 1; }

  bool IsInitialized() const { return initialized_ != 0; }
  bool IsStopRequested() const { return stopRequested_ != 0; }
  // True from a stop request or the start of Shutdown on: no new loads.
  bool IsShuttingDown() const { return stopRequested_ != 0 || shuttingDown_; }

  // Bound on Shutdown's wait for background loads (0: no wait).
  void SetBackgroundLoadWait(uint32_t milliseconds) { backgroundLoadWaitMilliseconds_ = milliseconds; }
  uint32_t GetBackgroundLoadWait() const { return backgroundLoadWaitMilliseconds_; }

  // ---- settings ----
  int32_t GetClientFlag() const { return clientFlag_; }
  // 1: native plug-ins whose certificate or signature cannot be validated are refused.
  int GetStrictPluginVerification() const { return strictPluginVerification_; }
  void SetStrictPluginVerification(int strict) { strictPluginVerification_ = strict; }
  int32_t GetSceneDefault() const { return sceneDefault_; }
  ThreadID GetMainThreadID() const { return mainThreadID_; }

  // Tag new resource files carry: 1 "BwP", 2 "BwI", 3 "BwX".
  uint8_t GetFileTagMode() const { return fileTagMode_; }
  void SetFileTagMode(uint8_t mode) { fileTagMode_ = mode; }

  // 1: files read from the disk are also kept by the file manager.
  uint8_t GetModeByte() const { return modeByte_; }
  void SetModeByte(uint8_t mode) { modeByte_ = mode; }

  // ---- owned objects (null when absent) ----
  Timer* GetTimer() const { return timer_; }
  ObjectFactory* GetObjectFactory() const { return objectFactory_; }
  ObjectModelFactory* GetObjectModelFactory() const { return objectModelFactory_; }
  ResourceFactory* GetResourceFactory() const { return resourceFactory_; }
  SceneFactory* GetSceneFactory() const { return sceneFactory_; }
  GameFactory* GetGameFactory() const { return gameFactory_; }
  AIScriptAPI* GetScriptAPI() const { return scriptAPI_; }
  AINativeAPI* GetNativeAPI() const { return nativeAPI_; }
  GFXDevice* GetGraphicsDevice() const { return graphicsDevice_; }
  INPDevice* GetInputDevice() const { return inputDevice_; }
  SNDDevice* GetSoundDevice() const { return soundDevice_; }
  MOVPlayer* GetMoviePlayer() const { return moviePlayer_; }
  VIDDevice* GetVideoDevice() const { return videoDevice_; }
  GFXParticleSystemUpdater* GetParticleUpdater() const { return particleUpdater_; }
  SceneOceanUpdater* GetOceanUpdater() const { return oceanUpdater_; }
  FileManager* GetFileManager() const { return fileManager_; }
  Localization* GetLocalization() const { return localization_; }
  NetworkInfos* GetNetworkInfos() const { return networkInfos_; }
  ClientCore::LocationState* GetLocationState() const { return locationState_; }

  Game* GetCurrentGame() const { return currentGame_; }
  // Takes a reference on the game and drops the one on the previous game;
  // null clears the slot.
  void SetCurrentGame(Game* game);
  Renderer* GetRenderer() const { return renderer_; }
  // The renderer, made first when there is none and the graphics device is
  // initialised; null otherwise.
  Renderer* GetOrCreateRenderer();
  // A renderer the kernel does not own (a test's, a tool's); its own, if
  // any, is destroyed first. Null: the kernel makes its own on next need.
  void SetRenderer(Renderer* renderer);
  GFXRenderTarget* GetMainRenderTarget() const { return mainRenderTarget_; }
  // One reference held; null clears it.
  void SetMainRenderTarget(GFXRenderTarget* target);
  Scene* GetFallbackScene() const { return fallbackScene_; }
  // Only while initialised; a scene that unloads clears it.
  void SetFallbackScene(Scene* scene);
  bool IsFailsafeRequested() const { return failsafeRequested_ != 0; }

  // ---- frame ----
  // Polls the devices, then runs one frame of every game that runs and is
  // not paused, each drawn right after its logic. False when a game frame
  // failed, or the kernel is not initialised or is stopping (a stop request
  // stops every game).
  bool RunOneFrame();
  // Draws the current game into the main render target. An exception thrown
  // while drawing is caught and raises the failsafe flag until the next call.
  void Render();
  // The frame number of the game frame being run, for work spread over
  // frames (particle systems).
  uint32_t GetCurrentFrameNumber() const { return currentFrameNumber_; }
  void SetCurrentFrameNumber(uint32_t frame) { currentFrameNumber_ = frame; }

  // ---- directories ----
  // Once set and not empty, the home directory ends with '/' or '\'.
  void SetHomeDirectory(const String& path);
  const String& GetHomeDirectory() const { return homeDirectory_; }

  // A second data root searched before the home directory; empty here.
  void SetSecondBaseDirectory(const String& path) { secondBaseDirectory_ = path; }
  const String& GetSecondBaseDirectory() const { return secondBaseDirectory_; }

  // The current directory when the stack is empty; empty here.
  const String& GetBaseDirectory() const { return baseDirectory_; }

  // Loaders push the directory of what they load and pop it afterwards. A
  // push the stack cannot take is dropped (false: the loader must not pop);
  // popping an empty stack does nothing.
  bool PushDirectory(const String& path);
  void PopDirectory();
  const String& GetCurrentDirectory() const;
  uint32_t GetDirectoryStackDepth() const { return directoryStack_.GetCount(); }

  // ---- client options and functions ----
  // Refused with a warning while no game is loaded; the first value of a
  // name stays.
  void SetClientOption(const String& name, const String& value);
  // Null when the name is not set.
  const String* GetClientOption(const String& name) const;
  const StringHashTable<String>& GetClientOptions() const { return clientOptions_; }

  // False when the name is already registered. Survives Shutdown.
  bool RegisterClientFunction(const String& name, ClientFunction function);
  ClientFunction GetClientFunction(const String& name) const;

  // ---- packs ----
  void InstallPack(const String& pack);
  bool IsPackInstalled(const String& pack);
  float GetPackInstallProgress(const String& pack);
  int LaunchPack(const String& packURI, const String& configURI);

  // ---- content cache ----
  // The cache key of a file name; empty (after a warning) for a name that is
  // not "filename.ext".
  String NormalizeCacheFileName(const String& name) const;
  void AddCacheFile(const String& name, const String& uri, const String& postData, bool stream);
  float GetCacheFileStatus(const String& name);
  float GetCacheFileSendStatus(const String& name);
  void PauseCacheFile(const String& name);
  void ResumeCacheFile(const String& name);
  void StopCacheFile(const String& name);
  int CreateCacheFile(const String& name, const Buffer& content);
  int RemoveCacheFile(const String& name);
  int SendCacheFile(const String& name, const String& url);
  void EmptyCache();
  // 1 width, 2 height (texture headers), 6 size in bytes; false otherwise.
  bool GetCacheFileProperty(const String& name, uint32_t property, float& out);

  // ---- URL and network ----
  void OpenURL(const String& url, const String& target);
  void NetworkAuthenticate(const String& url, const String& login, const String& password);
  void NetworkDisconnect();
  void NetworkRequestServer(uint32_t serverID);
  void NetworkSetCurrentServer(uint32_t serverID);

  // ---- hooks ----
  void SetPackLaunchCallback(PackLaunchCallback callback, void* userData);
  void SetCacheAddFileCallback(CacheAddFileCallback callback, void* userData);
  void SetCacheGetFileStatusCallback(CacheGetFileStatusCallback callback, void* userData);
  void SetCachePauseFileCallback(CachePauseFileCallback callback, void* userData);
  void SetCacheResumeFileCallback(CacheResumeFileCallback callback, void* userData);
  void SetCacheGetFileSendStatusCallback(CacheGetFileSendStatusCallback callback, void* userData);
  void SetCacheCreateFileCallback(CacheCreateFileCallback callback, void* userData);
  void SetCacheRemoveFileCallback(CacheRemoveFileCallback callback, void* userData);
  void SetCacheSendFileCallback(CacheSendFileCallback callback, void* userData);
  void SetCacheEmptyCallback(CacheEmptyCallback callback, void* userData);
  void SetOpenURLCallback(OpenURLCallback callback, void* userData);
  void SetNetworkRequestServerCallback(NetworkRequestServerCallback callback, void* userData);
  void SetNetworkSetCurrentServerCallback(NetworkSetCurrentServerCallback callback, void* userData);
  void SetNetworkAuthenticateCallback(NetworkAuthenticateCallback callback, void* userData);
  void SetNetworkDisconnectCallback(NetworkDisconnectCallback callback, void* userData);
  void SetProgressCallback(ProgressCallback callback, void* userData);
  void SetCorruptedDataCallback(CorruptedDataCallback callback, void* userData);

  // Long computations report progress through it when one is installed.
  void CallProgressCallback();
  // Packs report a failed checksum or decompression here.
  void OnCorruptedData();

  // ---- registries of live graphics objects ----
  void AddVertexBuffer(GFXVertexBuffer* buffer);
  void RemoveVertexBuffer(GFXVertexBuffer* buffer);
  void AddIndexBuffer(GFXIndexBuffer* buffer);
  void RemoveIndexBuffer(GFXIndexBuffer* buffer);
  void AddTexture(GFXTexture* texture);
  void RemoveTexture(GFXTexture* texture);
  const Array<GFXVertexBuffer*>& GetVertexBuffers() const { return vertexBuffers_; }
  const Array<GFXIndexBuffer*>& GetIndexBuffers() const { return indexBuffers_; }
  const Array<GFXTexture*>& GetTextures() const { return textures_; }

 private:
  template <typename F>
  struct Hook {
    F function = nullptr;
    void* userData = nullptr;
  };

  Kernel();
  ~Kernel();

  // False, with the format warning, unless the name is "filename.ext".
  static bool IsCacheFileNameValid(const String& name);
  void WaitForBackgroundLoads();
  void DestroyOwnedObjects();
  void DestroyRenderer();
  // Render's drawing of the current game, inside its exception guard.
  void RenderCurrentGame();
  void RenderUsers(Game* game);

  uint8_t initialized_ = 0;
  uint8_t stopRequested_ = 0;
  int32_t clientFlag_ = 1;
  int strictPluginVerification_ = 0;
  int32_t sceneDefault_ = 3;
  ThreadID mainThreadID_;
  uint8_t fileTagMode_ = 3;
  uint8_t modeByte_ = 0;
  bool shuttingDown_ = false;
  uint32_t backgroundLoadWaitMilliseconds_ = kDefaultBackgroundLoadWaitMilliseconds;

  Timer* timer_ = nullptr;
  ObjectFactory* objectFactory_ = nullptr;
  ObjectModelFactory* objectModelFactory_ = nullptr;
  ResourceFactory* resourceFactory_ = nullptr;
  SceneFactory* sceneFactory_ = nullptr;
  GameFactory* gameFactory_ = nullptr;
  AIScriptAPI* scriptAPI_ = nullptr;
  AINativeAPI* nativeAPI_ = nullptr;

  String homeDirectory_;
  String secondBaseDirectory_;
  Array<String> directoryStack_;
  String baseDirectory_;

  GFXDevice* graphicsDevice_ = nullptr;
  INPDevice* inputDevice_ = nullptr;
  SNDDevice* soundDevice_ = nullptr;
  MOVPlayer* moviePlayer_ = nullptr;
  VIDDevice* videoDevice_ = nullptr;
  GFXParticleSystemUpdater* particleUpdater_ = nullptr;
  SceneOceanUpdater* oceanUpdater_ = nullptr;
  Game* currentGame_ = nullptr;
  Scene* fallbackScene_ = nullptr;
  Renderer* renderer_ = nullptr;
  GFXRenderTarget* mainRenderTarget_ = nullptr;
  FileManager* fileManager_ = nullptr;
  Localization* localization_ = nullptr;
  NetworkInfos* networkInfos_ = nullptr;
  ClientCore::LocationState* locationState_ = nullptr;

  Hook<PackLaunchCallback> packLaunch_;
  Hook<CacheAddFileCallback> cacheAddFile_;
  Hook<CacheGetFileStatusCallback> cacheGetFileStatus_;
  Hook<CachePauseFileCallback> cachePauseFile_;
  Hook<CacheResumeFileCallback> cacheResumeFile_;
  Hook<CacheGetFileSendStatusCallback> cacheGetFileSendStatus_;
  Hook<CacheCreateFileCallback> cacheCreateFile_;
  Hook<CacheRemoveFileCallback> cacheRemoveFile_;
  Hook<CacheSendFileCallback> cacheSendFile_;
  Hook<CacheEmptyCallback> cacheEmpty_;
  Hook<OpenURLCallback> openURL_;
  Hook<NetworkRequestServerCallback> networkRequestServer_;
  Hook<NetworkSetCurrentServerCallback> networkSetCurrentServer_;
  Hook<NetworkAuthenticateCallback> networkAuthenticate_;
  Hook<NetworkDisconnectCallback> networkDisconnect_;
  Hook<ProgressCallback> progress_;
  Hook<CorruptedDataCallback> corruptedData_;

  Array<GFXVertexBuffer*> vertexBuffers_;
  Array<GFXIndexBuffer*> indexBuffers_;
  Array<GFXTexture*> textures_;
  StringHashTable<String> clientOptions_;
  StringHashTable<ClientFunction> clientFunctions_;
  uint8_t failsafeRequested_ = 0;
  bool rendererOwned_ = false;
  uint32_t currentFrameNumber_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
