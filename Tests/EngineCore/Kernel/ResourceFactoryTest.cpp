/*
 * Tests the resource factory through a running kernel whose home is a new scratch folder. The test
 * kind stands in for meshes and sounds, so every mesh or sound request makes a TestResource. Each
 * test writes resource files or a pack under home_ and asks the factory for resources by type and
 * name. It then reads the outcome from reference counts, factory lookups, captured log lines and
 * TestResource's shared stats (loads, created, destroyed, lastLoadDirectory, pendingPolls).
 * Resources taken in a test are released before it ends, except where the test itself checks what
 * shutdown does with them.
 */
#include "LowLevel/Core/ResourceFactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/PakWriter.h"
#include "KernelTestSupport.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/String.h"

namespace {

using namespace Mirovia::EngineCore;
using KernelTestSupport::LogCapture;
using KernelTestSupport::ResourceFileBytes;
using KernelTestSupport::ScopedTestKind;
using KernelTestSupport::TestResource;
using KernelTestSupport::WriteBytes;

// The notification test expects kSound to print as 12, so these constants must stay the factory's
// own type ids.
constexpr uint32_t kMesh = ResourceType::kMesh;
constexpr uint32_t kSound = ResourceType::kSound;

// A running kernel whose home is a fresh folder, with the test kind standing
// in for meshes and sounds.
class ResourceFactoryTest : public testing::Test {
 protected:
  // home_ is joined directly to relative paths such as "Resources/Meshes/Door.msh", so it must end
  // with a separator; the expected "Cannot open resource file" warning is built the same way.
  void SetUp() override {
    home_ = KernelTestSupport::MakeScratchDirectory("ResourceFactoryTest");
    kernel_ = Kernel::GetInstance();
    ASSERT_TRUE(kernel_->Init(1));
    kernel_->SetHomeDirectory(home_.c_str());
    factory_ = kernel_->GetResourceFactory();
    ASSERT_NE(factory_, nullptr);
  }
  // Tests may set a 250 ms background wait, so the default is put back here and later tests do not
  // inherit it.
  void TearDown() override {
    kernel_->Shutdown();
    kernel_->SetBackgroundLoadWait(Kernel::kDefaultBackgroundLoadWaitMilliseconds);
  }

  // Writes version 1 of the payload under the given tag; the tag decides the file tag mode the
  // resource reports, e.g. "BwX" gives kTagModeX and "BwI" gives kTagModeI.
  void WriteResource(const std::string& relativePath, const std::string& payload, const char* tag = "BwX") {
    WriteBytes(home_ + relativePath, ResourceFileBytes(tag, 1, payload));
  }

  // The cast holds only for mesh and sound resources, which the test kinds make TestResource
  // objects.
  static TestResource* AsTest(Resource* resource) { return static_cast<TestResource*>(resource); }

  // Held for the fixture's lifetime so mesh and sound requests are served by the test kind during
  // each test.
  ScopedTestKind<kMesh> meshKind_;
  ScopedTestKind<kSound> soundKind_;
  std::string home_;
  Kernel* kernel_ = nullptr;
  ResourceFactory* factory_ = nullptr;
};

// The name "Door" of a mesh becomes home_ + "Resources/Meshes/Door.msh": resources folder, type
// folder, name, then the type's extension.
TEST_F(ResourceFactoryTest, LoadsOnceFromTheKindFolderAndSharesByReference) {
  WriteResource("Resources/Meshes/Door.msh", "wooden door");
  Resource* first = factory_->GetResource(kMesh, "Door", false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AsTest(first)->GetContent(), "wooden door");
  EXPECT_TRUE(first->HasFlag(Resource::kFlagLoaded));
  EXPECT_TRUE(first->HasFlag(Resource::kFlagNamed));
  EXPECT_EQ(first->GetFileTagMode(), Resource::kTagModeX);

  // A second request for a registered name returns the same object with one more reference, so the
  // count is 2 and the stats still show only 1 load.
  Resource* second = factory_->GetResource(kMesh, "Door", false);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetRefCount(), 2u);
  EXPECT_EQ(TestResource::GetStats().loads, 1);
  EXPECT_EQ(factory_->FindResource(kMesh, "Door"), first);
  EXPECT_EQ(factory_->GetNamedResourceCount(), 1u);

