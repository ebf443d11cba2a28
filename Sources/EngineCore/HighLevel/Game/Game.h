#pragma once

#include <cstdint>

#include "HighLevel/AI/AIVariable.h"
#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/IntegerHashTable.h"
#include "LowLevel/Core/Queue.h"
#include "LowLevel/Core/RefCounter.h"
#include "LowLevel/Core/ResourceRef.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"
#include "LowLevel/Core/Timer.h"

namespace Mirovia {
namespace EngineCore {

class AIModel;
class AIScriptContext;
class Buffer;
class File;
class GamePlayer;
class MessageManager;
class MOVMovie;
class Object;
class ObjectModel;
class Resource;
class Scene;

// One loaded game: what its game file declares (the AI models every user
// runs, scenes, referenced resources and files, default environment,
// options, native plug-ins, shaders to prepare) and what it owns while it
// runs (users, runtime objects, message queue, script context, clock and the
// host's callbacks). The frame and life cycle live in GameFrame.cpp.
class Game : public RefCounter {
 public:
  // ---- host callbacks ----
  using PlayerSceneChangedCallback = void (*)(GamePlayer* player, void* userData);
  using PlayerEnvironmentSaveCallback = bool (*)(GamePlayer* player, const String& environment, void* userData);
  using PlayerEnvironmentLoadCallback = bool (*)(GamePlayer* player, const String& environment, void* userData);
  using EnvironmentDeleteCallback = bool (*)(const String& environment, void* userData);
  using PlayerEnvironmentVariableSaveCallback = bool (*)(GamePlayer* player, const String& environment,
                                                         const String& variable, void* userData);
  using PlayerEnvironmentVariableLoadCallback = bool (*)(GamePlayer* player, const String& environment,
                                                         const String& variable, void* userData);
  using ScreenshotCallback = bool (*)(GamePlayer* player, const String& name, const Buffer& image, void* userData);
  using QuitCallback = void (*)(Game* game, void* userData);
  using MovieStartCallback = bool (*)(Game* game, const String& movie, void* userData);
  using MovieStopCallback = void (*)(Game* game, void* userData);
  using OptionChangedCallback = void (*)(Game* game, uint32_t option, uint32_t value, void* userData);

  template <typename F>
  struct Callback {
    F function = nullptr;
    void* userData = nullptr;
  };

  // A scene the game references; the entry holds one reference.
  struct SceneRef {
    Scene* scene = nullptr;
    uint32_t flags = 0;
  };

  // A registered native plug-in; the plug-in manager fills it.
  struct PluginInfo {
    String name;
    void* library = nullptr;
    void* plugin = nullptr;
  };

  // A shader program to prepare: kind, variant and a 64-bit key.
  struct ShaderInfo {
    uint8_t kind = 0;
    uint8_t variant = 0;
    uint16_t reserved = 0;
    uint32_t keyWordA = 0;
    uint32_t keyWordB = 0;
  };

  // A linked program to prepare, identified by a 128-bit key.
  struct ShaderLink {
    uint8_t kind = 0;
    uint32_t keyWords[4] = {0, 0, 0, 0};
  };

  // ---- game file ----
  static constexpr uint8_t kHighestFileVersion = 18;
  static constexpr const char* kFileExtension = "gam";

  // ---- runtime objects ----
  static constexpr uint32_t kRuntimeObjectFlag = 0x80000000u;
  static constexpr uint32_t kFirstRuntimeObjectID = 0x80000008u;
  static constexpr uint32_t kNextFreeRuntimeObjectID = 0x80000000u;
  static constexpr uint32_t kNextFreeUserID = 0xFFFFFFFFu;

