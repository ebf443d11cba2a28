// A game's own state: construction, runtime objects and their ids, scenes,
// kept models and resources, the id hash and the file name.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Model/ObjectModel.h"
#include "HighLevel/Model/ObjectModelFactory.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/CRC32.h"

namespace {

using namespace GameTestSupport;

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = std::make_unique<KernelHome>();
    kernel_->MakeObjectModelFile("Box");
    // The test holds its own reference to the model and releases it in TearDown after the game.
    model_ = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel("Box");
    ASSERT_NE(model_, nullptr);
    game_ = Game::Create();
  }
  void TearDown() override {
    if (game_) game_->Release();
    if (model_) model_->Release();
    kernel_.reset();
  }

  std::unique_ptr<KernelHome> kernel_;
  ObjectModel* model_ = nullptr;
  Game* game_ = nullptr;
};

TEST_F(GameTest, ConstructionValues) {
  EXPECT_EQ(game_->GetRefCount(), 1u);
  EXPECT_EQ(game_->GetNextRuntimeObjectID(), 0x80000008u);
  EXPECT_FLOAT_EQ(game_->GetFrameTime(), 0.03f);
  EXPECT_FLOAT_EQ(game_->GetAverageFrameTime(), 0.03f);
  EXPECT_FLOAT_EQ(game_->GetMinFrameTime(), 0.0001f);
  EXPECT_FLOAT_EQ(game_->GetMaxFrameTime(), 0.1f);
  EXPECT_FLOAT_EQ(game_->GetFrameTimeFactor(), 1.0f);
  EXPECT_EQ(game_->GetCurrentUserID(), 0u);
  EXPECT_FALSE(game_->IsRunning());
  EXPECT_NE(game_->GetMessageManager(), nullptr);
  EXPECT_NE(game_->GetScriptContext(), nullptr);
  EXPECT_EQ(game_->GetTagMode(), Kernel::GetInstance()->GetFileTagMode());
  // The plugin directory sits under the kernel's home.
  EXPECT_EQ(std::string(game_->GetPluginDirectory().GetBuffer()), kernel_->Home() + "Plugins/");
  // Client flag 1: the directory stays empty until a file name is set.
  EXPECT_TRUE(game_->GetDirectory().IsEmpty());
}

TEST(GameWithoutClientTest, TheDirectoryIsTheHomeDirectory) {
  // With client flag 0 the directory is the home directory at once, unlike flag 1, where it stays
  // empty.
  KernelHome kernel(0);
  Game* game = Game::Create();
  EXPECT_EQ(std::string(game->GetDirectory().GetBuffer()), kernel.Home());
  game->Release();
}

TEST_F(GameTest, RuntimeObjectIdsStartAfterTheReservedOnes) {
  Object* first = game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetID(), 0x80000008u);
  Object* second = game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetID(), 0x80000009u);
  // The next free id is always one past the highest id handed out.
  EXPECT_EQ(game_->GetNextRuntimeObjectID(), 0x8000000Au);

  // An explicit id moves the next free one past it; a lower one does not.
  Object* far = game_->CreateRuntimeObject(model_, 0x80000100u);
  ASSERT_NE(far, nullptr);
  // 0x80000100 moves the next free id to 0x80000101.
  EXPECT_EQ(game_->GetNextRuntimeObjectID(), 0x80000101u);
  ASSERT_NE(game_->CreateRuntimeObject(model_, 0x80000050u), nullptr);
  // 0x80000050 is below the next free id, so it stays put.
  EXPECT_EQ(game_->GetNextRuntimeObjectID(), 0x80000101u);

  // The table's reference is the only one.
  EXPECT_EQ(first->GetRefCount(), 1u);
  EXPECT_EQ(game_->FindObject(0x80000008u, 0), first);
  // Four objects: two chosen by the game, two by id.
  EXPECT_EQ(game_->GetRuntimeObjectCount(), 4u);

  game_->Reset();
  EXPECT_EQ(game_->GetRuntimeObjectCount(), 0u);
  // Reset brings the counter back to its construction value, so ids start over.
  EXPECT_EQ(game_->GetNextRuntimeObjectID(), 0x80000008u);
  Object* again = game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetID(), 0x80000008u);
}

