#pragma once

#include <cstdint>

#include "LowLevel/Core/Queue.h"
#include "LowLevel/Core/Vector2.h"
#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// The kernel's input device: the one place platform input lands. The host
// pushes pointer moves, buttons, touches and the accelerometer through the
// client interface; scripts switch multi-touch, the virtual pointer and
// vibration; the HUD reads the state once per game frame. Button changes go
// through a bounded queue drained at one change per frame, so a press and a
// release inside one host frame are both seen. Main thread only.
class INPDevice {
 public:
  static constexpr uint32_t kTouchCount = 8;
  static constexpr uint32_t kJoypadCount = 8;
  static constexpr uint32_t kJoypadStickCount = 4;
  static constexpr uint32_t kJoypadAxisGroupCount = 4;
  static constexpr uint32_t kJoypadButtonCount = 32;
  static constexpr uint32_t kJoypadAuxVectorCount = 4;
  static constexpr uint32_t kMouseButtonCount = 8;
  static constexpr uint32_t kKeyCount = 256;
  static constexpr uint32_t kEventQueueCapacity = 64;
  static constexpr uint8_t kMaxSlotLimit = 8;
  // A joypad button is down above this analogue value.
  static constexpr float kButtonDownThreshold = 1e-6f;
  // Vibration intensities at or below this do not buzz the phone.
  static constexpr float kVibrationThreshold = 0.5f;

  // Touch phases as the host passes them; kTouchNone marks an empty record.
  enum : uint8_t {
    kTouchNone = 0,
    kTouchBegan = 1,
    kTouchMoved = 2,
    kTouchStationary = 3,
    kTouchEnded = 4,
    kTouchCancelled = 5,
  };

  enum : uint8_t {
    kPointerMove = 0,
    kPointerButtonDown = 1,
    kPointerButtonUp = 2,
    kPointerWheel = 3,
  };

  enum : uint8_t {
    kJoypadTypeNone = 0,
    // The phone itself: its accelerometer is axis group 0.
    kJoypadTypeDevice = 3,
  };

  // Position normalised to [-1, 1], y up, already turned by the screen
  // rotation. A tap count of 0 means no touch.
  struct Touch {
    uint8_t tapCount;
    uint8_t phase;
    float x;
    float y;
  };

  // A wheel event carries its value in y.
  struct PointerEvent {
    uint8_t type;
    uint8_t button;
    float x;
    float y;
  };

  struct KeyboardEvent {
    uint16_t character;
    uint8_t key;
    uint8_t pressed;  // non-zero: down
  };

  struct Joypad {
    uint8_t type;
    uint8_t level;  // reported as level / 255
    uint8_t flag;
    Vector2 sticks[kJoypadStickCount];
    Vector3 axes[kJoypadAxisGroupCount];
    float buttons[kJoypadButtonCount];
    Vector3 auxVectors[kJoypadAuxVectorCount];
    Vector2 auxPoint;
    uint8_t motionSensorsEnabled;
    uint8_t vibrationAvailable;
    uint8_t vibrationChanged;
    float vibration;  // [-1, 1]
  };

  // Clears all state, makes both event queues (a queue whose memory is
  // refused takes nothing), resets the joypads and starts the back end.
  INPDevice();
  ~INPDevice();
  INPDevice(const INPDevice&) = delete;
  INPDevice& operator=(const INPDevice&) = delete;

  // (x, y) as stored under a screen rotation in degrees: 90, -270 and 450
  // give (-y, x); -90, 270 and -450 give (y, -x); 180, -180 and 540 give
  // (-x, -y); any other angle leaves the pair alone.
  static Vector2 ApplyScreenRotation(int16_t degrees, float x, float y);

