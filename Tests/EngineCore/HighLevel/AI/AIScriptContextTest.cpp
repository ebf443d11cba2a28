// The script context: handle numbers and kinds, owned handles, the life of
// handles across nested calls, model registration, the API table and the
// string-pool reservation.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/ScriptGameTestSupport.h"
#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/AI/API/AINativeAPI.h"
#include "HighLevel/AI/API/AINativeAPISlots.h"
#include "HighLevel/AI/API/AIScriptAPI_User.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/XML/XMLObject.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Memory.h"
#include "QVXX/QVXXAIEngineAPI.h"
#include "QVXX/QVXXAIVariable.h"

namespace {

using namespace ScriptGameTestSupport;
using Context = AIScriptContext;

// ---- compiled models for the nested-call test ----

struct CallRecord {
  // For the nested-call test the expected sequence is 1, 2, 3: the outer object handle, the outer
  // owned table, then the inner object handle.
  std::vector<int32_t> numbers;  // handles made, in order
  // Set by OuterModel after the nested call has returned, by looking up the last recorded number
  // as an object handle.
  bool innerHandleAliveAfterReturn = false;
  // Whether, inside onCall, the context's current instance matched AIInstance's running instance.
  bool currentInstanceWasSet = false;
};
// Globals because the compiled handlers have no other channel to the test; SetUp resets gRecord
// and gInner before each test.
CallRecord gRecord;
AIInstance* gInner = nullptr;
// Only its address matters: it is the pointee of every object handle these handlers make.
int gObjectMarker = 0;

class OuterModel : public CompiledAIModel {
 public:
  int onCall(int, const QVXX::AIVariable*, QVXX::AIVariable*) {
    Context* context = Context::GetCurrent();
    gRecord.currentInstanceWasSet = context->GetCurrentInstance() == AIInstance::GetRunningInstance();
    // Not owned, so releasing handles leaves the global marker alone.
    gRecord.numbers.push_back(context->CreateHandle(Context::kHandleObject, &gObjectMarker, false));
    // A table made by a script: owned, freed when the outermost call ends.
    auto* table = MIROVIA_NEW(AIVariable::Table, kMemoryAI);
    AIVariable element;
    element.SetStringValue("kept until the call returns");
    table->Add(element);
    // Owned, so releasing handles deletes the table together with its string element; the
    // allocation-count check of the second call relies on that.
    gRecord.numbers.push_back(context->CreateHandle(Context::kHandleTable, table, true));
    // An immediate call into another instance nests inside this one.
    if (gInner) gInner->CallHandler("onInner", 0, nullptr);
    // With gInner set, the last number is the inner call's handle; with it unset, back() is the
    // table handle and the object-kind lookup gives null.
    const int32_t inner = gRecord.numbers.back();
    gRecord.innerHandleAliveAfterReturn = context->GetHandlePointer(uint32_t(inner), Context::kHandleObject) != nullptr;
    return 0;
  }
};

class InnerModel : public CompiledAIModel {
 public:
  int onInner(int, const QVXX::AIVariable*, QVXX::AIVariable*) {
    // Made in the same context while the outer call is still running, so it takes the next number,
    // 3, rather than starting again at 1.
    gRecord.numbers.push_back(Context::GetCurrent()->CreateHandle(Context::kHandleObject, &gObjectMarker, false));
    return 0;
  }
};

const CompiledAIHandlerRow* OuterHandlers() {
  // Each row maps a handler name to a member function; the row with an empty name and a null
  // function ends the table.
  static const CompiledAIHandlerRow rows[] = {{"onCall", static_cast<CompiledAIFunction>(&OuterModel::onCall)},
                                              {"", nullptr}};
  return rows;
}
const CompiledAIHandlerRow* InnerHandlers() {
  static const CompiledAIHandlerRow rows[] = {{"onInner", static_cast<CompiledAIFunction>(&InnerModel::onInner)},
                                              {"", nullptr}};
  return rows;
}

// Storing the result in a namespace-scope constant runs the registration during static
// initialisation, before any test binds these names through Compiled.
const int kOuterRegistered = RegisterCompiledAIModel(&CreateCompiledAIModel<OuterModel>, &NoStates, &OuterHandlers,
                                                     &NoVariables, "AIScriptContextTestOuter");
const int kInnerRegistered = RegisterCompiledAIModel(&CreateCompiledAIModel<InnerModel>, &NoStates, &InnerHandlers,
                                                     &NoVariables, "AIScriptContextTestInner");

class AIScriptContextTest : public ScriptGameTest {
 protected:
  void SetUp() override {
    ScriptGameTest::SetUp();
    // Reset because an earlier test may have left numbers in the record and gInner pointing at an
    // instance of a controller that no longer exists.
    gRecord = CallRecord();
    gInner = nullptr;
  }
};

TEST_F(AIScriptContextTest, HandlesAreNumberedFromOneAndResolvedOnlyForTheirKind) {
  int object = 0;
  int user = 0;
  EXPECT_EQ(context_->CreateHandle(Context::kHandleObject, &object, false), 1);
  EXPECT_EQ(context_->CreateHandle(Context::kHandleUser, &user, false), 2);
  EXPECT_EQ(context_->CreateHandle(Context::kHandleObject, &object, false), 3) << "no lookup, no reuse";

  struct Probe {
    uint32_t number;
    uint32_t kind;
    void* expected;
  };
  // Each probe is checked through both the context's own lookup and the static lookup through the
  // current context; a kind that differs, number 0, the next unused number 4 and the largest u32
  // all give null.
  const Probe probes[] = {
      {1, Context::kHandleObject, &object}, {2, Context::kHandleUser, &user},  {3, Context::kHandleObject, &object},
      {1, Context::kHandleUser, nullptr},   {2, Context::kHandleObject, nullptr}, {2, Context::kHandleTable, nullptr},
      {0, Context::kHandleObject, nullptr}, {4, Context::kHandleObject, nullptr}, {0xFFFFFFFFu, Context::kHandleUser, nullptr},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << "handle " << p.number << " kind " << p.kind);
    EXPECT_EQ(context_->GetHandlePointer(p.number, p.kind), p.expected);
    EXPECT_EQ(Context::ResolveCurrentHandle(QVXX::AIVariable::MakeHandle(p.number), p.kind), p.expected);
  }
  // Values of other tags never name an entry, whatever their payload.
  EXPECT_EQ(Context::ResolveCurrentHandle(QVXX::AIVariable::MakeNumber(1.0f), Context::kHandleObject), nullptr);
  EXPECT_EQ(Context::ResolveCurrentHandle(QVXX::AIVariable::MakeString("1"), Context::kHandleObject), nullptr);

