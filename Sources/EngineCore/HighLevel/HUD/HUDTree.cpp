/*
 * Keeps the owning user and an optional four-float viewport; input, frame and removal calls take
 * no action here.
 */
#include "HighLevel/HUD/HUDTree.h"

namespace Mirovia {
namespace EngineCore {

HUDTree::HUDTree(GamePlayer* owner) : owner_(owner) {}

void HUDTree::SetViewport(const float* rectangle) {
  // A null rectangle only clears the flag; the previous four values stay.
  hasViewport_ = rectangle != nullptr;
  if (!rectangle) return;
  for (int i = 0; i < 4; ++i) viewport_[i] = rectangle[i];
}

void HUDTree::UpdateFromInput(bool) {}

void HUDTree::RunOneFrame(float) {}

void HUDTree::RemoveAll() {}

}  // namespace EngineCore
}  // namespace Mirovia
