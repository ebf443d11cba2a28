#include "LowLevel/Core/ImageUtils_JPG.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The C library header needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ImageUtils.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {
namespace ImageUtils {

namespace {

// The library reports errors by calling error_exit, whose default ends the
// process; ours jumps back into the call that set `jump`. Every function
// that arms it keeps only trivially destructible locals between the jump
// and its target.
struct ErrorManager {
  jpeg_error_mgr library;
  jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr info) {
  ErrorManager* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

// Warnings (corrupt data, a premature end) would go to stderr.
void DiscardMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& manager) {
  jpeg_std_error(&manager.library);
  manager.library.error_exit = &JumpOnError;
  manager.library.output_message = &DiscardMessage;
}

// Memory source: the whole file is one buffer. When the library wants more
// than there is, it gets an end-of-image marker so that it stops reading
// and fills the rest of the image itself.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
  WARNMS(info, JWRN_JPEG_EOF);
  info->src->next_input_byte = kEndOfImage;
  info->src->bytes_in_buffer = sizeof(kEndOfImage);
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  const size_t skipped = static_cast<size_t>(count) < source->bytes_in_buffer ? static_cast<size_t>(count)
                                                                               : source->bytes_in_buffer;
  source->next_input_byte += skipped;
  source->bytes_in_buffer -= skipped;
}

void TermSource(j_decompress_ptr) {}

void AttachMemorySource(jpeg_decompress_struct& info, jpeg_source_mgr& source, const uint8_t* data,
                        uint32_t size) {
  source.init_source = &InitSource;
  source.fill_input_buffer = &FillInputBuffer;
  source.skip_input_data = &SkipInputData;
  source.resync_to_restart = &jpeg_resync_to_restart;
  source.term_source = &TermSource;
  source.next_input_byte = data;
  source.bytes_in_buffer = size;
  info.src = &source;
}

// Destination: the caller's buffer. Running out of room is an error (the
// library cannot suspend in the middle of an image), reported as such.
struct MemoryDestination {
  jpeg_destination_mgr library;
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t written;
};

void InitDestination(j_compress_ptr info) {
  MemoryDestination* destination = reinterpret_cast<MemoryDestination*>(info->dest);
  destination->library.next_output_byte = destination->buffer;
  destination->library.free_in_buffer = destination->capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  ERREXIT(info, JERR_BUFFER_SIZE);
  return FALSE;
}

void TermDestination(j_compress_ptr info) {
  MemoryDestination* destination = reinterpret_cast<MemoryDestination*>(info->dest);
  destination->written = destination->capacity - static_cast<uint32_t>(destination->library.free_in_buffer);
}

}  // namespace

bool ReadJPEGSize(const uint8_t* data, uint32_t size, uint32_t& outWidth, uint32_t& outHeight) {
  if (!data || size == 0) return false;
  jpeg_decompress_struct info;
  ErrorManager errors;
  jpeg_source_mgr source;
  std::memset(&info, 0, sizeof(info));
  InstallErrorManager(errors);
  info.err = &errors.library;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  AttachMemorySource(info, source, data, size);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  outWidth = info.image_width;
  outHeight = info.image_height;
  const bool colour = info.jpeg_color_space == JCS_RGB || info.jpeg_color_space == JCS_YCbCr;
  jpeg_destroy_decompress(&info);
  return colour;
}