  // After ReleaseHandles the count is zero and numbering restarts, so the next handle is 1 again.
  context_->ReleaseHandles();
  EXPECT_EQ(context_->GetHandleCount(), 0u);
  EXPECT_EQ(context_->GetHandlePointer(1, Context::kHandleObject), nullptr);
  EXPECT_EQ(context_->CreateHandle(Context::kHandleUser, &user, false), 1);
  // Released again so the fixture's context is left with no entries.
  context_->ReleaseHandles();
}

TEST_F(AIScriptContextTest, ATableThatCannotGrowGivesMinusOneAndNoHandle) {
  int object = 0;
  // Filled to exactly the initial capacity so that the next handle needs the table to grow.
  while (context_->GetHandleCount() < Context::kInitialHandleCapacity) {
    ASSERT_GT(context_->CreateHandle(Context::kHandleObject, &object, false), 0);
  }
  // The one failed allocation is the growth; the -1 result leaves both the count and the owned
  // state as they were.
  Memory::FailNextAllocations(1);
  EXPECT_EQ(context_->CreateHandle(Context::kHandleTable, &object, true), -1);
  EXPECT_EQ(context_->GetHandleCount(), Context::kInitialHandleCapacity);
  EXPECT_FALSE(context_->HasOwnedHandles()) << "nothing changed";
  Memory::FailNextAllocations(1);
  // The static path reports the same failure as 0, a number no handle is ever given.
  EXPECT_EQ(Context::CreateCurrentHandle(Context::kHandleObject, &object, false), 0u) << "no handle";
  EXPECT_EQ(Context::ResolveCurrentHandle(QVXX::AIVariable::MakeHandle(0xFFFFFFFFu), Context::kHandleObject), nullptr);
  // Zero clears any pending failures, so the growth now succeeds and numbering continues at
  // capacity + 1, no number lost to the failed attempts.
  Memory::FailNextAllocations(0);
  EXPECT_EQ(Context::CreateCurrentHandle(Context::kHandleObject, &object, false), Context::kInitialHandleCapacity + 1);
  context_->ReleaseHandles();
}

// A table, a hash table and an XML object as scripts make them.
struct Containers {
  AIVariable::Table* table;
  AIVariable::HashTable* hash;
  XMLObject* xml;
};
// Each container holds a string long enough to need its own buffer, so the allocation count only
// returns to its baseline if release frees those buffers too.
Containers MakeContainers() {
  Containers made{MIROVIA_NEW(AIVariable::Table, kMemoryAI), MIROVIA_NEW(AIVariable::HashTable, kMemoryAI),
                  MIROVIA_NEW(XMLObject, kMemoryAI)};
  AIVariable text;
  text.SetStringValue("a long enough text to need its own buffer");
  made.table->Add(text);
  made.hash->Add(String("key"), text);
  // EXPECT rather than ASSERT because this helper returns a value, which ASSERT's early return
  // cannot provide.
  EXPECT_TRUE(made.xml->GetDocument().CreateFromString("<root><a b=\"c\"/></root>"));
  return made;
}

