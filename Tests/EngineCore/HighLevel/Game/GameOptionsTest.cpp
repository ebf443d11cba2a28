// Game options: the defaults a game starts with, what applying each pushes
// into the device or manager it controls, and the validation warnings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/Animation/AnimClip.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Rendering/Renderer.h"
#include "HighLevel/Rendering/RendererShadowManager.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/INPDevice.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Sound/SNDDevice.h"

namespace {

using namespace GameTestSupport;

// memcpy copies a float's bits into the 32-bit word that float options are stored as, without
// breaking aliasing rules.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Inverse of Bits, for reading float settings back from the device.
float Float(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// An option number with its stored 32-bit value; float options hold their bits.
struct OptionChange {
  uint32_t option;
  uint32_t value;
};

class GameOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_ = std::make_unique<KernelHome>();
    // The graphics device is up before Game::Create, so a device is there for the options applied
    // at construction.
    ASSERT_TRUE(Kernel::GetInstance()->GetGraphicsDevice()->Initialize(640, 480));
    game_ = Game::Create();
  }
  // The game is released before kernel_ is reset.
  void TearDown() override {
    if (game_) game_->Release();
    kernel_.reset();
  }

  GFXDevice* Device() const { return Kernel::GetInstance()->GetGraphicsDevice(); }
  RendererShadowManager& Shadows() const { return Kernel::GetInstance()->GetRenderer()->GetShadowManager(); }

  std::unique_ptr<KernelHome> kernel_;
  Game* game_ = nullptr;
};

TEST_F(GameOptionsTest, DefaultsAtConstruction) {
  // Lists every option whose default is not 0; option 31 is compared as float bits.
  const OptionChange defaults[] = {
      {1, 1},    {5, 1},     {4, 0},    {9, 0},      {10, 1},   {11, 2},   {12, 0},   {13, 0},   {16, 4},
      {17, 1024}, {18, 1},   {19, 0},   {20, 0},     {37, 1},   {38, 1},   {39, 1},   {21, 1},   {25, 1},
      {27, 512}, {33, 4096}, {50, 4096}, {34, 0},    {45, 0},   {23, 1},   {40, 1},   {41, 1},   {43, 6},
      {44, 6},   {60, 1},    {51, 1},   {52, 1},     {53, 8},   {54, 1048576}, {55, 1}, {56, 5}, {57, 1},
      {59, 4},   {61, 1},    {62, 8192}, {31, Bits(0.064f)}, {32, 0}, {63, 0}, {64, 0}, {65, 0}, {66, 0},
      {67, 1},   {68, 1},    {69, 0},   {70, 0},
  };
  // Marks the listed options, so every other option below kOptionCount must read 0.
  std::vector<bool> listed(Game::kOptionCount, false);
  for (const OptionChange& d : defaults) {
    EXPECT_EQ(game_->GetOption(d.option), d.value) << "option " << d.option;
    listed[d.option] = true;
  }
  for (uint32_t option = 0; option < Game::kOptionCount; ++option) {
    if (!listed[option]) {
      EXPECT_EQ(game_->GetOption(option), 0u) << "option " << option;
    }
  }
  EXPECT_FLOAT_EQ(game_->GetOptionFloat(31), 0.064f);
  // Applied: the queue, the script context and the input device took theirs.
  EXPECT_EQ(game_->GetMessageManager()->GetMaxMessagesPerFlush(), 512u);
  EXPECT_EQ(game_->GetScriptContext()->GetStringPoolSize(), 1048576u);
  EXPECT_EQ(Kernel::GetInstance()->GetInputDevice()->GetSlotLimit(), 8);
  // GetEngineSetting is static and holds the value that option 59 applied at construction.
  EXPECT_EQ(Game::GetEngineSetting(59), 4u);
  // Option 99 is expected to read 0.
  EXPECT_EQ(game_->GetOption(99), 0u);
}

