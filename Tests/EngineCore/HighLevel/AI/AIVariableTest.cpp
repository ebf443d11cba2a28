// The engine's script value: deep copies, the file form round trip, object
// references resolved through the current game, assignment from a part of
// itself, and loading damaged or hostile data without running away.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Model/ObjectModel.h"
#include "HighLevel/Model/ObjectModelFactory.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLObject.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ResourceFactory.h"

namespace {

using namespace Mirovia::EngineCore;

// Builds a per-process file name under the test temporary directory, creating the directory on
// each call. The pid keeps parallel test processes apart. Within one process the same name gives
// the same path, so each caller removes its file when done.
std::string ScratchPath(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(MIROVIA_TEST_TMP) / "AIVariable";
  std::filesystem::create_directories(dir);
  return (dir / (std::string(name) + "_" + std::to_string(getpid()) + ".bin")).string();
}

// Writes the bytes exactly as given, so a test can hand the loader any layout it likes. A failed
// ASSERT here returns only from this helper, not from the calling test. An empty vector leaves an
// empty file because the write is skipped.
void WriteRaw(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Appends the value little-endian, lowest byte first; 0x12345678 becomes 78 56 34 12, the order
// the file form uses for counts, lengths and section sizes.
void PushU32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// Saves the value to a file and loads it back into a fresh one.
AIVariable RoundTrip(const AIVariable& value, std::vector<uint8_t>* savedBytes = nullptr) {
  // Every caller shares the one "roundtrip" path, and the file is removed before returning.
  const std::string path = ScratchPath("roundtrip");
  {
    File file;
    EXPECT_TRUE(file.OpenForWriting(String(path.c_str()), true));
    EXPECT_TRUE(value.Save(file));
    file.Close();
  }
  // Reads the saved file back in 256-byte chunks so callers can compare the exact file form.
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
  // Together with IsAtEnd this requires Load to consume exactly what Save wrote: no read past the
  // end and no bytes left over.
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
  // Type byte 1, then the float's IEEE-754 bits little-endian: 2.5f is 0x40200000, written 00 00
  // 20 40.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0x00, 0x00, 0x20, 0x40}));

  AIVariable text;
  text.SetStringValue("abc");
  bytes.clear();
  back = RoundTrip(text, &bytes);
  EXPECT_STREQ(back.GetStringValue().GetBuffer(), "abc");
  // Type byte 2, a four-byte length of 3, then the characters with no terminator.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 3, 0, 0, 0, 'a', 'b', 'c'}));

  AIVariable flag;
  flag.SetBooleanValue(true);
  bytes.clear();
  EXPECT_TRUE(RoundTrip(flag, &bytes).GetBooleanValue());
  // Type byte 3 and a single byte for the flag.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 1}));

  // Object values are not saved: an empty reference comes back.
  AIVariable object;
  object.SetObjectValue(7, 0x80000009u);
  bytes.clear();
  back = RoundTrip(object, &bytes);
  EXPECT_EQ(back.GetType(), AIVariable::kTypeObject);
  EXPECT_EQ(back.GetObjectID(), 0u);
  // Only the type byte 5 is written, so the scene and object IDs are lost and the loaded reference
  // holds 0.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5}));

  bytes.clear();
  // A nil value is the lone type byte 0.
  EXPECT_EQ(RoundTrip(AIVariable(), &bytes).GetType(), AIVariable::kTypeNil);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0}));
}

