#pragma once

namespace Mirovia {
namespace EngineCore {

// Animation clips. This layer only keeps the process-wide switch that game
// option 61 sets.
class AnimClip {
 public:
  static void SetProcessAfterLoad(bool process) { processAfterLoad_ = process; }
  static bool GetProcessAfterLoad() { return processAfterLoad_; }

 private:
  static inline bool processAfterLoad_ = true;
};

}  // namespace EngineCore
}  // namespace Mirovia
