/*
 * Compares the engine String with std::string on five operations: building from C text, copying,
 * appending four-byte pieces, equality and ordering. Every benchmark runs at lengths 8, 60, 200
 * and 1000. Input texts are built before the timed loop. DoNotOptimize keeps each result live so
 * that the measured work is not dropped.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "LowLevel/Core/String.h"

namespace {

using Mirovia::EngineCore::String;

// Texts of the sizes the engine handles most: short names (pooled), mid-size
// paths (pooled) and long texts (heap blocks).
std::string MakeText(int64_t length) {
  std::string text;
  // Repeats the lowercase alphabet, so 3 gives "abc" and 28 gives "abcdefghijklmnopqrstuvwxyzab".
  for (int64_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

void SizeArguments(benchmark::internal::Benchmark* benchmark) {
  // Each benchmark runs once per argument, and state.range(0) is the text length.
  benchmark->Arg(8)->Arg(60)->Arg(200)->Arg(1000);
}

void BM_StringConstruct(benchmark::State& state) {
  const std::string text = MakeText(state.range(0));
  for (auto _ : state) {
    // Each iteration both builds and destroys s, so the release cost is timed too.
    String s(text.c_str());
    benchmark::DoNotOptimize(s.GetBuffer());
  }
}

void BM_StdStringConstruct(benchmark::State& state) {
  const std::string text = MakeText(state.range(0));
  for (auto _ : state) {
    std::string s(text.c_str());
    benchmark::DoNotOptimize(s.data());
  }
}

void BM_StringCopy(benchmark::State& state) {
  const String source(MakeText(state.range(0)).c_str());
  for (auto _ : state) {
    // The source is built once outside the loop, so only the copy and its destruction are timed.
    String s(source);
    benchmark::DoNotOptimize(s.GetBuffer());
  }
}

void BM_StdStringCopy(benchmark::State& state) {
  const std::string source = MakeText(state.range(0));
  for (auto _ : state) {
    std::string s(source);
    benchmark::DoNotOptimize(s.data());
  }
}

// Building a text piece by piece: String allocates the exact length on every
// append, std::string grows geometrically.
void BM_StringConcat(benchmark::State& state) {
  // Eight gives 2 pieces, 60 gives 15, 200 gives 50 and 1000 gives 250. Every argument divides by
  // four, so the final text is exactly the argument's length.
  const int64_t pieces = state.range(0) / 4;
  for (auto _ : state) {
    String s;
    for (int64_t i = 0; i < pieces; ++i) s += "abcd";
    benchmark::DoNotOptimize(s.GetBuffer());
  }
}

void BM_StdStringConcat(benchmark::State& state) {
  const int64_t pieces = state.range(0) / 4;
  for (auto _ : state) {
    std::string s;
    for (int64_t i = 0; i < pieces; ++i) s += "abcd";
    benchmark::DoNotOptimize(s.data());
  }
}

// Equal texts compare every byte; texts of different length stop at the
// lengths.
void BM_StringCompareEqual(benchmark::State& state) {
  const std::string text = MakeText(state.range(0));
  // a and b are built separately from the same text.
  const String a(text.c_str()), b(text.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}

void BM_StdStringCompareEqual(benchmark::State& state) {
  const std::string a = MakeText(state.range(0)), b = a;
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}

void BM_StringKeyOrder(benchmark::State& state) {
  const std::string text = MakeText(state.range(0));
  // b is a with "x" appended, so a is a proper prefix of b and a < b is true.
  const String a(text.c_str()), b((text + "x").c_str());
  for (auto _ : state) benchmark::DoNotOptimize(a < b);
}

void BM_StdStringKeyOrder(benchmark::State& state) {
  const std::string a = MakeText(state.range(0)), b = a + "x";
  for (auto _ : state) benchmark::DoNotOptimize(a < b);
}

// Registers both types with the same arguments so that each pair shows side by side in the output.
BENCHMARK(BM_StringConstruct)->Apply(SizeArguments);
BENCHMARK(BM_StdStringConstruct)->Apply(SizeArguments);
BENCHMARK(BM_StringCopy)->Apply(SizeArguments);
BENCHMARK(BM_StdStringCopy)->Apply(SizeArguments);
BENCHMARK(BM_StringConcat)->Apply(SizeArguments);
BENCHMARK(BM_StdStringConcat)->Apply(SizeArguments);
BENCHMARK(BM_StringCompareEqual)->Apply(SizeArguments);
BENCHMARK(BM_StdStringCompareEqual)->Apply(SizeArguments);
BENCHMARK(BM_StringKeyOrder)->Apply(SizeArguments);
BENCHMARK(BM_StdStringKeyOrder)->Apply(SizeArguments);

}  // namespace
