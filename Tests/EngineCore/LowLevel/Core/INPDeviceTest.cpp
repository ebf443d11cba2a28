/*
 * Tests INPDevice, the engine's input device. Pointer events are queued and applied by Update, key
 * events are popped one change per key per frame, and touches are kept in fixed slots. Joypad 0
 * stands for the phone itself. A screen rotation turns moves, touches and the accelerometer alike.
 * The fixture brings the device up as the client does: attach the window, then init mouse,
 * keyboard and joypads. It clears the platform's vibration counter before and after each test, and
 * range tests check that out-of-table indices are refused without changing stored state.
 */
#include "LowLevel/Core/INPDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientCore/Engine/PlatformEnvironment.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace {

using Mirovia::ClientCore::PlatformEnvironment;
using Mirovia::EngineCore::INPDevice;
using Mirovia::EngineCore::Kernel;
using Mirovia::EngineCore::Log;
using Mirovia::EngineCore::Memory;
using Mirovia::EngineCore::Vector2;
using Mirovia::EngineCore::Vector3;

// std::to_string prints six decimals, so comparing these strings compares rounded values and shows
// readable vectors on failure. A negative zero prints as -0.000000 and differs from 0.000000.
std::string Text(const Vector2& v) { return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")"; }
std::string Text(const Vector3& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// A device started the way the client engine starts it when it loads the
// first game.
class INPDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_unique<INPDevice>();
    device_->PlatformAttachWindow(nullptr);
    device_->PlatformInitMouse();
    device_->PlatformInitKeyboard();
    device_->PlatformInitJoypads();
    // The vibration counter belongs to the platform, not the device. Clearing it lets each test
    // count only its own buzzes.
    PlatformEnvironment::Get().vibrationCount = 0;
  }
  void TearDown() override { PlatformEnvironment::Get().vibrationCount = 0; }

  static uint32_t Vibrations() { return PlatformEnvironment::Get().vibrationCount; }

  // Snapshot of the whole touch table, as the HUD copies it from slot 0.
  std::vector<INPDevice::Touch> TouchTable() const {
    // GetTouch(0) points at the first of kTouchCount contiguous slots, so the copy reads the whole
    // table through that one pointer.
    const INPDevice::Touch* first = device_->GetTouch(0);
    return std::vector<INPDevice::Touch>(first, first + INPDevice::kTouchCount);
  }

  std::unique_ptr<INPDevice> device_;
};

// Only the four fields that the tests set are compared.
bool SameTouches(const std::vector<INPDevice::Touch>& a, const std::vector<INPDevice::Touch>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].tapCount != b[i].tapCount || a[i].phase != b[i].phase || a[i].x != b[i].x || a[i].y != b[i].y) {
      return false;
    }
  }
  return true;
}

// A new device reports its back end initialised, but mouse, keyboard and joypads stay unavailable
// until their Platform init calls. Defaults are a slot limit of 8, rotation 0 and full screen on.
TEST(INPDeviceConstructionTest, StartsEmptyWithOnlyTheBackEndInitialised) {
  INPDevice device;
  EXPECT_TRUE(device.IsInitialized());
  EXPECT_FALSE(device.IsMouseAvailable());
  EXPECT_FALSE(device.IsKeyboardAvailable());
  EXPECT_FALSE(device.AreJoypadsAvailable());
  EXPECT_FALSE(device.IsMultiTouchEnabled());
  EXPECT_FALSE(device.IsVirtualPointerEnabled());
  EXPECT_FALSE(device.IsKeyboardEventInputEnabled());
  EXPECT_FALSE(device.IsMouseButtonInputAvailable());
  EXPECT_TRUE(device.IsFullScreen());
  EXPECT_EQ(device.GetSlotLimit(), 8);
  EXPECT_EQ(device.GetScreenRotation(), 0);
  EXPECT_FALSE(device.GetAuxFlag());
  // Every touch slot starts zeroed with phase kTouchNone.
  for (uint32_t slot = 0; slot < INPDevice::kTouchCount; ++slot) {
    const INPDevice::Touch* touch = device.GetTouch(slot);
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->tapCount, 0);
    EXPECT_EQ(touch->phase, INPDevice::kTouchNone);
    EXPECT_EQ(touch->x, 0.0f);
    EXPECT_EQ(touch->y, 0.0f);
  }
  // Joypad queries answer their defaults until the joypads are initialised,
  // but the phone can already vibrate.
  EXPECT_EQ(device.GetJoypadType(0), INPDevice::kJoypadTypeNone);
  EXPECT_EQ(device.GetJoypadLevel(0), 0.0f);
  EXPECT_TRUE(device.SetJoypadVibration(0, 0.25f));
  // Only joypad 0 accepts vibration, even before the joypads are initialised.
  EXPECT_FALSE(device.SetJoypadVibration(1, 0.25f));
}

