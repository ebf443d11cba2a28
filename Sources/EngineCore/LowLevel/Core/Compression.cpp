/*
 * Wraps zlib, liblzma and UCL behind one calling pattern: each entry point saves the in-length as
 * the capacity, sets the out-length to 0, checks the pointers, runs the library's one-shot buffer
 * call and stores the produced length only on success. LZMA streams carry the five property bytes
 * in front. The decoder rebuilds its filter from those bytes and needs the exact content size; the
 * encoder writes them before the raw stream. UCL is initialized lazily, once per process. The
 * bound helpers let writers size their buffers, and the UCL compressor refuses any capacity below
 * its bound.
 */
#include "LowLevel/Core/Compression.h"

#include <lzma.h>
#include <ucl/ucl.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace Mirovia {
namespace EngineCore {

namespace {

bool ValidArguments(const void* source, uint32_t sourceLength, const void* destination,
                    uint32_t destinationLength) {
  // A null pointer is accepted only with a zero length, so an empty source or an empty destination
  // may be passed as null.
  return (source || sourceLength == 0) && (destination || destinationLength == 0);
}

// Returns 0 when the bound does not fit the engine's 32-bit sizes.
uint32_t Fit32(uint64_t value) { return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value); }

// UCL checks its type sizes once; every later call reuses the answer.
bool UCLReady() {
  // A function-local static is initialized once, on the first call, even when threads race for it.
  // A failed ucl_init stays failed, and every later UCL call returns false.
  static const bool ready = ucl_init() == UCL_E_OK;
  return ready;
}

// A stream cannot refer further back than what it produced, so a dictionary
// larger than the content only wastes memory (and lets a forged header ask
// for gigabytes).
uint32_t DictionaryFor(uint32_t wanted, uint64_t contentSize) {
  // Example: with a wanted dictionary of 8 MiB and 100000 bytes of content, the decoder reserves
  // 100000 bytes; content below the library minimum still gets that minimum.
  const uint64_t useful = contentSize < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : contentSize;
  return wanted < useful ? wanted : static_cast<uint32_t>(useful);
}

}  // namespace

bool Compression::CompressZLib(const void* source, uint32_t sourceLength, void* destination,
                               uint32_t& destinationLength) {
  const uint32_t capacity = destinationLength;
  // Zeroed before any check, so every early return reports 0 bytes.
  destinationLength = 0;
  if (!destination || !ValidArguments(source, sourceLength, destination, capacity)) return false;
  // compress2 gets a valid pointer even when an empty source was passed as null.
  static const Bytef kNothing = 0;
  uLongf length = capacity;
  const Bytef* input = source ? static_cast<const Bytef*>(source) : &kNothing;
  // compress2 fails when the compressed data does not fit in capacity; GetZLibBound gives a size
  // that is always large enough.
  if (compress2(static_cast<Bytef*>(destination), &length, input, sourceLength, kZLibLevel) != Z_OK) return false;
  destinationLength = static_cast<uint32_t>(length);
  return true;
}

bool Compression::DecompressZLib(const void* source, uint32_t sourceLength, void* destination,
                                 uint32_t& destinationLength) {
  const uint32_t capacity = destinationLength;
  destinationLength = 0;
  if (!source || !ValidArguments(source, sourceLength, destination, capacity)) return false;
  Bytef spare = 0;
  // A null destination with capacity 0 still gives uncompress a writable address; any non-empty
  // stream then fails for lack of room.
  Bytef* output = destination ? static_cast<Bytef*>(destination) : &spare;
  uLongf length = capacity;
  if (uncompress(output, &length, static_cast<const Bytef*>(source), sourceLength) != Z_OK) return false;
  destinationLength = static_cast<uint32_t>(length);
  return true;
}

bool Compression::DecompressLZMA(const void* source, uint32_t sourceLength, void* destination,
                                 uint32_t& destinationLength) {
  // Here the in-length is the exact expected content size, not a spare capacity.
  const uint32_t contentSize = destinationLength;
  destinationLength = 0;
  if (!source || sourceLength < kLZMAPropertiesSize ||
      !ValidArguments(source, sourceLength, destination, contentSize)) {
    return false;
  }
  const auto* input = static_cast<const uint8_t*>(source);

  // Known size, end marker allowed after it: both kinds of stream decode.
  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  filters[0].options = nullptr;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  // Fills filters[0].options with an allocation that must be freed below.
  if (lzma_properties_decode(&filters[0], nullptr, input, kLZMAPropertiesSize) != LZMA_OK) return false;
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = DictionaryFor(options->dict_size, contentSize);
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  // A known 32-bit content size: the decoder stops after exactly this many bytes, whether or not
  // an end marker follows.
  options->ext_size_low = contentSize;
  options->ext_size_high = 0;

  uint8_t spare = 0;
  uint8_t* output = destination ? static_cast<uint8_t*>(destination) : &spare;
  size_t inPosition = kLZMAPropertiesSize;
  size_t outPosition = 0;
  const lzma_ret result =
      lzma_raw_buffer_decode(filters, nullptr, input, &inPosition, sourceLength, output, &outPosition, contentSize);
  // Freed before the result is tested, so both the success path and the failure path release it.
  free(options);  // allocated by liblzma with the default allocator
  // A stream that ends early decodes fewer than contentSize bytes and is rejected here.
  if (result != LZMA_OK || outPosition != contentSize) return false;
  destinationLength = static_cast<uint32_t>(outPosition);
  return true;
}

