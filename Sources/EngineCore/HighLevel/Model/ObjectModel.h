#pragma once

#include <cstdint>

#include "LowLevel/Core/RefCounter.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// An object model: the template that objects are built from. Held by
// reference; it leaves the object model factory when the last one goes.
class ObjectModel : public RefCounter {
 public:
  explicit ObjectModel(const String& name);
  ~ObjectModel() override;
  void Release() override { ReleaseObject(this); }

  const String& GetName() const { return name_; }
  // Reads the model's file again; false when it cannot be read.
  bool Reload();

 private:
  String name_;
};

}  // namespace EngineCore
}  // namespace Mirovia
