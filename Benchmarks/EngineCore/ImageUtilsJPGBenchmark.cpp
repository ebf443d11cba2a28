// JPEG decoding in megapixels per second: the engine's decoder against the
// plain library loop that djpeg runs (the ceiling: both sit on the same
// libjpeg-turbo), on one file made by the engine's encoder.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "LowLevel/Core/ImageUtils_JPG.h"

using namespace Mirovia::EngineCore;

namespace {

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;

// A photo-like picture: gradients with some texture, quality 90.
const std::vector<uint8_t>& TestFile() {
  // Built once on first call and shared by all three benchmarks, so encoding is never timed.
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // A linear congruential step. Its top four bits (0 to 15) and top three bits (0 to 7) add
        // a small per-pixel jitter to the red and green ramps.
        noise = noise * 1664525u + 1013904223u;
        uint8_t* p = &pixels[(size_t{y} * kWidth + x) * 3];
        // Red rises by one every 4 columns, so x = 100 gives 25 plus jitter. Green rises every 3
        // rows and blue every 8 steps along the diagonal, all wrapping at 256.
        p[0] = uint8_t((x / 4 + (noise >> 28)) & 0xFF);
        p[1] = uint8_t((y / 3 + (noise >> 29)) & 0xFF);
        p[2] = uint8_t(((x + y) / 8) & 0xFF);
      }
    }
    std::vector<uint8_t> out(ImageUtils::GetJPEGEncodeBound(kWidth, kHeight));
    // Starts as the buffer's capacity, and the vector is then cut to the size EncodeJPEG leaves in
    // it. A failed encode leaves an empty file, so every decode fails and the run skips with an
    // error.
    uint32_t size = uint32_t(out.size());
    if (!ImageUtils::EncodeJPEG(kWidth, kHeight, 3, pixels.data(), out.data(), size, 90)) size = 0;
    out.resize(size);
    return out;
  }();
  return file;
}

void SetMegapixels(benchmark::State& state, uint64_t pixelsPerIteration) {
  // kIsRate divides by the elapsed time; at 1024 x 768, each iteration counts 0.786432 megapixels.
  state.counters["MP/s"] = benchmark::Counter(double(pixelsPerIteration) * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_JPEGDecode_Engine(benchmark::State& state) {
  const std::vector<uint8_t>& file = TestFile();
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
  for (auto _ : state) {
    // The target size equals the file's own 1024 x 768.
    const bool ok = ImageUtils::DecodeJPEG(file.data(), uint32_t(file.size()), kWidth, kHeight, pixels.data());
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  SetMegapixels(state, uint64_t{kWidth} * kHeight);
}

// What a texture load does: decode, then resample to the power-of-two size.
void BM_JPEGDecode_EngineToPowerOfTwo(benchmark::State& state) {
  const std::vector<uint8_t>& file = TestFile();
  std::vector<uint8_t> pixels(size_t{1024} * 1024 * 3);
  for (auto _ : state) {
    // A 1024 x 1024 target against 768 source rows. The rate still counts source pixels, so it
    // compares directly with the plain decode.
    const bool ok = ImageUtils::DecodeJPEG(file.data(), uint32_t(file.size()), 1024, 1024, pixels.data());
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  SetMegapixels(state, uint64_t{kWidth} * kHeight);
}

// djpeg's own loop: memory source, RGB out, one scanline at a time.
void BM_JPEGDecode_LibraryLoop(benchmark::State& state) {
  const std::vector<uint8_t>& file = TestFile();
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 3);
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // Decodes straight from the cached vector, with no file I/O.
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      // Each call writes one scanline at that row's offset in the packed RGB buffer and advances
      // output_scanline.
      JSAMPROW row = &pixels[size_t{info.output_scanline} * kWidth * 3];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // Create and destroy happen inside the loop, so the per-image setup is part of the timing.
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
  }
  SetMegapixels(state, uint64_t{kWidth} * kHeight);
}

}  // namespace

BENCHMARK(BM_JPEGDecode_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode_EngineToPowerOfTwo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode_LibraryLoop)->Unit(benchmark::kMillisecond);
