#pragma once

// Helpers of the game frame and kernel frame tests: AI instances and a
// linked plug-in that write what reaches them into one trace, and a writer
// of small game files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/AI/PluginManager.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/String.h"

namespace GameFrameTestSupport {

using namespace Mirovia::EngineCore;

using Trace = std::vector<std::string>;

// A fresh home directory for the running test and process, ending in '/'.
inline std::string MakeHomeDirectory() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(getpid());
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path path = std::filesystem::path(MIROVIA_TEST_TMP) / "GameFrame" / name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path.string() + "/";
}

inline void RemoveHomeDirectory(const std::string& home) {
  std::error_code ignored;
  if (!home.empty()) std::filesystem::remove_all(home, ignored);
}

inline std::string DescribeValue(const AIVariable& value) {
  char text[64];
  switch (value.GetType()) {
    case AIVariable::kTypeNil:
      return "nil";
    case AIVariable::kTypeNumber:
      std::snprintf(text, sizeof(text), "%g", static_cast<double>(value.GetNumberValue()));
      return text;
    case AIVariable::kTypeString:
      return std::string("\"") + value.GetStringValue().GetBuffer() + "\"";
    case AIVariable::kTypeBoolean:
      return value.GetBooleanValue() ? "true" : "false";
    default:
      return "?";
  }
}

// Writes "<label>.<handler>(<arguments>)" for every handler that runs; a
// behaviour may be attached to a handler name.
class TraceInstance : public AIInstance {
 public:
  using Behaviour = std::function<void()>;

  TraceInstance(AIModel* model, std::string label, Trace* trace)
      : AIInstance(model), label_(std::move(label)), trace_(trace) {}

  std::map<std::string, Behaviour> behaviours;

 protected:
  bool RunHandler(const char* name, uint32_t count, const AIVariable* arguments) override {
    std::string line = label_ + "." + name + "(";
    for (uint32_t i = 0; i < count; ++i) line += (i ? "," : "") + DescribeValue(arguments[i]);
    trace_->push_back(line + ")");
    auto found = behaviours.find(name);
    if (found != behaviours.end()) found->second();
    return true;
  }

 private:
  std::string label_;
  Trace* trace_;
};

// An AI model with the given handlers; the caller holds its reference.
inline AIModel* MakeModel(const char* name, std::initializer_list<const char*> handlers) {
  Resource* resource = nullptr;
  if (!AIModel::Create(resource)) return nullptr;
  auto* model = static_cast<AIModel*>(resource);
  model->SetName(name);
  for (const char* handler : handlers) model->AddHandler(handler);
  return model;
}

inline const char* EngineEventName(uint32_t id) {
  switch (id) {
    case PluginManager::kEventGameStarted:
      return "started";
    case PluginManager::kEventFrameBegin:
      return "frameBegin";
    case PluginManager::kEventFrameEnd:
      return "frameEnd";
    case PluginManager::kEventGamePaused:
      return "paused";
    case PluginManager::kEventGameResumed:
      return "resumed";
    case PluginManager::kEventGameStopped:
      return "stopped";
    case PluginManager::kEventRenderBegin:
      return "renderBegin";
    case PluginManager::kEventRenderEnd:
      return "renderEnd";
    default:
      return "unknown";
  }
}

// A plug-in linked into the test that writes "plugin:<event>" for every
// engine event; games register it when they start. An optional hook runs
// after the line is written.
class TracePlugin {
 public:
  explicit TracePlugin(Trace* trace) : trace_(trace) {
    EXPECT_TRUE(PluginManager::RegisterStaticPlugin(kName, &OnEvent, this));
  }
  ~TracePlugin() { PluginManager::UnregisterStaticPlugin(kName); }
  TracePlugin(const TracePlugin&) = delete;
  TracePlugin& operator=(const TracePlugin&) = delete;

  std::function<void(uint32_t)> hook;

 private:
  static constexpr const char* kName = "TracePlugin";
  static void OnEvent(uint32_t id, void* userData) {
    auto* self = static_cast<TracePlugin*>(userData);
    self->trace_->push_back(std::string("plugin:") + EngineEventName(id));
    if (self->hook) self->hook(id);
  }
  Trace* trace_;
};

struct ShaderEntry {
  uint8_t kind;
  uint8_t variant;
  uint32_t word1;
  uint32_t word2;
};

struct LinkEntry {
  uint8_t kind;
  uint32_t words[4];
};

struct GameFileSpec {
  std::vector<std::string> aiModels;
  std::vector<ShaderEntry> shaders;
  std::vector<LinkEntry> links;
};

// Writes <home>Games/<name>.gam in the current version (18), field by field
// as the format lays it out, so that the engine's reader is what checks it.
inline bool WriteGameFile(const std::string& home, const std::string& name, const GameFileSpec& spec) {
  const String directory((home + "Games/").c_str());
  if (!FileUtils::DirectoryExists(directory) && !FileUtils::CreateDirectory(directory)) return false;
  File file;
  if (!file.OpenForWriting(String((home + "Games/" + name + ".gam").c_str()), true)) return false;
  file.WriteString(String("BwX"));
  file.WriteUInt8(18);
  // Identity block: game id, identity text and flag.
  file.WriteInt32(uint32_t(1234));
  file.WriteString(String("frame test"));
  file.WriteUInt8(0);
  file.WriteInt32(static_cast<uint32_t>(spec.aiModels.size()));
  for (const std::string& model : spec.aiModels) file.WriteString(String(model.c_str()));
  file.WriteString(String());  // user main object model
  file.WriteString(String());  // user camera model
  file.WriteInt32(uint32_t(0));  // scenes
  file.WriteInt32(uint32_t(0));  // referenced resources
  file.WriteInt32(uint32_t(0));  // referenced files
  file.BeginWriteSection();  // default environment
  file.WriteInt32(uint32_t(0));
  file.EndWriteSection();
  // Options 1, 4, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 23, 24 at their
  // defaults.
  const uint32_t options[] = {1, 0, 0, 1, 2, 0, 0, 4, 1024, 1, 0, 0, 1, 1, 0};
  file.BeginWriteSection();
  for (uint32_t value : options) file.WriteInt32(value);
  file.EndWriteSection();
  file.BeginWriteSection();  // skipped by readers
  file.EndWriteSection();
  file.BeginWriteSection();  // native plug-ins
  file.WriteInt32(uint32_t(0));
  file.EndWriteSection();
  file.BeginWriteSection();
  file.WriteInt32(static_cast<uint32_t>(spec.shaders.size()));
  for (const ShaderEntry& entry : spec.shaders) {
    file.WriteUInt8(entry.kind);
    file.WriteUInt8(entry.variant);
    file.WriteInt32(entry.word1);
    file.WriteInt32(entry.word2);
  }
  file.WriteInt32(static_cast<uint32_t>(spec.links.size()));
  for (const LinkEntry& entry : spec.links) {
    file.WriteUInt8(entry.kind);
    for (uint32_t word : entry.words) file.WriteInt32(word);
  }
  file.EndWriteSection();
  const bool ok = !file.HasError();
  file.Close();
  return ok;
}

}  // namespace GameFrameTestSupport
