#include "LowLevel/Movie/MOVPlayer.h"

#include "LowLevel/Movie/MOVMovie.h"

namespace Mirovia {
namespace EngineCore {

MOVPlayer::~MOVPlayer() {
  if (currentMovie_) currentMovie_->Release();
  currentMovie_ = nullptr;
}

MOVMovie* MOVPlayer::LoadMovie(const String& name) {
  // Without a decoder a movie could never play: none is handed out.
  (void)name;
  return nullptr;
}

MOVMovie* MOVPlayer::OpenMovie(MOVMovie* movie) {
  (void)movie;
  return nullptr;
}

}  // namespace EngineCore
}  // namespace Mirovia
