// Opens a pack from arbitrary bytes, from disk and held in memory, reads
// every entry whole and in parts, and runs the checker over it. Plug-ins are
// verified but, being "external", never written.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

// Gives one scratch path per process, named after the pid; the static's destructor removes the
// file at exit.
const std::string& PackPath() {
  static const struct Scratch {
    std::string path = "/tmp/PakFileFuzz." + std::to_string(getpid()) + ".hvk";
    ~Scratch() { std::remove(path.c_str()); }
  } scratch;
  return scratch.path;
}

void ReadEverything(PakFile& pack) {
  pack.SetEnabled(true);
  for (uint32_t i = 0; i < pack.GetEntryCount(); ++i) {
    const String name = pack.GetEntryAt(i).name;
    Buffer content;
    uint32_t size = 0;
    pack.OpenFile(name, content, size, 0, 0);
    Buffer part;
    // The second ranged read runs only when the first one succeeds.
    if (pack.OpenFile(name, part, size, 0, 5000)) pack.OpenFile(name, part, size, 3, 6000);
    uint32_t storedSize = 0;
    // Both the stored and the unpacked size are capped at 1 MiB before Reserve, so a header
    // claiming huge sizes cannot force huge allocations.
    if (pack.GetFileSizes(name, storedSize, size) && storedSize <= (1u << 20) && size <= (1u << 20)) {
      Buffer work, out;
      if (work.Reserve(storedSize) && out.Reserve(size)) pack.ReadFile(name.GetBuffer(), work, out, 0, 0);
    }
    pack.GetContentCRC(name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialised = [] {
    Log::MuteAll();
    PakFile::SetExternalNativePlugins(true);
    return true;
  }();
  (void)initialised;

  // The input is rewritten to the scratch file for every run, because Open and Check both take a
  // path.
  FILE* file = std::fopen(PackPath().c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);

  const String path(PackPath().c_str());
  // The same input is opened twice, from the file and then held in memory, through the last
  // argument of Open.
  for (bool inMemory : {false, true}) {
    PakFile pack;
    String game("Games/");
    String plugins("/nonexistent/fuzz/");
    if (pack.Open(path, &game, String("gam"), 0, &plugins, inMemory)) ReadEverything(pack);
  }
  // The checker runs on the file whether or not either Open succeeded.
  PakFile::Check(PackPath().c_str(), 0, true);
  return 0;
}
