// The kernel frame step and the render driver, with a renderer that records
// each pass (and can throw, as a lost driver does).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameFrameTestSupport.h"
#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GameFactory.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/HUD/HUDTree.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Rendering/Renderer.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/INPDevice.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXRenderTarget.h"

using namespace Mirovia::EngineCore;
using namespace GameFrameTestSupport;
using KernelTestSupport::LogCapture;

namespace {

// Exact warning texts, compared whole, including the spaces around the parentheses.
const char* const kMissingTarget = "Kernel::Render ( ) failed : main render target not set";
const char* const kMissingRenderer = "Kernel::Render ( ) failed : main renderer not set";
const char* const kRenderException = "Unhandled exception during render... please update your drivers.";

// What one pass saw when it was asked to draw.
struct Pass {
  Scene* scene = nullptr;
  bool layerFlag = false;
  bool withMode = false;
  uint32_t mode = 0;
  int32_t modeInteger = 0;
  float modeFloat = 0.0f;
  // Copies of the two-value array passed as group6768; the other array arguments are forwarded but
  // not recorded.
  float group6768[2] = {0.0f, 0.0f};
  // The main render target's viewport while the pass ran, which carries the user's viewport after
  // screen rotation.
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Object* activeCamera = nullptr;
  // Copied from the scene at record time, in the order the scene returns them.
  std::vector<Object*> observers;
  // HUD trees the renderer held at that moment; the tests expect 1 during a user's pass and 0
  // afterwards.
  uint32_t hudTrees = 0;
  // Lets tests see that the kernel makes a game current only for the duration of its draw.
  Game* currentGame = nullptr;
};

// Records every pass and then forwards to the base Renderer, so the real drawing path, including
// HUD handling, still runs; it also writes pass into the trace shared with the plugin, ordering
// passes against plugin events.
class RecordingRenderer : public Renderer {
 public:
  explicit RecordingRenderer(Trace* trace) : trace_(trace) {}

  std::vector<Pass> passes;
  // When set, Record throws after recording, so the kernel's handling of a failing draw can be
  // checked.
  bool throwOnDraw = false;

  void RenderScene(Scene* scene, bool layerFlag) override {
    Record(scene, layerFlag);
    // Recording comes first, so a throw in Record skips the base draw.
    Renderer::RenderScene(scene, layerFlag);
  }

  void RenderSceneWithMode(Scene* scene, int32_t modeInteger, float modeFloat, const float (&group6970)[2],
                           const float (&group6366)[4], const float (&group6768)[2], uint32_t mode,
                           bool layerFlag) override {
    Pass& pass = Record(scene, layerFlag);
    pass.withMode = true;
    pass.mode = mode;
    pass.modeInteger = modeInteger;
    pass.modeFloat = modeFloat;
    pass.group6768[0] = group6768[0];
    pass.group6768[1] = group6768[1];
    Renderer::RenderSceneWithMode(scene, modeInteger, modeFloat, group6970, group6366, group6768, mode, layerFlag);
  }

 private:
  // The snapshot is pushed before the optional throw, so a failed pass still shows up in passes
  // and the trace; the returned reference into passes is valid only until the next push_back.
  Pass& Record(Scene* scene, bool layerFlag) {
    Kernel* kernel = Kernel::GetInstance();
    Pass pass;
    pass.scene = scene;
    pass.layerFlag = layerFlag;
    kernel->GetMainRenderTarget()->GetViewport(pass.viewport);
    if (scene) {
      pass.activeCamera = scene->GetActiveCamera();
      for (Object* observer : scene->GetObservers()) pass.observers.push_back(observer);
    }
    pass.hudTrees = GetHUDTreeCount();
    pass.currentGame = kernel->GetCurrentGame();
    passes.push_back(pass);
    trace_->push_back("pass");
    // A std::runtime_error; the tests expect the kernel to turn it into the render exception
    // warning and a failsafe request.
    if (throwOnDraw) throw std::runtime_error("device lost");
    return passes.back();
  }

