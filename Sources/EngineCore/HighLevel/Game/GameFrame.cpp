// The game's life cycle (start, pause, resume, stop, restart and quit
// requests), one frame of game logic, the game clock, the announcements of
// users entering and leaving the session and scenes, and the overlay movie.

#include <unistd.h>

#include <cfloat>

#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/PluginManager.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/HUD/HUDTree.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Transform.h"
#include "LowLevel/Core/Vector3.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Movie/MOVMovie.h"
#include "LowLevel/Movie/MOVPlayer.h"
#include "LowLevel/Sound/SNDDevice.h"
#include "LowLevel/Video/VIDDevice.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Caps the shader entries PrepareShaders walks in one frame, counting entries it skips as well as
// those it prepares: 100 infos take four frames (32, 32, 32, 4) before any link is touched.
constexpr uint32_t kShadersPerFrame = 32;
// Floor applied by SetMinFrameTime; NaN and anything below it become this value.
constexpr float kLowestMinFrameTime = 0.0001f;
// Ceiling applied by SetMaxFrameTime.
constexpr float kHighestMaxFrameTime = 1.0f;
// SetFrameTimeSampleCount clamps the ring size to this range, so 1 becomes 3 and 100 becomes 64.
constexpr uint32_t kFewestFrameTimeSamples = 3;
constexpr uint32_t kMostFrameTimeSamples = 64;

// The four user handler names are sent through SendUserIDEvent, which checks that the receiving
// model handles them before queuing anything.
const char* const kOnUserEnterSession = "onUserEnterSession";
const char* const kOnUserLeaveSession = "onUserLeaveSession";
const char* const kOnUserEnterScene = "onUserEnterScene";
const char* const kOnUserLeaveScene = "onUserLeaveScene";
const char* const kOnApplicationWillPause = "onApplicationWillPause";
const char* const kOnApplicationHasResumed = "onApplicationHasResumed";
const char* const kOnApplicationWillQuit = "onApplicationWillQuit";

// A movie is named once its name holds at least one character.
bool IsMovieNamed(const String& name) { return name.GetLength() > 1; }

// Queues the event with the user id as its number argument for every active
// AI instance of the user whose model handles it.
void SendUserIDEvent(MessageManager* messages, GamePlayer* user, const char* handler, uint32_t userID) {
  // The user is dereferenced before any check, so callers must pass a non-null user; only the
  // manager and controller may be null.
  AIController* controller = user->GetAIController();
  if (!messages || !controller) return;
  for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
    AIInstance* instance = controller->GetAIInstanceAt(i);
    // Inactive instances, instances without a model and models that do not handle this name get
    // nothing.
    if (!instance->IsActive() || !instance->GetModel() || !instance->GetModel()->HandlesEngineEvent(handler)) continue;
    // The handler name goes first and the id second, just before SendMessage; the user and the
    // model's short name pick the receiver.
    messages->PushArgumentString(handler);
    messages->PushArgumentNumber(static_cast<float>(userID));
    messages->SendMessage(user, instance->GetModel()->GetShortName().GetBuffer(), MessageManager::kKindUserEvent);
  }
}

// Every id of the table, other than the user's own, to each user's
// instances that handle the event; the table is emptied afterwards.
void AnnounceSessionChanges(MessageManager* messages, const Array<GamePlayer*, kMemoryMisc>& users,
                            IntegerHashTable<uint32_t, kMemoryNetwork>& ids, const char* handler) {
  // With nothing queued, no user is visited and the table is left as it is.
  if (ids.GetCount() == 0) return;
  for (uint32_t u = 0; u < users.GetCount(); ++u) {
    GamePlayer* user = users[u];
    for (uint32_t k = 0; k < ids.GetCount(); ++k) {
      const uint32_t id = ids.GetKeyAt(k);
      // With ids {3, 7} and users 3 and 5, user 3 hears of 7 only, while user 5 hears of 3 and of
      // 7.
      if (id != user->GetUserID()) SendUserIDEvent(messages, user, handler, id);
    }
  }
  ids.RemoveAll(false);
}