TEST(AIVariableTest, TablesRoundTripInOrderWithNestedTables) {
  AIVariable table;
  table.SetType(AIVariable::kTypeTable);
  AIVariable element;
  element.SetNumberValue(1.0f);
  // Add stores its own copy, which is why the same element can be changed and added again below.
  table.GetTableValue()->Add(element);
  element.SetStringValue("two");
  table.GetTableValue()->Add(element);
  // Switching the element from string to table gives it a fresh, empty table, which then receives
  // the single boolean.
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
  // The expected root name after loading shows that the value is rebuilt by parsing the saved
  // text, not by keeping the parsed tree.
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
  // The destination held a number; assignment replaces its type and payload and also copies the
  // flags and status.
  copy = source;
  (*source.GetTableValue())[0].SetStringValue("changed");
  // The source is changed and grown only after copying, so the copy's single "kept" element proves
  // the table was copied deeply rather than shared.
  source.GetTableValue()->Add(text);
  ASSERT_EQ(copy.GetTableValue()->GetCount(), 1u);
  EXPECT_STREQ((*copy.GetTableValue())[0].GetStringValue().GetBuffer(), "kept");
  EXPECT_EQ(copy.GetFlags(), 3);
  EXPECT_EQ(copy.GetStatus(), 0x1234);

  AIVariable hash;
  hash.SetType(AIVariable::kTypeHashTable);
  hash.GetHashTableValue()->Add("k", text);
  // The copy constructor copies hash tables deeply too: changing the source entry afterwards
  // leaves the copy's "kept" string alone.
  AIVariable hashCopy(hash);
  hash.GetHashTableValue()->Find("k")->SetStringValue("other");
  EXPECT_STREQ(hashCopy.GetHashTableValue()->Find("k")->GetStringValue().GetBuffer(), "kept");

  // Without a game no object is found: a copy holds the empty reference.
  AIVariable object;
  // With no current game the copy keeps the object type but both IDs come back as 0.
  object.SetObjectValue(4, 5);
  AIVariable objectCopy(object);
  EXPECT_EQ(objectCopy.GetType(), AIVariable::kTypeObject);
  EXPECT_EQ(objectCopy.GetObjectSceneID(), 0u);
  EXPECT_EQ(objectCopy.GetObjectID(), 0u);

  // Changing the type frees the old payload; the same type keeps it.
  copy.SetType(AIVariable::kTypeTable);
  // Setting the type the value already has keeps the existing table with its one element.
  EXPECT_EQ(copy.GetTableValue()->GetCount(), 1u);
  // Moving to the string type frees the table, so GetTableValue returns null afterwards.
  copy.SetStringValue("");
  EXPECT_EQ(copy.GetStringValue().GetLength(), 0u);
  EXPECT_EQ(copy.GetTableValue(), nullptr);
  const AIVariable& alias = copy;
  // Self-assignment through a const alias must leave the string in place.
  copy = alias;
  EXPECT_EQ(copy.GetType(), AIVariable::kTypeString);
}

TEST(AIVariableTest, DeeplyNestedTablesStopAtTheDepthLimit) {
  // 10,000 tables, each the only element of the one before it.
  const int depth = 10000;
  // Each level is type byte 4, an element count of 1, and a four-byte section size that is filled
  // in later. A single nil byte ends the innermost table.
  std::vector<uint8_t> bytes;
  std::vector<size_t> sections;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(4);
    PushU32(bytes, 1);
    sections.push_back(bytes.size());
    PushU32(bytes, 0);
  }
  bytes.push_back(0);
  // Back-fills each section size as the number of bytes after that size field, all the way to the
  // end of the data. The innermost section holds just the nil byte (size 1), the next one out 9 +
  // 1 = 10, and so on outwards.
  for (size_t k = sections.size(); k-- > 0;) {
    const uint32_t size = uint32_t(bytes.size() - sections[k] - 4);
    for (int i = 0; i < 4; ++i) bytes[sections[k] + i] = uint8_t(size >> (8 * i));
  }
  const std::string path = ScratchPath("deep");
  WriteRaw(path, bytes);
  File file;
  ASSERT_TRUE(file.OpenForReading(String(path.c_str()), true));
  AIVariable value;
  // Load still succeeds without a file error, so the sections below the depth limit are passed
  // over using their sizes rather than being read past.
  EXPECT_TRUE(value.Load(file));
  EXPECT_FALSE(file.HasError());
  file.Close();
  std::filesystem::remove(path);

  uint32_t levels = 0;
  // Walks down through each first element, counting levels for as long as the value is a table.
  for (const AIVariable* v = &value; v && v->GetType() == AIVariable::kTypeTable; ++levels) {
    v = v->GetTableValue()->GetCount() ? &(*v->GetTableValue())[0] : nullptr;
  }
  EXPECT_EQ(levels, AIVariable::kMaxLoadDepth);
}

TEST(AIVariableTest, AHugeTableCountOnShortDataEndsAtOnce) {
  // Type 4 with a count of 0xFFFFFFFF but a two-byte section holding only one boolean element (3,
  // 1).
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
  // Load reports success while the file records an error from running out of data. The value keeps
  // the one element it did read instead of growing toward the claimed count.
  EXPECT_TRUE(value.Load(file));
  EXPECT_TRUE(file.HasError());
  file.Close();
  std::filesystem::remove(path);
  ASSERT_EQ(value.GetType(), AIVariable::kTypeTable);
  ASSERT_EQ(value.GetTableValue()->GetCount(), 1u);
  EXPECT_TRUE((*value.GetTableValue())[0].GetBooleanValue());
}

