// The game file loader: every version it accepts (hand-built bytes and the
// gamewriter tool's fixtures, byte for byte the same), reading through a
// pack made by hvkpack, and damaged files refused with their messages.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Model/ObjectModel.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Graphics/GFXDevice.h"

namespace {

using namespace GameTestSupport;

// Copies the raw bits with memcpy instead of a pointer cast, so option 24's float can be compared
// while it is stored in a 32-bit word.
float BitsToFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

uint32_t FloatToBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Everything a file can hold, with repeats and empty names the loader must
// discard.
GameFileSpec FullSpec() {
  // Duplicates and empty names shrink each list on load. The AI models "Hero", "Menu", "Hero"
  // become 2. The scenes become 2: the empty one is dropped, and the second Level1 (flags 9)
  // yields to the first (flags 5). Resources, files and plugins likewise each end with 2.
  GameFileSpec spec;
  spec.gameID = 4242;
  spec.identityText = "identity";
  spec.identityFlag = 1;
  spec.aiModels = {"Hero", "Menu", "Hero"};
  spec.mainModel = "UserMain";
  spec.cameraModel = "UserCamera";
  spec.scenes = {{"Level1", 5}, {"", 1}, {"Level2", 0}, {"Level1", 9}};
  spec.resources = {{1, "Tex"}, {3, "Mat"}, {1, "Tex"}, {2, ""}};
  spec.files = {"a.xml", "", "b.xml", "a.xml"};
  spec.environment = {{"Lives", 1, 3.0f, "", false},
                      {"Name", 2, 0.0f, "Prince", false},
                      {"Sound", 3, 0.0f, "", true},
                      {"Empty", 0, 0.0f, "", false}};
  spec.options[5] = 2;                     // option 12: screen rotation 180
  spec.options[6] = 1;                     // option 13
  spec.options[13] = 4;                    // option 23
  spec.options[14] = FloatToBits(0.5f);    // option 24
  spec.plugins = {"PluginA", "", "PluginB", "PluginA"};
  // ExpectFullSpec checks that words come back swapped in pairs: 0x11111111, 0x22222222 read as
  // A=0x22222222, B=0x11111111, and the link's 1, 2, 3, 4 read as 2, 1, 4, 3.
  spec.shaders = {{0, 1, 0x11111111u, 0x22222222u}, {1, 2, 3, 4}};
  spec.links = {{0, 1, 2, 3, 4}};
  return spec;
}

class GameFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates every AI model, object model file and scene that FullSpec names, so the loader can
    // resolve each reference.
    kernel_ = std::make_unique<KernelHome>();
    kernel_->MakeAIModel("Hero");
    kernel_->MakeAIModel("Menu");
    kernel_->MakeObjectModelFile("UserMain");
    kernel_->MakeObjectModelFile("UserCamera");
    kernel_->MakeSceneFile("Level1");
    kernel_->MakeSceneFile("Level2");
  }
  void TearDown() override {
    if (!kernel_) return;  // a derived SetUp skipped before ours ran
    // Models are released while the kernel still exists, before it is reset.
    kernel_->ReleaseModels();
    kernel_.reset();
  }

  // Loads Games/<name>.gam; null (and the game released) when it fails.
  Game* LoadGame(const std::string& name) {
    // Create hands the caller a reference; on a failed Load it is released here, so callers see
    // only null and own nothing.
    Game* game = Game::Create();
    game->SetName(String(name.c_str()));
    if (game->Load()) return game;
    game->Release();
    return nullptr;
  }

  void ExpectFullSpec(const Game& game, uint32_t version) {
    SCOPED_TRACE("version " + std::to_string(version));
    // Files newer than 18 are read with the version 18 layout, so each expectation below compares
    // against the clamped value; for example, 19 reads as 18.
    const uint32_t read = version > 18 ? 18 : version;

    // User AI models: one name before version 8, each model once.
    ASSERT_EQ(game.GetUserAIModels().GetCount(), read >= 8 ? 2u : 1u);
    EXPECT_STREQ(game.GetUserAIModels()[0]->GetName().GetBuffer(), "Hero");
    if (read >= 8) {
      EXPECT_STREQ(game.GetUserAIModels()[1]->GetName().GetBuffer(), "Menu");
    }

    if (read >= 3) {
      ASSERT_NE(game.GetUserMainObjectModel(), nullptr);
      EXPECT_STREQ(game.GetUserMainObjectModel()->GetName().GetBuffer(), "UserMain");
      ASSERT_NE(game.GetUserCameraModel(), nullptr);
      EXPECT_STREQ(game.GetUserCameraModel()->GetName().GetBuffer(), "UserCamera");
    } else {
      EXPECT_EQ(game.GetUserMainObjectModel(), nullptr);
      EXPECT_EQ(game.GetUserCameraModel(), nullptr);
    }

    // Scenes by the CRC-32 of their names, the first flags kept.
    const uint32_t level1 = CRC32::ComputeString("Level1", 0);
    ASSERT_EQ(game.GetSceneRefs().GetCount(), 2u);
    const Game::SceneRef* first = game.GetSceneRefs().Find(level1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->scene->GetName().GetBuffer(), "Level1");
    // Flags are stored from version 10; older files give 0 even though the spec holds 5.
    EXPECT_EQ(first->flags, read >= 10 ? 5u : 0u);
    EXPECT_NE(game.GetSceneRefs().Find(CRC32::ComputeString("Level2", 0)), nullptr);

    EXPECT_EQ(game.GetReferencedResources().GetCount(), read >= 5 ? 2u : 0u);
    if (read >= 5) {
      EXPECT_TRUE(game.HasReferencedResource(1, "Tex"));
      EXPECT_TRUE(game.HasReferencedResource(3, "Mat"));
      EXPECT_FALSE(game.HasReferencedResource(3, "Tex"));
    }
    EXPECT_EQ(game.GetReferencedFiles().GetCount(), read >= 7 ? 2u : 0u);
    if (read >= 7) {
      EXPECT_TRUE(game.HasReferencedFile("b.xml"));
    }

    const auto& environment = game.GetDefaultEnvironment();
    if (read >= 9) {
      ASSERT_EQ(environment.GetCount(), 4u);
      ASSERT_NE(environment.Find("Lives"), nullptr);
      EXPECT_EQ(environment.Find("Lives")->GetType(), AIVariable::kTypeNumber);
      EXPECT_EQ(environment.Find("Lives")->GetNumberValue(), 3.0f);
      EXPECT_STREQ(environment.Find("Name")->GetStringValue().GetBuffer(), "Prince");
      EXPECT_TRUE(environment.Find("Sound")->GetBooleanValue());
      EXPECT_EQ(environment.Find("Empty")->GetType(), AIVariable::kTypeNil);
    } else {
      EXPECT_EQ(environment.GetCount(), 0u);
    }

    // Options: read and applied from version 12, 23 and 24 from version 14.
    EXPECT_EQ(game.GetOption(12), read >= 12 ? 2u : 0u);
    EXPECT_EQ(game.GetOption(13), read >= 12 ? 1u : 0u);
    // Option 1 (quality 1) sets option 23 to its sample count, 2; from
    // version 14 the file's own option 23 comes after it.
    EXPECT_EQ(game.GetOption(23), read >= 14 ? 4u : read >= 12 ? 2u : 1u);
    EXPECT_EQ(BitsToFloat(game.GetOption(24)), read >= 14 ? 0.5f : 0.0f);
    // Option 12 with value 2 also rotates the graphics device by 180, so applying it reaches past
    // the game into kernel state.
    EXPECT_EQ(Kernel::GetInstance()->GetGraphicsDevice()->GetScreenRotation(), read >= 12 ? 180 : 0);

    EXPECT_EQ(game.GetGameID(), read >= 11 ? 4242u : 0u);
    EXPECT_STREQ(game.GetIdentityText().GetBuffer(), read >= 13 ? "identity" : "");
    EXPECT_EQ(game.GetIdentityFlag(), read >= 13 ? 1 : 0);

    ASSERT_EQ(game.GetNativePluginNames().GetCount(), read >= 15 ? 2u : 0u);
    if (read >= 15) {
      EXPECT_STREQ(game.GetNativePluginNames()[0].GetBuffer(), "PluginA");
      EXPECT_STREQ(game.GetNativePluginNames()[1].GetBuffer(), "PluginB");
    }

    // Shader words are stored swapped.
    ASSERT_EQ(game.GetShaderInfos().GetCount(), read >= 17 ? 2u : 0u);
    if (read >= 17) {
      const Game::ShaderInfo& info = game.GetShaderInfos()[0];
      EXPECT_EQ(info.kind, 0);
      EXPECT_EQ(info.variant, 1);
      EXPECT_EQ(info.reserved, 0);
      EXPECT_EQ(info.keyWordA, 0x22222222u);
      EXPECT_EQ(info.keyWordB, 0x11111111u);
      EXPECT_EQ(game.GetShaderInfos()[1].kind, 1);
    }
    ASSERT_EQ(game.GetShaderLinks().GetCount(), read >= 18 ? 1u : 0u);
    if (read >= 18) {
      const Game::ShaderLink& link = game.GetShaderLinks()[0];
      EXPECT_EQ(link.keyWords[0], 2u);
      EXPECT_EQ(link.keyWords[1], 1u);
      EXPECT_EQ(link.keyWords[2], 4u);
      EXPECT_EQ(link.keyWords[3], 3u);
    }
    // The shader preparation counters start at zero after every load, whatever was read.
    EXPECT_EQ(game.GetShaderInfoPrepared(), 0);
    EXPECT_EQ(game.GetShaderLinkPrepared(), 0);
  }

  std::unique_ptr<KernelHome> kernel_;
};