  // ---- options ----
  static constexpr uint32_t kOptionCount = 96;
  enum Option : uint32_t {
    kOptionFullScreen = 0,
    kOptionQualityLevel = 1,
    kOptionDynamicShadowsPreset = 2,
    kOptionDeviceLevel = 4,
    kOptionOffscreenBufferFlag = 5,
    kOptionScreenRotation = 12,
    kOptionFullScreenWidth = 14,
    kOptionFullScreenHeight = 15,
    kOptionDynamicShadowsBufferCount = 16,
    kOptionDynamicShadowsBufferSize = 17,
    kOptionDynamicShadowsFlag = 18,
    kOptionDynamicShadowsSetting = 19,
    kOptionMasterVolume = 22,
    kOptionSampleCount = 23,
    kOptionRenderEnabled = 25,
    kOptionHostedMode = 26,
    kOptionMaxMessagesPerFlush = 27,
    kOptionInsertMessagesAfterCurrent = 28,
    kOptionRenderMode = 30,
    kOptionStringPoolSize = 54,
    kOptionNetworkTimeout = 56,
    kOptionLocalEnvironments = 57,
    kOptionHUDSetting = 59,
    kOptionFirstStoredOnly = 63,
  };

  // Reference count 1, defaults applied; category 0 through Create.
  Game();
  ~Game() override;
  // Null when memory is refused.
  static Game* Create();
  void Release() override { ReleaseObject(this); }

  // ---- identity and file ----
  const String& GetName() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  // Reads Games/<name>.gam under the home directory.
  bool Load();
  // '\' becomes '/'; the directory is everything up to the last '/'.
  void SetFileName(const String& path);
  const String& GetFileName() const { return fileName_; }
  const String& GetDirectory() const { return directory_; }
  const String& GetPluginDirectory() const { return pluginDirectory_; }
  uint32_t GetGameID() const { return gameID_; }
  const String& GetIdentityText() const { return identityText_; }
  uint8_t GetIdentityFlag() const { return identityFlag_; }
  uint8_t GetTagMode() const { return tagMode_; }
  // MD5 of the decimal text of the game id, 32 lower-case hex digits.
  String GetIDHash() const;
  void SetNetworkText(const String& text) { networkText_ = text; }
  const String& GetNetworkText() const { return networkText_; }

  // ---- owned parts ----
  MessageManager* GetMessageManager() const { return messageManager_; }
  AIScriptContext* GetScriptContext() const { return scriptContext_; }

  // ---- life-cycle flags (GameFrame.cpp drives them) ----
  bool IsRunning() const { return running_ != 0; }
  bool IsPaused() const { return paused_ != 0; }
  bool IsRestartRequested() const { return restartRequested_ != 0; }
  bool IsQuitRequested() const { return quitRequested_ != 0; }

  // ---- scenes and resources ----
  // Key: CRC-32 of the name. A key already present changes nothing.
  void AddSceneRef(const String& name, uint32_t flags);
  const IntegerHashTable<SceneRef, kMemoryMisc>& GetSceneRefs() const { return scenes_; }
  Scene* FindScene(uint32_t sceneID) const;
  void QueueSceneRelease(uint32_t sceneID);
  bool HasReferencedResource(uint8_t type, const String& name) const;
  bool HasReferencedFile(const String& name) const;
  const Array<ResourceRef, kMemoryMisc>& GetReferencedResources() const { return referencedResources_; }
  const Array<String, kMemoryMisc>& GetReferencedFiles() const { return referencedFiles_; }
  void KeepObjectModel(const String& name, bool keep);
  void KeepResource(uint8_t type, const String& name, bool keep);
  uint32_t GetKeptObjectModelCount() const { return keptObjectModels_.GetCount(); }
  uint32_t GetKeptResourceCount() const { return keptResources_.GetCount(); }
  // False for null or a model already listed; otherwise one reference kept.
  bool AddUserAIModel(AIModel* model);
  const Array<AIModel*, kMemoryAI>& GetUserAIModels() const { return userAIModels_; }
  ObjectModel* GetUserMainObjectModel() const { return userMainObjectModel_; }
  ObjectModel* GetUserCameraModel() const { return userCameraModel_; }
  const Array<String, kMemoryMisc>& GetNativePluginNames() const { return nativePluginNames_; }
  Array<String, kMemoryMisc>& GetNativePluginNames() { return nativePluginNames_; }
  StringHashTable<PluginInfo, kMemoryMisc>& GetNativePlugins() { return nativePlugins_; }
  const Array<ShaderInfo, kMemoryMisc>& GetShaderInfos() const { return shaderInfos_; }
  const Array<ShaderLink, kMemoryMisc>& GetShaderLinks() const { return shaderLinks_; }
  uint16_t GetShaderInfoPrepared() const { return shaderInfoPrepared_; }
  uint16_t GetShaderLinkPrepared() const { return shaderLinkPrepared_; }

