// gamewriter: writes a game file (Games/<name>.gam) from a small text
// description, in the current format or an older one.
//
//   gamewriter [--version N] [--home DIR] [--name NAME] DESCRIPTION
//
// The file goes to DIR/Games/NAME.gam (DIR defaults to the current
// directory; "-" as DESCRIPTION reads standard input). Exit status 0 on
// success; otherwise one line on stderr and 1 (2 for a command line that
// cannot be understood).
//
// Description: one directive per line; blank lines and lines starting with
// '#' are ignored. Tokens are separated by blanks; a token holding blanks is
// written in double quotes, where \" and \\ stand for " and \. Numbers are
// decimal or 0x-prefixed hexadecimal unsigned 32-bit values.
//
//   name NAME                  the game's name (the --name option wins)
//   version N                  file version 0-255, default 18 (--version wins);
//                              above 18 the layout of 18 is written
//   tag BwX|BwI|BwP            file tag, default BwX
//   gameid N                   game id (version >= 11)
//   identity TEXT FLAG         identity text and flag byte (version >= 13)
//   aimodel NAME               a user AI model, in order; before version 8
//                              the file holds exactly one (none: empty name)
//   mainmodel NAME             user main object model (version >= 3)
//   cameramodel NAME           user camera model (version >= 3)
//   scene NAME [FLAGS]         a scene reference; FLAGS from version 10
//   resource TYPE NAME         a referenced resource, type 0-255 (version >= 5)
//   file NAME                  a referenced file (version >= 7)
//   env NAME nil               a default environment variable (version >= 9):
//   env NAME number VALUE        VALUE a decimal float
//   env NAME string TEXT
//   env NAME boolean true|false
//   option N VALUE             a game option stored in the file: 1, 4, 9, 10,
//                              11, 12, 13, 16, 17, 18, 19, 20, 21, and from
//                              version 14 on 23 and 24 (version >= 12); option
//                              24 takes a decimal float; options not given
//                              keep the game's defaults
//   plugin NAME                a native plug-in name (version >= 15)
//   shader KIND VARIANT W1 W2  a shader program to prepare (version >= 17)
//   link KIND W1 W2 W3 W4      a linked program to prepare (version >= 18)
//
// A directive the chosen version cannot store is an error, so a fixture
// never silently loses what its description asked for.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "HighLevel/AI/AIVariable.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr uint32_t kCurrentVersion = 18;

// The options a game file stores, in file order, with the game's defaults.
struct FileOption {
  uint32_t number;
  uint32_t defaultValue;
  uint32_t sinceVersion;
};
const FileOption kFileOptions[] = {
    {1, 1, 12},  {4, 0, 12},  {9, 0, 12},  {10, 1, 12}, {11, 2, 12}, {12, 0, 12}, {13, 0, 12}, {16, 4, 12},
    {17, 1024, 12}, {18, 1, 12}, {19, 0, 12}, {20, 0, 12}, {21, 1, 12}, {23, 1, 14}, {24, 0, 14},
};
constexpr size_t kFileOptionCount = sizeof(kFileOptions) / sizeof(kFileOptions[0]);

struct Variable {
  std::string name;
  std::string kind;
  std::string value;
};

struct Description {
  std::string name;
  uint32_t version = kCurrentVersion;
  bool versionGiven = false;
  std::string tag = "BwX";
  bool hasGameID = false;
  uint32_t gameID = 0;
  bool hasIdentity = false;
  std::string identityText;
  uint32_t identityFlag = 0;
  std::vector<std::string> aiModels;
  std::string mainModel;
  std::string cameraModel;
  std::vector<std::pair<std::string, uint32_t>> scenes;
  std::vector<std::pair<uint32_t, std::string>> resources;
  std::vector<std::string> files;
  std::vector<Variable> environment;
  uint32_t options[kFileOptionCount] = {};
  bool optionGiven[kFileOptionCount] = {};
  std::vector<std::string> plugins;
  std::vector<std::vector<uint32_t>> shaders;
  std::vector<std::vector<uint32_t>> links;
  // The lowest version each directive used needs, and the line that asked.
  uint32_t neededVersion = 0;
  int neededLine = 0;
  std::string neededDirective;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "gamewriter: %s\n", message.c_str());
  return kExitFailure;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "gamewriter: %s (usage: gamewriter [--version N] [--home DIR] [--name NAME] DESCRIPTION)\n",
               message.c_str());
  return kExitUsage;
}