class GameFileVersionTest : public GameFileTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GameFileVersionTest, ReadsEveryPartOfTheVersion) {
  const uint32_t version = GetParam();
  WriteFile(kernel_->GamePath("Full"), BuildGameFile(FullSpec(), version));
  LogCapture log;
  Game* game = LoadGame("Full");
  ASSERT_NE(game, nullptr);
  ExpectFullSpec(*game, version);

  EXPECT_TRUE(log.HasMessage("Loading game 'Full'"));
  // Every version stores scenes, and FullSpec has an empty scene name, so this warning is always
  // expected.
  EXPECT_TRUE(log.HasWarning("Invalid Scene reference, discarding it"));
  const std::string newer =
      "Trying to load file '" + kernel_->GamePath("Full") + "' which has been saved in a more recent format...";
  EXPECT_EQ(log.HasWarning(newer), version > 18);
  // Expected from version 5, where resources start, not 7, where files start.
  EXPECT_EQ(log.HasWarning("Invalid file reference, discarding it"), version >= 5);
  EXPECT_EQ(log.HasWarning("Invalid native plugin reference, discarding it"), version >= 15);
  EXPECT_EQ(log.HasWarning("Detected use of a user main object model : this is a deprecated feature, please "
                           "recreate your game"),
            version >= 3);
  bool loaded = false;
  // Matches on the prefix, since the rest of the line carries the load time, which varies.
  for (const std::string& line : log.Messages()) loaded |= line.rfind("Loaded game 'Full' in ", 0) == 0;
  EXPECT_TRUE(loaded);
  game->Release();
}

