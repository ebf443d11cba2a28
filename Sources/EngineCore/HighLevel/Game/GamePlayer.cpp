/*
 * Implements one user of a game. The constructor builds an AI controller in engine memory and a
 * HUD tree; the destructor drains any pending environment operation before dropping every counted
 * reference. Object slots and the scene are counted references, and ReplaceObject takes the new
 * reference before releasing the old. SetScene moves the user's main and camera objects into the
 * new scene, rebuilds that scene's user list from the game's players and posts onUserEnterScene to
 * AI of other local users there. The environment is a table of named variables that is saved and
 * loaded through host callbacks on the Game, tracked by an idle/pending state that
 * PollEnvironmentOperation ends.
 */
#include "HighLevel/Game/GamePlayer.h"

#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/HUD/HUDTree.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Sound/SNDDevice.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// The platform's view of host environment operations: never pending here,
// and its last status is 0.
bool IsPlatformEnvironmentOperationPending() { return false; }
// Callers map a 0 status to -1 on failure and to 1 on a completed load or save, so on this
// platform those are the only statuses recorded.
int32_t GetPlatformEnvironmentStatus() { return 0; }

}  // namespace

GamePlayer::GamePlayer() {
  // The controller is built in place in a block from the engine allocator, so the destructor must
  // call ~AIController and Memory::Free with the same size rather than delete. If allocation fails
  // the player has no controller, and later code checks for that.
  void* block = Memory::Alloc(sizeof(AIController), kMemoryAI, __FILE__, __LINE__);
  aiController_ = block ? new (block) AIController() : nullptr;
  if (aiController_) aiController_->SetUser(this);
  hud_ = RefCounter::AllocateObject<HUDTree>(kMemoryHUD, this);
}

GamePlayer::~GamePlayer() {
  while (environment_.state != kEnvironmentIdle) PollEnvironmentOperation();
  if (hud_) hud_->Release();
  hud_ = nullptr;
  userID_ = kNoUserID;
  game_ = nullptr;
  ReplaceObject(activeCamera_, nullptr);
  ReplaceObject(cameraObject_, nullptr);
  ReplaceObject(mainObject_, nullptr);
  ReplaceObject(attachedObject_, nullptr);
  ClearIDList();
  if (aiController_) {
    aiController_->~AIController();
    Memory::Free(aiController_, sizeof(AIController));
    aiController_ = nullptr;
  }
  // A user destroyed while still in a scene must not keep it alive.
  if (scene_) scene_->Release();
  scene_ = nullptr;
  // The preloading scene holds no reference, so it is only cleared.
  preloadingScene_ = nullptr;
}

