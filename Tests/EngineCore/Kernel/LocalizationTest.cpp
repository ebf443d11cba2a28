/*
 * Exercises Localization's string tables. Languages are counted from the
 * "Short_Language_Description_n" entries of language 0. Texts are filed per language and table,
 * and names are keyed by their CRC-32. Lookups fall back to the key, and escapes are handled
 * differently for language 0. Other tests cover choosing a language from the device and loading
 * tables from an XML document. Get and Set wrap the String conversions; LoadFromXML files a
 * document's texts through Set. DeviceLanguage swaps the platform's preferred language and clears
 * SystemInfo's cached answers on entry and exit, so each selection sees the language it set.
 */
#include "Kernel/Localization.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "ClientCore/Engine/PlatformEnvironment.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "HighLevel/XML/XMLDoc.h"
#include "HighLevel/XML/XMLNode.h"

using namespace Mirovia::EngineCore;
using Mirovia::ClientCore::PlatformEnvironment;
using Mirovia::ClientCore::SystemInfo;

namespace {

// Copies exactly GetCharacterCount bytes, so the result does not depend on a terminating NUL.
std::string Text(const String& s) { return std::string(s.GetBuffer(), s.GetCharacterCount()); }

std::string Get(const Localization& tables, uint32_t language, const char* table, const char* key) {
  return Text(tables.GetString(language, String(table), String(key)));
}

void Set(Localization& tables, uint32_t language, const char* table, const char* key, const char* value) {
  tables.SetString(language, String(table), String(key), String(value));
}

// Three languages whose short codes are "FR", "US" and "Unknown".
void DescribeLanguages(Localization& tables) {
  // Three short descriptions make the language count 3, with indices 1 to 3; the long descriptions
  // add no language.
  const char* const entries[][2] = {
      {"Short_Language_Description_1", "FR"},      {"Short_Language_Description_2", "US"},
      {"Short_Language_Description_3", "Unknown"}, {"Long_Language_Description_1", "Fran\xC3\xA7" "ais"},
      {"Long_Language_Description_2", "English"},  {"Long_Language_Description_3", "Unknown"},
  };
  // Language 0 ignores the table name: the first test reads an entry back through the table
  // "ignored" and replaces one through "".
  for (const auto& entry : entries) Set(tables, 0, "_Localization", entry[0], entry[1]);
}

// Files every <text> of a document: language 0 entries directly under the
// root, the others inside <language id="n"><table name="..."> elements.
void LoadFromXML(Localization& tables, const XMLDoc& document) {
  // Root-level <text> elements go to language 0; <language> elements are read table by table; any
  // other child is skipped.
  const XMLNode* root = document.GetRootElement();
  for (uint32_t i = 0; i < root->GetChildCount(); ++i) {
    const XMLNode* node = root->GetChildAt(i);
    if (node->GetName() == "text") {
      // The element's text is taken from GetAttributeValue(nullptr); the XML test shows it yields
      // "Quitter" for <text key="Quit">Quitter</text>.
      Set(tables, 0, "", node->GetAttributeValue("key"), node->GetAttributeValue(nullptr));
      continue;
    }
    if (node->GetName() != "language") continue;
    // std::stoul throws if the id attribute is not a number.
    const uint32_t language = static_cast<uint32_t>(std::stoul(node->GetAttributeValue("id")));
    for (const XMLNode* table = node->GetChild("table"); table; table = table->GetNextSibling("table")) {
      for (const XMLNode* text = table->GetChild("text"); text; text = text->GetNextSibling("text")) {
        Set(tables, language, table->GetAttributeValue("name"), text->GetAttributeValue("key"),
            text->GetAttributeValue(nullptr));
      }
    }
  }
}

// Sets the device's preferred language for the test's duration.
class DeviceLanguage {
 public:
  // The whole environment is copied before anything changes, so the destructor can restore every
  // field.
  explicit DeviceLanguage(const char* identifier) : saved_(PlatformEnvironment::Get()) {
    PlatformEnvironment& environment = PlatformEnvironment::Get();
    // Empties the list so the one identifier added becomes the only preferred language.
    environment.preferredLanguageCount = 0;
    environment.AddPreferredLanguage(identifier);
    // SystemInfo caches its answers, so without this a previous language would still be reported.
    SystemInfo::ForgetCachedAnswers();
  }
  ~DeviceLanguage() {
    PlatformEnvironment::Get() = saved_;
    SystemInfo::ForgetCachedAnswers();
  }

 private:
  PlatformEnvironment saved_;
};

}  // namespace

