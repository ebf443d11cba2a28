#pragma once

#include <cstdint>

#include "LowLevel/Core/Thread.h"

namespace Mirovia {
namespace EngineCore {

class String;

namespace ImageUtils {

// Width and height from the JPEG header. False when the header cannot be
// read or the image is not stored as RGB or YCbCr (grey, CMYK and YCCK are
// refused); the size is still filled when the header was read.
bool ReadJPEGSize(const uint8_t* data, uint32_t size, uint32_t& outWidth, uint32_t& outHeight);

// Decodes into width x height R, G, B pixels, bottom row first; an image of
// another size is resampled to it. A truncated file decodes as far as it
// goes (the rest as the library fills it). False for empty arguments, an
// unreadable or CMYK/YCCK image, or a library error.
bool DecodeJPEG(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination);

// Encodes R, G, B pixels (bytesPerPixel must be 3) stored bottom row first
// into `output`, whose capacity comes in through inOutSize; on success
// inOutSize holds the bytes written. An output that would exceed the
// capacity fails (inOutSize 0) without writing past it.
// GetJPEGEncodeBound gives a capacity that always suffices.
bool EncodeJPEG(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels, uint8_t* output,
                uint32_t& inOutSize, int quality);
// Worst-case encoded size of a width x height image (0 when it does not
// fit 32 bits).
uint32_t GetJPEGEncodeBound(uint32_t width, uint32_t height);

// Size of the JPEG file at path (read through the engine's files). Logs
// "Null size image file : '%s'" for an empty file.
bool ReadJPGInfo(const String& path, uint32_t& outWidth, uint32_t& outHeight);

// The background decode of one JPEG texture: the loader fills the
// compressed data and sizes the pixels, starts the thread, and the texture
// takes the pixels once the thread has ended.
class JPGDecompressor : public Thread {
 public:
  // Category 25; null when memory is refused.
  static JPGDecompressor* Create();
  // Waits while the thread runs, then frees the job; the pointer is cleared.
  static void Destroy(JPGDecompressor*& job);

  JPGDecompressor();
  ~JPGDecompressor() override;

  // Replace any previous buffer; null when memory is refused (or the pixel
  // size does not fit 32 bits).
  uint8_t* AllocateCompressedData(uint32_t size);
  uint8_t* AllocatePixels(uint32_t width, uint32_t height);

  const uint8_t* GetCompressedData() const { return compressed_; }
  uint32_t GetCompressedSize() const { return compressedSize_; }
  uint8_t* GetPixels() const { return pixels_; }
  uint32_t GetPixelDataSize() const { return pixelsSize_; }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }

  // True once Run decoded the image; false before and after a failure.
  bool Succeeded() const { return succeeded_; }

  // Decodes the compressed data into the pixels: 0 on success, 1 on
  // failure (also for an exception). Called on the worker thread, or
  // directly when no thread could be started.
  int Run() override;

 private:
  uint8_t* compressed_ = nullptr;
  uint32_t compressedSize_ = 0;
  uint8_t* pixels_ = nullptr;
  uint32_t pixelsSize_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  // Written by the worker before it publishes its stop, read after.
  bool succeeded_ = false;
};

}  // namespace ImageUtils
}  // namespace EngineCore
}  // namespace Mirovia
