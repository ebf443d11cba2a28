// Resource names completed with the calling model's directory, and the block
// of API constants.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/API/AIScriptAPIFunctions.h"
#include "QVXX/QVXXAIEngineAPI.h"

namespace {

using namespace Mirovia::EngineCore;

// A name that contains a slash is kept as given. A plain name is prefixed with the model's
// directory, meaning its name up to and including the last slash. For example, "Tex" with
// "World/Levels/Boss" gives "World/Levels/Tex", and "" with "Levels/Boss" gives "Levels/". A model
// with no slash, or no model at all, leaves the name unchanged.
TEST(AIScriptAPIFunctionsTest, BuildFullResourceNamePutsPlainNamesInTheModelsDirectory) {
  struct Case {
    const char* name;
    const char* model;  // null: no model
    const char* expected;
  };
  const Case cases[] = {
      {"Shared/Tex", "Levels/Boss", "Shared/Tex"},
      {"Shared/Tex", "Boss", "Shared/Tex"},
      {"Tex", "Levels/Boss", "Levels/Tex"},
      {"Tex", "Boss", "Tex"},
      {"", "Levels/Boss", "Levels/"},
      {"", "Boss", ""},
      {"Tex", "World/Levels/Boss", "World/Levels/Tex"},
      {"/Tex", "Levels/Boss", "/Tex"},
      {"Tex", nullptr, "Tex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + (c.model ? c.model : "no model"));
    Resource* resource = nullptr;
    AIModel* model = nullptr;
    if (c.model) {
      // Each case makes its own model, named after the case, and releases it at the end of the
      // loop body.
      ASSERT_TRUE(AIModel::Create(resource));
      model = static_cast<AIModel*>(resource);
      model->SetName(String(c.model));
    }
    const String full = AIScriptAPIBuildFullResourceName(String(c.name), model);
    EXPECT_STREQ(full.GetBuffer(), c.expected);
    if (resource) resource->Release();
  }
}

// Reinterprets the bits through memcpy, so expected constants are compared bit-exactly rather than
// through a rounded decimal literal.
float BitsToFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

TEST(AIScriptAPIFunctionsTest, TheConstantBlockHoldsNumbersAndOneNil) {
  InitScriptAPIConstants();  // again: defining them twice changes nothing
  uint32_t nils = 0;
  std::set<float> numbers;
  // Every constant must be either nil or a number, and exactly one of them is nil. The numbers go
  // into a set, so a count of 1 below means "present".
  for (const QVXX::AIVariable& constant : QVXX::APIConstants) {
    if (constant.IsNil()) {
      ++nils;
      continue;
    }
    ASSERT_TRUE(constant.IsNumber());
    numbers.insert(constant.GetRawNumberValue());
  }
  EXPECT_EQ(nils, 1u);
  EXPECT_TRUE(QVXX::APINil.IsNil());

  // The first ten entries are fixed by position.
  const float firstTen[] = {0, 1, 2, 3, 4, 0, 1, 1, 2, 3};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(QVXX::APIConstants[i].GetRawNumberValue(), firstTen[i]) << i;

  // Presence only: these values may sit anywhere in the block, and duplicates collapse in the set.
  for (float mask : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 128.0f, 256.0f, 512.0f}) EXPECT_EQ(numbers.count(mask), 1u) << mask;
  for (int code = 0; code <= 115; ++code) EXPECT_EQ(numbers.count(float(code)), 1u) << code;
  for (int negative = -1; negative >= -9; --negative) EXPECT_EQ(numbers.count(float(negative)), 1u) << negative;
  EXPECT_EQ(numbers.count(5354.0f), 1u);

  // The three math constants are checked at their named indices against exact bit patterns. The
  // last line shows that the epsilon pattern equals 1e-6f.
  EXPECT_EQ(QVXX::APIConstants[QVXX::kAPIConstantMathInfinity].GetRawNumberValue(), BitsToFloat(0x7F7FFFFFu));
  EXPECT_EQ(QVXX::APIConstants[QVXX::kAPIConstantMathEpsilon].GetRawNumberValue(), BitsToFloat(0x358637BDu));
  EXPECT_EQ(QVXX::APIConstants[QVXX::kAPIConstantMathPi].GetRawNumberValue(), BitsToFloat(0x40490FDBu));
  EXPECT_EQ(BitsToFloat(0x358637BDu), 1e-6f);
}

}  // namespace
