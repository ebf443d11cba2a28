// Pack opening with 1k, 10k and 50k entries, and entry reads against the bare
// decompressors on the same bytes.

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Compression.h"
#include "LowLevel/Core/IntegerHashTable.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/PakFormat.h"
#include "LowLevel/Core/PakWriter.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

std::string TempPath(const std::string& name) {
  // The process id keeps packs from runs at the same time apart.
  return "/tmp/PakFileBenchmark." + std::to_string(getpid()) + "." + name + ".hvk";
}

bool WritePack(PakWriter& writer, const std::string& path) {
  std::vector<uint8_t> pack;
  // The pack is built in memory first, and the && skips the write when building fails.
  return writer.Build(pack) && PakWriter::WriteFile(path, pack, 0, nullptr);
}

// One pack per entry count, made on first use and removed at exit.
const std::string& PackWithEntries(int count) {
  // Cached per count, so each pack is written once however many times the benchmark runs.
  static std::map<int, std::string> packs;
  // Constructed after the map, so as a static it is destroyed first and can still walk the map at
  // exit.
  static struct Cleanup {
    ~Cleanup() {
      for (const auto& [n, path] : packs) std::remove(path.c_str());
    }
  } cleanup;
  auto found = packs.find(count);
  if (found != packs.end()) return found->second;
  PakWriter writer;
  char name[64];
  char text[64];
  for (int i = 0; i < count; ++i) {
    // The modulo spreads the entries over 211 folders; for example, i = 500 gives
    // Folder078/Entry000500.xml.
    std::snprintf(name, sizeof(name), "Resources/Folder%03d/Entry%06d.xml", i % 211, i);
    // snprintf's return value, 17 for i = 500, is the stored entry's length, without the
    // terminator.
    const int length = std::snprintf(text, sizeof(text), "<entry id=\"%d\"/>", i);
    writer.AddFile(name, text, static_cast<size_t>(length));
  }
  const std::string path = TempPath("entries" + std::to_string(count));
  // A failed write is only reported. The path is still cached, so the later Open fails and the run
  // skips with an error.
  if (!WritePack(writer, path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return packs.emplace(count, path).first->second;
}

void BM_PakFileOpen(benchmark::State& state) {
  // Converted once outside the loop, so only opening is timed.
  const String path(PackWithEntries(static_cast<int>(state.range(0))).c_str());
  for (auto _ : state) {
    // A fresh PakFile each iteration, so each one opens from scratch and then destroys the pack.
    PakFile pack;
    if (!pack.Open(path, nullptr, String("gam"), 0, nullptr, false)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(pack.GetEntryCount());
  }
  // Items are entries, so rates read as entries opened per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PakFileOpen)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The table built one insertion at a time, for comparison with the one-pass
// build that PakFile::Open does.
void BM_EntryTableOneByOne(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  std::vector<uint32_t> keys(count);
  // Xorshift32 with shifts 13, 17 and 5 from a nonzero seed gives deterministic keys that never
  // become zero.
  uint32_t x = 12345;
  for (uint32_t& k : keys) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    k = x;
  }
  for (auto _ : state) {
    // The table starts empty each iteration, so the cost of every AddEmpty from empty is timed.
    IntegerHashTable<PakFile::PakFileEntry> table;
    for (uint32_t key : keys) table.AddEmpty(key);
    benchmark::DoNotOptimize(table.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EntryTableOneByOne)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Realistic content: binaries and texts from the machine, in 256 KiB entries.
const std::vector<std::vector<uint8_t>>& Contents() {
  static std::vector<std::vector<uint8_t>> contents = [] {
    std::vector<uint8_t> all;
    // A file absent from the machine opens as a failed stream and adds no bytes.
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/etc/services", "/usr/bin/ls",
                             "/usr/share/common-licenses/GPL-3", "/usr/include/zlib.h", "/usr/include/lzma/container.h"}) {
      std::ifstream in(path, std::ios::binary);
      all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::vector<uint8_t>> parts;
    const size_t part = 256 * 1024;
    // Cut into at most 16 full 256 KiB parts, 4 MiB at most. A tail shorter than one part is
    // dropped, and too little input gives fewer parts or none.
    for (size_t at = 0; at + part <= all.size() && parts.size() < 16; at += part) {
      parts.emplace_back(all.begin() + at, all.begin() + at + part);
    }
    return parts;
  }();
  return contents;
}

size_t TotalBytes() {
  // Every part is exactly 256 KiB, so this is the part count times 262,144.
  size_t total = 0;
  for (const auto& c : Contents()) total += c.size();
  return total;
}

const std::string& ContentPack(uint8_t compression) {
  // Uses the same write-once cache and exit cleanup as the entry-count packs, keyed by compression
  // kind.
  static std::map<uint8_t, std::string> packs;
  static struct Cleanup {
    ~Cleanup() {
      for (const auto& [n, path] : packs) std::remove(path.c_str());
    }
  } cleanup;
  auto found = packs.find(compression);
  if (found != packs.end()) return found->second;
  PakWriter writer;
  writer.SetCompression(compression);
  // The names content0, content1 and so on must match the ones ReadPack looks up.
  for (size_t i = 0; i < Contents().size(); ++i) writer.AddFile("content" + std::to_string(i), Contents()[i]);
  const std::string path = TempPath("content" + std::to_string(compression));
  if (!WritePack(writer, path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return packs.emplace(compression, path).first->second;
}

void ReadPack(benchmark::State& state, uint8_t compression) {
  PakFile pack;
  // Opened once outside the timed loop, so only the entry reads are measured.
  if (!pack.Open(String(ContentPack(compression).c_str()), nullptr, String("gam"), 0, nullptr, true)) {
    state.SkipWithError("open failed");
    return;
  }
  pack.SetEnabled(true);
  std::vector<String> names;
  for (size_t i = 0; i < Contents().size(); ++i) names.emplace_back(("content" + std::to_string(i)).c_str());
  // One Buffer is reused for every read in the loop.
  Buffer content;
  for (auto _ : state) {
    for (const String& name : names) {
      uint32_t size = 0;
      // A failed read marks the run with an error, but the loop goes on.
      if (!pack.OpenFile(name, content, size, 0, 0)) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(content.GetData());
    }
  }
  // Counted in uncompressed bytes, the same measure the bare decoders use.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

void BM_PakFileReadZLib(benchmark::State& state) { ReadPack(state, PakFormat::kCompressionZLib); }
void BM_PakFileReadLZMA(benchmark::State& state) { ReadPack(state, PakFormat::kCompressionLZMA); }
BENCHMARK(BM_PakFileReadZLib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PakFileReadLZMA)->Unit(benchmark::kMillisecond);

// The same contents compressed as the writer stores them, decoded by the bare
// library calls into a reused buffer.
std::vector<std::vector<uint8_t>> Compressed(uint8_t compression) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& c : Contents()) {
    const uint32_t size = static_cast<uint32_t>(c.size());
    // Sized by the library's worst-case bound for this input, then cut to the length the
    // compressor reports.
    std::vector<uint8_t> bytes(compression == PakFormat::kCompressionLZMA ? Compression::GetLZMABound(size)
                                                                          : Compression::GetZLibBound(size));
    uint32_t length = static_cast<uint32_t>(bytes.size());
    const bool ok = compression == PakFormat::kCompressionLZMA
                        ? Compression::CompressLZMA(c.data(), size, bytes.data(), length, true)
                        : Compression::CompressZLib(c.data(), size, bytes.data(), length);
    // A failed compression stores an empty entry, which the bare decoders then report as a
    // failure.
    if (!ok) length = 0;
    bytes.resize(length);
    out.push_back(std::move(bytes));
  }
  return out;
}

void BM_BareUncompress(benchmark::State& state) {
  const auto compressed = Compressed(PakFormat::kCompressionZLib);
  std::vector<uint8_t> out(256 * 1024 + 1);
  for (auto _ : state) {
    for (size_t i = 0; i < compressed.size(); ++i) {
      // Reset on every call, because uncompress takes the capacity in and returns the decompressed
      // length in the same variable.
      uLongf length = static_cast<uLongf>(out.size());
      if (uncompress(out.data(), &length, compressed[i].data(), static_cast<uLong>(compressed[i].size())) != Z_OK) {
        state.SkipWithError("uncompress failed");
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_BareUncompress)->Unit(benchmark::kMillisecond);

void BM_BareLZMARawBufferDecode(benchmark::State& state) {
  const auto compressed = Compressed(PakFormat::kCompressionLZMA);
  std::vector<uint8_t> out(256 * 1024);
  for (auto _ : state) {
    for (size_t i = 0; i < compressed.size(); ++i) {
      // A one-filter LZMA1 chain; LZMA_VLI_UNKNOWN ends the filter array.
      lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
      // The first 5 bytes are the LZMA1 properties header. Decoding them allocates
      // filters[0].options with the default allocator, which is freed below after each entry.
      if (lzma_properties_decode(&filters[0], nullptr, compressed[i].data(), 5) != LZMA_OK) {
        state.SkipWithError("bad properties");
        // Leaves only the inner loop; the next iteration tries the entries again.
        break;
      }
      // The raw decoder starts right after the 5-byte header.
      size_t inPosition = 5;
      size_t outPosition = 0;
      const lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, compressed[i].data(), &inPosition,
                                                     compressed[i].size(), out.data(), &outPosition, out.size());
      free(filters[0].options);
      if (result != LZMA_OK && result != LZMA_STREAM_END) state.SkipWithError("decode failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_BareLZMARawBufferDecode)->Unit(benchmark::kMillisecond);

}  // namespace