TEST(INPDeviceConstructionTest, PointerQueueWithoutMemoryAcceptsNothing) {
  Memory::FailNextAllocations(1);  // the pointer ring is made first
  INPDevice device;
  // Failures are switched off again so the key queue and every later allocation succeed.
  Memory::FailNextAllocations(0);
  device.PlatformInitMouse();
  device.PlatformInitKeyboard();
  device.PlatformEnableKeyboardEvents(true);

  device.PushMouseMoveEvent(Vector2(5.0f, 5.0f));
  device.PushMouseButtonEvent(0, true);
  // With no ring memory, each push is discarded and nothing is pending.
  EXPECT_EQ(device.GetPendingPointerEventCount(), 0u);
  device.Update();
  EXPECT_TRUE(device.IsMouseButtonInputAvailable()) << "a dropped move leaves the pointer inside";
  EXPECT_EQ(device.GetPointerPosition().x, 0.0f);
  EXPECT_FALSE(device.IsMouseButtonDown(0));

  // The key queue got its memory and works.
  ASSERT_TRUE(device.PushKeyboardEvent({'a', 30, 1}));
  // Popping a press event also marks its key down.
  ASSERT_NE(device.PopKeyboardEvent(), nullptr);
  EXPECT_TRUE(device.IsKeyDown(30));
}

// Screen rotations turn pointer moves, touches and the accelerometer alike.
// The expected values come from the rotation matrix of the angle (libm's
// cos and sin, rounded); angles outside the device's set stay unturned.
TEST_F(INPDeviceTest, ScreenRotationTurnsMovesTouchesAndAccelerometerLikeTheRotationMatrix) {
  // The two lists are taken as the device's set of turned and unturned angles. For example, 540 is
  // turned, while -540 and 630 are left alone.
  const int16_t turnedAngles[] = {-450, -270, -180, -90, 90, 180, 270, 450, 540};
  const int16_t plainAngles[] = {0, 45, -45, 360, -360, -540, 630, 720, 1, -1};
  const Vector2 inputs[] = {{0.5f, 0.25f}, {-0.75f, 0.125f}, {1.0f, -1.0f}};
  const double kPi = std::acos(-1.0);
  device_->PlatformEnableJoypadMotionSensors(0, true);

  auto check = [&](int16_t angle, bool turned) {
    const double radians = angle * kPi / 180.0;
    // Rounding cos and sin with lround gives exactly -1, 0 or 1 at multiples of 90, so expected
    // values are exact. At 90, c=0 and s=1, so (0.5, 0.25) becomes (-0.25, 0.5).
    const float c = turned ? static_cast<float>(std::lround(std::cos(radians))) : 1.0f;
    const float s = turned ? static_cast<float>(std::lround(std::sin(radians))) : 0.0f;
    device_->SetScreenRotation(angle);
    for (const Vector2& in : inputs) {
      const Vector2 expected(in.x * c - in.y * s, in.x * s + in.y * c);
      SCOPED_TRACE("angle " + std::to_string(angle) + " input " + Text(in) + " expected " + Text(expected));

      // The static ApplyScreenRotation must agree with each of the three paths below.
      EXPECT_EQ(Text(INPDevice::ApplyScreenRotation(angle, in.x, in.y)), Text(expected));

      device_->PushMouseMoveEvent(in);
      // A queued move changes the pointer position only when Update applies it.
      device_->Update();
      EXPECT_EQ(Text(device_->GetPointerPosition()), Text(expected));

      ASSERT_TRUE(device_->SetTouch(3, INPDevice::kTouchMoved, 1, in));
      EXPECT_EQ(Text(Vector2(device_->GetTouch(3)->x, device_->GetTouch(3)->y)), Text(expected));

      device_->SetJoypadAxes(0, 0, Vector3(in.x, in.y, -0.5f));
      // Only x and y turn. The z value of -0.5 comes through unchanged.
      EXPECT_EQ(Text(device_->GetJoypadAxes(0, 0)), Text(Vector3(expected.x, expected.y, -0.5f)));
    }
  };
  for (int16_t angle : turnedAngles) check(angle, true);
  for (int16_t angle : plainAngles) check(angle, false);
}

