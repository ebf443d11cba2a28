/*
 * Holds the per-frame input state: pointer, keyboard, touches and joypads. Platform callbacks feed
 * it through the Push and Set methods, which turn coordinates by screenRotation_. Pointer and
 * keyboard events wait in bounded queues, while touches and joypad axes are stored at once. Update
 * runs once per frame, drains the pointer queue and clears the per-frame wheel and key-change
 * flags, and PopKeyboardEvent applies keyboard events at most one change per key between Updates.
 * Queries clamp their indices and fall back to neutral values, and an enabled virtual pointer
 * replaces the real one.
 */
#include "LowLevel/Core/INPDevice.h"

#include <cmath>
#include <cstring>

#include "ClientCore/Engine/SystemInfo.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Bit of a mouse button in its one-byte set; 0 for numbers the set cannot hold.
uint8_t MouseButtonBit(uint32_t button) {
  return button < INPDevice::kMouseButtonCount ? static_cast<uint8_t>(1u << button) : 0;
}

// Each word holds 32 bits, so key 37 is bit 5 of word 1; index must fall inside the array.
bool IsBitSet(const uint32_t* bits, uint32_t index) { return (bits[index >> 5] >> (index & 31)) & 1u; }

void SetBit(uint32_t* bits, uint32_t index, bool value) {
  const uint32_t mask = 1u << (index & 31);
  if (value) {
    bits[index >> 5] |= mask;
  } else {
    bits[index >> 5] &= ~mask;
  }
}

}  // namespace

INPDevice::INPDevice() : pointerEvents_(kEventQueueCapacity), keyboardEvents_(kEventQueueCapacity) {
  std::memset(touches_, 0, sizeof(touches_));
  std::memset(keysDown_, 0, sizeof(keysDown_));
  std::memset(keysChanged_, 0, sizeof(keysChanged_));
  lastKeyboardEvent_ = KeyboardEvent{0, 0, 0};
  // ResetJoypad clears vibrationAvailable, so PlatformInitialize has to run afterwards for joypad
  // 0 to stay able to vibrate.
  for (uint32_t i = 0; i < kJoypadCount; ++i) ResetJoypad(i, true, true);
  PlatformInitialize();
}

INPDevice::~INPDevice() {
  // The queues empty and free their rings themselves, after this body.
  if (initialized_) PlatformShutdown();
}

// Only the listed angles are turned, and any other value leaves the point as it is. Example: 90
// maps (1, 0) to (0, 1), and -450 is the same turn as 270.
Vector2 INPDevice::ApplyScreenRotation(int16_t degrees, float x, float y) {
  switch (degrees) {
    case -90:
    case 270:
    case -450:
      return Vector2(y, -x);
    case 90:
    case -270:
    case 450:
      return Vector2(-y, x);
    case 180:
    case -180:
    case 540:
      return Vector2(-x, -y);
    default:
      return Vector2(x, y);
  }
}

// ---- platform back end ----

bool INPDevice::PlatformInitialize() {
  // Setting initialized_ makes the destructor call PlatformShutdown.
  initialized_ = 1;
  joypads_[0].vibrationAvailable = 1;
  return true;
}

bool INPDevice::PlatformShutdown() { return true; }

void INPDevice::PlatformAttachWindow(void* /*window*/) {}

bool INPDevice::PlatformInitMouse() {
  mouseAvailable_ = 1;
  // The pointer counts as inside until a move event says otherwise.
  pointerInside_ = 1;
  return true;
}

bool INPDevice::PlatformInitKeyboard() {
  keyboardAvailable_ = 1;
  return true;
}

bool INPDevice::PlatformInitJoypads() {
  joypadsAvailable_ = 1;
  // Only joypad 0 gets a type, so the others keep kJoypadTypeNone and GetJoypadLevel reports 0 for
  // them.
  joypads_[0].type = kJoypadTypeDevice;
  return true;
}

void INPDevice::PlatformSetInputRectangle(uint16_t /*x*/, uint16_t /*y*/, uint16_t /*width*/, uint16_t /*height*/) {}

