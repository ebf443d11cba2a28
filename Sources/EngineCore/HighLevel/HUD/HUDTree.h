#pragma once

#include <cstdint>

#include "LowLevel/Core/RefCounter.h"

namespace Mirovia {
namespace EngineCore {

class GamePlayer;

// One user's HUD. The components, actions and input dispatch belong to the
// HUD layer; this keeps the owner, the viewport and the per-frame entry points.
class HUDTree : public RefCounter {
 public:
  explicit HUDTree(GamePlayer* owner);
  ~HUDTree() override = default;
  void Release() override { ReleaseObject(this); }

  GamePlayer* GetOwner() const { return owner_; }
  // x, y, width, height as fractions of the render target; null for none.
  void SetViewport(const float* rectangle);
  bool HasViewport() const { return hasViewport_; }
  const float* GetViewport() const { return viewport_; }
  // Turns the owner's input into AI events.
  void UpdateFromInput(bool moviePlaying);
  void RunOneFrame(float frameTime);
  // Removes every component and action.
  void RemoveAll();

 private:
  GamePlayer* owner_ = nullptr;
  bool hasViewport_ = false;
  float viewport_[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace EngineCore
}  // namespace Mirovia
