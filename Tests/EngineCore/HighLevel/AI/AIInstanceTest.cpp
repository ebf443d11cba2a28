// AI instances: initialisation, frames, state changes, handler calls with
// their arguments, the running-instance stack with its string-pool and
// handle lifetimes, member values and overrides on file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CompiledModelTestSupport.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/AI/AIHandler.h"
#include "HighLevel/AI/AIState.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLObject.h"
#include "LowLevel/Core/File.h"

using namespace CompiledModelTestSupport;
using KernelTestSupport::LogCapture;
using Lines = std::vector<std::string>;

namespace {

// Registers a compiled probe model whose handler and state functions only record their calls, then
// drives AI instances built from it and checks the recorded order and arguments. Each test adds
// instances to the fixture's user or object, runs frames or calls handlers, and compares the
// shared trace, cleared between steps, with the expected lines. Hooks set per handler name let a
// test run code inside a handler, so nested calls, handles and the string pool can be inspected
// while the running stack is non-empty. This counter grows in the probe's destructor so a test can
// see that removing an instance deletes its compiled object.
int gProbesDestroyed = 0;

// Each handler records its name with its arguments in parentheses, while state functions record
// only "state.function", which is why the expected traces show "onPing(3)" but a bare
// "stA.onEnter".
class InstanceProbe : public CompiledAIModel {
 public:
  ~InstanceProbe() override { ++gProbesDestroyed; }
  int onInit(int n, const Value* v, Value*) { return Hit("onInit", n, v, true), 0; }
  int onActivate(int n, const Value* v, Value*) { return Hit("onActivate", n, v, true), 0; }
  int onDeactivate(int n, const Value* v, Value*) { return Hit("onDeactivate", n, v, true), 0; }
  int onEnterFrame(int n, const Value* v, Value*) { return Hit("onEnterFrame", n, v, true), 0; }
  int onPing(int n, const Value* v, Value*) { return Hit("onPing", n, v, true), 0; }
  int onInner(int n, const Value* v, Value*) { return Hit("onInner", n, v, true), 0; }
  int stA_onEnter(int n, const Value* v, Value*) { return Hit("stA.onEnter", n, v, false), 0; }
  int stA_onLoop(int n, const Value* v, Value*) { return Hit("stA.onLoop", n, v, false), 0; }
  int stA_onLeave(int n, const Value* v, Value*) { return Hit("stA.onLeave", n, v, false), 0; }
  int stB_onEnter(int n, const Value* v, Value*) { return Hit("stB.onEnter", n, v, false), 0; }
  int stB_onLoop(int n, const Value* v, Value*) { return Hit("stB.onLoop", n, v, false), 0; }
  int stB_onLeave(int n, const Value* v, Value*) { return Hit("stB.onLeave", n, v, false), 0; }

  // State table with each state's onEnter, onLoop and onLeave, ending with a row of null
  // functions; "stA" is the initial state in the fixture.
  static const CompiledAIStateRow* States() {
    static const CompiledAIStateRow rows[] = {
        {"stA", COMPILED_TEST_FUNCTION(InstanceProbe, stA_onEnter), COMPILED_TEST_FUNCTION(InstanceProbe, stA_onLoop),
         COMPILED_TEST_FUNCTION(InstanceProbe, stA_onLeave)},
        {"stB", COMPILED_TEST_FUNCTION(InstanceProbe, stB_onEnter), COMPILED_TEST_FUNCTION(InstanceProbe, stB_onLoop),
         COMPILED_TEST_FUNCTION(InstanceProbe, stB_onLeave)},
        {"", nullptr, nullptr, nullptr}};
    return rows;
  }
  // Handler table; besides the built-in names it carries onPing and onInner, which tests call
  // directly and hook.
  static const CompiledAIHandlerRow* Handlers() {
    static const CompiledAIHandlerRow rows[] = {
        {"onInit", COMPILED_TEST_FUNCTION(InstanceProbe, onInit)},
        {"onActivate", COMPILED_TEST_FUNCTION(InstanceProbe, onActivate)},
        {"onDeactivate", COMPILED_TEST_FUNCTION(InstanceProbe, onDeactivate)},
        {"onEnterFrame", COMPILED_TEST_FUNCTION(InstanceProbe, onEnterFrame)},
        {"onPing", COMPILED_TEST_FUNCTION(InstanceProbe, onPing)},
        {"onInner", COMPILED_TEST_FUNCTION(InstanceProbe, onInner)},
        {"", nullptr}};
    return rows;
  }
  // Each row pairs a member name with a numeric code; the tests rely on nScore reading as a
  // number, sLabel as a string, tList as a table, oFriend as an object and xmlData as XML.
  static const CompiledAIVariableRow* Variables() {
    static const CompiledAIVariableRow rows[] = {
        {"nScore", 1}, {"sLabel", 2}, {"tList", 4}, {"oFriend", 5}, {"xmlData", 7}, {"", 0}};
    return rows;
  }
};

// Registration happens during static initialisation, before any test runs; the fixture asserts it
// returned 1.
const int gInstanceProbeRegistered =
    RegisterCompiledAIModel(&CreateCompiledAIModel<InstanceProbe>, &InstanceProbe::States, &InstanceProbe::Handlers,
                            &InstanceProbe::Variables, "InstanceProbe");

// A factory that cannot make its object (memory refused).
CompiledAIModel* RefusingFactory() { return nullptr; }

// Same tables as the probe, but a factory that returns nullptr, so instances of this model never
// get a compiled object.
const int gRefusedProbeRegistered =
    RegisterCompiledAIModel(&RefusingFactory, &InstanceProbe::States, &InstanceProbe::Handlers,
                            &InstanceProbe::Variables, "RefusedProbe");

class AIInstanceTest : public ScriptRuntimeTest {
 protected:
  void SetUp() override {
    ScriptRuntimeTest::SetUp();
    // If registration did not return 1, no model can be built from the probe, so the fixture stops
    // here.
    ASSERT_EQ(1, gInstanceProbeRegistered);
    // Every test shares this model; flags set on its states or handlers apply to all its instances
    // within that test.
    model_ = MakeModel("Tests/InstanceProbe", "stA");
    ASSERT_NE(model_, nullptr);
    ASSERT_EQ("stA", std::string(model_->GetInitialStateName().GetBuffer()));
  }