// The movie loaded and playing on the engine's own player, or null.
MOVMovie* StartOwnMovie(MOVPlayer* player, const String& name) {
  // A null player gives null without attempting a load.
  MOVMovie* movie = player ? player->LoadMovie(name) : nullptr;
  // A movie that loads but will not play is released here, so the caller gets either a playing
  // movie with its reference or null.
  if (movie && !movie->Play()) {
    movie->Release();
    movie = nullptr;
  }
  return movie;
}

// NaN counts as below any bound.
float AtLeast(float value, float bound) { return value >= bound ? value : bound; }
// NaN also fails the comparison here and yields the bound, so AtLeast(AtMost(NaN, 1), 0.0001)
// gives 1.
float AtMost(float value, float bound) { return value <= bound ? value : bound; }

}  // namespace

// ---- life cycle ----

bool Game::Start() {
  // A running or paused game only has its flags set: no Reset, no plugin broadcast and no change
  // to sound or movie.
  if (running_ || paused_) {
    running_ = 1;
    paused_ = 0;
    return true;
  }

  // The game is reset before plugins are registered and before the player is created.
  Reset();
  Kernel* kernel = Kernel::GetInstance();
  try {
    if (!PluginManager::RegisterGamePlugins(this)) {
      Log::Warning(kLogGame, "Could not register all referenced native plugins !");
    }
    // Scene reinitialisation and the HUD and AI resets happen only when a player is created.
    if (GamePlayer* player = CreatePlayer(currentUserID_, kNextFreeRuntimeObjectID, kNextFreeRuntimeObjectID)) {
      for (uint32_t i = 0; i < scenes_.GetCount(); ++i) {
        if (Scene* scene = scenes_.GetValueAt(i).scene) scene->Reinitialize();
      }
      if (HUDTree* hud = player->GetHUD()) hud->RemoveAll();
      if (AIController* controller = player->GetAIController()) controller->ResetAIInstances();
    }
    // The kernel names this game as current only for the duration of the started broadcast.
    kernel->SetCurrentGame(this);
    PluginManager::BroadcastEngineEvent(this, PluginManager::kEventGameStarted);
    kernel->SetCurrentGame(nullptr);
  } catch (...) {
    if (kernel->GetCurrentGame() == this) kernel->SetCurrentGame(nullptr);
    Log::Error(kLogDebug, "Unhandled exception... engine stopped.");
    return false;
  }

  running_ = 1;
  paused_ = 0;
  return true;
}

void Game::Pause() {
  // Only a game that is running and not already paused can be paused.
  if (!running_ || paused_) return;
  Kernel* kernel = Kernel::GetInstance();
  kernel->SetCurrentGame(this);
  if (IsMovieNamed(movieName_)) {
    if (MOVPlayer* player = kernel->GetMoviePlayer()) player->PausePlatformMovie(true);
  }
  // A frame count of zero means no frame has run yet; in that case neither scripts nor plugins
  // hear of the pause.
  if (frameCount_ != 0) {
    SendApplicationEvent(kOnApplicationWillPause);
    // The flush happens while running_ is still set, before the flags change.
    if (messageManager_) messageManager_->Flush();
  }
  running_ = 0;
  paused_ = 1;
  // Pending graphics work is finished after the flags change and before sound is silenced.
  if (GFXDevice* graphics = kernel->GetGraphicsDevice()) graphics->FinishPendingWork(1);
  if (SNDDevice* sound = kernel->GetSoundDevice()) {
    // Muting comes before suspending; Resume undoes them in the opposite order.
    sound->SetMuted(true);
    sound->SetSuspended(true);
  }
  if (frameCount_ != 0) PluginManager::BroadcastEngineEvent(this, PluginManager::kEventGamePaused);
  kernel->SetCurrentGame(nullptr);
}