TEST_F(AIScriptContextTest, OwnedHandlesFreeTheirPointeesWhenReleased) {
  {
    // Warm the string manager's pools and the XML parser's tables.
    Containers warm = MakeContainers();
    Memory::Delete(warm.table);
    Memory::Delete(warm.hash);
    Memory::Delete(warm.xml);
  }
  AIVariable::Table stored;  // a member's table: handed out, not owned
  stored.Add(AIVariable());
  // Taken after warming and after the stored table is filled, so only MakeContainers' allocations
  // lie above this baseline.
  const uint32_t baseline = Memory::GetAllocationCount();
  Containers made = MakeContainers();
  AIVariable::Table* table = made.table;
  AIVariable::HashTable* hash = made.hash;
  XMLObject* xml = made.xml;

  EXPECT_FALSE(context_->HasOwnedHandles());
  // Handle 1 is the control: not owned, so release must leave its table and element intact.
  EXPECT_EQ(context_->CreateHandle(Context::kHandleTable, &stored, false), 1);
  EXPECT_EQ(context_->CreateHandle(Context::kHandleTable, table, true), 2);
  EXPECT_EQ(context_->CreateHandle(Context::kHandleHashTable, hash, true), 3);
  EXPECT_EQ(context_->CreateHandle(Context::kHandleXMLObject, xml, true), 4);
  EXPECT_TRUE(context_->HasOwnedHandles());
  // The kind field carries the owned flag ORed in, while GetHandlePointer compares only the kind
  // part.
  EXPECT_EQ(context_->GetHandle(2)->kind, Context::kHandleTable | Context::kHandleOwned);
  EXPECT_EQ(context_->GetHandle(1)->kind, uint32_t(Context::kHandleTable));
  EXPECT_EQ(context_->GetHandlePointer(2, Context::kHandleTable), table) << "the owned bit is not part of the kind";
  EXPECT_GT(Memory::GetAllocationCount(), baseline);

  context_->ReleaseHandles();
  EXPECT_FALSE(context_->HasOwnedHandles());
  EXPECT_EQ(context_->GetHandleCount(), 0u);
  // Back at the baseline shows the three owned containers and their strings were all freed.
  EXPECT_EQ(Memory::GetAllocationCount(), baseline);
  EXPECT_EQ(stored.GetCount(), 1u) << "a stored container is not freed";
}

TEST_F(AIScriptContextTest, HandlesLiveUntilTheOutermostCallReturns) {
  AIController controller;
  // Both instances live in one controller; Compiled gives the models registered at static
  // initialisation above.
  AIInstance* outer = controller.AddAIInstance(Compiled("AIScriptContextTestOuter"));
  gInner = controller.AddAIInstance(Compiled("AIScriptContextTestInner"));
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(gInner, nullptr);
  // Initialise both first so that only the calls under test make handles.
  outer->Initialize();
  gInner->Initialize();

  // The outer handler makes two handles, then calls the inner instance, which makes the third
  // before control returns to onCall.
  EXPECT_TRUE(outer->CallHandler("onCall", 0, nullptr));
  EXPECT_EQ(gRecord.numbers, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(gRecord.innerHandleAliveAfterReturn) << "the nested call's handle outlives the nested call";
  EXPECT_TRUE(gRecord.currentInstanceWasSet);
  EXPECT_EQ(context_->GetHandleCount(), 0u) << "released when the outermost call returned";
  EXPECT_EQ(context_->GetCurrentInstance(), nullptr);

  // The first call grew the running stack and registered the models.
  const uint32_t before = Memory::GetAllocationCount();
  gRecord = CallRecord();
  EXPECT_TRUE(outer->CallHandler("onCall", 0, nullptr));
  EXPECT_EQ(gRecord.numbers, (std::vector<int32_t>{1, 2, 3})) << "the next call numbers from 1 again";
  // An equal count means the owned table from this second call was freed when it ended and nothing
  // else stayed allocated.
  EXPECT_EQ(Memory::GetAllocationCount(), before) << "the script's table was freed";
}

TEST_F(AIScriptContextTest, RegisteringModelsLogsOnceAndUnregistersInIdentityOrder) {
  std::vector<AIModel*> models = {Compiled("AIScriptContextTestOuter"), Compiled("AIScriptContextTestInner")};
  // A model with no compiled code behind its name, so registering it fails.
  AIModel* unbound = kernel_->MakeAIModel("NoCode");
  LogCapture log;
  // Emptied first so the registry starts from nothing whatever the fixture's setup registered; the
  // log is then cleared of the resulting messages.
  context_->UnregisterAllAIModels();
  log.Clear();

  EXPECT_TRUE(context_->RegisterAIModel(models[0]));
  // A second registration of the same model fails and warns, so only one success message is
  // logged.
  EXPECT_FALSE(context_->RegisterAIModel(models[0]));
  EXPECT_FALSE(context_->RegisterAIModel(unbound));
  EXPECT_FALSE(context_->RegisterAIModel(nullptr));
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"Registered AIModel 'AIScriptContextTestOuter'"}));
  EXPECT_EQ(log.Warnings(), (std::vector<std::string>{"Failed registering AIModel 'AIScriptContextTestOuter'",
                                                      "Failed registering AIModel 'NoCode'",
                                                      "Failed registering AIModel ''"}));
  EXPECT_TRUE(context_->IsAIModelRegistered(models[0]));
  EXPECT_FALSE(context_->IsAIModelRegistered(unbound));

  // A third bound model: the registry binds by short name, so a directory
  // part gives a distinct model of the same code.
  models.push_back(Compiled("Other/AIScriptContextTestOuter"));
  // models[1], the inner model, was not registered before, so the count of 3 is outer, inner and
  // the Other/ copy.
  EXPECT_TRUE(context_->RegisterAIModel(models[1]));
  EXPECT_TRUE(context_->RegisterAIModel(models[2]));
  EXPECT_EQ(context_->GetRegisteredAIModelCount(), 3u);

  log.Clear();
  context_->UnregisterAIModel(unbound);  // not registered: nothing
  // Sorting by pointer value gives the order UnregisterAllAIModels logs in: one message per model,
  // then the closing summary line.
  std::sort(models.begin(), models.end());
  std::vector<std::string> expected;
  for (AIModel* model : models) expected.push_back("Unregistered AIModel '" + std::string(model->GetName().GetBuffer()) + "'");
  expected.push_back("Unregistered all AIModels");
  context_->UnregisterAllAIModels();
  EXPECT_EQ(log.Messages(), expected);
  EXPECT_EQ(context_->GetRegisteredAIModelCount(), 0u);
}

