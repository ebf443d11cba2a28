#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// The renderer's dynamic shadows: whether they are drawn and the settings
// game options push into them.
class RendererShadowManager {
 public:
  static constexpr uint32_t kMinBufferSize = 128;
  static constexpr uint32_t kMaxBufferCount = 4;

  RendererShadowManager() = default;

  // Switching off forgets every caster and receiver and every shadow buffer.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }

  // 1 to 4 buffers; other counts are clamped into that range.
  void SetBufferCount(uint32_t count);
  uint32_t GetBufferCount() const { return bufferCount_; }
  // Raised to at least 128.
  void SetBufferSize(uint32_t size);
  uint32_t GetBufferSize() const { return bufferSize_; }

  void SetFlag18(bool flag) { flag18_ = flag; }
  bool GetFlag18() const { return flag18_; }
  void SetSetting19(uint32_t value) { setting19_ = value; }
  uint32_t GetSetting19() const { return setting19_; }
  void SetFlag20(bool flag) { flag20_ = flag; }
  bool GetFlag20() const { return flag20_; }
  void SetFloat36(float value) { float36_ = value; }
  float GetFloat36() const { return float36_; }
  void SetSetting37(uint32_t value) { setting37_ = value; }
  uint32_t GetSetting37() const { return setting37_; }
  void SetSetting38(uint32_t value) { setting38_ = value; }
  uint32_t GetSetting38() const { return setting38_; }
  void SetSetting39(uint32_t value) { setting39_ = value; }
  uint32_t GetSetting39() const { return setting39_; }

 private:
  bool enabled_ = false;
  uint32_t bufferCount_ = kMaxBufferCount;
  uint32_t bufferSize_ = 1024;
  bool flag18_ = true;
  uint32_t setting19_ = 0;
  bool flag20_ = false;
  float float36_ = 0.0f;
  uint32_t setting37_ = 1;
  uint32_t setting38_ = 1;
  uint32_t setting39_ = 1;
};

}  // namespace EngineCore
}  // namespace Mirovia
