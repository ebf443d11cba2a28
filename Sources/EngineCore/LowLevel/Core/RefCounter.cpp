/*
 * Out-of-line destructor and the guarded decrement behind ReleaseObject.
 */
#include "LowLevel/Core/RefCounter.h"

namespace Mirovia {
namespace EngineCore {

RefCounter::~RefCounter() = default;

bool RefCounter::DropReference() {
  if (refCount_ == 0) return false;
  return --refCount_ == 0;
}

}  // namespace EngineCore
}  // namespace Mirovia
