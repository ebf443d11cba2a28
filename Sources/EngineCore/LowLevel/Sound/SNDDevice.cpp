/*
 * Stores the sound device's state and nothing more: Initialize always succeeds, Shutdown also
 * stops recording, and the listener and capture settings are kept as given.
 */
#include "LowLevel/Sound/SNDDevice.h"

namespace Mirovia {
namespace EngineCore {

bool SNDDevice::Initialize() {
  initialized_ = true;
  return true;
}

void SNDDevice::Shutdown() {
  recording_ = false;
  initialized_ = false;
}

void SNDDevice::SetListener(const Vector3& position, const Vector3& forward, const Vector3& up) {
  listenerPosition_ = position;
  listenerForward_ = forward;
  listenerUp_ = up;
}

void SNDDevice::StartRecording(uint8_t formatA, uint16_t formatB) {
  captureFormatA_ = formatA;
  captureFormatB_ = formatB;
  recording_ = true;
}

}  // namespace EngineCore
}  // namespace Mirovia