void Game::Resume() {
  // A game that is neither running nor paused is started afresh instead of resumed.
  if (!running_ && !paused_) {
    Start();
    return;
  }
  Kernel* kernel = Kernel::GetInstance();
  running_ = 1;
  paused_ = 0;
  // The stored screen-rotation option is applied again on every resume.
  ApplyOption(kOptionScreenRotation, options_[kOptionScreenRotation]);
  if (SNDDevice* sound = kernel->GetSoundDevice()) {
    sound->SetSuspended(false);
    sound->SetMuted(false);
  }
  if (IsMovieNamed(movieName_)) {
    if (MOVPlayer* player = kernel->GetMoviePlayer()) player->PausePlatformMovie(false);
  }
  // Plugins are told of the resume before scripts, and only once a frame has run.
  if (frameCount_ != 0) {
    PluginManager::BroadcastEngineEvent(this, PluginManager::kEventGameResumed);
    SendApplicationEvent(kOnApplicationHasResumed);
  }
}

void Game::Stop() {
  // A stopped game sends no second quit event, so calling Stop twice is harmless.
  if (!running_ && !paused_) return;
  Kernel* kernel = Kernel::GetInstance();
  // The paused state is read before Reset or the assignments below clear it.
  const bool wasPaused = paused_ != 0;

  kernel->SetCurrentGame(this);
  // The movie stops, and its stop callback runs, before the message queue is cleared and the quit
  // event is sent.
  StopMovie();
  // Only the quit event, and what its handlers send, is delivered.
  if (messageManager_) messageManager_->Clear();
  SendApplicationEvent(kOnApplicationWillQuit);
  if (messageManager_) messageManager_->Flush();
  PluginManager::BroadcastEngineEvent(this, PluginManager::kEventGameStopped);
  kernel->SetCurrentGame(nullptr);

  // Sound silenced by Pause is restored here only when the game was paused and the kernel's client
  // flag is zero.
  if (wasPaused && kernel->GetClientFlag() == 0) {
    if (SNDDevice* sound = kernel->GetSoundDevice()) {
      sound->SetSuspended(false);
      sound->SetMuted(false);
    }
  }
  if (!kernel->IsStopRequested()) {
    Reset();
  } else {
    // The kernel is going down and keeps the game's state for its end, but
    // the game is stopped: later stop requests must not send the quit again.
    running_ = 0;
    paused_ = 0;
  }
}

// Restart and quit requests are only recorded here; RunOneFrame acts on them at the start of its
// next call.
void Game::RequestRestart() { restartRequested_ = 1; }

void Game::RequestQuit() { quitRequested_ = 1; }

// ---- one frame ----

