/*
 * Ties a named object model to its factory: destroying the model removes it from the factory's
 * list, and Reload rebuilds the model's file path to check its header again.
 */
#include "HighLevel/Model/ObjectModel.h"

#include "HighLevel/Model/ObjectModelFactory.h"
#include "Kernel/Kernel.h"

namespace Mirovia {
namespace EngineCore {

ObjectModel::ObjectModel(const String& name) : name_(name) {}

ObjectModel::~ObjectModel() {
  // Skipped when the kernel has no factory; otherwise the factory forgets this pointer.
  if (ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory()) factory->RemoveObjectModel(this);
}

bool ObjectModel::Reload() {
  ObjectModelFactory* factory = Kernel::GetInstance()->GetObjectModelFactory();
  String path = Kernel::GetInstance()->GetHomeDirectory();
  // Without a factory the default folder is used, giving home + Models/ + name + .mdo.
  path += factory ? factory->GetDirectory() : String("Models/");
  path += name_;
  path += ".mdo";
  return ObjectModelFactory::ReadModelFile(path);
}

}  // namespace EngineCore
}  // namespace Mirovia