  // Dropping to one reference keeps the resource registered.
  second->Release();
  EXPECT_EQ(factory_->FindResource(kMesh, "Door"), first);
  first->Release();
  // The last reference took it out of the factory.
  EXPECT_EQ(TestResource::GetStats().destroyed, 1);
  EXPECT_EQ(factory_->FindResource(kMesh, "Door"), nullptr);
  EXPECT_EQ(factory_->GetNamedResourceCount(), 0u);

  // Asked again, it is loaded again.
  Resource* again = factory_->GetResource(kMesh, "Door", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(TestResource::GetStats().loads, 2);
  again->Release();
}

// The pack holds paths laid out like the home folder, so lookups find them there without any file
// on disk.
TEST_F(ResourceFactoryTest, LoadsFromAMountedPack) {
  PakWriter writer;
  ASSERT_TRUE(writer.AddFile("Resources/Meshes/Crate.msh", ResourceFileBytes("BwI", 1, "crate from the pack")));
  ASSERT_TRUE(writer.AddFile("Levels/Resources/Sounds/Drip.snd", ResourceFileBytes("BwX", 1, "drip")));
  std::vector<uint8_t> pack;
  ASSERT_TRUE(writer.Build(pack));
  const std::string packPath = home_ + "Content.hvk";
  std::string error;
  ASSERT_TRUE(PakWriter::WriteFile(packPath, pack, 0, &error)) << error;

  FileManager* manager = kernel_->GetFileManager();
  ASSERT_NE(manager, nullptr);
  PakFile* pak = FileManager::CreatePakFile();
  ASSERT_NE(pak, nullptr);
  // From here on the manager owns pak; the test keeps the pointer only to enable it.
  ASSERT_TRUE(pak->Open(packPath.c_str(), nullptr, "gam", 0, nullptr, false));
  manager->AddPakFile(pak);  // the manager owns it from now on
  pak->SetEnabled(true);

  Resource* crate = factory_->GetResource(kMesh, "Crate", false);
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(AsTest(crate)->GetContent(), "crate from the pack");
  EXPECT_EQ(crate->GetFileTagMode(), Resource::kTagModeI);
  // Nothing was written under home_, so the crate can only have come from the pack.
  EXPECT_FALSE(std::filesystem::exists(home_ + "Resources"));
  // The name directory "Levels/" goes in front of "Resources/Sounds/", giving the pack path
  // "Levels/Resources/Sounds/Drip.snd".
  Resource* drip = factory_->GetResource(kSound, "Levels/Drip", false);
  ASSERT_NE(drip, nullptr);
  EXPECT_EQ(AsTest(drip)->GetContent(), "drip");
  // This lookup adds a second reference to crate, which is why crate is released twice below.
  EXPECT_EQ(factory_->GetResource(kMesh, "Crate", false), crate);
  EXPECT_EQ(TestResource::GetStats().loads, 2);
  crate->Release();
  crate->Release();
  drip->Release();
  EXPECT_EQ(factory_->GetNamedResourceCount(), 0u);
}

// No test kind is registered for XML templates, yet the factory still creates one.
TEST_F(ResourceFactoryTest, XMLTemplatesAreABuiltInKind) {
  Resource* xml = factory_->CreateTemporaryResource(ResourceType::kXMLTemplate);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->GetType(), ResourceType::kXMLTemplate);
  xml->Release();
}

