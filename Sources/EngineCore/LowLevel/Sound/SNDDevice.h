#pragma once

#include <cstdint>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Mutex.h"
#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// The sound device. The audio back end belongs to the sound layer; this
// keeps the volumes, mute and suspend states, the listener and the capture
// buffer that the game and the client use.
class SNDDevice {
 public:
  SNDDevice() = default;
  SNDDevice(const SNDDevice&) = delete;
  SNDDevice& operator=(const SNDDevice&) = delete;

  bool IsInitialized() const { return initialized_; }
  bool Initialize();
  void Shutdown();

  void SetMasterVolume(float volume) { masterVolume_ = volume; }
  float GetMasterVolume() const { return masterVolume_; }
  void SetSoundVolume(float volume) { soundVolume_ = volume; }
  float GetSoundVolume() const { return soundVolume_; }
  void SetMusicVolume(float volume) { musicVolume_ = volume; }
  float GetMusicVolume() const { return musicVolume_; }
  void SetMuted(bool muted) { muted_ = muted; }
  bool IsMuted() const { return muted_; }
  void SetSuspended(bool suspended) { suspended_ = suspended; }
  bool IsSuspended() const { return suspended_; }
  // Stops and resets the playing sounds.
  void ResetChannels() { ++channelResetCount_; }
  uint32_t GetChannelResetCount() const { return channelResetCount_; }
  // Set from game option 55.
  void SetOptionFlag(bool flag) { optionFlag_ = flag; }
  bool GetOptionFlag() const { return optionFlag_; }

  void SetListener(const Vector3& position, const Vector3& forward, const Vector3& up);
  const Vector3& GetListenerPosition() const { return listenerPosition_; }
  const Vector3& GetListenerForward() const { return listenerForward_; }
  const Vector3& GetListenerUp() const { return listenerUp_; }

  // Audio capture: the capture side appends to the buffer under the lock.
  bool IsRecording() const { return recording_; }
  void StartRecording(uint8_t formatA, uint16_t formatB);
  void StopRecording() { recording_ = false; }
  void LockCapture() { captureLock_.Lock(); }
  void UnlockCapture() { captureLock_.Unlock(); }
  Buffer& GetCaptureBuffer() { return captureBuffer_; }
  void ClearCaptureBuffer() { captureBuffer_.SetSize(0); }
  uint8_t GetCaptureFormatA() const { return captureFormatA_; }
  uint16_t GetCaptureFormatB() const { return captureFormatB_; }

 private:
  bool initialized_ = false;
  bool muted_ = false;
  bool suspended_ = false;
  bool optionFlag_ = true;
  bool recording_ = false;
  float masterVolume_ = 1.0f;
  float soundVolume_ = 1.0f;
  float musicVolume_ = 1.0f;
  uint32_t channelResetCount_ = 0;
  Vector3 listenerPosition_{0.0f, 0.0f, 0.0f};
  Vector3 listenerForward_{0.0f, 0.0f, -1.0f};
  Vector3 listenerUp_{0.0f, 1.0f, 0.0f};
  Mutex captureLock_;
  Buffer captureBuffer_;
  uint8_t captureFormatA_ = 0;
  uint16_t captureFormatB_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