// Versions 0 to 18, plus 19 to cover a file newer than the loader knows.
INSTANTIATE_TEST_SUITE_P(AllVersions, GameFileVersionTest, ::testing::Range(0u, 20u));

TEST_F(GameFileTest, TheThreeTagsSetTheTagMode) {
  // Each accepted three-letter tag maps to its own tag mode, from 3 for "BwX" down to 1 for "BwP".
  const std::pair<const char*, uint8_t> tags[] = {{"BwX", 3}, {"BwI", 2}, {"BwP", 1}};
  for (const auto& tag : tags) {
    GameFileSpec spec;
    spec.tag = tag.first;
    WriteFile(kernel_->GamePath("Tagged"), BuildGameFile(spec, 18));
    Game* game = LoadGame("Tagged");
    ASSERT_NE(game, nullptr) << tag.first;
    EXPECT_EQ(game->GetTagMode(), tag.second);
    game->Release();
  }
}

// Damaged files: each refused with the loader's own warning, nothing read
// past the data.
struct DamagedCase {
  const char* label;
  std::vector<uint8_t> bytes;
  const char* warning;  // "%s" stands for the path
};

std::vector<DamagedCase> DamagedCases() {
  const std::vector<uint8_t> good = BuildGameFile(FullSpec(), 18);
  std::vector<DamagedCase> cases;
  // Just a tag and version byte 18, so only the tag check can decide the outcome.
  auto tagged = [](const std::string& tag) { return ByteWriter().Str(tag).U8(18).Bytes(); };
  cases.push_back({"two letter tag", tagged("Bw"), "Trying to load game file '%s' with a bad magic number"});
  cases.push_back({"four letter tag", tagged("BwXX"), "Trying to load game file '%s' with a bad magic number"});
  cases.push_back({"other letters", tagged("BwZ"), "Trying to load game file '%s' with a bad magic number"});
  // An empty file is reported as not opened, not as damaged.
  cases.push_back({"empty file", {}, "Cannot open %s"});
  cases.push_back({"tag without version", ByteWriter().Str("BwX").Bytes(),
                   "Trying to load game file '%s' with damaged content"});
  // A version 8 file whose model count is 0xFFFFFFFF with no data after it; the count alone must
  // not cause a read past the data.
  cases.push_back({"huge model count", ByteWriter().Str("BwX").U8(8).U32(0xFFFFFFFFu).Bytes(),
                   "Trying to load game file '%s' with damaged content"});
  // A count of 0x40000000 scenes with no bytes behind it.
  cases.push_back({"huge scene count", ByteWriter().Str("BwX").U8(2).Str("").Str("").U32(0x40000000u).Bytes(),
                   "Trying to load game file '%s' with damaged content"});
  // A string length of 1000 with no characters behind it.
  cases.push_back({"string past the end", ByteWriter().Str("BwX").U8(2).U32(1000).Bytes(),
                   "Trying to load game file '%s' with damaged content"});
  // Version 12 up to its option section, whose size runs past the data.
  {
    ByteWriter w;
    w.Str("BwX").U8(12).U32(0).Str("").Str("").U32(0).U32(0).U32(0);
    w.BeginSection().U32(0).EndSection();
    // A section size of 1000 where only a few bytes follow.
    w.U32(1000).U32(1);
    cases.push_back({"section past the end", w.Bytes(), "Trying to load game file '%s' with damaged content"});
  }
  // An option section shorter than its values.
  {
    ByteWriter w;
    w.Str("BwX").U8(12).U32(0).Str("").Str("").U32(0).U32(0).U32(0);
    w.BeginSection().U32(0).EndSection();
    // The option section ends after two values, and the trailing words sit outside it, so they
    // cannot make up for it.
    w.BeginSection().U32(3).U32(3).EndSection();
    w.BeginSection().EndSection();
    w.U32(7);
    for (int i = 0; i < 13; ++i) w.U32(3);
    cases.push_back({"short option section", w.Bytes(), "Trying to load game file '%s' with damaged content"});
  }
  // A nested table in the default environment claims more elements than fit.
  {
    ByteWriter w;
    w.Str("BwX").U8(9).U32(0).Str("").Str("").U32(0).U32(0).U32(0);
    // Both the environment count 0xFFFFFFF0 and the nested count 0xFFFFFFFF exceed what the
    // section holds.
    w.BeginSection().U32(0xFFFFFFF0u).Str("x").U8(4).U32(0xFFFFFFFFu).EndSection();
    cases.push_back({"huge environment count", w.Bytes(), "Trying to load game file '%s' with damaged content"});
  }
  // More shader entries than the 16-bit preparation counters can follow.
  {
    GameFileSpec spec;
    // 0x10000 is 65536 entries, one more than a 16-bit counter can reach (65535).
    spec.shaders.assign(0x10000, {0, 0, 1, 2});
    cases.push_back({"65536 shaders", BuildGameFile(spec, 17), "Trying to load game file '%s' with damaged content"});
  }
  // Dropping the final 3 bytes of a valid file leaves its last section short.
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  cases.push_back({"last section cut", cut, "Trying to load game file '%s' with damaged content"});
  return cases;
}