bool Game::RunOneFrame() {
  Kernel* kernel = Kernel::GetInstance();

  // A restart stops and starts within this call, and the frame then goes on to run normally.
  if (restartRequested_) {
    Stop();
    Start();
    restartRequested_ = 0;
  }
  // After a quit, the frame returns at once and none of the per-frame work below runs.
  if (quitRequested_) {
    Stop();
    quitRequested_ = 0;
    // The host usually releases the game from its quit callback.
    AddRef();
    if (quit_.function) quit_.function(this, quit_.userData);
    Release();
    return true;
  }

  // While shaders are still being prepared, each call prepares one batch and returns true without
  // advancing the clock or the game.
  if (!PrepareShaders()) return true;
  if (kernel->IsStopRequested()) return true;

  UpdateClock();
  if (VIDDevice* video = kernel->GetVideoDevice()) video->Update();

  if (IsMovieNamed(movieName_)) {
    MOVPlayer* player = kernel->GetMoviePlayer();
    // The platform movie counts as ended only if the platform player is in use and has stopped
    // playing.
    const bool platformEnded = player && player->GetInfo().platformPlayerInUse && !player->IsPlatformMoviePlaying();
    // The engine's own movie ends once its progress reaches 1.
    const bool ownEnded = movie_ && movie_->GetPlaybackProgress() >= 1.0f;
    if (platformEnded || ownEnded) StopMovie();
  }

  kernel->SetCurrentGame(this);
  PluginManager::BroadcastEngineEvent(this, PluginManager::kEventFrameBegin);

  // Users created before or during the first frame are announced in the
  // second.
  if (frameCount_ != 0) {
    // Entering announcements come before leaving ones, and both come before scene presence.
    AnnounceUsersEnteringSession();
    AnnounceUsersLeavingSession();
    UpdateScenePresence();
  }

  // Delayed messages advance by the frame time UpdateClock just produced, after any smoothing.
  if (messageManager_) messageManager_->AdvanceDelayedMessages(frameTime_);
  kernel->SetCurrentFrameNumber(frameCount_);

  const bool moviePlaying = IsMovieNamed(movieName_);
  for (uint32_t i = 0; i < activeUsers_.GetCount(); ++i) {
    GamePlayer* user = activeUsers_[i];
    if (HUDTree* hud = user->GetHUD()) {
      const GamePlayer::Viewport& viewport = user->GetViewport();
      // The HUD gets the viewport as x, y, width and height.
      const float rectangle[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
      hud->SetViewport(rectangle);
      hud->UpdateFromInput(moviePlaying);
    }
  }

  // Messages are flushed after HUD input is read and before users run.
  if (messageManager_) messageManager_->Flush();

  // Handlers may create and destroy users: each user is held while it runs
  // and the list is read afresh at every step.
  bool result = true;
  for (uint32_t i = 0; i < activeUsers_.GetCount(); ++i) {
    GamePlayer* user = activeUsers_[i];
    // The reference keeps this user alive even if a handler removes it from the list.
    user->AddRef();
    user->UpdateScenePreload();
    user->PollEnvironmentOperation();
    // running_ is checked again before each step, so a user that pauses or stops the game skips
    // the steps after that.
    if (running_) {
      // Each controller's result replaces the last one; with two users returning false then true,
      // the frame returns true.
      if (AIController* controller = user->GetAIController()) result = controller->RunOneFrame(frameTime_);
    }
    if (running_) {
      if (Scene* scene = user->GetScene()) scene->RunOneFrame(frameTime_, frameCount_);
    }
    if (running_) {
      if (HUDTree* hud = user->GetHUD()) hud->RunOneFrame(frameTime_);
    }
    user->Release();
  }

  // Once the kernel is stopping, the listener, movie player, deletions, scene releases and script
  // frame are all skipped.
  if (!kernel->IsStopRequested()) {
    // The sound listener: the object a script chose, else the current
    // user's camera, else the origin looking down -Z.
    Object* listener = soundListenerObject_;
    if (!listener) {
      if (GamePlayer* user = FindPlayer(currentUserID_)) {
        listener = user->GetActiveCamera() ? user->GetActiveCamera() : user->GetCameraObject();
      }
    }
    Vector3 position(0.0f, 0.0f, 0.0f);
    Vector3 forward(0.0f, 0.0f, -1.0f);
    Vector3 up(0.0f, 1.0f, 0.0f);
    if (listener) {
      const Transform& transform = listener->GetTransform();
      position = transform.GetGlobalTranslation();
      // The listener faces along the negative Z axis of the transform.
      forward = -transform.GetZAxis(kSpaceGlobal);
      up = transform.GetYAxis(kSpaceGlobal);
    }
    if (SNDDevice* sound = kernel->GetSoundDevice()) sound->SetListener(position, forward, up);

    if (MOVPlayer* player = kernel->GetMoviePlayer()) player->Update();

    // Queued deletions are taken from the end, the most recently queued first.
    while (runtimeObjectsToDelete_.GetCount() != 0) {
      const uint32_t last = runtimeObjectsToDelete_.GetCount() - 1;
      const uint32_t id = runtimeObjectsToDelete_[last];
      runtimeObjectsToDelete_.RemoveAt(last, 1);
      DestroyRuntimeObject(id, false, true);
    }

    while (scenesToRelease_.GetCount() != 0) {
      const uint32_t last = scenesToRelease_.GetCount() - 1;
      const uint32_t sceneID = scenesToRelease_[last];
      scenesToRelease_.RemoveAt(last, 1);
      Scene* scene = FindScene(sceneID);
      // A scene still in use is dropped from the queue without being unloaded, and it is not
      // queued again.
      if (!scene || IsSceneInUse(sceneID)) continue;
      for (uint32_t i = runtimeObjects_.GetCount(); i-- > 0;) {
        // Each destruction may remove more than one entry, so an index beyond the shrunken count
        // is skipped.
        if (i >= runtimeObjects_.GetCount()) continue;
        Object* object = runtimeObjects_.GetValueAt(i);
        if (object->GetScene() == scene) DestroyRuntimeObject(object->GetID(), false, false);
      }
      // The next runtime object id is recomputed after the scene's objects are destroyed and
      // before the scene is unloaded.
      RecomputeNextRuntimeObjectID();
      scene->ReleasePreloadData();
      scene->Unload();
    }

    if (scriptContext_) scriptContext_->RunOneFrame(0);
  }

  PluginManager::BroadcastEngineEvent(this, PluginManager::kEventFrameEnd);
  // The frame count goes up even when the kernel is stopping.
  ++frameCount_;
  kernel->SetCurrentGame(nullptr);
  // The script context ends its frame after the kernel no longer names this game as current.
  if (scriptContext_) scriptContext_->EndFrame();
  return result;
}

bool Game::PrepareShaders() {
  const uint32_t infoCount = shaderInfos_.GetCount();
  const uint32_t linkCount = shaderLinks_.GetCount();
  // When everything is prepared, this returns true straight away without consulting the graphics
  // device.
  if (shaderInfoPrepared_ >= infoCount && shaderLinkPrepared_ >= linkCount) return true;

  GFXDevice* graphics = Kernel::GetInstance()->GetGraphicsDevice();
  // Without an initialised device nothing advances, and RunOneFrame skips the frame.
  if (!graphics || !graphics->IsInitialized()) return false;

  Log::Message(kLogDebug, "Preloading some shaders...");
  uint32_t handled = 0;
  // A call works on one list only: with 40 infos, the first call handles 32, the second the last
  // 8, and links start on the third.
  if (shaderInfoPrepared_ < infoCount) {
    for (; shaderInfoPrepared_ < infoCount && handled < kShadersPerFrame; ++shaderInfoPrepared_, ++handled) {
      const ShaderInfo& info = shaderInfos_[shaderInfoPrepared_];
      // Only entries of kind 0 are prepared; entries of other kinds still use up a slot in the
      // batch.
      if (info.kind == 0) graphics->PrepareProgram(info.kind, info.variant, info.keyWordA, info.keyWordB);
    }
  } else {
    for (; shaderLinkPrepared_ < linkCount && handled < kShadersPerFrame; ++shaderLinkPrepared_, ++handled) {
      const ShaderLink& link = shaderLinks_[shaderLinkPrepared_];
      if (link.kind == 0) {
        graphics->PrepareLinkedProgram(link.kind, link.keyWords[0], link.keyWords[1], link.keyWords[2],
                                       link.keyWords[3]);
      }
    }
  }
  return shaderInfoPrepared_ >= infoCount && shaderLinkPrepared_ >= linkCount;
}

// ---- clock ----

void Game::UpdateClock() {
  timer_.Update();
  // The elapsed time is scaled by the time factor before any bound is applied.
  frameTime_ = timer_.GetElapsed() * timeFactor_;
  if (frameTime_ < minFrameTime_) {
    // The shortfall is slept in whole milliseconds: a minimum of 0.0166 s and a frame of 0.010 s
    // gives 6.6 ms, which is truncated to 6.
    const uint32_t milliseconds = static_cast<uint32_t>((minFrameTime_ - frameTime_) * 1000.0f);
    usleep(milliseconds * 1000);
  }
  // The frame time is not measured again after the sleep; the clamp raises it to the minimum, and
  // the minimum wins if it is set above the maximum.
  frameTime_ = AtLeast(AtMost(frameTime_, maxFrameTime_), minFrameTime_);
  totalTime_ += frameTime_;
  // The timer is reset after the sleep, so the slept time does not count towards the next frame.
  timer_.Reset();

  // A ring of capacity zero records no samples, and the average is then just this frame's time.
  if (frameTimes_.GetCapacity() != 0) {
    // When the ring is full, the oldest sample is dropped to make room for the new one.
    if (frameTimes_.IsFull()) {
      float dropped = 0.0f;
      frameTimes_.TakeOldest(dropped);
    }
    frameTimes_.Push(frameTime_);
  }

  // The mean of the recent frame times without the first largest and the
  // first smallest of them.
  const uint32_t count = frameTimes_.GetCount();
  if (count == 0) {
    averageFrameTime_ = frameTime_;
  } else {
    float largest = FLT_MIN;
    float smallest = FLT_MAX;
    // An index equal to count means no sample has been chosen.
    uint32_t largestIndex = count;
    uint32_t smallestIndex = count;
    for (uint32_t i = 0; i < count; ++i) {
      const float sample = *frameTimes_.GetAt(i);
      if (sample > largest) {
        largest = sample;
        largestIndex = i;
      }
      if (sample < smallest) {
        smallest = sample;
        smallestIndex = i;
      }
    }
    float sum = 0.0f;
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // Samples {0.02, 0.01, 0.03} drop 0.03 and 0.01, giving 0.02; equal samples drop only one
      // entry, because both indices point at the first; a single sample leaves none, so the frame
      // time is used instead.
      if (i == largestIndex || i == smallestIndex) continue;
      sum += *frameTimes_.GetAt(i);
      ++used;
    }
    averageFrameTime_ = used != 0 ? sum / static_cast<float>(used) : frameTime_;
  }

  // totalTime_ has already taken the unsmoothed time, so smoothing changes only the frame time
  // that is handed out.
  if (frameTimeSmoothing_) frameTime_ = averageFrameTime_;
}

