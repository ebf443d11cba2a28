/*
 * Captures the main render target for the current user into an image. SaveScreenshot reads the
 * frame into a pixel buffer, resamples it when another size is asked, turns it back by the
 * device's screen rotation, and then encodes it as BMP, JPG or TGA according to the name's
 * extension. Mode 1 writes the bytes to a cache file and reloads a texture of the same name; any
 * other mode hands them to the host's screenshot callback. The two holder structs release pixel
 * buffers and temporary blocks on every early return.
 */
#include <cctype>
#include <cstring>

#include "HighLevel/Game/Game.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/ImageUtils_JPG.h"
#include "LowLevel/Core/ImageUtils_TGA.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Graphics/GFXPixelBuffer.h"
#include "LowLevel/Graphics/GFXRenderTarget.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// A 14-byte file header followed by a 40-byte info header.
constexpr uint32_t kBMPHeaderSize = 54;

// Releases the pixel buffers of a capture on every path out.
struct CaptureBuffers {
  GFXPixelBuffer* frame = nullptr;
  GFXPixelBuffer* scaled = nullptr;
  ~CaptureBuffers() {
    if (scaled) scaled->Release();
    if (frame) frame->Release();
  }
};

// Frees a temporary pixel block on every path out.
struct TemporaryPixels {
  uint8_t* data = nullptr;
  ~TemporaryPixels() { GFXTexture::FreePixelData(data); }
};

// Writes the header and the rows straight into the output.
bool EncodeBMP(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t format, uint32_t bytesPerPixel,
               Buffer& out) {
  // Rows are padded to 4 bytes: width 3 at 3 bytes per pixel is 9 bytes, stored as 12. The
  // arithmetic is 64-bit so large frames cannot wrap, and a file over 32 bits is refused.
  const uint64_t rowSize = (uint64_t(width) * bytesPerPixel + 3) & ~uint64_t(3);
  const uint64_t imageSize = rowSize * height;
  if (imageSize + kBMPHeaderSize > 0xFFFFFFFFu) return false;
  const uint32_t fileSize = uint32_t(imageSize) + kBMPHeaderSize;
  const uint32_t start = out.GetSize();
  // The space is appended empty and then filled in place; starting at the current size keeps
  // whatever out already holds.
  if (!out.AppendBytes(fileSize, nullptr)) return false;
  uint8_t* file = out.GetData() + start;
  // Unwritten header fields and row padding are zero.
  std::memset(file, 0, fileSize);
  file[0] = 'B';
  file[1] = 'M';
  ByteOrder::WriteUInt32LE(file + 2, fileSize);
  ByteOrder::WriteUInt32LE(file + 10, kBMPHeaderSize);
  // Info header: its size 40, width, height, one plane, bits per pixel and image size; compression
  // and resolution stay zero.
  ByteOrder::WriteUInt32LE(file + 14, 40);
  ByteOrder::WriteUInt32LE(file + 18, width);
  ByteOrder::WriteUInt32LE(file + 22, height);
  ByteOrder::WriteUInt16LE(file + 26, 1);
  ByteOrder::WriteUInt16LE(file + 28, uint16_t(bytesPerPixel * 8));
  ByteOrder::WriteUInt32LE(file + 34, uint32_t(imageSize));

  // RGB and RGBA frames swap bytes 0 and 2 of each pixel into BMP's blue-first order; alpha stays
  // in place.
  const bool swap = format == GFXPixelBuffer::kFormatRGB || format == GFXPixelBuffer::kFormatRGBA;
  const size_t pixelRow = size_t(width) * bytesPerPixel;
  // The frame is stored bottom row first, which is also the BMP order.
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = file + kBMPHeaderSize + size_t(y) * rowSize;
    std::memcpy(row, pixels + size_t(y) * pixelRow, pixelRow);
    if (swap) {
      for (uint8_t* p = row; p < row + pixelRow; p += bytesPerPixel) {
        const uint8_t r = p[0];
        p[0] = p[2];
        p[2] = r;
      }
    }
  }
  return true;
}