void INPDevice::PlatformEnableJoypadMotionSensors(uint32_t joypad, bool enable) {
  if (joypad < kJoypadCount) joypads_[joypad].motionSensorsEnabled = enable ? 1 : 0;
}

void INPDevice::PlatformEnableJoypadAuxSensors(uint32_t /*joypad*/, bool /*enable*/) {}

bool INPDevice::PlatformEnableMultiTouch() {
  multiTouchEnabled_ = 1;
  return true;
}

void INPDevice::PlatformUpdate() {
  Joypad& device = joypads_[0];
  if (!device.vibrationChanged) return;
  // One system buzz per accepted change; the phone has no intensity control.
  if (std::fabs(device.vibration) > kVibrationThreshold) ClientCore::SystemInfo::Vibrate();
  // The flag is cleared even below the threshold, so a change to a value near zero is consumed
  // without a buzz.
  device.vibrationChanged = 0;
}

// ---- feeding ----

void INPDevice::PushMouseMoveEvent(const Vector2& position) {
  // A move that does not fit is dropped before pointerInside_ changes, so only queued moves update
  // that flag.
  if (pointerEvents_.IsFull()) return;
  const Vector2 turned = ApplyScreenRotation(screenRotation_, position.x, position.y);
  // The pointer is inside when both turned coordinates are within [-1, 1], so (0.5, 1.2) at
  // rotation 0 is outside. The flag is set here at push time, not when the queue is drained.
  pointerInside_ = (std::fabs(turned.x) <= 1.0f && std::fabs(turned.y) <= 1.0f) ? 1 : 0;
  pointerEvents_.Push(PointerEvent{kPointerMove, 0, turned.x, turned.y});
}

void INPDevice::PushMouseButtonEvent(uint32_t button, bool down) {
  if (button >= kMouseButtonCount) return;
  // When the queue is full the event is lost, since the result of Push is not checked.
  pointerEvents_.Push(
      PointerEvent{down ? kPointerButtonDown : kPointerButtonUp, static_cast<uint8_t>(button), 0.0f, 0.0f});
}

// The wheel amount is carried in y, and only its sign is used when drained.
void INPDevice::PushMouseWheelEvent(float value) { pointerEvents_.Push(PointerEvent{kPointerWheel, 0, 0.0f, value}); }

bool INPDevice::PushKeyboardEvent(const KeyboardEvent& event) { return keyboardEvents_.Push(event); }

bool INPDevice::SetTouch(uint32_t slot, uint8_t phase, uint8_t tapCount, const Vector2& position) {
  if (slot >= kTouchCount) return false;
  const Vector2 turned = ApplyScreenRotation(screenRotation_, position.x, position.y);
  // Touches bypass the queues, so the slot holds the latest state as soon as it is set.
  touches_[slot] = Touch{tapCount, phase, turned.x, turned.y};
  return true;
}

void INPDevice::SetJoypadAxes(uint32_t joypad, uint32_t group, const Vector3& axes) {
  if (joypad >= kJoypadCount || group >= kJoypadAxisGroupCount) return;
  const Vector2 turned = ApplyScreenRotation(screenRotation_, axes.x, axes.y);
  // Only x and y turn with the screen; z is kept.
  joypads_[joypad].axes[group] = Vector3(turned.x, turned.y, axes.z);
}

// ---- frame ----

void INPDevice::Update() {
  // The wheel flags stay set only for the Update that drains a wheel event.
  wheelUp_ = 0;
  wheelDown_ = 0;
  PlatformUpdate();
  DrainPointerEvents();
  // Cleared after the drain, so PopKeyboardEvent can take one more change per key until the next
  // Update.
  std::memset(keysChanged_, 0, sizeof(keysChanged_));
}

