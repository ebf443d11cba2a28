#pragma once

namespace Mirovia {
namespace EngineCore {

// Processor features as the engine's ARM target reports them. Nothing but
// the start-up log depends on them, so every platform answers the same.
class CPUFeatures {
 public:
  static constexpr bool kHasSSE = false;
  static constexpr bool kHasVFP = false;
  static constexpr bool kHasVFPU = false;
  static constexpr bool kHasNEON = true;
};

inline int CPUHasVFPU() { return CPUFeatures::kHasVFPU ? 1 : 0; }
inline int CPUHasNEON() { return CPUFeatures::kHasNEON ? 1 : 0; }

}  // namespace EngineCore
}  // namespace Mirovia
