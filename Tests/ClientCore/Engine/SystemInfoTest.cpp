/*
 * Checks SystemInfo's static queries and the PlatformEnvironment fields behind them: fixed
 * answers, OS version parsing, language and locale mapping, cached identity values, time, display,
 * orientation, clipboard and the build stamp. SystemInfo caches several answers after the first
 * success. The fixture therefore calls ForgetCachedAnswers on both sides of each test and restores
 * the saved environment singleton. Where a value comes from the host, the test compares it with
 * the output of a shell command run through RunCommand (uname, date, md5sum).
 */
#include "ClientCore/Engine/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ClientCore/Engine/PlatformEnvironment.h"
#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace {

using Mirovia::ClientCore::PlatformEnvironment;
using Mirovia::ClientCore::SystemInfo;
using Mirovia::EngineCore::Array;
using Mirovia::EngineCore::String;

// Each test gets the process environment back as it found it.
class SystemInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::make_unique<PlatformEnvironment>(PlatformEnvironment::Get());
    // Dropping cached answers keeps a value cached by an earlier test, such as the home directory
    // or the unique identifier, from satisfying this one.
    SystemInfo::ForgetCachedAnswers();
  }
  void TearDown() override {
    // The environment is restored first and the caches are cleared after it, so nothing read from
    // this test's edits survives.
    PlatformEnvironment::Get() = *saved_;
    SystemInfo::ForgetCachedAnswers();
  }
  static PlatformEnvironment& Environment() { return PlatformEnvironment::Get(); }

  std::unique_ptr<PlatformEnvironment> saved_;
};

// Returns the command's standard output, or an empty string when popen fails. Trailing newlines,
// spaces and dashes are trimmed. md5sum prints the digest followed by two spaces and a dash, so
// only the 32 hex characters remain.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[256];
  while (std::fgets(chunk, sizeof(chunk), pipe)) output += chunk;
  pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ' || output.back() == '-')) output.pop_back();
  return output;
}

TEST_F(SystemInfoTest, FixedAnswersOfTheOriginalDevice) {
  EXPECT_EQ(SystemInfo::GetOSType(), 7u);
  EXPECT_STREQ(SystemInfo::GetOSName(), "Apple iOS");
  EXPECT_STREQ(SystemInfo::GetDefaultFontName(), "Arial");
  String name;
  EXPECT_TRUE(SystemInfo::GetDisplayDeviceName(name));
  EXPECT_STREQ(name.GetBuffer(), "Unknown");
  // Changing or restoring the display mode and opening a URL are all refused.
  EXPECT_FALSE(SystemInfo::SetDisplayMode(640, 480));
  EXPECT_FALSE(SystemInfo::RestoreDisplayMode());
  EXPECT_FALSE(SystemInfo::OpenURL("http://example.com", "_blank"));
  EXPECT_FALSE(SystemInfo::AreGameFramesSuspended());
  EXPECT_EQ(SystemInfo::GetPluginHostValueA(), 0u);
  EXPECT_EQ(SystemInfo::GetPluginHostValueB(), 0u);
  EXPECT_TRUE(SystemInfo::Initialize());
  SystemInfo::Shutdown();
}

TEST_F(SystemInfoTest, EnvironmentOperationsNeverStayPending) {
  // Begin succeeds, the status reads 0 straight away, and a second Begin is accepted too, so no
  // operation is ever left pending.
  EXPECT_FALSE(SystemInfo::IsEnvironmentOperationPending());
  EXPECT_TRUE(SystemInfo::BeginEnvironmentOperation());
  EXPECT_EQ(SystemInfo::GetEnvironmentOperationStatus(), 0);
  EXPECT_TRUE(SystemInfo::BeginEnvironmentOperation());
}

TEST_F(SystemInfoTest, OSVersionIsParsedOnlyForThreeOrFiveCharacters) {
  // SetDefaults gives the version text "6.1".
  EXPECT_STREQ(PlatformEnvironment::Get().osVersion, "6.1");
  const struct {
    const char* text;
    int major, minor, patch;
  } cases[] = {
      {"6.1", 6, 1, 0}, {"6.1.3", 6, 1, 3}, {"10.0", 0, 0, 0}, {"7", 0, 0, 0},
      {"10.0.1", 0, 0, 0}, {"", 0, 0, 0},   {"a.b", 0, 0, 0},
  };
  for (const auto& c : cases) {
    PlatformEnvironment::CopyText(Environment().osVersion, sizeof(Environment().osVersion), c.text);
    // Starting from -1 shows that GetOSVersion writes all three outputs, zeros included, when it
    // refuses.
    int32_t major = -1, minor = -1, patch = -1;
    SystemInfo::GetOSVersion(major, minor, patch);
    EXPECT_EQ(major, c.major) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
    EXPECT_EQ(patch, c.patch) << c.text;
  }
}

