/*
 * Reads and writes true-colour TGA images held in memory. Decoding reads the 18-byte header, skips
 * the image ID, then walks raw or run-length packets and places each pixel, with R and B swapped,
 * into a bottom-row-first image. Encoding writes a header, then either every pixel or, row by row,
 * the packets that PlanTGARuns lays out. All encoder output goes through the bounded Output
 * writer, so a short destination makes the call fail instead of overrunning. ReadTGAInfo and
 * ParseTGAHeader return only size and depth, so callers can allocate before decoding.
 */
#include "LowLevel/Core/ImageUtils_TGA.h"

#include <cstring>

#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {
namespace ImageUtils {

namespace {

constexpr uint8_t kTGATypeRaw = 2;
constexpr uint8_t kTGATypeRunLength = 10;
constexpr uint8_t kTGATopFirst = 0x20;
constexpr uint32_t kTGAMaxPacket = 128;

// Bounded writer for the encoder: fails instead of running past the end.
struct Output {
  uint8_t* data;
  uint32_t capacity;
  uint32_t size;
  // Room is checked as capacity - size, which cannot wrap because size never passes capacity; on
  // failure nothing is copied and size is unchanged.
  bool Put(const void* bytes, uint32_t count) {
    if (count > capacity - size) return false;
    std::memcpy(data + size, bytes, count);
    size += count;
    return true;
  }
  bool PutByte(uint8_t value) { return Put(&value, 1); }
  // One pixel in the file's B, G, R(, A) order.
  bool PutPixel(const uint8_t* p, uint32_t bpp, bool sourceIsBGR) {
    if (bpp > capacity - size) return false;
    uint8_t* out = data + size;
    // The file stores B, G, R: from R, G, B input, bytes 0 and 2 trade places; B, G, R input is
    // copied as it is.
    out[0] = sourceIsBGR ? p[0] : p[2];
    out[1] = p[1];
    out[2] = sourceIsBGR ? p[2] : p[0];
    if (bpp == 4) out[3] = p[3];
    size += bpp;
    return true;
  }
};

}  // namespace

bool ReadTGAHeader(const void* data, uint32_t size, TGAHeader& header) {
  if (!data || size < kTGAHeaderSize) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  header.idLength = p[0];
  header.colorMapType = p[1];
  header.imageType = p[2];
  header.xOrigin = ByteOrder::ReadUInt16LE(p + 8);
  header.yOrigin = ByteOrder::ReadUInt16LE(p + 10);
  header.width = ByteOrder::ReadUInt16LE(p + 12);
  header.height = ByteOrder::ReadUInt16LE(p + 14);
  header.pixelDepth = p[16];
  header.descriptor = p[17];
  return true;
}

bool DecodeTGAPixelData(const TGAHeader& header, const void* data, uint32_t dataSize, void* destination) {
  if (header.pixelDepth != 24 && header.pixelDepth != 32) return false;
  const uint32_t width = header.width;
  const uint32_t height = header.height;
  const uint64_t count = uint64_t{width} * height;
  // An empty image succeeds before the pointers are checked, so null data with width or height 0
  // still returns true.
  if (count == 0) return true;
  if (!data || !destination) return false;
  const uint32_t bpp = header.pixelDepth / 8;
  const bool topFirst = (header.descriptor & kTGATopFirst) != 0;
  const size_t stride = size_t{width} * bpp;
  const auto* in = static_cast<const uint8_t*>(data);
  const uint8_t* end = in + dataSize;
  auto* out = static_cast<uint8_t*>(destination);

  // Stored pixel n lands in the bottom-first image: rows stored from the top
  // are reversed, rows stored from the bottom are already in place.
  uint32_t column = 0;
  uint32_t storedRow = 0;
  // Example with height 4 and rows stored from the top: stored row 0 goes to output row 3 and
  // stored row 1 to row 2 (4 - 1 - 1); bottom-first files use storedRow directly.
  uint8_t* target = out + (topFirst ? (height - 1) * stride : 0);
  auto advance = [&]() {
    target += bpp;
    // After the last pixel, storedRow reaches height and target is left past the image, but the
    // loops end there because count is exhausted.
    if (++column == width && ++storedRow < height) {
      // No row address is formed past the last row.
      column = 0;
      target = out + (topFirst ? (height - 1 - storedRow) * stride : storedRow * stride);
    }
  };
  auto put = [&](const uint8_t* p) {
    target[0] = p[2];
    target[1] = p[1];
    target[2] = p[0];
    if (bpp == 4) target[3] = p[3];
  };

  if (header.imageType == kTGATypeRaw) {
    // count * bpp fits in 64 bits (at most 65535 squared times 4), so this one check covers every
    // raw pixel read.
    if (count * bpp > dataSize) return false;
    for (uint64_t n = 0; n < count; ++n, in += bpp) {
      put(in);
      advance();
    }
    return true;
  }
  uint64_t done = 0;
  while (done < count) {
    if (in >= end) return false;
    const uint8_t packet = *in++;
    // Example: packet 0x85 is a run of 6 copies of one pixel, and 0x05 is 6 stored pixels.
    uint64_t length = (packet & 0x7Fu) + 1u;
    if (length > count - done) length = count - done;  // a packet past the image end is cut
    if (packet & 0x80) {
      // A run needs only one stored pixel, which is read for every copy and skipped once
      // afterwards.
      if (static_cast<size_t>(end - in) < bpp) return false;
      for (uint64_t i = 0; i < length; ++i) {
        put(in);
        advance();
      }
      in += bpp;
    } else {
      if (static_cast<uint64_t>(end - in) < length * bpp) return false;
      for (uint64_t i = 0; i < length; ++i, in += bpp) {
        put(in);
        advance();
      }
    }
    done += length;
  }
  return true;
}

// The depth is not checked here: 16 bits gives 2, which DecodeTGAPixelData would then refuse.
bool ParseTGAHeader(const void* data, uint32_t size, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel) {
  TGAHeader header;
  if (!ReadTGAHeader(data, size, header)) return false;
  width = header.width;
  height = header.height;
  bytesPerPixel = header.pixelDepth / 8u;
  return true;
}

bool DecodeTGA(const void* data, uint32_t size, uint32_t width, uint32_t height, void* destination) {
  if (!data || size == 0 || width == 0 || height == 0 || !destination) return false;
  TGAHeader header;
  if (!ReadTGAHeader(data, size, header)) return false;
  if (header.width != width || header.height != height) return false;
  // idLength is at most 255, so start is at most 273 and cannot wrap.
  const uint32_t start = kTGAHeaderSize + header.idLength;
  if (start > size) return false;
  return DecodeTGAPixelData(header, static_cast<const uint8_t*>(data) + start, size - start, destination);
}

bool ReadTGAInfo(const String& path, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel) {
  File file;
  if (!OpenImageFile(file, path)) return false;
  // Width, height and depth sit at bytes 12 to 16.
  if (file.GetSize() < 17) return false;
  const uint8_t* p = file.GetData();
  width = ByteOrder::ReadUInt16LE(p + 12);
  height = ByteOrder::ReadUInt16LE(p + 14);
  // Depth in bits shifted right by 3, so 24 gives 3 and 32 gives 4.
  bytesPerPixel = p[16] >> 3;
  return true;
}

uint32_t GetTGAEncodedSizeBound(uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool runLength) {
  // Run-length packets never cost more than one header byte per pixel.
  const uint64_t perPixel = uint64_t{bytesPerPixel} + (runLength ? 1u : 0u);
  // Example: 2 x 2 pixels of 4 bytes with run length give 4 * 5 + 18 = 38 bytes.
  uint32_t size = 0;
  return Memory::ComputeBlockSize(uint64_t{width} * height, perPixel, kTGAHeaderSize, size) ? size : 0;
}

void PlanTGARuns(uint32_t width, uint32_t bytesPerPixel, const void* rowPixels, int32_t* plan) {
  if (!plan || width == 0) return;
  // Every position inside a packet must read 0; null pixels leave this all-zero plan.
  std::memset(plan, 0, sizeof(int32_t) * width);
  if (!rowPixels || bytesPerPixel == 0) return;
  const auto* row = static_cast<const uint8_t*>(rowPixels);
  // First pass: each run of identical pixels, capped at 128, is recorded at its first pixel.
  // Example row A A A B C D D gives 3 0 0 1 1 2 0.
  for (uint32_t start = 0; start < width;) {
    const uint8_t* first = row + size_t{start} * bytesPerPixel;
    uint32_t length = 1;
    while (length < kTGAMaxPacket && start + length < width &&
           std::memcmp(first, first + size_t{length} * bytesPerPixel, bytesPerPixel) == 0) {
      ++length;
    }
    plan[start] = static_cast<int32_t>(length);
    start += length;
  }
  // Neighbouring single pixels join into raw groups.
  for (uint32_t i = 0; i < width;) {
    if (plan[i] != 1) {
      i += static_cast<uint32_t>(plan[i]);
      continue;
    }
    // The second pass turns the example into 3 0 0 -2 0 2 0: B and C form one raw group of 2.
    uint32_t group = 0;
    while (i + group < width && group < kTGAMaxPacket && plan[i + group] == 1) {
      plan[i + group] = 0;
      ++group;
    }
    plan[i] = -static_cast<int32_t>(group);
    i += group;
  }
}

bool EncodeTGA(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const void* pixels, void* destination,
               uint32_t& size, bool runLength, bool sourceIsBGR) {
  // size is read as the capacity and reset to 0 at once, so every false return leaves it at 0.
  const uint32_t capacity = size;
  size = 0;
  if (!pixels || !destination || (bytesPerPixel != 3 && bytesPerPixel != 4)) return false;
  if (width > 0xFFFF || height > 0xFFFF || capacity < kTGAHeaderSize) return false;

  Output out{static_cast<uint8_t*>(destination), capacity, 0};
  uint8_t header[kTGAHeaderSize] = {};
  header[2] = runLength ? kTGATypeRunLength : kTGATypeRaw;
  ByteOrder::WriteUInt16LE(header + 12, static_cast<uint16_t>(width));
  ByteOrder::WriteUInt16LE(header + 14, static_cast<uint16_t>(height));
  header[16] = static_cast<uint8_t>(8 * bytesPerPixel);
  // This cannot fail, because the capacity was checked against the header size above.
  out.Put(header, kTGAHeaderSize);

  const auto* in = static_cast<const uint8_t*>(pixels);
  const size_t stride = size_t{width} * bytesPerPixel;
  if (!runLength) {
    const uint64_t count = uint64_t{width} * height;
    // One check covers all raw pixels, so the unchecked PutPixel calls below stay inside the
    // destination.
    if (count * bytesPerPixel > capacity - out.size) return false;
    for (uint64_t i = 0; i < count; ++i, in += bytesPerPixel) out.PutPixel(in, bytesPerPixel, sourceIsBGR);
    size = out.size;
    return true;
  }

  int32_t* plan = nullptr;
  if (width > 0 && !MIROVIA_ALLOC_ARRAY(plan, width, false, kMemoryTextures)) return false;
  bool ok = true;
  for (uint32_t y = 0; ok && y < height; ++y) {
    // Input row 0 is written first and so becomes the file's bottom row under descriptor 0.
    const uint8_t* row = in + y * stride;
    PlanTGARuns(width, bytesPerPixel, row, plan);
    for (uint32_t x = 0; ok && x < width;) {
      const int32_t entry = plan[x];
      if (entry > 0) {
        const uint32_t n = static_cast<uint32_t>(entry);
        // Run packet: high bit plus count minus 1, so a run of 3 is 0x82, followed by the single
        // pixel.
        ok = out.PutByte(static_cast<uint8_t>(0x80 + n - 1)) &&
             out.PutPixel(row + size_t{x} * bytesPerPixel, bytesPerPixel, sourceIsBGR);
        x += n;
      } else {
        const uint32_t n = static_cast<uint32_t>(-entry);
        // Raw packet: count minus 1 without the high bit, so a group of 2 is 0x01, followed by
        // both pixels.
        ok = out.PutByte(static_cast<uint8_t>(n - 1));
        for (uint32_t i = 0; ok && i < n; ++i) {
          ok = out.PutPixel(row + size_t{x + i} * bytesPerPixel, bytesPerPixel, sourceIsBGR);
        }
        x += n;
      }
    }
  }
  // The plan is freed on both the success path and the failure path.
  Memory::FreeArray(plan);
  if (!ok) return false;
  size = out.size;
  return true;
}

}  // namespace ImageUtils
}  // namespace EngineCore
}  // namespace Mirovia