// Both files exist so the test shows which layout wins: "Levels/Door" must read
// Levels/Resources/Meshes/Door.msh, not Resources/Meshes/Levels/Door.msh.
TEST_F(ResourceFactoryTest, NameDirectoryGoesBeforeTheResourcesFolderAndOnTheStack) {
  WriteResource("Levels/Resources/Meshes/Door.msh", "level door");
  WriteResource("Resources/Meshes/Levels/Door.msh", "wrong place");
  Resource* door = factory_->GetResource(kMesh, "Levels/Door", false);
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(AsTest(door)->GetContent(), "level door");
  EXPECT_STREQ(door->GetName().GetBuffer(), "Levels/Door");
  // While it loaded, names it refers to were relative to its directory.
  EXPECT_EQ(TestResource::GetStats().lastLoadDirectory, "Levels/");
  // The directory pushed for the load has been popped again, leaving the stack empty.
  EXPECT_EQ(kernel_->GetDirectoryStackDepth(), 0u);
  door->Release();

  Resource* plain = nullptr;
  WriteResource("Resources/Meshes/Wall.msh", "wall");
  plain = factory_->GetResource(kMesh, "Wall", false);
  ASSERT_NE(plain, nullptr);
  // A name with no directory part loads with an empty directory.
  EXPECT_EQ(TestResource::GetStats().lastLoadDirectory, "");
  plain->Release();
}

// Each case names the exact warnings expected: quiet hides missing-file warnings but not "Bad
// resource file name", kNone fails on the extension, and types 7 and 99 fail to allocate.
TEST_F(ResourceFactoryTest, FailuresWarnAndRegisterNothing) {
  const struct {
    const char* name;
    uint32_t type;
    bool quiet;
    std::vector<std::string> warnings;
  } cases[] = {
      {"Missing", kMesh, false,
       {"Cannot open resource file '" + home_ + "Resources/Meshes/Missing.msh' for load",
        "Could not load resource 'Missing'"}},
      {"Missing", kMesh, true, {}},
      {"", kMesh, false, {"Bad resource file name"}},
      {"", kMesh, true, {"Bad resource file name"}},
      {"Thing", ResourceType::kNone, false,
       {"Could not load resource : unknown file extension", "Could not load resource 'Thing'"}},
      {"Thing", 7, false, {"Cannot allocate memory for a resource", "Could not load resource 'Thing'"}},
      {"Thing", 99, false, {"Cannot allocate memory for a resource", "Could not load resource 'Thing'"}},
  };
  for (const auto& c : cases) {
    // A fresh capture per case keeps each case's warnings apart.
    LogCapture capture;
    EXPECT_EQ(factory_->GetResource(c.type, c.name, c.quiet), nullptr) << c.name;
    EXPECT_EQ(capture.Warnings(), c.warnings) << c.name << " quiet " << c.quiet;
  }
  // Loud again after a quiet request.
  EXPECT_EQ(Log::GetMuteCounter(LogChannel::Warning), 0);
  EXPECT_EQ(factory_->GetNamedResourceCount(), 0u);
  // Failed requests leave no object alive: every TestResource made was destroyed.
  EXPECT_EQ(TestResource::GetStats().created, TestResource::GetStats().destroyed);
}

// Three bad files: one empty, one with an unknown tag, one with version 9 under a valid tag.
TEST_F(ResourceFactoryTest, CorruptAndEmptyFilesDoNotLoad) {
  WriteBytes(home_ + "Resources/Meshes/Empty.msh", {});
  WriteBytes(home_ + "Resources/Meshes/Bad.msh", ResourceFileBytes("BwZ", 1, "x"));
  WriteBytes(home_ + "Resources/Meshes/Newer.msh", ResourceFileBytes("BwP", 9, "from the future"));
  LogCapture capture;
  EXPECT_EQ(factory_->GetResource(kMesh, "Empty", false), nullptr);
  EXPECT_EQ(factory_->GetResource(kMesh, "Bad", false), nullptr);
  EXPECT_TRUE(capture.HasWarning("Trying to load corrupted resource file 'Bad'"));
  // A newer format only warns; the resource still loads, with tag mode P from "BwP".
  Resource* newer = factory_->GetResource(kMesh, "Newer", false);
  ASSERT_NE(newer, nullptr);
  EXPECT_TRUE(capture.HasWarning("Trying to load resource file 'Newer' which has been saved in a more recent format"));
  EXPECT_EQ(newer->GetFileTagMode(), Resource::kTagModeP);
  newer->Release();
}

