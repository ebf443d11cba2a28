#pragma once

#include "LowLevel/Core/Resource.h"

namespace Mirovia {
namespace EngineCore {

// A movie resource (type 16). This build has no movie decoder: a movie loads
// as a resource but never starts playing.
class MOVMovie : public Resource {
 public:
  MOVMovie();

  // The resource factory's Create operation; false (and out null) when
  // memory is refused.
  static bool Create(Resource*& out);
  void Release() override { ReleaseObject(this); }

  // True when playback started.
  bool Play();
  void Stop();
  bool IsPlaying() const { return playing_; }
  // 0 before playing, 1.0 or more once finished.
  float GetPlaybackProgress() const { return progress_; }

 private:
  bool playing_ = false;
  float progress_ = 0.0f;
};

}  // namespace EngineCore
}  // namespace Mirovia
