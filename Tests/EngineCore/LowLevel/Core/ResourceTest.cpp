/*
 * Tests the resource base class through a small mesh-like kind whose file is the engine header
 * followed by one 32-bit integer. A fixture points the kernel's home directory at a scratch
 * folder, creates the mesh folders that saving needs, and restores the kernel's home, second root
 * and tag mode afterwards. The tests cover the header bytes for each tag mode, where named
 * resources are written and read, and how each malformed header is rejected or accepted with a
 * warning. They also cover load and save failures, path resolution across roots and types, the
 * base class's default answers, reference equality, and sharing through the kernel's factory.
 */
#include "LowLevel/Core/Resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileStreamTestSupport.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"

namespace Engine = Mirovia::EngineCore;
using Engine::File;
using Engine::Resource;
using Engine::ResourceType;
using namespace FileStreamTestSupport;

namespace {

// A kind with a writer: the header, then one integer.
class CounterResource : public Resource {
 public:
  // Written after the tag on save and passed as the expected version on load; a file with a newer
  // version still loads but warns.
  static constexpr uint8_t kVersion = 5;

  // The kind and saveable switches let tests build unsaveable or non-mesh resources that share the
  // same reader and writer.
  explicit CounterResource(uint32_t type = ResourceType::kMesh, bool saveable = true) : Resource(type) {
    if (saveable) SetFlags(kFlagSaveable);
  }
  void Release() override { ReleaseObject(this); }

  // The header is read first; only when it passes is the integer read, and the version found is
  // kept so tests can see what the file carried.
  bool Load() override {
    File file;
    uint8_t version = 0;
    if (!OpenFileAndReadHeader(file, version, kVersion)) return false;
    loadedVersion = version;
    file.ReadInt32(value);
    file.Close();
    return true;
  }
  bool Save() override {
    File file;
    if (!OpenFileAndWriteHeader(file, kVersion)) return false;
    file.WriteInt32(value);
    file.Close();
    return true;
  }
  // Reports the derived size so memory accounting covers the added fields.
  uint32_t GetObjectMemorySize() const override { return sizeof(*this); }

  // Matches the factory's creation signature: fills out and reports whether the allocation
  // succeeded.
  static bool Create(Resource*& out) {
    out = AllocateObject<CounterResource>(Engine::kMemoryResources);
    return out != nullptr;
  }

  int32_t value = 0;
  uint8_t loadedVersion = 0;
};

// Allocates through the resources memory category and names the result; the name decides the file
// path.
CounterResource* NewCounter(const char* name, uint32_t type = ResourceType::kMesh, bool saveable = true) {
  CounterResource* resource = Resource::AllocateObject<CounterResource>(Engine::kMemoryResources, type, saveable);
  resource->SetName(name);
  return resource;
}

class ResourceBaseTest : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch home ending in a slash, because the expected paths below are
  // built by plain string concatenation.
  void SetUp() override {
    dir_ = ScratchDir("ResourceBaseTest");
    Engine::Kernel* kernel = Engine::Kernel::GetInstance();
    savedHome_ = kernel->GetHomeDirectory();
    savedSecondRoot_ = kernel->GetSecondBaseDirectory();
    savedTagMode_ = kernel->GetFileTagMode();
    home_ = (dir_ / "home").string() + "/";
    // Saving writes into existing folders only.
    fs::create_directories(fs::path(home_) / "Resources/Meshes");
    fs::create_directories(fs::path(home_) / "Levels/Resources/Meshes");
    kernel->SetHomeDirectory(home_.c_str());
  }
  void TearDown() override {
    Engine::Kernel* kernel = Engine::Kernel::GetInstance();
    kernel->SetHomeDirectory(savedHome_);
    kernel->SetSecondBaseDirectory(savedSecondRoot_);
    kernel->SetFileTagMode(savedTagMode_);
  }

  fs::path dir_;
  std::string home_;
  Engine::String savedHome_;
  Engine::String savedSecondRoot_;
  uint8_t savedTagMode_ = 3;
};

