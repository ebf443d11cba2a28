/*
 * Holds one process-wide PlatformEnvironment. Get creates it and fills it through SetDefaults on
 * the first call. SetDefaults reads uname, the host name, $LANGUAGE, $LANG and $HOME.
 * ConvertLocaleName turns POSIX locale names into phone language identifiers. CopyText bounds
 * every text write to its fixed buffer.
 */
#include "ClientCore/Engine/PlatformEnvironment.h"

#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace Mirovia {
namespace ClientCore {

namespace {

// ASCII only; any other byte, including UTF-8 sequences, passes through unchanged.
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

PlatformEnvironment& PlatformEnvironment::Get() {
  // Plain data: usable until the very end of the process.
  static PlatformEnvironment instance;
  // The static initializer runs SetDefaults exactly once, on the first call. Values written
  // afterwards persist, because later calls return the same instance.
  static const bool prepared = (instance.SetDefaults(), true);
  (void)prepared;
  return instance;
}

void PlatformEnvironment::CopyText(char* destination, uint32_t capacity, const char* text) {
  if (!destination || capacity == 0) return;
  if (!text) text = "";
  const size_t length = std::strlen(text);
  // Cuts to capacity - 1, so "hello" in 4 bytes becomes "hel".
  const size_t copied = length < capacity ? length : capacity - 1;
  std::memcpy(destination, text, copied);
  destination[copied] = '\0';
}

void PlatformEnvironment::SetDefaults() {
  CopyText(osVersion, kTextCapacity, "6.1");

  utsname system;
  // A failed uname leaves the model empty.
  CopyText(deviceModel, kTextCapacity, uname(&system) == 0 ? system.machine : "");

  char host[kTextCapacity] = {};
  // Passing one byte less than the zeroed buffer keeps the last byte zero, so the name stays
  // terminated even when truncated.
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  CopyText(deviceName, kTextCapacity, host[0] ? host : "Linux");

  deviceIdentifier[0] = '\0';

  preferredLanguageCount = 0;
  // Resets the count to zero itself.
  SetLanguagesFromLocaleList(std::getenv("LANGUAGE"));
  // $LANG goes last: it is the fallback of the $LANGUAGE list.
  char identifier[kLanguageCapacity];
  if (ConvertLocaleName(std::getenv("LANG"), identifier, sizeof(identifier))) {
    bool present = false;
    // The check ignores case, so LANGUAGE="fr_CA:en" with LANG="en_US.UTF-8" gives fr, en, not fr,
    // en, en.
    for (uint32_t i = 0; i < preferredLanguageCount && !present; ++i) {
      present = strcasecmp(preferredLanguages[i], identifier) == 0;
    }
    if (!present) AddPreferredLanguage(identifier);
  }
  // Used only when neither variable yields a usable language.
  if (preferredLanguageCount == 0) AddPreferredLanguage("en");

  const char* home = std::getenv("HOME");
  if (home && home[0]) {
    CopyText(documentsDirectory, kPathCapacity, home);
    const size_t length = std::strlen(documentsDirectory);
    // "/home/u" becomes "/home/u/Documents", and "/" becomes "/Documents".
    const char* suffix = (length && documentsDirectory[length - 1] == '/') ? "Documents" : "/Documents";
    // If the suffix doesn't fit, the directory stays $HOME as copied, which may itself have been
    // cut at 1023 bytes.
    if (length + std::strlen(suffix) < kPathCapacity) std::strcat(documentsDirectory, suffix);
  } else {
    documentsDirectory[0] = '\0';
  }

  screenWidth = 320;
  screenHeight = 480;
  screenScale = 2;
  renderingAPIVersion = 2;

  idleTimerDisabled = false;
  interfaceOrientation = kOrientationPortrait;
  hasClipboard = true;
  clipboardText[0] = '\0';
  vibrationCount = 0;

  // With services off, LocationState's probe makes no manager and reports no location.
  locationServicesEnabled = false;
  headingSupported = false;
  locationKnown = false;
  latitude = 0.0;
  longitude = 0.0;
  altitude = 0.0;
  lastMagneticHeading = 0.0f;
  lastTrueHeading = 0.0f;
  locationManagerExists = false;
  locationUpdatesRunning = false;
  headingUpdatesRunning = false;
}

void PlatformEnvironment::SetLanguagesFromLocaleList(const char* list) {
  preferredLanguageCount = 0;
  if (!list) return;
  char entry[kTextCapacity];
  while (*list) {
    const char* end = std::strchr(list, ':');
    const size_t length = end ? size_t(end - list) : std::strlen(list);
    // Entries of 256 bytes or more are skipped. Empty entries, as in "fr::en", fail conversion and
    // add nothing.
    if (length < sizeof(entry)) {
      std::memcpy(entry, list, length);
      entry[length] = '\0';
      char identifier[kLanguageCapacity];
      if (ConvertLocaleName(entry, identifier, sizeof(identifier))) AddPreferredLanguage(identifier);
    }
    // A trailing colon leaves list at its terminator, which also ends the loop.
    if (!end) break;
    list = end + 1;
  }
}

bool PlatformEnvironment::AddPreferredLanguage(const char* identifier) {
  // Identifiers beyond the eighth are dropped.
  if (!identifier || !identifier[0] || preferredLanguageCount >= kMaxLanguages) return false;
  CopyText(preferredLanguages[preferredLanguageCount], kLanguageCapacity, identifier);
  ++preferredLanguageCount;
  return true;
}

bool PlatformEnvironment::ConvertLocaleName(const char* locale, char* out, uint32_t capacity) {
  if (!out || capacity == 0) return false;
  // Emptied first, so every failing path below leaves an empty string.
  out[0] = '\0';
  if (!locale) return false;

  // language[_territory][.codeset][@modifier]
  char language[16] = {};
  char territory[16] = {};
  size_t i = 0;
  size_t n = 0;
  while (IsLetter(locale[i]) && n < sizeof(language) - 1) language[n++] = ToLower(locale[i++]);
  // A language run longer than 15 letters is rejected.
  if (IsLetter(locale[i])) return false;
  // Rejects fewer than two letters (the empty string, "C", "1x") and "posix" in any case.
  if (n < 2 || std::strcmp(language, "c") == 0 || std::strcmp(language, "posix") == 0) return false;
  // The territory follows "_" or "-" and is uppercased. A codeset after "." is never read.
  if (locale[i] == '_' || locale[i] == '-') {
    ++i;
    n = 0;
    while (IsLetter(locale[i]) && n < sizeof(territory) - 1) territory[n++] = ToUpper(locale[i++]);
  }
  // Searches the whole name, so "zh.UTF-8@hant" finds "@hant".
  const char* modifier = std::strchr(locale, '@');

  const char* identifier = language;
  // Only Portuguese keeps a territory. "pt_BR" gives "pt", and "fr_CA.UTF-8" gives "fr".
  if (std::strcmp(language, "pt") == 0 && std::strcmp(territory, "PT") == 0) {
    identifier = "pt-PT";
  } else if (std::strcmp(language, "zh") == 0) {
    // "zh_Hant" uppercases to "HANT" and counts as traditional. "zh_CN", "zh_SG" and plain "zh"
    // give "zh-Hans".
    const bool traditional = std::strcmp(territory, "TW") == 0 || std::strcmp(territory, "HK") == 0 ||
                             std::strcmp(territory, "MO") == 0 || std::strcmp(territory, "HANT") == 0 ||
                             (modifier && strcasecmp(modifier, "@hant") == 0);
    identifier = traditional ? "zh-Hant" : "zh-Hans";
  }
  // Too small an output buffer fails with out left empty, rather than a cut identifier.
  if (std::strlen(identifier) >= capacity) return false;
  CopyText(out, capacity, identifier);
  return true;
}

}  // namespace ClientCore
}  // namespace Mirovia
