// One game frame and the game's life cycle, traced through AI instances and
// a linked plug-in that record what reaches them.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameFrameTestSupport.h"
#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/AI/AIController.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Model/ObjectModel.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Vector3.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Sound/SNDDevice.h"

using namespace Mirovia::EngineCore;
using namespace GameFrameTestSupport;
using KernelTestSupport::LogCapture;

namespace {

// The model is created under this full path, but the messages below address it by the short name
// and the tests still expect them to reach the recorder.
const char* const kModelName = "Tests/Models/Frame";
const char* const kShortModelName = "Frame";

// Lines of the trace that contain the text.
std::vector<std::string> Matching(const Trace& trace, const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : trace) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

class GameFrameTest : public ::testing::Test {
 protected:
  // Order matters: the plug-in must be registered before Start, because games register it when
  // they start. The recorder can only be attached after Start, which is what creates player 0.
  // Clearing the trace last drops start-up lines such as "plugin:started", so every test begins
  // with an empty trace.
  void SetUp() override {
    kernel_ = Kernel::GetInstance();
    kernel_->Init(1);
    home_ = MakeHomeDirectory();
    kernel_->SetHomeDirectory(String(home_.c_str()));
    // Every recorder and the plug-in write into trace_, which gives one sequence across AI and
    // engine events.
    plugin_ = std::make_unique<TracePlugin>(&trace_);
    model_ = MakeModel(kModelName, {"onUserEnterSession", "onUserLeaveSession", "onApplicationWillPause",
                                    "onApplicationHasResumed", "onApplicationWillQuit", "onEnterFrame", "onSent",
                                    "onPosted"});
    ASSERT_NE(model_, nullptr);
    game_ = Game::Create();
    ASSERT_NE(game_, nullptr);
    ASSERT_TRUE(game_->Start());
    user_ = game_->FindPlayer(0);
    ASSERT_NE(user_, nullptr);
    recorder_ = AttachRecorder(user_, "U");
    trace_.clear();
  }

  // Each pointer is checked because an ASSERT in SetUp may have stopped it early. The game is
  // released before the object model and AI model it used, and the plug-in is unregistered before
  // the kernel shuts down.
  void TearDown() override {
    if (game_) game_->Release();
    objectModel_.reset();
    if (model_) model_->Release();
    plugin_.reset();
    kernel_->Shutdown();
    RemoveHomeDirectory(home_);
  }

  // EXPECT rather than ASSERT, so a failed attach is reported but the instance is still returned
  // to the caller.
  TraceInstance* AttachRecorder(GamePlayer* user, const char* label) {
    auto* instance = new TraceInstance(model_, label, &trace_);
    EXPECT_TRUE(user->GetAIController()->AttachAIInstance(instance));
    return instance;
  }

  // Swapping hands back every line written since the last take and leaves trace_ empty. Each check
  // therefore sees only what happened since the previous one.
  Trace TakeTrace() {
    Trace taken;
    taken.swap(trace_);
    return taken;
  }

  // The object model is made once and shared by all runtime objects of a test.
  // kNextFreeRuntimeObjectID lets the game choose the ID.
  Object* CreateRuntimeObject() {
    if (!objectModel_) objectModel_.reset(RefCounter::AllocateObject<ObjectModel>(kMemoryObjects, String("Box")));
    return game_->CreateRuntimeObject(objectModel_.get(), Game::kNextFreeRuntimeObjectID);
  }

  // The model comes from RefCounter::AllocateObject, so the unique_ptr ends it with Release
  // instead of delete.
  struct ModelRelease {
    void operator()(ObjectModel* model) const { model->Release(); }
  };