bool EncodeJPG(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t format, Buffer& out) {
  TemporaryPixels rgb;
  const uint8_t* source = pixels;
  // The encoder takes three channels, so an RGBA frame is first converted into a temporary RGB
  // block.
  if (format == GFXPixelBuffer::kFormatRGBA) {
    const uint64_t size = uint64_t(width) * height * 3;
    if (size > 0xFFFF0000u) return false;
    rgb.data = GFXTexture::AllocatePixelData(uint32_t(size), __FILE__, __LINE__);
    if (!rgb.data ||
        !GFXDevice::ConvertPixelFormat(width, height, pixels, kGFXPixelFormatRGBA, rgb.data, kGFXPixelFormatRGB)) {
      return false;
    }
    source = rgb.data;
  }
  // Room for the headers as well: a tiny frame needs more than w x h x 3.
  uint64_t capacity = uint64_t(width) * height * 3;
  const uint32_t bound = ImageUtils::GetJPEGEncodeBound(width, height);
  if (bound > capacity) capacity = bound;
  if (capacity == 0 || capacity > 0xFFFF0000u) return false;
  TemporaryPixels encoded;
  encoded.data = GFXTexture::AllocatePixelData(uint32_t(capacity), __FILE__, __LINE__);
  if (!encoded.data) return false;
  uint32_t size = uint32_t(capacity);
  // size passes in the capacity and returns the encoded length; 90 is the quality passed to the
  // encoder.
  if (!ImageUtils::EncodeJPEG(width, height, 3, source, encoded.data, size, 90)) return false;
  return out.AppendBytes(size, encoded.data);
}

bool EncodeTGAImage(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerPixel, Buffer& out) {
  // The capacity is the larger of 6 bytes per pixel plus 128 and the encoder's own bound, capped
  // at 0xFFFF0000.
  uint64_t capacity = uint64_t(width) * height * 6 + 128;
  const uint32_t bound = ImageUtils::GetTGAEncodedSizeBound(width, height, bytesPerPixel, true);
  if (bound > capacity) capacity = bound;
  if (capacity > 0xFFFF0000u) return false;
  TemporaryPixels encoded;
  encoded.data = GFXTexture::AllocatePixelData(uint32_t(capacity), __FILE__, __LINE__);
  if (!encoded.data) return false;
  uint32_t size = uint32_t(capacity);
  if (!ImageUtils::EncodeTGA(width, height, bytesPerPixel, pixels, encoded.data, size, true, false)) return false;
  return out.AppendBytes(size, encoded.data);
}

}  // namespace