// The game's rotation codes 0 to 3 stand for 0, -90, 180 and 90 degrees. A
// finger near the top right corner of the screen as the host sees it lands
// where the rotated view shows that corner.
TEST_F(INPDeviceTest, TouchesFollowTheViewportRotationCodes) {
  // At -90 degrees, c=0 and s=-1, so (0.5, 0.25) becomes (0.25, -0.5). At 180 degrees both signs
  // flip.
  const struct {
    int16_t degrees;
    float x, y;
  } cases[] = {{0, 0.5f, 0.25f}, {-90, 0.25f, -0.5f}, {180, -0.5f, -0.25f}, {90, -0.25f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degrees);
    device_->SetScreenRotation(c.degrees);
    // The tap count and phase are stored as given. Only the coordinates are turned.
    ASSERT_TRUE(device_->SetTouch(0, INPDevice::kTouchBegan, 2, Vector2(0.5f, 0.25f)));
    const INPDevice::Touch* touch = device_->GetTouch(0);
    EXPECT_EQ(touch->phase, INPDevice::kTouchBegan);
    EXPECT_EQ(touch->tapCount, 2);
    EXPECT_EQ(touch->x, c.x);
    EXPECT_EQ(touch->y, c.y);
  }
}

TEST_F(INPDeviceTest, PointerInsideFollowsTheLastQueuedMove) {
  // Inside means both turned coordinates lie within [-1, 1], bounds included. (1.0, -1.0) is
  // inside and 1.01 is outside. At 90 degrees (1.01, 0) turns to (0, 1.01) and stays outside. At
  // 180 degrees (-1, 1) turns to (1, -1) and stays inside.
  const struct {
    int16_t rotation;
    Vector2 move;
    bool inside;
  } cases[] = {
      {0, {1.0f, -1.0f}, true}, {0, {1.01f, 0.0f}, false}, {0, {0.0f, -1.0001f}, false},
      {90, {1.01f, 0.0f}, false}, {180, {-1.0f, 1.0f}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Text(c.move));
    device_->SetScreenRotation(c.rotation);
    device_->PushMouseMoveEvent(c.move);
    // Known before the frame applies the move.
    EXPECT_EQ(device_->IsMouseButtonInputAvailable(), c.inside);
    device_->Update();
  }
}

// Update applies events until it has applied one button change, and whatever follows waits for the
// next frame. Frame 1 applies the 0.1 move and the press. Frame 2 applies the 0.2 move and the
// release. Frame 3 applies only the press, so x stays 0.2. Frame 4 applies the 0.3 move.
TEST_F(INPDeviceTest, OneButtonChangePerFrameAndMovesBehindItWait) {
  device_->PushMouseMoveEvent(Vector2(0.1f, 0.1f));
  device_->PushMouseButtonEvent(0, true);
  device_->PushMouseMoveEvent(Vector2(0.2f, 0.2f));
  device_->PushMouseButtonEvent(0, false);
  device_->PushMouseButtonEvent(0, true);
  device_->PushMouseMoveEvent(Vector2(0.3f, 0.3f));

  const struct {
    bool down;
    float x;
  } frames[] = {{true, 0.1f}, {false, 0.2f}, {true, 0.2f}, {true, 0.3f}};
  for (size_t frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    device_->Update();
    EXPECT_EQ(device_->IsMouseButtonDown(0), frames[frame].down);
    EXPECT_EQ(device_->GetPointerPosition().x, frames[frame].x);
  }
  EXPECT_EQ(device_->GetPendingPointerEventCount(), 0u);
}