  Kernel* kernel_ = nullptr;
  std::string home_;
  Trace trace_;
  std::unique_ptr<TracePlugin> plugin_;
  AIModel* model_ = nullptr;
  Game* game_ = nullptr;
  GamePlayer* user_ = nullptr;
  TraceInstance* recorder_ = nullptr;
  std::unique_ptr<ObjectModel, ModelRelease> objectModel_;
};

// A player created before the first frame is not announced by that frame; the second frame
// announces each user to the others.
TEST_F(GameFrameTest, SessionEventsStartWithTheSecondFrame) {
  GamePlayer* second = game_->CreatePlayer(1, 0, 0);
  ASSERT_NE(second, nullptr);
  AttachRecorder(second, "V");

  EXPECT_TRUE(game_->RunOneFrame());
  EXPECT_EQ(Matching(TakeTrace(), "Session"), std::vector<std::string>{}) << "the first frame announces nobody";

  EXPECT_TRUE(game_->RunOneFrame());
  // Each recorder hears of the other player's ID, never its own: U (player 0) gets 1 and V (player
  // 1) gets 0.
  const std::vector<std::string> expected = {"U.onUserEnterSession(1)", "V.onUserEnterSession(0)"};
  EXPECT_EQ(Matching(TakeTrace(), "Session"), expected);

  // A user made and dropped between two frames is never announced.
  ASSERT_NE(game_->CreatePlayer(2, 0, 0), nullptr);
  game_->DestroyPlayer(2);
  // Player 1 leaves, so only U is told; V's recorder went with its player.
  game_->DestroyPlayer(1);
  EXPECT_TRUE(game_->RunOneFrame());
  EXPECT_EQ(Matching(TakeTrace(), "Session"), std::vector<std::string>{"U.onUserLeaveSession(1)"});

  // Announcements are not repeated on later frames.
  EXPECT_TRUE(game_->RunOneFrame());
  EXPECT_EQ(Matching(TakeTrace(), "Session"), std::vector<std::string>{});
}

// Before any frame has run, pause mutes and suspends sound and makes one finish-pending-work
// request to graphics. Resume undoes the sound state. Neither the recorder nor the plug-in hears
// about either call.
TEST_F(GameFrameTest, PauseAndResumeBeforeTheFirstFrameAnnounceNothing) {
  SNDDevice* sound = kernel_->GetSoundDevice();
  GFXDevice* graphics = kernel_->GetGraphicsDevice();
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(graphics, nullptr);

  game_->Pause();
  EXPECT_TRUE(game_->IsPaused());
  EXPECT_FALSE(game_->IsRunning());
  EXPECT_TRUE(sound->IsMuted());
  EXPECT_TRUE(sound->IsSuspended());
  EXPECT_EQ(graphics->GetFinishPendingWorkCount(), 1u);
  // The kernel has no current game outside a frame.
  EXPECT_EQ(kernel_->GetCurrentGame(), nullptr);

  game_->Resume();
  EXPECT_TRUE(game_->IsRunning());
  EXPECT_FALSE(game_->IsPaused());
  EXPECT_FALSE(sound->IsMuted());
  EXPECT_FALSE(sound->IsSuspended());
  EXPECT_EQ(TakeTrace(), Trace{});
}

// After a frame, pause reaches the AI and then the plug-in at once. Resume tells the plug-in at
// once, but onApplicationHasResumed waits for the next frame, between frameBegin and onEnterFrame.
TEST_F(GameFrameTest, PauseDeliversAtOnceAndResumeByTheNextFrame) {
  ASSERT_TRUE(game_->RunOneFrame());
  TakeTrace();

  game_->Pause();
  EXPECT_EQ(TakeTrace(), (Trace{"U.onApplicationWillPause()", "plugin:paused"}));
  // A second pause changes nothing.
  game_->Pause();
  EXPECT_EQ(TakeTrace(), Trace{});

  game_->Resume();
  EXPECT_EQ(TakeTrace(), Trace{"plugin:resumed"});
  ASSERT_TRUE(game_->RunOneFrame());
  EXPECT_EQ(TakeTrace(),
            (Trace{"plugin:frameBegin", "U.onApplicationHasResumed()", "U.onEnterFrame()", "plugin:frameEnd"}));
}

TEST_F(GameFrameTest, QuitRequestStopsTheGameAndCallsTheHost) {
  ASSERT_TRUE(game_->RunOneFrame());
  TakeTrace();
  // The callback records whether the game was still running when it was called; the expected
  // "quit:stopped" shows it runs after the stop.
  game_->SetQuitCallback(
      [](Game* game, void* userData) {
        static_cast<Trace*>(userData)->push_back(game->IsRunning() ? "quit:running" : "quit:stopped");
      },
      &trace_);

  game_->RequestQuit();
  EXPECT_TRUE(game_->IsQuitRequested());
  // The frame that handles the quit still returns true.
  EXPECT_TRUE(game_->RunOneFrame());
  EXPECT_EQ(TakeTrace(), (Trace{"U.onApplicationWillQuit()", "plugin:stopped", "quit:stopped"}));
  EXPECT_FALSE(game_->IsQuitRequested());
  EXPECT_FALSE(game_->IsRunning());
  // Stopping resets the frame count and removes every player.
  EXPECT_EQ(game_->GetFrameCount(), 0u);
  EXPECT_EQ(game_->GetPlayerCount(), 0u);
}

TEST_F(GameFrameTest, RestartRequestStopsStartsAndRunsTheFrame) {
  ASSERT_TRUE(game_->RunOneFrame());
  ASSERT_TRUE(game_->RunOneFrame());
  TakeTrace();

  // The trace that follows shows the old user hearing the quit, the game stopping and starting
  // again, and then a frame with no AI lines. The new player 0 has no recorder attached (instance
  // count 0), and the frame counter starts again from the restart, so it reads 1.
  game_->RequestRestart();
  EXPECT_TRUE(game_->RunOneFrame());
  EXPECT_EQ(TakeTrace(), (Trace{"U.onApplicationWillQuit()", "plugin:stopped", "plugin:started", "plugin:frameBegin",
                                "plugin:frameEnd"}));
  EXPECT_FALSE(game_->IsRestartRequested());
  EXPECT_TRUE(game_->IsRunning());
  EXPECT_EQ(game_->GetFrameCount(), 1u) << "the frame after the restart ran";
  GamePlayer* user = game_->FindPlayer(0);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->GetAIController()->GetAIInstanceCount(), 0u) << "the user was made afresh";
}

