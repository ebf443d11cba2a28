#pragma once

#include <cstdint>

#include "LowLevel/Core/ByteOrder.h"

namespace Mirovia {
namespace EngineCore {

// The layout of a pack (.hvk) and the rules that its reader (PakFile), its
// checker (PakFile::Check) and its writer (PakWriter, hvkpack) must share.
// Every derivation the format leaves open is fixed here and nowhere else.
//
// Header (25 bytes, little-endian):
//   0  u8   low nibble version, high nibble flags (bits 4-5: compression kind)
//   1  u32  8
//   5  8    zero (the checker wants bytes 4 to 7 to be 0)
//   13 u32  key: XOR key of the table and entries, and the table's check value
//   17 u32  entry count
//   21 u32  data offset (relative to the pack's start); table is [25, data offset)
// Record: u32 name length, name, u32 offset (from the data area), u32 stored
// size, u32 size, u32 crc (of the unscrambled stored bytes), u16 flags.
class PakFormat {
 public:
  static constexpr uint32_t kHeaderSize = 25;
  static constexpr uint32_t kHeaderTag = 8;
  static constexpr uint32_t kKeyOffset = 13;
  static constexpr uint32_t kEntryCountOffset = 17;
  static constexpr uint32_t kDataOffsetOffset = 21;
  // Name length + offset + stored size + size + crc + flags.
  static constexpr uint32_t kRecordFixedSize = 4 + 4 + 4 + 4 + 4 + 2;

  static constexpr uint8_t kNewestVersion = 6;
  static constexpr uint8_t kFirstCheckedVersion = 2;       // table check value
  static constexpr uint8_t kFirstSelectableVersion = 3;    // zlib/LZMA instead of NRV2B
  static constexpr uint8_t kFirstStoredVersion = 4;        // stored entries, per-entry key phase
  static constexpr uint8_t kFirstPartialReadVersion = 5;
  static constexpr uint8_t kLastImplicitContentCRCVersion = 5;
  // Stored (uncompressed) entries are scrambled in this many leading bytes.
  static constexpr uint32_t kStoredScrambleLength = 4096;

  enum Compression : uint8_t {
    kCompressionZLib = 0,
    kCompressionLZMA = 1,
    kCompressionNRV2B = 0xFF,  // implied by versions below 3; never in a header
  };

  static constexpr uint16_t kEntryContentCRC = 1u << 2;  // the crc identifies the content
  static constexpr uint16_t kEntryInMemory = 1u << 4;    // served from the in-memory copy

  // The plug-in platform folder of this build; packs are made for that name.
  static constexpr const char* kPlatformFolder = "iOS";
  static constexpr uint32_t kPlatformFolderCount = 20;
  static const char* const kPlatformFolders[kPlatformFolderCount];

  static uint8_t GetVersion(uint8_t headerByte) { return headerByte & 0x0Fu; }
  static uint8_t GetFlags(uint8_t headerByte) { return headerByte & 0xF0u; }
  // Compression kind of a header flags nibble (flags as kept, bits 4 and 5).
  static uint8_t GetCompression(uint8_t flags) { return (flags >> 4) & 0x03u; }
  static uint8_t MakeHeaderByte(uint8_t version, uint8_t compression) {
    return static_cast<uint8_t>((version & 0x0Fu) | ((compression & 0x03u) << 4));
  }

  // Table check value. Variant 0 is what writers produce; variant 1 is the
  // second accepted derivation (kept for packs made by older writers).
  static uint32_t DeriveTableKey(uint32_t tableCRC, uint32_t variant);
  // 0 or 1 for the variant the key matches, -1 when neither does.
  static int FindTableKeyVariant(uint32_t key, uint32_t tableCRC);

  // Key of a manifest signature, from the CRC-32 of the manifest's 40-digit
  // SHA-1 text. The signature is scrambled from its byte kSignatureScrambleStart
  // on, key byte 0 first.
  static uint32_t DeriveSignatureKey(uint32_t digestTextCRC);
  static constexpr uint32_t kSignatureScrambleStart = 5;
  // Signature records of kind 7 list the entries whose digests they sign.
  static constexpr uint32_t kSignatureRecordKind = 7;
  // Fixed signature length of a non-final record when the certificate element
  // carries no attributes (the final record runs to the end of the entry).
  static constexpr uint32_t kFixedSignatureLength = 128;

  // Key byte that an entry's first stored byte is XORed with. Below version 4
  // the data area continues the table's key stream; from 4 on each entry
  // starts afresh. Reader and checker use the same phase.
  static uint32_t GetEntryKeyPhase(uint8_t version, uint32_t dataOffsetField, uint32_t entryOffset) {
    if (version >= kFirstStoredVersion) return 0;
    return (dataOffsetField + entryOffset - kHeaderSize) & 3u;
  }

  // Whether an entry of this pack is kept without compression. From version 4
  // on the writer stores an entry exactly when compression would not make it
  // smaller, so equal sizes mean stored bytes (scrambled in their first 4096).
  static bool IsStoredEntry(uint8_t version, uint32_t storedSize, uint32_t size) {
    return version >= kFirstStoredVersion && storedSize == size;
  }

  // Whether a record's unpacked size is possible for its stored size. No
  // compressor we read expands by more than a few thousand to one (LZMA
  // reaches about 7000:1 on runs of one byte), so a larger claim is a forged
  // table; it is refused with the table, before anyone reserves that size.
  static constexpr uint64_t kMaxExpansionRatio = 16384;
  static constexpr uint64_t kMaxExpansionSlack = 1u << 16;
  static bool IsPlausibleSize(uint32_t storedSize, uint32_t size) {
    return uint64_t(size) <= uint64_t(storedSize) * kMaxExpansionRatio + kMaxExpansionSlack;
  }

  // Bytes to scramble at the head of an entry: all of them for a compressed
  // entry, the first 4096 for a stored one.
  static uint32_t GetScrambledLength(bool stored, uint32_t storedSize) {
    return stored && storedSize > kStoredScrambleLength ? kStoredScrambleLength : storedSize;
  }

  static void KeyToBytes(uint32_t key, uint8_t out[4]) { ByteOrder::WriteUInt32LE(out, key); }

  // XORs count bytes with the 4-byte key, the first byte with key[phase & 3].
  // Scrambling and unscrambling are the same operation.
  static void Scramble(uint8_t* bytes, uint32_t count, const uint8_t key[4], uint32_t phase);


  // Manifest entries: names beginning with "Plugins" and ending with
  // "Manifest.xml".
  static bool IsManifestName(const char* name, uint32_t length);
};

}  // namespace EngineCore
}  // namespace Mirovia
