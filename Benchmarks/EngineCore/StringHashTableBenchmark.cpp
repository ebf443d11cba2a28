/*
 * Times inserting and looking up short names in StringHashTable, std::unordered_map and std::map,
 * at 100, 1000, 10000 and 100000 names. NamesFor makes twice the count of names outside the timed
 * code: half to insert and half that are never inserted. The insert benchmarks build a fresh table
 * on every iteration. The lookup benchmarks fill one table and then probe either every present
 * name (hits) or every absent one (misses). Throughput is reported as iterations times the count.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"

using Mirovia::EngineCore::String;
using Mirovia::EngineCore::StringHashTable;

namespace {

// Short names of the kind scripts and resources use, in random order; the
// misses are names of the same shape that are never inserted.
struct Names {
  std::vector<std::string> present;
  std::vector<std::string> absent;
  // Same texts and same order as present, as engine Strings.
  std::vector<String> presentKeys;
  std::vector<String> absentKeys;
};

// Built per benchmark (untimed) so no String outlives the string manager.
Names NamesFor(size_t count) {
  Names names;
  const char* stems[] = {"obj", "onLoop", "hud.item", "mesh", "sfx", "cam", "tex_", "state"};
  // Seeding with the count gives each size the same names on every run.
  std::mt19937 rng(static_cast<uint32_t>(count));
  for (size_t i = 0; i < 2 * count; ++i) {
    char text[32];
    // Even indices go to present and odd to absent. The index suffix keeps every name distinct, as
    // in "obj0" present and "mesh1" absent. The longest name, "hud.item" plus six digits, fits in
    // the 32-byte buffer.
    std::snprintf(text, sizeof(text), "%s%zu", stems[rng() % 8], i);
    (i % 2 ? names.absent : names.present).push_back(text);
  }
  // Only the present names are shuffled, so inserts don't arrive in index order.
  std::shuffle(names.present.begin(), names.present.end(), rng);
  for (const auto& s : names.present) names.presentKeys.emplace_back(s.c_str());
  for (const auto& s : names.absent) names.absentKeys.emplace_back(s.c_str());
  return names;
}

void BM_Insert_StringHashTable(benchmark::State& state) {
  const Names names = NamesFor(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Declared inside the loop, so construction, growth and destruction are all timed.
    StringHashTable<uint32_t> table;
    uint32_t value = 0;
    for (const String& key : names.presentKeys) table.Add(key, value++);
    benchmark::DoNotOptimize(table.GetCount());
  }
  // Counts items per name inserted, not per table built.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Insert_UnorderedMap(benchmark::State& state) {
  const Names names = NamesFor(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, uint32_t> table;
    uint32_t value = 0;
    for (const std::string& key : names.present) table.emplace(key, value++);
    benchmark::DoNotOptimize(table.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Insert_Map(benchmark::State& state) {
  const Names names = NamesFor(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::map<std::string, uint32_t> table;
    uint32_t value = 0;
    for (const std::string& key : names.present) table.emplace(key, value++);
    benchmark::DoNotOptimize(table.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

template <bool kHit>
void BM_Lookup_StringHashTable(benchmark::State& state) {
  const Names names = NamesFor(static_cast<size_t>(state.range(0)));
  StringHashTable<uint32_t> table;
  uint32_t value = 0;
  for (const String& key : names.presentKeys) table.Add(key, value++);
  // The template flag picks hits or misses at compile time. Both vectors hold count names.
  const auto& probes = kHit ? names.presentKeys : names.absentKeys;
  for (auto _ : state) {
    uint32_t found = 0;
    for (const String& key : probes) {
      // Only the boolean result is used; the found index is discarded.
      uint32_t index;
      // Summing the results keeps every lookup from being optimized away.
      found += table.SearchIndex(key, index) ? 1u : 0u;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

template <typename Map, bool kHit>
void BM_Lookup_Std(benchmark::State& state) {
  const Names names = NamesFor(static_cast<size_t>(state.range(0)));
  Map table;
  uint32_t value = 0;
  for (const std::string& key : names.present) table.emplace(key, value++);
  const auto& probes = kHit ? names.present : names.absent;
  for (auto _ : state) {
    uint32_t found = 0;
    for (const std::string& key : probes) found += table.find(key) != table.end() ? 1u : 0u;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

using UnorderedNames = std::unordered_map<std::string, uint32_t>;
using OrderedNames = std::map<std::string, uint32_t>;

}  // namespace

// Multiplier 10 from 100 to 100000 yields the four sizes 100, 1000, 10000 and 100000.
#define MIROVIA_NAME_COUNTS RangeMultiplier(10)->Range(100, 100000)

BENCHMARK(BM_Insert_StringHashTable)->MIROVIA_NAME_COUNTS;
BENCHMARK(BM_Insert_UnorderedMap)->MIROVIA_NAME_COUNTS;
BENCHMARK(BM_Insert_Map)->MIROVIA_NAME_COUNTS;
BENCHMARK_TEMPLATE(BM_Lookup_StringHashTable, true)->MIROVIA_NAME_COUNTS;
BENCHMARK_TEMPLATE(BM_Lookup_Std, UnorderedNames, true)->MIROVIA_NAME_COUNTS;
BENCHMARK_TEMPLATE(BM_Lookup_Std, OrderedNames, true)->MIROVIA_NAME_COUNTS;
BENCHMARK_TEMPLATE(BM_Lookup_StringHashTable, false)->MIROVIA_NAME_COUNTS;
BENCHMARK_TEMPLATE(BM_Lookup_Std, UnorderedNames, false)->MIROVIA_NAME_COUNTS;
BENCHMARK_TEMPLATE(BM_Lookup_Std, OrderedNames, false)->MIROVIA_NAME_COUNTS;
