#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// The video capture device. This platform has no camera capture: the device
// keeps its settings and has nothing to do per frame.
class VIDDevice {
 public:
  static constexpr uint32_t kDefaultFramesPerSecond = 15;
  static constexpr uint32_t kDefaultWidth = 320;
  static constexpr uint32_t kDefaultHeight = 240;

  VIDDevice() = default;

  void Update() {}
  // Stops a running capture.
  void Shutdown() { capturing_ = false; }
  bool IsCapturing() const { return capturing_; }

  // 15 frames per second at 320 x 240.
  void ResetCaptureSettings();
  uint32_t GetFramesPerSecond() const { return framesPerSecond_; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }

 private:
  bool capturing_ = false;
  uint32_t framesPerSecond_ = kDefaultFramesPerSecond;
  uint32_t width_ = kDefaultWidth;
  uint32_t height_ = kDefaultHeight;
};

}  // namespace EngineCore
}  // namespace Mirovia
