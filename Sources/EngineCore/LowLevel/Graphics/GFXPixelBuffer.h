#pragma once

#include <cstdint>

#include "LowLevel/Core/RefCounter.h"

namespace Mirovia {
namespace EngineCore {

// A CPU-side array of pixels that receives frames read back from a render
// target (screenshots). Shared by reference.
class GFXPixelBuffer : public RefCounter {
 public:
  enum Format : uint32_t {
    kFormatRGB = 1,
    kFormatRGBA = 2,
    kFormatBGR = 3,
    kFormatBGRA = 4,
  };

  GFXPixelBuffer() = default;

  // A buffer of pixelCount pixels with one reference in out. False when the
  // object or its pixels cannot be allocated (out then null); an unknown
  // format gives a buffer without pixel storage.
  static bool Create(uint32_t pixelCount, uint32_t format, GFXPixelBuffer*& out);
  void Release() override { ReleaseObject(this); }

  // Allocates pixel count x bytes per pixel bytes; a size of 0 leaves the
  // data null and succeeds.
  bool AllocateData();

  // Hands out the pixels from first on (count 0: every pixel); true when a
  // pointer was handed out. A range outside the buffer hands out nothing.
  bool Lock(uint32_t mode, uint32_t first, uint32_t count);
  void Unlock();
  uint8_t* GetLockedPointer() const { return locked_; }
  uint32_t GetLockMode() const { return lockMode_; }

  uint32_t GetPixelCount() const { return pixelCount_; }
  uint32_t GetBytesPerPixel() const { return bytesPerPixel_; }
  uint32_t GetFormat() const { return format_; }
  uint32_t GetDataSize() const { return pixelCount_ * bytesPerPixel_; }
  uint8_t* GetData() const { return data_; }

 protected:
  ~GFXPixelBuffer() override;

 private:
  friend class RefCounter;

  uint32_t pixelCount_ = 0;
  uint32_t bytesPerPixel_ = 0;
  uint32_t format_ = 0;
  uint32_t lockMode_ = 0;
  uint8_t* data_ = nullptr;
  uint8_t* locked_ = nullptr;
};

}  // namespace EngineCore
}  // namespace Mirovia
