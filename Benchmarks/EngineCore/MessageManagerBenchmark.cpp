// The game's message queue: messages per second through send and flush with
// 0 to 4 number arguments, and the cost of posting with random delays while
// 10 to 10,000 messages wait in the delayed queue (the insertion point is
// found by walking that queue).

#include <benchmark/benchmark.h>

#include <random>

#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Resource.h"

using namespace Mirovia::EngineCore;

namespace {

// A handler that runs and does nothing, as a cheap compiled one would.
class CountingInstance : public AIInstance {
 public:
  explicit CountingInstance(AIModel* model) : AIInstance(model) {}
  uint64_t calls = 0;

 protected:
  bool RunHandler(const char*, uint32_t, const AIVariable*) override {
    ++calls;
    return true;
  }
};

// One game, current in the kernel, with one user running one model. Kept
// for the whole run.
struct World {
  Game* game = nullptr;
  GamePlayer* user = nullptr;
  MessageManager* manager = nullptr;
  CountingInstance* instance = nullptr;

  World() {
    Log::MuteAll();
    Kernel::GetInstance()->Init(1);
    game = Game::Create();
    Kernel::GetInstance()->SetCurrentGame(game);
    manager = game->GetMessageManager();
    Resource* resource = nullptr;
    AIModel::Create(resource);
    AIModel* model = static_cast<AIModel*>(resource);
    model->SetName("Bench/Model");
    model->AddHandler("onEvent");
    user = game->CreatePlayer(3, 0, 0);
    instance = new CountingInstance(model);
    user->GetAIController()->AttachAIInstance(instance);
    model->Release();  // the instance keeps it
  }

  ~World() {
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    game->Release();
  }
};

World& GetWorld() {
  static World world;
  return world;
}

void BM_MessageSendAndFlush(benchmark::State& state) {
  World& world = GetWorld();
  MessageManager& manager = *world.manager;
  const int argumentCount = static_cast<int>(state.range(0));
  constexpr int kBatch = 64;
  manager.Clear();
  const uint64_t before = world.instance->calls;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      manager.PushArgumentString("onEvent");
      for (int a = 0; a < argumentCount; ++a) manager.PushArgumentNumber(static_cast<float>(a));
      manager.SendMessage(world.user, "Model", MessageManager::kKindUserEvent);
    }
    manager.Flush();
  }
  if (world.instance->calls - before != uint64_t(state.iterations()) * kBatch) state.SkipWithError("lost messages");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MessageSendAndFlush)->DenseRange(0, 4);

void BM_MessagePostRandomDelay(benchmark::State& state) {
  World& world = GetWorld();
  MessageManager& manager = *world.manager;
  const int pending = static_cast<int>(state.range(0));
  constexpr int kBatch = 64;
  std::mt19937 random(1234);
  std::uniform_real_distribution<float> delay(0.0f, 10.0f);
  for (auto _ : state) {
    state.PauseTiming();
    manager.Clear();
    for (int i = 0; i < pending; ++i) {
      manager.PushArgumentString("onEvent");
      manager.PostMessage(world.user, "Model", MessageManager::kKindUserEvent, delay(random));
    }
    state.ResumeTiming();
    for (int i = 0; i < kBatch; ++i) {
      manager.PushArgumentString("onEvent");
      manager.PostMessage(world.user, "Model", MessageManager::kKindUserEvent, delay(random));
    }
  }
  manager.Clear();
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MessagePostRandomDelay)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

// One frame's advance over the same queues: every record's time is rewritten.
void BM_MessageAdvanceDelayed(benchmark::State& state) {
  World& world = GetWorld();
  MessageManager& manager = *world.manager;
  const int pending = static_cast<int>(state.range(0));
  std::mt19937 random(99);
  std::uniform_real_distribution<float> delay(1000.0f, 2000.0f);  // never due here
  manager.Clear();
  for (int i = 0; i < pending; ++i) {
    manager.PushArgumentString("onEvent");
    manager.PostMessage(world.user, "Model", MessageManager::kKindUserEvent, delay(random));
  }
  for (auto _ : state) manager.AdvanceDelayedMessages(0.0001f);
  manager.Clear();
  state.SetItemsProcessed(state.iterations() * pending);
}
BENCHMARK(BM_MessageAdvanceDelayed)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
