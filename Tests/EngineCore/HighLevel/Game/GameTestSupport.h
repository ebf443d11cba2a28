#pragma once

// Shared helpers of the game tests: a kernel running in a scratch home
// directory, a byte builder for game files written independently of the
// engine's File, and the game file content the loader tests expect back.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/AI/AIModel.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"

namespace GameTestSupport {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;

// Little-endian bytes with patched section sizes, as the engine stores them.
class ByteWriter {
 public:
  ByteWriter& U8(uint32_t value) {
    bytes_.push_back(uint8_t(value));
    return *this;
  }
  ByteWriter& U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(value >> (8 * i)));
    return *this;
  }
  ByteWriter& F32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return U32(bits);
  }
  ByteWriter& Str(const std::string& text) {
    U32(uint32_t(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  ByteWriter& BeginSection() {
    sections_.push_back(bytes_.size());
    return U32(0);
  }
  ByteWriter& EndSection() {
    const size_t at = sections_.back();
    sections_.pop_back();
    const uint32_t size = uint32_t(bytes_.size() - at - 4);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = uint8_t(size >> (8 * i));
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> sections_;
};

struct EnvironmentEntry {
  std::string name;
  int kind;  // 1 number, 2 string, 3 boolean, 0 nil
  float number;
  std::string text;
  bool boolean;
};

// What a game file holds, laid out by BuildGameFile for any version.
struct GameFileSpec {
  std::string tag = "BwX";
  uint32_t gameID = 0;
  std::string identityText;
  uint8_t identityFlag = 0;
  std::vector<std::string> aiModels;
  // The extra name of versions 3 and earlier, read and ignored.
  std::string ignoredName = "ignored";
  std::string mainModel;
  std::string cameraModel;
  std::vector<std::pair<std::string, uint32_t>> scenes;
  std::vector<std::pair<uint8_t, std::string>> resources;
  std::vector<std::string> files;
  std::vector<EnvironmentEntry> environment;
  // Options 1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 23, 24 in file order.
  uint32_t options[15] = {1, 0, 0, 1, 2, 0, 0, 4, 1024, 1, 0, 0, 1, 1, 0};
  std::vector<std::string> plugins;
  std::vector<std::vector<uint32_t>> shaders;  // kind, variant, w1, w2
  std::vector<std::vector<uint32_t>> links;    // kind, w1, w2, w3, w4
};

inline const uint32_t kFileOptionNumbers[15] = {1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 23, 24};

inline void WriteIdentity(ByteWriter& w, const GameFileSpec& spec, uint32_t version) {
  if (version >= 11) w.U32(spec.gameID);
  if (version >= 13) w.Str(spec.identityText).U8(spec.identityFlag);
}

// The game file layout, one rule per row of the format table.
inline std::vector<uint8_t> BuildGameFile(const GameFileSpec& spec, uint32_t version) {
  ByteWriter w;
  w.Str(spec.tag).U8(version);
  if (version >= 16) WriteIdentity(w, spec, version);
  if (version >= 8) {
    w.U32(uint32_t(spec.aiModels.size()));
    for (const std::string& name : spec.aiModels) w.Str(name);
  } else {
    w.Str(spec.aiModels.empty() ? "" : spec.aiModels[0]);
  }
  if (version <= 3) w.Str(spec.ignoredName);
  if (version >= 3) w.Str(spec.mainModel).Str(spec.cameraModel);
  w.U32(uint32_t(spec.scenes.size()));
  for (const auto& scene : spec.scenes) {
    w.Str(scene.first);
    if (version >= 10) w.U32(scene.second);
  }
  if (version >= 5) {
    w.U32(uint32_t(spec.resources.size()));
    for (const auto& resource : spec.resources) w.U8(resource.first).Str(resource.second);
  }
  if (version >= 7) {
    w.U32(uint32_t(spec.files.size()));
    for (const std::string& name : spec.files) w.Str(name);
  }
  if (version >= 9) {
    w.BeginSection().U32(uint32_t(spec.environment.size()));
    for (const EnvironmentEntry& e : spec.environment) {
      w.Str(e.name).U8(uint32_t(e.kind));
      if (e.kind == 1) w.F32(e.number);
      if (e.kind == 2) w.Str(e.text);
      if (e.kind == 3) w.U8(e.boolean ? 1 : 0);
    }
    w.EndSection();
  }
  if (version >= 12) {
    w.BeginSection();
    for (int i = 0; i < (version >= 14 ? 15 : 13); ++i) w.U32(spec.options[i]);
    w.EndSection();
  }
  if (version >= 6) w.BeginSection().EndSection();
  if (version < 16) WriteIdentity(w, spec, version);
  if (version >= 15) {
    w.BeginSection().U32(uint32_t(spec.plugins.size()));
    for (const std::string& name : spec.plugins) w.Str(name);
    w.EndSection();
  }
  if (version >= 17) {
    w.BeginSection().U32(uint32_t(spec.shaders.size()));
    for (const auto& s : spec.shaders) w.U8(s[0]).U8(s[1]).U32(s[2]).U32(s[3]);
    if (version >= 18) {
      w.U32(uint32_t(spec.links.size()));
      for (const auto& l : spec.links) w.U8(l[0]).U32(l[1]).U32(l[2]).U32(l[3]).U32(l[4]);
    }
    w.EndSection();
  }
  return w.Bytes();
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  KernelTestSupport::WriteBytes(path, bytes);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

// A scratch directory unique to this process and test, ending in '/'.
inline std::string MakeScratchDirectory() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(getpid());
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path path = std::filesystem::path(MIROVIA_TEST_TMP) / "Game" / name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path.string() + "/";
}

// The kernel initialised in a scratch home directory for one test, with AI
// models creatable through the resource factory.
class KernelHome {
 public:
  explicit KernelHome(int32_t clientFlag = 1) {
    home_ = MakeScratchDirectory();
    Kernel::GetInstance()->Init(clientFlag);
    Kernel::GetInstance()->SetHomeDirectory(String(home_.c_str()));
    previousAIModelKind_ = ResourceFactory::GetKind(ResourceType::kAIModel);
    ResourceFactory::RegisterKind(ResourceType::kAIModel, &AIModel::Create);
  }
  ~KernelHome() {
    Kernel::GetInstance()->Shutdown();
    ResourceFactory::RegisterKind(ResourceType::kAIModel, previousAIModelKind_);
    std::filesystem::remove_all(home_);
  }
  KernelHome(const KernelHome&) = delete;
  KernelHome& operator=(const KernelHome&) = delete;

  const std::string& Home() const { return home_; }
  std::string GamePath(const std::string& name) const { return home_ + "Games/" + name + ".gam"; }

  // A registered, empty AI model the loader finds by name; the factory keeps
  // the only reference that matters to the test.
  AIModel* MakeAIModel(const std::string& name) {
    Resource* resource =
        Kernel::GetInstance()->GetResourceFactory()->CreateResource(ResourceType::kAIModel, String(name.c_str()));
    models_.push_back(resource);
    return static_cast<AIModel*>(resource);
  }
  void ReleaseModels() {
    for (Resource* model : models_) model->Release();
    models_.clear();
  }

  // Object model and scene files: the engine header only.
  void MakeObjectModelFile(const std::string& name) {
    WriteFile(home_ + "Models/" + name + ".mdo", ByteWriter().Str("BwX").U8(6).Bytes());
  }
  void MakeSceneFile(const std::string& name) {
    WriteFile(home_ + "Scenes/" + name + ".scn", ByteWriter().Str("BwX").U8(42).Bytes());
  }

 private:
  std::string home_;
  ResourceFactory::CreateFunction previousAIModelKind_ = nullptr;
  std::vector<Resource*> models_;
};

// Runs a shell command; its exit status, stdout and stderr.
struct CommandResult {
  int status;
  std::string out;
  std::string err;
};

inline std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

inline CommandResult RunCommand(const std::string& command, const std::string& scratch) {
  const std::string out = scratch + "stdout.txt";
  const std::string err = scratch + "stderr.txt";
  const std::string line = command + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
}

inline std::string ToolPath(const char* tool) {
  return (std::filesystem::path(MIROVIA_TEST_TMP).parent_path() / "Tools" / tool / tool).string();
}

}  // namespace GameTestSupport