void Game::SetMinFrameTime(float seconds) { minFrameTime_ = AtLeast(seconds, kLowestMinFrameTime); }

void Game::SetMaxFrameTime(float seconds) {
  // NaN becomes the highest bound.
  maxFrameTime_ = seconds <= kHighestMaxFrameTime ? seconds : kHighestMaxFrameTime;
}

// A factor of zero gives zero elapsed time, which UpdateClock then raises to the minimum frame
// time.
void Game::SetFrameTimeFactor(float factor) { timeFactor_ = AtLeast(factor, 0.0f); }

void Game::SetTotalFrameTime(float seconds) { totalTime_ = AtLeast(seconds, 0.0f); }

void Game::SetFrameTimeSmoothing(bool smoothing) { frameTimeSmoothing_ = smoothing; }

void Game::SetFrameTimeSampleCount(uint32_t count) {
  if (count < kFewestFrameTimeSamples) count = kFewestFrameTimeSamples;
  if (count > kMostFrameTimeSamples) count = kMostFrameTimeSamples;
  // 1 becomes 3 and 100 becomes 64 before the ring is reallocated.
  frameTimes_.Reallocate(count);
}

// ---- session and scene announcements ----

void Game::AnnounceUsersEnteringSession() {
  AnnounceSessionChanges(messageManager_, activeUsers_, usersEnteringSession_, kOnUserEnterSession);
}