  Trace* trace_;
};

// A tolerance of 1e-6 is used because rotated values come from float arithmetic, such as 1 - 0.1 -
// 0.3 = 0.6; the failing index is reported.
void ExpectViewport(const float (&actual)[4], const std::vector<float>& expected) {
  ASSERT_EQ(expected.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[static_cast<size_t>(i)], 1e-6f) << "component " << i;
}

// The bare kernel: no graphics device started, no renderer given.
class KernelRenderSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = Kernel::GetInstance();
    kernel_->Init(1);
  }
  void TearDown() override { kernel_->Shutdown(); }
  Kernel* kernel_ = nullptr;
};

// Walks the render preconditions in the order the warnings appear: target first, then renderer,
// then the stopping and shut-down states.
TEST_F(KernelRenderSetupTest, RenderSaysWhatIsMissing) {
  GFXDevice* graphics = kernel_->GetGraphicsDevice();
  ASSERT_NE(graphics, nullptr);
  {
    LogCapture log;
    kernel_->Render();
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{kMissingTarget});
  }

  GFXRenderTarget* target = GFXRenderTarget::Create();
  ASSERT_NE(target, nullptr);
  kernel_->SetMainRenderTarget(target);
  // Dropping the creator's reference after handing the target over leaves exactly the kernel's
  // one.
  target->Release();
  EXPECT_EQ(target->GetRefCount(), 1u) << "the kernel holds one reference";
  {
    // The renderer is made only once the graphics device is up.
    LogCapture log;
    kernel_->Render();
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{kMissingRenderer});
    EXPECT_EQ(kernel_->GetRenderer(), nullptr);
    EXPECT_FALSE(kernel_->IsFailsafeRequested());
  }

  // Once the device is up, the next Render makes a renderer, draws and closes the frame without
  // warnings.
  ASSERT_TRUE(graphics->Initialize(64, 32));
  {
    LogCapture log;
    kernel_->Render();
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{});
    ASSERT_NE(kernel_->GetRenderer(), nullptr);
    // No current game: the fallback pass with no scene.
    EXPECT_EQ(kernel_->GetRenderer()->GetPassCount(), 1u);
    EXPECT_EQ(graphics->GetClosedFrameCount(), 1u);
  }

  {
    // Stopping or shut down: nothing is drawn and nothing said.
    kernel_->RequestStop();
    // RequestStop alone stops drawing; Shutdown then drops the renderer and target, and a Render
    // after it stays silent.
    LogCapture log;
    kernel_->Render();
    EXPECT_EQ(kernel_->GetRenderer()->GetPassCount(), 1u);
    kernel_->Shutdown();
    kernel_->Render();
    EXPECT_TRUE(log.Warnings().empty());
    EXPECT_EQ(kernel_->GetRenderer(), nullptr);
    EXPECT_EQ(kernel_->GetMainRenderTarget(), nullptr);
  }
}

class KernelFrameTest : public ::testing::Test {
 protected:
  // The plugin and the recording renderer share trace_, so plugin events and passes land in one
  // ordered list; the renderer is handed to the kernel only after the device and main target are
  // set.
  void SetUp() override {
    kernel_ = Kernel::GetInstance();
    kernel_->Init(1);
    home_ = MakeHomeDirectory();
    kernel_->SetHomeDirectory(String(home_.c_str()));
    plugin_ = std::make_unique<TracePlugin>(&trace_);
    graphics_ = kernel_->GetGraphicsDevice();
    ASSERT_NE(graphics_, nullptr);
    ASSERT_TRUE(graphics_->Initialize(64, 64));
    kernel_->SetMainRenderTarget(graphics_->GetMainRenderTarget());
    renderer_ = std::make_unique<RecordingRenderer>(&trace_);
    kernel_->SetRenderer(renderer_.get());
  }