TEST_F(ResourceBaseTest, SavedFileStartsWithTheEngineHeaderOfTheTagMode) {
  const struct {
    uint8_t kernelMode;
    const char* tag;
  } cases[] = {{1, "BwP"}, {2, "BwI"}, {3, "BwX"}, {0, "BwX"}, {7, "BwX"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    Engine::Kernel::GetInstance()->SetFileTagMode(c.kernelMode);
    CounterResource* mesh = NewCounter("Door");
    // A new resource takes the kernel's tag mode when it is created.
    EXPECT_EQ(mesh->GetFileTagMode(), c.kernelMode);
    // 0x01020304 is written little-endian, giving 4, 3, 2, 1 after version byte 5.
    mesh->value = 0x01020304;
    ASSERT_TRUE(mesh->Save());
    mesh->Release();
    // u32 3, the three letters, the version byte, then the kind's data.
    const Bytes expected = {3, 0, 0, 0, 'B', 'w', static_cast<uint8_t>(c.tag[2]), 5, 4, 3, 2, 1};
    EXPECT_EQ(ReadFile(fs::path(home_) / "Resources/Meshes/Door.msh"), expected);
  }
}

// Loading looks in home + directory part + "Resources/" + folder + file
// part; saving must write to that same place.
TEST_F(ResourceBaseTest, NamedResourceWithDirectoryIsSavedWhereItIsLoaded) {
  CounterResource* saved = NewCounter("Levels/Door");
  saved->value = 77;
  ASSERT_TRUE(saved->Save());
  saved->Release();
  // The directory part of the name goes in front of Resources/, not inside the mesh folder.
  EXPECT_TRUE(fs::exists(fs::path(home_) / "Levels/Resources/Meshes/Door.msh"));
  EXPECT_FALSE(fs::exists(fs::path(home_) / "Resources/Meshes/Levels/Door.msh"));

  CounterResource* loaded = NewCounter("Levels/Door");
  ASSERT_TRUE(loaded->Load());
  EXPECT_EQ(loaded->value, 77);
  // The saved version byte comes back through the header read.
  EXPECT_EQ(loaded->loadedVersion, 5);
  loaded->Release();
}

TEST_F(ResourceBaseTest, HeaderIsCheckedBeforeTheKindReads) {
  const fs::path path = fs::path(home_) / "Resources/Meshes/Probe.msh";
  const std::string corrupted = "Trying to load corrupted resource file 'Probe'";
  const std::string newer = "Trying to load resource file 'Probe' which has been saved in a more recent format";
  const struct {
    const char* name;
    Bytes bytes;
    bool loads;
    std::string warning;
    uint8_t tagMode;
  } cases[] = {
      {"current", {3, 0, 0, 0, 'B', 'w', 'I', 5, 9, 0, 0, 0}, true, "", 2},
      {"older", {3, 0, 0, 0, 'B', 'w', 'P', 1, 9, 0, 0, 0}, true, "", 1},
      {"newer version loads", {3, 0, 0, 0, 'B', 'w', 'X', 6, 9, 0, 0, 0}, true, newer, 3},
      {"four letters", {4, 0, 0, 0, 'B', 'w', 'X', 'X', 5}, false, corrupted, 0},
      {"other letters", {3, 0, 0, 0, 'B', 'w', 'x', 5}, false, corrupted, 0},
      {"tag cut short", {3, 0, 0, 0, 'B', 'w'}, false, corrupted, 0},
      {"no version byte", {3, 0, 0, 0, 'B', 'w', 'X'}, false, corrupted, 0},
      {"absurd tag length", {0xFF, 0xFF, 0xFF, 0xFF, 'B', 'w', 'X', 5}, false, corrupted, 0},
      {"length field cut", {3, 0}, false, corrupted, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    WarningCapture warnings;
    CounterResource* probe = NewCounter("Probe");
    probe->SetFileTagMode(0);
    EXPECT_EQ(probe->Load(), c.loads);
    if (c.warning.empty()) {
      EXPECT_EQ(warnings.Count(), 0u);
    } else {
      // Exactly one warning per failing or newer case, filed under the load/save log category.
      ASSERT_EQ(warnings.Count(), 1u);
      EXPECT_EQ(warnings.Get()[0].second, c.warning);
      EXPECT_EQ(warnings.Get()[0].first, Engine::kLogLoadSave);
    }
    if (c.loads) {
      EXPECT_EQ(probe->value, 9);
      EXPECT_EQ(probe->GetFileTagMode(), c.tagMode);
    }
    probe->Release();
  }
}

TEST_F(ResourceBaseTest, LoadFailures) {
  // An empty name opens nothing.
  {
    WarningCapture warnings;
    CounterResource* unnamed = NewCounter("");
    File file;
    EXPECT_FALSE(unnamed->OpenFileForLoad(file, true, nullptr, false));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(warnings.Contains("Trying to load a resource file with an empty name"));
    unnamed->Release();
  }
  // A missing file names the path it looked for.
  {
    WarningCapture warnings;
    CounterResource* missing = NewCounter("Nope");
    EXPECT_FALSE(missing->Load());
    // The warning carries the full resolved path: home, Resources/, the type's folder, the name
    // and the type's extension.
    EXPECT_TRUE(warnings.Contains("Cannot open resource file '" + home_ + "Resources/Meshes/Nope.msh' for load"));
    missing->Release();
  }
  // An existing but empty file does not load.
  {
    WriteFile(fs::path(home_) / "Resources/Meshes/Empty.msh", Bytes());
    CounterResource* empty = NewCounter("Empty");
    File file;
    // A zero-byte file counts as a failed open, and the file is not left open.
    EXPECT_FALSE(empty->OpenFileForLoad(file, true, nullptr, false));
    EXPECT_FALSE(file.IsOpen());
    empty->Release();
  }
}

TEST_F(ResourceBaseTest, SaveFailures) {
  const struct {
    const char* name;
    bool saveable;
    const char* warning;
  } cases[] = {
      {"", true, "Trying to save a resource with no file name"},
      {"Door", false, "Trying to save a resource that cannot be saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    WarningCapture warnings;
    CounterResource* resource = NewCounter(c.name, ResourceType::kMesh, c.saveable);
    EXPECT_FALSE(resource->Save());
    EXPECT_TRUE(warnings.Contains(c.warning));
    resource->Release();
  }
  // Neither refused save created the mesh file.
  EXPECT_FALSE(fs::exists(fs::path(home_) / "Resources/Meshes/Door.msh"));
}

TEST_F(ResourceBaseTest, FilePathsFollowTypeNameAndRoots) {
  // Second data root first when it holds the file, unless skipped.
  const std::string second = (dir_ / "second").string() + "/";
  Engine::Kernel::GetInstance()->SetSecondBaseDirectory(second.c_str());
  WriteFile(fs::path(second) / "Props/Resources/Scripts/Lamp.lub", std::string("second"));
  WriteFile(fs::path(home_) / "Props/Resources/Scripts/Lamp.lub", std::string("home"));
  WriteFile(fs::path(home_) / "Props/Resources/Scripts/Only.lua", std::string("home-only"));

  CounterResource* lamp = NewCounter("Props/Lamp", ResourceType::kScript);
  File file;
  // With both roots holding the file, the second root wins unless the last argument is true, in
  // which case home is used.
  ASSERT_TRUE(lamp->OpenFileForLoad(file, false, "lub", false));
  EXPECT_TRUE(file.GetPath() == Engine::String((second + "Props/Resources/Scripts/Lamp.lub").c_str()));
  ASSERT_TRUE(lamp->OpenFileForLoad(file, false, "lub", true));
  EXPECT_TRUE(file.GetPath() == Engine::String((home_ + "Props/Resources/Scripts/Lamp.lub").c_str()));
  lamp->Release();

  CounterResource* only = NewCounter("Props/Only", ResourceType::kScript);
  ASSERT_TRUE(only->OpenFileForLoad(file, false, nullptr, false));  // the first extension, "lua"
  EXPECT_TRUE(file.GetPath() == Engine::String((home_ + "Props/Resources/Scripts/Only.lua").c_str()));
  only->Release();

  // A type outside the table files under "Unknown/" with "xxx".
  WarningCapture warnings;
  CounterResource* odd = NewCounter("Thing", 30);
  // Resolution still builds a path under Unknown with extension xxx, which is then reported
  // missing along with the unknown-type warning.
  EXPECT_FALSE(odd->OpenFileForLoad(file, true, nullptr, true));
  EXPECT_TRUE(warnings.Contains("Unknown resource type"));
  EXPECT_TRUE(warnings.Contains("Cannot open resource file '" + home_ + "Resources/Unknown/Thing.xxx' for load"));
  odd->Release();
}

TEST_F(ResourceBaseTest, BaseOperationsAnswerNeutrally) {
  CounterResource* resource = NewCounter("Base", ResourceType::kTexture, false);
  Resource* base = resource;
  Engine::Array<Engine::ResourceRef> references;
  // Calls are qualified with Resource:: so the base implementations answer, not CounterResource's
  // overrides.
  EXPECT_FALSE(base->Resource::SearchReferencedResources(ResourceType::kAllTypes, references, false, false));
  EXPECT_EQ(references.GetCount(), 0u);
  EXPECT_FALSE(base->IsModified());
  resource->SetFlags(Resource::kFlagModified);
  EXPECT_TRUE(base->IsModified());
  EXPECT_EQ(base->GetDataMemorySize(), 0u);
  // The base reports its own size; the kind's override would give sizeof(CounterResource).
  EXPECT_EQ(base->Resource::GetObjectMemorySize(), sizeof(Resource));
  EXPECT_FALSE(base->IsLoadingInBackground());
  EXPECT_TRUE(base->FinishBackgroundLoading());
  EXPECT_TRUE(base->IsReady());
  EXPECT_TRUE(base->IsValid());
  EXPECT_FALSE(base->CopyTo("Other"));
  // None of these calls changed the reference count.
  EXPECT_EQ(base->GetRefCount(), 1u);
  resource->Release();
}

TEST_F(ResourceBaseTest, ResourceRefsCompareTypeAndName) {
  using Ref = Engine::ResourceRef;
  // Equality needs the same type and the whole name: a prefix match such as ab against abc is not
  // enough, and an empty literal equals a default String.
  EXPECT_TRUE(Ref(1, "a/b") == Ref(1, "a/b"));
  EXPECT_FALSE(Ref(1, "a/b") == Ref(2, "a/b"));
  EXPECT_FALSE(Ref(1, "a/b") == Ref(1, "a/c"));
  EXPECT_FALSE(Ref(1, "ab") == Ref(1, "abc"));
  EXPECT_TRUE(Ref(3, "") == Ref(3, Engine::String()));
}

// Through the kernel's factory: the resource is loaded from home, shared,
// and leaves the factory's table with its last reference.
TEST_F(ResourceBaseTest, FactoryLoadsSharesAndForgetsResources) {
  Engine::Kernel* kernel = Engine::Kernel::GetInstance();
  // The factory exists only while the kernel is initialized, so the test must start from an
  // uninitialized kernel.
  ASSERT_FALSE(kernel->IsInitialized());
  kernel->Init(1);
  // Re-applied after Init so the factory resolves files against the scratch home.
  kernel->SetHomeDirectory(home_.c_str());
  Engine::ResourceFactory* factory = Resource::GetFactory();
  ASSERT_NE(factory, nullptr);
  // The previous creation function is kept and restored at the end so later tests see the
  // registration they expect.
  const Engine::ResourceFactory::CreateFunction previous = Engine::ResourceFactory::GetKind(ResourceType::kMesh);
  Engine::ResourceFactory::RegisterKind(ResourceType::kMesh, CounterResource::Create);

  CounterResource* writer = NewCounter("Levels/Gate");
  writer->value = 1234;
  ASSERT_TRUE(writer->Save());
  writer->Release();

  // The first request creates the resource through CounterResource::Create and loads the file
  // written above.
  Resource* first = factory->GetResource(ResourceType::kMesh, "Levels/Gate", false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<CounterResource*>(first)->value, 1234);
  EXPECT_TRUE(first->HasFlag(Resource::kFlagLoaded));
  // A second request for the same type and name returns the same object with one more reference.
  Resource* second = factory->GetResource(ResourceType::kMesh, "Levels/Gate", false);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetRefCount(), 2u);
  second->Release();
  // The table still holds the resource while a reference remains; after the last release, lookup
  // finds nothing.
  EXPECT_EQ(factory->FindResource(ResourceType::kMesh, "Levels/Gate"), first);
  first->Release();
  EXPECT_EQ(factory->FindResource(ResourceType::kMesh, "Levels/Gate"), nullptr);

  // Temporary resources are counted separately, and releasing one lowers that count.
  Resource* temporary = factory->CreateTemporaryResource(ResourceType::kMesh);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(factory->GetTemporaryResourceCount(), 1u);
  temporary->Release();
  EXPECT_EQ(factory->GetTemporaryResourceCount(), 0u);

  Engine::ResourceFactory::RegisterKind(ResourceType::kMesh, previous);
  // After Shutdown the factory is gone.
  kernel->Shutdown();
  EXPECT_EQ(Resource::GetFactory(), nullptr);
}

}  // namespace
