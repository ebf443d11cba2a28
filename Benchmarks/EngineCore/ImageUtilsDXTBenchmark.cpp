// DXT1 / DXT5 decoding of a 1024 x 1024 image, the engine's decoder against
// libsquish's (loaded at run time, so the build needs no extra library).
// Wall-clock rates: Debian's libsquish may spread its work over threads.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <random>
#include <vector>

#include "LowLevel/Core/ImageUtils_DXT.h"
#include "LowLevel/Graphics/GFXPixelFormat.h"

using namespace Mirovia::EngineCore;

namespace {

// 1024 x 1024 pixels make 256 x 256 four-by-four blocks.
constexpr uint32_t kSide = 1024;

// squish::DecompressImage(u8* rgba, int width, int height, void const* blocks, int flags)
using SquishDecompressImage = void (*)(uint8_t*, int, int, const void*, int);
constexpr int kSquishDXT1 = 1;
constexpr int kSquishDXT5 = 4;

SquishDecompressImage LoadSquish() {
  // The static local resolves the function once per process. The library handle is never closed,
  // so the function pointer stays valid, and a failed dlopen leaves nullptr.
  static SquishDecompressImage function = [] {
    void* library = dlopen("libsquish.so.0", RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<SquishDecompressImage>(dlsym(library, "_ZN6squish15DecompressImageEPhiiPKvi"))
                   : nullptr;
  }();
  return function;
}

// Random bytes are valid blocks of both kinds.
std::vector<uint8_t> RandomBlocks(uint32_t blockBytes) {
  std::mt19937 rng(7);
  // (1024 / 4)^2 = 65,536 blocks: 512 KiB at 8 bytes a block for DXT1, and 1 MiB at 16 bytes for
  // DXT5.
  std::vector<uint8_t> blocks(size_t{kSide / 4} * (kSide / 4) * blockBytes);
  for (auto& b : blocks) b = static_cast<uint8_t>(rng());
  return blocks;
}

void SetRate(benchmark::State& state) {
  // kIsIterationInvariantRate multiplies these 1.048576 megapixels per iteration by the iteration
  // count and divides by the measured time.
  state.counters["MPixels/s"] =
      benchmark::Counter(double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DXT1_Engine(benchmark::State& state) {
  const auto blocks = RandomBlocks(8);
  // Four bytes per pixel, 4 MiB in all, allocated once and overwritten each iteration.
  std::vector<uint8_t> rgba(size_t{kSide} * kSide * 4);
  for (auto _ : state) {
    ImageUtils::DecodeDXT1(kSide, kSide, blocks.data(), uint32_t(blocks.size()), rgba.data(), kGFXPixelFormatRGBA);
    benchmark::DoNotOptimize(rgba.data());
  }
  SetRate(state);
}

void BM_DXT5_Engine(benchmark::State& state) {
  const auto blocks = RandomBlocks(16);
  std::vector<uint8_t> rgba(size_t{kSide} * kSide * 4);
  for (auto _ : state) {
    ImageUtils::DecodeDXT5(kSide, kSide, blocks.data(), uint32_t(blocks.size()), rgba.data(), kGFXPixelFormatRGBA);
    benchmark::DoNotOptimize(rgba.data());
  }
  SetRate(state);
}

void SquishBenchmark(benchmark::State& state, uint32_t blockBytes, int flags) {
  SquishDecompressImage decompress = LoadSquish();
  // Only the libsquish benchmarks skip when the library is absent; the engine ones still run.
  if (!decompress) {
    state.SkipWithError("libsquish.so.0 not found");
    return;
  }
  const auto blocks = RandomBlocks(blockBytes);
  std::vector<uint8_t> rgba(size_t{kSide} * kSide * 4);
  for (auto _ : state) {
    // Width and height go in as int to match the resolved signature, and the flags value picks the
    // block kind.
    decompress(rgba.data(), int(kSide), int(kSide), blocks.data(), flags);
    benchmark::DoNotOptimize(rgba.data());
  }
  SetRate(state);
}

// 8-byte blocks go with the DXT1 flag and 16-byte blocks with the DXT5 flag, the same sizes the
// engine benchmarks use.
void BM_DXT1_Squish(benchmark::State& state) { SquishBenchmark(state, 8, kSquishDXT1); }
void BM_DXT5_Squish(benchmark::State& state) { SquishBenchmark(state, 16, kSquishDXT5); }

}  // namespace

// Engine and libsquish decode identical blocks, because RandomBlocks reseeds with 7 on every call.
BENCHMARK(BM_DXT1_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DXT1_Squish)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DXT5_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DXT5_Squish)->Unit(benchmark::kMillisecond)->UseRealTime();
