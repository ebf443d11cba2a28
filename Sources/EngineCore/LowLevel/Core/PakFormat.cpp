#include "LowLevel/Core/PakFormat.h"

#include <cstring>

namespace Mirovia {
namespace EngineCore {

namespace {

uint32_t RotateLeft(uint32_t value, uint32_t bits) { return (value << bits) | (value >> (32u - bits)); }

}  // namespace

const char* const PakFormat::kPlatformFolders[kPlatformFolderCount] = {
    "Windows", "WinRT", "WinCE", "Mac",  "Linux",    "XB360", "Symbian", "iOS",       "Wii", "Angstrom",
    "Android", "PSP",   "Palm",  "PS3",  "PSVita",   "NaCl",  "Marmalade", "3DS",     "Bada", "Brew"};

// Both variants mix the table's CRC so that a table edited without knowing the
// rule no longer matches its key, and never map a CRC to itself.
uint32_t PakFormat::DeriveTableKey(uint32_t tableCRC, uint32_t variant) {
  if (variant == 0) return RotateLeft(tableCRC, 11) ^ 0x4D52564Bu;
  return (tableCRC * 0x9E3779B1u) ^ 0x6B76680Au;
}

int PakFormat::FindTableKeyVariant(uint32_t key, uint32_t tableCRC) {
  if (key == DeriveTableKey(tableCRC, 0)) return 0;
  if (key == DeriveTableKey(tableCRC, 1)) return 1;
  return -1;
}

uint32_t PakFormat::DeriveSignatureKey(uint32_t digestTextCRC) {
  return RotateLeft(digestTextCRC ^ 0x5349474Eu, 5) + 0x2545F491u;
}

void PakFormat::Scramble(uint8_t* bytes, uint32_t count, const uint8_t key[4], uint32_t phase) {
  if (!bytes || !key) return;
  phase &= 3u;
  uint32_t i = 0;
  // Align to the key so the body runs a word at a time.
  for (; i < count && phase != 0; ++i, phase = (phase + 1) & 3u) bytes[i] ^= key[phase];
  uint32_t word;
  std::memcpy(&word, key, 4);
  for (; i + 4 <= count; i += 4) {
    uint32_t v;
    std::memcpy(&v, bytes + i, 4);
    v ^= word;
    std::memcpy(bytes + i, &v, 4);
  }
  for (uint32_t k = 0; i < count; ++i, ++k) bytes[i] ^= key[k];
}

bool PakFormat::IsManifestName(const char* name, uint32_t length) {
  static const char kPrefix[] = "Plugins";
  static const char kSuffix[] = "Manifest.xml";
  const uint32_t prefixLength = sizeof(kPrefix) - 1;
  const uint32_t suffixLength = sizeof(kSuffix) - 1;
  if (!name || length < prefixLength || length < suffixLength) return false;
  return std::memcmp(name, kPrefix, prefixLength) == 0 &&
         std::memcmp(name + length - suffixLength, kSuffix, suffixLength) == 0;
}

}  // namespace EngineCore
}  // namespace Mirovia