TEST_F(SystemInfoTest, LanguageIdentifiersMapToCodesIgnoringCase) {
  const struct {
    const char* identifier;
    uint32_t code;
  } cases[] = {
      {"PT_BR", 35}, {"pt", 35},      {"pt-PT", 23},   {"pt_pt", 23}, {"zh-Hant", 34}, {"ZH_TW", 34},
      {"zh-hans", 6}, {"zh_CN", 6},   {"zh", 6},       {"ko-KR", 0},  {"ko", 20},      {"en", 10},
      {"EN", 10},    {"en-GB", 0},    {"al", 1},       {"sh", 27},    {"no", 21},      {"nb", 0},
      {"", 0},       {"english", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemInfo::GetLanguageCode(c.identifier), c.code) << c.identifier;
  // A null identifier gives 0.
  EXPECT_EQ(SystemInfo::GetLanguageCode(nullptr), 0u);
}

TEST_F(SystemInfoTest, OSLanguageIsKeptOnceKnown) {
  // The locale name is converted to "ko" first, which gives 20. That answer is cached, so the
  // later change to fr is not seen.
  Environment().SetLanguagesFromLocaleList("ko_KR.UTF-8");
  EXPECT_EQ(SystemInfo::GetOSLanguage(), 20u);
  Environment().SetLanguagesFromLocaleList("fr_FR");
  EXPECT_EQ(SystemInfo::GetOSLanguage(), 20u);  // kept for the run

  SystemInfo::ForgetCachedAnswers();
  // Emptying the list and adding ko-KR directly skips conversion, and ko-KR maps to 0. A 0 answer
  // is not cached, so the next call reads the new list, whose first entry de_AT becomes de.
  Environment().preferredLanguageCount = 0;
  Environment().AddPreferredLanguage("ko-KR");
  EXPECT_EQ(SystemInfo::GetOSLanguage(), 0u);
  // An unknown answer is asked again.
  Environment().SetLanguagesFromLocaleList("de_AT:fr");
  EXPECT_EQ(SystemInfo::GetOSLanguage(), 13u);
}

TEST_F(SystemInfoTest, LocaleNamesBecomePhoneIdentifiers) {
  const struct {
    const char* locale;
    const char* identifier;  // null: refused
  } cases[] = {
      {"en_US.UTF-8", "en"},  {"en", "en"},         {"fr_CA.ISO-8859-1", "fr"}, {"de_DE@euro", "de"},
      {"pt_BR.UTF-8", "pt"},  {"pt_PT", "pt-PT"},   {"pt-pt", "pt-PT"},         {"zh_TW.UTF-8", "zh-Hant"},
      {"zh_HK", "zh-Hant"},   {"zh_CN.GB2312", "zh-Hans"}, {"zh", "zh-Hans"},   {"nb_NO", "nb"},
      {"C", nullptr},         {"POSIX", nullptr},   {"C.UTF-8", nullptr},       {"", nullptr},
      {"_US", nullptr},       {"e", nullptr},       {"toolonglanguagename_XX", nullptr},
  };
  for (const auto& c : cases) {
    // A kLanguageCapacity buffer holds every accepted result.
    char out[PlatformEnvironment::kLanguageCapacity];
    const bool converted = PlatformEnvironment::ConvertLocaleName(c.locale, out, sizeof(out));
    EXPECT_EQ(converted, c.identifier != nullptr) << c.locale;
    if (c.identifier) {
      EXPECT_STREQ(out, c.identifier) << c.locale;
    }
  }
  char out[4];
  EXPECT_FALSE(PlatformEnvironment::ConvertLocaleName(nullptr, out, sizeof(out)));
  // zh-Hant needs eight bytes with its terminator, so a four-byte buffer makes the conversion fail
  // rather than write a cut result.
  EXPECT_FALSE(PlatformEnvironment::ConvertLocaleName("zh_TW", out, sizeof(out)));  // does not fit
}

// Sets or unsets an environment variable for the life of the object.
class ScopedVariable {
 public:
  // Records whether the variable existed, and its old value, before changing it, so the destructor
  // can tell an unset variable from an empty one. A null value unsets the variable.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadValue_ = old != nullptr;
    if (old) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back exactly the state found at construction.
  ~ScopedVariable() {
    if (hadValue_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool hadValue_ = false;
};

// Copies the first preferredLanguageCount entries so lists can be compared with vector equality.
std::vector<std::string> Languages(const PlatformEnvironment& environment) {
  std::vector<std::string> list;
  for (uint32_t i = 0; i < environment.preferredLanguageCount; ++i) list.push_back(environment.preferredLanguages[i]);
  return list;
}

TEST_F(SystemInfoTest, DefaultsComeFromTheProcessEnvironment) {
  const struct {
    const char* language;
    const char* lang;
    std::vector<std::string> expected;
  } cases[] = {
      {"de_DE:fr", "en_US.UTF-8", {"de", "fr", "en"}},
      {nullptr, "pt_PT.UTF-8", {"pt-PT"}},
      {"fr:C", "fr_FR.UTF-8", {"fr"}},
      {nullptr, "C", {"en"}},
      {nullptr, nullptr, {"en"}},
      {"", "ja_JP.eucJP", {"ja"}},
  };
  for (const auto& c : cases) {
    ScopedVariable language("LANGUAGE", c.language);
    ScopedVariable lang("LANG", c.lang);
    PlatformEnvironment environment;
    environment.SetDefaults();
    EXPECT_EQ(Languages(environment), c.expected) << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
  }
  // The documents directory is HOME with "/Documents" appended, and deviceModel is whatever uname
  // -m reports for the host.
  ScopedVariable home("HOME", "/home/player");
  PlatformEnvironment environment;
  environment.SetDefaults();
  EXPECT_STREQ(environment.osVersion, "6.1");
  EXPECT_STREQ(environment.deviceIdentifier, "");
  EXPECT_STREQ(environment.documentsDirectory, "/home/player/Documents");
  EXPECT_FALSE(environment.locationServicesEnabled);
  EXPECT_EQ(environment.interfaceOrientation, uint32_t(PlatformEnvironment::kOrientationPortrait));
  EXPECT_EQ(std::string(environment.deviceModel), RunCommand("uname -m"));
}

TEST_F(SystemInfoTest, LanguageListKeepsAtMostItsCapacity) {
  std::string list;
  // Twelve entries go in, and the list stops at kMaxLanguages. Once it is full,
  // AddPreferredLanguage refuses more.
  for (int i = 0; i < 12; ++i) list += "fr:";
  Environment().SetLanguagesFromLocaleList(list.c_str());
  EXPECT_EQ(Environment().preferredLanguageCount, PlatformEnvironment::kMaxLanguages);
  EXPECT_FALSE(Environment().AddPreferredLanguage("de"));
  // A null list empties it, and an empty identifier is refused.
  Environment().SetLanguagesFromLocaleList(nullptr);
  EXPECT_EQ(Environment().preferredLanguageCount, 0u);
  EXPECT_FALSE(Environment().AddPreferredLanguage(""));
}

TEST_F(SystemInfoTest, UniqueIdentifierIsTheDigestOfThePrefixedDeviceText) {
  // The digest of the prefix alone, as on a device that supplies no text.
  const char* first = SystemInfo::GetDeviceUniqueIdentifier();
  EXPECT_STREQ(first, "22cf9c3f39c5145e17822788a4e807a9");
  // md5sum over the same prefix confirms the identifier is the plain MD5 digest in lowercase hex.
  EXPECT_EQ(RunCommand("printf '%s' '@KW7#' | md5sum"), first);
  // Both operands are const char*, so this compares pointers: the cached buffer itself is handed
  // back.
  EXPECT_EQ(SystemInfo::GetDeviceUniqueIdentifier(), first);

  SystemInfo::ForgetCachedAnswers();
  PlatformEnvironment::CopyText(Environment().deviceIdentifier, sizeof(Environment().deviceIdentifier),
                                "c0ffee-1234");
  // After the cache is cleared, the device text is appended to the same prefix before hashing.
  const std::string expected = RunCommand("printf '%s' '@KW7#c0ffee-1234' | md5sum");
  // The size check makes sure md5sum ran and the trim left exactly the digest, so a failed command
  // cannot pass as a match.
  ASSERT_EQ(expected.size(), 32u);
  EXPECT_EQ(std::string(SystemInfo::GetDeviceUniqueIdentifier()), expected);
  // Kept: a later change of the text does not move it.
  PlatformEnvironment::CopyText(Environment().deviceIdentifier, sizeof(Environment().deviceIdentifier), "other");
  EXPECT_EQ(std::string(SystemInfo::GetDeviceUniqueIdentifier()), expected);
}

TEST_F(SystemInfoTest, IdentityAndDirectoriesComeFromTheEnvironment) {
  PlatformEnvironment::CopyText(Environment().deviceModel, sizeof(Environment().deviceModel), "iPhone5,2");
  PlatformEnvironment::CopyText(Environment().deviceName, sizeof(Environment().deviceName), "Test phone");
  PlatformEnvironment::CopyText(Environment().documentsDirectory, sizeof(Environment().documentsDirectory),
                                "/tmp/docs");
  // Model, name and documents directory come back exactly as stored in the environment.
  EXPECT_STREQ(SystemInfo::GetDeviceModel(), "iPhone5,2");
  EXPECT_STREQ(SystemInfo::GetDeviceName(), "Test phone");
  String path;
  EXPECT_TRUE(SystemInfo::GetDocumentsDirectory(path));
  EXPECT_STREQ(path.GetBuffer(), "/tmp/docs");

  {
    ScopedVariable home("HOME", "/home/tester");
    // The home directory is cached, so the cache is cleared first to make the scoped HOME the one
    // read.
    SystemInfo::ForgetCachedAnswers();
    EXPECT_TRUE(SystemInfo::GetHomeDirectory(path));
    EXPECT_STREQ(path.GetBuffer(), "/home/tester");
  }
  // Read once.
  EXPECT_TRUE(SystemInfo::GetHomeDirectory(path));
  EXPECT_STREQ(path.GetBuffer(), "/home/tester");
  ScopedVariable noHome("HOME", nullptr);
  SystemInfo::ForgetCachedAnswers();
  // With HOME unset and no cached value, GetHomeDirectory fails and leaves the output string
  // empty.
  EXPECT_FALSE(SystemInfo::GetHomeDirectory(path));
  EXPECT_TRUE(path.IsEmpty());
}

TEST_F(SystemInfoTest, TimeAgreesWithTheSystemClock) {
  // The reference second is taken first, and up to five seconds of slack are allowed after it.
  const int64_t before = std::stoll(RunCommand("date +%s"));
  const int64_t now = SystemInfo::GetCurrentTime();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);

  SystemInfo::LocalTime local;
  ASSERT_TRUE(SystemInfo::GetLocalTime(local));
  // year-1900, month 0-11, weekday 0-6 and day from date(1), a second apart at most.
  const std::string expected = RunCommand("date '+%Y %m %w %d'");
  char text[64];
  // The text is built in date's own layout: %m and %d zero-padded, %w not. The +1900 and +1 undo
  // the struct tm style offsets.
  std::snprintf(text, sizeof(text), "%d %02d %d %02d", local.yearsSince1900 + 1900, local.month + 1, local.dayOfWeek,
                local.day);
  EXPECT_EQ(std::string(text), expected);
  EXPECT_LT(local.hour, 24);
  EXPECT_LT(local.minute, 60);
  // A limit of 61 leaves room for a leap second.
  EXPECT_LT(local.second, 61);
  EXPECT_EQ(local.reserved, 0);
}

TEST_F(SystemInfoTest, DisplayModeIsTheScreen) {
  Environment().screenWidth = 320;
  Environment().screenHeight = 568;
  Environment().screenScale = 2;
  SystemInfo::DisplayMode mode;
  // A null device is accepted, and the mode is the environment's screen width, height and scale.
  ASSERT_TRUE(SystemInfo::GetCurrentDisplayMode(nullptr, mode));
  EXPECT_EQ(mode.width, 320);
  EXPECT_EQ(mode.height, 568);
  EXPECT_EQ(mode.scale, 2);

  Array<SystemInfo::DisplayMode> modes;
  SystemInfo::DisplayMode stale = {1, 2, 3};
  modes.Add(stale);
  modes.Add(stale);
  // GetDisplayModes replaces the array's contents, so the two stale entries give way to the single
  // current screen.
  ASSERT_TRUE(SystemInfo::GetDisplayModes(nullptr, modes));
  ASSERT_EQ(modes.GetCount(), 1u);
  EXPECT_EQ(modes[0].height, 568);

  Environment().renderingAPIVersion = 2;
  // The flags follow renderingAPIVersion: version 2 gives 3, version 1 gives 2.
  EXPECT_EQ(SystemInfo::GetRenderingAPIFlags(), 3u);
  Environment().renderingAPIVersion = 1;
  EXPECT_EQ(SystemInfo::GetRenderingAPIFlags(), 2u);
}

TEST_F(SystemInfoTest, InterfaceOrientationTakesFourAngles) {
  const struct {
    int32_t degrees;
    uint32_t orientation;
  } cases[] = {
      {90, PlatformEnvironment::kOrientationLandscapeRight},
      {270, PlatformEnvironment::kOrientationLandscapeRight},  // ignored: unchanged
      {180, PlatformEnvironment::kOrientationPortraitUpsideDown},
      {45, PlatformEnvironment::kOrientationPortraitUpsideDown},
      {-90, PlatformEnvironment::kOrientationLandscapeLeft},
      {0, PlatformEnvironment::kOrientationPortrait},
      {360, PlatformEnvironment::kOrientationPortrait},
  };
  for (const auto& c : cases) {
    SystemInfo::SetInterfaceOrientation(c.degrees);
    EXPECT_EQ(Environment().interfaceOrientation, c.orientation) << c.degrees;
  }
}

TEST_F(SystemInfoTest, ClipboardIsProcessLocal) {
  String text;
  // The clipboard lives in the environment and starts empty, so reading fails.
  EXPECT_FALSE(SystemInfo::GetClipboardText(text));
  SystemInfo::SetClipboardText("hello, clipboard");
  EXPECT_TRUE(SystemInfo::GetClipboardText(text));
  EXPECT_STREQ(text.GetBuffer(), "hello, clipboard");
  // An empty text leaves the clipboard alone.
  SystemInfo::SetClipboardText(String());
  EXPECT_TRUE(SystemInfo::GetClipboardText(text));
  EXPECT_STREQ(text.GetBuffer(), "hello, clipboard");
  // Longer texts are cut to the clipboard's room, never past it.
  const std::string longText(PlatformEnvironment::kClipboardCapacity + 100, 'z');
  SystemInfo::SetClipboardText(longText.c_str());
  EXPECT_TRUE(SystemInfo::GetClipboardText(text));
  EXPECT_EQ(text.GetCharacterCount(), PlatformEnvironment::kClipboardCapacity - 1);
  // A system without a pasteboard has no text.
  Environment().hasClipboard = false;
  SystemInfo::SetClipboardText("ignored");
  EXPECT_FALSE(SystemInfo::GetClipboardText(text));
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(SystemInfoTest, IdleTimerAndVibrationReachTheEnvironment) {
  SystemInfo::SetIdleTimerDisabled(true);
  EXPECT_TRUE(Environment().idleTimerDisabled);
  SystemInfo::SetIdleTimerDisabled(false);
  EXPECT_FALSE(Environment().idleTimerDisabled);
  // Counting from the current value avoids depending on the default count.
  const uint32_t before = Environment().vibrationCount;
  SystemInfo::Vibrate();
  SystemInfo::Vibrate();
  EXPECT_EQ(Environment().vibrationCount, before + 2);
}

TEST_F(SystemInfoTest, BuildStampFromCompilerDateAndTime) {
  const struct {
    const char* date;
    const char* time;
    const char* stamp;
  } cases[] = {
      {"Jun 24 2013", "09:05:01", "20130624.090501"},
      {"Jan  4 2021", "23:59:59", "20210104.235959"},
      {"Dec 31 1999", "00:00:00", "19991231.000000"},
      {"Xyz 10 2020", "12:34:56", "20200010.123456"},
      {"", "", "00000000.000000"},
  };
  for (const auto& c : cases) {
    // Sixteen bytes hold the 15 characters plus the terminator.
    char stamp[16];
    SystemInfo::FormatBuildDate(c.date, c.time, stamp);
    EXPECT_STREQ(stamp, c.stamp) << c.date;
  }
  const std::string stamp = SystemInfo::GetBuildDate();
  // The real stamp must match the pattern with a 20xx year and stay the same across calls.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(20\d{6}\.\d{6})"))) << stamp;
  EXPECT_EQ(SystemInfo::GetBuildDate(), SystemInfo::GetBuildDate());
}

}  // namespace