TEST(AIVariableTest, ANestedTableCountIsReservedOnlyWhenItsOwnSectionHoldsIt) {
  // An outer table whose first element is a table claiming 1,000 elements
  // in a 5-byte section, followed by a large second element: the file could
  // hold the count, the section cannot.
  std::vector<uint8_t> bytes = {4};
  // The outer section size of 5 covers only the inner table's type byte and its count of 1000. The
  // inner section size and the 10,000 bytes of padding lie beyond the outer section.
  PushU32(bytes, 2);
  PushU32(bytes, 5);
  bytes.push_back(4);
  PushU32(bytes, 1000);
  const uint32_t padding = 10000;
  PushU32(bytes, padding);
  bytes.push_back(0);
  // The padding starts with a nil byte and the rest are zeros, so the file as a whole would have
  // room for 1000 one-byte elements.
  bytes.resize(bytes.size() + padding - 1, 0);
  const std::string path = ScratchPath("nestedcount");
  WriteRaw(path, bytes);
  File file;
  ASSERT_TRUE(file.OpenForReading(String(path.c_str()), true));
  AIVariable value;
  EXPECT_TRUE(value.Load(file));
  file.Close();
  std::filesystem::remove(path);
  ASSERT_EQ(value.GetType(), AIVariable::kTypeTable);
  ASSERT_GE(value.GetTableValue()->GetCount(), 1u);
  const AIVariable& inner = (*value.GetTableValue())[0];
  ASSERT_EQ(inner.GetType(), AIVariable::kTypeTable);
  EXPECT_EQ(inner.GetTableValue()->GetCount(), 0u);
  // The capacity check requires that the inner table's reservation is limited by the bytes left in
  // its enclosing section, not by what remains in the file.
  EXPECT_LT(inner.GetTableValue()->GetCapacity(), 1000u);
}

TEST(AIVariableTest, AssigningAValueOrAPartOfItToItselfKeepsTheValue) {
  AIVariable element;
  element.SetStringValue("inner");
  AIVariable innerTable;
  innerTable.SetType(AIVariable::kTypeTable);
  innerTable.GetTableValue()->Add(element);
  element.SetNumberValue(2.0f);
  innerTable.GetTableValue()->Add(element);

  AIVariable table;
  table.SetType(AIVariable::kTypeTable);
  table.GetTableValue()->Add(innerTable);
  table.GetTableValue()->Add(element);

  const AIVariable& same = table;
  // Assigning a value to itself must keep both elements of the table.
  table = same;
  ASSERT_EQ(table.GetTableValue()->GetCount(), 2u);

  // The source lives inside the destination's own table.
  table = (*table.GetTableValue())[0];
  // The source was element 0 of the destination's own table. Its contents must be copied before
  // the old table is released, and the two elements show they were.
  ASSERT_EQ(table.GetType(), AIVariable::kTypeTable);
  ASSERT_EQ(table.GetTableValue()->GetCount(), 2u);
  EXPECT_STREQ((*table.GetTableValue())[0].GetStringValue().GetBuffer(), "inner");
  EXPECT_EQ((*table.GetTableValue())[1].GetNumberValue(), 2.0f);
  // Repeats the assignment one level down, where element 0 is the string "inner".
  table = (*table.GetTableValue())[0];
  EXPECT_STREQ(table.GetStringValue().GetBuffer(), "inner");

  // And inside its hash table.
  AIVariable hash;
  hash.SetType(AIVariable::kTypeHashTable);
  hash.GetHashTableValue()->Add("k", innerTable);
  // The same case through a hash table: the source is an entry owned by the destination.
  hash = *hash.GetHashTableValue()->Find("k");
  ASSERT_EQ(hash.GetType(), AIVariable::kTypeTable);
  EXPECT_EQ(hash.GetTableValue()->GetCount(), 2u);
}