  // ---- default environment ----
  const StringHashTable<AIVariable, kMemoryMisc>& GetDefaultEnvironment() const { return defaultEnvironment_; }
  // The variable, added as nil when missing; null when adding fails.
  AIVariable* GetOrAddDefaultEnvironmentVariable(const String& name);

  // ---- runtime objects ----
  // id kNextFreeRuntimeObjectID takes the next free id; other ids need the
  // top bit.
  Object* CreateRuntimeObject(ObjectModel* model, uint32_t id);
  bool DestroyRuntimeObject(uint32_t id, bool deferred, bool recursive);
  // Scene id 0: the runtime objects; otherwise the object of that loaded scene.
  Object* FindObject(uint32_t objectID, uint32_t sceneID) const;
  uint32_t GetNextRuntimeObjectID() const { return nextRuntimeObjectID_; }
  uint32_t GetRuntimeObjectCount() const { return runtimeObjects_.GetCount(); }
  const Array<uint32_t, kMemoryMisc>& GetRuntimeObjectsToDelete() const { return runtimeObjectsToDelete_; }
  // 0x80000008, raised past every id still registered or waiting for deletion.
  void RecomputeNextRuntimeObjectID();
  void DestroyAllRuntimeObjects();
  bool IsSceneInUse(uint32_t sceneID) const;

  // ---- users ----
  // kNextFreeUserID takes the highest free id from the user count down.
  GamePlayer* CreatePlayer(uint32_t userID, uint32_t mainObjectID, uint32_t cameraObjectID);
  void DestroyPlayer(uint32_t userID);
  GamePlayer* FindPlayer(uint32_t userID) const;
  uint32_t GetPlayerCount() const { return users_.GetCount(); }
  GamePlayer* GetPlayerAt(uint32_t index) const { return users_.GetValueAt(index); }
  const Array<GamePlayer*, kMemoryMisc>& GetActiveUsers() const { return activeUsers_; }
  const Array<GamePlayer*, kMemoryMisc>& GetRenderUsers() const { return renderUsers_; }
  void RebuildActiveUserLists();
  void CopyDefaultEnvironment(GamePlayer* player);
  bool ChangeUserID(uint32_t oldID, uint32_t newID);
  uint32_t GetCurrentUserID() const { return currentUserID_; }
  void SetCurrentUserID(uint32_t userID) { currentUserID_ = userID; }
  void DestroyAllPlayers();
  const IntegerHashTable<uint32_t, kMemoryNetwork>& GetUsersEnteringSession() const { return usersEnteringSession_; }
  const IntegerHashTable<uint32_t, kMemoryNetwork>& GetUsersLeavingSession() const { return usersLeavingSession_; }

  // ---- events ----
  // To every active AI instance of every active user whose model handles it.
  void SendApplicationEvent(const char* handler);

  // Back to the state before a start (see Game.cpp).
  void Reset();

  // ---- options (GameOptions.cpp) ----
  // The value is stored even when invalid; apply also pushes it into what
  // the option controls.
  void SetOption(uint32_t option, uint32_t value, bool apply);
  uint32_t GetOption(uint32_t option) const { return option < kOptionCount ? options_[option] : 0; }
  void SetOptionFloat(uint32_t option, float value, bool apply);
  float GetOptionFloat(uint32_t option) const;
  // Process-wide values that options 51, 59, 60 and 62 set.
  static uint32_t GetEngineSetting(uint32_t option);