bool Compression::DecompressUCL(const void* source, uint32_t sourceLength, void* destination,
                                uint32_t& destinationLength) {
  const uint32_t capacity = destinationLength;
  destinationLength = 0;
  if (!source || !ValidArguments(source, sourceLength, destination, capacity) || !UCLReady()) return false;
  uint8_t spare = 0;
  ucl_uint length = capacity;
  const int result =
      ucl_nrv2b_decompress_safe_le32(static_cast<ucl_bytep>(const_cast<void*>(source)), sourceLength,
                                     destination ? static_cast<ucl_bytep>(destination) : &spare, &length, nullptr);
  // The safe decoder stays within capacity; this check only makes sure a length beyond it is never
  // reported.
  if (result != UCL_E_OK || length > capacity) return false;
  destinationLength = static_cast<uint32_t>(length);
  return true;
}

uint32_t Compression::GetZLibBound(uint32_t sourceLength) { return Fit32(compressBound(sourceLength)); }

uint32_t Compression::GetLZMABound(uint32_t sourceLength) {
  // Incompressible input grows by well under 1/64 plus the range coder's
  // flush and the end marker.
  return Fit32(uint64_t(sourceLength) + sourceLength / 16 + kLZMAPropertiesSize + 64);
}

uint32_t Compression::GetUCLBound(uint32_t sourceLength) {
  // UCL's documented worst case.
  return Fit32(uint64_t(sourceLength) + sourceLength / 8 + 256);
}

bool Compression::CompressLZMA(const void* source, uint32_t sourceLength, void* destination,
                               uint32_t& destinationLength, bool writeEndMarker, uint32_t preset) {
  const uint32_t capacity = destinationLength;
  destinationLength = 0;
  if (!destination || capacity < kLZMAPropertiesSize ||
      !ValidArguments(source, sourceLength, destination, capacity)) {
    return false;
  }
  lzma_options_lzma options;
  // lzma_lzma_preset returns true on failure; presets above 9 are clamped to 9 first.
  if (lzma_lzma_preset(&options, preset > 9 ? 9 : preset)) return false;
  // A power of two, as .lzma tools expect of the property bytes.
  uint32_t dictionary = LZMA_DICT_SIZE_MIN;
  while (dictionary < options.dict_size && dictionary < sourceLength) dictionary <<= 1;
  // The dictionary doubles from the library minimum until it reaches the preset's size or the
  // source length. For a 100000-byte source at preset 6 it stops at 131072.
  options.dict_size = dictionary;
  options.ext_flags = writeEndMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  // All ones in both halves mark the size as unknown, so no size limit is encoded. The stream then
  // ends either with the end marker or only by the size the reader supplies.
  options.ext_size_low = UINT32_MAX;
  options.ext_size_high = UINT32_MAX;
  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  filters[0].options = &options;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;

  auto* output = static_cast<uint8_t*>(destination);
  // Writes the five property bytes at the start of destination. The raw stream follows them
  // because outPosition starts at 5.
  if (lzma_properties_encode(&filters[0], output) != LZMA_OK) return false;
  static const uint8_t kNothing = 0;
  const uint8_t* input = source ? static_cast<const uint8_t*>(source) : &kNothing;
  size_t outPosition = kLZMAPropertiesSize;
  if (lzma_raw_buffer_encode(filters, nullptr, input, sourceLength, output, &outPosition, capacity) != LZMA_OK) {
    return false;
  }
  destinationLength = static_cast<uint32_t>(outPosition);
  return true;
}

bool Compression::CompressUCL(const void* source, uint32_t sourceLength, void* destination,
                              uint32_t& destinationLength, int level) {
  const uint32_t capacity = destinationLength;
  destinationLength = 0;
  // The compressor writes without checking the room it has.
  if (!destination || !ValidArguments(source, sourceLength, destination, capacity) || !UCLReady()) return false;
  const uint32_t bound = GetUCLBound(sourceLength);
  // The compressor writes without bounds checks, so the capacity must cover the worst case before
  // the call.
  if (bound == 0 || capacity < bound) return false;
  ucl_compress_config_t config;
  std::memset(&config, 0xff, sizeof(config));  // -1: library default
  config.bb_endian = 0;                         // little-endian
  config.bb_size = 32;                          // matches ucl_nrv2b_decompress_safe_le32
  static uint8_t nothing = 0;
  ucl_uint length = capacity;
  // The library takes a non-const pointer; the empty-source case gets a dummy byte instead of
  // null.
  ucl_bytep input = source ? static_cast<ucl_bytep>(const_cast<void*>(source)) : &nothing;
  const int result = ucl_nrv2b_99_compress(input, sourceLength,
                                           static_cast<ucl_bytep>(destination), &length, nullptr, level, &config,
                                           nullptr);
  if (result != UCL_E_OK || length > capacity) return false;
  destinationLength = static_cast<uint32_t>(length);
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