// After RequestStop, LoadResource returns null before reading the file, so the load count stays 0.
TEST_F(ResourceFactoryTest, NoLoadingOnceTheEngineStops) {
  WriteResource("Resources/Meshes/Door.msh", "door");
  kernel_->RequestStop();
  LogCapture capture;
  EXPECT_EQ(factory_->LoadResource(kMesh, "Door"), nullptr);
  EXPECT_TRUE(capture.HasWarning("Cancelled resource loading because engine will shutdown"));
  EXPECT_EQ(TestResource::GetStats().loads, 0);
}

// Temporary names are "Temporary resource N", N taken from the counter and raised once per
// creation, so a and b get consecutive numbers.
TEST_F(ResourceFactoryTest, TemporaryResourcesAreNumberedAndFoundByNameAcrossTypes) {
  const uint32_t first = factory_->GetTemporaryCounter();
  Resource* a = factory_->CreateTemporaryResource(kMesh);
  Resource* b = factory_->CreateTemporaryResource(kSound);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(a->GetName().GetBuffer()), "Temporary resource " + std::to_string(first));
  EXPECT_EQ(std::string(b->GetName().GetBuffer()), "Temporary resource " + std::to_string(first + 1));
  EXPECT_FALSE(a->HasFlag(Resource::kFlagNamed));
  EXPECT_EQ(a->GetRefCount(), 1u);
  EXPECT_EQ(factory_->GetTemporaryResourceCount(), 2u);
  // A name search falls back on every temporary list.
  EXPECT_EQ(factory_->FindResource(kMesh, b->GetName()), b);
  // Getting a temporary resource by name adds a reference, released right after.
  Resource* shared = factory_->GetResource(kMesh, b->GetName(), false);
  EXPECT_EQ(shared, b);
  shared->Release();
  a->Release();
  b->Release();
  EXPECT_EQ(factory_->GetTemporaryResourceCount(), 0u);
  // Once its last reference goes, a temporary resource is no longer found under its number.
  EXPECT_EQ(factory_->FindResource(kSound, ("Temporary resource " + std::to_string(first + 1)).c_str()), nullptr);
}

// CreateResource registers at once, under its own type only: a mesh lookup of "Beep" finds
// nothing.
TEST_F(ResourceFactoryTest, CreatedResourcesAreRegisteredAtOnce) {
  Resource* created = factory_->CreateResource(kSound, "Beep");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(factory_->FindResource(kSound, "Beep"), created);
  EXPECT_EQ(factory_->FindResource(kMesh, "Beep"), nullptr);
  // A second object under the same name (a load that fails) does not
  // unregister the first when it goes.
  {
    LogCapture capture;
    // There is no Beep.snd on disk, so this load fails and its object is destroyed.
    EXPECT_EQ(factory_->LoadResource(kSound, "Beep"), nullptr);
  }
  EXPECT_EQ(factory_->FindResource(kSound, "Beep"), created);

  // NewResource with false gives a named resource that is not registered, so lookup misses it.
  Resource* unregistered = factory_->NewResource(kSound, "Boop", false);
  ASSERT_NE(unregistered, nullptr);
  EXPECT_TRUE(unregistered->HasFlag(Resource::kFlagNamed));
  EXPECT_EQ(factory_->FindResource(kSound, "Boop"), nullptr);
  unregistered->Release();
  {
    LogCapture capture;
    // An empty name is refused with a warning even when true is passed.
    EXPECT_EQ(factory_->NewResource(kSound, "", true), nullptr);
    EXPECT_TRUE(capture.HasWarning("Bad resource file name: ''"));
  }
  created->Release();
  EXPECT_EQ(factory_->FindResource(kSound, "Beep"), nullptr);
}

