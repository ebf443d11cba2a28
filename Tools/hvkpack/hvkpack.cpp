// hvkpack: builds pak archives (.hvk) from a directory, and lists or extracts
// them through the engine's own reader.
//
//   hvkpack create [--version N] [--compression nrv2b|zlib|lzma] [--store]
//                  [--in-memory] [--base-offset BYTES] [--split BYTES]
//                  [--key KEY.pem --cert CERT.pem [--cert-attributes]]
//                  -o OUT.hvk DIR
//   hvkpack list [--base-offset BYTES] PACK
//   hvkpack extract [--base-offset BYTES] [--in-memory] PACK OUTDIR
//
// Exit status 0 on success; otherwise one line on stderr and 1 (2 for a
// command line that cannot be understood).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/PakFormat.h"
#include "LowLevel/Core/PakWriter.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Holds the text of the latest engine warning once main installs RememberWarning; OpenPack and
// Extract clear it before a pack call, so any text found afterwards came from that call.
std::string gLastWarning;

// The level argument is ignored, and a null text is stored as an empty string.
void RememberWarning(int, const char* text) { gLastWarning = text ? text : ""; }

int Fail(const std::string& message) {
  std::fprintf(stderr, "hvkpack: %s\n", message.c_str());
  return kExitFailure;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "hvkpack: %s (usage: hvkpack create|list|extract ...)\n", message.c_str());
  return kExitUsage;
}

// Decimal only, since the base is 10: "0x10" stops at 'x' and fails, as do an empty or null text,
// a leading '-', trailing characters and anything above limit.
bool ParseUnsigned(const char* text, uint64_t limit, uint64_t& value) {
  if (!text || !*text || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed > limit) return false;
  value = parsed;
  return true;
}

// Copies the bytes exactly as loaded, including any NUL bytes, because the size comes from the
// Buffer and not from a terminator.
bool ReadWholeFile(const std::string& path, std::string& out) {
  Buffer bytes;
  if (!bytes.LoadFromFile(path.c_str(), 0, 0)) return false;
  out.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
  return true;
}

