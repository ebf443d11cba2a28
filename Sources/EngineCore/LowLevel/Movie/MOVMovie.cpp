/*
 * Implements a movie resource with no decoder: it can be created through the factory, but playback
 * never starts.
 */
#include "LowLevel/Movie/MOVMovie.h"

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/ResourceType.h"

namespace Mirovia {
namespace EngineCore {

MOVMovie::MOVMovie() : Resource(ResourceType::kMovie) {}

bool MOVMovie::Create(Resource*& out) {
  out = AllocateObject<MOVMovie>(kMemoryMovies);
  if (out) return true;
  Log::Error(kLogNone, "Not enough memory to allocate movie");
  return false;
}

bool MOVMovie::Play() {
  // Nothing decodes the stream in this build.
  playing_ = false;
  return false;
}

void MOVMovie::Stop() {
  // Stop marks a running playback finished at progress 1.0; a movie never played keeps 0.
  if (playing_) progress_ = 1.0f;
  playing_ = false;
}

}  // namespace EngineCore
}  // namespace Mirovia