TEST(AIVariableTest, AssigningAContainerToOneOfItsOwnElementsCopiesItAsItWas) {
  AIVariable one;
  one.SetNumberValue(1.0f);

  // t[1] = t: the element receives the table as it stood before.
  AIVariable table;
  table.SetType(AIVariable::kTypeTable);
  table.GetTableValue()->Add(one);
  table.GetTableValue()->Add(one);
  (*table.GetTableValue())[1] = table;
  // The assignment above wrote the table into its own element 1. The nested copy holds two
  // numbers, so the table was copied as it stood before the element was overwritten, not after.
  ASSERT_EQ(table.GetTableValue()->GetCount(), 2u);
  const AIVariable& nested = (*table.GetTableValue())[1];
  ASSERT_EQ(nested.GetType(), AIVariable::kTypeTable);
  ASSERT_EQ(nested.GetTableValue()->GetCount(), 2u);
  EXPECT_EQ((*nested.GetTableValue())[0].GetNumberValue(), 1.0f);
  EXPECT_EQ((*nested.GetTableValue())[1].GetNumberValue(), 1.0f);

  // Two levels down, through a hash table.
  AIVariable hash;
  hash.SetType(AIVariable::kTypeHashTable);
  AIVariable inner;
  inner.SetType(AIVariable::kTypeTable);
  inner.GetTableValue()->Add(one);
  hash.GetHashTableValue()->Add("k", inner);
  // deep refers to a slot inside hash's own "k" table. Assigning hash to it must copy hash while
  // that slot is being overwritten.
  AIVariable& deep = (*hash.GetHashTableValue()->Find("k")->GetTableValue())[0];
  deep = hash;
  const AIVariable* k = hash.GetHashTableValue()->Find("k");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->GetType(), AIVariable::kTypeTable);
  // The slot now holds a hash table whose "k" entry is the inner table as it was, still holding
  // the number 1.
  const AIVariable& copy = (*k->GetTableValue())[0];
  ASSERT_EQ(copy.GetType(), AIVariable::kTypeHashTable);
  const AIVariable* copiedK = copy.GetHashTableValue()->Find("k");
  ASSERT_NE(copiedK, nullptr);
  ASSERT_EQ(copiedK->GetType(), AIVariable::kTypeTable);
  EXPECT_EQ((*copiedK->GetTableValue())[0].GetNumberValue(), 1.0f);
}