  // ---- callbacks ----
  void SetPlayerSceneChangedCallback(PlayerSceneChangedCallback f, void* u) { playerSceneChanged_ = {f, u}; }
  PlayerSceneChangedCallback GetPlayerSceneChangedCallback() const { return playerSceneChanged_.function; }
  void* GetPlayerSceneChangedCallbackUserData() const { return playerSceneChanged_.userData; }
  void SetPlayerEnvironmentSaveCallback(PlayerEnvironmentSaveCallback f, void* u) { environmentSave_ = {f, u}; }
  void SetPlayerEnvironmentLoadCallback(PlayerEnvironmentLoadCallback f, void* u) { environmentLoad_ = {f, u}; }
  void SetEnvironmentDeleteCallback(EnvironmentDeleteCallback f, void* u) { environmentDelete_ = {f, u}; }
  void SetPlayerEnvironmentVariableSaveCallback(PlayerEnvironmentVariableSaveCallback f, void* u) {
    variableSave_ = {f, u};
  }
  void SetPlayerEnvironmentVariableLoadCallback(PlayerEnvironmentVariableLoadCallback f, void* u) {
    variableLoad_ = {f, u};
  }
  void SetScreenshotCallback(ScreenshotCallback f, void* u) { screenshot_ = {f, u}; }
  // Captures the main render target (resampled to width x height when both
  // are set and the size differs, turned by the screen rotation) as BMP,
  // JPEG or TGA by the name's extension. Mode 1 writes a cache file (TGA
  // when the name has no extension); other modes hand the bytes to the
  // screenshot callback. Needs a current player and the callback.
  bool SaveScreenshot(const String& name, uint32_t mode, uint32_t width, uint32_t height);
  void SetQuitCallback(QuitCallback f, void* u) { quit_ = {f, u}; }
  void SetMovieStartCallback(MovieStartCallback f, void* u) { movieStart_ = {f, u}; }
  void SetMovieStopCallback(MovieStopCallback f, void* u) { movieStop_ = {f, u}; }
  void SetOptionChangedCallback(OptionChangedCallback f, void* u) { optionChanged_ = {f, u}; }
  const Callback<PlayerEnvironmentSaveCallback>& GetPlayerEnvironmentSaveCallback() const { return environmentSave_; }
  const Callback<PlayerEnvironmentLoadCallback>& GetPlayerEnvironmentLoadCallback() const { return environmentLoad_; }
  const Callback<EnvironmentDeleteCallback>& GetEnvironmentDeleteCallback() const { return environmentDelete_; }
  const Callback<PlayerEnvironmentVariableSaveCallback>& GetPlayerEnvironmentVariableSaveCallback() const {
    return variableSave_;
  }
  const Callback<PlayerEnvironmentVariableLoadCallback>& GetPlayerEnvironmentVariableLoadCallback() const {
    return variableLoad_;
  }
  const Callback<ScreenshotCallback>& GetScreenshotCallback() const { return screenshot_; }

  // ---- frame and life cycle (GameFrame.cpp) ----
  bool Start();
  void Pause();
  void Resume();
  void Stop();
  void RequestRestart();
  void RequestQuit();
  bool RunOneFrame();
  bool PrepareShaders();
  void UpdateClock();
  void AnnounceUsersEnteringSession();
  void AnnounceUsersLeavingSession();
  void UpdateScenePresence();
  bool PlayMovie(const String& name);
  bool PlayMovieFile(const String& name);
  void StopMovie();
  void SetMinFrameTime(float seconds);
  void SetMaxFrameTime(float seconds);
  void SetFrameTimeFactor(float factor);
  void SetTotalFrameTime(float seconds);
  void SetFrameTimeSmoothing(bool smoothing);
  void SetFrameTimeSampleCount(uint32_t count);

  float GetFrameTime() const { return frameTime_; }
  float GetAverageFrameTime() const { return averageFrameTime_; }
  float GetTotalFrameTime() const { return totalTime_; }
  float GetMinFrameTime() const { return minFrameTime_; }
  float GetMaxFrameTime() const { return maxFrameTime_; }
  float GetFrameTimeFactor() const { return timeFactor_; }
  uint32_t GetFrameCount() const { return frameCount_; }
  const String& GetMovieName() const { return movieName_; }
  MOVMovie* GetMovie() const { return movie_; }
  Object* GetSoundListenerObject() const { return soundListenerObject_; }
  // Counted; null drops it.
  void SetSoundListenerObject(Object* object);

 private:
  friend class GamePlayer;

  // ---- game file parts ----
  bool ReadIdentityBlock(File& file, uint8_t version);
  bool ReadUserAIModels(File& file, uint8_t version);
  bool ReadUserObjectModels(File& file);
  bool ReadScenes(File& file, uint8_t version);
  bool ReadReferencedResources(File& file);
  bool ReadReferencedFiles(File& file);
  bool ReadDefaultEnvironment(File& file);
  bool ReadOptions(File& file, uint8_t version);
  bool ReadNativePluginNames(File& file);
  bool ReadShaders(File& file, uint8_t version);
  void ReportDamagedFile(const String& path) const;

