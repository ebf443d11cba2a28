// aimwriter: writes the AI model files (.aim) of the compiled models linked
// into it, through AIModel::Save, so a game's packs carry model files that
// match its compiled code.
//
//   aimwriter --home DIR [--state MODEL=STATE]... [--set MODEL.VARIABLE=VALUE]... [MODEL...]
//   aimwriter --list
//
// MODEL is a model's resource name: the name a compiled model registered
// under, optionally after a folder ("Level1/Door" is written to
// DIR/Level1/Resources/AIModels/Door.aim, bound to the compiled model
// "Door"). Without MODEL every registered model is written once, under its
// registered name, to DIR/Resources/AIModels/<name>.aim.
//
// Each file lists the variables, states and handlers of the model's
// registration rows. Variables start at their type's empty value (0, "",
// false) unless --set gives a number, text or true/false; the initial
// state is the one --state names, else the first state row. --list prints
// the registered names, one a line.
//
// Prints the path of each file written. Exit status 0 on success; otherwise
// one line on stderr and 1 (2 for a command line that cannot be understood).

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HighLevel/AI/AIHandler.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;
namespace fs = std::filesystem;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: aimwriter --home DIR [--state MODEL=STATE]... [--set MODEL.VARIABLE=VALUE]... [MODEL...] | --list";

int Usage(const std::string& message) {
  std::fprintf(stderr, "aimwriter: %s (%s)\n", message.c_str(), kUsage);
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "aimwriter: %s\n", message.c_str());
  return kExitFailure;
}

// The part of a resource name after its last '/'.
std::string ShortName(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string FolderPart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

struct Options {
  std::string home;
  bool list = false;
  std::vector<std::string> models;
  std::map<std::string, std::string> states;  // model -> initial state
  // model -> variable -> value text, in command-line order per model.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> values;
};

// 0 when understood, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::printf("%s\n", kUsage);
      std::exit(0);
    }
    if (argument == "--list") {
      options.list = true;
      continue;
    }
    if (argument == "--home" || argument == "--state" || argument == "--set") {
      if (i + 1 >= argc) return Usage("missing value after " + argument);
      const std::string value = argv[++i];
      if (argument == "--home") {
        options.home = value;
      } else if (argument == "--state") {
        const size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
          return Usage("--state takes MODEL=STATE, not '" + value + "'");
        }
        options.states[value.substr(0, equals)] = value.substr(equals + 1);
      } else {
        const size_t equals = value.find('=');
        const size_t dot = equals == std::string::npos ? std::string::npos : value.rfind('.', equals);
        if (dot == std::string::npos || dot == 0 || dot + 1 == equals) {
          return Usage("--set takes MODEL.VARIABLE=VALUE, not '" + value + "'");
        }
        options.values[value.substr(0, dot)].emplace_back(value.substr(dot + 1, equals - dot - 1),
                                                          value.substr(equals + 1));
      }
      continue;
    }
    if (argument.size() > 1 && argument[0] == '-') return Usage("unknown option " + argument);
    if (argument.empty()) return Usage("empty model name");
    options.models.push_back(argument);
  }
  if (options.list) return 0;
  if (options.home.empty()) return Usage("--home is missing");
  return 0;
}

bool ParseNumber(const std::string& text, float& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return errno == 0 && *end == '\0';
}

// The default of a variable of the given engine type: its empty value, or
// the text given on the command line. Empty on success, else the reason.
std::string MakeDefault(uint32_t type, const std::string* text, AIVariable& value) {
  value.SetType(AIVariable::kTypeNil);
  switch (type) {
    case AIVariable::kTypeNumber: {
      float number = 0.0f;
      if (text && !ParseNumber(*text, number)) return "'" + *text + "' is not a number";
      value.SetNumberValue(number);
      return "";
    }
    case AIVariable::kTypeString:
      value.SetStringValue(text ? text->c_str() : "");
      return "";
    case AIVariable::kTypeBoolean:
      if (text && *text != "true" && *text != "false") return "'" + *text + "' is not true or false";
      value.SetBooleanValue(text && *text == "true");
      return "";
    default:
      if (text) return "a variable of type " + std::to_string(type) + " takes no value from the command line";
      value.SetType(static_cast<uint8_t>(type));
      return "";
  }
}

