#pragma once

// Shared by the pack tests: scratch folders, whole-file helpers, a tree of
// real files from the machine, and log capture.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/PakWriter.h"

namespace PakTest {

namespace fs = std::filesystem;

// A fresh, empty folder below the test scratch folder, named per process
// (ctest runs tests as parallel processes) and removed when the process ends.
inline fs::path Scratch(const std::string& name) {
  static struct Folders {
    std::vector<fs::path> paths;
    ~Folders() {
      std::error_code ignored;
      for (const fs::path& p : paths) fs::remove_all(p, ignored);
    }
  } folders;
  const fs::path dir = fs::path(MIROVIA_TEST_TMP) / "PakFileTest" / (name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  folders.paths.push_back(dir);
  return dir;
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ToBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Deterministic bytes that no compressor can shrink.
inline std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  uint32_t x = seed ? seed : 1;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// The first of the candidates that exists, read whole.
inline std::vector<uint8_t> FirstExisting(std::initializer_list<const char*> candidates) {
  for (const char* path : candidates) {
    if (fs::exists(path)) return ReadBytes(path);
  }
  return {};
}

// A tree of real files: an empty file, 1 byte, 4096 and 4097 bytes, a text
// over 1 MB, binaries and texts from the machine, nested folders. Returns the
// names relative to dir, with '/'.
inline std::vector<std::string> MakeTree(const fs::path& dir) {
  const std::vector<uint8_t> ls = FirstExisting({"/usr/bin/ls", "/bin/ls"});
  const std::vector<uint8_t> cat = FirstExisting({"/usr/bin/cat", "/bin/cat"});
  const std::vector<uint8_t> services = FirstExisting({"/etc/services", "/etc/protocols"});
  const std::vector<uint8_t> license =
      FirstExisting({"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0", "/etc/services"});
  std::vector<uint8_t> big;
  while (big.size() <= 1200000) {
    big.insert(big.end(), license.begin(), license.end());
    big.insert(big.end(), services.begin(), services.end());
  }
  big.resize(1200000);
  struct File {
    const char* name;
    std::vector<uint8_t> bytes;
  } files[] = {
      {"empty", {}},
      {"one.bin", {0x5A}},
      {"sizes/b4096", std::vector<uint8_t>(ls.begin(), ls.begin() + 4096)},
      {"sizes/b4097", std::vector<uint8_t>(ls.begin(), ls.begin() + 4097)},
      {"big/licenses.txt", big},
      {"bin/ls", ls},
      {"bin/cat", cat},
      {"text/services", services},
      {"noise/small.bin", NoiseBytes(3000, 7)},
      {"deep/a/b/c/os-release", FirstExisting({"/etc/os-release", "/usr/lib/os-release", "/etc/hostname"})},
  };
  std::vector<std::string> names;
  for (const File& file : files) {
    WriteBytes(dir / file.name, file.bytes);
    names.push_back(file.name);
  }
  return names;
}

// A test authority made with the openssl command: a root, a signer it
// issued, one it issued already expired, a self-signed one, and a stranger's
// key that matches none of the certificates.
inline constexpr char kMakeAuthority[] = R"SCRIPT(set -e
cd "$1"
rm -rf ca && mkdir ca && : > ca/index.txt && echo 10 > ca/serial
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
key root.key; key signer.key; key self.key; key stranger.key
openssl req -x509 -new -key root.key -out root.pem -days 3650 -subj "/CN=Mirovia Pack Test Root"
openssl req -new -key signer.key -out signer.csr -subj "/CN=Mirovia Pack Signer"
openssl x509 -req -in signer.csr -CA root.pem -CAkey root.key -set_serial 2 -days 365 -out signer.pem 2>/dev/null
openssl req -x509 -new -key self.key -out self.pem -days 365 -subj "/CN=Mirovia Pack Self Signed"
printf '%s\n' '[ca]' 'default_ca = test' '[test]' 'database = ca/index.txt' 'new_certs_dir = ca' \
  'serial = ca/serial' 'default_md = sha256' 'policy = any' 'unique_subject = no' '[any]' \
  'commonName = supplied' > ca.cnf
openssl ca -batch -notext -config ca.cnf -cert root.pem -keyfile root.key -in signer.csr -out expired.pem \
  -startdate 20000101000000Z -enddate 20010101000000Z 2>/dev/null
)SCRIPT";

// Runs kMakeAuthority in dir: root.pem/key, signer.pem/key (issued by the
// root), expired.pem (the signer's key, expired), self.pem/key, stranger.key.
inline bool MakeAuthority(const fs::path& dir) {
  std::ofstream(dir / "make.sh") << kMakeAuthority;
  const std::string command = "bash '" + (dir / "make.sh").string() + "' '" + dir.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char line[512];
  while (fgets(line, sizeof(line), pipe)) fputs(line, stderr);
  return pclose(pipe) == 0 && fs::exists(dir / "expired.pem");
}

inline bool BuildPack(Mirovia::EngineCore::PakWriter& writer, const fs::path& path, uint32_t baseOffset = 0) {
  std::vector<uint8_t> pack;
  return writer.Build(pack) && Mirovia::EngineCore::PakWriter::WriteFile(path.string(), pack, baseOffset, nullptr);
}

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture() {
    Messages().clear();
    Warnings().clear();
    Mirovia::EngineCore::Log::SetMessageCallback(&OnMessage);
    Mirovia::EngineCore::Log::SetWarningCallback(&OnWarning);
  }
  ~LogCapture() {
    Mirovia::EngineCore::Log::SetMessageCallback(nullptr);
    Mirovia::EngineCore::Log::SetWarningCallback(nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static std::vector<std::string>& Messages() {
    static std::vector<std::string> lines;
    return lines;
  }
  static std::vector<std::string>& Warnings() {
    static std::vector<std::string> lines;
    return lines;
  }
  static size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : lines) n += line == text ? 1 : 0;
    return n;
  }
  void Clear() {
    Messages().clear();
    Warnings().clear();
  }

 private:
  static void OnMessage(int, const char* text) { Messages().emplace_back(text ? text : ""); }
  static void OnWarning(int, const char* text) { Warnings().emplace_back(text ? text : ""); }
};

}  // namespace PakTest
