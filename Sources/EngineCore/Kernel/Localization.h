#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/IntegerHashTable.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// The kernel's translated texts. Language 0 is one language-independent
// table that also describes the languages ("Short_Language_Description_<n>"
// and "Long_Language_Description_<n>"); languages 1 to n each group their
// texts in named tables. Keys and table names are never stored: texts are
// filed under the CRC-32 of their key, tables under the CRC-32 of their
// name, so two keys with one CRC share an entry.
class Localization {
 public:
  Localization() = default;
  ~Localization();
  Localization(const Localization&) = delete;
  Localization& operator=(const Localization&) = delete;

  // Files value under key. Language 0 ignores tableName and always replaces;
  // a language from 1 keeps an existing text when value is empty, and with
  // a backslash in key or value also files the pair with "\t" and "\n"
  // turned into a tab and a line feed. Unknown languages are ignored.
  void SetString(uint32_t language, const String& tableName, const String& key, const String& value);
  // The text, or the key itself when there is none.
  String GetString(uint32_t language, const String& tableName, const String& key) const;
  // The language whose short description equals code; 1 when none does
  // (0 when there are no languages).
  uint32_t FindLanguage(const String& code) const;
  // The language matching the device's preferred language.
  uint32_t SelectSystemLanguage() const;
  // The same for a device language code.
  uint32_t SelectLanguageForDeviceCode(uint32_t deviceCode) const;

  uint32_t GetLanguageCount() const { return languages_.GetCount(); }
  uint32_t GetBaseEntryCount() const { return baseTable_.GetCount(); }

  // The short code a device language code stands for ("Unknown" for 0 and
  // codes from 35 up).
  static const char* GetShortLanguageCode(uint32_t deviceCode);

 private:
  using TextTable = IntegerHashTable<String>;
  using LanguageTable = IntegerHashTable<TextTable*>;

  void FileText(uint32_t language, uint32_t tableHash, const String& key, const String& value);
  static void DestroyLanguage(LanguageTable* language);

  TextTable baseTable_;
  // Language n is element n - 1. Tables are held by pointer so that growing
  // a container never copies (and so never loses) their texts.
  Array<LanguageTable*> languages_;
};

}  // namespace EngineCore
}  // namespace Mirovia
