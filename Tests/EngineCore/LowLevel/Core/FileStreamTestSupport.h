#pragma once

// Helpers shared by the file stream and resource tests: a scratch folder per
// test, raw file access, the system Python as an oracle and log capture.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "LowLevel/Core/Log.h"

namespace FileStreamTestSupport {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A fresh folder named after the running test.
inline fs::path ScratchDir(const char* suite) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? info->name() : "unknown";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path dir = fs::path(MIROVIA_TEST_TMP) / suite / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs Debian's Python (with the standard library only) on a script; the
// script's stdout is returned, its failure fails the test. The script must
// not contain single quotes.
inline std::string RunPython(const std::string& script) {
  const std::string command = "/usr/bin/python3 -c '" + script + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return std::string();
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
  EXPECT_EQ(0, pclose(pipe)) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Captures every warning line while alive.
class WarningCapture {
 public:
  WarningCapture() {
    Lines().clear();
    ::Mirovia::EngineCore::Log::SetEnabled(1);
    ::Mirovia::EngineCore::Log::SetWarningCallback(&WarningCapture::Sink);
  }
  ~WarningCapture() { ::Mirovia::EngineCore::Log::SetWarningCallback(nullptr); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

  const std::vector<std::pair<int, std::string>>& Get() const { return Lines(); }
  bool Contains(const std::string& text) const {
    for (const auto& line : Lines()) {
      if (line.second == text) return true;
    }
    return false;
  }
  size_t Count() const { return Lines().size(); }

 private:
  static std::vector<std::pair<int, std::string>>& Lines() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
  }
  static void Sink(int category, const char* text) { Lines().emplace_back(category, text ? text : ""); }
};

}  // namespace FileStreamTestSupport
