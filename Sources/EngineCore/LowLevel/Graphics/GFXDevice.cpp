/*
 * Keeps the device state and a software store of textures, render buffers and frame buffers. A
 * texture or frame-buffer name is its slot index plus one, so 0 never names an object. Freed slots
 * are marked unused and handed out again, and the live counters track the used ones. Creation
 * checks the Capabilities flags, then copies or zero-fills every mip level into one block. Later
 * calls find a level's bytes by walking the halving sizes. Creating anything needs a successful
 * Initialize first.
 */
#include "LowLevel/Graphics/GFXDevice.h"

#include <cstring>

#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Graphics/GFXRenderTarget.h"
#include "LowLevel/Graphics/GFXTexture.h"

namespace Mirovia {
namespace EngineCore {

GFXDevice::~GFXDevice() {
  // Dropping the current target first releases its reference before the main target's own
  // reference goes.
  SetCurrentRenderTarget(nullptr);
  if (mainRenderTarget_) mainRenderTarget_->Release();
  mainRenderTarget_ = nullptr;
  // Frame buffers own no memory, so only texture stores need freeing here.
  for (TextureObject& object : textures_) {
    if (object.used) FreeTextureObject(object);
  }
}

bool GFXDevice::Initialize(uint32_t width, uint32_t height) {
  // Zero sizes are refused before any target is created.
  if (width == 0 || height == 0) return false;
  if (!mainRenderTarget_) {
    mainRenderTarget_ = GFXRenderTarget::Create();
    if (!mainRenderTarget_) return false;
  }
  // A second Initialize reuses the main target: it is resized if it has a surface, otherwise it
  // gets one.
  if (mainRenderTarget_->HasSurface()) {
    mainRenderTarget_->SetSize(width, height);
  } else if (!mainRenderTarget_->CreateSurface(width, height)) {
    return false;
  }
  // The device now holds a second reference on the main target, through the current-target slot.
  SetCurrentRenderTarget(mainRenderTarget_);
  width_ = width;
  height_ = height;
  initialized_ = true;
  return true;
}

void GFXDevice::Shutdown() {
  Log::Message(kLogRendering, "Graphic device shutting down...");
  // Only the flag drops; stores and targets stay until destruction, but later creation calls are
  // refused.
  initialized_ = false;
}

void GFXDevice::SetCurrentRenderTarget(GFXRenderTarget* target) {
  // Setting the same target again leaves the reference counts untouched; null clears the slot and
  // releases the old target.
  if (target == currentRenderTarget_) return;
  if (target) target->AddRef();
  if (currentRenderTarget_) currentRenderTarget_->Release();
  currentRenderTarget_ = target;
}

// Counts calls only; the argument is ignored.
void GFXDevice::FinishPendingWork(int) { ++finishPendingWorkCount_; }

// With a maximum of 4, a request of 8 becomes 4; no lower bound is applied, so 0 stays 0.
void GFXDevice::SetSampleCount(uint32_t count) { sampleCount_ = count < maxSampleCount_ ? count : maxSampleCount_; }

void GFXDevice::PrepareProgram(uint8_t, uint8_t, uint32_t, uint32_t) { ++preparedPrograms_; }

void GFXDevice::PrepareLinkedProgram(uint8_t, uint32_t, uint32_t, uint32_t, uint32_t) { ++preparedLinkedPrograms_; }

// ---- software texture store ----

namespace {

using ImageUtils::ChannelLayout;
using ImageUtils::GetChannelLayout;

bool IsDepthFormat(GFXPixelFormat format) {
  // Relies on the depth formats lying together between Depth32 and Depth24Stencil8 in the enum.
  return format >= kGFXPixelFormatDepth32 && format <= kGFXPixelFormatDepth24Stencil8;
}

// Where a level lies in a texture's store (levels one after the other,
// exact sizes) and its size in pixels; false when the level does not exist.
bool LocateLevel(const GFXDevice::TextureInfo& info, uint32_t level, uint32_t& offset, uint32_t& width,
                 uint32_t& height) {
  if (level >= info.levels) return false;
  offset = 0;
  width = info.width;
  height = info.height;
  // For an 8x4 texture, level 2 starts after the 8x4 and 4x2 levels and is 2x1.
  for (uint32_t i = 0; i < level; ++i) {
    offset += GFXTexture::GetLevelDataSize(info.format, width, height);
    // Each side halves on its own and stops at 1, so 8x1 goes to 4x1, 2x1, 1x1.
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  return true;
}

}  // namespace

bool GFXDevice::ConvertPixelFormat(uint32_t width, uint32_t height, const void* source, GFXPixelFormat sourceFormat,
                                   void* destination, GFXPixelFormat destinationFormat) {
  ChannelLayout from;
  ChannelLayout to;
  if (!source || !destination) return false;
  if (!GetChannelLayout(sourceFormat, from) || !GetChannelLayout(destinationFormat, to)) return false;
  // 64-bit so that width times height cannot wrap.
  const uint64_t count = uint64_t(width) * height;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  auto convert = [&](uint64_t i) {
    const uint8_t* p = src + i * from.bytes;
    const uint8_t r = p[from.r], g = p[from.g], b = p[from.b];
    // A source without alpha yields opaque pixels; a destination without alpha drops it.
    const uint8_t a = from.a >= 0 ? p[from.a] : 255;
    uint8_t* q = dst + i * to.bytes;
    q[to.r] = r;
    q[to.g] = g;
    q[to.b] = b;
    if (to.a >= 0) q[to.a] = a;
  };
  // In place, widening must run from the end and narrowing from the start
  // so that no source pixel is overwritten before it is read.
  if (to.bytes > from.bytes) {
    // Counting down with i-- > 0 visits count-1 .. 0 without unsigned wrap. For RGB to RGBA in
    // place, pixel 1 writes bytes 4..7 while pixel 2's source is bytes 6..8, already read.
    for (uint64_t i = count; i-- > 0;) convert(i);
  } else {
    for (uint64_t i = 0; i < count; ++i) convert(i);
  }
  return true;
}

bool GFXDevice::IsFormatSupported(GFXPixelFormat format) const {
  const Capabilities& caps = capabilities_;
  switch (format) {
    case kGFXPixelFormatRGB:
    case kGFXPixelFormatRGBA:
    case kGFXPixelFormatR5G6B5:
    case kGFXPixelFormatR4G4B4A4:
    // Uncompressed colour formats need no capability flag; every other format follows its flag,
    // and unknown ones are refused.
    case kGFXPixelFormatLuminance: return true;
    case kGFXPixelFormatBGRA: return caps.bgra;
    case kGFXPixelFormatDXT1:
    case kGFXPixelFormatDXT3:
    case kGFXPixelFormatDXT5: return caps.s3tc;
    case kGFXPixelFormatDepth32:
    case kGFXPixelFormatDepth24:
    case kGFXPixelFormatDepth16:
    case kGFXPixelFormatDepth24Stencil8: return caps.depthTextures;
    case kGFXPixelFormatPVRTC_RGB2:
    case kGFXPixelFormatPVRTC_RGB4:
    case kGFXPixelFormatPVRTC_RGBA2:
    case kGFXPixelFormatPVRTC_RGBA4: return caps.pvrtc;
    case kGFXPixelFormatETC1: return caps.etc1;
    case kGFXPixelFormatATC_RGB:
    case kGFXPixelFormatATC_RGBA: return caps.atc;
    case kGFXPixelFormatLuminanceAlpha: return caps.luminanceAlphaTextures;
    case kGFXPixelFormatAlpha: return caps.alphaTextures;
    default: return false;
  }
}

GFXDevice::TextureObject* GFXDevice::FindTextureObject(uint32_t texture) {
  // Names are 1-based; 0, names past the array and freed slots give null, so a stale name fails.
  if (texture == 0 || texture > textures_.GetCount()) return nullptr;
  TextureObject& object = textures_[texture - 1];
  return object.used ? &object : nullptr;
}

const GFXDevice::TextureObject* GFXDevice::FindTextureObject(uint32_t texture) const {
  if (texture == 0 || texture > textures_.GetCount()) return nullptr;
  const TextureObject& object = textures_[texture - 1];
  return object.used ? &object : nullptr;
}

uint32_t GFXDevice::AllocateTextureName() {
  // The lowest free slot is reused first, e.g. with 1..3 in use and 2 freed, the next name is 2.
  for (uint32_t i = 0; i < textures_.GetCount(); ++i) {
    if (!textures_[i].used) return i + 1;
  }
  // The slot is not marked used here, so the caller must fill it before allocating again, or the
  // same name comes back twice.
  if (textures_.Add(TextureObject()) == decltype(textures_)::kInvalidIndex) return 0;
  return textures_.GetCount();
}

// Callers pass only used slots; resetting the slot to its defaults makes its name free again.
void GFXDevice::FreeTextureObject(TextureObject& object) {
  if (object.data) Memory::Free(object.data, object.dataSize);
  object = TextureObject();
  --liveTextureCount_;
}

bool GFXDevice::CreateTexture(uint32_t& texture, GFXPixelFormat format, uint32_t width, uint32_t height,
                              uint32_t levels, uint8_t usage, uint32_t flags, const void* data,
                              GFXPixelFormat dataFormat, uint32_t& auxiliary, uint32_t& auxiliary2,
                              uint32_t parameter) {
  // Cleared first so that every refusal leaves the caller's name at 0.
  texture = 0;
  if (!initialized_ || width == 0 || height == 0) return false;
  if (levels == 0) levels = 1;
  if (levels >= 2 && !capabilities_.mipmaps) return false;
  const bool powerOfTwo = GFXTexture::IsPowerOfTwo(width) && GFXTexture::IsPowerOfTwo(height);
  uint32_t limit = capabilities_.maxTextureSize;
  // E.g. 100x64 with only limited support must have a single level and fit maxNPOTTextureSize.
  if (!powerOfTwo) {
    if (!capabilities_.fullNPOT && !capabilities_.limitedNPOT) return false;
    // Limited support: no mipmaps and the separate size limit.
    if (!capabilities_.fullNPOT) {
      if (levels >= 2) return false;
      limit = capabilities_.maxNPOTTextureSize;
    }
  }
  if (width > limit || height > limit) return false;
  if (!IsFormatSupported(format)) return false;
  // Depth data is dropped before the format check, so a depth texture with any dataFormat is still
  // created zero-filled.
  if (IsDepthFormat(format)) data = nullptr;
  if (data && dataFormat != format) return false;

  const uint32_t dataSize = GFXTexture::GetChainDataSize(format, width, height, levels);
  // A size of 0 means the format has no known size, so the texture is refused.
  if (dataSize == 0) return false;
  uint8_t* store = static_cast<uint8_t*>(MIROVIA_ALLOC(dataSize, kMemoryTextures));
  if (!store) return false;
  if (data) {
    // Exactly dataSize bytes are read, so data must hold the whole chain.
    std::memcpy(store, data, dataSize);
  } else {
    std::memset(store, 0, dataSize);
  }
  const uint32_t name = AllocateTextureName();
  // The store was allocated before the name, so it is freed here when the name fails.
  if (name == 0) {
    Memory::Free(store, dataSize);
    return false;
  }
  TextureObject& object = textures_[name - 1];
  object.used = true;
  object.info.format = format;
  object.info.usage = usage;
  object.info.width = width;
  object.info.height = height;
  object.info.levels = levels;
  object.info.flags = flags;
  object.info.parameter = parameter;
  object.data = store;
  object.dataSize = dataSize;
  ++liveTextureCount_;
  texture = name;
  // The store has no driver objects, so both auxiliary outputs are 0.
  auxiliary = 0;
  auxiliary2 = 0;
  return true;
}

bool GFXDevice::CreateVolumeTexture(uint32_t& texture, GFXPixelFormat, uint32_t, uint32_t, uint32_t, uint8_t, uint32_t,
                                    const void*, GFXPixelFormat, uint32_t&, uint32_t&, uint32_t) {
  // All size, format and data arguments are ignored.
  texture = 0;
  return false;
}

bool GFXDevice::UpdateTexture(uint32_t texture, uint32_t level, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                              uint32_t, const void* pixels, GFXPixelFormat format) {
  TextureObject* object = FindTextureObject(texture);
  // Render buffers have no pixel store, so they cannot be updated.
  if (!object || object->info.renderBuffer || !pixels) return false;
  // Only uncompressed formats are accepted; block-compressed levels cannot be replaced by
  // rectangle.
  switch (format) {
    case kGFXPixelFormatRGB:
    case kGFXPixelFormatRGBA:
    case kGFXPixelFormatBGRA:
    case kGFXPixelFormatLuminanceAlpha:
    case kGFXPixelFormatLuminance:
    case kGFXPixelFormatAlpha: break;
    default: return false;
  }
  uint32_t offset = 0;
  uint32_t levelWidth = 0;
  uint32_t levelHeight = 0;
  if (format != object->info.format || !LocateLevel(object->info, level, offset, levelWidth, levelHeight)) {
    return false;
  }
  // Subtracting from the level size avoids the wrap that x + width could hit. In a 16-wide level,
  // x 12 allows width 4 but not 5.
  if (width == 0 || height == 0 || x >= levelWidth || y >= levelHeight || width > levelWidth - x ||
      height > levelHeight - y) {
    return false;
  }
  const uint32_t bpp = GFXTexture::GetBytesPerPixel(format);
  const auto* src = static_cast<const uint8_t*>(pixels);
  uint8_t* base = object->data + offset;
  for (uint32_t row = 0; row < height; ++row) {
    // Destination rows are levelWidth pixels apart and source rows are packed at width pixels, so
    // a row's copy lands at (y + row) * levelWidth + x.
    std::memcpy(base + (size_t(y + row) * levelWidth + x) * bpp, src + size_t(row) * width * bpp, size_t(width) * bpp);
  }
  ++object->info.updateCount;
  return true;
}

void GFXDevice::DestroyTexture(uint32_t& texture) {
  TextureObject* object = FindTextureObject(texture);
  // A render-buffer name is left alone here; only DestroyRenderBuffer frees it, though the name is
  // cleared either way.
  if (object && !object->info.renderBuffer) FreeTextureObject(*object);
  texture = 0;
}

bool GFXDevice::CreateRenderBuffer(uint32_t& texture, GFXPixelFormat format, uint32_t width, uint32_t height,
                                   uint32_t& auxiliary2) {
  texture = 0;
  if (!initialized_ || !capabilities_.framebufferObjects || width == 0 || height == 0) return false;
  const uint32_t name = AllocateTextureName();
  if (name == 0) return false;
  TextureObject& object = textures_[name - 1];
  object.used = true;
  object.info.format = format;
  // Render buffers get no data store; later level reads return null for them.
  object.info.usage = 3;
  object.info.renderBuffer = true;
  object.info.width = width;
  object.info.height = height;
  object.info.levels = 1;
  // Every format other than Depth24, stencil formats included, is recorded as 16 bits.
  object.info.depthBits = format == kGFXPixelFormatDepth24 ? 24 : 16;
  ++liveTextureCount_;
  texture = name;
  auxiliary2 = 0;
  return true;
}

void GFXDevice::DestroyRenderBuffer(uint32_t& texture, uint32_t& auxiliary2) {
  TextureObject* object = FindTextureObject(texture);
  if (object && object->info.renderBuffer) FreeTextureObject(*object);
  texture = 0;
  auxiliary2 = 0;
}

bool GFXDevice::CreateFramebuffer(uint32_t colorTexture, uint32_t depthTexture, uint32_t, uint32_t& framebuffer) {
  framebuffer = 0;
  if (!initialized_ || !capabilities_.framebufferObjects) return false;
  const TextureObject* color = FindTextureObject(colorTexture);
  // The colour attachment must be a texture; the depth attachment may be a texture, a render
  // buffer or 0.
  if (!color || color->info.renderBuffer) return false;
  if (depthTexture != 0 && !FindTextureObject(depthTexture)) return false;
  uint32_t slot = 0;
  for (; slot < framebuffers_.GetCount(); ++slot) {
    if (!framebuffers_[slot].used) break;
  }
  // A slot equal to the count means no free slot was found, so one is appended.
  if (slot == framebuffers_.GetCount() &&
      framebuffers_.Add(FramebufferObject()) == decltype(framebuffers_)::kInvalidIndex) {
    return false;
  }
  FramebufferObject& object = framebuffers_[slot];
  object.used = true;
  // The names are stored as given, without a reference count, so destroying a texture later leaves
  // them in place.
  object.color = colorTexture;
  object.depth = depthTexture;
  ++liveFramebufferCount_;
  framebuffer = slot + 1;
  return true;
}

void GFXDevice::DestroyFramebuffer(uint32_t& framebuffer) {
  // Checking both bounds and used makes a second destroy a no-op.
  if (framebuffer != 0 && framebuffer <= framebuffers_.GetCount() && framebuffers_[framebuffer - 1].used) {
    framebuffers_[framebuffer - 1] = FramebufferObject();
    --liveFramebufferCount_;
  }
  framebuffer = 0;
}

uint32_t GFXDevice::GetFramebufferColorTexture(uint32_t framebuffer) const {
  if (framebuffer == 0 || framebuffer > framebuffers_.GetCount()) return 0;
  const FramebufferObject& object = framebuffers_[framebuffer - 1];
  return object.used ? object.color : 0;
}

bool GFXDevice::GetTextureInfo(uint32_t texture, TextureInfo& info) const {
  const TextureObject* object = FindTextureObject(texture);
  if (!object) return false;
  info = object->info;
  return true;
}

const uint8_t* GFXDevice::GetTextureLevelData(uint32_t texture, uint32_t level, uint32_t& size) const {
  size = 0;
  const TextureObject* object = FindTextureObject(texture);
  uint32_t offset = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // Render buffers have no data, so they yield null with size 0.
  if (!object || !object->data || !LocateLevel(object->info, level, offset, width, height)) return nullptr;
  size = GFXTexture::GetLevelDataSize(object->info.format, width, height);
  return object->data + offset;
}

uint8_t* GFXDevice::GetTextureLevelData(uint32_t texture, uint32_t level, uint32_t& size) {
  // Delegates to the const lookup so both versions share one code path; the store behind it was
  // allocated writable.
  return const_cast<uint8_t*>(static_cast<const GFXDevice*>(this)->GetTextureLevelData(texture, level, size));
}

}  // namespace EngineCore
}  // namespace Mirovia
