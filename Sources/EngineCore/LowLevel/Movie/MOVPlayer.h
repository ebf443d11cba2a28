#pragma once

#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class MOVMovie;

// The kernel's movie player: the engine's own movies and the platform's
// full-screen player behind it. This build has neither a decoder nor a
// platform player, so nothing is ever playing.
class MOVPlayer {
 public:
  struct Info {
    // The platform's player is used instead of the engine's decoder.
    bool platformPlayerInUse = false;
    bool busy = false;
  };

  MOVPlayer() = default;
  ~MOVPlayer();
  MOVPlayer(const MOVPlayer&) = delete;
  MOVPlayer& operator=(const MOVPlayer&) = delete;

  const Info& GetInfo() const { return info_; }
  // The movie being shown, or null.
  MOVMovie* GetCurrentMovie() const { return currentMovie_; }

  // A movie for this player with one reference for the caller, or null.
  MOVMovie* LoadMovie(const String& name);
  // The player's movie for a loaded movie, or null.
  MOVMovie* OpenMovie(MOVMovie* movie);

  bool PlayPlatformMovie() { return false; }
  void PausePlatformMovie(bool paused) { platformPaused_ = paused; }
  bool IsPlatformMoviePaused() const { return platformPaused_; }
  void StopPlatformMovie() { platformPaused_ = false; }
  bool IsPlatformMoviePlaying() const { return false; }

  void Update() {}

 private:
  Info info_;
  MOVMovie* currentMovie_ = nullptr;
  bool platformPaused_ = false;
};

}  // namespace EngineCore
}  // namespace Mirovia