TEST_F(GameFrameTest, StopDeliversOnlyTheQuitEvent) {
  ASSERT_TRUE(game_->RunOneFrame());
  TakeTrace();
  // Queued for the next frame; the stop clears it.
  MessageManager* messages = game_->GetMessageManager();
  messages->PushArgumentString("onSent");
  // onSent never shows up: the stop delivers only the quit event.
  messages->SendMessage(user_, kShortModelName, MessageManager::kKindUserEvent);

  game_->Stop();
  EXPECT_EQ(TakeTrace(), (Trace{"U.onApplicationWillQuit()", "plugin:stopped"}));
  EXPECT_FALSE(game_->IsRunning());
  EXPECT_EQ(kernel_->GetCurrentGame(), nullptr);
  // A second Stop on a stopped game writes nothing.
  game_->Stop();
  EXPECT_EQ(TakeTrace(), Trace{});
}

TEST_F(GameFrameTest, FrameRunsItsStepsInOrder) {
  ASSERT_TRUE(game_->RunOneFrame());  // initialises the instance
  // The new player makes the session event that the frame's step order is checked against.
  ASSERT_NE(game_->CreatePlayer(1, 0, 0), nullptr);

  Object* listener = CreateRuntimeObject();
  Object* doomed = CreateRuntimeObject();
  ASSERT_NE(listener, nullptr);
  ASSERT_NE(doomed, nullptr);
  // The ID is kept because the object may be gone once the handler destroys it.
  const uint32_t doomedID = doomed->GetID();
  game_->SetSoundListenerObject(listener);
  listener->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 3.0f), kSpaceGlobal);

  // One event queued now, one posted with no delay: the queued one is ahead
  // of the session event of step 9, the posted one becomes due behind it.
  MessageManager* messages = game_->GetMessageManager();
  messages->PushArgumentString("onPosted");
  messages->PostMessage(user_, kShortModelName, MessageManager::kKindUserEvent, 0.0f);
  messages->PushArgumentString("onSent");
  messages->SendMessage(user_, kShortModelName, MessageManager::kKindUserEvent);

  // The handler checks which game is current during the frame, moves the listener and destroys
  // doomed. The object is still listed inside the handler and gone by frameEnd, so the destruction
  // waits until later in the frame.
  recorder_->behaviours["onEnterFrame"] = [&] {
    trace_.push_back(kernel_->GetCurrentGame() == game_ ? "current:game" : "current:other");
    listener->GetTransform().SetTranslation(Vector3(4.0f, 5.0f, 6.0f), kSpaceGlobal);
    game_->DestroyRuntimeObject(doomedID, true, true);
    trace_.push_back(game_->FindObject(doomedID, 0) ? "doomed:listed" : "doomed:gone");
  };
  // At frameEnd the sound device already holds the listener position set in the handler (4,5,6)
  // and forward (0,0,-1).
  plugin_->hook = [&](uint32_t id) {
    if (id != PluginManager::kEventFrameEnd) return;
    const Vector3& position = kernel_->GetSoundDevice()->GetListenerPosition();
    const Vector3& forward = kernel_->GetSoundDevice()->GetListenerForward();
    char text[96];
    // Adding 0 prints a negated zero as 0.
    std::snprintf(text, sizeof(text), "listener:%g,%g,%g/%g,%g,%g", position.x + 0.0f, position.y + 0.0f,
                  position.z + 0.0f, forward.x + 0.0f, forward.y + 0.0f, forward.z + 0.0f);
    trace_.push_back(text);
    trace_.push_back(game_->FindObject(doomedID, 0) ? "doomed:listed" : "doomed:gone");
  };
  // Drops the lines from creating the player and objects, so the expected trace covers only the
  // next frame.
  TakeTrace();

  EXPECT_TRUE(game_->RunOneFrame());
  // The sent message comes before the session event and the posted one (zero delay) after it, and
  // both come before onEnterFrame.
  const Trace expected = {
      "plugin:frameBegin",  "U.onSent()",    "U.onUserEnterSession(1)",
      "U.onPosted()",       "U.onEnterFrame()", "current:game",
      "doomed:listed",      "plugin:frameEnd", "listener:4,5,6/0,0,-1",
      "doomed:gone",
  };
  EXPECT_EQ(TakeTrace(), expected);
  EXPECT_EQ(kernel_->GetCurrentGame(), nullptr);
  EXPECT_EQ(kernel_->GetCurrentFrameNumber(), 1u);
  // Two frames have run, so the game counts 2, while the kernel's frame number reads 1.
  EXPECT_EQ(game_->GetFrameCount(), 2u);
}

