/*
 * Decodes PVRTC textures at 2 or 4 bits per pixel, stored in a version 3 or legacy PVR container,
 * into R, G, B or R, G, B, A bytes. ReadPVRContainer turns the header into a PVRContainer, and
 * ParsePVRHeader maps that to the engine's format codes. DecodePVR checks the format, the size,
 * power-of-two sides and the data length, then calls DecompressPVRTC. For each pixel,
 * DecompressPVRTC blends colours A and B bilinearly from the four surrounding blocks, which
 * PVRTCImage reads in twiddled order. It then mixes the two colours by the pixel's modulation
 * weight.
 */
#include "LowLevel/Core/ImageUtils_PVR.h"

#include "LowLevel/Core/ByteOrder.h"

namespace Mirovia {
namespace EngineCore {
namespace ImageUtils {

namespace {

// Zero is refused; value & (value - 1) clears the lowest set bit, so 8 & 7 is 0 but 12 & 11 is 8.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// A colour of a block: 5-bit red, green, blue and 4-bit alpha.
struct BlockColour {
  int32_t r, g, b, a;
};

// Repeats the top bit as the new low bit so that the full range maps to the full range: 0xF
// becomes 0x1F, 0x8 becomes 0x11.
int32_t Widen4To5(uint32_t v) { return static_cast<int32_t>((v << 1) | (v >> 3)); }
// Same idea for 3 bits: 7 becomes 0x1F, 4 becomes 0x12.
int32_t Widen3To5(uint32_t v) { return static_cast<int32_t>((v << 2) | (v >> 1)); }

// Colour A sits in the low half: opaque 5-5-4, or translucent 3-4-4-3.
BlockColour DecodeColourA(uint32_t bits) {
  // Bit 15 set means opaque: red and green keep 5 bits, blue has 4 bits and is widened, and alpha
  // is the full 0xF. Bit 0 is not part of the colour; it is the block's mode bit.
  if (bits & 0x8000u) {
    return {static_cast<int32_t>((bits >> 10) & 0x1F), static_cast<int32_t>((bits >> 5) & 0x1F),
            Widen4To5((bits >> 1) & 0xF), 0xF};
  }
  // Translucent: 3 alpha bits at 12..14 are doubled onto the 4-bit scale, so the most they give is
  // 14.
  return {Widen4To5((bits >> 8) & 0xF), Widen4To5((bits >> 4) & 0xF), Widen3To5((bits >> 1) & 0x7),
          static_cast<int32_t>(((bits >> 12) & 0x7) << 1)};
}

// Colour B sits in the high half: opaque 5-5-5, or translucent 3-4-4-4.
BlockColour DecodeColourB(uint32_t bits) {
  // Bit 31 set means opaque: three 5-bit channels in bits 16..30.
  if (bits & 0x80000000u) {
    return {static_cast<int32_t>((bits >> 26) & 0x1F), static_cast<int32_t>((bits >> 21) & 0x1F),
            static_cast<int32_t>((bits >> 16) & 0x1F), 0xF};
  }
  // Translucent: 3 alpha bits at 28..30 are doubled, and red, green and blue are 4-bit and
  // widened.
  return {Widen4To5((bits >> 24) & 0xF), Widen4To5((bits >> 20) & 0xF), Widen4To5((bits >> 16) & 0xF),
          static_cast<int32_t>(((bits >> 28) & 0x7) << 1)};
}

// The image as a wrapping grid of blocks; pixel coordinates wrap too, as
// the format's bilinear colour reconstruction expects at the borders.
class PVRTCImage {
 public:
  // Blocks are always 4 pixels high and 8 (2 bpp) or 4 (4 bpp) wide; columns and rows come from
  // GridSize.
  PVRTCImage(const uint8_t* data, bool twoBpp, uint32_t columns, uint32_t rows)
      : data_(data), twoBpp_(twoBpp), blockWidth_(twoBpp ? 8 : 4), columns_(columns), rows_(rows) {}

  uint32_t BlockWidth() const { return blockWidth_; }
  uint32_t Width() const { return columns_ * blockWidth_; }
  uint32_t Height() const { return rows_ * 4; }

  // Each 8-byte block holds its modulation word first and its colour word at byte 4.
  uint32_t ModulationWord(uint32_t column, uint32_t row) const { return Word(column, row, 0); }
  uint32_t ColourWord(uint32_t column, uint32_t row) const { return Word(column, row, 4); }

