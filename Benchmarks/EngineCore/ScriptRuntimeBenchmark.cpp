// The script runtime against Lua 5.1 on the same work.
//
// Handler dispatch: 100 objects, each running one compiled model, get 10
// events each per flush of the game's message queue (1,000 events per
// iteration: built, queued, decoded and called), and the same calls made on
// the instances directly. Lua: a table of 100
// objects, each with an onEvent function, called 10 times each per
// iteration, either from the host through the C API (as an engine calls
// script handlers) or from a Lua loop.
//
// Variables by name: one pass over a 50-variable model per iteration, each
// variable read and written back plus one (100 accesses). Compiled: the
// model's GetVariable/SetVariable by name on the running instance. Lua: a
// function doing t[k] = t[k] + 1 over a 50-field table.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Model/ObjectModel.h"
#include "HighLevel/Object/Object.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Resource.h"
#include "QVXX/QVXXAIVariable.h"

using namespace Mirovia::EngineCore;
using Value = QVXX::AIVariable;

namespace {

constexpr int kObjects = 100;
constexpr int kEventsPerObject = 10;
constexpr int kVariables = 50;

// ---- compiled models ----

uint64_t gEventSum = 0;

// Adds its argument to a counter, the least a handler does.
class BenchEventTarget : public CompiledAIModel {
 public:
  int onEvent(int count, const Value* arguments, Value*) {
    if (count > 0) gEventSum += static_cast<uint64_t>(arguments[0].GetRawNumberValue());
    return 0;
  }
  static const CompiledAIHandlerRow* Handlers() {
    static const CompiledAIHandlerRow rows[] = {
        {"onEvent", static_cast<CompiledAIFunction>(&BenchEventTarget::onEvent)},
        {"", nullptr},
    };
    return rows;
  }
};

// The names the compiled code spells out: v00 ... v49.
const char* const* VariableNames() {
  static std::vector<std::string> texts;
  static std::vector<const char*> names;
  if (names.empty()) {
    for (int i = 0; i < kVariables; ++i) {
      char name[8];
      std::snprintf(name, sizeof(name), "v%02d", i);
      texts.emplace_back(name);
    }
    for (const std::string& text : texts) names.push_back(text.c_str());
  }
  return names.data();
}

class BenchVariables : public CompiledAIModel {
 public:
  // One pass: each variable read, then written back plus one.
  void TouchAll() {
    const char* const* names = VariableNames();
    for (int i = 0; i < kVariables; ++i) {
      SetVariable(names[i], Value::MakeNumber(GetVariable(names[i]).GetNumberValue() + 1.0f));
    }
  }
  static const CompiledAIVariableRow* Variables() {
    static std::vector<CompiledAIVariableRow> rows;
    if (rows.empty()) {
      const char* const* names = VariableNames();
      for (int i = 0; i < kVariables; ++i) rows.push_back({names[i], AIVariable::kTypeNumber});
      rows.push_back({"", 0});
    }
    return rows.data();
  }
};

[[maybe_unused]] const int gEventTargetRegistered =
    RegisterCompiledAIModel(&CreateCompiledAIModel<BenchEventTarget>, nullptr, &BenchEventTarget::Handlers, nullptr,
                            "BenchEventTarget");
[[maybe_unused]] const int gVariablesRegistered = RegisterCompiledAIModel(
    &CreateCompiledAIModel<BenchVariables>, nullptr, nullptr, &BenchVariables::Variables, "BenchVariables");

// One game, current in the kernel: 100 active runtime objects each running
// BenchEventTarget, and one more running BenchVariables. Kept for the run.
struct World {
  Game* game = nullptr;
  ObjectModel* objectModel = nullptr;
  std::vector<Object*> objects;
  AIInstance* variablesInstance = nullptr;
  AIModel* eventModel = nullptr;
  AIModel* variablesModel = nullptr;

  static AIModel* MakeModel(const char* name) {
    Resource* resource = nullptr;
    if (!AIModel::Create(resource)) return nullptr;
    AIModel* model = static_cast<AIModel*>(resource);
    model->SetName(name);
    model->BindCompiledModel();
    return model;
  }