TEST_F(ResourceFactoryTest, NotificationsFollowRegistration) {
  // The callbacks are captureless lambdas turned into function pointers, so the event list has to
  // be static to be reached.
  static std::vector<std::string> events;
  events.clear();
  int token = 0;
  // token is only there to give a non-null user-data pointer; a null one would add " without user
  // data" to the event.
  factory_->SetLoadedCallback(
      [](uint32_t type, const String& name, void* data) {
        events.push_back("loaded " + std::to_string(type) + " " + name.GetBuffer() +
                         (data ? "" : " without user data"));
      },
      &token);
  factory_->SetRemovedCallback(
      [](uint32_t type, const String& name, void*) {
        events.push_back("removed " + std::to_string(type) + " " + name.GetBuffer());
      },
      nullptr);
  WriteResource("Resources/Sounds/Beep.snd", "beep");
  Resource* beep = factory_->GetResource(kSound, "Beep", false);
  ASSERT_NE(beep, nullptr);
  beep->Release();
  // One load and its last Release give exactly one "loaded" and one "removed" event, in that
  // order.
  EXPECT_EQ(events, (std::vector<std::string>{"loaded 12 Beep", "removed 12 Beep"}));
}

// Case matters: "TGA" maps to no type. Unknown three-letter extensions such as "abc" give 0
// without a warning, while "ms", "" and "mshx" also warn "Invalid file extension".
TEST_F(ResourceFactoryTest, ExtensionsMapToTypesCaseSensitively) {
  const struct {
    const char* extension;
    uint32_t type;
    bool warns;
  } cases[] = {
      {"tga", ResourceType::kTexture, false}, {"ddz", ResourceType::kTexture, false},
      {"tpl", ResourceType::kTexture, false}, {"TGA", 0, false},
      {"msh", ResourceType::kMesh, false},    {"lub", ResourceType::kScript, false},
      {"xml", ResourceType::kXMLTemplate, false}, {"ogg", ResourceType::kMovie, false},
      {"pmp", ResourceType::kPixelMap, false}, {"abc", 0, false},
      {"ms", 0, true},                         {"", 0, true},
      {"mshx", 0, true},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    EXPECT_EQ(factory_->GetTypeFromExtension(c.extension), c.type) << c.extension;
    if (c.warns) {
      ASSERT_EQ(capture.Warnings().size(), 1u) << c.extension;
      EXPECT_EQ(capture.Warnings()[0], std::string("Invalid file extension ( '") + c.extension + "' )");
    } else {
      EXPECT_TRUE(capture.Warnings().empty()) << c.extension;
    }
  }
}

// Texture extension index 3 is "ddz", and scripts have two extensions.
TEST_F(ResourceFactoryTest, TypeFoldersExtensionsAndRanks) {
  EXPECT_STREQ(factory_->GetResourcesDirectory().GetBuffer(), "Resources/");
  EXPECT_STREQ(factory_->GetTypeDirectory(ResourceType::kTextureClip).GetBuffer(), "TextureClips/");
  EXPECT_STREQ(factory_->GetTypeExtension(ResourceType::kTexture, 3).GetBuffer(), "ddz");
  EXPECT_EQ(factory_->GetTypeExtensionCount(ResourceType::kScript), 2u);
  // Types 0, 25 and 1000 get the "Unknown/" folder and "xxx" extension, with one warning per call.
  for (uint32_t type : {0u, 25u, 1000u}) {
    LogCapture capture;
    EXPECT_STREQ(factory_->GetTypeDirectory(type).GetBuffer(), "Unknown/");
    EXPECT_STREQ(factory_->GetTypeExtension(type).GetBuffer(), "xxx");
    EXPECT_EQ(capture.Warnings(), (std::vector<std::string>{"Unknown resource type", "Unknown resource type"}));
  }
  // Lowest rank first.
  const uint32_t order[] = {19, 3, 20, 21, 2, 4, 14, 17, 8, 10, 18, 5, 6, 9, 11, 15, 16, 22, 23, 24, 12, 13, 1};
  for (uint32_t rank = 0; rank < sizeof(order) / sizeof(order[0]); ++rank) {
    EXPECT_EQ(ResourceFactory::GetTypeSortRank(order[rank]), rank) << order[rank];
  }
  // Types outside the ranked list, such as 0, 7 and 99, get 255.
  EXPECT_EQ(ResourceFactory::GetTypeSortRank(0), 255u);
  EXPECT_EQ(ResourceFactory::GetTypeSortRank(7), 255u);
  EXPECT_EQ(ResourceFactory::GetTypeSortRank(99), 255u);
}

