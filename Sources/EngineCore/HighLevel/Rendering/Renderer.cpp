/*
 * Counts render passes and movie frames, and holds counted HUD trees until the next render pass,
 * which releases them all.
 */
#include "HighLevel/Rendering/Renderer.h"

#include "HighLevel/HUD/HUDTree.h"

namespace Mirovia {
namespace EngineCore {

Renderer::Renderer() = default;

Renderer::~Renderer() { ReleaseHUDTrees(); }

void Renderer::RenderScene(Scene*, bool) {
  ++passCount_;
  ReleaseHUDTrees();
}

void Renderer::RenderSceneWithMode(Scene*, int32_t, float, const float (&)[2], const float (&)[4], const float (&)[2],
                                   uint32_t, bool) {
  ++passCount_;
  ReleaseHUDTrees();
}

void Renderer::DrawGameMovie(MOVMovie*) { ++movieFrameCount_; }

void Renderer::DrawPlayerMovie(MOVMovie*) { ++movieFrameCount_; }

void Renderer::AddHUDTree(HUDTree* tree) {
  if (!tree) return;
  for (uint32_t i = 0; i < hudTrees_.GetCount(); ++i) {
    if (hudTrees_[i] == tree) return;
  }
  // Null and duplicates are ignored, so each listed tree holds exactly one reference from here; a
  // failed add takes none.
  if (hudTrees_.Add(tree) != Array<HUDTree*, kMemoryHUD>::kInvalidIndex) tree->AddRef();
}

void Renderer::SetFlag(Flag flag, bool value) {
  // Values outside the flag range are ignored.
  if (flag < kFlagCount) flags_[flag] = value;
}

void Renderer::ReleaseHUDTrees() {
  // Releases before emptying the list, so a tree must be added again for every pass.
  for (uint32_t i = 0; i < hudTrees_.GetCount(); ++i) hudTrees_[i]->Release();
  hudTrees_.RemoveAll(false, true);
}

}  // namespace EngineCore
}  // namespace Mirovia