TEST_F(GameTest, RuntimeObjectCreationFailures) {
  struct Case {
    const char* label;
    bool useModel;
    uint32_t id;
    const char* warning;
  };
  // Occupies 0x80000010 for the "id in use" case.
  ASSERT_NE(game_->CreateRuntimeObject(model_, 0x80000010u), nullptr);
  const Case cases[] = {
      {"no runtime flag", true, 0x10u, "Trying to create a runtime object without the ID runtime flag... ignored"},
      {"no model", false, Game::kNextFreeRuntimeObjectID,
       "Could not create a runtime object : model not found or object pool is full..."},
      {"id in use", true, 0x80000010u, "Could not create a runtime object : ID already in use..."},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case that caused it.
    SCOPED_TRACE(c.label);
    LogCapture log;
    // Each case returns null and logs its own warning.
    EXPECT_EQ(game_->CreateRuntimeObject(c.useModel ? model_ : nullptr, c.id), nullptr);
    EXPECT_TRUE(log.HasWarning(c.warning));
  }
  // Only the object made before the cases remains.
  EXPECT_EQ(game_->GetRuntimeObjectCount(), 1u);
}

TEST_F(GameTest, DeferredDeletionKeepsTheObjectUntilTheEndOfTheFrame) {
  Object* object = game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID);
  ASSERT_NE(object, nullptr);
  const uint32_t id = object->GetID();
  // A deferred destroy keeps the object findable and marks it, queueing its id for the end of the
  // frame.
  EXPECT_TRUE(game_->DestroyRuntimeObject(id, true, true));
  EXPECT_EQ(game_->FindObject(id, 0), object);
  EXPECT_TRUE(object->IsPendingDeletion());
  ASSERT_EQ(game_->GetRuntimeObjectsToDelete().GetCount(), 1u);
  EXPECT_EQ(game_->GetRuntimeObjectsToDelete()[0], id);
  // A second deferred deletion queues nothing more.
  EXPECT_TRUE(game_->DestroyRuntimeObject(id, true, true));
  // The queue still holds the id only once.
  EXPECT_EQ(game_->GetRuntimeObjectsToDelete().GetCount(), 1u);

  // An immediate destroy removes it from the table at once; a second one finds nothing and fails.
  EXPECT_TRUE(game_->DestroyRuntimeObject(id, false, true));
  EXPECT_EQ(game_->FindObject(id, 0), nullptr);
  EXPECT_FALSE(game_->DestroyRuntimeObject(id, false, true));

  LogCapture log;
  // 0x42 is refused with a warning and nothing is destroyed.
  EXPECT_FALSE(game_->DestroyRuntimeObject(0x42u, false, false));
  EXPECT_TRUE(log.HasWarning("Trying to delete a non-runtime object... ignored"));
}

TEST_F(GameTest, GroupsDestroyTheirChildrenOnlyWhenRecursive) {
  for (const bool recursive : {true, false}) {
    SCOPED_TRACE(recursive ? "recursive" : "not recursive");
    // Clears what the previous pass left, so both passes count from zero.
    game_->DestroyAllRuntimeObjects();
    Object* parent = game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID);
    Object* kid = game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(kid, nullptr);
    ASSERT_TRUE(parent->AddChild(kid));
    const uint32_t kidID = kid->GetID();

    // Immediate, with the child destroyed only on the recursive pass.
    EXPECT_TRUE(game_->DestroyRuntimeObject(parent->GetID(), false, recursive));
    EXPECT_EQ(game_->GetRuntimeObjectCount(), recursive ? 0u : 1u);
    Object* left = game_->FindObject(kidID, 0);
    EXPECT_EQ(left != nullptr, !recursive);
    if (left) {
      // The surviving child is detached from its destroyed parent.
      EXPECT_EQ(left->GetParent(), nullptr);
    }
  }
}