bool Game::SaveScreenshot(const String& name, uint32_t mode, uint32_t width, uint32_t height) {
  GamePlayer* player = FindPlayer(currentUserID_);
  // A current-user player and a screenshot callback are both required, even in mode 1, which does
  // not call the callback.
  if (!player || !screenshot_.function) return false;

  Kernel* kernel = Kernel::GetInstance();
  GFXRenderTarget* target = kernel->GetMainRenderTarget();
  GFXDevice* device = kernel->GetGraphicsDevice();
  if (!target || !device) return false;
  const uint32_t frameWidth = target->GetWidth();
  const uint32_t frameHeight = target->GetHeight();
  const uint64_t framePixels = uint64_t(frameWidth) * frameHeight;
  // An empty target or one over 0x3FFFFFFF pixels is refused.
  if (framePixels == 0 || framePixels > 0x3FFFFFFFu) return false;

  const uint8_t driver = device->GetDriverKind();
  // The same format reaches the encoders, so BMP knows whether to swap bytes and JPG whether to
  // convert.
  const uint32_t format = (driver == 2 || driver == 3) ? GFXPixelBuffer::kFormatRGBA : GFXPixelBuffer::kFormatRGB;
  CaptureBuffers buffers;
  if (!GFXPixelBuffer::Create(uint32_t(framePixels), format, buffers.frame)) return false;
  if (!target->ReadPixels(buffers.frame, 0, 0, frameWidth, frameHeight)) return false;

  GFXPixelBuffer* image = buffers.frame;
  const uint32_t bytesPerPixel = image->GetBytesPerPixel();
  uint32_t imageWidth = frameWidth;
  uint32_t imageHeight = frameHeight;
  // Resampled whenever the requested size differs in either dimension.
  if (width != 0 && height != 0 && (width != frameWidth || height != frameHeight)) {
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels > 0x3FFFFFFFu) return false;
    if (!GFXPixelBuffer::Create(uint32_t(pixels), format, buffers.scaled)) return false;
    // Both buffers stay locked for the resize; if the second lock fails, the first is unlocked
    // before returning.
    if (!buffers.frame->Lock(1, 0, 0)) return false;
    if (!buffers.scaled->Lock(2, 0, 0)) {
      buffers.frame->Unlock();
      return false;
    }
    ImageUtils::Resize(frameWidth, frameHeight, bytesPerPixel, buffers.frame->GetLockedPointer(), width, height,
                       buffers.scaled->GetLockedPointer(), 0);
    buffers.scaled->Unlock();
    buffers.frame->Unlock();
    image = buffers.scaled;
    imageWidth = width;
    imageHeight = height;
  }

  const int16_t rotation = device->GetScreenRotation();
  if (rotation != 0) {
    if (!image->Lock(3, 0, 0)) return false;
    uint8_t* pixels = image->GetLockedPointer();
    // A quarter turn swaps the dimensions afterwards, so the encoders get the rotated size.
    if (rotation == 90 || rotation == -90) {
      ImageUtils::Rotate90(imageWidth, imageHeight, bytesPerPixel, pixels, rotation == 90 ? 0 : 1);
      const uint32_t swap = imageWidth;
      imageWidth = imageHeight;
      imageHeight = swap;
    } else if (rotation == 180) {
      ImageUtils::Rotate90(imageWidth, imageHeight, bytesPerPixel, pixels, 0);
      // 180 degrees is two quarter turns in the same direction; the second call passes swapped
      // dimensions because the first turn swapped them.
      ImageUtils::Rotate90(imageHeight, imageWidth, bytesPerPixel, pixels, 0);
    }
    image->Unlock();
  }

  // The format comes from a three-letter extension.
  char extension[4] = {};
  const uint32_t length = name.GetCharacterCount();
  const char* text = name.GetBuffer();
  // An extension counts only when the fourth character from the end is a dot: "Shot.JPG" gives
  // "jpg". Any other extension leaves encoded false, so the call fails. Without an extension, mode
  // 1 uses tga and other modes fail.
  const bool hasExtension = length >= 4 && text[length - 4] == '.';
  if (hasExtension) {
    for (int i = 0; i < 3; ++i) {
      extension[i] = char(std::tolower(static_cast<unsigned char>(text[length - 3 + i])));
    }
  } else if (mode == 1) {
    std::memcpy(extension, "tga", 4);
  } else {
    return false;
  }

  Buffer output;
  if (!image->Lock(1, 0, 0)) return false;
  const uint8_t* pixels = image->GetLockedPointer();
  bool encoded = false;
  if (std::strcmp(extension, "bmp") == 0) {
    encoded = EncodeBMP(pixels, imageWidth, imageHeight, format, bytesPerPixel, output);
  } else if (std::strcmp(extension, "jpg") == 0) {
    encoded = EncodeJPG(pixels, imageWidth, imageHeight, format, output);
  } else if (std::strcmp(extension, "tga") == 0) {
    encoded = EncodeTGAImage(pixels, imageWidth, imageHeight, bytesPerPixel, output);
  }
  image->Unlock();
  if (!encoded) return false;

  // Outside mode 1, the callback's result is the result.
  if (mode != 1) return screenshot_.function(player, name, output, screenshot_.userData);

  String fileName = name;
  // ".tga" is appended only when the name had no extension.
  if (!hasExtension) fileName += ".tga";
  // A result of 0 from CreateCacheFile means the file was not written.
  if (kernel->CreateCacheFile(fileName, output) == 0) return false;
  // Textures that show this file pick up the new image.
  ResourceFactory* factory = kernel->GetResourceFactory();
  if (factory) {
    String textureName = fileName;
    // Dropping the last four characters removes the extension to give the texture's name:
    // "shot.tga" becomes "shot".
    textureName.Remove(textureName.GetCharacterCount() - 4, 4);
    Resource* texture = factory->FindResource(ResourceType::kTexture, textureName);
    if (texture) {
      // A reference is held across Reload so the texture outlives the call.
      texture->AddRef();
      texture->Reload();
      texture->Release();
    }
  }
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
