// The sample game's user model: counts the game frames it sees and writes
// "Sample: frame N" on the engine log through the log package every
// nLogInterval frames (30 unless its .aim file says otherwise).

#include <cmath>

#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/AI/API/AIScriptAPICalls.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "QVXX/QVXXAIVariable.h"

namespace {

using Mirovia::EngineCore::CompiledAIFunction;
using Mirovia::EngineCore::CompiledAIHandlerRow;
using Mirovia::EngineCore::CompiledAIModel;
using Mirovia::EngineCore::CompiledAIStateRow;
using Mirovia::EngineCore::CompiledAIVariableRow;
using Value = QVXX::AIVariable;
namespace API = Mirovia::EngineCore::API;

class SampleUser : public CompiledAIModel {
 public:
  // Starts the frame counter at zero and logs the configured interval; the arguments are unused.
  int onInit(int, const Value*, Value*) {
    SetVariable("nFrame", Value::MakeNumber(0.0f));
    API::log::message("Sample: user model started, logging every ", GetVariable("nLogInterval"), " frames");
    return 0;
  }

  int onEnterFrame(int, const Value*, Value*) {
    // Increments nFrame and takes the new count from the value SetVariable returns.
    const float frame = SetVariable("nFrame", Value::MakeNumber(GetVariable("nFrame").GetNumberValue() + 1.0f))
                            .GetNumberValue();
    // A fractional interval is floored, so 30.7 logs at frames 30, 60, 90 and so on.
    const float interval = GetVariable("nLogInterval").GetNumberValue();
    // An interval below one frame turns the lines off.
    if (interval >= 1.0f && std::fmod(frame, std::floor(interval)) == 0.0f) {
      API::log::message("Sample: frame ", frame);
    }
    return 0;
  }

  int stRunning_onEnter(int, const Value*, Value*) {
    API::log::message("Sample: running");
    return 0;
  }
  // The running state does nothing per loop or on leave.
  int stRunning_onLoop(int, const Value*, Value*) { return 0; }
  int stRunning_onLeave(int, const Value*, Value*) { return 0; }

  // Each table ends in a row with an empty name and null entries, which marks its end. The rows
  // are function-local statics, so the returned pointer stays valid.
  static const CompiledAIStateRow* States() {
    static const CompiledAIStateRow rows[] = {
        {"stRunning", Member(&SampleUser::stRunning_onEnter), Member(&SampleUser::stRunning_onLoop),
         Member(&SampleUser::stRunning_onLeave)},
        {"", nullptr, nullptr, nullptr},
    };
    return rows;
  }
  static const CompiledAIHandlerRow* Handlers() {
    static const CompiledAIHandlerRow rows[] = {
        {"onInit", Member(&SampleUser::onInit)},
        {"onEnterFrame", Member(&SampleUser::onEnterFrame)},
        {"", nullptr},
    };
    return rows;
  }
  static const CompiledAIVariableRow* Variables() {
    // Only names and types are declared here; nLogInterval's value comes from outside this class.
    static const CompiledAIVariableRow rows[] = {
        {"nLogInterval", Mirovia::EngineCore::AIVariable::kTypeNumber},
        {"nFrame", Mirovia::EngineCore::AIVariable::kTypeNumber},
        {"", 0},
    };
    return rows;
  }

 private:
  template <typename F>
  static CompiledAIFunction Member(F function) {
    // Converts a SampleUser member-function pointer to the CompiledAIFunction type that the row
    // tables hold.
    return static_cast<CompiledAIFunction>(function);
  }
};

// Runs during static initialization and hands over the factory, the three table getters and the
// model name. The int exists only to trigger that call, hence [[maybe_unused]].
[[maybe_unused]] const int gSampleUserRegistered = Mirovia::EngineCore::RegisterCompiledAIModel(
    &Mirovia::EngineCore::CreateCompiledAIModel<SampleUser>, &SampleUser::States, &SampleUser::Handlers,
    &SampleUser::Variables, "SampleUser");

}  // namespace