TEST_F(GameTest, TheNextIdIsRecomputedFromWhatIsLeft) {
  ASSERT_NE(game_->CreateRuntimeObject(model_, 0x80000040u), nullptr);
  ASSERT_NE(game_->CreateRuntimeObject(model_, 0x80000060u), nullptr);
  EXPECT_TRUE(game_->DestroyRuntimeObject(0x80000060u, false, false));
  // After 0x80000060 goes, the highest left is 0x80000040, so the next free id becomes 0x80000041.
  game_->RecomputeNextRuntimeObjectID();
  EXPECT_EQ(game_->GetNextRuntimeObjectID(), 0x80000041u);
  game_->DestroyAllRuntimeObjects();
  // With nothing left the counter returns to its construction value.
  EXPECT_EQ(game_->GetNextRuntimeObjectID(), 0x80000008u);
}

TEST_F(GameTest, ScenesAreKeyedByTheirNameAndAddedOnce) {
  kernel_->MakeSceneFile("Level");
  game_->AddSceneRef("Level", 3);
  game_->AddSceneRef("Level", 7);
  // Two adds of Level keep the first flags, 3; Missing has no file and is not added.
  game_->AddSceneRef("Missing", 1);
  ASSERT_EQ(game_->GetSceneRefs().GetCount(), 1u);
  // The key is the CRC32 of the scene name with seed 0, also used as the scene's id.
  const uint32_t key = CRC32::ComputeString("Level", 0);
  Scene* scene = game_->FindScene(key);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->GetID(), key);
  EXPECT_EQ(game_->GetSceneRefs().Find(key)->flags, 3u);

  // Objects of a loaded scene are found through it.
  Object* object = game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID);
  ASSERT_TRUE(scene->AddObject(object));
  // Searching with a scene id looks inside that scene; any other key finds nothing.
  EXPECT_EQ(game_->FindObject(object->GetID(), key), object);
  EXPECT_EQ(game_->FindObject(object->GetID(), key + 1), nullptr);
  scene->SetLoaded(false);
  // Once the scene is marked unloaded, its objects are no longer found through it.
  EXPECT_EQ(game_->FindObject(object->GetID(), key), nullptr);

  game_->QueueSceneRelease(key);
  game_->QueueSceneRelease(key);
  // Queueing the same release twice leaves the scene not in use.
  EXPECT_FALSE(game_->IsSceneInUse(key));
}

TEST_F(GameTest, KeptModelsAndResourcesHoldOneReferenceEach) {
  game_->KeepObjectModel("Box", true);
  // Keeping twice holds one reference: the test's plus the game's makes 2.
  game_->KeepObjectModel("Box", true);
  EXPECT_EQ(game_->GetKeptObjectModelCount(), 1u);
  EXPECT_EQ(model_->GetRefCount(), 2u);
  game_->KeepObjectModel("Box", false);
  EXPECT_EQ(game_->GetKeptObjectModelCount(), 0u);
  EXPECT_EQ(model_->GetRefCount(), 1u);
  // An unknown model name is ignored.
  game_->KeepObjectModel("Absent", true);
  EXPECT_EQ(game_->GetKeptObjectModelCount(), 0u);

  AIModel* ai = kernel_->MakeAIModel("Brain");
  game_->KeepResource(ResourceType::kAIModel, "Brain", true);
  game_->KeepResource(ResourceType::kAIModel, "Brain", true);
  EXPECT_EQ(game_->GetKeptResourceCount(), 1u);
  EXPECT_EQ(ai->GetRefCount(), 2u);
  // Dropping under the wrong type leaves the kept AI model and its reference alone.
  game_->KeepResource(ResourceType::kXMLTemplate, "Brain", false);
  EXPECT_EQ(game_->GetKeptResourceCount(), 1u);
  game_->KeepResource(ResourceType::kAIModel, "Brain", false);
  EXPECT_EQ(ai->GetRefCount(), 1u);

  // A user AI model is added once and holds one reference; duplicates and null are refused.
  EXPECT_TRUE(game_->AddUserAIModel(ai));
  EXPECT_FALSE(game_->AddUserAIModel(ai));
  EXPECT_FALSE(game_->AddUserAIModel(nullptr));
  EXPECT_EQ(ai->GetRefCount(), 2u);
  game_->Release();
  // Set to null so TearDown does not release the game again.
  game_ = nullptr;
  // Releasing the game gives back its reference to the AI model.
  EXPECT_EQ(ai->GetRefCount(), 1u);
  // This fixture's TearDown does not release the kernel's models, so the test does it here.
  kernel_->ReleaseModels();
}

