// user.getSceneName and user.isLocal: the scene a user is in, by the game's
// scene references, and whether the user belongs to this device.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/ScriptGameTestSupport.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/API/AIScriptAPI_User.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "QVXX/QVXXAIVariable.h"

namespace {

using namespace ScriptGameTestSupport;
using Context = AIScriptContext;

class AIScriptAPIUserTest : public ScriptGameTest {
 protected:
  // Returns early if the base setup failed fatally, since game_ and kernel_ may then be unusable.
  // It registers a scene reference "Level1" and finds it by the ID of a temporary Scene of the
  // same name, which is the ID the lookup uses.
  void SetUp() override {
    ScriptGameTest::SetUp();
    if (HasFatalFailure()) return;
    kernel_->MakeSceneFile("Level1");
    game_->AddSceneRef(String("Level1"), 0);
    level1_ = game_->FindScene(Scene(String("Level1")).GetID());
    ASSERT_NE(level1_, nullptr);
  }

  GamePlayer* User(uint32_t id) {
    // Creates a player with the given ID, letting the game pick the other two runtime IDs.
    return game_->CreatePlayer(id, Game::kNextFreeRuntimeObjectID, Game::kNextFreeRuntimeObjectID);
  }

  Scene* level1_ = nullptr;
};

struct Answer {
  std::string sceneName;
  bool local;
};

// Both functions for one argument list: each writes one result and returns 1.
Answer Ask(int count, const QVXX::AIVariable* arguments) {
  // Two slots, so the nil second slot proves that only one result is written.
  QVXX::AIVariable results[2];
  EXPECT_EQ(AIScriptAPI_user_getSceneName(count, arguments, results), 1);
  EXPECT_EQ(results[0].GetType(), QVXX::AIVariable::kTypeString) << "a string, never nil";
  EXPECT_TRUE(results[1].IsNil()) << "exactly one result";
  // A null raw string becomes "<null>", so a missing text fails the comparison instead of building
  // a std::string from a null pointer.
  Answer answer{results[0].GetRawStringValue() ? results[0].GetRawStringValue() : "<null>", false};
  // The slot is reset to nil so that isLocal's boolean write is checked on its own.
  results[0].SetNil();
  EXPECT_EQ(AIScriptAPI_user_isLocal(count, arguments, results), 1);
  EXPECT_EQ(results[0].GetType(), QVXX::AIVariable::kTypeBoolean);
  EXPECT_TRUE(results[1].IsNil());
  answer.local = results[0].GetBooleanValue();
  return answer;
}

TEST_F(AIScriptAPIUserTest, SceneNameAndLocalityOfEachKindOfUser) {
  GamePlayer* inLevel = User(1);
  GamePlayer* nowhere = User(2);
  GamePlayer* remoteInLevel = User(3);
  GamePlayer* remoteNowhere = User(4);
  GamePlayer* unknownScene = User(5);
  ASSERT_TRUE(inLevel && nowhere && remoteInLevel && remoteNowhere && unknownScene);
  // SetScene also sets the scene ID, as the next line checks.
  inLevel->SetScene(level1_);
  ASSERT_EQ(inLevel->GetSceneID(), level1_->GetID());
  remoteInLevel->SetLocal(false);
  // A remote user's scene is given by ID alone, the way a reported position would arrive.
  remoteInLevel->SetSceneID(level1_->GetID());
  remoteNowhere->SetLocal(false);
  // An ID of a scene the game never registered: the name is empty, but the user is still local.
  unknownScene->SetSceneID(Scene(String("NeverRegistered")).GetID());

  struct Case {
    const char* what;
    GamePlayer* user;
    Answer expected;
  };
  const Case cases[] = {
      {"local user in Level1", inLevel, {"Level1", true}},
      {"local user in no scene", nowhere, {"", true}},
      {"remote user reported in Level1", remoteInLevel, {"Level1", false}},
      {"remote user reported in no scene", remoteNowhere, {"", false}},
      {"scene never registered with the game", unknownScene, {"", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The argument is a user-kind handle in the current script context.
    const QVXX::AIVariable argument = Handle(Context::kHandleUser, c.user);
    const Answer answer = Ask(1, &argument);
    EXPECT_EQ(answer.sceneName, c.expected.sceneName);
    EXPECT_EQ(answer.local, c.expected.local);
  }
}

TEST_F(AIScriptAPIUserTest, BadHandlesGiveTheEmptyNameAndFalse) {
  GamePlayer* user = User(1);
  ASSERT_NE(user, nullptr);
  user->SetScene(level1_);
  const QVXX::AIVariable good = Handle(Context::kHandleUser, user);
  ASSERT_EQ(Ask(1, &good).sceneName, "Level1");

  struct Case {
    const char* what;
    QVXX::AIVariable argument;
  };
  // Every one of these must give "" and false, including handle 0, a handle past the end of the
  // table, a handle of another kind pointing at the same user, and a user handle to null.
  const Case cases[] = {
      {"nil", QVXX::AIVariable::MakeNil()},
      {"a number", QVXX::AIVariable::MakeNumber(1.0f)},
      {"a string", QVXX::AIVariable::MakeString("1")},
      {"handle 0", QVXX::AIVariable::MakeHandle(0)},
      {"a handle past the table", QVXX::AIVariable::MakeHandle(context_->GetHandleCount() + 1)},
      {"a handle of another kind to the same user", Handle(Context::kHandleObject, user)},
      {"a user handle to nothing", Handle(Context::kHandleUser, nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Ask(1, &c.argument);
    EXPECT_EQ(answer.sceneName, "");
    EXPECT_FALSE(answer.local);
  }
  SCOPED_TRACE("no argument at all");
  // No arguments and a null array give the same empty answer.
  const Answer none = Ask(0, nullptr);
  EXPECT_EQ(none.sceneName, "");
  EXPECT_FALSE(none.local);

  // A handle of an earlier outermost call names nothing once released.
  context_->ReleaseHandles();
  // The same handle value that worked before is now rejected.
  EXPECT_FALSE(Ask(1, &good).local);
}

TEST_F(AIScriptAPIUserTest, AnExhaustedPoolGivesAStringWithoutText) {
  GamePlayer* user = User(1);
  ASSERT_NE(user, nullptr);
  user->SetScene(level1_);
  const QVXX::AIVariable argument = Handle(Context::kHandleUser, user);
  using Pool = QVXX::AIVariable::StringPool;
  // Uses up the rest of the string pool so the scene name cannot be copied into it.
  ASSERT_NE(Pool::Allocate(Pool::GetCapacity() - Pool::GetUsedSize()), nullptr);
  LogCapture log;
  QVXX::AIVariable result;
  EXPECT_EQ(AIScriptAPI_user_getSceneName(1, &argument, &result), 1);
  EXPECT_EQ(result.GetType(), QVXX::AIVariable::kTypeString);
  // The result is still a string, but its buffer is null. GetStringValue reads that as "" and the
  // pool logs one error.
  EXPECT_EQ(result.GetRawStringValue(), nullptr);
  EXPECT_STREQ(result.GetStringValue(), "") << "read as the empty text";
  EXPECT_EQ(log.Errors().size(), 1u) << "the pool reports its overflow";
  // The pool is reserved again at its full capacity after the exhausted case.
  ASSERT_TRUE(Pool::Reserve(Pool::GetCapacity()));
}

}  // namespace