  // The result of FindState is cast without a check, so it must only be given states that exist.
  uint32_t StateIndex(const char* name) const { return static_cast<uint32_t>(model_->FindState(name)); }
  void SetStateFlags(const char* name, uint8_t flags) { model_->GetStateAt(StateIndex(name))->SetFlags(flags); }

  // The process id in the name keeps test processes that run at the same time from writing the
  // same scratch file.
  std::string ScratchPath(const char* what) const {
    return std::string(MIROVIA_TEST_TMP) + "/ai_instance_" + what + "_" + std::to_string(getpid());
  }

  AIModel* model_ = nullptr;
};

TEST_F(AIInstanceTest, FirstFrameOnlyInitialisesAndActivationDependsOnTheOwner) {
  struct Case {
    const char* owner;
    Lines firstFrame;
  };
  // Only an instance on an active object gets onActivate on its first frame; an inactive object or
  // a user skips it, but all three enter the initial state.
  const Case cases[] = {
      {"active object", {"onInit()", "onActivate()", "stA.onEnter"}},
      {"inactive object", {"onInit()", "stA.onEnter"}},
      {"user", {"onInit()", "stA.onEnter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    Trace().clear();
    const std::string owner = c.owner;
    // Deactivated before the instance is added, so the first frame already sees an inactive owner.
    if (owner == "inactive object") object_->Deactivate();
    AIInstance* instance = owner == "user" ? AddToUser(model_) : AddToObject(model_);
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(instance->IsInitialized());
    EXPECT_EQ(-1, instance->GetCurrentState());
    EXPECT_TRUE(instance->RunOneFrame());
    EXPECT_EQ(c.firstFrame, Trace());
    EXPECT_TRUE(instance->IsInitialized());
    Trace().clear();
    // After initialisation a frame runs onEnterFrame and then onLoop of the current state, in that
    // order.
    EXPECT_TRUE(instance->RunOneFrame());
    EXPECT_EQ((Lines{"onEnterFrame()", "stA.onLoop"}), Trace());
    // Gone again for the next case.
    AIController* controller = owner == "user" ? user_->GetAIController() : object_->GetAIController();
    // The instance is the owner's only one, so index 0 removes it; reactivating the object
    // restores the state the next case expects.
    controller->RemoveAIInstanceAt(0);
    object_->Activate();
  }
}

TEST_F(AIInstanceTest, WithoutInitialStateFramesRunOnlyOnEnterFrame) {
  // Without an initial state name, frames run onInit once and then only onEnterFrame, and the
  // current state stays at -1.
  AIModel* stateless = MakeModel("InstanceProbe");
  AIInstance* instance = AddToUser(stateless);
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(instance->RunOneFrame());
  EXPECT_TRUE(instance->RunOneFrame());
  EXPECT_EQ((Lines{"onInit()", "onEnterFrame()"}), Trace());
  EXPECT_EQ(-1, instance->GetCurrentState());
}

TEST_F(AIInstanceTest, AHandlerBeforeTheFirstFrameInitialisesFirst) {
  AIInstance* instance = AddToObject(model_);
  const AIVariable argument = [] {
    AIVariable v;
    v.SetNumberValue(3.0f);
    return v;
  }();
  // Calling a handler on an uninitialised instance first runs the whole first-frame sequence, so
  // onPing is traced after onInit, onActivate and stA.onEnter.
  EXPECT_TRUE(instance->CallHandler("onPing", 1, &argument));
  EXPECT_EQ((Lines{"onInit()", "onActivate()", "stA.onEnter", "onPing(3)"}), Trace());
  Trace().clear();
  // A handler the model lacks runs nothing; nor does a null name.
  EXPECT_FALSE(instance->CallHandler("onMissing", 0, nullptr));
  EXPECT_FALSE(instance->CallHandler(nullptr, 0, nullptr));
  EXPECT_TRUE(Trace().empty());
}

TEST_F(AIInstanceTest, InactiveInstancesRunNothing) {
  AIInstance* instance = AddToUser(model_);
  // An inactive instance refuses frames, handler calls and state changes alike, and never
  // initialises.
  instance->SetActive(false);
  EXPECT_FALSE(instance->RunOneFrame());
  EXPECT_FALSE(instance->CallHandler("onPing", 0, nullptr));
  EXPECT_FALSE(instance->ChangeState("stB"));
  EXPECT_FALSE(instance->IsInitialized());
  EXPECT_TRUE(Trace().empty());
}

TEST_F(AIInstanceTest, StateChangesRunLeaveAndEnterOnlyWhenTheStateChanges) {
  AIInstance* instance = AddToUser(model_);
  ASSERT_TRUE(instance->RunOneFrame());
  Trace().clear();

  // Changing to the state already current returns true but runs neither onLeave nor onEnter.
  EXPECT_TRUE(instance->ChangeState("stA"));
  EXPECT_FALSE(instance->ChangeState("stMissing"));
  EXPECT_FALSE(instance->ChangeState(nullptr));
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(static_cast<int32_t>(StateIndex("stA")), instance->GetCurrentState());

  EXPECT_TRUE(instance->ChangeState("stB"));
  EXPECT_EQ((Lines{"stA.onLeave", "stB.onEnter"}), Trace());
  EXPECT_EQ(static_cast<int32_t>(StateIndex("stB")), instance->GetCurrentState());

  // Flags keep functions from running: no onLeave of B, no onEnter of A,
  // no onLoop of A.
  Trace().clear();
  // With these flags stB's onLeave and stA's onEnter and onLoop are skipped, so the change and the
  // next frame trace only onEnterFrame.
  SetStateFlags("stB", 0x04);
  SetStateFlags("stA", 0x01 | 0x02);
  EXPECT_TRUE(instance->ChangeState("stA"));
  EXPECT_TRUE(instance->RunOneFrame());
  EXPECT_EQ((Lines{"onEnterFrame()"}), Trace());
}

TEST_F(AIInstanceTest, AStateWithoutCompiledCodeCannotBeLeft) {
  // "stFile" is added with no compiled functions, so neither its onEnter nor its onLeave can run.
  ASSERT_TRUE(model_->AddState("stFile"));
  AIInstance* instance = AddToUser(model_);
  ASSERT_TRUE(instance->RunOneFrame());
  Trace().clear();
  // Its onEnter cannot run: entered anyway, reported as false.
  EXPECT_FALSE(instance->ChangeState("stFile"));
  EXPECT_EQ((Lines{"stA.onLeave"}), Trace());
  EXPECT_EQ(static_cast<int32_t>(StateIndex("stFile")), instance->GetCurrentState());
  // Its onLeave cannot run: the change is abandoned.
  EXPECT_FALSE(instance->ChangeState("stB"));
  EXPECT_EQ(static_cast<int32_t>(StateIndex("stFile")), instance->GetCurrentState());
  // Unless the state says not to run it.
  SetStateFlags("stFile", 0x04);
  EXPECT_TRUE(instance->ChangeState("stB"));
  EXPECT_EQ((Lines{"stA.onLeave", "stB.onEnter"}), Trace());
}

TEST_F(AIInstanceTest, ResetInAnotherStateLeavesItBeforeInitialisingAgain) {
  AIInstance* instance = AddToObject(model_);
  ASSERT_TRUE(instance->RunOneFrame());
  ASSERT_TRUE(instance->ChangeState("stB"));
  instance->FindVariable("nScore")->SetNumberValue(9.0f);
  Trace().clear();
  // Reset restores member defaults at once (nScore goes from 9 to 0) and clears initialisation,
  // but runs no handler yet.
  EXPECT_TRUE(instance->Reset());
  EXPECT_FALSE(instance->IsInitialized());
  EXPECT_EQ(0.0f, instance->FindVariable("nScore")->GetNumberValue());
  const CompiledAIModel* native = instance->GetNativeObject();
  EXPECT_TRUE(instance->RunOneFrame());
  // The next frame first runs stB's onLeave and then the full first-frame sequence, reusing the
  // same compiled object instead of making a new one.
  EXPECT_EQ((Lines{"stB.onLeave", "onInit()", "onActivate()", "stA.onEnter"}), Trace());
  EXPECT_EQ(native, instance->GetNativeObject());
}

TEST_F(AIInstanceTest, OwnCallsSkipCustomAndFileOnlyBuiltInHandlers) {
  AIInstance* instance = AddToObject(model_);
  // With these flags the instance's own frame calls skip onInit and onEnterFrame; the trace lacks
  // both, while onActivate and the state functions still run.
  model_->FindHandler("onInit")->SetFlags(0x04);
  model_->FindHandler("onEnterFrame")->SetFlags(0x02);
  ASSERT_TRUE(instance->RunOneFrame());
  ASSERT_TRUE(instance->RunOneFrame());
  EXPECT_EQ((Lines{"onActivate()", "stA.onEnter", "stA.onLoop"}), Trace());
  // A direct call still runs them.
  Trace().clear();
  // The flags only keep the instance from calling the handler itself; a call by name still runs
  // it.
  EXPECT_TRUE(instance->CallHandler("onInit", 0, nullptr));
  EXPECT_EQ((Lines{"onInit()"}), Trace());
}

TEST_F(AIInstanceTest, ActivationAndDeactivation) {
  AIInstance* instance = AddToObject(model_);
  // Deactivating an instance that never initialised runs nothing.
  instance->Deactivate();
  EXPECT_TRUE(Trace().empty());
  // The first activation initialises, so onInit and stA.onEnter come with onActivate.
  instance->Activate();
  EXPECT_EQ((Lines{"onInit()", "onActivate()", "stA.onEnter"}), Trace());
  Trace().clear();
  instance->Activate();
  instance->Deactivate();
  EXPECT_EQ((Lines{"onActivate()", "onDeactivate()"}), Trace());
}

TEST_F(AIInstanceTest, HandlerArgumentsAreConvertedAndCappedAt64) {
  AIInstance* instance = AddToObject(model_);
  ASSERT_TRUE(instance->RunOneFrame());
  // An object is created and destroyed at once so its ID no longer refers to anything, for the
  // argument that must convert to nil.
  Object* doomed = game_->CreateRuntimeObject(objectModel_, Game::kNextFreeRuntimeObjectID);
  ASSERT_NE(doomed, nullptr);
  const uint32_t doomedID = doomed->GetID();
  ASSERT_TRUE(game_->DestroyRuntimeObject(doomedID, false, false));

  AIVariable arguments[7];
  arguments[0].SetNumberValue(1.5f);
  arguments[1].SetType(AIVariable::kTypeTable);
  arguments[2].SetStringValue("s");
  arguments[3].SetObjectValue(0, object_->GetID());
  arguments[4].SetObjectValue(0, doomedID);
  arguments[5].SetBooleanValue(true);
  arguments[6].SetType(AIVariable::kTypeHashTable);
  Trace().clear();
  // The hook checks that the live object argument became handle 1 and that this handle resolves
  // back to the fixture's object.
  Hooks()["onPing"] = [&](int count, const Value* values) {
    if (count == 7) {
      EXPECT_EQ(object_, Context()->GetHandlePointer(values[3].GetHandleValue(), AIScriptContext::kHandleObject));
    }
  };
  EXPECT_TRUE(instance->CallHandler("onPing", 7, arguments));
  // Number and string pass as they are, boolean as true, a live object as handle h1; the table,
  // the destroyed object and the hash table all arrive as nil.
  EXPECT_EQ((Lines{"onPing(1.5,nil,\"s\",h1,nil,true,nil)"}), Trace());

  std::vector<AIVariable> many(70);
  for (uint32_t i = 0; i < many.size(); ++i) many[i].SetNumberValue(static_cast<float>(i));
  int received = -1;
  float last = -1.0f;
  Hooks()["onPing"] = [&](int count, const Value* values) {
    received = count;
    last = values[count - 1].GetNumberValue();
  };
  EXPECT_TRUE(instance->CallHandler("onPing", static_cast<uint32_t>(many.size()), many.data()));
  // 70 arguments are cut to 64: the handler sees count 64 and its last value is many[63], which
  // holds 63.
  EXPECT_EQ(64, received);
  EXPECT_EQ(63.0f, last);
}

// Argument slots are reused from call to call: the slots past a call's count
// must read nil whatever an earlier call put there, and a call nested in a
// handler, however deep, must leave the outer handler's arguments alone.
TEST_F(AIInstanceTest, SlotsPastTheCountReadNilAndNestedCallsKeepTheirArguments) {
  AIInstance* instance = AddToObject(model_);
  ASSERT_TRUE(instance->RunOneFrame());
  // Filling every slot with 1 to N leaves values that any later call would see if slots past its
  // count were not reset.
  std::vector<AIVariable> full(AIInstance::kMaxHandlerArguments);
  for (uint32_t i = 0; i < full.size(); ++i) full[i].SetNumberValue(static_cast<float>(i + 1));
  ASSERT_TRUE(instance->CallHandler("onPing", static_cast<uint32_t>(full.size()), full.data()));

  // Deeper than any fixed set of rows would go.
  constexpr int kDepth = 40;
  std::vector<std::string> faults;
  int deepest = 0;
  Hooks()["onPing"] = [&](int count, const Value* values) {
    const float level = values[0].GetNumberValue();
    const auto check = [&](const char* when) {
      // A level's arguments are its own when count is 2, the first value is still its level and
      // the second is "s".
      const bool ours = count == 2 && values[0].GetNumberValue() == level && Describe(values[1]) == "\"s\"";
      bool nilAfter = true;
      for (uint32_t i = static_cast<uint32_t>(count); i < AIInstance::kMaxHandlerArguments; ++i) {
        nilAfter = nilAfter && values[i].IsNil();
      }
      if (!ours || !nilAfter) faults.push_back(std::string(when) + " at level " + Describe(values[0]));
    };
    check("on entry");
    deepest = std::max(deepest, static_cast<int>(level));
    // Each level calls the next until level 40, so 40 handler calls stay live on the stack at
    // once.
    if (level < kDepth) {
      AIVariable next[2];
      next[0].SetNumberValue(level + 1.0f);
      next[1].SetStringValue("s");
      instance->CallHandler("onPing", 2, next);
    }
    check("after the nested call");
  };
  AIVariable first[2];
  first[0].SetNumberValue(1.0f);
  first[1].SetStringValue("s");
  EXPECT_TRUE(instance->CallHandler("onPing", 2, first));
  EXPECT_EQ(kDepth, deepest);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(faults.empty()) << faults.front();
  // After the outermost call returns, every nested run has been popped.
  EXPECT_EQ(0u, AIInstance::GetRunningStackDepth());

  // And a plain call afterwards still sees a clean row.
  Hooks()["onPing"] = [&](int count, const Value* values) {
    for (uint32_t i = static_cast<uint32_t>(count); i < AIInstance::kMaxHandlerArguments; ++i) {
      if (!values[i].IsNil()) faults.push_back("slot " + std::to_string(i) + " after the nesting");
    }
  };
  EXPECT_TRUE(instance->CallHandler("onPing", 0, nullptr));
  EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST_F(AIInstanceTest, HandlesLiveUntilTheOutermostCallReturnsAndThePoolResetsAtItsStart) {
  AIInstance* outer = AddToUser(model_);
  AIInstance* inner = AddToObject(model_);
  ASSERT_TRUE(outer->RunOneFrame());
  ASSERT_TRUE(inner->RunOneFrame());
  Trace().clear();

  std::vector<uint32_t> poolAtEntry;
  uint32_t innerHandle = 0;
  Hooks()["onInner"] = [&](int, const Value*) {
    // Inside the nested call the pool is not reset: it still holds the 100 bytes the outer handler
    // took.
    poolAtEntry.push_back(QVXX::AIVariable::StringPool::GetUsedSize());
    EXPECT_EQ(2u, AIInstance::GetRunningStackDepth());
    EXPECT_EQ(inner, AIInstance::GetRunningInstance());
    EXPECT_EQ(inner, Context()->GetCurrentInstance());
    EXPECT_TRUE(AIInstance::IsRunning(outer));
    // The outer call already created handle 1, so this handle gets number 2 in the same numbering.
    innerHandle = AIScriptContext::CreateCurrentHandle(AIScriptContext::kHandleObject, object_, false);
  };
  Hooks()["onPing"] = [&](int, const Value*) {
    poolAtEntry.push_back(QVXX::AIVariable::StringPool::GetUsedSize());
    // Allocating here makes the pool size at the nested call's entry at least 100, which shows the
    // pool is reset only by an outermost call.
    ASSERT_NE(nullptr, QVXX::AIVariable::StringPool::Allocate(100));
    EXPECT_EQ(1u, AIScriptContext::CreateCurrentHandle(AIScriptContext::kHandleUser, user_, false));
    EXPECT_TRUE(inner->CallHandler("onInner", 0, nullptr));
    // Back in the outer call: the inner call's handle is still there.
    EXPECT_EQ(2u, innerHandle);
    EXPECT_EQ(object_, Context()->GetHandlePointer(innerHandle, AIScriptContext::kHandleObject));
    EXPECT_EQ(outer, AIInstance::GetRunningInstance());
    EXPECT_EQ(outer, Context()->GetCurrentInstance());
  };
  EXPECT_TRUE(outer->CallHandler("onPing", 0, nullptr));
  // When the outermost call returns, all handles are released and no instance is current.
  EXPECT_EQ(0u, Context()->GetHandleCount());
  EXPECT_EQ(nullptr, Context()->GetCurrentInstance());
  EXPECT_EQ(nullptr, AIInstance::GetRunningInstance());
  EXPECT_FALSE(AIInstance::IsRunning(outer));

  // The next outermost call finds the pool empty again and numbers from 1.
  Hooks()["onPing"] = [&](int, const Value*) {
    poolAtEntry.push_back(QVXX::AIVariable::StringPool::GetUsedSize());
    EXPECT_EQ(1u, AIScriptContext::CreateCurrentHandle(AIScriptContext::kHandleUser, user_, false));
  };
  EXPECT_TRUE(outer->CallHandler("onPing", 0, nullptr));
  // Pool sizes at entry: 0 for the first outer call, at least 100 for the nested one, 0 again for
  // the next outer call.
  ASSERT_EQ(3u, poolAtEntry.size());
  EXPECT_EQ(0u, poolAtEntry[0]);
  EXPECT_GE(poolAtEntry[1], 100u);
  EXPECT_EQ(0u, poolAtEntry[2]);
  EXPECT_EQ((Lines{"onPing()", "onInner()", "onPing()"}), Trace());
}

TEST_F(AIInstanceTest, NoCompiledCodeRunsWithoutACurrentGame) {
  AIInstance* instance = AddToUser(model_);
  ASSERT_TRUE(instance->RunOneFrame());
  Trace().clear();
  // With no current game, BeginRun refuses and no compiled function runs, though RunOneFrame still
  // reports the frame.
  kernel_->SetCurrentGame(nullptr);
  EXPECT_FALSE(AIInstance::BeginRun(instance));
  EXPECT_FALSE(instance->CallHandler("onPing", 0, nullptr));
  EXPECT_TRUE(instance->RunOneFrame());  // the frame itself still counts
  // The game is put back before the checks, so the remaining checks in this test run with a game
  // again.
  kernel_->SetCurrentGame(game_);
  EXPECT_TRUE(Trace().empty());
  EXPECT_EQ(0u, AIInstance::GetRunningStackDepth());
}

TEST_F(AIInstanceTest, AHandlerCallingItselfWithoutEndUnwindsAtTheDepthLimit) {
  AIInstance* instance = AddToUser(model_);
  ASSERT_TRUE(instance->RunOneFrame());
  uint32_t calls = 0;
  // The hook calls onPing again without any stop, so only the depth limit ends the recursion.
  Hooks()["onPing"] = [&](int, const Value*) {
    ++calls;
    instance->CallHandler("onPing", 0, nullptr);
  };
  EXPECT_TRUE(instance->CallHandler("onPing", 0, nullptr));
  // Each accepted call increments the counter once; the call past kMaxRunningDepth is refused, so
  // the count equals the limit.
  EXPECT_EQ(AIInstance::kMaxRunningDepth, calls);
  EXPECT_EQ(0u, AIInstance::GetRunningStackDepth());
}

TEST_F(AIInstanceTest, WithoutItsCompiledObjectNoCompiledFunctionRuns) {
  ASSERT_EQ(1, gRefusedProbeRegistered);
  AIModel* refused = MakeModel("RefusedProbe", "stA");
  // The model keeps its factory, but that factory returns nullptr for the compiled object.
  ASSERT_NE(nullptr, refused->GetCompiledFactory());
  AIInstance* instance = AddToUser(refused);
  // Frames still succeed and trace nothing, while handler calls and state changes return false.
  EXPECT_TRUE(instance->RunOneFrame());
  EXPECT_EQ(nullptr, instance->GetNativeObject());
  EXPECT_FALSE(instance->CallHandler("onPing", 0, nullptr));
  EXPECT_FALSE(instance->ChangeState("stB"));
  EXPECT_TRUE(instance->RunOneFrame());
  EXPECT_TRUE(Trace().empty());
}

TEST_F(AIInstanceTest, RunningStackBasics) {
  // Null is refused by the push, by BeginRun and by IsRunning.
  EXPECT_FALSE(AIInstance::PushRunningInstance(nullptr));
  EXPECT_FALSE(AIInstance::BeginRun(nullptr));
  EXPECT_FALSE(AIInstance::IsRunning(nullptr));
  AIInstance* instance = AddToUser(model_);
  ASSERT_TRUE(AIInstance::BeginRun(instance));
  // The same instance can be pushed twice; each BeginRun adds one level and must be matched by one
  // EndRun.
  ASSERT_TRUE(AIInstance::BeginRun(instance));
  EXPECT_EQ(2u, AIInstance::GetRunningStackDepth());
  // BeginRun registers the instance's model with the script context.
  EXPECT_TRUE(Context()->IsAIModelRegistered(model_));
  AIInstance::EndRun();
  // After one EndRun the other entry for the instance is still on the stack, so it stays current.
  EXPECT_EQ(instance, Context()->GetCurrentInstance());
  AIInstance::EndRun();
  EXPECT_EQ(nullptr, Context()->GetCurrentInstance());
  // EndRun on an empty stack leaves the depth at 0.
  AIInstance::EndRun();  // nothing left: harmless
  EXPECT_EQ(0u, AIInstance::GetRunningStackDepth());
  // After releasing the stack a new BeginRun works, so the stack must be able to grow again.
  AIInstance::ReleaseRunningStack();
  ASSERT_TRUE(AIInstance::BeginRun(instance));
  AIInstance::EndRun();
}

TEST_F(AIInstanceTest, MemberValuesComeFromOverridesThenDefaults) {
  AIVariable label;
  label.SetStringValue("default");
  uint32_t index = 0;
  ASSERT_TRUE(model_->FindVariable("sLabel", index));
  // The default is written into the model's template before any instance exists, and new instances
  // copy it.
  model_->GetVariableTemplateAt(index)->GetValue() = label;

  AIInstance* instance = AddToUser(model_);
  ASSERT_EQ(model_->GetVariableCount(), instance->GetVariableCount());
  EXPECT_STREQ("default", instance->FindVariable("sLabel")->GetStringValue().GetBuffer());
  // An empty XML value gets a root element "xml".
  XMLObject* xml = instance->FindVariable("xmlData")->GetXMLValue();
  ASSERT_NE(xml, nullptr);
  ASSERT_NE(xml->GetRootElement(), nullptr);
  EXPECT_STREQ("xml", xml->GetRootElement()->GetName().GetBuffer());

  AIVariable score;
  score.SetNumberValue(42.0f);
  // An override added after creation does not change the member until ResetVariables or Reset.
  ASSERT_TRUE(instance->GetOverrides().Add(String("nScore"), score));
  EXPECT_EQ(0.0f, instance->FindVariable("nScore")->GetNumberValue());
  EXPECT_TRUE(instance->ResetVariables());
  EXPECT_EQ(42.0f, instance->FindVariable("nScore")->GetNumberValue());

  AIInstance* copy = AddToObject(model_);
  // CopyOverrides returns false for null; a successful copy also waits for the copy's next Reset.
  EXPECT_FALSE(copy->CopyOverrides(nullptr));
  EXPECT_TRUE(copy->CopyOverrides(instance));
  EXPECT_EQ(0.0f, copy->FindVariable("nScore")->GetNumberValue());
  copy->Reset();
  EXPECT_EQ(42.0f, copy->FindVariable("nScore")->GetNumberValue());
}

TEST_F(AIInstanceTest, ObjectReferencesAreClearedDeepInMemberValues) {
  AIInstance* instance = AddToUser(model_);
  instance->FindVariable("oFriend")->SetObjectValue(0, object_->GetID());
  AIVariable::Table* list = instance->FindVariable("tList")->GetTableValue();
  ASSERT_NE(list, nullptr);
  AIVariable reference;
  reference.SetObjectValue(0, object_->GetID());
  list->Add(reference);
  // A null object clears nothing; the member still holds the object's ID.
  instance->ClearObjectReferences(nullptr);
  EXPECT_EQ(object_->GetID(), instance->FindVariable("oFriend")->GetObjectID());
  // Clearing an object sets its ID to 0 both in a direct member and in an entry inside a table
  // member.
  instance->ClearObjectReferences(object_);
  EXPECT_EQ(0u, instance->FindVariable("oFriend")->GetObjectID());
  EXPECT_EQ(0u, (*list)[0].GetObjectID());
}

// An override list as bytes: count, then name and saved value per entry.
struct ListBytes {
  std::vector<uint8_t> bytes;
  ListBytes& U8(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  ListBytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(v >> (8 * i));
    return *this;
  }
  ListBytes& Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    for (char c : s) U8(static_cast<uint8_t>(c));
    return *this;
  }
  ListBytes& Number(const std::string& name, float value) {
    // memcpy copies the float's bits into an integer without breaking aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Text(name).U8(1).U32(bits);
  }
  ListBytes& Label(const std::string& name, const std::string& value) { return Text(name).U8(2).Text(value); }
};

TEST_F(AIInstanceTest, OverridesSaveAndLoadInTheControllersForm) {
  AIInstance* instance = AddToUser(model_);
  AIVariable value;
  value.SetNumberValue(2.0f);
  instance->GetOverrides().Add(String("nScore"), value);
  value.SetStringValue("hi");
  instance->GetOverrides().Add(String("sLabel"), value);

  const std::string path = ScratchPath("overrides");
  {
    File file;
    ASSERT_TRUE(file.OpenForWriting(String(path.c_str()), true));
    EXPECT_TRUE(instance->SaveVariables(file));
    file.Close();
  }
  // Table order: names sorted by length, then bytes.
  const std::vector<uint8_t> expected = ListBytes().U8(2).Number("nScore", 2.0f).Label("sLabel", "hi").bytes;
  EXPECT_EQ(expected, GameTestSupport::ReadFile(path));

  struct Case {
    uint8_t format;
    std::vector<uint8_t> bytes;
    bool result;
    float score;
  };
  // For format 2 each of the two lists has its own count byte; for format 3 one count covers every
  // entry.
  const Case cases[] = {
      {3, expected, true, 2.0f},
      // Older formats hold two lists.
      {2, ListBytes().U8(1).Number("nScore", 5.0f).U8(1).Label("sLabel", "x").bytes, true, 5.0f},
      // An undeclared name stops the reading.
      {3, ListBytes().U8(2).Number("nScore", 7.0f).Number("nGone", 1.0f).bytes, false, 7.0f},
      // A name read twice stops it too.
      {3, ListBytes().U8(2).Number("nScore", 8.0f).Number("nScore", 9.0f).bytes, false, 8.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    GameTestSupport::WriteFile(path, c.bytes);
    AIInstance* loaded = AddToObject(model_);
    ASSERT_NE(loaded, nullptr);
    File file;
    ASSERT_TRUE(file.OpenForReading(String(path.c_str()), true));
    EXPECT_EQ(c.result, loaded->LoadVariables(file, c.format));
    file.Close();
    const AIVariable* score = loaded->GetOverrides().Find(String("nScore"));
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(c.score, score->GetNumberValue());
    // Taking effect at the next reset only.
    EXPECT_EQ(0.0f, loaded->FindVariable("nScore")->GetNumberValue());
    loaded->Reset();
    EXPECT_EQ(c.score, loaded->FindVariable("nScore")->GetNumberValue());
    // The loaded instance is the object's only instance, so index 0 removes it before the next
    // case.
    object_->GetAIController()->RemoveAIInstanceAt(0);
  }
  std::filesystem::remove(path);
}

TEST_F(AIInstanceTest, MoreOverridesThanACountByteRefusesToSave) {
  LogCapture log;
  AIInstance* instance = AddToUser(model_);
  AIVariable value;
  // 256 entries are one more than a single count byte can hold (255), so saving is refused.
  for (int i = 0; i < 256; ++i) instance->GetOverrides().Add(String(("n" + std::to_string(i)).c_str()), value);
  const std::string path = ScratchPath("too_many");
  File file;
  ASSERT_TRUE(file.OpenForWriting(String(path.c_str()), true));
  EXPECT_FALSE(instance->SaveVariables(file));
  // Nothing is written when saving is refused, and one error is logged.
  EXPECT_EQ(0u, file.GetConstBuffer().GetSize());
  file.Close();
  EXPECT_EQ(1u, log.Errors().size());
  std::filesystem::remove(path);
}

TEST_F(AIInstanceTest, DestroyingTheInstanceDeletesItsCompiledObjectAndModelReference) {
  const int destroyedBefore = gProbesDestroyed;
  // The model's reference count is taken first, since adding an instance raises it by one.
  const uint32_t references = model_->GetRefCount();
  AIInstance* instance = AddToUser(model_);
  EXPECT_EQ(references + 1, model_->GetRefCount());
  // The compiled object is made only on the first frame, not when the instance is added.
  EXPECT_EQ(nullptr, instance->GetNativeObject());
  ASSERT_TRUE(instance->RunOneFrame());
  EXPECT_NE(nullptr, instance->GetNativeObject());
  user_->GetAIController()->RemoveAIInstanceAt(0);
  EXPECT_EQ(destroyedBefore + 1, gProbesDestroyed);
  // Removal deletes the probe and drops the instance's reference; if the context registered the
  // model during the run, that registration keeps one reference more.
  EXPECT_EQ(references + (Context()->IsAIModelRegistered(model_) ? 1u : 0u), model_->GetRefCount());
}

}  // namespace