TEST_F(GameFileTest, DamagedFilesAreRefusedWithTheirMessage) {
  for (const DamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.label);
    WriteFile(kernel_->GamePath("Damaged"), c.bytes);
    LogCapture log;
    EXPECT_EQ(LoadGame("Damaged"), nullptr);
    std::string warning = c.warning;
    // Puts the real path where "%s" stands, so the whole warning text is compared.
    warning.replace(warning.find("%s"), 2, kernel_->GamePath("Damaged"));
    // On failure, prints the last warning seen to show what the loader reported instead.
    EXPECT_TRUE(log.HasWarning(warning)) << (log.Warnings().empty() ? "" : log.Warnings().back());
  }
}

TEST_F(GameFileTest, ADamagedOptionSectionAppliesNoneOfItsValues) {
  ByteWriter w;
  w.Str("BwX").U8(12).U32(0).Str("").Str("").U32(0).U32(0).U32(0);
  w.BeginSection().U32(0).EndSection();
  w.BeginSection();
  for (int i = 0; i < 6; ++i) w.U32(3);  // options 1 to 12, then the section ends
  w.EndSection();
  // The sections and words after the short one keep the rest of the file readable, so the failure
  // comes from the option section itself.
  w.BeginSection().EndSection().U32(0);
  for (int i = 0; i < 7; ++i) w.U32(3);
  WriteFile(kernel_->GamePath("ShortOptions"), w.Bytes());
  Game* game = Game::Create();
  game->SetName("ShortOptions");
  EXPECT_FALSE(game->Load());
  // Nothing from the short section is applied: option 12 and the screen rotation keep their
  // defaults.
  EXPECT_EQ(game->GetOption(12), 0u);
  EXPECT_EQ(Kernel::GetInstance()->GetGraphicsDevice()->GetScreenRotation(), 0);
  game->Release();
}