bool ParseUnsigned(const std::string& text, uint64_t limit, uint32_t& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || parsed > limit) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseFloat(const std::string& text, float& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return errno == 0 && *end == '\0';
}

// Splits a line into tokens; false for an unterminated quote.
bool Tokenize(const std::string& line, std::vector<std::string>& tokens) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string token;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) {
          token += line[i++];
        } else {
          token += c;
        }
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') token += line[i++];
    }
    tokens.push_back(token);
  }
  return true;
}

class Parser {
 public:
  explicit Parser(Description& out) : out_(out) {
    for (size_t i = 0; i < kFileOptionCount; ++i) out_.options[i] = kFileOptions[i].defaultValue;
  }

  // Empty on success, else the reason.
  std::string ParseLine(int lineNumber, const std::string& line) {
    line_ = lineNumber;
    std::vector<std::string> t;
    if (!Tokenize(line, t)) return Where() + "unterminated quote";
    if (t.empty() || t[0][0] == '#') return "";
    const std::string& d = t[0];
    if (d == "name") {
      if (t.size() != 2 || t[1].empty()) return Where() + "name takes one non-empty NAME";
      out_.name = t[1];
    } else if (d == "version") {
      if (t.size() != 2 || !ParseUnsigned(t[1], 255, out_.version)) return Where() + "version takes a number 0-255";
      out_.versionGiven = true;
    } else if (d == "tag") {
      if (t.size() != 2 || t[1].size() != 3) return Where() + "tag takes BwX, BwI or BwP";
      out_.tag = t[1];
    } else if (d == "gameid") {
      if (t.size() != 2 || !ParseUnsigned(t[1], UINT32_MAX, out_.gameID)) return Where() + "gameid takes a number";
      out_.hasGameID = true;
      Needs(11, d);
    } else if (d == "identity") {
      if (t.size() != 3 || !ParseUnsigned(t[2], 255, out_.identityFlag)) {
        return Where() + "identity takes TEXT and a FLAG byte";
      }
      out_.identityText = t[1];
      out_.hasIdentity = true;
      Needs(13, d);
    } else if (d == "aimodel") {
      if (t.size() != 2) return Where() + "aimodel takes one NAME";
      out_.aiModels.push_back(t[1]);
    } else if (d == "mainmodel" || d == "cameramodel") {
      if (t.size() != 2) return Where() + d + " takes one NAME";
      (d == "mainmodel" ? out_.mainModel : out_.cameraModel) = t[1];
      Needs(3, d);
    } else if (d == "scene") {
      uint32_t flags = 0;
      if (t.size() < 2 || t.size() > 3 || (t.size() == 3 && !ParseUnsigned(t[2], UINT32_MAX, flags))) {
        return Where() + "scene takes NAME and optional FLAGS";
      }
      out_.scenes.emplace_back(t[1], flags);
      if (t.size() == 3 && flags != 0) Needs(10, "scene flags");
    } else if (d == "resource") {
      uint32_t type = 0;
      if (t.size() != 3 || !ParseUnsigned(t[1], 255, type)) return Where() + "resource takes TYPE (0-255) and NAME";
      out_.resources.emplace_back(type, t[2]);
      Needs(5, d);
    } else if (d == "file") {
      if (t.size() != 2) return Where() + "file takes one NAME";
      out_.files.push_back(t[1]);
      Needs(7, d);
    } else if (d == "env") {
      return ParseVariable(t);
    } else if (d == "option") {
      return ParseOption(t);
    } else if (d == "plugin") {
      if (t.size() != 2) return Where() + "plugin takes one NAME";
      out_.plugins.push_back(t[1]);
      Needs(15, d);
    } else if (d == "shader" || d == "link") {
      const size_t words = d == "shader" ? 4 : 5;
      if (t.size() != words + 1) return Where() + d + (d == "shader" ? " takes KIND VARIANT W1 W2" : " takes KIND W1 W2 W3 W4");
      std::vector<uint32_t> values(words);
      for (size_t i = 0; i < words; ++i) {
        const uint64_t limit = (i == 0 || (d == "shader" && i == 1)) ? 255 : UINT32_MAX;
        if (!ParseUnsigned(t[i + 1], limit, values[i])) return Where() + "bad number '" + t[i + 1] + "'";
      }
      (d == "shader" ? out_.shaders : out_.links).push_back(values);
      Needs(d == "shader" ? 17 : 18, d);
    } else {
      return Where() + "unknown directive '" + d + "'";
    }
    return "";
  }

