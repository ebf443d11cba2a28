// Game options: the numbered table of a game, its defaults and what applying
// each option pushes into the device or manager it controls.

#include <cstring>

#include "ClientCore/Engine/SystemInfo.h"
#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/Animation/AnimClip.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Rendering/Renderer.h"
#include "HighLevel/Rendering/RendererShadowManager.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/INPDevice.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Graphics/GFXDevice.h"
#include "LowLevel/Sound/SNDDevice.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Returns the smaller of the two values, used to clamp a request to a device or table maximum:
// Lower(16, 8) gives 8.
uint32_t Lower(uint32_t value, uint32_t limit) { return value < limit ? value : limit; }

// One entry of the default table: an option number and the raw 32-bit value stored for it; a float
// option holds the float's bit pattern.
struct DefaultOption {
  uint32_t option;
  uint32_t value;
};

// In the order they are applied.
const DefaultOption kDefaultOptions[] = {
    {1, 1},        {5, 1},    {4, 0},    {9, 0},     {10, 1},   {11, 2},   {12, 0},   {13, 0},       {16, 4},
    {17, 1024},    {18, 1},   {19, 0},   {20, 0},    {37, 1},   {38, 1},   {39, 1},   {21, 1},       {25, 1},
    {27, 512},     {33, 4096}, {50, 4096}, {34, 0},  {45, 0},   {23, 1},   {40, 1},   {41, 1},       {43, 6},
    {44, 6},       {60, 1},   {51, 1},   {52, 1},    {53, 8},   {54, 1048576}, {55, 1}, {56, 5},     {57, 1},
    {59, 4},       {61, 1},   {62, 8192}, {31, 0x3D83126Fu /* 0.064f */}, {32, 0}, {63, 0}, {64, 0}, {65, 0},
    {66, 0},       {67, 1},   {68, 1},   {69, 0},    {70, 0},
};

// Screen rotation codes 0 to 3 in degrees.
const int16_t kRotationDegrees[] = {0, -90, 180, 90};

// Dynamic shadow presets 1 to 5: buffer count, flag (option 18), setting (option 19).
const uint32_t kShadowPresets[5][3] = {{3, 0, 0}, {3, 1, 0}, {4, 1, 0}, {4, 1, 4}, {4, 1, 8}};

// Process-wide values of options 51, 59, 60 and 62, after their limits.
uint32_t gEngineSettings[Game::kOptionCount] = {};

}  // namespace

// The whole table is zeroed first, so any option missing from kDefaultOptions reads 0. Each
// default then goes through SetOption with apply set, so the host callback and ApplyOption see
// every default in table order. Order matters, because applying a preset option writes several
// other option slots, and entries later in the table overwrite those slots.
void Game::ApplyDefaultOptions() {
  std::memset(options_, 0, sizeof(options_));
  for (const DefaultOption& entry : kDefaultOptions) SetOption(entry.option, entry.value, true);
}

// Out-of-range option numbers are ignored without a message. The value is stored even when apply
// is false. With apply set, the host callback hears of the change before the engine applies it,
// and options at or above kOptionFirstStoredOnly are only stored and callback-notified.
void Game::SetOption(uint32_t option, uint32_t value, bool apply) {
  if (option >= kOptionCount) return;
  options_[option] = value;
  if (!apply) return;
  if (optionChanged_.function) optionChanged_.function(this, option, value, optionChanged_.userData);
  if (option < kOptionFirstStoredOnly) ApplyOption(option, value);
}

// Float options share the uint32_t table as bit patterns, so GetOption on one returns raw bits,
// not a converted number.
void Game::SetOptionFloat(uint32_t option, float value, bool apply) { SetOption(option, ByteOrder::FloatToBits(value), apply); }

float Game::GetOptionFloat(uint32_t option) const { return ByteOrder::BitsToFloat(GetOption(option)); }

// Reads the process-wide copies that ApplyOption writes; options never written there and
// out-of-range numbers give 0.
uint32_t Game::GetEngineSetting(uint32_t option) { return option < kOptionCount ? gEngineSettings[option] : 0; }

