// The engine's script value: deep copies, the file form round trip, and
// loading damaged or hostile data without running away.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLObject.h"
#include "LowLevel/Core/File.h"

namespace {

using namespace Mirovia::EngineCore;

std::string ScratchPath(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(MIROVIA_TEST_TMP) / "AIVariable";
  std::filesystem::create_directories(dir);
  return (dir / (std::string(name) + "_" + std::to_string(getpid()) + ".bin")).string();
}

void WriteRaw(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void PushU32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// Saves the value to a file and loads it back into a fresh one.
AIVariable RoundTrip(const AIVariable& value, std::vector<uint8_t>* savedBytes = nullptr) {
  const std::string path = ScratchPath("roundtrip");
  {
    File file;
    EXPECT_TRUE(file.OpenForWriting(String(path.c_str()), true));
    EXPECT_TRUE(value.Save(file));
    file.Close();
  }
  if (savedBytes) {
    FILE* raw = std::fopen(path.c_str(), "rb");
    uint8_t buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), raw)) > 0;) {
      savedBytes->insert(savedBytes->end(), buffer, buffer + n);
    }
    std::fclose(raw);
  }
  AIVariable loaded;
  File file;
  EXPECT_TRUE(file.OpenForReading(String(path.c_str()), true));
  EXPECT_TRUE(loaded.Load(file));
  EXPECT_FALSE(file.HasError());
  EXPECT_TRUE(file.IsAtEnd());
  file.Close();
  std::filesystem::remove(path);
  return loaded;
}

TEST(AIVariableTest, ScalarsRoundTripInTheirFileForm) {
  AIVariable number;
  number.SetNumberValue(2.5f);
  std::vector<uint8_t> bytes;
  AIVariable back = RoundTrip(number, &bytes);
  EXPECT_EQ(back.GetType(), AIVariable::kTypeNumber);
  EXPECT_EQ(back.GetNumberValue(), 2.5f);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0x00, 0x00, 0x20, 0x40}));

  AIVariable text;
  text.SetStringValue("abc");
  bytes.clear();
  back = RoundTrip(text, &bytes);
  EXPECT_STREQ(back.GetStringValue().GetBuffer(), "abc");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 3, 0, 0, 0, 'a', 'b', 'c'}));

  AIVariable flag;
  flag.SetBooleanValue(true);
  bytes.clear();
  EXPECT_TRUE(RoundTrip(flag, &bytes).GetBooleanValue());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 1}));

  // Object values are not saved: an empty reference comes back.
  AIVariable object;
  object.SetObjectValue(7, 0x80000009u);
  bytes.clear();
  back = RoundTrip(object, &bytes);
  EXPECT_EQ(back.GetType(), AIVariable::kTypeObject);
  EXPECT_EQ(back.GetObjectID(), 0u);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5}));

  bytes.clear();
  EXPECT_EQ(RoundTrip(AIVariable(), &bytes).GetType(), AIVariable::kTypeNil);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0}));
}

TEST(AIVariableTest, TablesRoundTripInOrderWithNestedTables) {
  AIVariable table;
  table.SetType(AIVariable::kTypeTable);
  AIVariable element;
  element.SetNumberValue(1.0f);
  table.GetTableValue()->Add(element);
  element.SetStringValue("two");
  table.GetTableValue()->Add(element);
  element.SetType(AIVariable::kTypeTable);
  AIVariable inner;
  inner.SetBooleanValue(true);
  element.GetTableValue()->Add(inner);
  table.GetTableValue()->Add(element);

  const AIVariable back = RoundTrip(table);
  ASSERT_EQ(back.GetType(), AIVariable::kTypeTable);
  const AIVariable::Table& items = *back.GetTableValue();
  ASSERT_EQ(items.GetCount(), 3u);
  EXPECT_EQ(items[0].GetNumberValue(), 1.0f);
  EXPECT_STREQ(items[1].GetStringValue().GetBuffer(), "two");
  ASSERT_EQ(items[2].GetType(), AIVariable::kTypeTable);
  ASSERT_EQ(items[2].GetTableValue()->GetCount(), 1u);
  EXPECT_TRUE((*items[2].GetTableValue())[0].GetBooleanValue());
}

TEST(AIVariableTest, XMLValuesSaveTheirTextAndParseItBack) {
  AIVariable xml;
  xml.SetType(AIVariable::kTypeXML);
  ASSERT_TRUE(xml.GetXMLValue()->CreateFromString("<root><item a=\"1\"/></root>"));
  const AIVariable back = RoundTrip(xml);
  ASSERT_EQ(back.GetType(), AIVariable::kTypeXML);
  XMLNode* root = back.GetXMLValue()->GetRootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetName().GetBuffer(), "root");
}