TEST_F(INPDeviceTest, TheSixtyFifthQueuedEventIsDropped) {
  // Fills the pointer queue to its 64-event capacity with moves at x = i / 100.
  for (uint32_t i = 0; i < INPDevice::kEventQueueCapacity; ++i) {
    device_->PushMouseMoveEvent(Vector2(i / 100.0f, 0.0f));
  }
  ASSERT_EQ(device_->GetPendingPointerEventCount(), 64u);
  // Dropped: neither queued nor counted for the inside test.
  device_->PushMouseMoveEvent(Vector2(9.0f, 9.0f));
  device_->PushMouseButtonEvent(0, true);
  EXPECT_TRUE(device_->IsMouseButtonInputAvailable());
  EXPECT_EQ(device_->GetPendingPointerEventCount(), 64u);

  device_->Update();
  // The last move kept was i = 63, so x is 0.63. The dropped press never reaches button state.
  EXPECT_EQ(device_->GetPointerPosition().x, 63 / 100.0f);
  EXPECT_FALSE(device_->IsMouseButtonDown(0));
  EXPECT_EQ(device_->GetPendingPointerEventCount(), 0u);
}

// A wheel event is applied without ending the frame's drain, so the move behind it applies in the
// same Update.
TEST_F(INPDeviceTest, WheelEventsDoNotStopTheDrainAndNeedAWheel) {
  device_->PushMouseWheelEvent(1.0f);
  device_->PushMouseMoveEvent(Vector2(0.4f, 0.0f));
  device_->Update();
  EXPECT_EQ(device_->GetPointerPosition().x, 0.4f);
  // This platform has no wheel: the queries never answer true.
  EXPECT_FALSE(device_->IsWheelUp());
  EXPECT_FALSE(device_->IsWheelDown());
}

TEST_F(INPDeviceTest, VibrationBuzzesOncePerChangeAboveHalf) {
  const struct {
    float value;
    bool accepted;
    bool changed;
    // The changed flag is set when the value differs from the last one, and Update clears it. A
    // buzz is counted only for a changed value whose magnitude is above 0.5. So 0.6 and -0.7 buzz,
    // the repeated 0.6 does not, and 0.5, -0.5 and 0 do not.
    uint32_t buzzes;  // total after the frame
  } steps[] = {
      {0.5f, true, true, 0},   {0.6f, true, true, 1}, {0.6f, true, false, 1},
      {-0.7f, true, true, 2},  {-0.5f, true, true, 2}, {0.0f, true, true, 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.value);
    EXPECT_EQ(device_->SetJoypadVibration(0, step.value), step.accepted);
    EXPECT_EQ(device_->IsJoypadVibrationChanged(0), step.changed);
    device_->Update();
    EXPECT_FALSE(device_->IsJoypadVibrationChanged(0));
    EXPECT_EQ(Vibrations(), step.buzzes);
  }
  // Only the phone itself vibrates.
  EXPECT_FALSE(device_->SetJoypadVibration(1, 1.0f));
  EXPECT_FALSE(device_->SetJoypadVibration(8, 1.0f));
  // After this reset, joypad 0 refuses vibration and Update adds no buzz, so the count stays at 2.
  device_->ResetJoypad(0, false, true);
  EXPECT_FALSE(device_->SetJoypadVibration(0, 1.0f));
  device_->Update();
  EXPECT_EQ(Vibrations(), 2u);
}

// Without motion sensors, the accelerometer reads the reset value (0, 0, 1), but the written value
// is kept. It appears as soon as the sensors are enabled.
TEST_F(INPDeviceTest, AccelerometerReadsOnlyWithMotionSensorsOn) {
  device_->SetJoypadAxes(0, 0, Vector3(0.1f, -0.2f, -0.9f));
  EXPECT_EQ(Text(device_->GetJoypadAxes(0, 0)), Text(Vector3(0.0f, 0.0f, 1.0f)));
  device_->PlatformEnableJoypadMotionSensors(0, true);
  EXPECT_EQ(Text(device_->GetJoypadAxes(0, 0)), Text(Vector3(0.1f, -0.2f, -0.9f)));
  EXPECT_EQ(Text(device_->GetJoypadAxes(0, 1)), Text(Vector3(0.0f, 0.0f, 1.0f))) << "reset value of group 1";
  device_->PlatformEnableJoypadMotionSensors(0, false);
  EXPECT_EQ(Text(device_->GetJoypadAxes(0, 0)), Text(Vector3(0.0f, 0.0f, 1.0f)));
}

