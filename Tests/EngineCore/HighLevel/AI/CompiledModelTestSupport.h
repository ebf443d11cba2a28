#pragma once

// Shared helpers of the compiled-model and AI-instance tests: a kernel with a
// current game, one user and one active runtime object carrying an AI
// controller; a trace that compiled test models write into; the models made
// in memory and bound to their compiled code through the registry.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Model/ObjectModel.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Memory.h"
#include "QVXX/QVXXAIVariable.h"

namespace CompiledModelTestSupport {

using namespace Mirovia::EngineCore;
using Value = QVXX::AIVariable;

// What compiled test models did, in order.
inline std::vector<std::string>& Trace() {
  static std::vector<std::string> trace;
  return trace;
}

// Behaviour attached to a trace label ("onPing", "stA.onEnter" ...), run
// after the label is written.
using Hook = std::function<void(int count, const Value* arguments)>;
inline std::map<std::string, Hook>& Hooks() {
  static std::map<std::string, Hook> hooks;
  return hooks;
}

inline std::string Describe(const Value& value) {
  switch (value.GetType()) {
    case Value::kTypeNil:
      return "nil";
    case Value::kTypeNumber: {
      char text[32];
      std::snprintf(text, sizeof(text), "%g", value.GetRawNumberValue());
      return text;
    }
    case Value::kTypeString:
      return std::string("\"") + value.GetStringValue() + "\"";
    case Value::kTypeBoolean:
      return value.GetBooleanValue() ? "true" : "false";
    case Value::kTypeHandle:
      return "h" + std::to_string(value.GetHandleValue());
    default:
      return "?";
  }
}

// Writes "label" (states) or "label(a,b)" (handlers) and runs the hook.
inline void Hit(const std::string& label, int count, const Value* arguments, bool handler) {
  std::string line = label;
  if (handler) {
    line += "(";
    for (int i = 0; i < count; ++i) line += (i ? "," : "") + Describe(arguments[i]);
    line += ")";
  }
  Trace().push_back(line);
  auto found = Hooks().find(label);
  if (found != Hooks().end()) found->second(count, arguments);
}

inline Value Str(const char* text) { return Value::MakeString(text); }
inline Value Num(float number) { return Value::MakeNumber(number); }

// A kernel with a current game, its user 7 and an active runtime object that
// carries an AI controller.
class ScriptRuntimeTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kUserID = 7;

  void SetUp() override {
    Trace().clear();
    Hooks().clear();
    kernel_ = Kernel::GetInstance();
    kernel_->Init(1);
    game_ = Game::Create();
    ASSERT_NE(game_, nullptr);
    kernel_->SetCurrentGame(game_);
    ASSERT_NE(game_->GetScriptContext(), nullptr);
    ASSERT_NE(game_->GetMessageManager(), nullptr);
    user_ = game_->CreatePlayer(kUserID, 0, 0);
    ASSERT_NE(user_, nullptr);
    objectModel_ = RefCounter::AllocateObject<ObjectModel>(kMemoryObjects, String("Box"));
    object_ = game_->CreateRuntimeObject(objectModel_, Game::kNextFreeRuntimeObjectID);
    ASSERT_NE(object_, nullptr);
    ASSERT_NE(object_->CreateAIController(), nullptr);
    object_->GetAIController()->SetObject(object_);
    object_->Activate();
  }

  void TearDown() override {
    Hooks().clear();
    kernel_->SetCurrentGame(nullptr);
    if (game_) game_->Release();
    for (AIModel* model : models_) model->Release();
    models_.clear();
    if (objectModel_) objectModel_->Release();
    kernel_->Shutdown();
  }

  // A model of that name made in memory and bound to the compiled model
  // registered under it; the initial state is set when given.
  AIModel* MakeModel(const char* name, const char* initialState = nullptr) {
    Resource* resource = nullptr;
    if (!AIModel::Create(resource)) return nullptr;
    auto* model = static_cast<AIModel*>(resource);
    model->SetName(name);
    model->BindCompiledModel();
    if (initialState) model->SetInitialStateName(initialState);
    models_.push_back(model);
    return model;
  }

  AIInstance* AddToUser(AIModel* model) { return user_->GetAIController()->AddAIInstance(model); }
  AIInstance* AddToObject(AIModel* model) { return object_->GetAIController()->AddAIInstance(model); }

  MessageManager* Messages() const { return game_->GetMessageManager(); }
  AIScriptContext* Context() const { return game_->GetScriptContext(); }

  Kernel* kernel_ = nullptr;
  Game* game_ = nullptr;
  GamePlayer* user_ = nullptr;
  ObjectModel* objectModel_ = nullptr;
  Object* object_ = nullptr;
  std::vector<AIModel*> models_;
};

}  // namespace CompiledModelTestSupport

// A compiled function pointer of a test model class.
#define COMPILED_TEST_FUNCTION(Class, member) static_cast<Mirovia::EngineCore::CompiledAIFunction>(&Class::member)