  void TearDown() override {
    // Test-owned objects, scenes and game are released first; the renderer is detached from the
    // kernel before it is destroyed, so Shutdown never sees a freed renderer, and the plugin goes
    // only after Shutdown.
    for (Object* object : objects_) object->Release();
    for (Scene* scene : scenes_) scene->Release();
    if (game_) game_->Release();
    kernel_->SetRenderer(nullptr);
    renderer_.reset();
    kernel_->Shutdown();
    plugin_.reset();
    RemoveHomeDirectory(home_);
  }

  // A started game loaded through the game factory (kernel frames step it).
  Game* LoadFactoryGame() {
    // The game file named Frame is written under the fixture home, where the factory looks it up
    // by that name.
    EXPECT_TRUE(WriteGameFile(home_, "Frame", GameFileSpec()));
    Game* game = kernel_->GetGameFactory()->GetGame(String("Frame"));
    EXPECT_NE(game, nullptr);
    if (game) {
      EXPECT_TRUE(game->Start());
    }
    return game;
  }

  // A started game outside the factory, made current for Render.
  Game* MakeCurrentGame() {
    // Kept in game_ so TearDown releases it; a game made outside the factory is drawn only because
    // it is made current here.
    game_ = Game::Create();
    EXPECT_NE(game_, nullptr);
    EXPECT_TRUE(game_->Start());
    kernel_->SetCurrentGame(game_);
    return game_;
  }

  Object* MakeCamera() {
    Object* camera = RefCounter::AllocateObject<Object>(kMemoryObjects);
    camera->SetKindFlags(Object::kKindCamera);
    objects_.push_back(camera);
    return camera;
  }

  Scene* MakeScene(const char* name) {
    Scene* scene = RefCounter::AllocateObject<Scene>(kMemoryObjects, String(name));
    scenes_.push_back(scene);
    return scene;
  }

  // Swapping hands back everything recorded so far and leaves trace_ empty, so each check sees
  // only the events since the previous call.
  Trace TakeTrace() {
    Trace taken;
    taken.swap(trace_);
    return taken;
  }

  Kernel* kernel_ = nullptr;
  std::string home_;
  Trace trace_;
  std::unique_ptr<TracePlugin> plugin_;
  GFXDevice* graphics_ = nullptr;
  std::unique_ptr<RecordingRenderer> renderer_;
  Game* game_ = nullptr;
  std::vector<Object*> objects_;
  std::vector<Scene*> scenes_;
};

TEST_F(KernelFrameTest, EachRunningGameIsSteppedThenDrawn) {
  game_ = LoadFactoryGame();
  ASSERT_NE(game_, nullptr);
  // Drops the events from loading and starting so only the frame's own events are compared.
  TakeTrace();

  EXPECT_TRUE(kernel_->RunOneFrame());
  EXPECT_EQ(game_->GetFrameCount(), 1u);
  // The logic of the frame runs before the frame is drawn.
  EXPECT_EQ(TakeTrace(), (Trace{"plugin:frameBegin", "plugin:frameEnd", "plugin:renderBegin", "pass",
                                "plugin:renderEnd"}));
  ASSERT_EQ(renderer_->passes.size(), 1u);
  EXPECT_EQ(renderer_->passes[0].currentGame, game_);
  // The game is current only while it is drawn, and the frame leaves no extra reference behind.
  EXPECT_EQ(kernel_->GetCurrentGame(), nullptr);
  EXPECT_EQ(game_->GetRefCount(), 1u);

  // A paused game is neither stepped nor drawn; the devices still are.
  game_->Pause();
  TakeTrace();
  INPDevice* input = kernel_->GetInputDevice();
  ASSERT_NE(input, nullptr);
  // The press stays queued until a kernel frame updates the input device, which happens even when
  // the only game is paused.
  input->PushMouseButtonEvent(0, true);
  ASSERT_FALSE(input->IsMouseButtonDown(0));
  EXPECT_TRUE(kernel_->RunOneFrame());
  EXPECT_TRUE(input->IsMouseButtonDown(0)) << "the input device took its events";
  EXPECT_EQ(game_->GetFrameCount(), 1u);
  EXPECT_EQ(renderer_->passes.size(), 1u);
  EXPECT_EQ(TakeTrace(), Trace{});
}

