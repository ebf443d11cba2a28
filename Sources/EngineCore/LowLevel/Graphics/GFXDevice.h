#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Graphics/GFXPixelFormat.h"

namespace Mirovia {
namespace EngineCore {

class GFXRenderTarget;
class PakFile;

// The graphics device. The driver and the drawing belong to the graphics
// layer; this keeps the state that games and the client push into it and
// the entry points of shader preparation.
class GFXDevice {
 public:
  static constexpr uint32_t kSettingCount = 96;

  // What the back end found at initialisation; the texture loaders, fonts
  // and materials steer by it. Tests set it to reach every branch.
  struct Capabilities {
    uint8_t driverKind = 3;  // 2 OpenGL ES 1.x, 3 OpenGL ES 2.0
    uint32_t maxTextureSize = 4096;
    uint32_t maxNPOTTextureSize = 4096;
    bool limitedNPOT = true;
    bool fullNPOT = true;
    bool mipmaps = true;
    bool s3tc = false;
    bool pvrtc = false;
    bool etc1 = false;
    bool atc = false;
    bool bgra = false;
    bool compressOnUpload = false;
    bool keepTextureCopies = false;
    bool depthTextures = true;
    bool framebufferObjects = true;
    bool alphaTextures = true;
    bool luminanceAlphaTextures = true;
    GFXPixelFormat preferredRGBFormat = kGFXPixelFormatRGB;
    GFXPixelFormat preferredRGBAFormat = kGFXPixelFormatRGBA;
    GFXPixelFormat preferred16BitFormat = kGFXPixelFormatR5G6B5;
  };

  GFXDevice() = default;
  // Drops the device's references on its render targets.
  ~GFXDevice();
  GFXDevice(const GFXDevice&) = delete;
  GFXDevice& operator=(const GFXDevice&) = delete;

  bool IsInitialized() const { return initialized_; }
  const Capabilities& GetCapabilities() const { return capabilities_; }
  Capabilities& GetCapabilities() { return capabilities_; }
  uint8_t GetDriverKind() const { return capabilities_.driverKind; }
  // Starts the driver for a target of that size and creates the main render
  // target; false when it refuses.
  bool Initialize(uint32_t width, uint32_t height);
  // Logs "Graphic device shutting down...".
  void Shutdown();
  void ResetRenderResources() {}
  void FinishPendingWork(int flag);
  uint32_t GetFinishPendingWorkCount() const { return finishPendingWorkCount_; }
  bool LoadPackedPrograms(PakFile* pak) { return pak != nullptr; }

  // The target Initialize created (the device holds one reference), and the
  // one draws go to.
  GFXRenderTarget* GetMainRenderTarget() const { return mainRenderTarget_; }
  GFXRenderTarget* GetCurrentRenderTarget() const { return currentRenderTarget_; }
  // Takes a reference on the new target and drops the previous one.
  void SetCurrentRenderTarget(GFXRenderTarget* target);
  // Rolls the per-frame counters over; once per drawn frame.
  void CloseFrameStatistics() { ++closedFrameCount_; }
  uint32_t GetClosedFrameCount() const { return closedFrameCount_; }

  // The two lighting-path switches follow the capability flag; after a
  // failed draw they are set against it to fall back to the other path.
  bool HasLightingCapability() const { return lightingCapability_; }
  uint8_t GetLightingSwitchA() const { return lightingSwitchA_; }
  uint8_t GetLightingSwitchB() const { return lightingSwitchB_; }
  void SetLightingFallback() { lightingSwitchA_ = lightingSwitchB_ = lightingCapability_ ? 0 : 1; }

  // Degrees: 0, -90, 180 or 90.
  void SetScreenRotation(int16_t degrees) { screenRotation_ = degrees; }
  int16_t GetScreenRotation() const { return screenRotation_; }

  // Multisampling: requests are lowered to the driver's maximum.
  void SetSampleCount(uint32_t count);
  uint32_t GetSampleCount() const { return sampleCount_; }
  uint32_t GetMaxSampleCount() const { return maxSampleCount_; }

  // Shader programs that game files list.
  void PrepareProgram(uint8_t kind, uint8_t variant, uint32_t keyWordA, uint32_t keyWordB);
  void PrepareLinkedProgram(uint8_t kind, uint32_t keyWord1, uint32_t keyWord2, uint32_t keyWord3, uint32_t keyWord4);
  uint32_t GetPreparedProgramCount() const { return preparedPrograms_; }
  uint32_t GetPreparedLinkedProgramCount() const { return preparedLinkedPrograms_; }

  // Device settings that game options set, by option number (level, offscreen
  // buffer, feature flags...); their meaning belongs to the driver.
  void SetSetting(uint32_t option, uint32_t value) {
    if (option < kSettingCount) settings_[option] = value;
  }
  uint32_t GetSetting(uint32_t option) const { return option < kSettingCount ? settings_[option] : 0; }
  // Limit of the float setting of option 24.
  float GetFloatSettingLimit() const { return floatSettingLimit_; }
  bool SupportsOffscreenBuffer() const { return supportsOffscreenBuffer_; }
  bool SupportsRenderSwitch() const { return supportsRenderSwitch_; }

  // ---- textures, render buffers and frame buffers ----
  // Until a driver sits behind these members the device keeps what was
  // uploaded in a software store under the same names the driver would
  // hand out (non-zero), refusing what the driver refuses, so callers and
  // tests can read the pixels back.