TEST_F(GameFileTest, EveryTruncationIsRefusedWithoutReadingPastTheData) {
  const std::vector<uint8_t> good = BuildGameFile(FullSpec(), 18);
  // Muted because the loop makes one failing load per prefix length, from 0 to size minus 1.
  Log::MuteAll();
  for (size_t length = 0; length < good.size(); ++length) {
    WriteFile(kernel_->GamePath("Cut"), std::vector<uint8_t>(good.begin(), good.begin() + length));
    Game* game = LoadGame("Cut");
    EXPECT_EQ(game, nullptr) << "cut at " << length;
    if (game) game->Release();
  }
  Log::UnmuteAll();
  // The whole file loads, which shows that every failure above came from the cut alone.
  WriteFile(kernel_->GamePath("Cut"), good);
  Game* whole = LoadGame("Cut");
  ASSERT_NE(whole, nullptr);
  whole->Release();
}

TEST_F(GameFileTest, MissingFileAndEmptyNameAreRefused) {
  LogCapture log;
  EXPECT_EQ(LoadGame("Absent"), nullptr);
  EXPECT_TRUE(log.HasWarning("Cannot open " + kernel_->GamePath("Absent")));
  Game* game = Game::Create();
  // Create without SetName leaves the name empty, which Load refuses.
  EXPECT_FALSE(game->Load());
  EXPECT_TRUE(log.HasWarning("Trying to load a game file an empty file name"));
  game->Release();
}