 private:
  std::string Where() const { return "line " + std::to_string(line_) + ": "; }

  void Needs(uint32_t version, const std::string& directive) {
    if (version <= out_.neededVersion) return;
    out_.neededVersion = version;
    out_.neededLine = line_;
    out_.neededDirective = directive;
  }

  std::string ParseVariable(const std::vector<std::string>& t) {
    if (t.size() < 3) return Where() + "env takes NAME KIND [VALUE]";
    Variable v{t[1], t[2], t.size() > 3 ? t[3] : ""};
    float number = 0.0f;
    if (v.kind == "nil") {
      if (t.size() != 3) return Where() + "env nil takes no value";
    } else if (v.kind == "number") {
      if (t.size() != 4 || !ParseFloat(v.value, number)) return Where() + "env number takes a decimal VALUE";
    } else if (v.kind == "string") {
      if (t.size() != 4) return Where() + "env string takes one TEXT";
    } else if (v.kind == "boolean") {
      if (t.size() != 4 || (v.value != "true" && v.value != "false")) {
        return Where() + "env boolean takes true or false";
      }
    } else {
      return Where() + "env kind must be nil, number, string or boolean";
    }
    out_.environment.push_back(v);
    Needs(9, "env");
    return "";
  }

  std::string ParseOption(const std::vector<std::string>& t) {
    uint32_t number = 0;
    if (t.size() != 3 || !ParseUnsigned(t[1], 255, number)) return Where() + "option takes N and VALUE";
    for (size_t i = 0; i < kFileOptionCount; ++i) {
      if (kFileOptions[i].number != number) continue;
      uint32_t value = 0;
      if (number == 24) {
        float f = 0.0f;
        if (!ParseFloat(t[2], f)) return Where() + "option 24 takes a decimal float";
        std::memcpy(&value, &f, sizeof(value));
      } else if (!ParseUnsigned(t[2], UINT32_MAX, value)) {
        return Where() + "bad option value '" + t[2] + "'";
      }
      out_.options[i] = value;
      out_.optionGiven[i] = true;
      Needs(kFileOptions[i].sinceVersion, "option " + t[1]);
      return "";
    }
    return Where() + "option " + t[1] + " is not stored in game files";
  }

  Description& out_;
  int line_ = 0;
};

void WriteIdentity(File& file, const Description& d, uint32_t version) {
  if (version >= 11) file.WriteInt32(d.gameID);
  if (version >= 13) {
    file.WriteString(String(d.identityText.c_str()));
    file.WriteUInt8(static_cast<uint8_t>(d.identityFlag));
  }
}

void WriteStrings(File& file, const std::vector<std::string>& names) {
  file.WriteInt32(static_cast<uint32_t>(names.size()));
  for (const std::string& name : names) file.WriteString(String(name.c_str()));
}