TEST_F(GameFrameTest, HandlerMayDestroyItsOwnUserDuringTheFrame) {
  ASSERT_TRUE(game_->RunOneFrame());
  GamePlayer* second = game_->CreatePlayer(1, 0, 0);
  ASSERT_NE(second, nullptr);
  AttachRecorder(second, "V");
  // The lambda runs inside U's onEnterFrame, so U destroys its own player while its handler is
  // running. Only U's onEnterFrame is expected in that frame, with both players gone by its end.
  recorder_->behaviours["onEnterFrame"] = [&] {
    game_->DestroyPlayer(0);
    game_->DestroyPlayer(1);
  };
  TakeTrace();

  // The rest of the frame still reaches the users it held; the next one has
  // none left.
  EXPECT_TRUE(game_->RunOneFrame());
  EXPECT_EQ(Matching(TakeTrace(), "onEnterFrame"), std::vector<std::string>{"U.onEnterFrame()"});
  EXPECT_EQ(game_->GetPlayerCount(), 0u);
  EXPECT_TRUE(game_->RunOneFrame());
  EXPECT_EQ(Matching(TakeTrace(), "onEnterFrame"), std::vector<std::string>{});
}

TEST_F(GameFrameTest, SoundListenerStandsAtTheOriginWithoutAnObject) {
  // The listener is given arbitrary values before the frame, so the test can see the frame
  // overwrite them.
  kernel_->GetSoundDevice()->SetListener(Vector3(9.0f, 9.0f, 9.0f), Vector3(1.0f, 0.0f, 0.0f),
                                         Vector3(0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(game_->RunOneFrame());
  const SNDDevice* sound = kernel_->GetSoundDevice();
  // With no listener object set, the frame puts the listener at the origin, facing -Z with +Y up.
  EXPECT_EQ(sound->GetListenerPosition(), Vector3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(sound->GetListenerForward(), Vector3(0.0f, 0.0f, -1.0f));
  EXPECT_EQ(sound->GetListenerUp(), Vector3(0.0f, 1.0f, 0.0f));
}

TEST_F(GameFrameTest, SceneReleaseWaitsUntilNoUserIsInIt) {
  // The scene file goes into the home directory that SetUp registered, so AddSceneRef can load it
  // by name.
  KernelTestSupport::WriteBytes(home_ + "Scenes/Level.scn", {3, 0, 0, 0, 'B', 'w', 'X', 1});
  game_->AddSceneRef(String("Level"), 0);
  ASSERT_EQ(game_->GetSceneRefs().GetCount(), 1u);
  Scene* scene = game_->GetSceneRefs().GetValueAt(0).scene;
  ASSERT_TRUE(scene->IsLoaded());
  Object* object = CreateRuntimeObject();
  ASSERT_NE(object, nullptr);
  const uint32_t objectID = object->GetID();
  scene->AddObject(object);

  user_->SetScene(scene);
  // The release is requested while player 0 is still in the scene, so the frame must keep the
  // scene and its object.
  game_->QueueSceneRelease(scene->GetID());
  ASSERT_TRUE(game_->RunOneFrame());
  EXPECT_TRUE(scene->IsLoaded()) << "a user is still in it";
  EXPECT_NE(game_->FindObject(objectID, 0), nullptr);

  user_->SetScene(nullptr);
  // The request is made again after the user leaves; this frame unloads the scene and its runtime
  // objects.
  game_->QueueSceneRelease(scene->GetID());
  ASSERT_TRUE(game_->RunOneFrame());
  EXPECT_FALSE(scene->IsLoaded());
  EXPECT_EQ(game_->FindObject(objectID, 0), nullptr) << "its runtime objects went with it";
}

// Inherits the fixture's SetUp and trace, but this test builds a second game from a written file.
class GameShaderPreparationTest : public GameFrameTest {};

TEST_F(GameShaderPreparationTest, PreparesAtMost32EntriesOfOneListPerFrame) {
  // 70 programs, every tenth of another kind (passed over); 10 linked
  // programs, the last of another kind.
  GameFileSpec spec;
  // Every entry with i % 10 == 9 (7 of 70) gets kind 1. The expected counts show those are passed
  // over, so 63 programs are prepared.
  for (uint32_t i = 0; i < 70; ++i) spec.shaders.push_back({uint8_t(i % 10 == 9 ? 1 : 0), uint8_t(i), i, ~i});
  // Only the last link has kind 2, so 9 of the 10 linked programs are prepared.
  for (uint32_t i = 0; i < 10; ++i) spec.links.push_back({uint8_t(i == 9 ? 2 : 0), {i, i + 1, i + 2, i + 3}});
  ASSERT_TRUE(WriteGameFile(home_, "Shaders", spec));
  Game* game = Game::Create();
  ASSERT_NE(game, nullptr);
  game->SetName(String("Shaders"));
  ASSERT_TRUE(game->Load());
  ASSERT_EQ(game->GetShaderInfos().GetCount(), 70u);
  ASSERT_EQ(game->GetShaderLinks().GetCount(), 10u);
  // The fixture's game_ still exists. This game's plug-in events go into the same trace, and
  // TakeTrace drops its start-up lines.
  ASSERT_TRUE(game->Start());
  GFXDevice* graphics = kernel_->GetGraphicsDevice();
  TakeTrace();

  {
    // Without a graphics device up nothing is prepared and no logic runs.
    LogCapture log;
    // The graphics device is not initialised yet, so the frame still returns true but neither
    // prepares shaders nor runs game logic.
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_FALSE(log.HasMessage("Preloading some shaders..."));
    EXPECT_EQ(game->GetShaderInfoPrepared(), 0u);
    EXPECT_EQ(game->GetFrameCount(), 0u);
  }
  ASSERT_TRUE(graphics->Initialize(64, 64));

  struct Step {
    uint16_t infos, links;
    uint32_t programs, linkedPrograms, frameCount;
    bool preloading;
  };
  // At most 32 entries of one list are looked at per frame. Frame 1 covers entries 0..31, skipping
  // 9, 19 and 29, which gives 29 programs. Frame 2 covers up to 63 and gives 58. Frame 3 takes the
  // last 6 entries and gives 63, but does not start on the links in the same frame. Frame 4
  // prepares all 10 links, 9 of them as programs, and then runs the logic.
  const Step steps[] = {
      {32, 0, 29, 0, 0, true}, {64, 0, 58, 0, 0, true}, {70, 0, 63, 0, 0, true},
      {70, 10, 63, 9, 1, true},  // finishes the links and runs the logic
      {70, 10, 63, 9, 2, false},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    LogCapture log;
    EXPECT_TRUE(game->RunOneFrame());
    EXPECT_EQ(log.HasMessage("Preloading some shaders..."), steps[i].preloading);
    EXPECT_EQ(game->GetShaderInfoPrepared(), steps[i].infos);
    EXPECT_EQ(game->GetShaderLinkPrepared(), steps[i].links);
    EXPECT_EQ(graphics->GetPreparedProgramCount(), steps[i].programs);
    EXPECT_EQ(graphics->GetPreparedLinkedProgramCount(), steps[i].linkedPrograms);
    EXPECT_EQ(game->GetFrameCount(), steps[i].frameCount);
    // frameBegin appears only in frames where the logic ran, that is, those whose frame count is
    // not 0.
    EXPECT_EQ(Matching(TakeTrace(), "frameBegin").size(), steps[i].frameCount != 0 ? 1u : 0u);
  }
  // Only this game is released here; TearDown releases game_.
  game->Release();
}

class GameClockTest : public GameFrameTest {
 protected:
  // The game timer counts whole microseconds, so an optimised frame that
  // follows the previous one within the same microsecond measures 0 s and
  // would be clamped to the minimum whatever the time factor. Waiting for
  // the clock to tick makes a huge factor push every frame to the maximum.
  bool RunTimedFrame() {
    timeval start;
    gettimeofday(&start, nullptr);
    timeval now = start;
    while (now.tv_sec == start.tv_sec && now.tv_usec == start.tv_usec) gettimeofday(&now, nullptr);
    return game_->RunOneFrame();
  }
};

TEST_F(GameClockTest, FrameTimeIsScaledAndClamped) {
  // Any nonzero measured time times 1e9 exceeds the default maximum of 0.1 s.
  game_->SetFrameTimeFactor(1.0e9f);
  ASSERT_TRUE(RunTimedFrame());
  EXPECT_FLOAT_EQ(game_->GetFrameTime(), 0.1f) << "a long frame counts as the longest allowed";

  // A factor of 0 scales every frame to 0, which is raised to the default minimum of 0.0001 s.
  game_->SetFrameTimeFactor(0.0f);
  ASSERT_TRUE(RunTimedFrame());
  EXPECT_FLOAT_EQ(game_->GetFrameTime(), 0.0001f);

  // A frame shorter than the minimum sleeps the difference.
  game_->SetMinFrameTime(0.02f);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunTimedFrame());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The bound is 0.019 rather than 0.02 to leave room for the clock.
  EXPECT_GE(seconds, 0.019);
  // The factor is still 0 here, so the frame time is the new minimum.
  EXPECT_FLOAT_EQ(game_->GetFrameTime(), 0.02f);
  EXPECT_FLOAT_EQ(game_->GetTotalFrameTime(), 0.1f + 0.0001f + 0.02f);
}

TEST_F(GameClockTest, AverageLeavesOutTheLargestAndTheSmallest) {
  // With a huge time factor every frame lasts exactly the maximum frame time.
  game_->SetFrameTimeFactor(1.0e9f);
  game_->SetMaxFrameTime(0.07f);
  ASSERT_TRUE(RunTimedFrame());
  EXPECT_FLOAT_EQ(game_->GetAverageFrameTime(), 0.07f) << "a single sample is the average";

  // Setting the sample count empties the ring: with the 0.07 still in it, the result would be
  // 0.025 instead of 0.02. Samples 0.01, 0.03, 0.02 without 0.03 and 0.01 leave 0.02.
  game_->SetFrameTimeSampleCount(16);
  for (float seconds : {0.01f, 0.03f, 0.02f}) {
    game_->SetMaxFrameTime(seconds);
    ASSERT_TRUE(RunTimedFrame());
  }
  EXPECT_FLOAT_EQ(game_->GetAverageFrameTime(), 0.02f);

  // Smoothing: the frame time becomes the average.
  game_->SetFrameTimeSmoothing(true);
  // The ring becomes 0.01, 0.03, 0.02, 0.05. Without 0.05 and 0.01 the mean is (0.03 + 0.02) / 2 =
  // 0.025.
  game_->SetMaxFrameTime(0.05f);
  ASSERT_TRUE(RunTimedFrame());
  EXPECT_FLOAT_EQ(game_->GetAverageFrameTime(), 0.025f);
  EXPECT_FLOAT_EQ(game_->GetFrameTime(), 0.025f);
}

TEST_F(GameClockTest, SampleCountIsKeptBetween3And64) {
  game_->SetFrameTimeFactor(1.0e9f);
  game_->SetFrameTimeSampleCount(1);  // three samples kept
  for (float seconds : {0.01f, 0.03f, 0.02f, 0.05f}) {
    game_->SetMaxFrameTime(seconds);
    ASSERT_TRUE(RunTimedFrame());
  }
  // 0.01 has left the ring: 0.03, 0.02, 0.05 without 0.05 and 0.02.
  EXPECT_FLOAT_EQ(game_->GetAverageFrameTime(), 0.03f);

  game_->SetFrameTimeSampleCount(1000);  // 64 samples kept
  for (int i = 0; i < 64; ++i) {
    game_->SetMaxFrameTime(i == 0 ? 0.09f : 0.01f + 0.0001f * static_cast<float>(i));
    ASSERT_TRUE(RunTimedFrame());
  }
  game_->SetMaxFrameTime(0.5f);
  ASSERT_TRUE(RunTimedFrame());
  // The ring holds the last 64: 0.0101 ... 0.0163 and 0.5; the 0.09 of the
  // first frame dropped out, so the mean is that of 0.0102 ... 0.0163.
  float sum = 0.0f;
  // i from 2 to 63 gives exactly the 62 values 0.0102 ... 0.0163. The tolerance absorbs float
  // summation order.
  for (int i = 2; i < 64; ++i) sum += 0.01f + 0.0001f * static_cast<float>(i);
  EXPECT_NEAR(game_->GetAverageFrameTime(), sum / 62.0f, 1e-6f);
}

TEST_F(GameClockTest, SettersKeepTheirBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    // Pointers to members let one table drive every setter and getter pair.
    void (Game::*set)(float);
    float (Game::*get)() const;
    float value;
    float expected;
  };
  const Case cases[] = {
      {"min below", &Game::SetMinFrameTime, &Game::GetMinFrameTime, 0.0f, 0.0001f},
      {"min NaN", &Game::SetMinFrameTime, &Game::GetMinFrameTime, nan, 0.0001f},
      {"min kept", &Game::SetMinFrameTime, &Game::GetMinFrameTime, 0.5f, 0.5f},
      {"max above", &Game::SetMaxFrameTime, &Game::GetMaxFrameTime, 5.0f, 1.0f},
      {"max NaN", &Game::SetMaxFrameTime, &Game::GetMaxFrameTime, nan, 1.0f},
      {"max kept", &Game::SetMaxFrameTime, &Game::GetMaxFrameTime, 0.25f, 0.25f},
      {"factor below", &Game::SetFrameTimeFactor, &Game::GetFrameTimeFactor, -2.0f, 0.0f},
      {"factor NaN", &Game::SetFrameTimeFactor, &Game::GetFrameTimeFactor, nan, 0.0f},
      {"total below", &Game::SetTotalFrameTime, &Game::GetTotalFrameTime, -1.0f, 0.0f},
      {"total kept", &Game::SetTotalFrameTime, &Game::GetTotalFrameTime, 12.5f, 12.5f},
  };
  // All cases run on the same game, so later cases see earlier values; the minimum is still 0.5
  // when the maximum cases run. Exact equality is used because each clamp yields a constant.
  for (const Case& c : cases) {
    (game_->*c.set)(c.value);
    EXPECT_EQ((game_->*c.get)(), c.expected) << c.name;
  }
}

}  // namespace
