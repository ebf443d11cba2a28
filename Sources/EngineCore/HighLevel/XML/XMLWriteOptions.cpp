/*
 * Returns one shared options object, built on first use, that callers may change.
 */
#include "HighLevel/XML/XMLWriteOptions.h"

namespace Mirovia {
namespace EngineCore {

XMLWriteOptions& XMLWriteOptions::GetDefault() {
  static XMLWriteOptions options;
  return options;
}

}  // namespace EngineCore
}  // namespace Mirovia
