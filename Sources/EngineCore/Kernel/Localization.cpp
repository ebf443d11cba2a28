/*
 * Keeps localized texts in memory: a base table of descriptions under language 0 and, for each
 * language n from 1, a set of named text tables, all keyed by the CRC32 of their names rather than
 * the names themselves. SetString fills them and creates one language slot for every two base
 * entries; GetString reads them and falls back to the key text. FindLanguage matches a short code
 * against the base entries "Short_Language_Description_n", and the Select methods first turn a
 * device language code into such a short code.
 */
#include "Kernel/Localization.h"

#include <cstring>
#include <new>

#include "ClientCore/Engine/SystemInfo.h"
#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Device language codes 1 to 34 and the short codes they stand for.
const char* const kShortCodes[] = {
    "Unknown", "ALB", "ARA", "BAH", "BUL", "CAT", "CHI", "CZE", "DAN", "DUT", "US",  "FIN",
    "FR",      "GER", "GRE", "HEB", "HUN", "ICE", "ITA", "JAP", "KOR", "NOR", "POL", "POR",
    "RHA",     "ROM", "RUS", "SER", "SLO", "SPA", "SWE", "THA", "TUR", "URD", "CHI",
};
// 35 entries: one for code 0 and one for each of codes 1 to 34.
constexpr uint32_t kShortCodeCount = sizeof(kShortCodes) / sizeof(kShortCodes[0]);

// Keys are compared by hash only, so two names with the same CRC32 share one entry.
uint32_t Hash(const String& text) { return CRC32::ComputeString(text.GetBuffer(), 0); }

}  // namespace

Localization::~Localization() {
  // Each language owns its text tables, so these are deleted before the container is emptied.
  for (LanguageTable* language : languages_) DestroyLanguage(language);
  languages_.RemoveAll(true, true);
  baseTable_.RemoveAll(true);
}

void Localization::DestroyLanguage(LanguageTable* language) {
  if (!language) return;
  for (uint32_t i = 0; i < language->GetCount(); ++i) {
    TextTable* table = language->GetValueAt(i);
    Memory::Delete(table);
  }
  Memory::Delete(language);
}

// Codes past the table map to "Unknown", which FindLanguage matches only if some language carries
// that description.
const char* Localization::GetShortLanguageCode(uint32_t deviceCode) {
  return deviceCode < kShortCodeCount ? kShortCodes[deviceCode] : kShortCodes[0];
}

void Localization::SetString(uint32_t language, const String& tableName, const String& key, const String& value) {
  if (language == 0) {
    const uint32_t keyHash = Hash(key);
    if (String* text = baseTable_.Find(keyHash)) {
      *text = value;
      return;
    }
    // Only a new key reaches here; a known key was overwritten above without touching the
    // languages.
    if (!baseTable_.Add(keyHash, value)) return;
    // Every two description entries make one language.
    if (languages_.GetCount() < baseTable_.GetCount() / 2) {
      // With the fourth base entry, 4 / 2 = 2 exceeds one language, so a second slot is appended
      // and becomes language 2.
      LanguageTable* table = MIROVIA_NEW(LanguageTable, kMemoryGeneral);
      // On failure the key is removed again, so the entry count stays consistent with the language
      // count derived from it.
      if (!table || languages_.Add(table) == Array<LanguageTable*>::kInvalidIndex) {
        Memory::Delete(table);
        baseTable_.Remove(keyHash);
      }
    }
    return;
  }

  // Texts of languages other than 0 are keyed by table name hash, then by key hash.
  const uint32_t tableHash = Hash(tableName);
  FileText(language, tableHash, key, value);
  // Only texts containing a backslash can hold the escapes, so the rest are filed once.
  if (!std::strchr(key.GetBuffer(), '\\') && !std::strchr(value.GetBuffer(), '\\')) return;
  // Texts typed with "\t" and "\n" are also filed with the real characters.
  const String tabEscape("\\t");
  const String lineEscape("\\n");
  const String tab("\t");
  const String lineFeed("\n");
  String unescapedKey(key);
  String unescapedValue(value);
  unescapedKey.Replace(tabEscape, tab).Replace(lineEscape, lineFeed);
  unescapedValue.Replace(tabEscape, tab).Replace(lineEscape, lineFeed);
  FileText(language, tableHash, unescapedKey, unescapedValue);
}

void Localization::FileText(uint32_t language, uint32_t tableHash, const String& key, const String& value) {
  // Languages are 1-based; a text for a language not yet created by base entries is dropped.
  if (language == 0 || language > languages_.GetCount()) return;
  LanguageTable* languageTable = languages_[language - 1];
  TextTable* table = nullptr;
  if (TextTable** found = languageTable->Find(tableHash)) {
    table = *found;
  } else {
    table = MIROVIA_NEW(TextTable, kMemoryGeneral);
    if (!table) return;
    if (!languageTable->Add(tableHash, table)) {
      Memory::Delete(table);
      return;
    }
  }
  const uint32_t keyHash = Hash(key);
  // An empty value never clears an existing text, but a new key is stored even when its value is
  // empty.
  if (String* text = table->Find(keyHash)) {
    if (!value.IsEmpty()) *text = value;
    return;
  }
  table->Add(keyHash, value);
}

String Localization::GetString(uint32_t language, const String& tableName, const String& key) const {
  const uint32_t keyHash = Hash(key);
  if (language == 0) {
    const String* text = baseTable_.Find(keyHash);
    return text ? *text : key;
  }
  // A missing language, table or key each yields the key itself.
  if (language > languages_.GetCount()) return key;
  const LanguageTable* languageTable = languages_[language - 1];
  TextTable* const* table = languageTable->Find(Hash(tableName));
  if (!table) return key;
  const String* text = (*table)->Find(keyHash);
  return text ? *text : key;
}

uint32_t Localization::FindLanguage(const String& code) const {
  const uint32_t count = languages_.GetCount();
  for (uint32_t n = 1; n <= count; ++n) {
    String key;
    key.Format("Short_Language_Description_%u", n);
    const String* shortCode = baseTable_.Find(Hash(key));
    if (shortCode && *shortCode == code) return n;
  }
  // Without a matching code, language 1 is picked, or 0 when there are no languages.
  return count != 0 ? 1 : 0;
}

uint32_t Localization::SelectSystemLanguage() const {
  // Without the languages described there is nothing to choose from.
  if (baseTable_.GetCount() < 3) return 1;
  return SelectLanguageForDeviceCode(ClientCore::SystemInfo::GetOSLanguage());
}

uint32_t Localization::SelectLanguageForDeviceCode(uint32_t deviceCode) const {
  if (baseTable_.GetCount() < 3) return 1;
  return FindLanguage(String(GetShortLanguageCode(deviceCode)));
}

}  // namespace EngineCore
}  // namespace Mirovia
