// Script resources: header parsing and rewriting, loading that reads nothing,
// saving with completed line ends, and the kernel's script API object.

#include "HighLevel/Scripting/Script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/Scripting/AIScriptAPI.h"
#include "HighLevel/Scripting/ScriptAPI.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;

// Copies exactly GetCharacterCount characters, so comparisons do not depend on a terminator.
std::string Text(const String& s) { return std::string(s.GetBuffer(), s.GetCharacterCount()); }

// From the cases: the name runs from after the first dot to the "(", trimmed of trailing spaces;
// "function" is case-sensitive and needs a following space, a space after the dot fails, and only
// the first header counts.
TEST(ScriptTest, TheFunctionNameIsReadFromTheFirstHeader) {
  const struct {
    const char* text;
    bool found;
    const char* name;
  } cases[] = {
      {"function M.onInit()\nend", true, "onInit"},
      {"function M.onInit  ( a, b )\nend", true, "onInit"},
      {"function a.b.c()", true, "b.c"},
      {"function M.f(a b)", true, "f"},
      {"-- doc\nfunction M.first()\nend\nfunction M.second()\nend", true, "first"},
      {"function M.noParenthesis\nend", false, ""},
      {"function M.(x)", false, ""},
      {"function M. f()", false, ""},
      {"function noDot()", false, ""},
      {"functionM.f()", false, ""},
      {"Function M.f()", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // Starting from "stale" shows that the out parameter is overwritten, and left empty on
    // failure.
    String name("stale");
    EXPECT_EQ(Script::ParseFunctionName(String(c.text), name), c.found) << c.text;
    EXPECT_EQ(Text(name), c.name) << c.text;
  }
}

// The rewrite replaces the text between "function " and the first dot, even where
// ParseFunctionName fails ("noParenthesis") or the table is empty (".f"); without a dot nothing
// changes.
TEST(ScriptTest, RewritingTheTableChangesOnlyTheFirstHeader) {
  const struct {
    const char* text;
    const char* table;
    bool rewritten;
    const char* result;
  } cases[] = {
      {"function Old.onInit ( )\n  log.message(\"x\")\nend\nfunction Old.f()\nend", "NewModel", true,
       "function NewModel.onInit ( )\n  log.message(\"x\")\nend\nfunction Old.f()\nend"},
      {"-- header below\nfunction A.b.c()", "Z", true, "-- header below\nfunction Z.b.c()"},
      {"function .f()", "T", true, "function T.f()"},
      {"function M.noParenthesis", "T", true, "function T.noParenthesis"},
      {"function noDot()", "T", false, "function noDot()"},
      {"no header here.", "T", false, "no header here."},
      {"", "T", false, ""},
  };
  for (const auto& c : cases) {
    // Create returns the new script through its out parameter; the test owns it and releases it at
    // the end of each case.
    Script* script = nullptr;
    {
      Resource* resource = nullptr;
      ASSERT_TRUE(Script::Create(resource));
      script = static_cast<Script*>(resource);
    }
    script->SetSourceText(String(c.text));
    EXPECT_EQ(script->SetFunctionTable(String(c.table)), c.rewritten) << c.text;
    EXPECT_EQ(Text(script->GetSourceText()), c.result) << c.text;
    String before;
    String after;
    // Both the found flag and the name must match before and after the rewrite.
    EXPECT_EQ(Script::ParseFunctionName(String(c.text), before), script->GetFunctionName(after));
    EXPECT_EQ(Text(before), Text(after)) << "the function name survives";
    script->Release();
  }
}

// A running kernel in a scratch home with scripts creatable by the factory.
class ScriptFileTest : public testing::Test {
 protected:
  void SetUp() override {
    group_ = "ScriptTest_" + std::to_string(getpid());
    home_ = KernelTestSupport::MakeScratchDirectory(group_.c_str());
    kernel_ = Kernel::GetInstance();
    ASSERT_TRUE(kernel_->Init(1));
    kernel_->SetHomeDirectory(home_.c_str());
    // The global registration is saved here and restored in TearDown so the Script factory entry
    // does not outlast the test.
    previousKind_ = ResourceFactory::GetKind(ResourceType::kScript);
    ResourceFactory::RegisterKind(ResourceType::kScript, &Script::Create);
    factory_ = kernel_->GetResourceFactory();
    ASSERT_NE(factory_, nullptr);
  }
  void TearDown() override {
    kernel_->Shutdown();
    ResourceFactory::RegisterKind(ResourceType::kScript, previousKind_);
    std::filesystem::remove_all(std::filesystem::path(MIROVIA_TEST_TMP) / group_);
  }

  Script* GetScript(const char* name) {
    return static_cast<Script*>(factory_->GetResource(ResourceType::kScript, String(name), false));
  }
  // home_ is joined to relative without a separator, so home_ must end in one.
  std::string ReadHomeFile(const std::string& relative) {
    std::ifstream file(home_ + relative, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
  }

  std::string group_;
  std::string home_;
  Kernel* kernel_ = nullptr;
  ResourceFactory* factory_ = nullptr;
  ResourceFactory::CreateFunction previousKind_ = nullptr;
};

TEST_F(ScriptFileTest, LoadingReadsNoFileAndSucceedsForAnyName) {
  LogCapture log;
  // No file of this name exists, yet the script comes back loaded and saveable with empty text and
  // no warning.
  Script* script = GetScript("Nowhere_Function_f");
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(log.Warnings().empty());
  EXPECT_EQ(script->GetType(), ResourceType::kScript);
  EXPECT_TRUE(script->HasFlag(Resource::kFlagSaveable));
  EXPECT_TRUE(script->HasFlag(Resource::kFlagLoaded));
  EXPECT_TRUE(script->GetSourceText().IsEmpty());

  // Load frees the compiled chunk and keeps the text; Reload empties both.
  script->SetSourceText(String("function M.f()\nend"));
  // Filling the chunk makes Load's effect visible: a capacity of 0 means the buffer was freed, not
  // only emptied.
  ASSERT_TRUE(script->GetChunk().AppendBytes(4, "\x1bLua"));
  EXPECT_TRUE(script->Load());
  EXPECT_EQ(script->GetChunk().GetCapacity(), 0u);
  EXPECT_EQ(script->GetChunk().GetSize(), 0u);
  EXPECT_EQ(Text(script->GetSourceText()), "function M.f()\nend");
  ASSERT_TRUE(script->GetChunk().AppendBytes(4, "\x1bLua"));
  // Unlike Load, Reload also empties the source text.
  EXPECT_TRUE(script->Reload());
  EXPECT_TRUE(script->GetSourceText().IsEmpty());
  EXPECT_EQ(script->GetChunk().GetCapacity(), 0u);
  script->Release();
}

TEST_F(ScriptFileTest, SavingCompletesLoneCarriageReturns) {
  const struct {
    const char* name;
    const char* text;
    const char* saved;
  } cases[] = {
      {"M_Function_mixed", "a\rb\r\nc\nd\r", "a\r\nb\r\nc\nd\r\n"},
      {"M_Function_returns", "\r\r\r\n", "\r\n\r\n\r\n"},
      {"M_Function_unix", "function M.f()\n  return 1\nend\n", "function M.f()\n  return 1\nend\n"},
      {"M_Function_empty", "", ""},
  };
  // Without its folder the file cannot be created.
  {
    Script* script = GetScript("M_Function_early");
    ASSERT_NE(script, nullptr);
    LogCapture log;
    // Resources/Scripts does not exist yet, so saving fails and the warning names the script.
    EXPECT_FALSE(script->Save());
    EXPECT_TRUE(log.HasWarning("Could not save script 'M_Function_early'"));
    script->Release();
  }
  std::filesystem::create_directories(home_ + "Resources/Scripts");
  for (const auto& c : cases) {
    Script* script = GetScript(c.name);
    ASSERT_NE(script, nullptr);
    script->SetSourceText(String(c.text));
    EXPECT_TRUE(script->Save()) << c.name;
    // Scripts are saved as Resources/Scripts/<name>.lua under the home directory.
    const std::string relative = std::string("Resources/Scripts/") + c.name + ".lua";
    ASSERT_TRUE(std::filesystem::exists(home_ + relative)) << c.name;
    EXPECT_EQ(ReadHomeFile(relative), c.saved) << c.name;
    // The script keeps its completed text.
    EXPECT_EQ(Text(script->GetSourceText()), c.saved) << c.name;
    script->Release();
  }
}

// A script made directly by Create has no file name; Save logs two warnings and does not touch the
// text.
TEST_F(ScriptFileTest, SavingWithoutANameFailsAndLeavesTheText) {
  Resource* resource = nullptr;
  ASSERT_TRUE(Script::Create(resource));
  Script* script = static_cast<Script*>(resource);
  script->SetSourceText(String("a\rb"));
  LogCapture log;
  EXPECT_FALSE(script->Save());
  EXPECT_TRUE(log.HasWarning("Trying to save a resource with no file name"));
  EXPECT_TRUE(log.HasWarning("Could not save script ''"));
  EXPECT_EQ(Text(script->GetSourceText()), "a\rb");
  script->Release();
}

TEST(ScriptMemoryTest, CreationRefusedByTheAllocatorIsLoggedAndReleaseFreesEverything) {
  {
    // A warm-up pass through every step below, so pools created on first use are already in the
    // baseline.
    Resource* warm = nullptr;
    ASSERT_TRUE(Script::Create(warm));
    // Every step below once, so the string manager's pools exist before the
    // baseline is taken.
    static_cast<Script*>(warm)->SetSourceText(String("function M.f()"));
    static_cast<Script*>(warm)->SetFunctionTable(String("Longer"));
    static_cast<Script*>(warm)->GetChunk().AppendBytes(3, "abc");
    warm->Release();
  }
  // After the same cycle the count must be back at the baseline, so Release frees the text, the
  // rewritten text and the chunk.
  const uint32_t baseline = Memory::GetAllocationCount();
  Resource* resource = nullptr;
  ASSERT_TRUE(Script::Create(resource));
  Script* script = static_cast<Script*>(resource);
  script->SetSourceText(String("function M.f()"));
  ASSERT_TRUE(script->SetFunctionTable(String("Longer")));
  ASSERT_TRUE(script->GetChunk().AppendBytes(3, "abc"));
  script->Release();
  EXPECT_EQ(Memory::GetAllocationCount(), baseline);

  LogCapture log;
  // Only the next allocation fails; resource is preset to a nonzero value to show that Create
  // writes nullptr and logs exactly one error.
  Memory::FailNextAllocations(1);
  resource = reinterpret_cast<Resource*>(uintptr_t(1));
  EXPECT_FALSE(Script::Create(resource));
  EXPECT_EQ(resource, nullptr);
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_EQ(log.Errors()[0], "Not enough memory to allocate script");
}

TEST(ScriptAPITest, TheKernelsScriptAPIHoldsNoPackages) {
  // Built with MIROVIA_NEW in kMemoryAI; its package list starts empty and accepts a null entry.
  ScriptAPI* api = MIROVIA_NEW(AIScriptAPI, kMemoryAI);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->GetPackages().GetCount(), 0u);
  ASSERT_NE(api->GetPackages().Add(nullptr), ScriptAPI::PackageList::kInvalidIndex);
  EXPECT_EQ(api->GetPackages().GetCount(), 1u);
  // Destroyed through the base, as the kernel holds it.
  api->~ScriptAPI();
  // The size passed is that of AIScriptAPI, the type that was allocated, not of the base.
  Memory::Free(api, sizeof(AIScriptAPI));
}

}  // namespace
