/*
 * Keeps an owner's list of AI instances, at most one per model, and owns and destroys them. It
 * drives them as a group: frame runs, resets, activation and deactivation walk the list in order.
 * New instances come through AddAIInstance or AttachAIInstance, which reject a duplicate model and
 * give each instance the controller's object and user; SetObject and SetUser pass later changes of
 * owner down. Save and Load write the list as a section of model names, each followed by a section
 * of that instance's overrides. Load rebuilds the instances by fetching the models through the
 * kernel's resource factory.
 */
#include "HighLevel/AI/AIController.h"

#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

AIController::~AIController() { DestroyAllInstances(); }

// Removing from the end means no removal shifts the other entries.
void AIController::DestroyAllInstances() {
  // Each leaves the list before it is destroyed.
  while (!instances_.IsEmpty()) {
    const uint32_t last = instances_.GetCount() - 1;
    AIInstance* instance = instances_[last];
    instances_.RemoveAt(last);
    delete instance;
  }
  instances_.RemoveAll();
}

void AIController::SetObject(Object* object) {
  object_ = object;
  for (AIInstance* instance : instances_) instance->SetObject(object);
}

void AIController::SetUser(GamePlayer* user) {
  user_ = user;
  for (AIInstance* instance : instances_) instance->SetUser(user);
}

AIInstance* AIController::FindAIInstance(const AIModel* model) const {
  for (AIInstance* instance : instances_) {
    if (instance->GetModel() == model) return instance;
  }
  return nullptr;
}

AIInstance* AIController::AddAIInstance(AIModel* model) {
  // A model already in the list is refused here, before anything is allocated.
  if (!model || FindAIInstance(model)) return nullptr;
  // Made in state -1: the initial state is entered by the first
  // initialisation.
  AIInstance* instance = new AIInstance(model);
  // AIInstance's operator new does not throw, so a failed allocation shows up as null here.
  if (!instance) return nullptr;
  return AttachAIInstance(instance) ? instance : nullptr;
}

bool AIController::AttachAIInstance(AIInstance* instance) {
  if (!instance) return false;
  // The duplicate check runs first, so a second instance of an attached model is never added. On
  // either failure the controller takes ownership only to destroy the instance.
  if ((instance->GetModel() && FindAIInstance(instance->GetModel())) ||
      instances_.Add(instance) == Array<AIInstance*, kMemoryAI>::kInvalidIndex) {
    delete instance;
    return false;
  }
  instance->SetObject(object_);
  instance->SetUser(user_);
  return true;
}

bool AIController::RemoveAIInstanceAt(uint32_t index) {
  if (index >= instances_.GetCount()) return false;
  AIInstance* instance = instances_[index];
  // Its handler or state function is still on the stack: freeing it would
  // pull the instance out from under the running code.
  if (AIInstance::IsRunning(instance)) return false;
  instances_.RemoveAt(index);
  delete instance;
  return true;
}

bool AIController::RunOneFrame(float frameTime) {
  bool result = true;
  // By index, re-reading the count: a handler may add instances, which run
  // in this same pass.
  for (uint32_t i = 0; i < instances_.GetCount(); ++i) {
    AIInstance* instance = instances_[i];
    // The call sits left of && so every active instance runs even after one returned false; for
    // example, results true, false, true give false, and all three still run.
    if (instance->IsActive()) result = instance->RunOneFrame(frameTime) && result;
  }
  return result;
}

bool AIController::ResetAIInstances() {
  // Each instance rebuilds its values at once; its onInit and initial state wait for its next run.
  for (uint32_t i = 0; i < instances_.GetCount(); ++i) instances_[i]->Reset();
  return true;
}

void AIController::ActivateAIInstances() {
  for (uint32_t i = 0; i < instances_.GetCount(); ++i) {
    AIInstance* instance = instances_[i];
    if (instance->IsActive()) instance->Activate();
  }
}

void AIController::DeactivateAIInstances() {
  for (uint32_t i = 0; i < instances_.GetCount(); ++i) {
    AIInstance* instance = instances_[i];
    if (instance->IsActive()) instance->Deactivate();
  }
}