// Pushes one stored option into the device or manager it controls. A missing target (null device,
// sound, input, message manager, script context or renderer) is skipped, but the value already
// stored in options_ stays. Most out-of-range values change nothing; the shadow buffer count and
// size log a warning instead.
void Game::ApplyOption(uint32_t option, uint32_t value) {
  Kernel* kernel = Kernel::GetInstance();
  GFXDevice* device = kernel->GetGraphicsDevice();
  const bool flag = value != 0;
  // Only the options that reach the renderer make one.
  Renderer* renderer = nullptr;
  // Only this set of options obtains a renderer, which GetOrCreateRenderer may create; any other
  // option never brings one into existence.
  switch (option) {
    case 2: case 16: case 17: case 18: case 19: case 20: case 21:
    case 34: case 36: case 37: case 38: case 39: case 40: case 45:
      renderer = kernel->GetOrCreateRenderer();
      break;
    default:
      break;
  }
  RendererShadowManager* shadows = renderer ? &renderer->GetShadowManager() : nullptr;

  switch (option) {
    case kOptionFullScreen:
      // A host that watches the options switches the display itself.
      if (optionChanged_.function) break;
      if (value == 0) {
        ClientCore::SystemInfo::RestoreDisplayMode();
      } else {
        // Width and height come from options stored earlier, so they must be set before full
        // screen is turned on; only their low 16 bits are used.
        ClientCore::SystemInfo::SetDisplayMode(static_cast<uint16_t>(options_[kOptionFullScreenWidth] & 0xFFFF),
                                               static_cast<uint16_t>(options_[kOptionFullScreenHeight] & 0xFFFF));
      }
      break;
    case kOptionQualityLevel:
      if (value <= 4) {
        // The value is a power-of-two exponent: 3 asks for 8 samples. A device whose maximum is 4
        // gets 4, yet the sample count option records the 8 that was asked.
        const uint32_t samples = 1u << value;
        if (device) device->SetSampleCount(Lower(samples, device->GetMaxSampleCount()));
        options_[kOptionSampleCount] = samples;
      }
      break;
    case kOptionDynamicShadowsPreset:
      // 0 turns shadows off and leaves the dependent options as they are. 1 to 5 select row
      // value-1 of kShadowPresets (3 gives {4, 1, 0}), and the buffer count, size, flag and
      // setting options are rewritten so reading them back matches. Values above 5 do nothing.
      if (value <= 5) {
        if (value == 0) {
          if (shadows) shadows->SetEnabled(false);
          break;
        }
        const uint32_t* preset = kShadowPresets[value - 1];
        if (shadows) {
          shadows->SetEnabled(true);
          shadows->SetBufferCount(preset[0]);
          shadows->SetFlag18(preset[1] != 0);
          shadows->SetSetting19(preset[2]);
          shadows->SetBufferSize(1024);
        }
        options_[kOptionDynamicShadowsBufferCount] = preset[0];
        options_[kOptionDynamicShadowsBufferSize] = 1024;
        options_[kOptionDynamicShadowsFlag] = preset[1];
        options_[kOptionDynamicShadowsSetting] = preset[2];
      }
      break;
    case kOptionDeviceLevel:
      if (device && value <= 4) device->SetSetting(option, value);
      break;
    case kOptionOffscreenBufferFlag:
    case 29:
    case 41:
    case 49:
      // Any nonzero value reaches the device as 1.
      if (device) device->SetSetting(option, flag ? 1 : 0);
      break;
    case 11:
      if (device && value <= 2) device->SetSetting(option, value);
      break;
    case kOptionScreenRotation:
      if (value <= 3) {
        // Code 1 gives -90 degrees and 3 gives 90. The same angle goes to the graphics device, the
        // input device and the interface orientation, so all three agree.
        const int16_t degrees = kRotationDegrees[value];
        if (device) device->SetScreenRotation(degrees);
        if (INPDevice* input = kernel->GetInputDevice()) input->SetScreenRotation(degrees);
        ClientCore::SystemInfo::SetInterfaceOrientation(degrees);
      }
      break;
    case kOptionDynamicShadowsBufferCount:
      // 0 disables shadows and keeps the previous buffer count; 1 to 4 enable them with that
      // count.
      if (value > 4) {
        Log::Warning(kLogNone, "kOptionDynamicShadowsBufferCount : invalid parameter (use 0, 1, 2, 3 or 4)");
      } else if (shadows) {
        shadows->SetEnabled(value != 0);
        if (value != 0) shadows->SetBufferCount(value);
      }
      break;
    case kOptionDynamicShadowsBufferSize:
      // Only the six powers of two from 128 to 4096 are accepted.
      if (value != 128 && value != 256 && value != 512 && value != 1024 && value != 2048 && value != 4096) {
        Log::Warning(kLogNone,
                     "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)");
      } else if (shadows) {
        shadows->SetBufferSize(value);
      }
      break;
    case kOptionDynamicShadowsFlag:
      if (shadows) shadows->SetFlag18(flag);
      break;
    case kOptionDynamicShadowsSetting:
      if (shadows && (value == 0 || value == 4 || value == 8)) shadows->SetSetting19(value);
      break;
    case 20:
      if (shadows) shadows->SetFlag20(flag);
      break;
    case 21:
      if (renderer) renderer->SetSecondManagerFlag(flag);
      break;
    case 34:
      if (renderer) renderer->SetFlag(Renderer::kFlagOption34, flag);
      break;
    case 45:
      if (renderer) renderer->SetFlag(Renderer::kFlagOption45, flag);
      break;
    case 40:
      if (renderer) renderer->SetFlag(Renderer::kFlagOption40, flag);
      break;
    case 36:
      // The stored value is read as the bit pattern of a float, as SetOptionFloat writes it.
      if (shadows) shadows->SetFloat36(ByteOrder::BitsToFloat(value));
      break;
    case 37:
      if (shadows && value <= 4) shadows->SetSetting37(value);
      break;
    case 38:
      if (shadows && value <= 3) shadows->SetSetting38(value);
      break;
    case 39:
      if (shadows && value <= 3) shadows->SetSetting39(value);
      break;
    case kOptionMasterVolume:
      // The value is a percentage: 50 becomes 0.5.
      if (SNDDevice* sound = kernel->GetSoundDevice()) sound->SetMasterVolume(static_cast<float>(value) * 0.01f);
      break;
    case kOptionSampleCount:
      // Only 1, 2, 4, 8 and 16 are accepted, then clamped to the device maximum; the stored option
      // keeps the requested count.
      if (device && (value == 1 || value == 2 || value == 4 || value == 8 || value == 16)) {
        device->SetSampleCount(Lower(value, device->GetMaxSampleCount()));
      }
      break;
    case 24:
      if (device) {
        const float limit = device->GetFloatSettingLimit();
        float setting = ByteOrder::BitsToFloat(value);
        // The bits are read as a float and clamped to [-limit, limit]; the negated comparison
        // sends NaN to -limit. With limit 2, 5.0 becomes 2 and -3.0 becomes -2.
        if (!(setting >= -limit)) setting = -limit;  // NaN too
        if (setting > limit) setting = limit;
        device->SetSetting(option, ByteOrder::FloatToBits(setting));
      }
      break;
    case kOptionRenderEnabled:
      // The device setting is inverted: enabling writes 0 and disabling writes 1. Nothing happens
      // on a device without the switch.
      if (device && device->SupportsRenderSwitch()) device->SetSetting(option, flag ? 0 : 1);
      break;
    case kOptionMaxMessagesPerFlush:
      if (messageManager_) messageManager_->SetMaxMessagesPerFlush(value);
      break;
    case kOptionInsertMessagesAfterCurrent:
      if (messageManager_) messageManager_->SetInsertAfterCurrent(flag);
      break;
    case 43:
    case 44:
      // Only the low byte counts, and then at most 6: 0x107 gives 7, which becomes 6.
      if (device) device->SetSetting(option, Lower(value & 0xFF, 6));
      break;
    case 46:
      // 1 is written only for a nonzero value on a device that supports offscreen buffers;
      // otherwise 0.
      if (device) device->SetSetting(option, (flag && device->SupportsOffscreenBuffer()) ? 1 : 0);
      break;
    case 47:
    case 48:
      // Only the low 16 bits reach the device.
      if (device) device->SetSetting(option, value & 0xFFFF);
      break;
    case 51:
    case 60:
      // These options have no device; they take effect through GetEngineSetting, which reads 1 or
      // 0 here.
      gEngineSettings[option] = flag ? 1 : 0;
      break;
    case 52:
      if (INPDevice* input = kernel->GetInputDevice()) input->SetAuxFlag(flag);
      break;
    case 53:
      if (INPDevice* input = kernel->GetInputDevice()) input->SetSlotLimit(static_cast<uint8_t>(value & 0xFF));
      break;
    case kOptionStringPoolSize:
      if (scriptContext_) scriptContext_->SetStringPoolSize(value);
      break;
    case 55:
      if (SNDDevice* sound = kernel->GetSoundDevice()) sound->SetOptionFlag(flag);
      break;
    case kOptionHUDSetting:
      // 0 and 1 become 1, 2 to 4 stay, and anything larger becomes 4.
      gEngineSettings[option] = value < 2 ? 1 : Lower(value, 4);
      break;
    case 61:
      AnimClip::SetProcessAfterLoad(flag);
      break;
    case 62:
      // Values above 8192 are stored as 8192.
      gEngineSettings[option] = Lower(value, 8192);
      break;
    default:
      break;
  }
}

}  // namespace EngineCore
}  // namespace Mirovia