TEST_F(GameTest, IDHashIsTheMD5OfTheDecimalGameID) {
  // The game id comes from a file; an identity block with id 1234.
  WriteFile(kernel_->GamePath("Hashed"), BuildGameFile([] {
              GameFileSpec spec;
              spec.gameID = 1234;
              return spec;
            }(),
                                                     18));
  game_->SetName("Hashed");
  ASSERT_TRUE(game_->Load());
  // Hashes the decimal text "1234" without a newline; md5sum's first 32 characters are the hex
  // digest.
  const CommandResult md5 = RunCommand("printf %s 1234 | md5sum", kernel_->Home());
  ASSERT_EQ(md5.status, 0);
  EXPECT_EQ(std::string(game_->GetIDHash().GetBuffer()), md5.out.substr(0, 32));
}

// Backslashes become slashes, the directory runs up to the last slash, and a bare name gets "./".
TEST_F(GameTest, FileNameAndDirectory) {
  struct Case {
    const char* path;
    const char* fileName;
    const char* directory;
  };
  const Case cases[] = {
      {"Games\\Sub\\game.gam", "Games/Sub/game.gam", "Games/Sub/"},
      {"/abs/game.gam", "/abs/game.gam", "/abs/"},
      {"game.gam", "game.gam", "./"},
  };
  for (const Case& c : cases) {
    game_->SetFileName(c.path);
    EXPECT_STREQ(game_->GetFileName().GetBuffer(), c.fileName);
    EXPECT_STREQ(game_->GetDirectory().GetBuffer(), c.directory);
  }
}

TEST_F(GameTest, DefaultEnvironmentVariablesAreAddedOnce) {
  // The first request adds a nil variable; later ones return that same entry with whatever it now
  // holds.
  AIVariable* lives = game_->GetOrAddDefaultEnvironmentVariable("Lives");
  ASSERT_NE(lives, nullptr);
  EXPECT_EQ(lives->GetType(), AIVariable::kTypeNil);
  lives->SetNumberValue(3.0f);
  EXPECT_EQ(game_->GetOrAddDefaultEnvironmentVariable("Lives")->GetNumberValue(), 3.0f);
  EXPECT_EQ(game_->GetDefaultEnvironment().GetCount(), 1u);
}

TEST_F(GameTest, ResetReturnsEveryCounterToItsConstructionValue) {
  game_->SetCurrentUserID(5);
  game_->SetMinFrameTime(0.01f);
  game_->SetFrameTimeFactor(2.0f);
  ASSERT_NE(game_->CreatePlayer(5, Game::kNextFreeRuntimeObjectID, Game::kNextFreeRuntimeObjectID), nullptr);
  ASSERT_NE(game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID), nullptr);
  game_->Reset();
  EXPECT_EQ(game_->GetPlayerCount(), 0u);
  EXPECT_EQ(game_->GetRuntimeObjectCount(), 0u);
  EXPECT_EQ(game_->GetNextRuntimeObjectID(), 0x80000008u);
  EXPECT_EQ(game_->GetCurrentUserID(), 0u);
  EXPECT_FLOAT_EQ(game_->GetMinFrameTime(), 0.0001f);
  EXPECT_FLOAT_EQ(game_->GetFrameTimeFactor(), 1.0f);
  EXPECT_EQ(game_->GetFrameCount(), 0u);
  EXPECT_EQ(game_->GetUsersEnteringSession().GetCount(), 0u);
  EXPECT_EQ(game_->GetUsersLeavingSession().GetCount(), 0u);
  // Reset also leaves the kernel with no current game.
  EXPECT_EQ(Kernel::GetInstance()->GetCurrentGame(), nullptr);
  // Reset keeps the game's own reference count.
  EXPECT_EQ(game_->GetRefCount(), 1u);
}

}  // namespace