bool AIController::Save(File& file) const {
  // Checked before anything is written: a count cut to its low byte would
  // misframe every record that follows.
  const uint32_t count = instances_.GetCount();
  if (count > kMaxSavedCount) {
    Log::ErrorF(kLogLoadSave, "Cannot save %u AI instances (at most %u)", count, kMaxSavedCount);
    return false;
  }
  // Each instance's override count is checked against the same one-byte limit, so a failure leaves
  // the file untouched.
  for (const AIInstance* instance : instances_) {
    const uint32_t overrides = instance->GetOverrides().GetCount();
    if (overrides > kMaxSavedCount) {
      Log::ErrorF(kLogLoadSave, "Cannot save %u variable overrides of AI model '%s' (at most %u)", overrides,
                  instance->GetModel() ? instance->GetModel()->GetName().GetBuffer() : "", kMaxSavedCount);
      return false;
    }
  }

  if (!file.BeginWriteSection()) return false;
  file.WriteUInt8(kFileFormat);
  file.WriteUInt8(static_cast<uint8_t>(count));
  for (const AIInstance* instance : instances_) {
    const AIModel* model = instance->GetModel();
    if (!model) {
      // An empty name is a record of its own, without a section.
      file.WriteString(String());
      continue;
    }
    file.WriteString(model->GetName());
    if (file.BeginWriteSection()) {
      instance->SaveVariables(file);
      file.EndWriteSection();
    }
  }
  file.EndWriteSection();
  return true;
}

bool AIController::Load(File& file) {
  if (!file.BeginReadSection()) return false;
  uint8_t format = 0;
  uint8_t count = 0;
  // Both bytes are read before the format check, so a bad format still consumes them before the
  // section is closed.
  file.ReadUInt8(format);
  file.ReadUInt8(count);
  if (format < 1 || format > kFileFormat) {
    Log::WarningF(kLogLoadSave, "Unknown AI controller format %u", format);
    file.EndReadSection();
    return false;
  }
  // Room for count instances is reserved up front.
  instances_.Grow(count);

  Kernel* kernel = Kernel::GetInstance();
  ResourceFactory* factory = kernel->GetResourceFactory();
  // Stops early once the file reports an error; the outer section is still closed afterwards.
  for (uint32_t i = 0; i < count && !file.HasError(); ++i) {
    String name;
    file.ReadString(name);
    // An empty name marks an instance without a model; no section follows it, which matches Save.
    if (name.GetCharacterCount() == 0) continue;

    AIInstance* instance = nullptr;
    if (factory) {
      // Names are resolved by appending them to the kernel's current directory; for example,
      // "Models/" and "Hero" fetch "Models/Hero".
      String fullName = kernel->GetCurrentDirectory();
      fullName += name;
      Resource* resource = factory->GetResource(ResourceType::kAIModel, fullName, false);
      if (resource) {
        // A resource of another type is released without making an instance, and its section is
        // then skipped.
        if (resource->GetType() == ResourceType::kAIModel) instance = AddAIInstance(static_cast<AIModel*>(resource));
        // The instance holds its own reference.
        resource->Release();
      }
    }
    // Format 1 saved no section per instance. The section is entered even when no instance was
    // made, so that EndReadSection can step past its bytes.
    if (format >= 2 && file.BeginReadSection()) {
      if (instance) instance->LoadVariables(file, format);
      // Skips whatever was not read.
      file.EndReadSection();
    }
  }
  file.EndReadSection();
  // True even when some models were missing; only an unreadable outer section or an unknown format
  // gives false.
  return true;
}

bool AIController::SearchReferencedResources(uint32_t typeFilter, Array<ResourceRef>& references,
                                             bool modifiedOnly) const {
  bool added = false;
  for (const AIInstance* instance : instances_) {
    AIModel* model = instance->GetModel();
    if (!model) continue;
    if ((typeFilter == ResourceType::kAIModel || typeFilter == ResourceType::kAllTypes) &&
        (!modifiedOnly || model->IsModified())) {
      const ResourceRef reference(ResourceType::kAIModel, model->GetName());
      // A linear check, so each model is listed once even when an earlier caller already added it.
      bool present = false;
      for (const ResourceRef& existing : references) {
        if (existing == reference) {
          present = true;
          break;
        }
      }
      if (!present && references.Add(reference) != Array<ResourceRef>::kInvalidIndex) added = true;
    }
    // The model's own references are searched whatever the filter, and whether or not the model
    // itself was appended.
    if (model->SearchReferencedResources(typeFilter, references, modifiedOnly, false)) added = true;
  }
  return added;
}

void AIController::ClearObjectReferences(const Object* object) {
  if (!object) return;
  for (AIInstance* instance : instances_) instance->ClearObjectReferences(object);
}

bool AIController::Copy(const AIController* source) {
  // Copying onto itself would destroy the instances it copies from.
  if (source == this) return true;
  // The old instances are destroyed before the null check, so a null source leaves this controller
  // empty.
  DestroyAllInstances();
  if (!source) return false;
  for (const AIInstance* sourceInstance : source->instances_) {
    // A source instance without a model gives no copy, since AddAIInstance refuses a null model.
    if (AIInstance* instance = AddAIInstance(sourceInstance->GetModel())) instance->CopyOverrides(sourceInstance);
  }
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
