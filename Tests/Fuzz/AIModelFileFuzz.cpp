// AI model files of any version from arbitrary bytes: the reader, the
// binding to a compiled model and the reference walk. The file's content is
// handed over through the read hook; member scripts and XML templates are
// created by name as the model asks for them.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "HighLevel/Scripting/Script.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceRef.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

class FuzzModel : public CompiledAIModel {
 public:
  int Run(int, const QVXX::AIVariable*, QVXX::AIVariable*) { return 0; }
};

const CompiledAIFunction kRun = static_cast<CompiledAIFunction>(&FuzzModel::Run);

const CompiledAIStateRow* FuzzStates() {
  static const CompiledAIStateRow rows[] = {{"stA", kRun, kRun, kRun}, {"", nullptr, nullptr, nullptr}};
  return rows;
}
const CompiledAIHandlerRow* FuzzHandlers() {
  static const CompiledAIHandlerRow rows[] = {{"onInit", kRun}, {"onA", kRun}, {"", nullptr}};
  return rows;
}
const CompiledAIVariableRow* FuzzVariables() {
  static const CompiledAIVariableRow rows[] = {{"nA", 1}, {"sA", 2}, {"tA", 4}, {"xmlA", 7}, {"", 0}};
  return rows;
}

const int kRegistered =
    RegisterCompiledAIModel(&CreateCompiledAIModel<FuzzModel>, &FuzzStates, &FuzzHandlers, &FuzzVariables, "aiFuzz");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialised = [] {
    (void)kRegistered;
    Kernel::GetInstance()->Init(1);
    Kernel::GetInstance()->SetHomeDirectory("/nonexistent-mirovia-fuzz-home/");
    ResourceFactory::RegisterKind(ResourceType::kAIModel, &AIModel::Create);
    ResourceFactory::RegisterKind(ResourceType::kScript, &Script::Create);
    ResourceFactory::RegisterKind(ResourceType::kXMLTemplate, &XMLTemplate::CreateResource);
    FuzzSupport::MuteLog();
    return true;
  }();
  (void)initialised;
  if (size > FuzzSupport::kMaxInputSize) return 0;

  FuzzSupport::ServedFile served(data, size);
  Resource* resource = nullptr;
  if (AIModel::Create(resource)) {
    AIModel* model = static_cast<AIModel*>(resource);
    model->SetName("Game/aiFuzz");
    if (model->Load()) {
      Array<ResourceRef> references;
      model->SearchReferencedResources(ResourceType::kAllTypes, references, false, false);
      model->IsModified();
      // Every lookup agrees with the table it came from.
      for (uint32_t i = 0; i < model->GetStateCount(); ++i) {
        const int32_t found = model->FindState(model->GetStateName(i).GetBuffer());
        if (!model->GetStateName(i).IsEmpty() && found != static_cast<int32_t>(i)) __builtin_trap();
      }
      if (!model->GetInitialStateName().IsEmpty() && model->FindState(model->GetInitialStateName().GetBuffer()) < 0) {
        __builtin_trap();
      }
      model->Reload();
    }
    model->Release();
  }
  return 0;
}