TEST_F(KernelFrameTest, FailedRenderRaisesTheFailsafeAndTheGameGoesOn) {
  game_ = LoadFactoryGame();
  ASSERT_NE(game_, nullptr);
  GamePlayer* user = game_->FindPlayer(0);
  ASSERT_NE(user, nullptr);
  // The throw comes after the user's viewport was put on the target.
  const GamePlayer::Viewport half = {0.0f, 0.0f, 0.5f, 1.0f};
  user->SetViewport(&half);
  Renderer& renderer = *renderer_;
  // Shadows are switched on so the test can see the failure path turn them off.
  renderer.GetShadowManager().SetEnabled(true);
  GFXRenderTarget* other = GFXRenderTarget::Create();
  ASSERT_NE(other, nullptr);
  // A target other than the main one is made current first, so the test can see the kernel restore
  // whatever was current before the failed render.
  graphics_->SetCurrentRenderTarget(other);
  const uint32_t closedBefore = graphics_->GetClosedFrameCount();

  renderer_->throwOnDraw = true;
  {
    LogCapture log;
    EXPECT_TRUE(kernel_->RunOneFrame());
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{kRenderException});
  }
  EXPECT_TRUE(kernel_->IsFailsafeRequested());
  EXPECT_FALSE(renderer.GetShadowManager().IsEnabled());
  // Both lighting switches are expected at 0 when the device has the lighting capability and at 1
  // when it does not.
  EXPECT_EQ(graphics_->GetLightingSwitchA(), graphics_->HasLightingCapability() ? 0 : 1);
  EXPECT_EQ(graphics_->GetLightingSwitchB(), graphics_->HasLightingCapability() ? 0 : 1);
  EXPECT_EQ(graphics_->GetCurrentRenderTarget(), other) << "the remembered target is current again";
  EXPECT_EQ(graphics_->GetClosedFrameCount(), closedBefore) << "the failed frame's statistics stay open";
  float viewport[4];
  kernel_->GetMainRenderTarget()->GetViewport(viewport);
  // Back to the full target even though the user's half viewport was applied before the throw.
  ExpectViewport(viewport, {0.0f, 0.0f, 1.0f, 1.0f});
  EXPECT_EQ(kernel_->GetCurrentGame(), nullptr);

  // The game keeps running; the next good render clears the flag.
  renderer_->throwOnDraw = false;
  EXPECT_TRUE(kernel_->RunOneFrame());
  // A count of 2 shows the failed frame still stepped the game.
  EXPECT_EQ(game_->GetFrameCount(), 2u);
  EXPECT_FALSE(kernel_->IsFailsafeRequested());
  // Only the good frame closed, adding exactly one to the count taken before the failure.
  EXPECT_EQ(graphics_->GetClosedFrameCount(), closedBefore + 1);
  graphics_->SetCurrentRenderTarget(nullptr);
  other->Release();
}

TEST_F(KernelFrameTest, StopRequestStopsEveryGameOnce) {
  game_ = LoadFactoryGame();
  ASSERT_NE(game_, nullptr);
  ASSERT_TRUE(kernel_->RunOneFrame());
  TakeTrace();
  const size_t passes = renderer_->passes.size();

  kernel_->RequestStop();
  // RunOneFrame returns false once a stop is requested, and each running game is stopped during
  // that frame.
  EXPECT_FALSE(kernel_->RunOneFrame());
  EXPECT_FALSE(game_->IsRunning());
  EXPECT_EQ(TakeTrace(), Trace{"plugin:stopped"});
  EXPECT_EQ(renderer_->passes.size(), passes) << "nothing is drawn while stopping";

  // A second frame after the stop records nothing, so the plugin sees stopped exactly once.
  EXPECT_FALSE(kernel_->RunOneFrame());
  EXPECT_EQ(TakeTrace(), Trace{}) << "a stopped game is not stopped again";
}