// Fills the model from the compiled model's rows, the way the binder reads
// them: each table ends at its first incomplete row.
std::string FillModel(AIModel& model, int32_t entry, const Options& options, const std::string& name) {
  const uint32_t index = static_cast<uint32_t>(entry);

  const auto valuesFound = options.values.find(name);
  std::set<std::string> valuesUsed;
  if (const CompiledAIVariableTableGetter getter = GetCompiledAIModelVariableTableGetter(index)) {
    for (const CompiledAIVariableRow* row = getter(); row && row->type != 0 && row->name && row->name[0]; ++row) {
      if (row->type > AIVariable::kTypeXML) return std::string("variable ") + row->name + " has an unknown type";
      const std::string* text = nullptr;
      if (valuesFound != options.values.end()) {
        for (const auto& pair : valuesFound->second) {
          if (pair.first == row->name) text = &pair.second;
        }
      }
      AIVariable value;
      const std::string error = MakeDefault(row->type, text, value);
      if (!error.empty()) return std::string("variable ") + row->name + ": " + error;
      if (!model.AddVariable(String(row->name), value)) return std::string("variable ") + row->name + " is listed twice";
      if (text) valuesUsed.insert(row->name);
    }
  }
  if (valuesFound != options.values.end()) {
    for (const auto& pair : valuesFound->second) {
      if (!valuesUsed.count(pair.first)) return "the model has no variable " + pair.first;
    }
  }

  std::string firstState;
  if (const CompiledAIStateTableGetter getter = GetCompiledAIModelStateTableGetter(index)) {
    for (const CompiledAIStateRow* row = getter();
         row && row->name && row->name[0] && row->onEnter && row->onLoop && row->onLeave; ++row) {
      if (!model.AddState(String(row->name))) return std::string("state ") + row->name + " is listed twice";
      if (firstState.empty()) firstState = row->name;
    }
  }
  if (const CompiledAIHandlerTableGetter getter = GetCompiledAIModelHandlerTableGetter(index)) {
    for (const CompiledAIHandlerRow* row = getter(); row && row->name && row->name[0] && row->handler; ++row) {
      const uint8_t flags = AIModel::IsCustomHandlerName(row->name) ? AIHandler::kFlagCustom : 0;
      if (!model.AddHandler(String(row->name), flags)) return std::string("handler ") + row->name + " is listed twice";
    }
  }

  const auto stateFound = options.states.find(name);
  const std::string initial = stateFound != options.states.end() ? stateFound->second : firstState;
  if (!initial.empty() && !model.SetInitialStateName(String(initial.c_str()))) {
    return "the model has no state " + initial;
  }
  return "";
}

// Writes one model file; empty on success, else the reason.
std::string WriteModel(ResourceFactory* factory, const Options& options, const std::string& name, std::string& path) {
  const int32_t entry = FindCompiledAIModel(ShortName(name).c_str());
  if (entry < 0) return "no compiled model is registered as " + ShortName(name);

  std::string home = options.home;
  if (home.back() != '/') home += '/';
  const fs::path folder =
      fs::path(home + FolderPart(name)) / "Resources" / ResourceType::GetDirectory(ResourceType::kAIModel);
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder)) return "cannot create " + folder.string();
  path = (folder / (ShortName(name) + "." + ResourceType::GetExtension(ResourceType::kAIModel, 0))).string();
  fs::remove(path, error);

  Resource* resource = factory->CreateResource(ResourceType::kAIModel, String(name.c_str()));
  if (!resource || resource->GetType() != ResourceType::kAIModel) {
    if (resource) resource->Release();
    return "cannot create the model " + name;
  }
  AIModel* model = static_cast<AIModel*>(resource);
  std::string reason = FillModel(*model, entry, options, name);
  if (reason.empty() && !model->Save()) reason = "cannot write " + path;
  model->Release();
  if (!reason.empty()) return name + ": " + reason;

  std::error_code sizeError;
  if (!fs::is_regular_file(path) || fs::file_size(path, sizeError) == 0 || sizeError) return "could not write " + path;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options)) return status;

  const uint32_t registered = GetCompiledAIModelCount();
  if (options.list) {
    for (uint32_t i = 0; i < registered; ++i) {
      const char* name = GetCompiledAIModelName(i);
      std::printf("%s\n", name ? name : "");
    }
    return 0;
  }

  // Every registered model once, under its registered name.
  if (options.models.empty()) {
    std::set<std::string> seen;
    for (uint32_t i = 0; i < registered; ++i) {
      const char* name = GetCompiledAIModelName(i);
      if (name && name[0] && seen.insert(name).second) options.models.push_back(name);
    }
    if (options.models.empty()) return Fail("no compiled model is linked in");
  }
  // Options for a model that is not written are mistakes, not no-ops.
  const std::set<std::string> written(options.models.begin(), options.models.end());
  for (const auto& pair : options.states) {
    if (!written.count(pair.first)) return Fail("--state names " + pair.first + ", which is not written");
  }
  for (const auto& pair : options.values) {
    if (!written.count(pair.first)) return Fail("--set names " + pair.first + ", which is not written");
  }

  // The engine's own log lines are not the tool's output.
  Log::SetEnabled(0);
  Kernel* kernel = Kernel::GetInstance();
  kernel->Init(1);
  kernel->SetHomeDirectory(String(options.home.c_str()));
  int status = 0;
  for (const std::string& name : options.models) {
    std::string path;
    const std::string error = WriteModel(kernel->GetResourceFactory(), options, name, path);
    if (!error.empty()) {
      status = Fail(error);
      break;
    }
    std::printf("%s\n", path.c_str());
  }
  kernel->Shutdown();
  return status;
}