  Object* MakeObject(AIModel* model) {
    Object* object = game->CreateRuntimeObject(objectModel, Game::kNextFreeRuntimeObjectID);
    if (!object) return nullptr;
    AIController* controller = object->CreateAIController();
    controller->SetObject(object);
    controller->AddAIInstance(model);
    object->Activate();
    return object;
  }

  World() {
    Log::MuteAll();
    Kernel* kernel = Kernel::GetInstance();
    kernel->Init(1);
    game = Game::Create();
    kernel->SetCurrentGame(game);
    // A flush serves the whole batch.
    game->GetMessageManager()->SetMaxMessagesPerFlush(kObjects * kEventsPerObject * 2);
    objectModel = RefCounter::AllocateObject<ObjectModel>(kMemoryObjects, String("BenchBox"));
    eventModel = MakeModel("BenchEventTarget");
    variablesModel = MakeModel("BenchVariables");
    for (int i = 0; i < kObjects; ++i) objects.push_back(MakeObject(eventModel));
    Object* holder = MakeObject(variablesModel);
    variablesInstance = holder ? holder->GetAIController()->GetAIInstanceAt(0) : nullptr;
  }

  ~World() {
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCurrentGame(nullptr);
    game->Release();
    eventModel->Release();
    variablesModel->Release();
    objectModel->Release();
    kernel->Shutdown();
  }
};

World& GetWorld() {
  static World world;
  return world;
}

void BM_CompiledHandlerDispatch(benchmark::State& state) {
  World& world = GetWorld();
  MessageManager& messages = *world.game->GetMessageManager();
  messages.Clear();
  // The first flush initialises the instances; not part of the figures.
  for (Object* object : world.objects) {
    messages.PushArgumentString("onEvent");
    messages.PushArgumentNumber(0.0f);
    messages.SendMessage(object, "BenchEventTarget", MessageManager::kKindObjectEvent);
  }
  messages.Flush();
  gEventSum = 0;
  for (auto _ : state) {
    for (Object* object : world.objects) {
      for (int e = 0; e < kEventsPerObject; ++e) {
        messages.PushArgumentString("onEvent");
        messages.PushArgumentNumber(1.0f);
        messages.SendMessage(object, "BenchEventTarget", MessageManager::kKindObjectEvent);
      }
    }
    messages.Flush();
  }
  if (gEventSum != static_cast<uint64_t>(state.iterations()) * kObjects * kEventsPerObject) {
    state.SkipWithError("not every event reached its handler");
  }
  state.SetItemsProcessed(state.iterations() * kObjects * kEventsPerObject);
}
BENCHMARK(BM_CompiledHandlerDispatch);

// The same 1,000 handler calls made on the instances directly, without the
// queue: what the dispatch into compiled code costs by itself.
void BM_CompiledHandlerDirectCall(benchmark::State& state) {
  World& world = GetWorld();
  std::vector<AIInstance*> instances;
  for (Object* object : world.objects) instances.push_back(object->GetAIController()->GetAIInstanceAt(0));
  AIVariable one;
  one.SetNumberValue(1.0f);
  gEventSum = 0;
  for (auto _ : state) {
    for (AIInstance* instance : instances) {
      for (int e = 0; e < kEventsPerObject; ++e) instance->CallHandler("onEvent", 1, &one);
    }
  }
  if (gEventSum != static_cast<uint64_t>(state.iterations()) * kObjects * kEventsPerObject) {
    state.SkipWithError("not every call reached its handler");
  }
  state.SetItemsProcessed(state.iterations() * kObjects * kEventsPerObject);
}
BENCHMARK(BM_CompiledHandlerDirectCall);

void BM_CompiledVariablesByName(benchmark::State& state) {
  World& world = GetWorld();
  AIInstance* instance = world.variablesInstance;
  CompiledAIModel* code = CreateCompiledAIModel<BenchVariables>();
  BenchVariables* model = static_cast<BenchVariables*>(code);
  if (!instance || !AIInstance::BeginRun(instance)) {
    delete code;
    state.SkipWithError("no running instance");
    return;
  }
  const float before = model->GetVariable("v00").GetNumberValue();
  for (auto _ : state) model->TouchAll();
  const float after = model->GetVariable("v49").GetNumberValue();
  AIInstance::EndRun();
  delete code;
  // Float counters stay exact to 2^24.
  if (state.iterations() < (1 << 24) && after - before != static_cast<float>(state.iterations())) {
    state.SkipWithError("the variables did not change as written");
  }
  state.SetItemsProcessed(state.iterations() * kVariables * 2);
}
BENCHMARK(BM_CompiledVariablesByName);

// ---- Lua 5.1 ----

const char* const kLuaSetup = R"(
sum = 0
objects = {}
for i = 1, 100 do
  local object = { id = i }
  function object.onEvent(self, n) sum = sum + n end
  objects[i] = object
end
function dispatchAll()
  for i = 1, #objects do
    local object = objects[i]
    for e = 1, 10 do object.onEvent(object, 1) end
  end
end
names = {}
fields = {}
for i = 0, 49 do
  local name = string.format("v%02d", i)
  names[#names + 1] = name
  fields[name] = 0
end
function touchAll(t)
  for i = 1, #names do
    local k = names[i]
    t[k] = t[k] + 1
  end
end
)";

struct LuaState {
  lua_State* L = luaL_newstate();
  bool ok = false;
  LuaState() {
    if (!L) return;
    luaL_openlibs(L);
    ok = luaL_dostring(L, kLuaSetup) == 0;
  }
  ~LuaState() {
    if (L) lua_close(L);
  }
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;
  double GetNumber(const char* global) {
    lua_getglobal(L, global);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
  }
};

// The host calls each handler through the C API, as an engine would.
void BM_LuaHandlerDispatchFromHost(benchmark::State& state) {
  LuaState lua;
  if (!lua.ok) return state.SkipWithError("Lua setup failed");
  lua_State* L = lua.L;
  lua_getglobal(L, "objects");
  const int objects = lua_gettop(L);
  bool failed = false;
  for (auto _ : state) {
    for (int i = 1; i <= kObjects; ++i) {
      lua_rawgeti(L, objects, i);
      for (int e = 0; e < kEventsPerObject; ++e) {
        lua_getfield(L, -1, "onEvent");
        lua_pushvalue(L, -2);
        lua_pushnumber(L, 1);
        if (lua_pcall(L, 2, 0, 0) != 0) {
          failed = true;
          lua_pop(L, 1);
        }
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);
  if (failed || lua.GetNumber("sum") != static_cast<double>(state.iterations()) * kObjects * kEventsPerObject) {
    state.SkipWithError("not every call reached its handler");
  }
  state.SetItemsProcessed(state.iterations() * kObjects * kEventsPerObject);
}
BENCHMARK(BM_LuaHandlerDispatchFromHost);

// One host call per batch; the Lua loop calls the handlers.
void BM_LuaHandlerDispatchInLua(benchmark::State& state) {
  LuaState lua;
  if (!lua.ok) return state.SkipWithError("Lua setup failed");
  lua_State* L = lua.L;
  bool failed = false;
  for (auto _ : state) {
    lua_getglobal(L, "dispatchAll");
    if (lua_pcall(L, 0, 0, 0) != 0) {
      failed = true;
      lua_pop(L, 1);
    }
  }
  if (failed || lua.GetNumber("sum") != static_cast<double>(state.iterations()) * kObjects * kEventsPerObject) {
    state.SkipWithError("not every call reached its handler");
  }
  state.SetItemsProcessed(state.iterations() * kObjects * kEventsPerObject);
}
BENCHMARK(BM_LuaHandlerDispatchInLua);

void BM_LuaVariablesByName(benchmark::State& state) {
  LuaState lua;
  if (!lua.ok) return state.SkipWithError("Lua setup failed");
  lua_State* L = lua.L;
  bool failed = false;
  for (auto _ : state) {
    lua_getglobal(L, "touchAll");
    lua_getglobal(L, "fields");
    if (lua_pcall(L, 1, 0, 0) != 0) {
      failed = true;
      lua_pop(L, 1);
    }
  }
  lua_getglobal(L, "fields");
  lua_getfield(L, -1, "v49");
  const double last = lua_tonumber(L, -1);
  lua_pop(L, 2);
  if (failed || last != static_cast<double>(state.iterations())) state.SkipWithError("the fields did not change");
  state.SetItemsProcessed(state.iterations() * kVariables * 2);
}
BENCHMARK(BM_LuaVariablesByName);

}  // namespace