  // What the store knows of a texture or render buffer.
  struct TextureInfo {
    GFXPixelFormat format = kGFXPixelFormatNone;
    uint8_t usage = 0;
    bool renderBuffer = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    uint32_t flags = 0;
    uint32_t parameter = 0;
    // Bits of a render buffer (16 or 24); 0 for textures.
    uint32_t depthBits = 0;
    // Times the texture's pixels were replaced after creation.
    uint32_t updateCount = 0;
  };

  // Fails for no width or height, several levels without mipmap support, a
  // size the non-power-of-two rules or the maximum size refuse, a format
  // the device cannot take, and data whose format differs from the
  // texture's. data (all levels, exact sizes) may be null; depth formats
  // never take data. On success texture holds the new name.
  bool CreateTexture(uint32_t& texture, GFXPixelFormat format, uint32_t width, uint32_t height, uint32_t levels,
                     uint8_t usage, uint32_t flags, const void* data, GFXPixelFormat dataFormat, uint32_t& auxiliary,
                     uint32_t& auxiliary2, uint32_t parameter);
  // Volume textures are not supported: always false.
  bool CreateVolumeTexture(uint32_t& texture, GFXPixelFormat format, uint32_t width, uint32_t height, uint32_t levels,
                           uint8_t usage, uint32_t flags, const void* data, GFXPixelFormat dataFormat,
                           uint32_t& auxiliary, uint32_t& auxiliary2, uint32_t parameter);
  // Replaces a rectangle of a level with packed rows of width pixels (the
  // row length is not used). Formats RGB, RGBA, BGRA, luminance-alpha,
  // luminance and alpha, equal to the texture's.
  bool UpdateTexture(uint32_t texture, uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                     uint32_t rowLength, const void* pixels, GFXPixelFormat format);
  // Deletes the texture and clears the name.
  void DestroyTexture(uint32_t& texture);
  // A depth render buffer: 24 bits for the 24-bit depth format, else 16.
  // False without frame-buffer objects.
  bool CreateRenderBuffer(uint32_t& texture, GFXPixelFormat format, uint32_t width, uint32_t height,
                          uint32_t& auxiliary2);
  void DestroyRenderBuffer(uint32_t& texture, uint32_t& auxiliary2);
  // A frame buffer over a colour texture and an optional depth texture or
  // render buffer; false without frame-buffer objects or for unknown names.
  bool CreateFramebuffer(uint32_t colorTexture, uint32_t depthTexture, uint32_t unused, uint32_t& framebuffer);
  void DestroyFramebuffer(uint32_t& framebuffer);
  uint32_t GetFramebufferColorTexture(uint32_t framebuffer) const;

  // Converts between the 8-bit formats RGB .. ABGR (codes 1-10), adding
  // alpha 255 when widening; source and destination may be the same buffer.
  // False for other formats or null buffers.
  static bool ConvertPixelFormat(uint32_t width, uint32_t height, const void* source, GFXPixelFormat sourceFormat,
                                 void* destination, GFXPixelFormat destinationFormat);

  // Store read-back: false / null for unknown names.
  bool GetTextureInfo(uint32_t texture, TextureInfo& info) const;
  // The pixels of a level as uploaded (size in bytes in size); null when
  // the level does not exist.
  const uint8_t* GetTextureLevelData(uint32_t texture, uint32_t level, uint32_t& size) const;
  uint8_t* GetTextureLevelData(uint32_t texture, uint32_t level, uint32_t& size);
  uint32_t GetTextureObjectCount() const { return liveTextureCount_; }
  uint32_t GetFramebufferCount() const { return liveFramebufferCount_; }

 private:
  struct TextureObject {
    bool used = false;
    TextureInfo info;
    uint8_t* data = nullptr;  // every level, exact sizes
    uint32_t dataSize = 0;
  };
  struct FramebufferObject {
    bool used = false;
    uint32_t color = 0;
    uint32_t depth = 0;
  };

  bool IsFormatSupported(GFXPixelFormat format) const;
  TextureObject* FindTextureObject(uint32_t texture);
  const TextureObject* FindTextureObject(uint32_t texture) const;
  // A free slot's name, or 0 when the store cannot grow.
  uint32_t AllocateTextureName();
  void FreeTextureObject(TextureObject& object);

  bool initialized_ = false;
  Capabilities capabilities_;
  bool supportsOffscreenBuffer_ = true;
  bool supportsRenderSwitch_ = true;
  int16_t screenRotation_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t sampleCount_ = 1;
  uint32_t maxSampleCount_ = 4;
  float floatSettingLimit_ = 16.0f;
  uint32_t preparedPrograms_ = 0;
  uint32_t preparedLinkedPrograms_ = 0;
  uint32_t finishPendingWorkCount_ = 0;
  uint32_t settings_[kSettingCount] = {};
  GFXRenderTarget* mainRenderTarget_ = nullptr;
  GFXRenderTarget* currentRenderTarget_ = nullptr;
  uint32_t closedFrameCount_ = 0;
  bool lightingCapability_ = true;
  uint8_t lightingSwitchA_ = 1;
  uint8_t lightingSwitchB_ = 1;
  Array<TextureObject, kMemoryTextures> textures_;
  Array<FramebufferObject, kMemoryTextures> framebuffers_;
  uint32_t liveTextureCount_ = 0;
  uint32_t liveFramebufferCount_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
