// The AI model file authoring tool end to end: the files it writes for the
// compiled models linked into it load back through the resource factory
// with the members of the registration rows, the defaults and initial state
// asked for, and bind to the compiled code; command lines it cannot follow
// fail with a reason.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/AI/AIHandler.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/String.h"

namespace fs = std::filesystem;
using namespace Mirovia::EngineCore;

namespace {

using GameTestSupport::CommandResult;
using GameTestSupport::ReadText;

// Splits on '\n' and keeps inner empty lines but drops the empty piece after a final newline, so
// "a\nb\n" and "a\nb" both give {"a", "b"} and empty text gives no lines; the tests compare this
// count with the number of files written.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Each test runs the built tool in its own scratch folder, named after the test and the process id
// so that concurrent runs of the same test do not share files.
class AimwriterToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = GameTestSupport::ToolPath("aimwriter");
    // On skipping, scratch_ is still empty; TearDown checks for that before it removes anything.
    if (!fs::exists(tool_)) GTEST_SKIP() << "aimwriter is not built";
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = fs::path(MIROVIA_TEST_TMP) / "Aimwriter" / (std::string(info->name()) + "_" + std::to_string(getpid()));
    // Removing first means files from an earlier run with the same test name and pid cannot be
    // mistaken for output of this run.
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }

  void TearDown() override {
    // LoadModel initialises the kernel singleton, so it is shut down after every test to keep one
    // test's loaded resources out of the next.
    Kernel::GetInstance()->Shutdown();
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }

  CommandResult Run(const std::string& arguments) {
    // Only the tool path is quoted for the shell; the arguments pass through as given, so callers
    // quote their own paths, as Home does.
    return GameTestSupport::RunCommand("'" + tool_ + "' " + arguments, scratch_.string() + "/");
  }

  // Quoted for the shell. The folder is not made here; the tool creates the folders it writes
  // into.
  std::string Home() const { return "'" + (scratch_ / "home").string() + "'"; }

  // The model as the engine loads it from the scratch home; null when it
  // cannot. The caller releases it.
  AIModel* LoadModel(const std::string& name) {
    Kernel* kernel = Kernel::GetInstance();
    // Init runs on every call; the loop over all models shuts the kernel down between loads so
    // that each call starts fresh.
    if (!kernel->Init(1)) return nullptr;
    // The home directory is given with a trailing '/', as the resource factory is handed a folder
    // prefix.
    kernel->SetHomeDirectory(String(((scratch_ / "home").string() + "/").c_str()));
    Resource* resource = kernel->GetResourceFactory()->GetResource(ResourceType::kAIModel, String(name.c_str()), true);
    // A resource of another type under that name is released and reported as null, so the cast
    // below only ever sees an AIModel.
    if (resource && resource->GetType() != ResourceType::kAIModel) {
      resource->Release();
      return nullptr;
    }
    return static_cast<AIModel*>(resource);
  }

  std::string tool_;
  fs::path scratch_;
};

