#pragma once

// Shared set-up of the AI controller, script context and script API tests:
// a kernel in a scratch home with a current game and its script context,
// handles made in that context, the empty row tables of compiled test models
// without states or variables, and a log capture that keeps each line's
// channel and category in the order the lines came.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "HighLevel/Game/Game.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "QVXX/QVXXAIVariable.h"

namespace ScriptGameTestSupport {

using namespace GameTestSupport;

inline const CompiledAIStateRow* NoStates() {
  static const CompiledAIStateRow rows[] = {{"", nullptr, nullptr, nullptr}};
  return rows;
}

inline const CompiledAIVariableRow* NoVariables() {
  static const CompiledAIVariableRow rows[] = {{"", 0}};
  return rows;
}

// A kernel in a scratch home whose current game is a fresh one.
class ScriptGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = std::make_unique<KernelHome>();
    game_ = Game::Create();
    ASSERT_NE(game_, nullptr);
    Kernel::GetInstance()->SetCurrentGame(game_);
    context_ = game_->GetScriptContext();
    ASSERT_NE(context_, nullptr);
  }

  void TearDown() override {
    if (context_) context_->ReleaseHandles();
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    if (game_) game_->Release();
    if (kernel_) kernel_->ReleaseModels();
    kernel_.reset();
  }

  // A model the factory finds by that name, bound to the compiled model
  // registered under its short name.
  AIModel* Compiled(const std::string& name) {
    AIModel* model = kernel_->MakeAIModel(name);
    EXPECT_TRUE(model->BindCompiledModel());
    return model;
  }

  // A script value naming a new entry of the game's handle table.
  QVXX::AIVariable Handle(uint32_t kind, void* pointer) {
    return QVXX::AIVariable::MakeHandle(uint32_t(context_->CreateHandle(kind, pointer, false)));
  }

  std::unique_ptr<KernelHome> kernel_;
  Game* game_ = nullptr;
  AIScriptContext* context_ = nullptr;
};

// One log line: channel 'm', 'w' or 'e', the category and the text.
struct LogLine {
  char channel;
  int category;
  std::string text;
};

// Collects the lines of all three channels while it lives, with the engine
// log switched on.
class OrderedLogCapture {
 public:
  OrderedLogCapture() {
    Lines().clear();
    Log::SetEnabled(1);
    Log::SetMessageCallback(&Collect<'m'>);
    Log::SetWarningCallback(&Collect<'w'>);
    Log::SetErrorCallback(&Collect<'e'>);
  }
  ~OrderedLogCapture() {
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
    Log::SetEnabled(1);
  }
  OrderedLogCapture(const OrderedLogCapture&) = delete;
  OrderedLogCapture& operator=(const OrderedLogCapture&) = delete;

  static std::vector<LogLine>& Lines() {
    static std::vector<LogLine> lines;
    return lines;
  }

 private:
  template <char kChannel>
  static void Collect(int category, const char* text) {
    Lines().push_back({kChannel, category, text ? text : ""});
  }
};

}  // namespace ScriptGameTestSupport
