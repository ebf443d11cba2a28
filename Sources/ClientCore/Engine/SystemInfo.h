#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {
class Buffer;
class GFXDevice;
}  // namespace EngineCore

namespace ClientCore {

// The engine's questions to the operating system. Answers come from the
// platform environment (PlatformEnvironment), except those that scripts and
// graphics code compare against the phone the game was made for: those stay
// fixed, below. Main thread only.
class SystemInfo {
 public:
  // ---- fixed answers of the original device ----
  static constexpr uint32_t kOSType = 7;
  static constexpr const char* kOSName = "Apple iOS";
  static constexpr uint32_t kProcessorCount = 1;
  static constexpr const char* kProcessorType = "ARM1176JZF";
  static constexpr const char* kProcessorSpeed = "620MHz";
  static constexpr const char* kMemorySize = "64 Mo";
  static constexpr const char* kOSDisplayName = "iPhone OS";
  static constexpr const char* kDisplaySettings = "320 x 480";
  static constexpr const char* kDisplayDeviceName = "Unknown";
  static constexpr const char* kDefaultFontName = "Arial";
  // Salt of the unique identifier's digest.
  static constexpr const char* kDeviceIdentifierPrefix = "@KW7#";

  // Language codes of the localization tables; 0 unknown.
  enum : uint32_t { kLanguageUnknown = 0 };

  struct LocalTime {
    uint16_t yearsSince1900;
    uint16_t month;  // 0 to 11
    uint16_t dayOfWeek;  // 0 Sunday to 6
    uint16_t day;  // 1 to 31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t reserved;
  };

  struct DisplayMode {
    uint16_t width;
    uint16_t height;
    uint16_t scale;  // pixels per point
  };

  // The kernel's one-time start (true) and stop of the platform layer.
  static bool Initialize();
  static void Shutdown();
  // Drops the answers kept from earlier calls, for a host or test that
  // changed the platform environment.
  static void ForgetCachedAnswers();

  // ---- identity and environment ----
  static uint32_t GetOSType() { return kOSType; }
  static const char* GetOSName() { return kOSName; }
  // "x.y.z" (5 characters) or "x.y" (3); any other length gives 0.0.0.
  static void GetOSVersion(int32_t& major, int32_t& minor, int32_t& patch);
  // The code of the first preferred language; a known one is kept for the run.
  static uint32_t GetOSLanguage();
  // The code of one language identifier, compared ignoring case.
  static uint32_t GetLanguageCode(const char* identifier);
  static const char* GetDeviceModel();
  static const char* GetDeviceName();
  // 32 lower-case hex digits, the same on every call.
  static const char* GetDeviceUniqueIdentifier();
  static bool GetLocalTime(LocalTime& out);
  static int64_t GetCurrentTime();
  // $HOME, read once; false when empty.
  static bool GetHomeDirectory(EngineCore::String& out);
  static bool GetDocumentsDirectory(EngineCore::String& out);
  static const char* GetDefaultFontName() { return kDefaultFontName; }

  // ---- display ----
  // The screen's bounds (no graphics view exists on this platform layer yet).
  static bool GetCurrentDisplayMode(const EngineCore::GFXDevice* device, DisplayMode& out);
  static bool GetDisplayModes(const EngineCore::GFXDevice* device, EngineCore::Array<DisplayMode>& out);
  static bool GetDisplayDeviceName(EngineCore::String& out);
  // 3 with an OpenGL ES 2 context, else 2.
  static uint32_t GetRenderingAPIFlags();
  // Display modes cannot be switched: false.
  static bool SetDisplayMode(uint16_t width, uint16_t height);
  static bool RestoreDisplayMode();

  // ---- services ----
  static void SetIdleTimerDisabled(bool disabled);
  // 0, 90, 180 and -90 degrees; any other angle changes nothing.
  static void SetInterfaceOrientation(int32_t degrees);
  static bool GetClipboardText(EngineCore::String& out);
  // An empty text leaves the clipboard alone.
  static void SetClipboardText(const EngineCore::String& text);
  // The platform opener: none here, false.
  static bool OpenURL(const EngineCore::String& url, const EngineCore::String& target);
  static void Vibrate();

  // ---- queries with fixed answers ----
  static bool AreGameFramesSuspended() { return false; }
  static bool IsEnvironmentOperationPending();
  static bool BeginEnvironmentOperation();
  static int32_t GetEnvironmentOperationStatus();
  static uint32_t GetPluginHostValueA() { return 0; }
  static uint32_t GetPluginHostValueB() { return 0; }
  // "YYYYMMDD.hhmmss" of the engine's build.
  static const char* GetBuildDate();
  // The stamp of a compiler date ("Jun 24 2013") and time ("09:05:01").
  static void FormatBuildDate(const char* date, const char* time, char (&out)[16]);

  // Shared scratch of the audio recording back end.
  static EngineCore::Buffer& GetRecordingBuffer();
};

}  // namespace ClientCore
}  // namespace Mirovia