// What a written model must hold: each registration row, and nothing else.
void ExpectRowsOf(const AIModel& model, const char* compiledName) {
  const int32_t entry = FindCompiledAIModel(compiledName);
  // An ASSERT inside this void helper ends only the helper; the calling test records the failure
  // and carries on.
  ASSERT_GE(entry, 0);
  const uint32_t index = static_cast<uint32_t>(entry);
  uint32_t variables = 0;
  if (auto getter = GetCompiledAIModelVariableTableGetter(index)) {
    // The variable table ends at the first row of type 0. Counting each row lets the check below
    // require that the model holds exactly these variables and no extras.
    for (const CompiledAIVariableRow* row = getter(); row->type != 0; ++row, ++variables) {
      uint32_t at = 0;
      ASSERT_TRUE(model.FindVariable(row->name, at)) << row->name;
      EXPECT_EQ(row->type, model.GetVariableDefault(at).GetType()) << row->name;
    }
  }
  // Runs even when the table getter is null; in that case the model must have no variables.
  EXPECT_EQ(variables, model.GetVariableCount());
  uint32_t states = 0;
  if (auto getter = GetCompiledAIModelStateTableGetter(index)) {
    // The state and handler tables end at the first row with an empty name.
    for (const CompiledAIStateRow* row = getter(); row->name[0]; ++row, ++states) {
      const int32_t at = model.FindState(row->name);
      ASSERT_GE(at, 0) << row->name;
      // Matching the row's loop function shows that the loaded file was bound back to the compiled
      // code, not just parsed.
      EXPECT_EQ(row->onLoop, model.GetStateAt(static_cast<uint32_t>(at))->GetNativeOnLoop()) << "bound " << row->name;
    }
  }
  EXPECT_EQ(states, model.GetStateCount());
  uint32_t handlers = 0;
  if (auto getter = GetCompiledAIModelHandlerTableGetter(index)) {
    for (const CompiledAIHandlerRow* row = getter(); row->name[0]; ++row, ++handlers) {
      const AIHandler* handler = model.FindHandler(row->name);
      ASSERT_NE(handler, nullptr) << row->name;
      EXPECT_EQ(row->handler, handler->GetNativeFunction()) << "bound " << row->name;
      // The custom flag must follow the name rule exactly, and no handler may carry kFlagFromFile.
      EXPECT_EQ(AIModel::IsCustomHandlerName(row->name), handler->IsCustom()) << row->name;
      EXPECT_EQ(0, handler->GetFlags() & AIHandler::kFlagFromFile) << row->name;
    }
  }
  EXPECT_EQ(handlers, model.GetHandlerCount());
  // The model must be tied to the factory registered at this very index.
  EXPECT_EQ(model.GetCompiledFactory(), GetCompiledAIModelFactory(index));
}

TEST_F(AimwriterToolTest, WritesTheSampleUserModelWithItsDefaultsAndInitialState) {
  const CommandResult r = Run("--home " + Home() + " --state SampleUser=stRunning --set SampleUser.nLogInterval=12.5 SampleUser");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const fs::path file = scratch_ / "home" / "Resources" / "AIModels" / "SampleUser.aim";
  // Standard output is exactly the written path followed by one newline, with nothing from the
  // engine's log.
  EXPECT_EQ(file.string() + "\n", r.out);
  EXPECT_TRUE(r.err.empty()) << r.err;

  // Tag "BwX" (length-prefixed) then the version the engine writes.
  const std::string bytes = ReadText(file.string());
  // Eight bytes at least, so that the substring and bytes[7] below stay in range.
  ASSERT_GE(bytes.size(), 8u);
  // The explicit length 7 is needed because the literal holds zero bytes; without it the string
  // would end at the first '\0'.
  EXPECT_EQ(std::string("\x03\x00\x00\x00" "BwX", 7), bytes.substr(0, 7));
  EXPECT_EQ(AIModel::kFileVersion, static_cast<uint8_t>(bytes[7]));

  AIModel* model = LoadModel("SampleUser");
  ASSERT_NE(model, nullptr);
  ExpectRowsOf(*model, "SampleUser");
  uint32_t at = 0;
  ASSERT_TRUE(model->FindVariable("nLogInterval", at));
  // 12.5 is exactly representable as a float, so an exact comparison is sound.
  EXPECT_EQ(12.5f, model->GetVariableDefault(at).GetNumberValue());
  ASSERT_TRUE(model->FindVariable("nFrame", at));
  // nFrame was not given on the command line, so it keeps a number's empty value, 0.
  EXPECT_EQ(0.0f, model->GetVariableDefault(at).GetNumberValue());
  EXPECT_STREQ("stRunning", model->GetInitialStateName().GetBuffer());
  model->Release();
}

TEST_F(AimwriterToolTest, WithoutNamesEveryRegisteredModelIsWrittenOnce) {
  const CommandResult r = Run("--home " + Home());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::set<std::string> names;
  // The set drops duplicate registrations, matching the tool, which writes each name once; hence
  // one output line per distinct name.
  for (uint32_t i = 0; i < GetCompiledAIModelCount(); ++i) names.insert(GetCompiledAIModelName(i));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.size(), SplitLines(r.out).size()) << r.out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::exists(scratch_ / "home" / "Resources" / "AIModels" / (name + ".aim")));
    AIModel* model = LoadModel(name);
    ASSERT_NE(model, nullptr);
    ExpectRowsOf(*model, name.c_str());
    // The first state row starts the model unless told otherwise.
    const CompiledAIStateRow* states =
        GetCompiledAIModelStateTableGetter(static_cast<uint32_t>(FindCompiledAIModel(name.c_str())))();
    // The expected initial state is the first row's name, or "" when the state table is empty.
    EXPECT_STREQ(states && states[0].name[0] ? states[0].name : "", model->GetInitialStateName().GetBuffer());
    model->Release();
    Kernel::GetInstance()->Shutdown();
  }
}

