// Users of a game: creation and ids, the session tables, drawing order,
// scenes and presence, renaming, environments and captured sound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/HUD/HUDTree.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "HighLevel/Scene/SceneFactory.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Sound/SNDDevice.h"

namespace {

using namespace GameTestSupport;

// Records the handlers that reach it as "<label>.<handler>(<numbers>)".
class RecordingInstance : public AIInstance {
 public:
  // The trace pointer is not owned here; the fixture passes its own trace_, which outlives every
  // instance made in a test.
  RecordingInstance(AIModel* model, std::string label, std::vector<std::string>* trace)
      : AIInstance(model), label_(std::move(label)), trace_(trace) {}

 protected:
  // Builds one line per handler call from the label, the handler name and each argument's number
  // value, e.g. label "zero", handler onUserIDChange with 0 and 9 gives
  // "zero.onUserIDChange(0,9)"; it returns true whatever the handler.
  bool RunHandler(const char* name, uint32_t count, const AIVariable* arguments) override {
    std::string line = label_ + "." + name + "(";
    for (uint32_t i = 0; i < count; ++i) {
      // A comma goes before every argument but the first, and the cast truncates, so a number 2.7
      // would be recorded as 2.
      line += (i ? "," : "") + std::to_string(static_cast<int>(arguments[i].GetNumberValue()));
    }
    trace_->push_back(line + ")");
    return true;
  }
  // State functions are accepted without recording anything, so only handler calls reach the
  // trace.
  bool RunStateFunction(int32_t, StateFunction) override { return true; }

 private:
  std::string label_;
  std::vector<std::string>* trace_;
};

// Keeps the array's order, so comparing against a vector checks the order of the users as well as
// which users are present.
std::vector<uint32_t> IDs(const Array<GamePlayer*, kMemoryMisc>& users) {
  std::vector<uint32_t> ids;
  for (GamePlayer* user : users) ids.push_back(user->GetUserID());
  return ids;
}

class GamePlayerTest : public ::testing::Test {
 protected:
  // The kernel is initialised before the game is created, and TearDown releases the game before
  // the models and the kernel go away.
  void SetUp() override {
    kernel_ = std::make_unique<KernelHome>();
    game_ = Game::Create();
  }
  void TearDown() override {
    // A test that releases the game itself sets game_ to null so it is not released twice here.
    if (game_) game_->Release();
    kernel_->ReleaseModels();
    kernel_.reset();
  }

  GamePlayer* Create(uint32_t id) {
    // Both further ids are left to the game to choose as next free runtime ids; for the current
    // user the main object then gets 0x80000008.
    return game_->CreatePlayer(id, Game::kNextFreeRuntimeObjectID, Game::kNextFreeRuntimeObjectID);
  }

  // A model that handles the given engine events, attached to the user as a
  // recording instance.
  void Listen(GamePlayer* user, const std::string& label, const std::vector<const char*>& handlers) {
    // The label goes into the model name so each listener gets its own model; KernelHome remembers
    // it and TearDown releases it through ReleaseModels.
    AIModel* model = kernel_->MakeAIModel("Listener" + label);
    for (const char* handler : handlers) model->AddHandler(handler);
    // Each call adds one more instance, so a user can carry several listeners, each recording
    // under its own label into the shared trace.
    user->GetAIController()->AttachAIInstance(new RecordingInstance(model, label, &trace_));
  }

  // Delivery finds its targets in the kernel's current game, as in a frame.
  void Flush() {
    // The current game is cleared again afterwards so no test leaves one set on the kernel.
    Kernel::GetInstance()->SetCurrentGame(game_);
    game_->GetMessageManager()->Flush();
    Kernel::GetInstance()->SetCurrentGame(nullptr);
  }
  void DeliverPosted() {
    // Advances delayed messages by 0.03, the game's default frame time, before flushing; posted
    // messages such as the scene entry only reach the trace through this path.
    game_->GetMessageManager()->AdvanceDelayedMessages(0.03f);
    Flush();
  }