// pendingPolls is read when a resource is created: slow below gets 2 and quick gets 0.
TEST_F(ResourceFactoryTest, LoadingListHoldsOneReferenceAndConcludesOneLoadPerCall) {
  TestResource::GetStats().pendingPolls = 0;
  Resource* ready1 = factory_->CreateTemporaryResource(kMesh);
  Resource* ready2 = factory_->CreateTemporaryResource(kMesh);
  factory_->AddLoadingResource(ready1);
  // Adding ready1 twice keeps one entry and one extra reference, so it has 2 references and the
  // list holds 2 resources.
  factory_->AddLoadingResource(ready1);
  factory_->AddLoadingResource(ready2);
  EXPECT_EQ(ready1->GetRefCount(), 2u);
  EXPECT_EQ(factory_->GetLoadingResourceCount(), 2u);
  // Each update concludes one ready load, drops the list's reference and returns how many remain:
  // 2 becomes 1, then 0.
  EXPECT_EQ(factory_->UpdateLoadingResources(), 1u);
  EXPECT_EQ(ready1->GetRefCount(), 1u);
  EXPECT_EQ(factory_->UpdateLoadingResources(), 0u);
  EXPECT_EQ(ready2->GetRefCount(), 1u);
  ready1->Release();
  ready2->Release();

  // A load still running is passed over; the one behind it is concluded.
  TestResource::GetStats().pendingPolls = 2;
  Resource* slow = factory_->CreateTemporaryResource(kMesh);
  TestResource::GetStats().pendingPolls = 0;
  Resource* quick = factory_->CreateTemporaryResource(kMesh);
  factory_->AddLoadingResource(slow);
  factory_->AddLoadingResource(quick);
  // After these releases the list holds the only references, so concluding a load destroys it.
  slow->Release();
  quick->Release();
  const int destroyed = TestResource::GetStats().destroyed;
  // slow is still pending and is passed over; quick is concluded and destroyed.
  EXPECT_EQ(factory_->UpdateLoadingResources(), 1u);
  EXPECT_EQ(TestResource::GetStats().destroyed, destroyed + 1);
  EXPECT_EQ(factory_->UpdateLoadingResources(), 1u);
  EXPECT_EQ(factory_->UpdateLoadingResources(), 0u);
  EXPECT_EQ(TestResource::GetStats().destroyed, destroyed + 2);
}

// Shutdown collects a pending load after its worker ends, without a "still loading" warning.
TEST_F(ResourceFactoryTest, ShutdownWaitsForBackgroundLoads) {
  TestResource::GetStats().pendingPolls = 2;
  Resource* loading = factory_->CreateTemporaryResource(kMesh);
  factory_->AddLoadingResource(loading);
  loading->Release();
  LogCapture capture;
  kernel_->Shutdown();
  // Collected after its worker finished, not dropped.
  EXPECT_EQ(TestResource::GetStats().destroyed, 1);
  for (const std::string& warning : capture.Warnings()) EXPECT_EQ(warning.find("still loading"), std::string::npos);
}