TEST_F(AimwriterToolTest, AFolderInTheNameGoesBeforeTheResourcesFolder) {
  // The --set key carries the folder as well, since options are matched against the full model
  // name as written.
  const CommandResult r = Run("--home " + Home() + " --set Level1/SampleUser.nLogInterval=3 Level1/SampleUser");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(fs::exists(scratch_ / "home" / "Level1" / "Resources" / "AIModels" / "SampleUser.aim")) << r.out;
  AIModel* model = LoadModel("Level1/SampleUser");
  ASSERT_NE(model, nullptr);
  // The file sits under Level1 but binds to the compiled model named by the part after the last
  // '/'.
  EXPECT_NE(nullptr, model->GetCompiledFactory()) << "bound by its short name";
  uint32_t at = 0;
  ASSERT_TRUE(model->FindVariable("nLogInterval", at));
  EXPECT_EQ(3.0f, model->GetVariableDefault(at).GetNumberValue());
  model->Release();
}

TEST_F(AimwriterToolTest, ListPrintsTheRegisteredNames) {
  // --list needs no --home.
  const CommandResult r = Run("--list");
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < GetCompiledAIModelCount(); ++i) expected.push_back(GetCompiledAIModelName(i));
  // A vector, not a set: the listing keeps registration order and every entry, duplicates
  // included.
  EXPECT_EQ(expected, SplitLines(r.out));
}

TEST_F(AimwriterToolTest, CommandLinesItCannotFollow) {
  // Status 2 marks a command line that could not be parsed; status 1 marks a parsed request that
  // failed, such as an unknown model, state or variable, a bad value, or an option aimed at a
  // model that is not written.
  const struct {
    std::string arguments;
    int status;
    std::string reason;
  } cases[] = {
      {"SampleUser", 2, "--home is missing"},
      {"--home", 2, "missing value after --home"},
      {"--home " + Home() + " --frames 3", 2, "unknown option --frames"},
      {"--home " + Home() + " --state SampleUser SampleUser", 2, "--state takes MODEL=STATE"},
      {"--home " + Home() + " --set SampleUser=3 SampleUser", 2, "--set takes MODEL.VARIABLE=VALUE"},
      {"--home " + Home() + " NoSuchModel", 1, "no compiled model is registered as NoSuchModel"},
      {"--home " + Home() + " --state SampleUser=stFlying SampleUser", 1, "SampleUser: the model has no state stFlying"},
      {"--home " + Home() + " --set SampleUser.nSpeed=2 SampleUser", 1, "SampleUser: the model has no variable nSpeed"},
      {"--home " + Home() + " --set SampleUser.nLogInterval=often SampleUser", 1,
       "SampleUser: variable nLogInterval: 'often' is not a number"},
      {"--home " + Home() + " --set SampleUser.nLogInterval= SampleUser", 1,
       "SampleUser: variable nLogInterval: '' is not a number"},
      {"--home " + Home() + " --set Other.nLogInterval=3 SampleUser", 1, "--set names Other, which is not written"},
      {"--home " + Home() + " --state Other=stRunning SampleUser", 1, "--state names Other, which is not written"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Run(c.arguments);
    EXPECT_EQ(c.status, r.status) << c.arguments;
    // Only a substring is checked, because usage errors append the usage text after the reason.
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.arguments << " -> " << r.err;
    // Empty stdout shows that no path was printed, so no file was reported as written.
    EXPECT_TRUE(r.out.empty()) << c.arguments << ": nothing written " << r.out;
  }
  // Checked after every case: none of the refused runs, including those that name SampleUser, left
  // its file behind.
  EXPECT_FALSE(fs::exists(scratch_ / "home" / "Resources" / "AIModels" / "SampleUser.aim"))
      << "a refused model leaves no file";
}

}  // namespace
