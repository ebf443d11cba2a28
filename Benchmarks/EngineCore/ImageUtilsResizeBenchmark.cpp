// ImageUtils::Resize on 1024 x 1024 RGBA: the exact halving used for mipmaps
// and an arbitrary ratio used for power-of-two textures. Pillow's reduce /
// resize on the same sizes is timed by hand for comparison.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "LowLevel/Core/ImageUtils.h"

using namespace Mirovia::EngineCore;

namespace {

void BM_Resize(benchmark::State& state) {
  const uint32_t sourceSide = 1024;
  const uint32_t bytes = uint32_t(state.range(0));
  const uint32_t width = uint32_t(state.range(1));
  const uint32_t height = uint32_t(state.range(2));
  std::mt19937 rng(3);
  std::vector<uint8_t> source(size_t{sourceSide} * sourceSide * bytes);
  for (auto& b : source) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> destination(size_t{width} * height * bytes);
  for (auto _ : state) {
    ImageUtils::Resize(sourceSide, sourceSide, bytes, source.data(), width, height, destination.data());
    benchmark::DoNotOptimize(destination.data());
  }
  // Rates in source megapixels, as the mipmap chain counts them.
  state.counters["MPixels/s"] =
      benchmark::Counter(double(sourceSide) * sourceSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_Resize)
    ->ArgNames({"bytes", "w", "h"})
    ->Args({4, 512, 512})
    ->Args({3, 512, 512})
    ->Args({4, 700, 300})
    ->Args({3, 2048, 2048})
    ->Unit(benchmark::kMillisecond);