// argv starts after the word "create". Every option is read before any is applied to the writer,
// so their order on the command line does not matter, and a repeated option keeps its last value.
int Create(int argc, char** argv) {
  PakWriter writer;
  int version = PakFormat::kNewestVersion;
  std::string compression;
  bool store = false;
  bool inMemory = false;
  uint64_t baseOffset = 0;
  uint64_t split = 0;
  std::string keyPath, certPath, output, directory;
  bool certificateAttributes = false;

  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and advances i so the loop skips it; it gives null at the end of the
    // list, which each caller turns into a usage error.
    auto value = [&](const char*) -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--version") {
      uint64_t v = 0;
      const char* text = value("--version");
      // A number that passes here is still checked by SetVersion below, which reports its own
      // error.
      if (!ParseUnsigned(text, 15, v)) return Usage("--version needs a number from 0 to 6");
      version = static_cast<int>(v);
    } else if (arg == "--compression") {
      const char* text = value("--compression");
      if (!text) return Usage("--compression needs nrv2b, zlib or lzma");
      compression = text;
      if (compression != "nrv2b" && compression != "zlib" && compression != "lzma") {
        return Usage("unknown compression '" + compression + "' (nrv2b, zlib or lzma)");
      }
    } else if (arg == "--store") {
      store = true;
    } else if (arg == "--in-memory") {
      inMemory = true;
    } else if (arg == "--base-offset") {
      // Capped at 32 bits because the offset is narrowed to uint32_t when it is passed to the
      // reader and the writer.
      if (!ParseUnsigned(value("--base-offset"), 0xFFFFFFFFu, baseOffset)) {
        return Usage("--base-offset needs a byte count below 4 GiB");
      }
    } else if (arg == "--split") {
      // Zero is refused because split == 0 means "one file" further down.
      if (!ParseUnsigned(value("--split"), UINT64_MAX, split) || split == 0) {
        return Usage("--split needs a positive byte count");
      }
    } else if (arg == "--key") {
      const char* text = value("--key");
      if (!text) return Usage("--key needs a PEM private key file");
      keyPath = text;
    } else if (arg == "--cert") {
      const char* text = value("--cert");
      if (!text) return Usage("--cert needs a PEM certificate file");
      certPath = text;
    } else if (arg == "--cert-attributes") {
      certificateAttributes = true;
    } else if (arg == "-o") {
      const char* text = value("-o");
      if (!text) return Usage("-o needs an output file");
      output = text;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option '" + arg + "'");
    } else if (directory.empty()) {
      directory = arg;
    } else {
      return Usage("more than one directory given");
    }
  }
  if (output.empty()) return Usage("create needs -o OUT.hvk");
  if (directory.empty()) return Usage("create needs a directory");
  // Comparing emptiness requires both files or neither.
  if (keyPath.empty() != certPath.empty()) return Usage("--key and --cert go together");

  if (!writer.SetVersion(static_cast<uint8_t>(version))) return Fail(writer.GetLastError());
  // Without --compression, the writer's default compression is used.
  if (compression.empty()) {
    writer.SetDefaultCompression();
  } else if (compression == "nrv2b") {
    writer.SetCompression(PakFormat::kCompressionNRV2B);
  } else if (compression == "lzma") {
    writer.SetCompression(PakFormat::kCompressionLZMA);
  } else {
    writer.SetCompression(PakFormat::kCompressionZLib);
  }
  writer.SetStoreAll(store);
  writer.SetInMemoryFlag(inMemory);
  if (!keyPath.empty()) {
    std::string key, certificate;
    if (!ReadWholeFile(keyPath, key)) return Fail("cannot read key file " + keyPath);
    if (!ReadWholeFile(certPath, certificate)) return Fail("cannot read certificate file " + certPath);
    if (!writer.SetSigningIdentity(key, certificate, certificateAttributes)) return Fail(writer.GetLastError());
  }
  if (!writer.AddDirectory(directory)) return Fail(writer.GetLastError());

  std::vector<std::vector<uint8_t>> parts;
  // With a split size, BuildParts fills any number of parts; otherwise a single part is built in
  // parts[0].
  if (split != 0) {
    if (!writer.BuildParts(split, parts)) return Fail(writer.GetLastError());
  } else {
    parts.emplace_back();
    if (!writer.Build(parts[0])) return Fail(writer.GetLastError());
  }
  for (size_t p = 0; p < parts.size(); ++p) {
    // Part 0 takes the -o path itself, and later parts get names derived from it by GetPartPath.
    const std::string path = p == 0 ? output : PakWriter::GetPartPath(output, static_cast<uint32_t>(p));
    // The sum is done in 64 bits so it cannot wrap. For example, base 0xFFFFFF00 plus a 512-byte
    // part gives 0x100000100, which fails. Parts already written stay on disk.
    if (uint64_t(baseOffset) + parts[p].size() > 0xFFFFFFFFu) return Fail("pack would pass 4 GiB: " + path);
    std::string error;
    if (!PakWriter::WriteFile(path, parts[p], static_cast<uint32_t>(baseOffset), &error)) return Fail(error);
  }
  return 0;
}

// The names are copied out and sorted so that list and extract handle entries in a stable,
// alphabetical order.
struct OpenedPack {
  PakFile pack;
  std::vector<std::string> names;  // sorted
};

bool OpenPack(const std::string& path, uint32_t baseOffset, bool inMemory, OpenedPack& opened,
              std::string& error) {
  gLastWarning.clear();
  // Open gives no reason for a failure, so a plain fopen tells a missing or unreadable file,
  // reported with errno's message, apart from a file that exists but does not parse.
  if (!opened.pack.Open(String(path.c_str()), nullptr, String(), baseOffset, nullptr, inMemory)) {
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
      error = "cannot open " + path + ": " + std::strerror(errno);
    } else {
      std::fclose(probe);
      error = path + " is not a readable pack (bad header, table or check value)";
    }
    return false;
  }
  opened.pack.SetEnabled(true);
  for (uint32_t i = 0; i < opened.pack.GetEntryCount(); ++i) {
    const String& name = opened.pack.GetEntryAt(i).name;
    // Built from the buffer and the character count, so an embedded NUL stays in the name, where
    // Extract can detect it.
    opened.names.emplace_back(name.GetBuffer(), name.GetCharacterCount());
  }
  std::sort(opened.names.begin(), opened.names.end());
  return true;
}

