#pragma once

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

class ScriptAPIPackage;

// The kernel's list of script API package descriptors, handed to each game's
// script context. The packages scripts reach are registered with the script
// context itself, so the list stays empty.
class ScriptAPI {
 public:
  using PackageList = Array<ScriptAPIPackage*, kMemoryGeneral>;

  ScriptAPI();
  virtual ~ScriptAPI();
  ScriptAPI(const ScriptAPI&) = delete;
  ScriptAPI& operator=(const ScriptAPI&) = delete;

  const PackageList& GetPackages() const { return packages_; }
  PackageList& GetPackages() { return packages_; }

 private:
  PackageList packages_;
};

}  // namespace EngineCore
}  // namespace Mirovia