TEST_F(INPDeviceTest, JoypadQueriesAnswerTheResetState) {
  // After PlatformInitJoypads, joypad 0 is the device with level 1.0, and every other joypad has
  // no type.
  EXPECT_EQ(device_->GetJoypadType(0), INPDevice::kJoypadTypeDevice);
  EXPECT_EQ(device_->GetJoypadLevel(0), 1.0f);
  for (uint32_t pad = 1; pad < INPDevice::kJoypadCount; ++pad) {
    EXPECT_EQ(device_->GetJoypadType(pad), INPDevice::kJoypadTypeNone);
    EXPECT_EQ(device_->GetJoypadLevel(pad), 0.0f) << "no level without a type";
  }
  for (uint32_t pad = 0; pad < INPDevice::kJoypadCount; ++pad) {
    SCOPED_TRACE(pad);
    EXPECT_FALSE(device_->GetJoypadFlag(pad));
    for (uint32_t button = 0; button < INPDevice::kJoypadButtonCount; ++button) {
      EXPECT_FALSE(device_->IsJoypadButtonDown(pad, button));
      EXPECT_EQ(device_->GetJoypadButtonValue(pad, button), 0.0f);
    }
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Text(device_->GetJoypadStick(pad, i)), Text(Vector2(0.0f, 0.0f)));
      EXPECT_EQ(Text(device_->GetJoypadAuxVector(pad, 0, i)), Text(Vector3(0.0f, 0.0f, -1.0f)));
    }
    EXPECT_EQ(Text(device_->GetJoypadAuxPoint(pad, 0)), Text(Vector2(0.0f, 0.0f)));
  }
  // A type reset keeps the state, a state reset keeps the type.
  device_->ResetJoypad(0, false, true);
  EXPECT_EQ(device_->GetJoypadType(0), INPDevice::kJoypadTypeDevice);
  device_->ResetJoypad(0, true, false);
  EXPECT_EQ(device_->GetJoypadType(0), INPDevice::kJoypadTypeNone);
  EXPECT_EQ(device_->GetJoypadLevel(0), 0.0f);
}

// The host move to x=3 is outside the screen, so button input is unavailable even though button 0
// is down.
TEST_F(INPDeviceTest, VirtualPointerOverridesTheHostPointer) {
  device_->PushMouseMoveEvent(Vector2(3.0f, 0.0f));
  device_->PushMouseButtonEvent(0, true);
  device_->Update();
  ASSERT_FALSE(device_->IsMouseButtonInputAvailable());
  ASSERT_TRUE(device_->IsMouseButtonDown(0));

  device_->SetScreenRotation(90);
  // While the virtual pointer is on, its position and buttons replace the host's, and the
  // 90-degree rotation is not applied. Disabling it brings back the host position 3.0 and button
  // 0.
  EXPECT_TRUE(device_->EnableVirtualPointer());
  device_->SetVirtualPointerPosition(Vector2(0.5f, 0.25f));
  EXPECT_TRUE(device_->SetVirtualMouseButton(2, true));
  EXPECT_TRUE(device_->IsMouseButtonInputAvailable());
  EXPECT_EQ(Text(device_->GetPointerPosition()), Text(Vector2(0.5f, 0.25f))) << "scripts' positions are not turned";
  EXPECT_FALSE(device_->IsMouseButtonDown(0));
  EXPECT_TRUE(device_->IsMouseButtonDown(2));
  EXPECT_TRUE(device_->SetVirtualMouseButton(2, false));
  EXPECT_FALSE(device_->IsMouseButtonDown(2));

  device_->DisableVirtualPointer();
  EXPECT_FALSE(device_->IsMouseButtonInputAvailable());
  EXPECT_EQ(device_->GetPointerPosition().x, 3.0f);
  EXPECT_TRUE(device_->IsMouseButtonDown(0));
}