TEST(AIVariableTest, CopiesAreDeepAndCarryTheFlagsAndStatus) {
  AIVariable source;
  source.SetType(AIVariable::kTypeTable);
  AIVariable text;
  text.SetStringValue("kept");
  source.GetTableValue()->Add(text);
  source.SetFlags(3);
  source.SetStatus(0x1234);

  AIVariable copy;
  copy.SetNumberValue(9.0f);
  copy = source;
  (*source.GetTableValue())[0].SetStringValue("changed");
  source.GetTableValue()->Add(text);
  ASSERT_EQ(copy.GetTableValue()->GetCount(), 1u);
  EXPECT_STREQ((*copy.GetTableValue())[0].GetStringValue().GetBuffer(), "kept");
  EXPECT_EQ(copy.GetFlags(), 3);
  EXPECT_EQ(copy.GetStatus(), 0x1234);

  AIVariable hash;
  hash.SetType(AIVariable::kTypeHashTable);
  hash.GetHashTableValue()->Add("k", text);
  AIVariable hashCopy(hash);
  hash.GetHashTableValue()->Find("k")->SetStringValue("other");
  EXPECT_STREQ(hashCopy.GetHashTableValue()->Find("k")->GetStringValue().GetBuffer(), "kept");

  AIVariable object;
  object.SetObjectValue(4, 5);
  AIVariable objectCopy(object);
  EXPECT_EQ(objectCopy.GetObjectSceneID(), 4u);
  EXPECT_EQ(objectCopy.GetObjectID(), 5u);

  // Changing the type frees the old payload; the same type keeps it.
  copy.SetType(AIVariable::kTypeTable);
  EXPECT_EQ(copy.GetTableValue()->GetCount(), 1u);
  copy.SetStringValue("");
  EXPECT_EQ(copy.GetStringValue().GetLength(), 0u);
  EXPECT_EQ(copy.GetTableValue(), nullptr);
  const AIVariable& alias = copy;
  copy = alias;
  EXPECT_EQ(copy.GetType(), AIVariable::kTypeString);
}

TEST(AIVariableTest, DeeplyNestedTablesStopAtTheDepthLimit) {
  // 10,000 tables, each the only element of the one before it.
  const int depth = 10000;
  std::vector<uint8_t> bytes;
  std::vector<size_t> sections;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(4);
    PushU32(bytes, 1);
    sections.push_back(bytes.size());
    PushU32(bytes, 0);
  }
  bytes.push_back(0);
  for (size_t k = sections.size(); k-- > 0;) {
    const uint32_t size = uint32_t(bytes.size() - sections[k] - 4);
    for (int i = 0; i < 4; ++i) bytes[sections[k] + i] = uint8_t(size >> (8 * i));
  }
  const std::string path = ScratchPath("deep");
  WriteRaw(path, bytes);
  File file;
  ASSERT_TRUE(file.OpenForReading(String(path.c_str()), true));
  AIVariable value;
  EXPECT_TRUE(value.Load(file));
  EXPECT_FALSE(file.HasError());
  file.Close();
  std::filesystem::remove(path);

  uint32_t levels = 0;
  for (const AIVariable* v = &value; v && v->GetType() == AIVariable::kTypeTable; ++levels) {
    v = v->GetTableValue()->GetCount() ? &(*v->GetTableValue())[0] : nullptr;
  }
  EXPECT_EQ(levels, AIVariable::kMaxLoadDepth);
}

TEST(AIVariableTest, AHugeTableCountOnShortDataEndsAtOnce) {
  std::vector<uint8_t> bytes = {4};
  PushU32(bytes, 0xFFFFFFFFu);
  PushU32(bytes, 2);
  bytes.push_back(3);
  bytes.push_back(1);
  const std::string path = ScratchPath("huge");
  WriteRaw(path, bytes);
  File file;
  ASSERT_TRUE(file.OpenForReading(String(path.c_str()), true));
  AIVariable value;
  EXPECT_TRUE(value.Load(file));
  EXPECT_TRUE(file.HasError());
  file.Close();
  std::filesystem::remove(path);
  ASSERT_EQ(value.GetType(), AIVariable::kTypeTable);
  ASSERT_EQ(value.GetTableValue()->GetCount(), 1u);
  EXPECT_TRUE((*value.GetTableValue())[0].GetBooleanValue());
}

}  // namespace
