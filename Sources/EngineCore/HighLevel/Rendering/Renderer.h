#pragma once

#include <cstdint>

#include "HighLevel/Rendering/RendererShadowManager.h"
#include "LowLevel/Core/Array.h"

namespace Mirovia {
namespace EngineCore {

class HUDTree;
class MOVMovie;
class Scene;

// Draws a scene (or nothing but the HUDs) into the device's current render
// target, then the HUD trees added for that pass. The drawing itself belongs
// to the rendering layer; this build counts the passes it is asked for.
class Renderer {
 public:
  // Flags that game options 34, 45 and 40 set.
  enum Flag : uint32_t {
    kFlagOption34 = 0,
    kFlagOption45 = 1,
    kFlagOption40 = 2,
    kFlagCount = 3,
  };

  Renderer();
  // Drops the references on the HUD trees still listed.
  virtual ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The plain pass for the current target's viewport; scene may be null.
  // layerFlag: the user's render layer is 0.
  virtual void RenderScene(Scene* scene, bool layerFlag);
  // The pass of render modes other than 0, with their parameters.
  virtual void RenderSceneWithMode(Scene* scene, int32_t modeInteger, float modeFloat, const float (&group6970)[2],
                                   const float (&group6366)[4], const float (&group6768)[2], uint32_t mode,
                                   bool layerFlag);
  // A full-screen frame of the game's own movie / of the movie player's.
  virtual void DrawGameMovie(MOVMovie* movie);
  virtual void DrawPlayerMovie(MOVMovie* movie);

  // Listed once, with one reference, until the next pass has drawn it.
  void AddHUDTree(HUDTree* tree);
  uint32_t GetHUDTreeCount() const { return hudTrees_.GetCount(); }
  HUDTree* GetHUDTreeAt(uint32_t index) const { return index < hudTrees_.GetCount() ? hudTrees_[index] : nullptr; }

  RendererShadowManager& GetShadowManager() { return shadowManager_; }
  const RendererShadowManager& GetShadowManager() const { return shadowManager_; }

  void SetFlag(Flag flag, bool value);
  bool GetFlag(Flag flag) const { return flag < kFlagCount && flags_[flag]; }
  // Game option 21.
  void SetSecondManagerFlag(bool value) { secondManagerFlag_ = value; }
  bool GetSecondManagerFlag() const { return secondManagerFlag_; }

  uint32_t GetPassCount() const { return passCount_; }
  uint32_t GetMovieFrameCount() const { return movieFrameCount_; }

 protected:
  // Called by each pass once the HUD trees are drawn.
  void ReleaseHUDTrees();

 private:
  Array<HUDTree*, kMemoryHUD> hudTrees_;
  RendererShadowManager shadowManager_;
  bool flags_[kFlagCount] = {false, false, true};
  bool secondManagerFlag_ = true;
  uint32_t passCount_ = 0;
  uint32_t movieFrameCount_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