// Returns 0 on success or a usage exit status that the caller returns as is. wanted is the exact
// number of positional arguments; --in-memory counts as an unknown option unless allowInMemory is
// set.
int ParsePackArguments(int argc, char** argv, size_t wanted, std::vector<std::string>& positional,
                       uint64_t& baseOffset, bool& inMemory, bool allowInMemory) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--base-offset") {
      if (i + 1 >= argc || !ParseUnsigned(argv[++i], 0xFFFFFFFFu, baseOffset)) {
        return Usage("--base-offset needs a byte count below 4 GiB");
      }
    } else if (allowInMemory && arg == "--in-memory") {
      inMemory = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option '" + arg + "'");
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != wanted) return Usage(wanted == 1 ? "list needs PACK" : "extract needs PACK OUTDIR");
  return 0;
}

int List(int argc, char** argv) {
  std::vector<std::string> positional;
  uint64_t baseOffset = 0;
  bool inMemory = false;
  if (int status = ParsePackArguments(argc, argv, 1, positional, baseOffset, inMemory, false)) return status;
  OpenedPack opened;
  std::string error;
  // Listing always reads the pack from disk; --in-memory is not accepted for list.
  if (!OpenPack(positional[0], static_cast<uint32_t>(baseOffset), false, opened, error)) return Fail(error);
  for (const std::string& name : opened.names) {
    uint32_t storedSize = 0, size = 0;
    opened.pack.GetFileSizes(name.c_str(), storedSize, size);
    // One tab-separated line per entry: the name, then the unpacked size, then the stored size.
    std::printf("%s\t%u\t%u\n", name.c_str(), size, storedSize);
  }
  // Flushing here surfaces a failed write to stdout as an error exit instead of a silent success.
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the listing");
}

int Extract(int argc, char** argv) {
  std::vector<std::string> positional;
  uint64_t baseOffset = 0;
  bool inMemory = false;
  if (int status = ParsePackArguments(argc, argv, 2, positional, baseOffset, inMemory, true)) return status;
  OpenedPack opened;
  std::string error;
  if (!OpenPack(positional[0], static_cast<uint32_t>(baseOffset), inMemory, opened, error)) return Fail(error);
  std::string outDirectory = positional[1];
  while (outDirectory.size() > 1 && outDirectory.back() == '/') outDirectory.pop_back();
  if (!FileUtils::CreateDirectory(String(outDirectory.c_str()))) return Fail("cannot create " + outDirectory);

  for (const std::string& name : opened.names) {
    // The NUL check comes first because c_str() would end at the NUL, so the containment test
    // would see only a prefix of the name. The first bad entry stops extraction, and files already
    // written remain.
    if (name.find('\0') != std::string::npos || !FileUtils::IsContainedRelativePath(name.c_str())) {
      return Fail("refusing entry name that leaves the output folder: " + name);
    }
    Buffer content;
    uint32_t size = 0;
    // Cleared so that only a warning logged during this OpenFile is appended to the error.
    gLastWarning.clear();
    if (!opened.pack.OpenFile(String(name.c_str()), content, size, 0, 0)) {
      return Fail("cannot read entry " + name + (gLastWarning.empty() ? "" : ": " + gLastWarning));
    }
    const std::string path = outDirectory + "/" + name;
    // path always contains a '/', because one was inserted after outDirectory, so rfind finds one.
    // For example, "out/a/b.txt" gives the folder "out/a".
    const size_t slash = path.rfind('/');
    if (!FileUtils::CreateDirectory(String(path.substr(0, slash).c_str()))) {
      return Fail("cannot create folder for " + path);
    }
    if (!content.SaveToFile(path.c_str())) return Fail("cannot write " + path);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("missing command");
  // Installed for the whole run so engine warnings reach gLastWarning for error messages, and
  // removed again before main returns.
  Log::SetWarningCallback(RememberWarning);
  const std::string command = argv[1];
  int status;
  if (command == "create") {
    // Each command receives only the arguments that follow its own name.
    status = Create(argc - 2, argv + 2);
  } else if (command == "list") {
    status = List(argc - 2, argv + 2);
  } else if (command == "extract") {
    status = Extract(argc - 2, argv + 2);
  } else {
    status = Usage("unknown command '" + command + "'");
  }
  Log::SetWarningCallback(nullptr);
  return status;
}