  std::unique_ptr<KernelHome> kernel_;
  Game* game_ = nullptr;
  // Every recording instance of a test appends here, in delivery order.
  std::vector<std::string> trace_;
};

TEST_F(GamePlayerTest, TheNextFreeIdIsTheHighestFreeFromTheCountDown) {
  ASSERT_NE(Create(0), nullptr);
  ASSERT_NE(Create(2), nullptr);
  // With users 0 and 2 the count is 2, which is taken, so the next free id counts down to 1.
  EXPECT_EQ(Create(Game::kNextFreeUserID)->GetUserID(), 1u);
  // Leaves users 0 and 1.
  game_->DestroyPlayer(2);
  // Users 0 and 1: the count itself is free.
  EXPECT_EQ(Create(Game::kNextFreeUserID)->GetUserID(), 2u);
  // An existing id gives the existing user.
  EXPECT_EQ(Create(1), game_->FindPlayer(1));
  // Users 0, 1 and 2: asking again for id 1 added no user.
  EXPECT_EQ(game_->GetPlayerCount(), 3u);
}

// A new user holds one reference, has rendering enabled as its only flag, and a preload status of
// -1 until a preload starts.
TEST_F(GamePlayerTest, ConstructionValues) {
  GamePlayer* user = Create(3);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->GetRefCount(), 1u);
  EXPECT_EQ(user->GetFlags(), uint32_t(GamePlayer::kFlagRenderingEnabled));
  EXPECT_EQ(user->GetGame(), game_);
  EXPECT_EQ(user->GetRenderOrder(), 127);
  EXPECT_EQ(user->GetRenderLayer(), 0);
  EXPECT_EQ(user->GetViewport().width, 1.0f);
  EXPECT_STREQ(user->GetEnvironmentName().GetBuffer(), "Default");
  ASSERT_NE(user->GetHUD(), nullptr);
  EXPECT_EQ(user->GetHUD()->GetOwner(), user);
  ASSERT_NE(user->GetAIController(), nullptr);
  EXPECT_EQ(user->GetScenePreloadStatus(), -1.0f);
}

// Only user 0, the current user id of a new game, receives the loaded file's AI models, main
// object and environment.
TEST_F(GamePlayerTest, TheCurrentUserGetsTheModelsObjectsAndEnvironment) {
  kernel_->MakeAIModel("Brain");
  kernel_->MakeAIModel("Sidekick");
  kernel_->MakeObjectModelFile("UserMain");
  kernel_->MakeObjectModelFile("UserCamera");
  GameFileSpec spec;
  spec.aiModels = {"Brain", "Sidekick"};
  spec.mainModel = "UserMain";
  spec.cameraModel = "UserCamera";
  spec.environment = {{"Lives", 1, 3.0f, "", false}};
  // A version 18 file with two AI models, a main and a camera object model, and one number
  // variable Lives set to 3.
  WriteFile(kernel_->GamePath("Users"), BuildGameFile(spec, 18));
  game_->SetName("Users");
  ASSERT_TRUE(game_->Load());

  LogCapture log;
  // User 7 is not the current user, so it gets no instances, no object and no variables, and no
  // runtime object is made.
  GamePlayer* other = Create(7);
  EXPECT_EQ(other->GetAIController()->GetAIInstanceCount(), 0u);
  EXPECT_EQ(other->GetMainObject(), nullptr);
  EXPECT_EQ(other->GetEnvironmentVariables().GetCount(), 0u);
  EXPECT_EQ(game_->GetRuntimeObjectCount(), 0u);

  // The AI instances keep the order the file lists the models in.
  GamePlayer* current = Create(0);
  ASSERT_EQ(current->GetAIController()->GetAIInstanceCount(), 2u);
  EXPECT_STREQ(current->GetAIController()->GetAIInstanceAt(0)->GetModel()->GetName().GetBuffer(), "Brain");
  EXPECT_STREQ(current->GetAIController()->GetAIInstanceAt(1)->GetModel()->GetName().GetBuffer(), "Sidekick");
  ASSERT_NE(current->GetMainObject(), nullptr);
  // The main object takes the first free runtime id because Create leaves the id to the game.
  EXPECT_EQ(current->GetMainObject()->GetID(), 0x80000008u);
  EXPECT_TRUE(current->GetMainObject()->IsUserObject());
  // Both objects are made; the camera one is refused as it has no camera.
  EXPECT_EQ(game_->GetRuntimeObjectCount(), 2u);
  EXPECT_EQ(current->GetCameraObject(), nullptr);
  ASSERT_NE(current->GetEnvironmentVariables().Find("Lives"), nullptr);
  EXPECT_EQ(current->GetEnvironmentVariables().Find("Lives")->GetNumberValue(), 3.0f);
  EXPECT_TRUE(log.HasMessage("Created player 7"));
  EXPECT_TRUE(log.HasMessage("Created player 0"));

  // The user's main object goes with it; the refused camera object stays a
  // plain runtime object until the reset.
  game_->DestroyPlayer(0);
  // From two runtime objects to one: only the camera-model object is left.
  EXPECT_EQ(game_->GetRuntimeObjectCount(), 1u);
  EXPECT_EQ(game_->FindObject(0x80000008u, 0), nullptr);
  EXPECT_TRUE(log.HasMessage("Destroyed player 0"));
}