bool DecodeJPEG(const uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint8_t* destination) {
  if (!data || size == 0 || width == 0 || height == 0 || !destination) return false;
  jpeg_decompress_struct info;
  ErrorManager errors;
  jpeg_source_mgr source;
  // Read again after a jump: kept in memory, not in registers.
  uint8_t* volatile temporary = nullptr;
  volatile uint32_t temporarySize = 0;
  std::memset(&info, 0, sizeof(info));
  InstallErrorManager(errors);
  info.err = &errors.library;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    if (temporary) Memory::Free(temporary, temporarySize);
    return false;
  }
  jpeg_create_decompress(&info);
  AttachMemorySource(info, source, data, size);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.jpeg_color_space == JCS_CMYK ||
      info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Always three bytes a pixel, whatever the file stores.
  info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  const uint32_t outputWidth = info.output_width;
  const uint32_t outputHeight = info.output_height;
  const uint64_t rowBytes = uint64_t{outputWidth} * 3;
  const bool direct = outputWidth == width && outputHeight == height;
  if (!direct) {
    uint32_t bytes = 0;
    if (!Memory::ComputeBlockSize(uint64_t{outputWidth} * outputHeight, 3, 0, bytes)) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    temporarySize = bytes;
    temporary = static_cast<uint8_t*>(MIROVIA_ALLOC(temporarySize, kMemoryTextures));
    if (!temporary) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  jpeg_start_decompress(&info);
  if (info.output_components != 3) {
    // Not reached with RGB output; refuse rather than overrun the rows.
    jpeg_destroy_decompress(&info);
    if (temporary) Memory::Free(temporary, temporarySize);
    return false;
  }
  uint8_t* const target = direct ? destination : temporary;
  while (info.output_scanline < outputHeight) {
    const uint32_t line = info.output_scanline;
    JSAMPROW row = target + (uint64_t{outputHeight} - 1 - line) * rowBytes;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  if (!direct) {
    Resize(outputWidth, outputHeight, 3, temporary, width, height, destination, 0);
    Memory::Free(temporary, temporarySize);
    temporary = nullptr;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

uint32_t GetJPEGEncodeBound(uint32_t width, uint32_t height) {
  // 2x2-subsampled output of whole 16x16 units can not exceed three bytes
  // a pixel, plus the tables and markers.
  // Counted in units, not pixels: two padded sides of 2^32 would wrap 64 bits.
  const uint64_t units = ((uint64_t{width} + 15) / 16) * ((uint64_t{height} + 15) / 16);
  uint32_t bound = 0;
  return Memory::ComputeBlockSize(units, 16 * 16 * 3, 2048, bound) ? bound : 0;
}

bool EncodeJPEG(uint32_t width, uint32_t height, uint32_t bytesPerPixel, const uint8_t* pixels, uint8_t* output,
                uint32_t& inOutSize, int quality) {
  const uint32_t capacity = inOutSize;
  inOutSize = 0;
  if (!pixels || bytesPerPixel != 3 || !output || capacity == 0 || width == 0 || height == 0) return false;
  jpeg_compress_struct info;
  ErrorManager errors;
  MemoryDestination destination;
  std::memset(&info, 0, sizeof(info));
  InstallErrorManager(errors);
  info.err = &errors.library;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  destination.library.init_destination = &InitDestination;
  destination.library.empty_output_buffer = &EmptyOutputBuffer;
  destination.library.term_destination = &TermDestination;
  destination.buffer = output;
  destination.capacity = capacity;
  destination.written = 0;
  info.dest = &destination.library;

  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const uint64_t rowBytes = uint64_t{width} * 3;
  while (info.next_scanline < height) {
    // Bottom-row-first pixels: the file's first scanline is the last row.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + (uint64_t{height} - 1 - info.next_scanline) * rowBytes);
    if (jpeg_write_scanlines(&info, &row, 1) != 1) {
      jpeg_destroy_compress(&info);
      return false;
    }
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  inOutSize = destination.written;
  return true;
}

bool ReadJPGInfo(const String& path, uint32_t& outWidth, uint32_t& outHeight) {
  File file;
  if (!OpenImageFile(file, path)) return false;
  const bool result = ReadJPEGSize(file.GetData(), file.GetSize(), outWidth, outHeight);
  file.Close();
  return result;
}

JPGDecompressor* JPGDecompressor::Create() { return MIROVIA_NEW(JPGDecompressor, kMemoryTextures); }

void JPGDecompressor::Destroy(JPGDecompressor*& job) { Memory::Delete(job); }

JPGDecompressor::JPGDecompressor() {
  SetName("JPGDecompressorThread");
  SetAffinity(4);
}

JPGDecompressor::~JPGDecompressor() {
  // The worker reads the buffers below until it publishes its stop.
  WaitUntilStopped();
  if (compressed_) Memory::Free(compressed_, compressedSize_);
  if (pixels_) Memory::Free(pixels_, pixelsSize_);
}

uint8_t* JPGDecompressor::AllocateCompressedData(uint32_t size) {
  if (compressed_) Memory::Free(compressed_, compressedSize_);
  compressed_ = nullptr;
  compressedSize_ = 0;
  if (size == 0) return nullptr;
  compressed_ = static_cast<uint8_t*>(MIROVIA_ALLOC(size, kMemoryTextures));
  if (compressed_) compressedSize_ = size;
  return compressed_;
}

uint8_t* JPGDecompressor::AllocatePixels(uint32_t width, uint32_t height) {
  if (pixels_) Memory::Free(pixels_, pixelsSize_);
  pixels_ = nullptr;
  pixelsSize_ = 0;
  width_ = 0;
  height_ = 0;
  uint32_t bytes = 0;
  if (!Memory::ComputeBlockSize(uint64_t{width} * height, 3, 0, bytes) || bytes == 0) return nullptr;
  pixels_ = static_cast<uint8_t*>(MIROVIA_ALLOC(bytes, kMemoryTextures));
  if (!pixels_) return nullptr;
  pixelsSize_ = bytes;
  width_ = width;
  height_ = height;
  return pixels_;
}

int JPGDecompressor::Run() {
  succeeded_ = false;
  try {
    succeeded_ = DecodeJPEG(compressed_, compressedSize_, width_, height_, pixels_);
  } catch (...) {
    succeeded_ = false;
  }
  return succeeded_ ? 0 : 1;
}

}  // namespace ImageUtils
}  // namespace EngineCore
}  // namespace Mirovia