TEST(AIVariableTest, LoadingAnXMLNameMakesTheValueFromThatResource) {
  GameTestSupport::KernelHome kernel;
  // Resource kinds are registered process-wide, so the previous creator is saved here and put back
  // once the loop ends.
  const ResourceFactory::CreateFunction previous = ResourceFactory::GetKind(ResourceType::kXMLTemplate);
  // Makes XML templates creatable, which lets a saved name be turned into a loaded resource.
  ResourceFactory::RegisterKind(ResourceType::kXMLTemplate, [](Resource*& out) {
    out = XMLTemplate::Create();
    return out != nullptr;
  });
  const std::string menu = "<menu><item/></menu>";
  GameTestSupport::WriteFile(kernel.Home() + "Resources/XML/Menu.xml", std::vector<uint8_t>(menu.begin(), menu.end()));

  // "Menu" names a resource written under the kernel home. "<list/>" is parsed as text. "Missing"
  // and "" both leave an XML value with no root element.
  const struct {
    const char* text;
    const char* root;
  } cases[] = {{"Menu", "menu"}, {"<list/>", "list"}, {"Missing", nullptr}, {"", nullptr}};
  for (const auto& c : cases) {
    const std::string path = ScratchPath("xmlname");
    // Type byte 7, a four-byte length, then the name or text with no terminator.
    std::vector<uint8_t> bytes = {7};
    PushU32(bytes, uint32_t(std::strlen(c.text)));
    bytes.insert(bytes.end(), c.text, c.text + std::strlen(c.text));
    WriteRaw(path, bytes);
    File file;
    ASSERT_TRUE(file.OpenForReading(String(path.c_str()), true));
    AIVariable value;
    EXPECT_TRUE(value.Load(file));
    file.Close();
    std::filesystem::remove(path);
    ASSERT_EQ(value.GetType(), AIVariable::kTypeXML) << c.text;
    XMLNode* root = value.GetXMLValue()->GetRootElement();
    if (!c.root) {
      EXPECT_EQ(root, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(root, nullptr) << c.text;
    EXPECT_STREQ(root->GetName().GetBuffer(), c.root);
    // A value made from a resource saves the resource's name, copies remake it.
    if (std::string(c.text) == "Menu") {
      // Only the value made from a resource has a template. The copy shares that same template,
      // and saving writes the name back, so the saved bytes equal the bytes that were loaded.
      ASSERT_NE(value.GetXMLValue()->GetTemplate(), nullptr);
      const AIVariable copy(value);
      EXPECT_EQ(copy.GetXMLValue()->GetTemplate(), value.GetXMLValue()->GetTemplate());
      std::vector<uint8_t> saved;
      // The returned value is thrown away; RoundTrip's own expectations still run.
      RoundTrip(value, &saved);
      EXPECT_EQ(saved, bytes);
    }
  }
  ResourceFactory::RegisterKind(ResourceType::kXMLTemplate, previous);
}

// A game made current, a loaded scene "Level" holding object 5, and a runtime
// object outside every scene.
class AIVariableObjectTest : public testing::Test {
 protected:
  // The kernel home comes first because the model and scene files are written into it. The scene
  // ID is the CRC32 of "Level" with seed 0, and FindScene must accept that key.
  void SetUp() override {
    kernel_ = std::make_unique<GameTestSupport::KernelHome>();
    kernel_->MakeObjectModelFile("Box");
    kernel_->MakeSceneFile("Level");
    game_ = Game::Create();
    ASSERT_NE(game_, nullptr);
    Kernel::GetInstance()->SetCurrentGame(game_);
    game_->AddSceneRef("Level", 0);
    sceneID_ = CRC32::ComputeString("Level", 0);
    scene_ = game_->FindScene(sceneID_);
    ASSERT_NE(scene_, nullptr);
    sceneObject_ = RefCounter::AllocateObject<Object>(kMemoryObjects);
    ASSERT_NE(sceneObject_, nullptr);
    sceneObject_->SetID(5);
    ASSERT_TRUE(scene_->AddObject(sceneObject_));
    // The test's own reference is released after the scene takes the object. The fixture keeps
    // using the pointer on the strength of the scene's reference.
    sceneObject_->Release();
    model_ = Kernel::GetInstance()->GetObjectModelFactory()->GetObjectModel("Box");
    // kNextFreeRuntimeObjectID lets the game pick the ID, so tests read it back with GetID.
    runtimeObject_ = game_->CreateRuntimeObject(model_, Game::kNextFreeRuntimeObjectID);
    ASSERT_NE(runtimeObject_, nullptr);
    ASSERT_EQ(game_->FindObject(5, sceneID_), sceneObject_);
  }
  // The current game is cleared before the game is released, and the kernel home goes last.
  void TearDown() override {
    Kernel::GetInstance()->SetCurrentGame(nullptr);
    if (game_) game_->Release();
    if (model_) model_->Release();
    kernel_.reset();
  }

  // Copies resolve references, so references are written in place.
  static void SetReference(AIVariable& value, uint32_t sceneID, uint32_t objectID) {
    value.SetObjectValue(sceneID, objectID);
  }
  // AddEmpty appends one slot and returns its index, or kInvalidIndex. A failed ASSERT returns
  // only from this helper.
  static void AddReference(AIVariable::Table& table, uint32_t sceneID, uint32_t objectID) {
    const uint32_t index = table.AddEmpty(1, true);
    ASSERT_NE(index, AIVariable::Table::kInvalidIndex);
    table[index].SetObjectValue(sceneID, objectID);
  }
  // Builds a temporary reference and returns whatever GetObjectValue finds through the current
  // game.
  static Object* Resolve(uint32_t sceneID, uint32_t objectID) {
    AIVariable value;
    value.SetObjectValue(sceneID, objectID);
    return value.GetObjectValue();
  }

  std::unique_ptr<GameTestSupport::KernelHome> kernel_;
  Game* game_ = nullptr;
  ObjectModel* model_ = nullptr;
  Scene* scene_ = nullptr;
  uint32_t sceneID_ = 0;
  Object* sceneObject_ = nullptr;
  Object* runtimeObject_ = nullptr;
};

TEST_F(AIVariableObjectTest, ReferencesResolveThroughTheCurrentGame) {
  const uint32_t runtimeID = runtimeObject_->GetID();
  EXPECT_EQ(Resolve(sceneID_, 5), sceneObject_);
  // Scene ID 0 with a runtime ID finds the runtime object. The next cases show that a wrong scene,
  // scene 0 with a scene object's ID, or object ID 0 each find nothing.
  EXPECT_EQ(Resolve(0, runtimeID), runtimeObject_);
  EXPECT_EQ(Resolve(sceneID_ + 1, 5), nullptr);
  EXPECT_EQ(Resolve(0, 5), nullptr);
  EXPECT_EQ(Resolve(sceneID_, 0), nullptr);
  AIVariable number;
  number.SetNumberValue(5.0f);
  EXPECT_EQ(number.GetObjectValue(), nullptr);

  // A copy names the object where it is now: the runtime object has joined
  // the scene since the reference was made.
  ASSERT_TRUE(scene_->AddObject(runtimeObject_));
  // After the runtime object joins the scene, copying the reference (0, runtimeID) rewrites it as
  // (sceneID_, runtimeID).
  AIVariable reference;
  SetReference(reference, 0, runtimeID);
  const AIVariable moved(reference);
  EXPECT_EQ(moved.GetObjectSceneID(), sceneID_);
  EXPECT_EQ(moved.GetObjectID(), runtimeID);

  // An object pending deletion is gone for references and their copies.
  sceneObject_->SetPendingDeletion(true);
  // The pending flag alone makes resolution fail, and a copy becomes an empty object reference.
  // The flag is cleared again below.
  EXPECT_EQ(Resolve(sceneID_, 5), nullptr);
  SetReference(reference, sceneID_, 5);
  const AIVariable vanished(reference);
  EXPECT_EQ(vanished.GetType(), AIVariable::kTypeObject);
  EXPECT_EQ(vanished.GetObjectID(), 0u);
  EXPECT_EQ(vanished.GetObjectSceneID(), 0u);
  sceneObject_->SetPendingDeletion(false);

  // With no current game nothing resolves, even a reference that matched before.
  Kernel::GetInstance()->SetCurrentGame(nullptr);
  EXPECT_EQ(Resolve(sceneID_, 5), nullptr);
}

TEST_F(AIVariableObjectTest, ClearingReferencesReachesIntoNestedContainers) {
  const uint32_t runtimeID = runtimeObject_->GetID();
  AIVariable hash;
  hash.SetType(AIVariable::kTypeHashTable);
  // Nil placeholders are added first and then changed in place through Find, so that no copy
  // resolves the references.
  ASSERT_TRUE(hash.GetHashTableValue()->Add("list", AIVariable()));
  ASSERT_TRUE(hash.GetHashTableValue()->Add("direct", AIVariable()));
  AIVariable& list = *hash.GetHashTableValue()->Find("list");
  list.SetType(AIVariable::kTypeTable);
  AddReference(*list.GetTableValue(), sceneID_, 5);      // cleared for the scene object
  AddReference(*list.GetTableValue(), sceneID_ + 1, 5);  // same id, other scene: kept
  AddReference(*list.GetTableValue(), 77, runtimeID);    // runtime: the id alone decides
  AddReference(*list.GetTableValue(), sceneID_, 6);      // other object: kept
  SetReference(*hash.GetHashTableValue()->Find("direct"), sceneID_, 5);

  // The null call is accepted. The expectations below show that only references to the two given
  // objects change.
  hash.ClearObjectReferences(nullptr);
  hash.ClearObjectReferences(sceneObject_);
  hash.ClearObjectReferences(runtimeObject_);

  const AIVariable::Table& items = *hash.GetHashTableValue()->Find("list")->GetTableValue();
  // Cleared entries keep the object type but read (0, 0). The other-scene and other-object
  // references are untouched.
  const uint32_t expected[][2] = {{0, 0}, {sceneID_ + 1, 5}, {0, 0}, {sceneID_, 6}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(items[i].GetType(), AIVariable::kTypeObject) << i;
    EXPECT_EQ(items[i].GetObjectSceneID(), expected[i][0]) << i;
    EXPECT_EQ(items[i].GetObjectID(), expected[i][1]) << i;
  }
  EXPECT_EQ(hash.GetHashTableValue()->Find("direct")->GetObjectID(), 0u);

  // An object outside every scene with a scene id (not a runtime id) matches
  // no reference.
  Object* loose = RefCounter::AllocateObject<Object>(kMemoryObjects);
  // ID 6 is not a runtime ID and the object is in no scene, so the (0, 6) reference must survive
  // the clear.
  ASSERT_NE(loose, nullptr);
  loose->SetID(6);
  AIVariable value;
  SetReference(value, 0, 6);
  value.ClearObjectReferences(loose);
  EXPECT_EQ(value.GetObjectID(), 6u);
  loose->Release();
}

}  // namespace