TEST_F(INPDeviceTest, KeyEventsChangeEachKeyOncePerFrame) {
  // Key events are queued even while key events are disabled, but nothing pops until they are
  // enabled.
  ASSERT_TRUE(device_->PushKeyboardEvent({'a', 30, 1}));
  ASSERT_TRUE(device_->PushKeyboardEvent({'a', 30, 0}));
  ASSERT_TRUE(device_->PushKeyboardEvent({'b', 48, 1}));
  EXPECT_EQ(device_->PopKeyboardEvent(), nullptr) << "key events are off by default";

  device_->PlatformEnableKeyboardEvents(true);
  const INPDevice::KeyboardEvent* event = device_->PopKeyboardEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->character, 'a');
  EXPECT_EQ(event->pressed, 1);
  EXPECT_TRUE(device_->IsKeyDown(30));
  // The release of key 30 cannot apply in the frame that pressed it. The 'b' press queued behind
  // it waits as well, so the pop returns null.
  EXPECT_EQ(device_->PopKeyboardEvent(), nullptr) << "the release of key 30 waits for the next frame";
  EXPECT_TRUE(device_->IsKeyDown(30));

  device_->Update();
  event = device_->PopKeyboardEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->key, 30);
  EXPECT_FALSE(device_->IsKeyDown(30));
  event = device_->PopKeyboardEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->key, 48);
  EXPECT_TRUE(device_->IsKeyDown(48));
  EXPECT_EQ(device_->PopKeyboardEvent(), nullptr);

  // The queue is empty after the pops above, so 64 pushes fill it to capacity.
  for (int i = 0; i < 64; ++i) device_->PushKeyboardEvent({0, 1, 1});
  EXPECT_FALSE(device_->PushKeyboardEvent({0, 2, 1})) << "the 65th key event is dropped";
}

TEST_F(INPDeviceTest, StoredSettings) {
  const struct {
    uint8_t requested;
    uint8_t kept;
  } limits[] = {{0, 0}, {3, 3}, {8, 8}, {9, 8}, {255, 8}};
  for (const auto& limit : limits) {
    device_->SetSlotLimit(limit.requested);
    EXPECT_EQ(device_->GetSlotLimit(), limit.kept);
  }
  device_->SetAuxFlag(true);
  EXPECT_TRUE(device_->GetAuxFlag());
  device_->PlatformSetFullScreen(false);
  EXPECT_FALSE(device_->IsFullScreen());
  EXPECT_TRUE(device_->PlatformEnableMultiTouch());
  EXPECT_TRUE(device_->IsMultiTouchEnabled());
  device_->PlatformDisableMultiTouch();
  EXPECT_FALSE(device_->IsMultiTouchEnabled());

  // The HUD's cursor position is written as is, ahead of queued moves.
  device_->SetScreenRotation(180);
  device_->PushMouseMoveEvent(Vector2(0.5f, 0.5f));
  device_->PlatformSetPointerPosition(Vector2(0.25f, 0.75f));
  EXPECT_EQ(Text(device_->GetPointerPosition()), Text(Vector2(0.25f, 0.75f)));
  device_->Update();
  EXPECT_EQ(Text(device_->GetPointerPosition()), Text(Vector2(-0.5f, -0.5f)));
}

