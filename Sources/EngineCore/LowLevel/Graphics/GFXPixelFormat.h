#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// Pixel format code shared by every graphics resource and the device.
// Byte orders name the bytes in memory, first byte first. Codes 3/4, 5/6,
// 7/8 and 9/10 are pairs with one byte order; conversions treat both alike.
enum GFXPixelFormat : uint8_t {
  kGFXPixelFormatNone = 0,
  kGFXPixelFormatRGB = 1,
  kGFXPixelFormatBGR = 2,
  kGFXPixelFormatRGBA = 3,
  kGFXPixelFormatRGBA2 = 4,
  kGFXPixelFormatBGRA = 5,
  kGFXPixelFormatBGRA2 = 6,
  kGFXPixelFormatARGB = 7,
  kGFXPixelFormatARGB2 = 8,
  kGFXPixelFormatABGR = 9,
  kGFXPixelFormatABGR2 = 10,
  kGFXPixelFormatDXT1 = 11,
  kGFXPixelFormatDXT3 = 12,
  kGFXPixelFormatDXT5 = 13,
  kGFXPixelFormatDepth32 = 14,
  kGFXPixelFormatDepth24 = 15,
  kGFXPixelFormatDepth16 = 16,
  kGFXPixelFormatDepth24Stencil8 = 17,
  kGFXPixelFormatPVRTC_RGB2 = 18,
  kGFXPixelFormatPVRTC_RGB4 = 19,
  kGFXPixelFormatPVRTC_RGBA2 = 20,
  kGFXPixelFormatPVRTC_RGBA4 = 21,
  kGFXPixelFormatR5G6B5 = 22,
  kGFXPixelFormatETC1 = 23,
  kGFXPixelFormatReserved24 = 24,
  kGFXPixelFormatReserved25 = 25,
  kGFXPixelFormatReserved26 = 26,
  kGFXPixelFormatR4G4B4A4 = 27,
  kGFXPixelFormatReserved28 = 28,
  kGFXPixelFormatATC_RGB = 29,
  kGFXPixelFormatATC_RGBA = 30,
  kGFXPixelFormatLuminanceAlpha = 31,
  kGFXPixelFormatLuminance = 32,
  kGFXPixelFormatAlpha = 33,
  kGFXPixelFormatCount = 34,
};

}  // namespace EngineCore
}  // namespace Mirovia