void Game::AnnounceUsersLeavingSession() {
  AnnounceSessionChanges(messageManager_, activeUsers_, usersLeavingSession_, kOnUserLeaveSession);
}

void Game::UpdateScenePresence() {
  // First every active user hears of the others that came into or left its
  // scene, against the scene's set as it stood; then the sets are updated.
  for (uint32_t u = 0; u < activeUsers_.GetCount(); ++u) {
    GamePlayer* user = activeUsers_[u];
    Scene* scene = user->GetScene();
    if (!scene) continue;
    const uint32_t sceneID = scene->GetID();
    for (uint32_t v = 0; v < users_.GetCount(); ++v) {
      GamePlayer* other = users_.GetValueAt(v);
      // A user is not told about itself, about users in other scenes, or about users the scene
      // already lists.
      if (other == user || other->GetSceneID() != sceneID || scene->HasUser(other->GetUserID())) continue;
      SendUserIDEvent(messageManager_, user, kOnUserEnterScene, other->GetUserID());
    }
    for (uint32_t k = 0; k < scene->GetUserCount(); ++k) {
      const uint32_t id = scene->GetUserAt(k);
      // The listed id counts as leaving if no such player exists any more or if it has moved to
      // another scene.
      const GamePlayer* present = FindPlayer(id);
      if (!present || present->GetSceneID() != sceneID) {
        SendUserIDEvent(messageManager_, user, kOnUserLeaveScene, id);
      }
    }
  }

  // The sets change only after every user has been told, so two users in the same scene both hear
  // of the same newcomer.
  for (uint32_t u = 0; u < activeUsers_.GetCount(); ++u) {
    Scene* scene = activeUsers_[u]->GetScene();
    if (!scene) continue;
    const uint32_t sceneID = scene->GetID();
    for (uint32_t v = 0; v < users_.GetCount(); ++v) {
      const GamePlayer* other = users_.GetValueAt(v);
      if (other->GetSceneID() == sceneID && !scene->HasUser(other->GetUserID())) scene->AddUser(other->GetUserID());
    }
    // Removal goes from the end so that the remaining indices stay valid.
    for (uint32_t k = scene->GetUserCount(); k-- > 0;) {
      const uint32_t id = scene->GetUserAt(k);
      const GamePlayer* present = FindPlayer(id);
      if (!present || present->GetSceneID() != sceneID) scene->RemoveUser(id);
    }
  }
}