TEST_F(KernelFrameTest, GameReleasedByItsQuitCallbackSurvivesItsFrame) {
  Game* game = LoadFactoryGame();
  ASSERT_NE(game, nullptr);
  // As the host does: the quit callback drops the host's reference.
  game->SetQuitCallback([](Game* quitting, void*) { quitting->Release(); }, nullptr);
  // The quit is handled inside the next frame; the factory still holds the game at this point.
  game->RequestQuit();
  ASSERT_EQ(kernel_->GetGameFactory()->GetGameCount(), 1u);

  EXPECT_TRUE(kernel_->RunOneFrame());
  EXPECT_EQ(kernel_->GetGameFactory()->GetGameCount(), 0u) << "the last reference went after the draw";
  EXPECT_EQ(kernel_->GetCurrentGame(), nullptr);
  EXPECT_EQ(renderer_->passes.size(), 1u);
  // A further frame with the game gone still succeeds.
  EXPECT_TRUE(kernel_->RunOneFrame());
}

TEST_F(KernelFrameTest, UserViewportFollowsTheScreenRotation) {
  Game* game = MakeCurrentGame();
  GamePlayer* user = game->FindPlayer(0);
  ASSERT_NE(user, nullptr);
  struct Case {
    uint32_t rotation;
    GamePlayer::Viewport viewport;
    std::vector<float> expected;
  };
  // Viewports are x, y, width, height. Rotation 1 gives x = 1 - y - h = 1 - 0.2 - 0.4 = 0.4, y = x
  // = 0.1, with width and height swapped. Rotation 2 gives x = 1 - x - w = 0.6 and y = 1 - y - h =
  // 0.4. Rotation 3 gives x = y = 0.2 and y = 1 - x - w = 0.6, again swapped.
  const Case cases[] = {
      {0, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {1, {0.1f, 0.2f, 0.3f, 0.4f}, {0.4f, 0.1f, 0.4f, 0.3f}},
      {1, {0.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.5f}},
      {2, {0.1f, 0.2f, 0.3f, 0.4f}, {0.6f, 0.4f, 0.3f, 0.4f}},
      {3, {0.1f, 0.2f, 0.3f, 0.4f}, {0.2f, 0.6f, 0.4f, 0.3f}},
      // An unknown code leaves the target's viewport as it is.
      {7, {0.1f, 0.2f, 0.3f, 0.4f}, {0.0f, 0.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rotation " + std::to_string(c.rotation));
    game->SetOption(Game::kOptionScreenRotation, c.rotation, false);
    user->SetViewport(&c.viewport);
    renderer_->passes.clear();
    kernel_->Render();
    ASSERT_EQ(renderer_->passes.size(), 1u);
    ExpectViewport(renderer_->passes[0].viewport, c.expected);
    float restored[4];
    kernel_->GetMainRenderTarget()->GetViewport(restored);
    // After each Render the target is expected back at its full viewport, whatever the rotation.
    ExpectViewport(restored, {0.0f, 0.0f, 1.0f, 1.0f});
  }
}

TEST_F(KernelFrameTest, UsersAreDrawnWithTheirCamerasAndHUDs) {
  Game* game = MakeCurrentGame();
  Scene* scene = MakeScene("Arena");
  Object* cameras[4];
  GamePlayer* users[4];
  for (uint32_t id = 0; id < 4; ++id) {
    // User 0 exists from game creation; users 1 to 3 are created, and all four share one scene,
    // each with its own camera.
    users[id] = id == 0 ? game->FindPlayer(0) : game->CreatePlayer(id, 0, 0);
    ASSERT_NE(users[id], nullptr);
    cameras[id] = MakeCamera();
    users[id]->SetScene(scene);
    users[id]->SetActiveCamera(cameras[id]);
  }
  // Only users 0 and 1 should get passes: user 2 has rendering off, and user 3 has zero width.
  users[1]->SetRenderLayer(1);
  users[2]->SetRenderingEnabled(false);
  const GamePlayer::Viewport flat = {0.0f, 0.0f, 0.0f, 1.0f};
  users[3]->SetViewport(&flat);
  TakeTrace();

  kernel_->Render();
  EXPECT_EQ(TakeTrace(), (Trace{"plugin:renderBegin", "pass", "pass", "plugin:renderEnd"}));
  ASSERT_EQ(renderer_->passes.size(), 2u);
  const Pass& first = renderer_->passes[0];
  const Pass& second = renderer_->passes[1];
  EXPECT_EQ(first.scene, scene);
  EXPECT_EQ(first.activeCamera, cameras[0]);
  // Every other user in the scene with rendering on and a camera observes
  // too, whether or not it is drawn itself.
  EXPECT_EQ(first.observers, (std::vector<Object*>{cameras[0], cameras[1], cameras[3]}));
  // The flag is true for layer 0 and false for user 1, who draws on layer 1.
  EXPECT_TRUE(first.layerFlag);
  EXPECT_EQ(first.hudTrees, 1u);
  EXPECT_EQ(second.activeCamera, cameras[1]);
  // Each pass lists its own camera first, followed by the other observers in user order.
  EXPECT_EQ(second.observers, (std::vector<Object*>{cameras[1], cameras[0], cameras[3]}));
  EXPECT_FALSE(second.layerFlag) << "user 1 draws on layer 1";
  EXPECT_FALSE(first.withMode);
  EXPECT_TRUE(users[0]->GetHUD()->HasViewport());
  EXPECT_FALSE(users[3]->GetHUD()->HasViewport()) << "a user with no width is not drawn";
  EXPECT_EQ(renderer_->GetHUDTreeCount(), 0u) << "each pass drew and dropped its HUDs";

  // Render mode 2: the mode pass with its parameters.
  game->SetOption(30, 2, false);
  // As the checks below read back, option 31 becomes modeInteger, 32 modeFloat, and 67 and 68 the
  // two group6768 values.
  game->SetOption(31, 5, false);
  game->SetOptionFloat(32, 1.5f, false);
  game->SetOptionFloat(67, 0.25f, false);
  game->SetOptionFloat(68, 0.75f, false);
  renderer_->passes.clear();
  kernel_->Render();
  ASSERT_EQ(renderer_->passes.size(), 2u);
  EXPECT_TRUE(renderer_->passes[0].withMode);
  EXPECT_EQ(renderer_->passes[0].mode, 2u);
  EXPECT_EQ(renderer_->passes[0].modeInteger, 5);
  EXPECT_EQ(renderer_->passes[0].modeFloat, 1.5f);
  EXPECT_EQ(renderer_->passes[0].group6768[0], 0.25f);
  EXPECT_EQ(renderer_->passes[0].group6768[1], 0.75f);

  // Option 25 off: nothing is drawn, the frame still closes.
  game->SetOption(Game::kOptionRenderEnabled, 0, false);
  renderer_->passes.clear();
  const uint32_t closed = graphics_->GetClosedFrameCount();
  kernel_->Render();
  EXPECT_TRUE(renderer_->passes.empty());
  // The frame still closes, adding exactly one to the closed-frame count.
  EXPECT_EQ(graphics_->GetClosedFrameCount(), closed + 1);
}

TEST_F(KernelFrameTest, GameWithoutUsersGetsOnePassWithNoScene) {
  Game* game = MakeCurrentGame();
  // User 0 was made with the game; removing it leaves the game with no users.
  game->DestroyPlayer(0);
  ASSERT_EQ(game->GetPlayerCount(), 0u);
  kernel_->Render();
  ASSERT_EQ(renderer_->passes.size(), 1u);
  EXPECT_EQ(renderer_->passes[0].scene, nullptr);
  // The pass with no scene is drawn with the layer flag set.
  EXPECT_TRUE(renderer_->passes[0].layerFlag);
}

}  // namespace