// Touch slots, mouse buttons, keys and joypad indices from outside the
// tables are refused without touching any state.
TEST_F(INPDeviceTest, OutOfRangeIndicesAreRefused) {
  // Every slot, virtual button 7 and axis group 3 get distinct values. Any stray write from a
  // refused call below then changes the snapshot.
  for (uint32_t slot = 0; slot < INPDevice::kTouchCount; ++slot) {
    ASSERT_TRUE(device_->SetTouch(slot, INPDevice::kTouchStationary, 1, Vector2(slot / 10.0f, -0.5f)));
  }
  ASSERT_TRUE(device_->SetVirtualMouseButton(7, true));
  device_->PlatformEnableJoypadMotionSensors(0, true);
  device_->SetJoypadAxes(0, 3, Vector3(0.1f, 0.2f, 0.3f));
  const std::vector<INPDevice::Touch> touches = TouchTable();

  // The bad slots start at the first index past the table and include the largest 32-bit values.
  const uint32_t badSlots[] = {8, 9, 255, 256, 0x7FFFFFFFu, 0xFFFFFFFFu};
  for (uint32_t slot : badSlots) {
    SCOPED_TRACE(slot);
    EXPECT_FALSE(device_->SetTouch(slot, INPDevice::kTouchBegan, 9, Vector2(1.0f, 1.0f)));
    EXPECT_EQ(device_->GetTouch(slot), nullptr);
  }
  EXPECT_TRUE(SameTouches(TouchTable(), touches));

  const uint32_t badButtons[] = {8, 31, 32, 33, 64, 255, 0xFFFFFFFFu};
  device_->EnableVirtualPointer();
  for (uint32_t button : badButtons) {
    SCOPED_TRACE(button);
    // Buttons from 8 upward are refused for both press and release. A host event for them enqueues
    // nothing.
    EXPECT_FALSE(device_->SetVirtualMouseButton(button, true));
    EXPECT_FALSE(device_->SetVirtualMouseButton(button, false));
    EXPECT_FALSE(device_->IsMouseButtonDown(button));
    device_->PushMouseButtonEvent(button, true);
    EXPECT_EQ(device_->GetPendingPointerEventCount(), 0u);
  }
  // Of all the valid buttons, only button 7, set before the refused calls, is down.
  for (uint32_t button = 0; button < INPDevice::kMouseButtonCount; ++button) {
    EXPECT_EQ(device_->IsMouseButtonDown(button), button == 7) << button;
  }

  // Key codes of 256 and above lie outside the key table and read as up.
  EXPECT_FALSE(device_->IsKeyDown(256));
  EXPECT_FALSE(device_->IsKeyDown(0xFFFFFFFFu));

  const uint32_t badPads[] = {8, 255, 0xFFFFFFFFu};
  for (uint32_t pad : badPads) {
    SCOPED_TRACE(pad);
    device_->SetJoypadAxes(pad, 0, Vector3(1.0f, 1.0f, 1.0f));
    device_->PlatformEnableJoypadMotionSensors(pad, true);
    device_->ResetJoypad(pad, true, true);
    // Out-of-range joypads ignore writes and answer the defaults: no type, no flag, level 0, axes
    // (0, 0, 1) and no vibration.
    EXPECT_EQ(device_->GetJoypadType(pad), 0);
    EXPECT_FALSE(device_->GetJoypadFlag(pad));
    EXPECT_EQ(device_->GetJoypadLevel(pad), 0.0f);
    EXPECT_FALSE(device_->IsJoypadButtonDown(pad, 0));
    EXPECT_EQ(Text(device_->GetJoypadAxes(pad, 0)), Text(Vector3(0.0f, 0.0f, 1.0f)));
    EXPECT_EQ(device_->GetJoypadVibration(pad), 0.0f);
  }
  // Sub-indices past their tables answer the defaults; joypad 0 keeps its state.
  device_->SetJoypadAxes(0, 4, Vector3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(Text(device_->GetJoypadAxes(0, 4)), Text(Vector3(0.0f, 0.0f, 1.0f)));
  EXPECT_EQ(Text(device_->GetJoypadAxes(0, 3)), Text(Vector3(0.1f, 0.2f, 0.3f)));
  EXPECT_EQ(device_->GetJoypadButtonValue(0, 32), 0.0f);
  EXPECT_EQ(Text(device_->GetJoypadStick(0, 4)), Text(Vector2(0.0f, 0.0f)));
  EXPECT_EQ(Text(device_->GetJoypadAuxVector(0, 1, 0)), Text(Vector3(0.0f, 0.0f, -1.0f)));
  EXPECT_EQ(Text(device_->GetJoypadAuxVector(0, 0, 4)), Text(Vector3(0.0f, 0.0f, -1.0f)));
  EXPECT_EQ(Text(device_->GetJoypadAuxPoint(0, 1)), Text(Vector2(0.0f, 0.0f)));
  EXPECT_EQ(device_->GetJoypadType(0), INPDevice::kJoypadTypeDevice);
}

// Kernel::Init creates the kernel's single input device with only its back end initialised.
// Shutdown releases it and leaves a null pointer. Logging is muted for the duration.
TEST(INPDeviceKernelTest, KernelOwnsOneInputDevice) {
  Log::MuteAll();
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  INPDevice* device = kernel->GetInputDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->IsInitialized());
  EXPECT_FALSE(device->IsMouseAvailable()) << "the client completes the back end";
  kernel->Shutdown();
  EXPECT_EQ(kernel->GetInputDevice(), nullptr);
  Log::UnmuteAll();
}

}  // namespace