void INPDevice::DrainPointerEvents() {
  PointerEvent event;
  // Moves and wheel events are folded in and draining goes on, but a button event or an unknown
  // type ends the drain and leaves later events for the next Update. Example: with move, down, up
  // queued, this Update applies the move and the press while the release waits, so the button
  // reads down for at least one frame.
  while (pointerEvents_.TakeOldest(event)) {
    switch (event.type) {
      case kPointerMove:
        pointerPosition_ = Vector2(event.x, event.y);
        continue;
      case kPointerWheel:
        wheelUp_ = event.y > 0.0f ? 1 : 0;
        wheelDown_ = event.y < 0.0f ? 1 : 0;
        continue;
      case kPointerButtonDown:
        mouseButtons_ |= MouseButtonBit(event.button);
        return;
      case kPointerButtonUp:
        mouseButtons_ &= static_cast<uint8_t>(~MouseButtonBit(event.button));
        return;
      default:
        return;
    }
  }
}

// ---- script-side controls ----

bool INPDevice::EnableVirtualPointer() {
  virtualPointerEnabled_ = 1;
  return true;
}

bool INPDevice::SetVirtualMouseButton(uint32_t button, bool down) {
  const uint8_t bit = MouseButtonBit(button);
  if (!bit) return false;
  if (down) {
    virtualMouseButtons_ |= bit;
  } else {
    virtualMouseButtons_ &= static_cast<uint8_t>(~bit);
  }
  return true;
}

bool INPDevice::SetJoypadVibration(uint32_t joypad, float value) {
  if (joypad >= kJoypadCount || !joypads_[joypad].vibrationAvailable) return false;
  Joypad& pad = joypads_[joypad];
  // An unchanged value sets no flag, so repeating the same strength does not buzz again in
  // PlatformUpdate.
  if (value != pad.vibration) {
    pad.vibration = value;
    pad.vibrationChanged = 1;
  }
  return true;
}

void INPDevice::ResetJoypad(uint32_t joypad, bool resetType, bool resetState) {
  if (joypad >= kJoypadCount) return;
  if (resetType) joypads_[joypad].type = kJoypadTypeNone;
  if (resetState) ResetJoypadState(joypads_[joypad]);
}

void INPDevice::ResetJoypadState(Joypad& pad) {
  // These defaults match the query fallbacks: level 255 reads as 1.0, axes as (0, 0, 1) and aux
  // vectors as (0, 0, -1).
  pad.level = 255;
  pad.flag = 0;
  for (Vector2& stick : pad.sticks) stick = Vector2(0.0f, 0.0f);
  for (Vector3& group : pad.axes) group = Vector3(0.0f, 0.0f, 1.0f);
  for (float& button : pad.buttons) button = 0.0f;
  for (Vector3& aux : pad.auxVectors) aux = Vector3(0.0f, 0.0f, -1.0f);
  pad.auxPoint = Vector2(0.0f, 0.0f);
  pad.motionSensorsEnabled = 0;
  pad.vibrationAvailable = 0;
  pad.vibrationChanged = 0;
  pad.vibration = 0.0f;
}

// ---- queries ----

bool INPDevice::IsMouseButtonInputAvailable() const {
  // With the virtual pointer on, buttons count as available wherever the real pointer is.
  return virtualPointerEnabled_ ? true : pointerInside_ != 0;
}

Vector2 INPDevice::GetPointerPosition() const {
  return virtualPointerEnabled_ ? virtualPointerPosition_ : pointerPosition_;
}

bool INPDevice::IsMouseButtonDown(uint32_t button) const {
  const uint8_t buttons = virtualPointerEnabled_ ? virtualMouseButtons_ : mouseButtons_;
  return (buttons & MouseButtonBit(button)) != 0;
}

bool INPDevice::IsKeyDown(uint32_t key) const {
  return keyboardAvailable_ && key < kKeyCount && IsBitSet(keysDown_, key);
}