  // ---- platform back end ----
  // This platform reads no hardware: the host pushes everything, so the back
  // end only raises availability flags and drives the vibration motor.
  bool PlatformInitialize();
  bool PlatformShutdown();
  void PlatformAttachWindow(void* window);
  bool PlatformInitMouse();
  bool PlatformInitKeyboard();
  bool PlatformInitJoypads();
  void PlatformSetInputRectangle(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
  void PlatformSetFullScreen(bool fullScreen) { fullScreen_ = fullScreen; }
  // Direct, unrotated and unqueued: the HUD moves its cursor with it.
  void PlatformSetPointerPosition(const Vector2& position) { pointerPosition_ = position; }
  void PlatformEnableJoypadMotionSensors(uint32_t joypad, bool enable);
  void PlatformEnableJoypadAuxSensors(uint32_t joypad, bool enable);
  bool PlatformEnableMultiTouch();
  void PlatformDisableMultiTouch() { multiTouchEnabled_ = 0; }
  // For platforms with a real keyboard: key events are taken from their
  // queue only while enabled.
  void PlatformEnableKeyboardEvents(bool enable) { keyboardEventsEnabled_ = enable ? 1 : 0; }
  // The vibration step of Update.
  void PlatformUpdate();

  // ---- feeding (client interface) ----
  void PushMouseMoveEvent(const Vector2& position);
  // Buttons 0 to 7; other numbers and pushes into a full queue are dropped.
  void PushMouseButtonEvent(uint32_t button, bool down);
  // For platforms with a wheel; dropped when the queue is full.
  void PushMouseWheelEvent(float value);
  // For platforms with a real keyboard; false when the queue is full.
  bool PushKeyboardEvent(const KeyboardEvent& event);
  // Slots 0 to 7; false (nothing stored) for any other slot.
  bool SetTouch(uint32_t slot, uint8_t phase, uint8_t tapCount, const Vector2& position);
  // The accelerometer arrives as joypad 0, group 0.
  void SetJoypadAxes(uint32_t joypad, uint32_t group, const Vector3& axes);
  void SetScreenRotation(int16_t degrees) { screenRotation_ = degrees; }
  // Keeps at most kMaxSlotLimit.
  void SetSlotLimit(uint8_t limit) { slotLimit_ = limit < kMaxSlotLimit ? limit : kMaxSlotLimit; }
  void SetAuxFlag(bool flag) { auxFlag_ = flag ? 1 : 0; }

  // Once per kernel frame, before the games run.
  void Update();

  // ---- script-side controls ----
  bool EnableVirtualPointer();
  void DisableVirtualPointer() { virtualPointerEnabled_ = 0; }
  void SetVirtualPointerPosition(const Vector2& position) { virtualPointerPosition_ = position; }
  // Buttons 0 to 7; false (nothing changed) for any other button.
  bool SetVirtualMouseButton(uint32_t button, bool down);
  // False when the joypad cannot vibrate; a new value is kept for the next
  // Update.
  bool SetJoypadVibration(uint32_t joypad, float value);
  void ResetJoypad(uint32_t joypad, bool resetType, bool resetState);

  // ---- queries ----
  bool IsInitialized() const { return initialized_ != 0; }
  bool IsMouseAvailable() const { return mouseAvailable_ != 0; }
  bool IsKeyboardAvailable() const { return keyboardAvailable_ != 0; }
  bool AreJoypadsAvailable() const { return joypadsAvailable_ != 0; }
  bool IsMultiTouchEnabled() const { return multiTouchEnabled_ != 0; }
  bool IsVirtualPointerEnabled() const { return virtualPointerEnabled_ != 0; }
  bool IsKeyboardEventInputEnabled() const { return keyboardEventsEnabled_ != 0; }
  bool IsMouseButtonInputAvailable() const;
  Vector2 GetPointerPosition() const;
  bool IsMouseButtonDown(uint32_t button) const;
  bool IsWheelUp() const { return wheelAvailable_ && wheelUp_; }
  bool IsWheelDown() const { return wheelAvailable_ && wheelDown_; }
  bool IsKeyDown(uint32_t key) const;
  // The next key change, or null: one change per key per frame.
  const KeyboardEvent* PopKeyboardEvent();
  // Null for slots above 7; the records of slots 0 to 7 are contiguous.
  const Touch* GetTouch(uint32_t slot) const { return slot < kTouchCount ? &touches_[slot] : nullptr; }

  uint8_t GetJoypadType(uint32_t joypad) const;
  bool GetJoypadFlag(uint32_t joypad) const;
  float GetJoypadLevel(uint32_t joypad) const;
  bool IsJoypadButtonDown(uint32_t joypad, uint32_t button) const;
  float GetJoypadButtonValue(uint32_t joypad, uint32_t button) const;
  Vector2 GetJoypadStick(uint32_t joypad, uint32_t stick) const;
  // (0, 0, 1) while the joypad's motion sensors are off.
  Vector3 GetJoypadAxes(uint32_t joypad, uint32_t group) const;
  Vector3 GetJoypadAuxVector(uint32_t joypad, uint32_t index, uint32_t group) const;
  Vector2 GetJoypadAuxPoint(uint32_t joypad, uint32_t index) const;
  // Vibration state of a joypad (0 and false above index 7).
  float GetJoypadVibration(uint32_t joypad) const;
  bool IsJoypadVibrationChanged(uint32_t joypad) const;

  int16_t GetScreenRotation() const { return screenRotation_; }
  uint8_t GetSlotLimit() const { return slotLimit_; }
  bool GetAuxFlag() const { return auxFlag_ != 0; }
  bool IsFullScreen() const { return fullScreen_ != 0; }
  uint32_t GetPendingPointerEventCount() const { return pointerEvents_.GetCount(); }

 private:
  static void ResetJoypadState(Joypad& joypad);
  // Applies queued pointer events up to and including the first button change.
  void DrainPointerEvents();

  uint8_t initialized_ = 0;
  uint8_t mouseAvailable_ = 0;
  uint8_t keyboardAvailable_ = 0;
  uint8_t keyboardEventsEnabled_ = 0;
  uint8_t joypadsAvailable_ = 0;
  uint8_t multiTouchEnabled_ = 0;
  uint8_t virtualPointerEnabled_ = 0;
  uint8_t pointerInside_ = 0;
  uint8_t fullScreen_ = 1;
  uint8_t wheelAvailable_ = 0;
  uint8_t wheelUp_ = 0;
  uint8_t wheelDown_ = 0;
  uint8_t slotLimit_ = kMaxSlotLimit;

  Touch touches_[kTouchCount];
  Joypad joypads_[kJoypadCount];

  uint32_t keysDown_[kKeyCount / 32];
  uint32_t keysChanged_[kKeyCount / 32];
  KeyboardEvent lastKeyboardEvent_;

  int16_t screenRotation_ = 0;
  Vector2 pointerPosition_;
  Vector2 virtualPointerPosition_;
  uint8_t mouseButtons_ = 0;
  uint8_t virtualMouseButtons_ = 0;

  Queue<PointerEvent> pointerEvents_;
  Queue<KeyboardEvent> keyboardEvents_;
  uint8_t auxFlag_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