// With no languages FindLanguage answers 0. Texts for a language that does not exist yet are
// dropped, and such lookups fall back to the key.
TEST(LocalizationTest, LanguagesFollowTheDescriptionEntries) {
  Localization tables;
  EXPECT_EQ(tables.GetLanguageCount(), 0u);
  EXPECT_EQ(tables.FindLanguage(String("FR")), 0u);
  Set(tables, 1, "Menu", "Quit", "Quitter");  // no language 1 yet: ignored
  DescribeLanguages(tables);
  EXPECT_EQ(tables.GetBaseEntryCount(), 6u);
  EXPECT_EQ(tables.GetLanguageCount(), 3u);
  EXPECT_EQ(Get(tables, 1, "Menu", "Quit"), "Quit");
  Set(tables, 4, "Menu", "Quit", "Beyond");  // past the languages: ignored
  EXPECT_EQ(Get(tables, 4, "Menu", "Quit"), "Quit");
  // Replacing a description adds no language.
  Set(tables, 0, "", "Short_Language_Description_3", "Unknown");
  EXPECT_EQ(tables.GetLanguageCount(), 3u);
  EXPECT_EQ(tables.FindLanguage(String("US")), 2u);
  // With languages present, "U" does not match "US" as a prefix; the answer is language 1.
  EXPECT_EQ(tables.FindLanguage(String("U")), 1u);  // same bytes and length only
  EXPECT_EQ(Get(tables, 0, "ignored", "Long_Language_Description_1"), "Fran\xC3\xA7" "ais");
}

// Each text is found only under its own language, table and key; any missing part makes the lookup
// return the key itself.
TEST(LocalizationTest, TextsAreFiledPerLanguageAndTable) {
  Localization tables;
  DescribeLanguages(tables);
  Set(tables, 1, "ClientCore_Error", "Cannot load Application", "Impossible de charger l'application");
  Set(tables, 2, "ClientCore_Error", "Cannot load Application", "Cannot load Application");
  Set(tables, 3, "Menu_Options", "Options", "Halv3D Web Player Options");

  EXPECT_EQ(Get(tables, 1, "ClientCore_Error", "Cannot load Application"), "Impossible de charger l'application");
  EXPECT_EQ(Get(tables, 2, "ClientCore_Error", "Cannot load Application"), "Cannot load Application");
  EXPECT_EQ(Get(tables, 3, "Menu_Options", "Options"), "Halv3D Web Player Options");
  // Missing texts, tables and languages read as the key.
  EXPECT_EQ(Get(tables, 2, "Menu_Options", "Options"), "Options");
  EXPECT_EQ(Get(tables, 1, "Nowhere", "Options"), "Options");
  EXPECT_EQ(Get(tables, 9, "Menu_Options", "Options"), "Options");
  EXPECT_EQ(Get(tables, 0, "", "never filed"), "never filed");
}

// For languages above 0, an empty value does not overwrite a text, and "\\t" in a value becomes a
// real tab.
TEST(LocalizationTest, EmptyValuesAndEscapes) {
  Localization tables;
  DescribeLanguages(tables);
  Set(tables, 1, "T", "k", "text");
  Set(tables, 1, "T", "k", "");
  EXPECT_EQ(Get(tables, 1, "T", "k"), "text");  // an empty value keeps the text
  Set(tables, 0, "", "base", "text");
  Set(tables, 0, "", "base", "");
  EXPECT_EQ(Get(tables, 0, "", "base"), "");  // language 0 replaces

  Set(tables, 1, "T", "tab", "a\\tb");
  EXPECT_EQ(Get(tables, 1, "T", "tab"), "a\tb");
  // A key with escapes is filed twice: as written and unescaped.
  Set(tables, 1, "T", "line\\nkey", "x\\ny");
  EXPECT_EQ(Get(tables, 1, "T", "line\\nkey"), "x\\ny");
  EXPECT_EQ(Get(tables, 1, "T", "line\nkey"), "x\ny");
  // Language 0 files texts as they are.
  Set(tables, 0, "", "raw", "a\\tb");
  EXPECT_EQ(Get(tables, 0, "", "raw"), "a\\tb");
}