const INPDevice::KeyboardEvent* INPDevice::PopKeyboardEvent() {
  if (!keyboardEventsEnabled_) return nullptr;
  // GetAt(0) looks at the oldest event without removing it, so a blocked event stays first in
  // line.
  const KeyboardEvent* head = keyboardEvents_.GetAt(0);
  if (!head) return nullptr;
  // A second change of the same key waits for the next frame.
  if (IsBitSet(keysChanged_, head->key)) return nullptr;
  // While the head waits, events for other keys behind it wait too. The returned pointer is to
  // lastKeyboardEvent_, which the next successful call overwrites.
  SetBit(keysDown_, head->key, head->pressed != 0);
  SetBit(keysChanged_, head->key, true);
  keyboardEvents_.TakeOldest(lastKeyboardEvent_);
  return &lastKeyboardEvent_;
}

uint8_t INPDevice::GetJoypadType(uint32_t joypad) const {
  if (!joypadsAvailable_ || joypad >= kJoypadCount) return kJoypadTypeNone;
  return joypads_[joypad].type;
}

bool INPDevice::GetJoypadFlag(uint32_t joypad) const {
  return joypadsAvailable_ && joypad < kJoypadCount && joypads_[joypad].flag != 0;
}

float INPDevice::GetJoypadLevel(uint32_t joypad) const {
  if (!joypadsAvailable_ || joypad >= kJoypadCount || joypads_[joypad].type == kJoypadTypeNone) return 0.0f;
  // Level 0 to 255 maps to 0.0 to 1.0, so 128 gives about 0.502.
  return static_cast<float>(joypads_[joypad].level) / 255.0f;
}

bool INPDevice::IsJoypadButtonDown(uint32_t joypad, uint32_t button) const {
  // The value must be strictly above kButtonDownThreshold; out-of-range arguments read 0 and so
  // are never down.
  return GetJoypadButtonValue(joypad, button) > kButtonDownThreshold;
}

float INPDevice::GetJoypadButtonValue(uint32_t joypad, uint32_t button) const {
  if (!joypadsAvailable_ || joypad >= kJoypadCount || button >= kJoypadButtonCount) return 0.0f;
  return joypads_[joypad].buttons[button];
}

Vector2 INPDevice::GetJoypadStick(uint32_t joypad, uint32_t stick) const {
  if (!joypadsAvailable_ || joypad >= kJoypadCount || stick >= kJoypadStickCount) return Vector2(0.0f, 0.0f);
  return joypads_[joypad].sticks[stick];
}

Vector3 INPDevice::GetJoypadAxes(uint32_t joypad, uint32_t group) const {
  // Disabled motion sensors report the resting value (0, 0, 1) instead of the stored axes.
  if (!joypadsAvailable_ || joypad >= kJoypadCount || group >= kJoypadAxisGroupCount ||
      !joypads_[joypad].motionSensorsEnabled) {
    return Vector3(0.0f, 0.0f, 1.0f);
  }
  return joypads_[joypad].axes[group];
}

Vector3 INPDevice::GetJoypadAuxVector(uint32_t joypad, uint32_t index, uint32_t group) const {
  // Only index 0 is served, and any other index gets the default vector.
  if (!joypadsAvailable_ || joypad >= kJoypadCount || index != 0 || group >= kJoypadAuxVectorCount) {
    return Vector3(0.0f, 0.0f, -1.0f);
  }
  return joypads_[joypad].auxVectors[group];
}

Vector2 INPDevice::GetJoypadAuxPoint(uint32_t joypad, uint32_t index) const {
  if (!joypadsAvailable_ || joypad >= kJoypadCount || index != 0) return Vector2(0.0f, 0.0f);
  return joypads_[joypad].auxPoint;
}

float INPDevice::GetJoypadVibration(uint32_t joypad) const {
  // Unlike the other joypad queries, this one does not check joypadsAvailable_.
  return joypad < kJoypadCount ? joypads_[joypad].vibration : 0.0f;
}

bool INPDevice::IsJoypadVibrationChanged(uint32_t joypad) const {
  return joypad < kJoypadCount && joypads_[joypad].vibrationChanged != 0;
}

}  // namespace EngineCore
}  // namespace Mirovia