TEST_F(AIScriptContextTest, InstallingTheAPITableFillsItOnceAndMakesItProcessWide) {
  // The process-wide pointer is saved so it can be put back before the table is destroyed.
  QVXX::AIEngineAPI* const previous = QVXX::CurrentEngineAPI;
  AINativeAPI* table = AINativeAPI::Create();
  ASSERT_NE(table, nullptr);
  // A null table is refused and leaves the process-wide pointer unchanged.
  EXPECT_FALSE(context_->SetNativeAPI(nullptr));
  EXPECT_TRUE(context_->SetNativeAPI(table));
  EXPECT_EQ(QVXX::CurrentEngineAPI, table);
  EXPECT_EQ(context_->GetNativeAPI(), table);
  // Installing filled the slots with the user API functions, checked here through two of them.
  EXPECT_EQ(table->GetFunction(kAINativeSlot_user_getSceneName), &AIScriptAPI_user_getSceneName);
  EXPECT_EQ(table->GetFunction(kAINativeSlot_user_isLocal), &AIScriptAPI_user_isLocal);
  EXPECT_FALSE(context_->SetNativeAPI(table)) << "already the process-wide table";

  // Another table installed meanwhile: initialising takes this one back.
  QVXX::CurrentEngineAPI = previous;
  // Initialize reinstalls the context's stored table over whatever is current.
  context_->Initialize();
  EXPECT_EQ(QVXX::CurrentEngineAPI, table);

  // Restored before Destroy so the process-wide pointer never names a freed table.
  QVXX::CurrentEngineAPI = previous;
  AINativeAPI::Destroy(table);
}

TEST_F(AIScriptContextTest, InitializeReservesThePoolWithTheStoredSize) {
  LogCapture log;
  // 3u << 20 is 3 × 1048576 = 3145728 bytes, the size Initialize must reserve.
  context_->SetStringPoolSize(3u << 20);
  // Allocating before Initialize makes the used size non-zero, so the later zero shows the pool
  // was reset.
  ASSERT_NE(QVXX::AIVariable::StringPool::Allocate(10), nullptr);
  // Initialize also registers the scripting packages and unregisters every model, as the two log
  // checks below confirm.
  EXPECT_EQ(context_->Initialize(), 1);
  EXPECT_EQ(QVXX::AIVariable::StringPool::GetCapacity(), 3u << 20);
  EXPECT_EQ(QVXX::AIVariable::StringPool::GetUsedSize(), 0u);
  EXPECT_TRUE(log.HasMessage("Registered scripting packages"));
  EXPECT_TRUE(log.HasMessage("Unregistered all AIModels"));
  // Right after Initialize, with nothing pending, ending the frame and calling the back end both
  // return 0.
  EXPECT_EQ(context_->EndFrame(), 0);
  EXPECT_EQ(context_->CallScriptBackEnd(), 0);
}

}  // namespace