// Names are stored by their CRC-32, computed with seed 0 as zlib's crc32 does, so colliding names
// reach the same entry, both as keys and as table names.
TEST(LocalizationTest, KeysAreTheirCRC32) {
  // Two different names with one CRC-32 (zlib's agrees) share one entry.
  const char* const first = "plumless";
  const char* const second = "buckeroo";
  ASSERT_EQ(crc32(0, reinterpret_cast<const Bytef*>(first), std::strlen(first)),
            crc32(0, reinterpret_cast<const Bytef*>(second), std::strlen(second)));
  Localization tables;
  DescribeLanguages(tables);
  Set(tables, 1, "T", first, "shared");
  EXPECT_EQ(Get(tables, 1, "T", second), "shared");
  Set(tables, 1, second, "k", "by table name");
  EXPECT_EQ(Get(tables, 1, first, "k"), "by table name");
}

// With only one language it is chosen directly. Otherwise "en" finds US (2) and "fr" finds FR (1).
// "de" falls back to the first language, while "xx" and "pt" land on the language whose short code
// is "Unknown" (3).
TEST(LocalizationTest, DeviceLanguageSelection) {
  {
    // One language: chosen without asking the device.
    Localization single;
    Set(single, 0, "", "Short_Language_Description_1", "FR");
    Set(single, 0, "", "Long_Language_Description_1", "Fran\xC3\xA7" "ais");
    DeviceLanguage english("en");
    EXPECT_EQ(single.SelectSystemLanguage(), 1u);
  }
  Localization tables;
  DescribeLanguages(tables);
  struct Case {
    const char* identifier;
    uint32_t language;
  };
  const Case cases[] = {{"en", 2}, {"fr", 1}, {"de", 1}, {"xx", 3}, {"pt", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    // Constructed inside the loop, so the environment is restored at the end of every case.
    DeviceLanguage device(c.identifier);
    EXPECT_EQ(tables.SelectSystemLanguage(), c.language);
  }
  // Numeric device codes follow the same rules: 10 gives 2, 0 gives 3, 13 gives 1, and 35 gives 3.
  EXPECT_EQ(tables.SelectLanguageForDeviceCode(10), 2u);  // English
  EXPECT_EQ(tables.SelectLanguageForDeviceCode(0), 3u);   // unknown
  EXPECT_EQ(tables.SelectLanguageForDeviceCode(13), 1u);  // German: no match, the first
  EXPECT_EQ(tables.SelectLanguageForDeviceCode(35), 3u);
  EXPECT_STREQ(Localization::GetShortLanguageCode(34), "CHI");
  // A code outside the known range reads as "Unknown".
  EXPECT_STREQ(Localization::GetShortLanguageCode(1000), "Unknown");
}

TEST(LocalizationTest, TablesLoadedFromAnXMLDocument) {
  const char* const text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<localization>\n"
      "  <text key=\"Short_Language_Description_1\">FR</text>\n"
      "  <text key=\"Long_Language_Description_1\">Fran\xC3\xA7" "ais</text>\n"
      "  <text key=\"Short_Language_Description_2\">US</text>\n"
      "  <text key=\"Long_Language_Description_2\">English</text>\n"
      "  <language id=\"1\">\n"
      "    <table name=\"Menu\">\n"
      "      <text key=\"Quit\">Quitter</text>\n"
      "      <text key=\"Sound &amp; Music\">Son &amp; musique</text>\n"
      "      <text key=\"Help\">Ligne 1\\nLigne 2</text>\n"
      "    </table>\n"
      "  </language>\n"
      "  <language id=\"2\">\n"
      "    <table name=\"Menu\"><text key=\"Quit\">Quit</text></table>\n"
      "    <table name=\"Hud\"><text key=\"Quit\">Leave level</text></table>\n"
      "  </language>\n"
      "</localization>\n";
  XMLDoc document;
  // The parser decodes "&amp;" to "&" before the texts are filed.
  ASSERT_TRUE(document.CreateFromString(text));
  Localization tables;
  LoadFromXML(tables, document);
  EXPECT_EQ(tables.GetLanguageCount(), 2u);
  EXPECT_EQ(tables.FindLanguage(String("US")), 2u);
  EXPECT_EQ(Get(tables, 1, "Menu", "Quit"), "Quitter");
  EXPECT_EQ(Get(tables, 1, "Menu", "Sound & Music"), "Son & musique");
  // The literal "\\n" in the element text becomes a newline because texts for language 1 are
  // unescaped when stored.
  EXPECT_EQ(Get(tables, 1, "Menu", "Help"), "Ligne 1\nLigne 2");
  EXPECT_EQ(Get(tables, 2, "Menu", "Quit"), "Quit");
  EXPECT_EQ(Get(tables, 2, "Hud", "Quit"), "Leave level");
  // Language 2 has no "Help" text in its Menu table, so the key comes back.
  EXPECT_EQ(Get(tables, 2, "Menu", "Help"), "Help");
}