// Option 2 takes a preset that rewrites options 16 to 19 and the shadow manager. Preset 3 leaves
// them at their defaults.
TEST_F(GameOptionsTest, ShadowPresetThreeKeepsTheDefaultsOfItsOptions) {
  game_->SetOption(2, 3, true);
  EXPECT_EQ(game_->GetOption(16), 4u);
  EXPECT_EQ(game_->GetOption(17), 1024u);
  EXPECT_EQ(game_->GetOption(18), 1u);
  EXPECT_EQ(game_->GetOption(19), 0u);
  EXPECT_TRUE(Shadows().IsEnabled());
  EXPECT_TRUE(Shadows().GetFlag18());
  EXPECT_EQ(Shadows().GetBufferSize(), 1024u);

  game_->SetOption(2, 5, true);
  EXPECT_EQ(game_->GetOption(19), 8u);
  EXPECT_EQ(Shadows().GetSetting19(), 8u);
  // Presets build on the current values: preset 1 sets 16 to 3 and 18 to 0, and those stay when
  // preset 6 is rejected.
  game_->SetOption(2, 1, true);
  EXPECT_EQ(game_->GetOption(16), 3u);
  EXPECT_EQ(game_->GetOption(18), 0u);
  game_->SetOption(2, 0, true);
  EXPECT_FALSE(Shadows().IsEnabled());
  // Out of range: stored, nothing else.
  game_->SetOption(2, 6, true);
  EXPECT_EQ(game_->GetOption(2), 6u);
  EXPECT_EQ(game_->GetOption(16), 3u);
}

TEST_F(GameOptionsTest, QualityLevelGivesTheSampleCountLoweredToTheDevice) {
  // With at most 4 samples, level n stores 1 << n in option 23, while the device gets that value
  // lowered to 4; for example, level 3 stores 8 and the device gets 4.
  ASSERT_EQ(Device()->GetMaxSampleCount(), 4u);
  const std::pair<uint32_t, uint32_t> levels[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {4, 4}};
  for (const auto& level : levels) {
    game_->SetOption(1, level.first, true);
    EXPECT_EQ(Device()->GetSampleCount(), level.second);
    EXPECT_EQ(game_->GetOption(23), 1u << level.first);
  }
  // Level 5 stores 16, the same as level 4.
  game_->SetOption(1, 5, true);
  EXPECT_EQ(game_->GetOption(23), 16u);
  game_->SetOption(23, 2, true);
  EXPECT_EQ(Device()->GetSampleCount(), 2u);
  // A value of 3 leaves the device at 2.
  game_->SetOption(23, 3, true);
  EXPECT_EQ(Device()->GetSampleCount(), 2u);
}

TEST_F(GameOptionsTest, InvalidShadowBufferValuesAreStoredWithAWarning) {
  game_->SetOption(16, 2, true);
  ASSERT_EQ(Shadows().GetBufferCount(), 2u);
  LogCapture log;
  game_->SetOption(16, 5, true);
  // An invalid value is stored and warned about, but the shadow manager keeps its previous count
  // and size and stays enabled.
  EXPECT_EQ(game_->GetOption(16), 5u);
  EXPECT_TRUE(log.HasWarning("kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)"));
  EXPECT_EQ(Shadows().GetBufferCount(), 2u);
  EXPECT_TRUE(Shadows().IsEnabled());

  game_->SetOption(17, 512, true);
  game_->SetOption(17, 300, true);
  EXPECT_EQ(game_->GetOption(17), 300u);
  EXPECT_TRUE(
      log.HasWarning("kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"));
  EXPECT_EQ(Shadows().GetBufferSize(), 512u);
  // One warning per invalid call; the valid calls add none.
  EXPECT_EQ(log.Warnings().size(), 2u);
  game_->SetOption(16, 0, true);
  EXPECT_FALSE(Shadows().IsEnabled());
}

struct CallbackCalls {
  std::vector<OptionChange> changes;
};

TEST_F(GameOptionsTest, StoredOnlyOptionsCallTheCallbackAndNothingElse) {
  CallbackCalls calls;
  game_->SetOptionChangedCallback(
      [](Game*, uint32_t option, uint32_t value, void* data) {
        static_cast<CallbackCalls*>(data)->changes.push_back({option, value});
      },
      &calls);
  const uint32_t rotation = Device()->GetScreenRotation();
  // The callback fires only when the third argument is true. Option 12 with false is stored but
  // neither reported nor pushed to the device.
  game_->SetOption(63, 77, true);
  game_->SetOption(12, 9, false);
  ASSERT_EQ(calls.changes.size(), 1u);
  EXPECT_EQ(calls.changes[0].option, 63u);
  EXPECT_EQ(calls.changes[0].value, 77u);
  EXPECT_EQ(game_->GetOption(63), 77u);
  EXPECT_EQ(game_->GetOption(12), 9u);
  EXPECT_EQ(uint32_t(Device()->GetScreenRotation()), rotation);

  // A host that watches the options switches the display itself.
  game_->SetOption(0, 1, true);
  EXPECT_EQ(calls.changes.size(), 2u);
}

