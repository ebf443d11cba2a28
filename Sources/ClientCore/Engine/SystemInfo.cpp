/*
 * Answers the engine's operating-system queries from the shared PlatformEnvironment record, and
 * writes a few settings (idle timer, orientation, clipboard text, vibration count) back into that
 * same record. The language code, hashed device identifier, home directory and build stamp are
 * kept in file-level buffers after the first call. ForgetCachedAnswers empties all of these except
 * the build stamp, so the next call reads the environment again. Display queries report only the
 * screen bounds, and display switching and URL opening always refuse.
 */
#include "ClientCore/Engine/SystemInfo.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ClientCore/Engine/PlatformEnvironment.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/MD5.h"

namespace Mirovia {
namespace ClientCore {

using EngineCore::Array;
using EngineCore::String;

namespace {

// One row of the identifier-to-code table; identifiers are matched whole, ignoring case.
struct LanguageEntry {
  const char* identifier;
  uint32_t code;
};

// Searched front to back, and the first match wins. Several spellings share one code: "pt",
// "pt-br" and "pt_br" give one code, while "pt-pt" and "pt_pt" give another. No prefix matching is
// done, so a regional identifier not listed here, such as "en-gb", matches nothing.
const LanguageEntry kLanguages[] = {
    {"al", 1},       {"ar", 2},       {"bg", 4},      {"ca", 5},      {"cs", 7},      {"da", 8},
    {"nl", 9},       {"en", 10},      {"fi", 11},     {"fr", 12},     {"de", 13},     {"el", 14},
    {"he", 15},      {"hu", 16},      {"is", 17},     {"ja", 19},     {"no", 21},     {"pt-br", 35},
    {"pt_br", 35},   {"pt-pt", 23},   {"pt_pt", 23},  {"pt", 35},     {"ro", 25},     {"ru", 26},
    {"sh", 27},      {"sk", 28},      {"es", 29},     {"sv", 30},     {"th", 31},     {"tr", 32},
    {"ur", 33},      {"zh", 6},       {"zh-Hans", 6}, {"zh_CN", 6},   {"zh-Hant", 34}, {"zh_TW", 34},
    {"it", 18},      {"ko", 20},      {"pl", 22},
};

// Size of the cached identifier buffer; an MD5 hex digest needs 32 characters plus the terminator.
constexpr uint32_t kBufferCapacity = 256;

// Answers kept for the rest of the run, as the phone's layer keeps them.
uint32_t gLanguage = 0;
// Empty means not yet computed: GetDeviceUniqueIdentifier tests the first character.
char gUniqueIdentifier[kBufferCapacity] = {};
char gHomeDirectory[PlatformEnvironment::kPathCapacity] = {};
// Kept apart from the buffer because an unset or empty $HOME leaves the buffer empty, and this
// flag stops it from being read again.
bool gHomeDirectoryRead = false;
char gBuildDate[16] = {};
// While true, BeginEnvironmentOperation refuses to start another operation.
bool gEnvironmentOperationPending = false;
int32_t gEnvironmentOperationStatus = 0;

}  // namespace

bool SystemInfo::Initialize() { return true; }

void SystemInfo::Shutdown() {}

// The build stamp is not cleared: it comes from the compiled-in date, not from the environment.
void SystemInfo::ForgetCachedAnswers() {
  gLanguage = 0;
  gUniqueIdentifier[0] = '\0';
  gHomeDirectory[0] = '\0';
  gHomeDirectoryRead = false;
}

// The parse is chosen by string length alone. "1.2.3" fills all three parts, and "3.1" fills major
// and minor with patch 0, while "10.3" (4 characters) or "10.3.1" (6) give 0.0.0. A string that
// matches nothing leaves all three parts at 0; a partial match keeps the leading numbers read.
void SystemInfo::GetOSVersion(int32_t& major, int32_t& minor, int32_t& patch) {
  major = minor = patch = 0;
  const char* version = PlatformEnvironment::Get().osVersion;
  const size_t length = std::strlen(version);
  int a = 0, b = 0, c = 0;
  if (length == 5) {
    if (std::sscanf(version, "%d.%d.%d", &a, &b, &c) < 1) return;
  } else if (length == 3) {
    if (std::sscanf(version, "%d.%d", &a, &b) < 1) return;
  } else {
    return;
  }
  major = a;
  minor = b;
  patch = c;
}

// A null or unlisted identifier gives kLanguageUnknown.
uint32_t SystemInfo::GetLanguageCode(const char* identifier) {
  if (!identifier) return kLanguageUnknown;
  for (const LanguageEntry& entry : kLanguages) {
    if (strcasecmp(identifier, entry.identifier) == 0) return entry.code;
  }
  return kLanguageUnknown;
}

uint32_t SystemInfo::GetOSLanguage() {
  // Only a known code is kept, so an unknown first language is looked up again on every call.
  if (gLanguage != 0) return gLanguage;
  const PlatformEnvironment& environment = PlatformEnvironment::Get();
  // An empty preference list gives unknown without caching anything.
  if (environment.preferredLanguageCount == 0) return kLanguageUnknown;
  gLanguage = GetLanguageCode(environment.preferredLanguages[0]);
  return gLanguage;
}

const char* SystemInfo::GetDeviceModel() { return PlatformEnvironment::Get().deviceModel; }

const char* SystemInfo::GetDeviceName() { return PlatformEnvironment::Get().deviceName; }

const char* SystemInfo::GetDeviceUniqueIdentifier() {
  // Computed once as the digest of kDeviceIdentifierPrefix followed by the platform's device
  // identifier, so the raw identifier is not returned and every call yields the same 32 hex
  // digits.
  if (gUniqueIdentifier[0] != '\0') return gUniqueIdentifier;
  String text(kDeviceIdentifierPrefix);
  text += PlatformEnvironment::Get().deviceIdentifier;
  const String digest = EngineCore::MD5HexString(text);
  // Copied into the static buffer so the returned pointer outlives the local String.
  PlatformEnvironment::CopyText(gUniqueIdentifier, sizeof(gUniqueIdentifier), digest.GetBuffer());
  return gUniqueIdentifier;
}

// Uses the reentrant localtime_r, so no shared static tm is touched. The fields keep the C
// library's ranges: month counts from 0, and yearsSince1900 is the year minus 1900. Always returns
// true.
bool SystemInfo::GetLocalTime(LocalTime& out) {
  const time_t now = std::time(nullptr);
  tm local;
  std::memset(&local, 0, sizeof(local));
  localtime_r(&now, &local);
  out.yearsSince1900 = static_cast<uint16_t>(local.tm_year);
  out.month = static_cast<uint16_t>(local.tm_mon);
  out.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  out.day = static_cast<uint16_t>(local.tm_mday);
  out.hour = static_cast<uint16_t>(local.tm_hour);
  out.minute = static_cast<uint16_t>(local.tm_min);
  out.second = static_cast<uint16_t>(local.tm_sec);
  out.reserved = 0;
  return true;
}

int64_t SystemInfo::GetCurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }

bool SystemInfo::GetHomeDirectory(String& out) {
  // Read only on the first call, even when $HOME is unset, so later calls repeat that answer until
  // ForgetCachedAnswers.
  if (!gHomeDirectoryRead) {
    PlatformEnvironment::CopyText(gHomeDirectory, sizeof(gHomeDirectory), std::getenv("HOME"));
    gHomeDirectoryRead = true;
  }
  out = gHomeDirectory;
  return !out.IsEmpty();
}

bool SystemInfo::GetDocumentsDirectory(String& out) {
  out = PlatformEnvironment::Get().documentsDirectory;
  return true;
}

bool SystemInfo::GetCurrentDisplayMode(const EngineCore::GFXDevice* device, DisplayMode& out) {
  (void)device;
  const PlatformEnvironment& environment = PlatformEnvironment::Get();
  out.width = environment.screenWidth;
  out.height = environment.screenHeight;
  out.scale = environment.screenScale;
  return true;
}

bool SystemInfo::GetDisplayModes(const EngineCore::GFXDevice* device, Array<DisplayMode>& out) {
  // Emptied first, so on success the list holds only the current mode; the result is false only if
  // adding it failed.
  out.RemoveAll(false, true);
  DisplayMode mode;
  GetCurrentDisplayMode(device, mode);
  out.Add(mode);
  return !out.IsEmpty();
}

bool SystemInfo::GetDisplayDeviceName(String& out) {
  out = kDisplayDeviceName;
  return true;
}

uint32_t SystemInfo::GetRenderingAPIFlags() { return PlatformEnvironment::Get().renderingAPIVersion == 2 ? 3 : 2; }

bool SystemInfo::SetDisplayMode(uint16_t, uint16_t) { return false; }

bool SystemInfo::RestoreDisplayMode() { return false; }

void SystemInfo::SetIdleTimerDisabled(bool disabled) {
  PlatformEnvironment::Get().idleTimerDisabled = disabled;
}

// Only the four right-angle positions map to an orientation, with 90 and -90 as the two landscape
// sides. Any other value, such as 270 or 45, returns without touching the environment.
void SystemInfo::SetInterfaceOrientation(int32_t degrees) {
  uint32_t orientation;
  switch (degrees) {
    case 0:
      orientation = PlatformEnvironment::kOrientationPortrait;
      break;
    case 90:
      orientation = PlatformEnvironment::kOrientationLandscapeRight;
      break;
    case 180:
      orientation = PlatformEnvironment::kOrientationPortraitUpsideDown;
      break;
    case -90:
      orientation = PlatformEnvironment::kOrientationLandscapeLeft;
      break;
    default:
      return;
  }
  PlatformEnvironment::Get().interfaceOrientation = orientation;
}

bool SystemInfo::GetClipboardText(String& out) {
  // Emptied first, so with no clipboard the result is false and out is empty.
  out.Empty();
  const PlatformEnvironment& environment = PlatformEnvironment::Get();
  if (environment.hasClipboard) out = environment.clipboardText;
  return !out.IsEmpty();
}

void SystemInfo::SetClipboardText(const String& text) {
  PlatformEnvironment& environment = PlatformEnvironment::Get();
  // Both an empty text and a missing clipboard leave the stored text unchanged.
  if (text.IsEmpty() || !environment.hasClipboard) return;
  PlatformEnvironment::CopyText(environment.clipboardText, sizeof(environment.clipboardText), text.GetBuffer());
}

bool SystemInfo::OpenURL(const String&, const String&) { return false; }

// Nothing vibrates here; the environment only counts the requests.
void SystemInfo::Vibrate() { ++PlatformEnvironment::Get().vibrationCount; }

bool SystemInfo::IsEnvironmentOperationPending() { return gEnvironmentOperationPending; }

// Refuses while an operation is pending; otherwise clears the status to 0 and reports that one may
// start.
bool SystemInfo::BeginEnvironmentOperation() {
  if (gEnvironmentOperationPending) return false;
  gEnvironmentOperationStatus = 0;
  return true;
}

int32_t SystemInfo::GetEnvironmentOperationStatus() { return gEnvironmentOperationStatus; }

// Builds "YYYYMMDD.hhmmss" in place. A null date or time, or one too short, yields
// "00000000.000000".
void SystemInfo::FormatBuildDate(const char* date, const char* time, char (&out)[16]) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Every character except the terminator starts as a space, so any position not written below
  // becomes '0' in the final loop.
  std::memset(out, ' ', sizeof(out) - 1);
  out[15] = '\0';
  if (!date || !time || std::strlen(date) < 11 || std::strlen(time) < 8) {
    for (char& c : out) c = (c == ' ') ? '0' : c;
    out[8] = '.';
    out[15] = '\0';
    return;
  }
  // "Mmm dd yyyy" and "hh:mm:ss"
  std::memcpy(out, date + 7, 4);
  // An unknown month name leaves positions 4 and 5 blank, and they become "00"; "Jun" is index 5
  // and gives "06".
  for (int month = 0; month < 12; ++month) {
    if (std::strncmp(date, kMonths[month], 3) == 0) {
      out[4] = static_cast<char>('0' + (month + 1) / 10);
      out[5] = static_cast<char>('0' + (month + 1) % 10);
      break;
    }
  }
  // The standard __DATE__ pads a single-digit day with a space, as in "Jun  4"; that space becomes
  // '0' below, giving "04".
  out[6] = date[4];
  out[7] = date[5];
  out[8] = '.';
  // Skips the colons: time characters 0-1, 3-4 and 6-7 are the hours, minutes and seconds.
  out[9] = time[0];
  out[10] = time[1];
  out[11] = time[3];
  out[12] = time[4];
  out[13] = time[6];
  out[14] = time[7];
  for (int i = 0; i < 15; ++i) {
    if (out[i] == ' ') out[i] = '0';
  }
}

const char* SystemInfo::GetBuildDate() {
  // Formatted on the first request from this file's compile-time __DATE__ and __TIME__.
  if (gBuildDate[0] == '\0') FormatBuildDate(__DATE__, __TIME__, gBuildDate);
  return gBuildDate;
}

EngineCore::Buffer& SystemInfo::GetRecordingBuffer() {
  // A function-local static, built on first use and shared by every caller.
  static EngineCore::Buffer buffer;
  return buffer;
}

}  // namespace ClientCore
}  // namespace Mirovia
