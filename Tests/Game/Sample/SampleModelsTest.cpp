// The sample game's compiled models: every model file of the library that
// holds them registered itself before main, exactly once, under the name of
// its file.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "HighLevel/AI/CompiledAIModel.h"

using namespace Mirovia::EngineCore;

namespace {

// The models of the library, from its file names (set by the build).
std::vector<std::string> LibraryModelNames() {
  std::vector<std::string> names;
  std::istringstream list(MIROVIA_SAMPLE_MODEL_NAMES);
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < GetCompiledAIModelCount(); ++i) {
    const char* name = GetCompiledAIModelName(i);
    names.push_back(name ? name : "<null>");
  }
  return names;
}

TEST(SampleModelsTest, EveryModelOfTheLibraryRegistered) {
  std::vector<std::string> expected = LibraryModelNames();
  ASSERT_FALSE(expected.empty()) << "the sample game has at least its user model";
  EXPECT_NE(std::find(expected.begin(), expected.end(), "SampleUser"), expected.end());

  // Only the sample's models are linked into this program.
  std::vector<std::string> registered = RegisteredNames();
  std::sort(expected.begin(), expected.end());
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(expected, registered);
  EXPECT_EQ(expected.size(), GetCompiledAIModelCount());
}

TEST(SampleModelsTest, EachModelHasItsTablesAndMakesAnInstance) {
  for (const std::string& name : LibraryModelNames()) {
    SCOPED_TRACE(name);
    const int32_t entry = FindCompiledAIModel(name.c_str());
    ASSERT_GE(entry, 0);
    const uint32_t index = static_cast<uint32_t>(entry);
    ASSERT_NE(GetCompiledAIModelFactory(index), nullptr);
    ASSERT_NE(GetCompiledAIModelHandlerTableGetter(index), nullptr);
    const CompiledAIHandlerRow* handlers = GetCompiledAIModelHandlerTableGetter(index)();
    ASSERT_NE(handlers, nullptr);
    EXPECT_TRUE(handlers[0].name && handlers[0].name[0] && handlers[0].handler) << "at least one handler";
    CompiledAIModel* model = GetCompiledAIModelFactory(index)();
    ASSERT_NE(model, nullptr);
    delete model;
  }
}

}  // namespace