TEST_F(ResourceFactoryTest, ShutdownGivesUpOnALoadThatNeverEnds) {
  // -1 polls means the load never finishes, so only the 250 ms limit ends Shutdown's wait.
  TestResource::GetStats().pendingPolls = -1;
  Resource* stuck = factory_->CreateTemporaryResource(kMesh);
  factory_->AddLoadingResource(stuck);
  stuck->Release();
  kernel_->SetBackgroundLoadWait(250);
  LogCapture capture;
  kernel_->Shutdown();
  EXPECT_FALSE(kernel_->IsInitialized());
  // The warning gives the count (1) and the wait (250 ms).
  EXPECT_TRUE(capture.HasWarning(
      "Kernel::Shutdown ( ) : 1 resource(s) still loading in the background after 250 ms, not waiting any longer"));
  // Its reference went with the factory.
  EXPECT_EQ(TestResource::GetStats().destroyed, 1);
}

// The releasing list holds a reference until ReleaseReadyResources lets the resource go.
TEST_F(ResourceFactoryTest, ReleaseListLetsResourcesGoWhenReady) {
  Resource* resource = factory_->CreateTemporaryResource(kMesh);
  factory_->AddReleasingResource(resource);
  resource->Release();
  EXPECT_EQ(factory_->GetReleasingResourceCount(), 1u);
  factory_->ReleaseReadyResources();
  EXPECT_EQ(factory_->GetReleasingResourceCount(), 0u);
  EXPECT_EQ(TestResource::GetStats().destroyed, 1);
}

TEST_F(ResourceFactoryTest, CopyResourceCopiesTheFileAndLoadsTheCopy) {
  WriteResource("Resources/Sounds/Beep.snd", "beep");
  // Copying onto its own name returns null.
  EXPECT_EQ(factory_->CopyResource(kSound, "Beep", "Beep"), nullptr);
  // The copy is written as Beep2.snd next to the source and then loaded.
  Resource* copy = factory_->CopyResource(kSound, "Beep", "Beep2");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(AsTest(copy)->GetContent(), "beep");
  EXPECT_TRUE(std::filesystem::exists(home_ + "Resources/Sounds/Beep2.snd"));
  // No overwriting.
  EXPECT_EQ(factory_->CopyResource(kSound, "Beep", "Beep2"), nullptr);
  copy->Release();
}

// door has two references from two gets; temporary and beep have one each.
TEST_F(ResourceFactoryTest, DumpListsEveryResourceByType) {
  WriteResource("Resources/Meshes/Door.msh", "door");
  Resource* door = factory_->GetResource(kMesh, "Door", false);
  Resource* doorAgain = factory_->GetResource(kMesh, "Door", false);
  Resource* temporary = factory_->CreateTemporaryResource(kMesh);
  Resource* beep = factory_->CreateResource(kSound, "Beep");
  const std::string temporaryName = temporary->GetName().GetBuffer();
  LogCapture capture;
  factory_->Dump();
  // Separator lines are 56 '=' characters.
  const std::string line(56, '=');
  const std::vector<std::string> expected = {
      line,
      "Dumping Resource Factory :",
      line,
      "    [000] Meshes:         '" + temporaryName + "' (ref:1)",
      "    [001] Meshes:         'Door' (ref:2)",
      "    [002] Sounds:         'Beep' (ref:1)",
      line,
      "Total Meshes:         2",
      "Total Sounds:         1",
      line,
  };
  EXPECT_EQ(capture.Messages(), expected);
  door->Release();
  doorAgain->Release();
  temporary->Release();
  beep->Release();
}

// Shutdown dumps any resource still alive, with its reference count.
TEST_F(ResourceFactoryTest, KernelShutdownDumpsTheFactory) {
  Resource* beep = factory_->CreateResource(kSound, "Beep");
  {
    LogCapture capture;
    kernel_->Shutdown();
    EXPECT_TRUE(capture.HasMessage("Dumping Resource Factory :"));
    EXPECT_TRUE(capture.HasMessage("    [000] Sounds:         'Beep' (ref:1)"));
  }
  // A resource that outlives the factory goes quietly.
  beep->Release();
  // Releasing after shutdown still destroys the object.
  EXPECT_EQ(TestResource::GetStats().destroyed, 1);
}

}  // namespace
