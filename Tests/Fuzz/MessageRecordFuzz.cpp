// Message records as the host and the network hand them over: arbitrary
// bytes through AppendRawMessages, then a flush into a game whose user and
// runtime object run a model with handlers, states and variables. Beyond
// not crashing: what was appended is a sequence of well-formed records
// without object references, and the flush leaves the queue empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Model/ObjectModel.h"
#include "HighLevel/Object/Object.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Log.h"

using namespace Mirovia::EngineCore;

namespace {

MessageManager* gManager = nullptr;
// Sends the handlers may make per input: enough to pass the nesting limit,
// too few to reach the per-flush limit, so every flush empties the queue.
constexpr int kSendBudget = 48;
int gSendsLeft = 0;

// Handlers that reach back into the queue: "onNest" sends itself once more
// and flushes (nested flushes), "onRelay" forwards its first argument.
class ReactingInstance : public AIInstance {
 public:
  explicit ReactingInstance(AIModel* model, GamePlayer* user) : AIInstance(model), user_(user) {}

 protected:
  bool RunHandler(const char* name, uint32_t count, const AIVariable* arguments) override {
    for (uint32_t i = 0; i < count; ++i) {
      // Every decoded value must be one of the types a record can carry.
      if (arguments[i].GetType() > AIVariable::kTypeObject || arguments[i].GetType() == AIVariable::kTypeTable) {
        std::abort();
      }
    }
    const std::string handler(name);
    if (handler == "onNest" && gSendsLeft > 0) {
      --gSendsLeft;
      gManager->PushArgumentString("onNest");
      gManager->SendMessage(user_, "Fuzz", MessageManager::kKindUserEvent);
      gManager->Flush();
    } else if (handler == "onRelay" && count > 0) {
      gManager->PushArgumentString("onSink");
      if (arguments[0].GetType() == AIVariable::kTypeString) {
        gManager->PushArgumentString(arguments[0].GetStringValue().GetBuffer());
      } else {
        gManager->PushArgumentNumber(arguments[0].GetNumberValue());
      }
      gManager->PostMessage(user_, "Fuzz", MessageManager::kKindUserEvent, 0.0f);
    }
    return true;
  }

 private:
  GamePlayer* user_;
};

void Setup() {
  Log::MuteAll();
  Kernel* kernel = Kernel::GetInstance();
  kernel->Init(1);
  Game* game = Game::Create();
  kernel->SetCurrentGame(game);
  gManager = game->GetMessageManager();
  // The kernel's reference keeps the game until the exit handler drops it.
  game->Release();
  std::atexit([] {
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    Kernel::GetInstance()->Shutdown();
  });

  Resource* resource = nullptr;
  AIModel::Create(resource);
  AIModel* model = static_cast<AIModel*>(resource);
  model->SetName("Fuzz");
  for (const char* handler : {"onA", "onNest", "onRelay", "onSink"}) model->AddHandler(handler);
  model->AddState("S");
  model->AddState("T");
  AIVariable value;
  value.SetNumberValue(1.0f);
  model->AddVariable("n", value);
  value.SetStringValue("text");
  model->AddVariable("s", value);

  GamePlayer* user = game->CreatePlayer(1, 0, 0);
  user->GetAIController()->AttachAIInstance(new ReactingInstance(model, user));

  ObjectModel* objectModel = RefCounter::AllocateObject<ObjectModel>(kMemoryObjects, String("Box"));
  if (Object* object = game->CreateRuntimeObject(objectModel, Game::kNextFreeRuntimeObjectID)) {
    object->Activate();
    if (AIController* controller = object->CreateAIController()) {
      controller->AttachAIInstance(new ReactingInstance(model, user));
    }
  }
  objectModel->Release();
  model->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialised = [] {
    Setup();
    return true;
  }();
  (void)initialised;
  if (size > 0xFFFFFF) return 0;

  gManager->Clear();
  gSendsLeft = kSendBudget;
  Buffer records;
  records.AppendBytes(static_cast<uint32_t>(size), data);
  gManager->AppendRawMessages(records);

  const CommandBuffer& queue = gManager->GetQueue();
  uint32_t position = 0;
  while (position < queue.GetSize()) {
    MessageManager::RecordView view;
    if (!MessageManager::ParseRecord(queue.GetData() + position, queue.GetSize() - position, false, view)) {
      std::abort();
    }
    position += view.size;
  }

  gManager->Flush();
  if (gManager->GetQueue().GetSize() != 0 || gManager->GetFlushDepth() != -1) std::abort();
  // What the handlers posted arrives with the next frame.
  gManager->AdvanceDelayedMessages(0.1f);
  gManager->Flush();
  return 0;
}
