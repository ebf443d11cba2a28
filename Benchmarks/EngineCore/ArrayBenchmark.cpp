#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "LowLevel/Core/Array.h"

namespace {

using Mirovia::EngineCore::Array;

// Appending one element at a time from empty: the growth policy (doubling,
// then steps of 1024) against std::vector's.
void BM_ArrayAdd(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    Array<uint32_t> array;
    for (uint32_t i = 0; i < n; ++i) array.Add(i);
    benchmark::DoNotOptimize(array.GetData());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_VectorPushBack(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    std::vector<uint32_t> vector;
    for (uint32_t i = 0; i < n; ++i) vector.push_back(i);
    benchmark::DoNotOptimize(vector.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// Objects with a non-trivial move: relocation runs move constructors.
struct Movable {
  std::vector<int> payload;
  Movable() = default;
  explicit Movable(int i) : payload(1, i) {}
};

void BM_ArrayAddMovable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Array<Movable> array;
    for (int i = 0; i < n; ++i) array.Add(Movable(i));
    benchmark::DoNotOptimize(array.GetData());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_VectorPushBackMovable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<Movable> vector;
    for (int i = 0; i < n; ++i) vector.push_back(Movable(i));
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

BENCHMARK(BM_ArrayAdd)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_VectorPushBack)->RangeMultiplier(10)->Range(1000, 1000000);
// Up to 1e5 only: above 1024 elements the array grows in steps of 1024, so a
// million appends reallocate almost a thousand times and take tens of seconds.
BENCHMARK(BM_ArrayAddMovable)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_VectorPushBackMovable)->RangeMultiplier(10)->Range(1000, 100000);

}  // namespace