  // Modulation weight of colour B in eighths (0..8) of the pixel at (x, y),
  // which may lie one pixel outside the image; punch-through sets `punch`.
  int32_t Modulation(int64_t x, int64_t y, bool& punch) const {
    punch = false;
    const uint32_t px = Wrap(x, Width());
    const uint32_t py = Wrap(y, Height());
    const uint32_t column = px / blockWidth_;
    const uint32_t row = py / 4;
    const uint32_t lx = px % blockWidth_;
    const uint32_t ly = py % 4;
    const uint32_t modulation = ModulationWord(column, row);
    const bool modeBit = (ColourWord(column, row) & 1u) != 0;
    static const int32_t kLevels[4] = {0, 3, 5, 8};

    if (!twoBpp_) {
      // 4 bpp gives each of the 16 pixels 2 bits at index ly * 4 + lx; for lx 1, ly 2 the bits
      // start at 18.
      const uint32_t v = (modulation >> (2 * (ly * 4 + lx))) & 3u;
      if (!modeBit) return kLevels[v];
      static const int32_t kPunchLevels[4] = {0, 4, 4, 8};
      // In punch-through mode code 2 weighs both colours equally and makes the pixel fully
      // transparent.
      punch = (v == 2);
      return kPunchLevels[v];
    }
    // Direct 2 bpp mode stores one bit per pixel, so the weight is 0 or 8.
    if (!modeBit) return kLevels[StoredValue(px, py)];
    // Pixels where lx + ly is even are the stored checkerboard ones and are read as is.
    if (((lx ^ ly) & 1u) == 0) return kLevels[StoredValue(px, py)];

    // Pixels between the stored ones take the mean of their neighbours,
    // in both directions, or only across / only down the block.
    const int32_t left = kLevels[StoredValue(Wrap(x - 1, Width()), py)];
    const int32_t right = kLevels[StoredValue(Wrap(x + 1, Width()), py)];
    const int32_t up = kLevels[StoredValue(px, Wrap(y - 1, Height()))];
    const int32_t down = kLevels[StoredValue(px, Wrap(y + 1, Height()))];
    switch (InterpolationKind(modulation)) {
      case 2:
        // Rounded mean; left 3 and right 8 give (11 + 1) / 2 = 6.
        return (left + right + 1) / 2;
      case 3:
        return (up + down + 1) / 2;
      default:
        return (left + right + up + down + 2) / 4;
    }
  }

 private:
  static uint32_t Wrap(int64_t v, uint32_t size) {
    // The remainder keeps the sign of v, so a negative result is moved up by one size: -1 with
    // size 16 gives 15.
    const int64_t m = v % static_cast<int64_t>(size);
    return static_cast<uint32_t>(m < 0 ? m + size : m);
  }

  uint32_t Word(uint32_t column, uint32_t row, uint32_t offset) const {
    // Blocks are stored in twiddled order; the 64-bit offset keeps index * 8 from wrapping.
    const uint32_t index = TwiddlePVRTCBlock(rows_, columns_, row, column);
    return ByteOrder::ReadUInt32LE(data_ + static_cast<uint64_t>(index) * 8 + offset);
  }

  // 2 bpp with the mode bit: bit 0 chooses between interpolating both ways
  // (1) and one way; then the centre pixel's low bit tells across (2) from
  // down (3).
  static uint32_t InterpolationKind(uint32_t modulation) {
    // Bit 0 clear selects interpolation in both directions, which Modulation handles as its
    // default case.
    if ((modulation & 1u) == 0) return 1;
    return (modulation & (1u << 20)) ? 3 : 2;
  }

