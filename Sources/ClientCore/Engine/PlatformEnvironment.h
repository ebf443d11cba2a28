#pragma once

#include <cstdint>

namespace Mirovia {
namespace ClientCore {

// Everything the platform layer would ask the operating system of the phone,
// in one place: the host (or a test) fills it before the engine starts, and
// SystemInfo, LocationState and the input device read and update it. Texts
// live in fixed buffers so the struct can exist before and after the engine's
// string manager.
struct PlatformEnvironment {
  static constexpr uint32_t kTextCapacity = 256;
  static constexpr uint32_t kPathCapacity = 1024;
  static constexpr uint32_t kMaxLanguages = 8;
  static constexpr uint32_t kLanguageCapacity = 32;
  static constexpr uint32_t kClipboardCapacity = 16384;

  // Status-bar orientations of the phone.
  enum : uint32_t {
    kOrientationPortrait = 1,
    kOrientationPortraitUpsideDown = 2,
    kOrientationLandscapeRight = 3,
    kOrientationLandscapeLeft = 4,
  };

  // ---- identity ----
  char osVersion[kTextCapacity];
  // Empty: the machine name of uname().
  char deviceModel[kTextCapacity];
  char deviceName[kTextCapacity];
  // Stable text the unique identifier is derived from; empty unless the
  // host has one.
  char deviceIdentifier[kTextCapacity];
  // Phone-style language identifiers ("en", "pt-PT", "zh-Hans"), preferred first.
  char preferredLanguages[kMaxLanguages][kLanguageCapacity];
  uint32_t preferredLanguageCount;
  char documentsDirectory[kPathCapacity];

  // ---- display ----
  // Screen bounds in points and the pixels per point.
  uint16_t screenWidth;
  uint16_t screenHeight;
  uint16_t screenScale;
  // Major version of the rendering context (2: OpenGL ES 2).
  uint32_t renderingAPIVersion;

  // ---- services, updated by the engine ----
  bool idleTimerDisabled;
  uint32_t interfaceOrientation;
  // Process-local pasteboard; hasClipboard false stands for a system without one.
  bool hasClipboard;
  char clipboardText[kClipboardCapacity];
  uint32_t vibrationCount;

  // ---- location services ----
  bool locationServicesEnabled;
  bool headingSupported;
  // The provider's last fix and heading, fed by the host or a test.
  bool locationKnown;
  double latitude;
  double longitude;
  double altitude;
  float lastMagneticHeading;
  float lastTrueHeading;
  // The platform's location manager: made by the first probe, kept until a
  // location state that ran updates lets it go.
  bool locationManagerExists;
  // Whether the engine has the provider's updates running.
  bool locationUpdatesRunning;
  bool headingUpdatesRunning;

  // The process-wide environment, filled with SetDefaults on first use.
  static PlatformEnvironment& Get();

  // Defaults of a Linux process: system version "6.1", uname's machine,
  // the host name, languages from $LANGUAGE and $LANG ("en" when none),
  // $HOME/Documents, a 320 x 480 screen at scale 2, location services off.
  void SetDefaults();

  // Replaces the preferred languages by those of a POSIX locale list
  // ("fr_CA.UTF-8:en"), converted to phone identifiers; unusable entries
  // ("C", "POSIX", empty) are skipped.
  void SetLanguagesFromLocaleList(const char* list);
  // Appends one identifier as given; false when the list is full or the
  // identifier empty.
  bool AddPreferredLanguage(const char* identifier);

  // The phone identifier of a POSIX locale name: "en_US.UTF-8" -> "en",
  // "pt_PT" -> "pt-PT", "zh_TW" -> "zh-Hant", "zh_CN" -> "zh-Hans"; false
  // for "C", "POSIX" and names without a language.
  static bool ConvertLocaleName(const char* locale, char* out, uint32_t capacity);

  // Copies text (null: empty) into a fixed buffer, cut to fit.
  static void CopyText(char* destination, uint32_t capacity, const char* text);
};

}  // namespace ClientCore
}  // namespace Mirovia