void GamePlayer::ReplaceObject(Object*& slot, Object* object) {
  // Taking the new reference before releasing the old one keeps the object alive when the slot
  // already holds it.
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

void GamePlayer::SetLocal(bool local) {
  // An unchanged state returns early, so the game's active lists are not rebuilt for nothing.
  if (local == IsLocal()) return;
  if (local) {
    flags_ &= ~uint32_t(kFlagRemote);
  } else {
    flags_ |= kFlagRemote;
  }
  if (game_) game_->RebuildActiveUserLists();
}

void GamePlayer::SetRenderingEnabled(bool enabled) {
  if (enabled) {
    flags_ |= kFlagRenderingEnabled;
  } else {
    flags_ &= ~uint32_t(kFlagRenderingEnabled);
  }
}

// The viewport is copied by value; null resets it to the default.
void GamePlayer::SetViewport(const Viewport* viewport) { viewport_ = viewport ? *viewport : Viewport(); }

void GamePlayer::SetRenderOrder(uint8_t order) {
  if (order == renderOrder_) return;
  renderOrder_ = order;
  if (game_) game_->RebuildActiveUserLists();
}

void GamePlayer::SetActiveCamera(Object* object) {
  // A non-camera object becomes null, which clears the slot instead of keeping the previous
  // camera.
  if (object && !object->HasKind(Object::kKindCamera)) object = nullptr;
  ReplaceObject(activeCamera_, object);
  if (activeCamera_) activeCamera_->Activate();
}

void GamePlayer::SetCameraObject(Object* object) {
  if (object && !object->HasKind(Object::kKindCamera)) object = nullptr;
  ReplaceObject(cameraObject_, object);
  if (cameraObject_) cameraObject_->SetUserObject(true);
}

void GamePlayer::SetMainObject(Object* object) {
  ReplaceObject(mainObject_, object);
  if (mainObject_) mainObject_->SetUserObject(true);
}

void GamePlayer::SetAttachedObject(Object* object) { ReplaceObject(attachedObject_, object); }

void GamePlayer::SetScene(Scene* scene) {
  // Any preload is dropped from tracking on every call, even when the scene does not change.
  preloadingScene_ = nullptr;
  if (scene == scene_) return;

  // The active camera and attached object are released before the switch.
  ReplaceObject(activeCamera_, nullptr);
  ReplaceObject(attachedObject_, nullptr);

  if (Scene* previous = scene_) {
    sceneID_ = 0;
    scene_ = nullptr;
    if (mainObject_) previous->RemoveObject(mainObject_);
    if (cameraObject_) previous->RemoveObject(cameraObject_);
    // The old scene's objects are deactivated only when no other player still uses it, or when
    // there is no game.
    if (!game_ || !game_->IsSceneInUse(previous->GetID())) previous->DeactivateAllObjects();
    previous->Release();
  }

  if (scene) scene->AddRef();
  scene_ = scene;
  // sceneID_ becomes the new scene's ID only after the objects are placed; the presence loop below
  // compares players against it.
  sceneID_ = 0;
  if (!scene) {
    if (game_ && game_->playerSceneChanged_.function) {
      game_->playerSceneChanged_.function(this, game_->playerSceneChanged_.userData);
    }
    return;
  }

  if (mainObject_) {
    scene->AddObject(mainObject_);
    mainObject_->Activate();
  }
  if (cameraObject_) {
    scene->AddObject(cameraObject_);
    scene->SetActiveCamera(cameraObject_);
  } else {
    scene->SetDefaultCameraObject(activeCamera_);
  }
  sceneID_ = scene->GetID();

  // Presence: everyone now in the scene; the local ones already there hear
  // about the newcomer in the next flush.
  scene->RemoveAllUsers();
  if (game_) {
    MessageManager* messages = game_->GetMessageManager();
    for (uint32_t i = 0; i < game_->GetPlayerCount(); ++i) {
      GamePlayer* other = game_->GetPlayerAt(i);
      if (!other || other->sceneID_ != sceneID_) continue;
      scene->AddUser(other->userID_);
      // Only other local players that have an AI controller are told; remote users and the
      // newcomer get no message.
      if (other == this || !other->IsLocal() || !messages || !other->aiController_) continue;
      for (uint32_t k = 0; k < other->aiController_->GetAIInstanceCount(); ++k) {
        AIInstance* instance = other->aiController_->GetAIInstanceAt(k);
        // Each active AI instance whose model handles onUserEnterScene gets a user event with that
        // name and the newcomer's ID as a number, addressed by the model's short name, with no
        // delay.
        if (!instance->IsActive() || !instance->GetModel()->HandlesEngineEvent("onUserEnterScene")) continue;
        messages->PushArgumentString("onUserEnterScene");
        messages->PushArgumentNumber(static_cast<float>(userID_));
        messages->PostMessage(other, instance->GetModel()->GetShortName().GetBuffer(),
                              MessageManager::kKindUserEvent, 0.0f);
      }
    }
    // The scene-changed callback fires after presence is set up; for a null scene it fires
    // earlier, with no presence work.
    if (game_->playerSceneChanged_.function) {
      game_->playerSceneChanged_.function(this, game_->playerSceneChanged_.userData);
    }
  }
}

bool GamePlayer::PreloadScene(Scene* scene, bool argumentA, bool argumentB) {
  // A null scene or the current scene gives false; the scene already preloading gives true.
  // Starting a different scene releases the previous preload data first, and the result is
  // StartPreloading's.
  if (!scene) return false;
  if (scene == preloadingScene_) return true;
  if (scene == scene_) return false;
  if (preloadingScene_) preloadingScene_->ReleasePreloadData();
  preloadingScene_ = scene;
  return scene->StartPreloading(argumentA, argumentB);
}

float GamePlayer::GetScenePreloadStatus() const {
  return preloadingScene_ ? preloadingScene_->GetPreloadProgress() : -1.0f;
}

void GamePlayer::UpdateScenePreload() {
  if (preloadingScene_) preloadingScene_->PreloadStep();
}

bool GamePlayer::AddToIDList(uint32_t userID) {
  // A duplicate ID or a failed add returns false, and the recipients-changed flag is set only on
  // an actual change.
  for (uint32_t id : recipientIDs_) {
    if (id == userID) return false;
  }
  if (recipientIDs_.Add(userID) == Array<uint32_t, kMemoryMisc>::kInvalidIndex) return false;
  flags_ |= kFlagRecipientsChanged;
  return true;
}

// Only the first match is removed; an absent ID leaves the flags untouched.
void GamePlayer::RemoveFromIDList(uint32_t userID) {
  for (uint32_t i = 0; i < recipientIDs_.GetCount(); ++i) {
    if (recipientIDs_[i] == userID) {
      recipientIDs_.RemoveAt(i, 1);
      flags_ |= kFlagRecipientsChanged;
      return;
    }
  }
}

void GamePlayer::ClearIDList() {
  // The flag is set even when the list was already empty.
  recipientIDs_.RemoveAll(true, true);
  flags_ |= kFlagRecipientsChanged;
}

// Moves whatever the sound device captured since the last call into out. The formats are written
// only when data was present. The capture buffer is cleared under the lock in every case, so each
// captured block is handed out at most once. The result is false when not recording, when nothing
// was captured or when the append failed.
bool GamePlayer::ReadCapturedSound(Buffer& out, uint8_t& formatA, uint16_t& formatB) {
  SNDDevice* sound = Kernel::GetInstance()->GetSoundDevice();
  if (!sound || !sound->IsRecording()) return false;
  bool appended = false;
  sound->LockCapture();
  Buffer& captured = sound->GetCaptureBuffer();
  if (captured.GetSize() != 0) {
    appended = out.AppendBytes(captured.GetSize(), captured.GetData());
    formatA = sound->GetCaptureFormatA();
    formatB = sound->GetCaptureFormatB();
  }
  sound->ClearCaptureBuffer();
  sound->UnlockCapture();
  return appended;
}

// ---- environment ----

AIVariable* GamePlayer::GetOrAddEnvironmentVariable(const String& name) {
  // AddEmpty reports only success, so the entry is looked up again to return it.
  if (AIVariable* variable = environment_.variables.Find(name)) return variable;
  if (!environment_.variables.AddEmpty(name)) return nullptr;
  return environment_.variables.Find(name);
}

AIVariable* GamePlayer::SetEnvironmentVariable(const String& name, const AIVariable& value) {
  if (AIVariable* variable = environment_.variables.Find(name)) {
    *variable = value;
    return variable;
  }
  if (!environment_.variables.Add(name, value)) return nullptr;
  return environment_.variables.Find(name);
}

void GamePlayer::RemoveEnvironmentVariable(const String& name) { environment_.variables.Remove(name); }

void GamePlayer::RemoveEnvironmentVariableAt(uint32_t index) { environment_.variables.RemoveAt(index); }

void GamePlayer::ClearEnvironment() { environment_.variables.RemoveAll(true); }

bool GamePlayer::SaveEnvironment() {
  // Refused without a game or save callback, or while another operation is pending: only one runs
  // at a time. A failed callback records the platform status, or -1 when that is 0.
  if (!game_ || !game_->environmentSave_.function || environment_.state != kEnvironmentIdle) return false;
  if (!game_->environmentSave_.function(this, environment_.name, game_->environmentSave_.userData)) {
    const int32_t status = GetPlatformEnvironmentStatus();
    environment_.saveStatus = status != 0 ? status : -1;
    environment_.state = kEnvironmentIdle;
    return false;
  }
  // A pending save records 0 until it is polled; an immediate one records 1.
  if (IsPlatformEnvironmentOperationPending()) {
    environment_.state = kEnvironmentSavePending;
    environment_.saveStatus = 0;
  } else {
    environment_.state = kEnvironmentIdle;
    environment_.saveStatus = 1;
  }
  return true;
}

bool GamePlayer::LoadEnvironment(const String& name) {
  if (!game_ || !game_->environmentLoad_.function || environment_.state != kEnvironmentIdle) return false;
  // The name changes before the callback runs and stays changed even when the load fails.
  environment_.name = name;
  if (!game_->environmentLoad_.function(this, environment_.name, game_->environmentLoad_.userData)) {
    const int32_t status = GetPlatformEnvironmentStatus();
    environment_.loadStatus = status != 0 ? status : -1;
    environment_.state = kEnvironmentIdle;
    return false;
  }
  if (IsPlatformEnvironmentOperationPending()) {
    environment_.state = kEnvironmentLoadPending;
    environment_.loadStatus = 0;
  } else {
    const int32_t status = GetPlatformEnvironmentStatus();
    environment_.state = kEnvironmentIdle;
    // A nonzero platform status replaces the success value 1.
    environment_.loadStatus = status != 0 ? status : 1;
  }
  return true;
}

void GamePlayer::PollEnvironmentOperation() {
  if (environment_.state == kEnvironmentIdle) return;
  // Nothing is ever pending on this platform, so the operation ends here.
  if (IsPlatformEnvironmentOperationPending()) return;
  FinishEnvironmentOperation(GetPlatformEnvironmentStatus());
}

void GamePlayer::FinishEnvironmentOperation(int32_t status) {
  // A pending operation that ends with status 0 records -1. Only the status of the pending kind is
  // written, and the state always returns to idle.
  const int32_t result = status != 0 ? status : -1;
  if (environment_.state == kEnvironmentLoadPending) {
    environment_.loadStatus = result;
  } else if (environment_.state == kEnvironmentSavePending) {
    environment_.saveStatus = result;
  }
  environment_.state = kEnvironmentIdle;
}

// Uses the current environment name, leaves the environment state alone and returns the callback's
// result.
bool GamePlayer::SaveEnvironmentVariable(const String& variable) {
  if (!game_ || !game_->variableSave_.function) return false;
  return game_->variableSave_.function(this, environment_.name, variable, game_->variableSave_.userData);
}

bool GamePlayer::LoadEnvironmentVariable(const String& variable) {
  if (!game_ || !game_->variableLoad_.function) return false;
  return game_->variableLoad_.function(this, environment_.name, variable, game_->variableLoad_.userData);
}

}  // namespace EngineCore
}  // namespace Mirovia