  // 2-bit modulation code of the pixel at (px, py) as the block stores it
  // (direct mode: 1 bit doubled). Only pixels on the stored checkerboard are
  // asked for in the interpolated mode.
  uint32_t StoredValue(uint32_t px, uint32_t py) const {
    const uint32_t column = px / blockWidth_;
    const uint32_t row = py / 4;
    const uint32_t lx = px % blockWidth_;
    const uint32_t ly = py % 4;
    uint32_t modulation = ModulationWord(column, row);
    // Direct mode: 32 pixels of one bit each at ly * 8 + lx, a set bit read as code 3.
    if ((ColourWord(column, row) & 1u) == 0) return ((modulation >> (ly * 8 + lx)) & 1u) ? 3u : 0u;

    // The bits the mode flags borrow are replaced by copies of their
    // neighbours so that every stored pixel reads as two bits.
    if (modulation & 1u) {
      // With bit 0 set, bit 20 carries the direction flag, so the pixel it belongs to takes bit
      // 21's value instead.
      modulation = (modulation & (1u << 21)) ? (modulation | (1u << 20)) : (modulation & ~(1u << 20));
    }
    // Bit 0 always carries the mode flag, so the pixel reads bit 1 twice.
    modulation = (modulation & 2u) ? (modulation | 1u) : (modulation & ~1u);
    // Four stored pixels per row of 2 bits each; lx / 2 works on both checkerboard phases, e.g. lx
    // 2 or 3 give index 1 on row 0 or 1 respectively.
    const uint32_t index = ly * 4 + lx / 2;
    return (modulation >> (2 * index)) & 3u;
  }

