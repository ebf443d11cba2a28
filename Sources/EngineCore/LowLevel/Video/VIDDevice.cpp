/*
 * Restores the capture frame rate and size to the class defaults, 15 fps at 320 x 240.
 */
#include "LowLevel/Video/VIDDevice.h"

namespace Mirovia {
namespace EngineCore {

void VIDDevice::ResetCaptureSettings() {
  framesPerSecond_ = kDefaultFramesPerSecond;
  width_ = kDefaultWidth;
  height_ = kDefaultHeight;
}

}  // namespace EngineCore
}  // namespace Mirovia