// ---- the gamewriter tool ----

class GameWriterToolTest : public GameFileTest {
 protected:
  void SetUp() override {
    tool_ = ToolPath("gamewriter");
    // Skipping before the base SetUp leaves kernel_ null, which is why the base TearDown returns
    // early.
    if (!std::filesystem::exists(tool_)) GTEST_SKIP() << "gamewriter is not built at " << tool_;
    GameFileTest::SetUp();
  }

  // Writes the description into the kernel home and runs the tool there, with each path
  // single-quoted for the shell.
  CommandResult Run(const std::string& arguments, const std::string& description) {
    const std::string path = kernel_->Home() + "description.txt";
    WriteFile(path, std::vector<uint8_t>(description.begin(), description.end()));
    return RunCommand("'" + tool_ + "' --home '" + kernel_->Home() + "' " + arguments + " '" + path + "'",
                      kernel_->Home());
  }

  std::string tool_;
};

// The description of FullSpec with only what the version can store.
std::string FullDescription(uint32_t version) {
  // Lists only the directives the version can store, since the tool refuses the rest (see
  // RefusesWhatTheVersionCannotHold).
  std::string d = "# every part of a game file\nname Full\n";
  if (version >= 11) d += "gameid 4242\n";
  if (version >= 13) d += "identity identity 1\n";
  d += "aimodel Hero\n";
  if (version >= 8) d += "aimodel Menu\naimodel Hero\n";
  if (version >= 3) d += "mainmodel UserMain\ncameramodel UserCamera\n";
  // Scene flags can be written only from version 10, so older descriptions leave them out.
  d += version >= 10 ? "scene Level1 5\nscene \"\" 1\nscene Level2 0\nscene Level1 9\n"
                     : "scene Level1\nscene \"\"\nscene Level2\nscene Level1\n";
  if (version >= 5) d += "resource 1 Tex\nresource 3 Mat\nresource 1 Tex\nresource 2 \"\"\n";
  if (version >= 7) d += "file a.xml\nfile \"\"\nfile b.xml\nfile a.xml\n";
  if (version >= 9) d += "env Lives number 3\nenv Name string Prince\nenv Sound boolean true\nenv Empty nil\n";
  if (version >= 12) d += "option 12 2\noption 13 1\n";
  if (version >= 14) d += "option 23 4\noption 24 0.5\n";
  if (version >= 15) d += "plugin PluginA\nplugin \"\"\nplugin PluginB\nplugin PluginA\n";
  if (version >= 17) d += "shader 0 1 0x11111111 0x22222222\nshader 1 2 3 4\n";
  if (version >= 18) d += "link 0 1 2 3 4\n";
  return d;
}

class GameWriterVersionTest : public GameWriterToolTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GameWriterVersionTest, WritesTheLayoutByteForByteAndTheLoaderReadsItBack) {
  const uint32_t version = GetParam();
  const CommandResult result = Run("--version " + std::to_string(version), FullDescription(version));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kernel_->GamePath("Full") + "\n");

  GameFileSpec spec = FullSpec();
  // Clears ignoredName so the expected bytes match what the tool writes.
  spec.ignoredName = "";
  // The expected bytes follow the description: one AI model before version 8, and zero scene flags
  // before 10.
  if (version < 8) spec.aiModels = {"Hero"};
  if (version < 10) {
    for (auto& scene : spec.scenes) scene.second = 0;
  }
  // The tool's output must equal the hand-built bytes exactly, not just load the same.
  EXPECT_EQ(ReadFile(kernel_->GamePath("Full")), BuildGameFile(spec, version));

  Game* game = LoadGame("Full");
  ASSERT_NE(game, nullptr);
  ExpectFullSpec(*game, version);
  game->Release();
}