// ---- overlay movie ----

void Game::StopMovie() {
  // The host's stop callback runs on every call, even when no movie is playing.
  if (movieStop_.function) movieStop_.function(this, movieStop_.userData);
  MOVPlayer* player = Kernel::GetInstance()->GetMoviePlayer();
  if (player && player->GetInfo().platformPlayerInUse) player->StopPlatformMovie();
  if (movie_) {
    movie_->Stop();
    movie_->Release();
    movie_ = nullptr;
  }
  // Clearing the name is what the IsMovieNamed checks elsewhere read as the movie having ended.
  movieName_.Empty();
}

bool Game::PlayMovie(const String& name) {
  // Asking again for the current name changes nothing; asking for an empty name when none is
  // playing returns false.
  if (name == movieName_) return !movieName_.IsEmpty();
  StopMovie();

  MOVPlayer* player = Kernel::GetInstance()->GetMoviePlayer();
  // A host start callback takes precedence over both players, and the name is kept only if the
  // callback returns true.
  if (movieStart_.function) {
    if (movieStart_.function(this, name, movieStart_.userData)) movieName_ = name;
  } else if (!player || !player->GetInfo().platformPlayerInUse) {
    movie_ = StartOwnMovie(player, name);
    if (movie_) movieName_ = name;
  } else if (MOVMovie* movie = player->LoadMovie(name)) {
    // On the platform path, the name is kept only if the movie opened and the player is not busy;
    // the loaded movie's reference is released in either case.
    if (player->OpenMovie(movie) && !player->GetInfo().busy) movieName_ = name;
    movie->Release();
  }
  return !movieName_.IsEmpty();
}

bool Game::PlayMovieFile(const String& name) {
  if (name == movieName_) return !movieName_.IsEmpty();
  StopMovie();

  // Files always play on the engine's own player, bypassing the host callback and the platform
  // player.
  movie_ = StartOwnMovie(Kernel::GetInstance()->GetMoviePlayer(), name);
  if (movie_) movieName_ = name;
  return !movieName_.IsEmpty();
}

}  // namespace EngineCore
}  // namespace Mirovia