  const uint8_t* data_;
  bool twoBpp_;
  uint32_t blockWidth_;
  uint32_t columns_;
  uint32_t rows_;
};

void GridSize(uint32_t width, uint32_t height, bool twoBpp, uint32_t& columns, uint32_t& rows) {
  columns = width / (twoBpp ? 8u : 4u);
  rows = height / 4u;
  // Grids are at least 2 x 2 blocks, so a 4 x 4 image at 2 bpp still takes 32 bytes and the
  // decoded grid may be larger than the image.
  if (columns < 2) columns = 2;
  if (rows < 2) rows = 2;
}

}  // namespace

uint32_t TwiddlePVRTCBlock(uint32_t blockRows, uint32_t blockColumns, uint32_t blockRow, uint32_t blockColumn) {
  const uint32_t smaller = blockRows < blockColumns ? blockRows : blockColumns;
  uint64_t result = 0;
  uint32_t shift = 0;
  // Interleaves the low bits of row and column, with the row bit below the column bit, up to the
  // smaller side. With 4 rows and 8 columns, row 3 and column 5 give 7 with shift 2; the column's
  // remaining bits (5 >> 2 = 1) go above them, giving 23.
  for (uint64_t bit = 1; bit < smaller && shift < 32; bit <<= 1, ++shift) {
    if (blockRow & bit) result |= uint64_t{1} << (2 * shift);
    if (blockColumn & bit) result |= uint64_t{1} << (2 * shift + 1);
  }
  const uint64_t rest = (blockColumns >= blockRows ? blockColumn : blockRow) >> shift;
  // The guard keeps the shift below 64 bits.
  if (shift < 32) result |= rest << (2 * shift);
  return static_cast<uint32_t>(result);
}

uint64_t GetPVRTCLevelSize(uint32_t width, uint32_t height, bool twoBpp) {
  uint32_t columns = 0;
  uint32_t rows = 0;
  GridSize(width, height, twoBpp, columns, rows);
  // A 256 x 256 image at 4 bpp gives 64 * 64 * 8 = 32768 bytes.
  return uint64_t{columns} * rows * 8;
}

bool DecompressPVRTC(const uint8_t* compressed, bool twoBpp, uint32_t width, uint32_t height,
                     uint8_t* destination) {
  // Four bytes per pixel: R, G, B, A.
  return DecompressPVRTC(compressed, twoBpp, width, height, destination, 4);
}

bool DecompressPVRTC(const uint8_t* compressed, bool twoBpp, uint32_t width, uint32_t height,
                     uint8_t* destination, uint32_t bytesPerPixel) {
  // The compressed buffer must hold GetPVRTCLevelSize bytes; only DecodePVR checks that.
  if (!compressed || !destination || !IsPowerOfTwo(width) || !IsPowerOfTwo(height)) return false;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return false;
  uint32_t columns = 0;
  uint32_t rows = 0;
  GridSize(width, height, twoBpp, columns, rows);
  const PVRTCImage image(compressed, twoBpp, columns, rows);
  const uint32_t blockWidth = image.BlockWidth();
  const uint32_t halfWidth = blockWidth / 2;
  // Colour weights sum to 4 x block width; scaling to 32 lets one widening
  // rule serve both modes.
  const int32_t scale = twoBpp ? 1 : 2;

  for (uint32_t y = 0; y < height; ++y) {
    // The four blocks whose centres surround the pixel, and its place
    // between them.
    const uint32_t sy = (y + image.Height() - 2) % image.Height();
    const uint32_t row0 = sy / 4;
    const uint32_t row1 = (row0 + 1) % rows;
    const int32_t fy = static_cast<int32_t>(sy % 4);
    uint8_t* out = destination + static_cast<uint64_t>(y) * width * bytesPerPixel;
    for (uint32_t x = 0; x < width; ++x, out += bytesPerPixel) {
      // Same half-block shift across; column1 wraps to 0 past the last column.
      const uint32_t sx = (x + image.Width() - halfWidth) % image.Width();
      const uint32_t column0 = sx / blockWidth;
      const uint32_t column1 = (column0 + 1) % columns;
      const int32_t fx = static_cast<int32_t>(sx % blockWidth);
      const int32_t bw = static_cast<int32_t>(blockWidth);
      // Bilinear weights always sum to 32: at fx 0 and fy 0 with 4 bpp, P alone gets 4 * 4 * 2.
      const int32_t wP = (bw - fx) * (4 - fy) * scale;
      const int32_t wQ = fx * (4 - fy) * scale;
      const int32_t wR = (bw - fx) * fy * scale;
      const int32_t wS = fx * fy * scale;
      const uint32_t cP = image.ColourWord(column0, row0);
      const uint32_t cQ = image.ColourWord(column1, row0);
      const uint32_t cR = image.ColourWord(column0, row1);
      const uint32_t cS = image.ColourWord(column1, row1);

      const BlockColour aP = DecodeColourA(cP), aQ = DecodeColourA(cQ), aR = DecodeColourA(cR),
                        aS = DecodeColourA(cS);
      const BlockColour bP = DecodeColourB(cP), bQ = DecodeColourB(cQ), bR = DecodeColourB(cR),
                        bS = DecodeColourB(cS);
      const auto blend = [&](int32_t p, int32_t q, int32_t r, int32_t s) { return p * wP + q * wQ + r * wR + s * wS; };
      // Takes a 5-bit value times 32 to 8 bits: 31 * 32 = 992 gives 7 + 248 = 255.
      const auto widenColour = [](int32_t sum) { return (sum >> 7) + (sum >> 2); };
      // Takes a 4-bit value times 32 to 8 bits: 15 * 32 = 480 gives 15 + 240 = 255.
      const auto widenAlpha = [](int32_t sum) { return (sum >> 5) + (sum >> 1); };
      const int32_t a[4] = {widenColour(blend(aP.r, aQ.r, aR.r, aS.r)), widenColour(blend(aP.g, aQ.g, aR.g, aS.g)),
                            widenColour(blend(aP.b, aQ.b, aR.b, aS.b)), widenAlpha(blend(aP.a, aQ.a, aR.a, aS.a))};
      const int32_t b[4] = {widenColour(blend(bP.r, bQ.r, bR.r, bS.r)), widenColour(blend(bP.g, bQ.g, bR.g, bS.g)),
                            widenColour(blend(bP.b, bQ.b, bR.b, bS.b)), widenAlpha(blend(bP.a, bQ.a, bR.a, bS.a))};

      bool punch = false;
      const int32_t m = image.Modulation(x, y, punch);
      for (uint32_t c = 0; c < bytesPerPixel; ++c) {
        // m is in eighths of colour B: 0 is pure A, 8 pure B. Channel 3 exists only with 4 bytes
        // per pixel, where punch-through sets alpha 0.
        const int32_t value = (a[c] * (8 - m) + b[c] * m) / 8;
        out[c] = static_cast<uint8_t>(c == 3 && punch ? 0 : value);
      }
    }
  }
  return true;
}

bool ReadPVRContainer(const uint8_t* data, uint32_t size, PVRContainer& out) {
  // Cleared first, so a refused header leaves default values.
  out = PVRContainer();
  if (!data || size < kPVRHeaderSize) return false;
  const uint32_t magic = ByteOrder::ReadUInt32LE(data);
  // Version 3 is accepted in either byte order; the metadata length is clamped to what follows the
  // header, so dataOffset never passes size.
  if (magic == kPVRMagic || magic == kPVRMagicSwapped) {
    out.version3 = true;
    out.pixelFormat = ByteOrder::ReadUInt32LE(data + 8);
    out.height = ByteOrder::ReadUInt32LE(data + 24);
    out.width = ByteOrder::ReadUInt32LE(data + 28);
    out.levels = ByteOrder::ReadUInt32LE(data + 44);
    const uint32_t metadata = ByteOrder::ReadUInt32LE(data + 48);
    const uint32_t rest = size - kPVRHeaderSize;
    out.dataOffset = kPVRHeaderSize + (metadata < rest ? metadata : rest);
    out.dataSize = size - out.dataOffset;
    return true;
  }
  out.legacyTag = ByteOrder::ReadUInt32LE(data + 44) == kPVRLegacyTag;
  out.height = ByteOrder::ReadUInt32LE(data + 4);
  out.width = ByteOrder::ReadUInt32LE(data + 8);
  const uint32_t mipmaps = ByteOrder::ReadUInt32LE(data + 12);
  // Adds the top level to the mipmap count; the all-ones value is kept as it is rather than
  // wrapping to 0.
  out.levels = mipmaps == 0xFFFFFFFFu ? mipmaps : mipmaps + 1;
  out.pixelFormat = ByteOrder::ReadUInt32LE(data + 16) & 0xFFu;
  const uint32_t declared = ByteOrder::ReadUInt32LE(data + 20);
  out.alphaMask = ByteOrder::ReadUInt32LE(data + 40);
  out.dataOffset = kPVRHeaderSize;
  const uint32_t rest = size - kPVRHeaderSize;
  // The declared data size is clamped to the bytes the file actually holds.
  out.dataSize = declared < rest ? declared : rest;
  return true;
}

bool ParsePVRHeader(const uint8_t* data, uint32_t size, uint32_t& outWidth, uint32_t& outHeight,
                    uint32_t& outBytesPerPixel, uint8_t& outFormat, uint32_t& outLevels) {
  PVRContainer pvr;
  if (!ReadPVRContainer(data, size, pvr)) return false;
  outWidth = pvr.width;
  outHeight = pvr.height;
  // Levels are at least 1. Version 3 formats 0..3 map to engine formats 18, 20, 19, 21; others
  // give format 0 with 4 bytes per pixel.
  outLevels = pvr.levels < 1 ? 1 : pvr.levels;
  if (pvr.version3) {
    static const uint8_t kFormats[4] = {18, 20, 19, 21};
    static const uint8_t kBytes[4] = {3, 4, 3, 4};
    if (pvr.pixelFormat < 4) {
      outFormat = kFormats[pvr.pixelFormat];
      outBytesPerPixel = kBytes[pvr.pixelFormat];
    } else {
      outFormat = 0;
      outBytesPerPixel = 4;
    }
    return true;
  }
  const bool alpha = pvr.alphaMask != 0;
  const bool twoBpp = pvr.pixelFormat == kPVRLegacyPVRTC2 || pvr.pixelFormat == kPVRLegacyPVRTC2b;
  outBytesPerPixel = alpha ? 4 : 3;
  // Alpha comes from the alpha mask: 2 bpp gives 18 or 20, 4 bpp gives 19 or 21.
  outFormat = twoBpp ? (alpha ? 20 : 18) : (alpha ? 21 : 19);
  return true;
}

bool DecodePVR(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination) {
  PVRContainer pvr;
  if (!destination || !ReadPVRContainer(data, size, pvr)) return false;
  if (pvr.width != width || pvr.height != height) return false;
  bool twoBpp = false;
  bool alpha = false;
  if (pvr.version3) {
    if (pvr.pixelFormat > kPVRFormatPVRTC4RGBA) return false;
    // Version 3 formats up to kPVRFormatPVRTC2RGBA are taken as 2 bpp.
    twoBpp = pvr.pixelFormat <= kPVRFormatPVRTC2RGBA;
    alpha = pvr.pixelFormat == kPVRFormatPVRTC2RGBA || pvr.pixelFormat == kPVRFormatPVRTC4RGBA;
  } else {
    switch (pvr.pixelFormat) {
      case kPVRLegacyPVRTC2:
      case kPVRLegacyPVRTC2b:
        twoBpp = true;
        break;
      case kPVRLegacyPVRTC4:
      case kPVRLegacyPVRTC4b:
        break;
      default:
        return false;
    }
    alpha = pvr.alphaMask != 0;
  }
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) return false;
  // Refuses a file whose data is shorter than the level the decoder will read.
  if (GetPVRTCLevelSize(width, height, twoBpp) > pvr.dataSize) return false;
  return DecompressPVRTC(data + pvr.dataOffset, twoBpp, width, height, destination, alpha ? 4 : 3);
}

}  // namespace ImageUtils
}  // namespace EngineCore
}  // namespace Mirovia
