/*
 * Stores the dynamic shadow settings, clamping the buffer count into 1 to 4 and raising the buffer
 * size to at least 128.
 */
#include "HighLevel/Rendering/RendererShadowManager.h"

namespace Mirovia {
namespace EngineCore {

void RendererShadowManager::SetEnabled(bool enabled) { enabled_ = enabled; }

void RendererShadowManager::SetBufferCount(uint32_t count) {
  // A count of 0 becomes 1, and a count of 9 becomes 4.
  if (count < 1) count = 1;
  if (count > kMaxBufferCount) count = kMaxBufferCount;
  bufferCount_ = count;
}

void RendererShadowManager::SetBufferSize(uint32_t size) { bufferSize_ = size < kMinBufferSize ? kMinBufferSize : size; }

}  // namespace EngineCore
}  // namespace Mirovia