  bool RegisterRuntimeObject(Object* object);
  void ClearObjectReferences(Object* object);
  void ReleaseUserObjectModels();
  void ReleaseKeptObjects();
  void ApplyOption(uint32_t option, uint32_t value);
  void ApplyDefaultOptions();

  String name_;
  uint8_t running_ = 0;
  uint8_t paused_ = 0;
  uint8_t restartRequested_ = 0;
  uint8_t quitRequested_ = 0;
  MessageManager* messageManager_ = nullptr;
  AIScriptContext* scriptContext_ = nullptr;
  uint32_t currentUserID_ = 0;
  IntegerHashTable<SceneRef, kMemoryMisc> scenes_;
  IntegerHashTable<GamePlayer*, kMemoryMisc> users_;
  Array<GamePlayer*, kMemoryMisc> activeUsers_;
  Array<GamePlayer*, kMemoryMisc> renderUsers_;
  IntegerHashTable<Object*, kMemoryObjects> runtimeObjects_;
  uint32_t nextRuntimeObjectID_ = kFirstRuntimeObjectID;
  Array<AIModel*, kMemoryAI> userAIModels_;
  ObjectModel* userMainObjectModel_ = nullptr;
  ObjectModel* userCameraModel_ = nullptr;

  // The clock.
  float frameTime_ = 0.03f;
  Timer timer_;
  float averageFrameTime_ = 0.03f;
  Queue<float> frameTimes_;
  float totalTime_ = 0.0f;
  float minFrameTime_ = 0.0001f;
  float maxFrameTime_ = 0.1f;
  float timeFactor_ = 1.0f;
  uint32_t frameCount_ = 0;

  Array<ResourceRef, kMemoryMisc> referencedResources_;
  Array<String, kMemoryMisc> referencedFiles_;
  Array<String, kMemoryMisc> nativePluginNames_;
  Array<ShaderInfo, kMemoryMisc> shaderInfos_;
  Array<ShaderLink, kMemoryMisc> shaderLinks_;
  uint16_t shaderInfoPrepared_ = 0;
  uint16_t shaderLinkPrepared_ = 0;
  StringHashTable<AIVariable, kMemoryMisc> defaultEnvironment_;
  Array<uint32_t, kMemoryMisc> scenesToRelease_;
  Array<uint32_t, kMemoryMisc> runtimeObjectsToDelete_;
  Array<ObjectModel*, kMemoryObjects> keptObjectModels_;
  Array<Resource*, kMemoryMisc> keptResources_;
  StringHashTable<PluginInfo, kMemoryMisc> nativePlugins_;
  String fileName_;
  String directory_;
  String pluginDirectory_;
  uint32_t options_[kOptionCount] = {};
  uint32_t gameID_ = 0;
  String identityText_;
  uint8_t identityFlag_ = 0;
  String movieName_;
  MOVMovie* movie_ = nullptr;
  uint8_t tagMode_ = 3;
  bool frameTimeSmoothing_ = false;
  Object* soundListenerObject_ = nullptr;
  String networkText_;

  Callback<PlayerSceneChangedCallback> playerSceneChanged_;
  Callback<PlayerEnvironmentSaveCallback> environmentSave_;
  Callback<PlayerEnvironmentLoadCallback> environmentLoad_;
  Callback<EnvironmentDeleteCallback> environmentDelete_;
  Callback<PlayerEnvironmentVariableSaveCallback> variableSave_;
  Callback<PlayerEnvironmentVariableLoadCallback> variableLoad_;
  Callback<ScreenshotCallback> screenshot_;
  Callback<QuitCallback> quit_;
  Callback<MovieStartCallback> movieStart_;
  Callback<MovieStopCallback> movieStop_;
  Callback<OptionChangedCallback> optionChanged_;

  IntegerHashTable<uint32_t, kMemoryNetwork> usersEnteringSession_;
  IntegerHashTable<uint32_t, kMemoryNetwork> usersLeavingSession_;
};

}  // namespace EngineCore
}  // namespace Mirovia