// A selection of versions, each where the layout gains a part, plus the current one.
INSTANTIATE_TEST_SUITE_P(CurrentAndOlder, GameWriterVersionTest, ::testing::Values(18u, 17u, 14u, 12u, 9u, 7u, 3u, 2u));

TEST_F(GameWriterToolTest, WritesTheCurrentVersionByDefault) {
  const CommandResult result = Run("", "name Plain\nscene Level1\n");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<uint8_t> bytes = ReadFile(kernel_->GamePath("Plain"));
  ASSERT_GT(bytes.size(), 7u);
  // Byte 7 holds the version, just after the tag string; without --version the tool writes 18.
  EXPECT_EQ(bytes[7], 18);
}

TEST_F(GameWriterToolTest, RefusesWhatTheVersionCannotHold) {
  struct Case {
    const char* arguments;
    const char* description;
    const char* error;
  };
  const Case cases[] = {
      {"--version 14", "name G\nplugin P\n", "gamewriter: line 2: plugin needs version 15 or later, not 14\n"},
      {"--version 7", "name G\naimodel A\naimodel B\n", "gamewriter: versions before 8 hold exactly one AI model\n"},
      {"", "name G\nrenderer x\n", "gamewriter: line 2: unknown directive 'renderer'\n"},
      {"", "name G\noption 2 1\n", "gamewriter: line 2: option 2 is not stored in game files\n"},
      {"", "scene Level1\n", "gamewriter: no game name (name directive or --name)\n"},
      {"", "name G\nscene \"open\n", "gamewriter: line 2: unterminated quote\n"},
      {"--version 13", "name G\noption 23 1\n", "gamewriter: line 2: option 23 needs version 14 or later, not 13\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const CommandResult result = Run(c.arguments, c.description);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.error);
  }
  // --version with no value exits with 2, kept apart from the status 1 used for refused
  // descriptions.
  EXPECT_EQ(Run("--version", "name G\n").status, 2);
}

// ---- through a pack ----

TEST_F(GameWriterToolTest, TheLoaderReadsTheGameFromAPackMadeByHvkpack) {
  const std::string hvkpack = ToolPath("hvkpack");
  if (!std::filesystem::exists(hvkpack)) GTEST_SKIP() << "hvkpack is not built";
  const std::string content = kernel_->Home() + "content/";
  std::filesystem::create_directories(content);
  const std::string description = kernel_->Home() + "packed.txt";
  const std::string text = "name Packed\nscene Level1\noption 13 1\nshader 0 0 1 2\n";
  WriteFile(description, std::vector<uint8_t>(text.begin(), text.end()));
  // The game is written into a separate content directory, which becomes the input to the pack.
  CommandResult result = RunCommand("'" + tool_ + "' --home '" + content + "' '" + description + "'", kernel_->Home());
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string pack = kernel_->Home() + "Game.hvk";
  result = RunCommand("'" + hvkpack + "' create -o '" + pack + "' '" + content + "'", kernel_->Home());
  ASSERT_EQ(result.status, 0) << result.err;
  // The loose files are removed, so the load below can only succeed through the pack.
  std::filesystem::remove_all(content);

  PakFile* pak = FileManager::CreatePakFile();
  String gameName("Games/");
  // Mounts the pack under "Games/" with the extension "gam", then enables it and registers it with
  // the kernel's file manager.
  ASSERT_TRUE(pak->Open(String(pack.c_str()), &gameName, String("gam"), 0, nullptr, false));
  pak->SetEnabled(true);
  Kernel::GetInstance()->GetFileManager()->AddPakFile(pak);

  // Confirms no loose file exists at the game's usual path.
  ASSERT_FALSE(std::filesystem::exists(kernel_->GamePath("Packed")));
  Game* game = LoadGame("Packed");
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->GetSceneRefs().GetCount(), 1u);
  EXPECT_EQ(game->GetOption(13), 1u);
  EXPECT_EQ(game->GetShaderInfos().GetCount(), 1u);
  game->Release();
}

}  // namespace