// The layout follows the loader's rules; a version above the current one is
// written with the current layout.
std::string Write(const Description& d, const std::string& path) {
  const uint32_t version = d.version;
  File file;
  if (!file.OpenForWriting(String(path.c_str()), true)) return "cannot create " + path;
  file.WriteString(String(d.tag.c_str()));
  file.WriteUInt8(static_cast<uint8_t>(version));
  if (version >= 16) WriteIdentity(file, d, version);

  if (version >= 8) {
    WriteStrings(file, d.aiModels);
  } else {
    file.WriteString(String(d.aiModels.empty() ? "" : d.aiModels[0].c_str()));
  }
  if (version <= 3) file.WriteString(String());
  if (version >= 3) {
    file.WriteString(String(d.mainModel.c_str()));
    file.WriteString(String(d.cameraModel.c_str()));
  }

  file.WriteInt32(static_cast<uint32_t>(d.scenes.size()));
  for (const auto& scene : d.scenes) {
    file.WriteString(String(scene.first.c_str()));
    if (version >= 10) file.WriteInt32(scene.second);
  }
  if (version >= 5) {
    file.WriteInt32(static_cast<uint32_t>(d.resources.size()));
    for (const auto& resource : d.resources) {
      file.WriteUInt8(static_cast<uint8_t>(resource.first));
      file.WriteString(String(resource.second.c_str()));
    }
  }
  if (version >= 7) WriteStrings(file, d.files);

  if (version >= 9) {
    file.BeginWriteSection();
    file.WriteInt32(static_cast<uint32_t>(d.environment.size()));
    for (const Variable& v : d.environment) {
      file.WriteString(String(v.name.c_str()));
      AIVariable value;
      if (v.kind == "number") {
        value.SetNumberValue(std::strtof(v.value.c_str(), nullptr));
      } else if (v.kind == "string") {
        value.SetStringValue(v.value.c_str());
      } else if (v.kind == "boolean") {
        value.SetBooleanValue(v.value == "true");
      }
      value.Save(file);
    }
    file.EndWriteSection();
  }

  if (version >= 12) {
    file.BeginWriteSection();
    for (size_t i = 0; i < kFileOptionCount; ++i) {
      if (kFileOptions[i].sinceVersion <= version) file.WriteInt32(d.options[i]);
    }
    file.EndWriteSection();
  }
  if (version >= 6) {
    // A section the loader skips; nothing in it.
    file.BeginWriteSection();
    file.EndWriteSection();
  }
  if (version < 16) WriteIdentity(file, d, version);
  if (version >= 15) {
    file.BeginWriteSection();
    WriteStrings(file, d.plugins);
    file.EndWriteSection();
  }
  if (version >= 17) {
    file.BeginWriteSection();
    file.WriteInt32(static_cast<uint32_t>(d.shaders.size()));
    for (const auto& s : d.shaders) {
      file.WriteUInt8(static_cast<uint8_t>(s[0]));
      file.WriteUInt8(static_cast<uint8_t>(s[1]));
      file.WriteInt32(s[2]);
      file.WriteInt32(s[3]);
    }
    if (version >= 18) {
      file.WriteInt32(static_cast<uint32_t>(d.links.size()));
      for (const auto& l : d.links) {
        file.WriteUInt8(static_cast<uint8_t>(l[0]));
        for (size_t i = 1; i < 5; ++i) file.WriteInt32(l[i]);
      }
    }
    file.EndWriteSection();
  }
  if (file.HasError()) return "could not build the file in memory";
  const uint32_t size = file.GetSize();
  file.Close();
  uint32_t written = 0;
  if (!FileUtils::GetFileSize(String(path.c_str()), written) || written != size) return "could not write " + path;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string home = ".";
  std::string name;
  std::string source;
  uint32_t version = kCurrentVersion;
  bool versionGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--version" || arg == "--home" || arg == "--name") {
      if (i + 1 >= argc) return Usage(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--version") {
        if (!ParseUnsigned(value, 255, version)) return Usage("bad version '" + value + "'");
        versionGiven = true;
      } else if (arg == "--home") {
        home = value;
      } else {
        name = value;
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage("unknown option '" + arg + "'");
    } else if (source.empty()) {
      source = arg;
    } else {
      return Usage("one DESCRIPTION only");
    }
  }
  if (source.empty()) return Usage("no DESCRIPTION");

  // The engine's own log lines are not the tool's output.
  Log::SetEnabled(0);

  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) return Fail("cannot read " + source);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  Description description;
  Parser parser(description);
  std::istringstream lines(text);
  int lineNumber = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string error = parser.ParseLine(++lineNumber, line);
    if (!error.empty()) return Fail(error);
  }
  if (!name.empty()) description.name = name;
  if (versionGiven) description.version = version;
  if (description.name.empty()) return Fail("no game name (name directive or --name)");
  if (description.name.find('/') != std::string::npos || description.name.find('\\') != std::string::npos) {
    return Fail("the game name may not hold a folder");
  }
  if (description.tag != "BwX" && description.tag != "BwI" && description.tag != "BwP") {
    return Fail("tag must be BwX, BwI or BwP");
  }
  if (description.version < description.neededVersion) {
    return Fail("line " + std::to_string(description.neededLine) + ": " + description.neededDirective +
                " needs version " + std::to_string(description.neededVersion) + " or later, not " +
                std::to_string(description.version));
  }
  if (description.version < 8 && description.aiModels.size() > 1) {
    return Fail("versions before 8 hold exactly one AI model");
  }

  std::string games = home;
  if (!games.empty() && games.back() != '/') games += '/';
  games += "Games";
  if (!FileUtils::DirectoryExists(String(games.c_str())) && !FileUtils::CreateDirectory(String(games.c_str()))) {
    return Fail("cannot create " + games);
  }
  const std::string path = games + "/" + description.name + ".gam";
  const std::string error = Write(description, path);
  if (!error.empty()) return Fail(error);
  std::printf("%s\n", path.c_str());
  return 0;
}
