#pragma once

#include <cstdint>

#include "HighLevel/AI/AIVariable.h"
#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/RefCounter.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"

namespace Mirovia {
namespace EngineCore {

class AIController;
class Buffer;
class Game;
class HUDTree;
class Object;
class Scene;

// One user of a game: the local user the game was started for, extra local
// users, or remote users of a multiplayer session. Owns the AI instances of
// the game's user models, a HUD tree and a named environment of variables
// that persists through the host.
class GamePlayer : public RefCounter {
 public:
  enum Flag : uint32_t {
    kFlagRemote = 0x2,
    kFlagRecipientsChanged = 0x4,
    kFlagRenderingEnabled = 0x8,
  };

  enum EnvironmentState : uint32_t {
    kEnvironmentIdle = 0,
    kEnvironmentLoadPending = 2,
    kEnvironmentSavePending = 3,
  };

  struct Environment {
    uint32_t state = kEnvironmentIdle;
    int32_t saveStatus = 0;
    int32_t loadStatus = 0;
    String name = "Default";
    StringHashTable<AIVariable, kMemoryMisc> variables;
  };

  struct Viewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
  };

  static constexpr uint8_t kDefaultRenderOrder = 127;
  static constexpr uint32_t kNoUserID = 0xFFFFFFFFu;

  // Made by Game::CreatePlayer; creates the AI controller and the HUD tree.
  GamePlayer();
  // A pending environment operation is polled to its end first.
  ~GamePlayer() override;
  void Release() override { ReleaseObject(this); }

  uint32_t GetFlags() const { return flags_; }
  uint32_t GetUserID() const { return userID_; }
  uint32_t GetSceneID() const { return sceneID_; }
  Game* GetGame() const { return game_; }
  AIController* GetAIController() const { return aiController_; }
  HUDTree* GetHUD() const { return hud_; }
  Object* GetMainObject() const { return mainObject_; }
  Object* GetCameraObject() const { return cameraObject_; }
  Object* GetActiveCamera() const { return activeCamera_; }
  Object* GetAttachedObject() const { return attachedObject_; }
  Scene* GetScene() const { return scene_; }
  Scene* GetPreloadingScene() const { return preloadingScene_; }
  const Viewport& GetViewport() const { return viewport_; }
  uint8_t GetRenderOrder() const { return renderOrder_; }
  uint8_t GetRenderLayer() const { return renderLayer_; }

  bool IsLocal() const { return (flags_ & kFlagRemote) == 0; }
  bool IsRenderingEnabled() const { return (flags_ & kFlagRenderingEnabled) != 0; }
  // A change of side rebuilds the game's active lists.
  void SetLocal(bool local);
  void SetRenderingEnabled(bool enabled);
  void SetSceneID(uint32_t sceneID) { sceneID_ = sceneID; }
  // Null restores (0, 0, 1, 1).
  void SetViewport(const Viewport* viewport);
  void SetRenderOrder(uint8_t order);
  void SetRenderLayer(uint8_t layer) { renderLayer_ = layer; }

  // Counted replacements; a non-camera object given to the first two is
  // replaced by none.
  void SetActiveCamera(Object* object);
  void SetCameraObject(Object* object);
  void SetMainObject(Object* object);
  void SetAttachedObject(Object* object);

  void SetScene(Scene* scene);
  bool PreloadScene(Scene* scene, bool argumentA, bool argumentB);
  // -1 without a scene being preloaded.
  float GetScenePreloadStatus() const;
  // The game frame advances the preload one step.
  void UpdateScenePreload();

  // Recipients of this user's sound stream; every change sets flag 0x4.
  bool AddToIDList(uint32_t userID);
  void RemoveFromIDList(uint32_t userID);
  void ClearIDList();
  const Array<uint32_t, kMemoryMisc>& GetIDList() const { return recipientIDs_; }
  void ClearRecipientsChanged() { flags_ &= ~uint32_t(kFlagRecipientsChanged); }

  bool ReadCapturedSound(Buffer& out, uint8_t& formatA, uint16_t& formatB);

  // ---- environment ----
  const Environment& GetEnvironment() const { return environment_; }
  const String& GetEnvironmentName() const { return environment_.name; }
  void SetEnvironmentName(const String& name) { environment_.name = name; }
  const StringHashTable<AIVariable, kMemoryMisc>& GetEnvironmentVariables() const { return environment_.variables; }
  AIVariable* GetOrAddEnvironmentVariable(const String& name);
  AIVariable* SetEnvironmentVariable(const String& name, const AIVariable& value);
  void RemoveEnvironmentVariable(const String& name);
  void RemoveEnvironmentVariableAt(uint32_t index);
  void ClearEnvironment();
  bool SaveEnvironment();
  bool LoadEnvironment(const String& name);
  bool SaveEnvironmentVariable(const String& variable);
  bool LoadEnvironmentVariable(const String& variable);
  // The game frame's turn for a pending load or save.
  void PollEnvironmentOperation();

 private:
  friend class Game;

  // Replaces a counted object reference.
  static void ReplaceObject(Object*& slot, Object* object);
  void FinishEnvironmentOperation(int32_t status);

  uint32_t flags_ = kFlagRenderingEnabled;
  uint32_t userID_ = kNoUserID;
  uint32_t sceneID_ = 0;
  Game* game_ = nullptr;
  AIController* aiController_ = nullptr;
  Object* mainObject_ = nullptr;
  Object* cameraObject_ = nullptr;
  Object* activeCamera_ = nullptr;
  HUDTree* hud_ = nullptr;
  Scene* scene_ = nullptr;
  Scene* preloadingScene_ = nullptr;
  Environment environment_;
  Viewport viewport_;
  uint8_t renderOrder_ = kDefaultRenderOrder;
  uint8_t renderLayer_ = 0;
  Object* attachedObject_ = nullptr;
  Array<uint32_t, kMemoryMisc> recipientIDs_;
};

}  // namespace EngineCore
}  // namespace Mirovia
