#pragma once

// Shared helpers of the kernel and resource factory tests: log capture, a
// scratch home directory per test, and a resource kind that stands in for
// the real kinds.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/String.h"

namespace KernelTestSupport {

using namespace Mirovia::EngineCore;

// Collects what the three log channels say while it lives.
class LogCapture {
 public:
  LogCapture() {
    Lines(0).clear();
    Lines(1).clear();
    Lines(2).clear();
    Log::SetMessageCallback(&Collect<0>);
    Log::SetWarningCallback(&Collect<1>);
    Log::SetErrorCallback(&Collect<2>);
  }
  ~LogCapture() {
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    Log::SetErrorCallback(nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& Messages() const { return Lines(0); }
  const std::vector<std::string>& Warnings() const { return Lines(1); }
  const std::vector<std::string>& Errors() const { return Lines(2); }
  void Clear() {
    Lines(0).clear();
    Lines(1).clear();
    Lines(2).clear();
  }
  bool HasWarning(const std::string& text) const { return Contains(Lines(1), text); }
  bool HasMessage(const std::string& text) const { return Contains(Lines(0), text); }

 private:
  static std::vector<std::string>& Lines(int channel) {
    static std::vector<std::string> lines[3];
    return lines[channel];
  }
  template <int kChannel>
  static void Collect(int, const char* text) {
    Lines(kChannel).push_back(text ? text : "");
  }
  static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
      if (line == text) return true;
    }
    return false;
  }
};

// A fresh directory under the test scratch folder, named after the running
// test, ending in '/'.
inline std::string MakeScratchDirectory(const char* group) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path path = std::filesystem::path(MIROVIA_TEST_TMP) / group / name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path.string() + "/";
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  }
  std::fclose(file);
}

// The bytes of an engine resource file: the tag as a binary string (u32 3 and
// three letters), the version byte, then a binary string payload.
inline std::vector<uint8_t> ResourceFileBytes(const char* tag, uint8_t version, const std::string& payload) {
  std::vector<uint8_t> bytes = {3, 0, 0, 0, uint8_t(tag[0]), uint8_t(tag[1]), uint8_t(tag[2]), version};
  const uint32_t size = uint32_t(payload.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(size >> (8 * i)));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// Stands in for a resource kind: its file is the engine header and one
// string. Background loading finishes after a chosen number of polls.
class TestResource : public Resource {
 public:
  struct Stats {
    int created = 0;
    int loads = 0;
    int destroyed = 0;
    // Polls of FinishBackgroundLoading that answer "still running"; -1 forever.
    int pendingPolls = 0;
    std::string lastLoadDirectory;
  };
  static Stats& GetStats() {
    static Stats stats;
    return stats;
  }

  explicit TestResource(uint32_t type) : Resource(type), pendingPolls_(GetStats().pendingPolls) {
    ++GetStats().created;
  }
  ~TestResource() override { ++GetStats().destroyed; }

  void Release() override { ReleaseObject(this); }
  uint32_t GetObjectMemorySize() const override { return sizeof(TestResource); }

  bool Load() override {
    ++GetStats().loads;
    GetStats().lastLoadDirectory = Kernel::GetInstance()->GetCurrentDirectory().GetBuffer();
    File file;
    uint8_t version = 0;
    if (!OpenFileAndReadHeader(file, version, 1)) return false;
    String content;
    file.ReadString(content);
    const bool ok = !file.HasError();
    file.Close();
    content_ = content.GetBuffer();
    return ok;
  }

  bool IsLoadingInBackground() const override { return pendingPolls_ != 0; }
  bool FinishBackgroundLoading() override {
    if (pendingPolls_ == 0) return true;
    if (pendingPolls_ > 0) --pendingPolls_;
    return false;
  }

  const std::string& GetContent() const { return content_; }

  template <uint32_t kType>
  static bool Create(Resource*& out) {
    out = RefCounter::AllocateObject<TestResource>(kMemoryResources, kType);
    return out != nullptr;
  }

 private:
  int pendingPolls_;
  std::string content_;
};

// Registers the test kind for a type while it lives, restoring what was there.
template <uint32_t kType>
class ScopedTestKind {
 public:
  ScopedTestKind() : previous_(ResourceFactory::GetKind(kType)) {
    TestResource::GetStats() = TestResource::Stats();
    ResourceFactory::RegisterKind(kType, &TestResource::Create<kType>);
  }
  ~ScopedTestKind() { ResourceFactory::RegisterKind(kType, previous_); }
  ScopedTestKind(const ScopedTestKind&) = delete;
  ScopedTestKind& operator=(const ScopedTestKind&) = delete;

 private:
  ResourceFactory::CreateFunction previous_;
};

}  // namespace KernelTestSupport