TEST_F(GamePlayerTest, SessionTablesForgetUsersThatCameAndWentBetweenFrames) {
  Create(1);
  Create(2);
  // Neither user has been announced yet, so both sit in the entering table.
  EXPECT_EQ(game_->GetUsersEnteringSession().GetCount(), 2u);
  game_->DestroyPlayer(2);
  // A user that came and went before any announcement leaves no trace in either table.
  EXPECT_EQ(game_->GetUsersEnteringSession().GetCount(), 1u);
  EXPECT_EQ(game_->GetUsersLeavingSession().GetCount(), 0u);

  // Once announced, a departure is recorded.
  game_->AnnounceUsersEnteringSession();
  EXPECT_EQ(game_->GetUsersEnteringSession().GetCount(), 0u);
  // Now that user 1 was announced, its departure is kept, keyed by its user id.
  game_->DestroyPlayer(1);
  ASSERT_EQ(game_->GetUsersLeavingSession().GetCount(), 1u);
  EXPECT_EQ(game_->GetUsersLeavingSession().GetKeyAt(0), 1u);
}

TEST_F(GamePlayerTest, RenderOrderDescendingThenIdAscending) {
  GamePlayer* a = Create(1);
  GamePlayer* b = Create(2);
  GamePlayer* c = Create(3);
  // All three share the default order, so the id decides.
  EXPECT_EQ(IDs(game_->GetRenderUsers()), (std::vector<uint32_t>{1, 2, 3}));
  b->SetRenderOrder(200);
  // Order 200 beats the default, so user 2 comes first.
  EXPECT_EQ(IDs(game_->GetRenderUsers()), (std::vector<uint32_t>{2, 1, 3}));
  a->SetRenderOrder(10);
  // Order 10 sends user 1 after user 3: 200, 127, 10.
  EXPECT_EQ(IDs(game_->GetRenderUsers()), (std::vector<uint32_t>{2, 3, 1}));
  c->SetLocal(false);
  // A non-local user leaves both lists; the active list stays in id order rather than render
  // order.
  EXPECT_EQ(IDs(game_->GetActiveUsers()), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(IDs(game_->GetRenderUsers()), (std::vector<uint32_t>{2, 1}));
  c->SetLocal(true);
  // Back to local, user 3 returns to its id slot in the active list.
  EXPECT_EQ(IDs(game_->GetActiveUsers()), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(GamePlayerTest, EnteringASceneIsAnnouncedToTheLocalUsersAlreadyThere) {
  kernel_->MakeSceneFile("Room");
  // The factory hands the test a reference, which it releases at the end.
  Scene* room = Kernel::GetInstance()->GetSceneFactory()->GetScene("Room");
  ASSERT_NE(room, nullptr);
  GamePlayer* first = Create(1);
  GamePlayer* second = Create(2);
  Listen(first, "first", {"onUserEnterScene"});
  Listen(second, "second", {"onUserEnterScene"});
  int changes = 0;
  // A capture-free lambda, so it converts to the callback's function pointer; the counter travels
  // through the void* argument.
  game_->SetPlayerSceneChangedCallback([](GamePlayer*, void* counter) { ++*static_cast<int*>(counter); }, &changes);

  first->SetScene(room);
  // Only users already in the scene hear of a newcomer: first entered an empty room, so only first
  // is told about user 2.
  second->SetScene(room);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(first->GetSceneID(), room->GetID());
  EXPECT_TRUE(room->HasUser(1));
  EXPECT_TRUE(room->HasUser(2));
  // The announcement is posted, not delivered, until the delayed messages advance.
  EXPECT_TRUE(trace_.empty());
  DeliverPosted();
  // The argument is the id of the user who entered.
  EXPECT_EQ(trace_, (std::vector<std::string>{"first.onUserEnterScene(2)"}));
  EXPECT_TRUE(game_->IsSceneInUse(room->GetID()));

  // The same scene again only cancels a preload.
  second->SetScene(room);
  // The counter stays at 2: no scene change was reported.
  EXPECT_EQ(changes, 2);
  first->SetScene(nullptr);
  second->SetScene(nullptr);
  EXPECT_EQ(first->GetSceneID(), 0u);
  // The scene counts as in use only while some user is in it.
  EXPECT_FALSE(game_->IsSceneInUse(room->GetID()));
  // Once both users have left, only the reference taken through the factory remains.
  EXPECT_EQ(room->GetRefCount(), 1u);
  room->Release();
}

TEST_F(GamePlayerTest, RenamingAUser) {
  GamePlayer* user = Create(0);
  Create(5);
  Listen(user, "zero", {"onUserIDChange"});
  LogCapture log;
  // Id 5 is taken, so the rename fails and neither the user nor the current id changes.
  EXPECT_FALSE(game_->ChangeUserID(0, 5));
  EXPECT_EQ(user->GetUserID(), 0u);
  EXPECT_EQ(game_->GetCurrentUserID(), 0u);

  // Renaming the current user moves the current id with it and re-keys the lookup and the entering
  // table.
  EXPECT_TRUE(game_->ChangeUserID(0, 9));
  EXPECT_EQ(user->GetUserID(), 9u);
  EXPECT_EQ(game_->FindPlayer(9), user);
  EXPECT_EQ(game_->FindPlayer(0), nullptr);
  EXPECT_EQ(game_->GetCurrentUserID(), 9u);
  EXPECT_NE(game_->GetUsersEnteringSession().Find(9), nullptr);
  EXPECT_EQ(game_->GetUsersEnteringSession().Find(0), nullptr);
  EXPECT_TRUE(log.HasMessage("Changed user ID from 0 to 9"));
  // A plain flush is enough here, unlike the scene entry; the handler receives the old id, then
  // the new one.
  Flush();
  EXPECT_EQ(trace_, (std::vector<std::string>{"zero.onUserIDChange(0,9)"}));
  // Renaming to the same id, or from an id no user has, still reports success.
  EXPECT_TRUE(game_->ChangeUserID(9, 9));
  EXPECT_TRUE(game_->ChangeUserID(40, 41));
}

TEST_F(GamePlayerTest, ApplicationEventsReachTheHandlersThatWantThem) {
  GamePlayer* user = Create(0);
  Listen(user, "a", {"onApplicationWillPause"});
  // Listener b handles nothing, so the event gives it no trace line.
  Listen(user, "b", {});
  LogCapture log;
  game_->SendApplicationEvent("onApplicationWillPause");
  Flush();
  EXPECT_EQ(trace_, (std::vector<std::string>{"a.onApplicationWillPause()"}));
  EXPECT_TRUE(log.HasMessage("Sent application message: onApplicationWillPause to user: 0"));
}

// Shared with the callbacks through their data pointer; answer lets the test switch what save and
// load report.
struct HostCalls {
  int saves = 0;
  int loads = 0;
  bool answer = true;
  std::string lastEnvironment;
  std::string lastVariable;
};

TEST_F(GamePlayerTest, EnvironmentsThroughTheHostCallbacks) {
  GamePlayer* user = Create(0);
  // With no host callbacks set, saving and loading fail.
  EXPECT_FALSE(user->SaveEnvironment());
  EXPECT_FALSE(user->LoadEnvironment("Profile"));
  EXPECT_FALSE(user->SaveEnvironmentVariable("x"));

  HostCalls host;
  game_->SetPlayerEnvironmentSaveCallback(
      [](GamePlayer*, const String& environment, void* data) {
        HostCalls* calls = static_cast<HostCalls*>(data);
        ++calls->saves;
        calls->lastEnvironment = environment.GetBuffer();
        return calls->answer;
      },
      &host);
  game_->SetPlayerEnvironmentLoadCallback(
      [](GamePlayer*, const String& environment, void* data) {
        HostCalls* calls = static_cast<HostCalls*>(data);
        ++calls->loads;
        calls->lastEnvironment = environment.GetBuffer();
        return calls->answer;
      },
      &host);
  game_->SetPlayerEnvironmentVariableSaveCallback(
      [](GamePlayer*, const String&, const String& variable, void* data) {
        static_cast<HostCalls*>(data)->lastVariable = variable.GetBuffer();
        return true;
      },
      &host);

  EXPECT_TRUE(user->SaveEnvironment());
  // Saving uses the user's current environment name, "Default" for a new user.
  EXPECT_EQ(host.lastEnvironment, "Default");
  // A successful save leaves status 1; a failed one leaves -1 and the state back at idle.
  EXPECT_EQ(user->GetEnvironment().saveStatus, 1);
  EXPECT_TRUE(user->LoadEnvironment("Profile"));
  EXPECT_EQ(host.lastEnvironment, "Profile");
  // A successful load takes on the loaded environment's name.
  EXPECT_STREQ(user->GetEnvironmentName().GetBuffer(), "Profile");
  EXPECT_EQ(user->GetEnvironment().loadStatus, 1);
  host.answer = false;
  EXPECT_FALSE(user->SaveEnvironment());
  EXPECT_EQ(user->GetEnvironment().saveStatus, -1);
  EXPECT_EQ(user->GetEnvironment().state, uint32_t(GamePlayer::kEnvironmentIdle));
  EXPECT_TRUE(user->SaveEnvironmentVariable("Score"));
  EXPECT_EQ(host.lastVariable, "Score");
  // No variable load callback was set, so this load fails.
  EXPECT_FALSE(user->LoadEnvironmentVariable("Score"));

  AIVariable value;
  value.SetStringValue("abc");
  // The value is stored as a copy: changing it afterwards leaves the stored string at "abc".
  AIVariable* stored = user->SetEnvironmentVariable("Name", value);
  ASSERT_NE(stored, nullptr);
  value.SetStringValue("changed");
  EXPECT_STREQ(stored->GetStringValue().GetBuffer(), "abc");
  // An existing name gives back the same entry, without adding one.
  EXPECT_EQ(user->GetOrAddEnvironmentVariable("Name"), stored);
  ASSERT_NE(user->GetOrAddEnvironmentVariable("New"), nullptr);
  EXPECT_EQ(user->GetEnvironmentVariables().GetCount(), 2u);
  user->RemoveEnvironmentVariable("Name");
  // Index 5 is past the single remaining entry, and the count stays at 1.
  user->RemoveEnvironmentVariableAt(5);
  EXPECT_EQ(user->GetEnvironmentVariables().GetCount(), 1u);
  user->ClearEnvironment();
  EXPECT_EQ(user->GetEnvironmentVariables().GetCount(), 0u);
}

TEST_F(GamePlayerTest, RecipientListChangesSetTheFlag) {
  GamePlayer* user = Create(0);
  EXPECT_TRUE(user->AddToIDList(4));
  // A duplicate id is refused.
  EXPECT_FALSE(user->AddToIDList(4));
  EXPECT_NE(user->GetFlags() & GamePlayer::kFlagRecipientsChanged, 0u);
  user->ClearRecipientsChanged();
  // Removing an id that is not listed leaves the flag clear.
  user->RemoveFromIDList(8);
  EXPECT_EQ(user->GetFlags() & GamePlayer::kFlagRecipientsChanged, 0u);
  user->RemoveFromIDList(4);
  EXPECT_NE(user->GetFlags() & GamePlayer::kFlagRecipientsChanged, 0u);
  EXPECT_EQ(user->GetIDList().GetCount(), 0u);
}

TEST_F(GamePlayerTest, CapturedSoundIsHandedOverOnce) {
  GamePlayer* user = Create(0);
  SNDDevice* sound = Kernel::GetInstance()->GetSoundDevice();
  ASSERT_NE(sound, nullptr);
  Buffer out;
  uint8_t formatA = 0;
  uint16_t formatB = 0;
  // Nothing is captured before recording starts.
  EXPECT_FALSE(user->ReadCapturedSound(out, formatA, formatB));
  sound->StartRecording(2, 8000);
  // Recording has started but the buffer is still empty, so there is nothing to hand over.
  EXPECT_FALSE(user->ReadCapturedSound(out, formatA, formatB));
  const uint8_t bytes[] = {1, 2, 3};
  // Bytes are appended straight into the device's capture buffer, standing in for recorded sound.
  sound->GetCaptureBuffer().AppendBytes(3, bytes);
  EXPECT_TRUE(user->ReadCapturedSound(out, formatA, formatB));
  EXPECT_EQ(out.GetSize(), 3u);
  // The format values are the two numbers given to StartRecording.
  EXPECT_EQ(formatA, 2);
  EXPECT_EQ(formatB, 8000);
  // Reading drains the device buffer, so the next read finds nothing.
  EXPECT_EQ(sound->GetCaptureBuffer().GetSize(), 0u);
  EXPECT_FALSE(user->ReadCapturedSound(out, formatA, formatB));
}

TEST_F(GamePlayerTest, PreloadingAScene) {
  kernel_->MakeSceneFile("Next");
  Scene* next = Kernel::GetInstance()->GetSceneFactory()->GetScene("Next");
  ASSERT_NE(next, nullptr);
  // An unloaded scene gives the preload something to do.
  next->SetLoaded(false);
  GamePlayer* user = Create(0);
  EXPECT_TRUE(user->PreloadScene(next, false, false));
  // Asking again for the scene already being preloaded also succeeds.
  EXPECT_TRUE(user->PreloadScene(next, false, false));
  EXPECT_EQ(user->GetScenePreloadStatus(), 0.0f);
  user->UpdateScenePreload();
  // One update moves the status from 0 to 1 for this header-only scene.
  EXPECT_EQ(user->GetScenePreloadStatus(), 1.0f);
  user->SetScene(next);
  // Entering the preloaded scene ends the preload.
  EXPECT_EQ(user->GetPreloadingScene(), nullptr);
  // The user's current scene cannot be preloaded.
  EXPECT_FALSE(user->PreloadScene(next, false, false));
  user->SetScene(nullptr);
  next->Release();
}

}  // namespace
