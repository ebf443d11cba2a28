/*
 * Times the engine's CRC32 against zlib's crc32 on fixed pseudo-random buffers from 16 bytes to 1
 * MiB, reporting bytes per second, and times the engine's string form on four short names. Each
 * benchmark builds its input before the timed loop, so only the hashing is measured.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "LowLevel/Core/CRC32.h"

using Mirovia::EngineCore::CRC32;

namespace {

std::vector<uint8_t> RandomBytes(size_t count) {
  // The fixed seed makes every run and both buffer benchmarks hash identical bytes; each 32-bit
  // draw keeps only its low byte.
  std::mt19937 rng(42);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void BM_CRC32_Engine(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<size_t>(state.range(0)));
  // Called once before the timed loop, so its cost stays out of the figures.
  CRC32::Init();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CRC32::Compute(static_cast<uint32_t>(bytes.size()), bytes.data(), 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CRC32_Zlib(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Name keys: the engine hashes short names far more often than big blocks.
void BM_CRC32_EngineName(benchmark::State& state) {
  const char* names[] = {"mainmenu_scene", "Resources/Models/hero.msh", "onTouchSequenceBegin", "QVXClient.cfg"};
  for (auto _ : state) {
    for (const char* name : names) benchmark::DoNotOptimize(CRC32::ComputeString(name, 0));
  }
}

}  // namespace

BENCHMARK(BM_CRC32_Engine)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CRC32_Zlib)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CRC32_EngineName);