TEST_F(GameOptionsTest, ScreenRotationReachesTheDeviceAndTheInput) {
  // Rotation codes 0 to 3 map to these degrees on both the graphics and input devices.
  const int16_t degrees[] = {0, -90, 180, 90};
  for (uint32_t code = 0; code < 4; ++code) {
    game_->SetOption(12, code, true);
    EXPECT_EQ(Device()->GetScreenRotation(), degrees[code]);
    EXPECT_EQ(Kernel::GetInstance()->GetInputDevice()->GetScreenRotation(), degrees[code]);
  }
  // Code 4 leaves the device at 90, the value code 3 set.
  game_->SetOption(12, 4, true);
  EXPECT_EQ(Device()->GetScreenRotation(), 90);
}

TEST_F(GameOptionsTest, AppliedValuesAndTheirLimits) {
  struct Case {
    uint32_t option;
    uint32_t value;
  };
  // Option 22 acts as a percentage: 50 gives a master volume of 0.5.
  game_->SetOption(22, 50, true);
  EXPECT_FLOAT_EQ(Kernel::GetInstance()->GetSoundDevice()->GetMasterVolume(), 0.5f);
  game_->SetOption(27, 64, true);
  EXPECT_EQ(game_->GetMessageManager()->GetMaxMessagesPerFlush(), 64u);
  game_->SetOption(28, 1, true);
  EXPECT_TRUE(game_->GetMessageManager()->IsInsertAfterCurrent());
  game_->SetOption(54, 4096, true);
  EXPECT_EQ(game_->GetScriptContext()->GetStringPoolSize(), 4096u);
  game_->SetOption(55, 0, true);
  EXPECT_FALSE(Kernel::GetInstance()->GetSoundDevice()->GetOptionFlag());
  game_->SetOption(52, 0, true);
  EXPECT_FALSE(Kernel::GetInstance()->GetInputDevice()->GetAuxFlag());
  // 0x103 gives a slot limit of 3.
  game_->SetOption(53, 0x103, true);
  EXPECT_EQ(Kernel::GetInstance()->GetInputDevice()->GetSlotLimit(), 3);
  game_->SetOption(61, 0, true);
  EXPECT_FALSE(AnimClip::GetProcessAfterLoad());
  // AnimClip::GetProcessAfterLoad is static, so the option is set back to 1 for the tests that
  // follow.
  game_->SetOption(61, 1, true);

  // HUD setting: below 2 gives 1, others at most 4.
  const std::pair<uint32_t, uint32_t> hud[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {9, 4}};
  for (const auto& h : hud) {
    game_->SetOption(59, h.first, true);
    EXPECT_EQ(Game::GetEngineSetting(59), h.second);
  }
  // Values above 8192 are lowered to 8192; 100 is kept.
  game_->SetOption(62, 10000, true);
  EXPECT_EQ(Game::GetEngineSetting(62), 8192u);
  game_->SetOption(62, 100, true);
  EXPECT_EQ(Game::GetEngineSetting(62), 100u);

  // 0x1FF gives 6 and 0x103 gives 3.
  game_->SetOption(43, 0x1FF, true);
  EXPECT_EQ(Device()->GetSetting(43), 6u);
  game_->SetOption(44, 0x103, true);
  EXPECT_EQ(Device()->GetSetting(44), 3u);
  const float limit = Device()->GetFloatSettingLimit();
  // The float setting is limited to the device's limit on both sides, and NaN becomes the negative
  // limit.
  const std::pair<float, float> clamps[] = {{100.0f, limit}, {-100.0f, -limit}, {0.25f, 0.25f}, {NAN, -limit}};
  for (const auto& c : clamps) {
    game_->SetOptionFloat(24, c.first, true);
    EXPECT_EQ(Float(Device()->GetSetting(24)), c.second);
  }
  game_->SetOption(25, 0, true);
  EXPECT_EQ(Device()->GetSetting(25), 1u);
  // Only the low 16 bits are kept: 0x12345 gives 0x2345.
  game_->SetOption(47, 0x12345, true);
  EXPECT_EQ(Device()->GetSetting(47), 0x2345u);

  Renderer* renderer = Kernel::GetInstance()->GetRenderer();
  ASSERT_NE(renderer, nullptr);
  game_->SetOption(34, 1, true);
  game_->SetOption(40, 0, true);
  game_->SetOption(21, 0, true);
  EXPECT_TRUE(renderer->GetFlag(Renderer::kFlagOption34));
  EXPECT_FALSE(renderer->GetFlag(Renderer::kFlagOption40));
  EXPECT_FALSE(renderer->GetSecondManagerFlag());
  // Option 37 gives 1 for a value of 5, while option 38 keeps 3.
  game_->SetOption(37, 5, true);
  EXPECT_EQ(Shadows().GetSetting37(), 1u);
  game_->SetOption(38, 3, true);
  EXPECT_EQ(Shadows().GetSetting38(), 3u);
}

}  // namespace
