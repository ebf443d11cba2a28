/*
 * Reads a pack archive: a header, a scrambled table of entries, then a data region whose entries
 * are stored raw or compressed. Open checks the header, unscrambles and parses the table into
 * TableRecords, and lets BuildEntries fill the sorted entries_ map. It can also verify and extract
 * native plug-ins, and it can copy the data region into memory and close the stream. Look-ups go
 * through FindEntry using a CRC-32 of the home-relative name; ReadEntry and ReadPart fetch bytes
 * through ReadStoredBytes, which serialises stream reads under streamLock_. Check repeats the
 * header and table checks in bounded chunks without building entries, and can verify the CRC of
 * every entry.
 */
#include "LowLevel/Core/PakFile.h"

#include <algorithm>
#include <cstring>

#include "HighLevel/AI/PluginCertificates.h"
#include "HighLevel/AI/SHA1.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/Compression.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/PakFormat.h"

namespace Mirovia {
namespace EngineCore {

// One record of the entry table as it lies in the unscrambled table bytes.
struct PakFile::TableRecord {
  // Byte offset of the name inside the unscrambled table; the name has no NUL terminator there.
  uint32_t nameOffset;
  // Length of the name bytes as stored; it can include trailing NULs that the key does not hash.
  uint32_t nameLength;
  // CRC-32 of the name up to its first NUL, from StoredNameKey; this is the map key.
  uint32_t key;
  // Start of the entry, relative to the data region rather than to the file.
  uint32_t offset;
  // Number of bytes the entry takes in the data region.
  uint32_t storedSize;
  // Size of the content once decoded; it equals storedSize for raw entries.
  uint32_t size;
  // CRC-32 that the unscrambled stored bytes must match.
  uint32_t crc;
  // PakFormat entry flags; BuildEntries may add kEntryContentCRC before they are copied into the
  // entry.
  uint16_t flags;
  bool added;  // the first record under its key: the one in the table
};

namespace {

// Process-wide switches read by ProcessPlugins and ExtractPlugin; files are written only while the
// first is set and the second is not.
bool gExtractNativePlugins = true;
bool gExternalNativePlugins = false;

// Largest buffer Check reserves for table or entry reads, however large the pack.
constexpr uint32_t kCheckChunkSize = 0x80000;
constexpr char kGamesDirectory[] = "Games/";
constexpr char kGameExtension[] = "gam";
constexpr char kManifestEnd[] = "</manifest>";
// Length without the terminating NUL, as it is passed to FindBytes.
constexpr uint32_t kManifestEndLength = sizeof(kManifestEnd) - 1;
constexpr char kDecompressionWarning[] = "PakFile::OpenFile : decompression failed, file has been corrupted";

const char* HomeDirectory() { return Kernel::GetInstance()->GetHomeDirectory().GetBuffer(); }

// Only the setting value 1 makes plug-in checks strict; any other value relaxes them.
bool RequiresValidCertificates() { return Kernel::GetInstance()->GetStrictPluginVerification() == 1; }

// The name without the home directory in front, as entries are named.
const char* MakeRelative(const char* name) {
  // Only a prefix match is stripped: with home "/h/", the name "/h/a/b" becomes "a/b", and "a/b"
  // is returned unchanged.
  const char* home = HomeDirectory();
  const size_t length = std::strlen(home);
  if (length != 0 && std::strncmp(name, home, length) == 0) return name + length;
  return name;
}

// CRC-32 of the name as PakFile::NormalizeName would leave it, without
// making the normalised copy.
uint32_t NormalizedKey(const char* name) {
  // One trailing slash or backslash is dropped, as NormalizeName drops a final '/' once
  // backslashes are replaced.
  size_t length = std::strlen(name);
  if (length != 0 && (name[length - 1] == '/' || name[length - 1] == '\\')) --length;
  uint32_t crc = 0;
  size_t start = 0;
  // Each seed carries the CRC forward, so the runs between backslashes are hashed with "/" in
  // place of each backslash; "a\b" hashes "a", then "/", then "b".
  for (size_t i = 0; i < length; ++i) {
    if (name[i] != '\\') continue;
    crc = CRC32::Compute(static_cast<uint32_t>(i - start), name + start, crc);
    crc = CRC32::Compute(1, "/", crc);
    start = i + 1;
  }
  return CRC32::Compute(static_cast<uint32_t>(length - start), name + start, crc);
}

// Key of a name stored in the table: up to its first NUL, as look-ups hash.
uint32_t StoredNameKey(const uint8_t* name, uint32_t length) {
  // Names padded with NULs hash like their text, so a look-up by the C string finds them.
  const void* nul = std::memchr(name, 0, length);
  if (nul) length = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - name);
  return CRC32::Compute(length, name, 0);
}

// A zero count succeeds even with no stream; offsets beyond 32 bits are refused because
// StdioReadAt takes a 32-bit position.
bool ReadExactly(FILE* stream, uint64_t offset, uint32_t count, uint8_t* destination) {
  if (count == 0) return true;
  if (!stream || offset > 0xFFFFFFFFu) return false;
  return StdioReadAt(destination, 1, count, stream, static_cast<uint32_t>(offset)) == count;
}

// The header as the reader and the checker both validate it: every field is
// checked against the file before anything is reserved or read.
struct Header {
  uint8_t version;
  uint8_t flags;
  // Raw key bytes that the table and entries are unscrambled with.
  uint8_t key[4];
  // The same four bytes read as a little-endian number; for checked versions it is compared with
  // the table CRC.
  uint32_t keyValue;
  uint32_t entryCount;
  // The value as stored, relative to baseOffset; the table fills the gap between the header and
  // this offset.
  uint32_t dataOffsetField;
  uint32_t dataOffset;  // absolute
  // dataOffsetField minus the header size.
  uint32_t tableSize;
};

bool ReadHeader(FILE* stream, uint32_t baseOffset, uint32_t fileSize, bool checker, Header& header) {
  // The whole header must lie inside the file; the 64-bit sum cannot wrap for a base near 4 GiB.
  if (uint64_t(baseOffset) + PakFormat::kHeaderSize > fileSize) return false;
  uint8_t bytes[PakFormat::kHeaderSize];
  if (!ReadExactly(stream, baseOffset, PakFormat::kHeaderSize, bytes)) return false;
  if (ByteOrder::ReadUInt32LE(bytes + 1) != PakFormat::kHeaderTag) return false;
  // Only Check requires the four bytes from offset 4 to read as zero; Open skips this test.
  if (checker && ByteOrder::ReadUInt32LE(bytes + 4) != 0) return false;
  header.version = PakFormat::GetVersion(bytes[0]);
  header.flags = PakFormat::GetFlags(bytes[0]);
  std::memcpy(header.key, bytes + PakFormat::kKeyOffset, 4);
  header.keyValue = ByteOrder::ReadUInt32LE(bytes + PakFormat::kKeyOffset);
  header.entryCount = ByteOrder::ReadUInt32LE(bytes + PakFormat::kEntryCountOffset);
  header.dataOffsetField = ByteOrder::ReadUInt32LE(bytes + PakFormat::kDataOffsetOffset);
  // A data offset inside the header would make tableSize wrap around.
  if (header.dataOffsetField < PakFormat::kHeaderSize) return false;
  if (uint64_t(baseOffset) + header.dataOffsetField > fileSize) return false;
  // This is absolute, so later reads only add the entry's own offset.
  header.dataOffset = baseOffset + header.dataOffsetField;
  header.tableSize = header.dataOffsetField - PakFormat::kHeaderSize;
  // Every record takes at least its fixed fields.
  if (header.entryCount > header.tableSize / PakFormat::kRecordFixedSize) return false;
  return true;
}

// Size of a whole file, or false when it does not fit the 32-bit format.
bool GetStreamSize(FILE* stream, uint32_t& size) {
  // A size of 0xFFFFFFFF is refused, so every accepted file size is below it.
  size = StdioFileGetSize(stream);
  return size != 0xFFFFFFFFu;
}

// Compares raw bytes; a suffix longer than the name never matches, and an empty suffix always
// does.
bool EndsWith(const uint8_t* name, uint32_t length, const char* suffix) {
  const size_t suffixLength = std::strlen(suffix);
  return length >= suffixLength && std::memcmp(name + length - suffixLength, suffix, suffixLength) == 0;
}

// The table read back in chunks as one unscrambled stream, for the checker.
class TableStream {
 public:
  // The key and chunk are borrowed and must outlive the stream; the capacity of the chunk sets how
  // much each refill reads.
  TableStream(FILE* stream, uint32_t start, uint32_t size, const uint8_t key[4], Buffer& chunk)
      : stream_(stream), position_(start), remaining_(size), key_(key), chunk_(chunk) {}

  bool Read(uint8_t* destination, uint32_t count) { return Consume(destination, count); }
  bool Skip(uint32_t count) { return Consume(nullptr, count); }
  // Reads whatever is left, so the CRC covers the whole table.
  bool Finish() {
    // Drops unread bytes already in the chunk; Fill then reads, unscrambles and hashes each
    // remaining chunk in turn.
    available_ = 0;
    while (remaining_ != 0) {
      if (!Fill()) return false;
      available_ = 0;
    }
    return true;
  }
  uint32_t GetCRC() const { return crc_; }

 private:
  bool Fill() {
    // A refill past the end of the table fails, which is how Read and Skip report a record that
    // runs beyond it.
    if (remaining_ == 0) return false;
    const uint32_t count = std::min(remaining_, chunk_.GetCapacity());
    if (!ReadExactly(stream_, position_, count, chunk_.GetData())) return false;
    // The phase is the number of bytes unscrambled so far modulo 4, so a key cycle carries on
    // across chunk edges; after 6 bytes the next chunk starts at phase 2.
    PakFormat::Scramble(chunk_.GetData(), count, key_, consumed_ & 3u);
    // Each seed carries the CRC forward across chunks, so after Finish it covers the whole
    // unscrambled table.
    crc_ = CRC32::Compute(count, chunk_.GetData(), crc_);
    position_ += count;
    remaining_ -= count;
    consumed_ += count;
    cursor_ = 0;
    available_ = count;
    return true;
  }

  // A null destination skips bytes, but Fill still unscrambles and hashes them, so skipped names
  // count in the CRC.
  bool Consume(uint8_t* destination, uint32_t count) {
    while (count != 0) {
      if (available_ == 0 && !Fill()) return false;
      const uint32_t n = std::min(count, available_);
      if (destination) {
        std::memcpy(destination, chunk_.GetData() + cursor_, n);
        destination += n;
      }
      cursor_ += n;
      available_ -= n;
      count -= n;
    }
    return true;
  }

  FILE* stream_;
  // Absolute file position of the next chunk.
  uint64_t position_;
  // Table bytes not yet read from the file.
  uint32_t remaining_;
  const uint8_t* key_;
  Buffer& chunk_;
  // Read position inside the current chunk.
  uint32_t cursor_ = 0;
  uint32_t available_ = 0;
  // Table bytes read so far, which give the key phase of the next chunk.
  uint32_t consumed_ = 0;
  uint32_t crc_ = 0;
};

// The fixed fields of one table record that Check keeps for the entry pass; the name and flags are
// not needed there.
struct CheckRecord {
  uint32_t offset;
  uint32_t storedSize;
  uint32_t size;
  uint32_t crc;
};

// Builds a String from count bytes of the table, where names are stored without a terminator.
String MakeString(const char* bytes, uint32_t count) {
  String text;
  text.AppendData(count, bytes);
  return text;
}

}  // namespace

// Replaces the map with count keys, which must already be sorted, and count default-constructed
// values that BuildEntries fills in afterwards. If the values cannot be reserved, the keys are
// released too and the map stays empty.
bool PakFile::EntryTable::Assign(const uint32_t* sortedKeys, uint32_t count) {
  RemoveAll(true);
  if (count == 0) return true;
  if (keys_.AddEmpty(count, false) == Array<uint32_t>::kInvalidIndex) return false;
  if (values_.AddEmpty(count, true) == Array<PakFileEntry>::kInvalidIndex) {
    keys_.RemoveAll(true, true);
    return false;
  }
  std::memcpy(keys_.GetData(), sortedKeys, size_t(count) * sizeof(uint32_t));
  return true;
}

PakFile::PakFile() = default;

// Close runs on destruction, so the pack is removed from the file manager and its stream is
// closed.
PakFile::~PakFile() { Close(); }

void PakFile::SetExtractNativePlugins(bool extract) { gExtractNativePlugins = extract; }
bool PakFile::IsExtractingNativePlugins() { return gExtractNativePlugins; }
void PakFile::SetExternalNativePlugins(bool external) { gExternalNativePlugins = external; }
bool PakFile::IsUsingExternalNativePlugins() { return gExternalNativePlugins; }

// Backslashes become '/', then one trailing '/' is removed; "a\b\" becomes "a/b".
void PakFile::NormalizeName(String& name) {
  name.Replace('\\', '/');
  const uint32_t characters = name.GetCharacterCount();
  if (characters != 0 && name.GetBuffer()[characters - 1] == '/') name.Remove(characters - 1, 1);
}

// Each step copes with a pack that is already closed; a null stream is skipped, so a second Close
// logs nothing.
void PakFile::Close() {
  if (FileManager* manager = Kernel::GetInstance()->GetFileManager()) manager->RemovePakFile(this);
  entries_.RemoveAll(true);
  memoryCopy_.Reallocate(0);
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
    Log::MessageF(kLogNone, "Closed PAK '%s'", path_.GetBuffer());
  }
}

// Tries the key of the name as given, then the key of its normalised form if that differs, so
// "a\b" finds an entry stored as "a/b". A disabled pack, or a null name, finds nothing.
const PakFile::PakFileEntry* PakFile::FindEntry(const char* name) const {
  if (!IsEnabled() || !name) return nullptr;
  name = MakeRelative(name);
  const uint32_t key = CRC32::ComputeString(name, 0);
  if (const PakFileEntry* entry = entries_.Find(key)) return entry;
  const uint32_t normalized = NormalizedKey(name);
  // Equal keys mean normalising changed nothing, so a second look-up would only repeat the first.
  if (normalized == key) return nullptr;
  return entries_.Find(normalized);
}

bool PakFile::GetFileSizes(const char* name, uint32_t& storedSize, uint32_t& size) const {
  const PakFileEntry* entry = FindEntry(name);
  if (!entry) return false;
  storedSize = entry->storedSize;
  size = entry->size;
  return true;
}

// Returns zero both when the entry is missing and when its crc does not identify the content;
// FindContentCRC tells these apart by its return value.
uint32_t PakFile::GetContentCRC(const char* name) const {
  const PakFileEntry* entry = FindEntry(name);
  if (!entry || !(entry->flags & PakFormat::kEntryContentCRC)) return 0;
  return entry->crc;
}

// The release store pairs with the acquire load in IsEnabled, so a reader that sees the pack
// enabled also sees writes made before the store.
void PakFile::SetEnabled(bool enabled) { enabled_.store(enabled ? 1 : 0, std::memory_order_release); }

bool PakFile::IsEnabled() const { return enabled_.load(std::memory_order_acquire) != 0; }

bool PakFile::FindContentCRC(const char* name, uint32_t& crc) const {
  const PakFileEntry* entry = FindEntry(name);
  crc = entry && (entry->flags & PakFormat::kEntryContentCRC) ? entry->crc : 0;
  return entry != nullptr;
}

// On any failure the stream is closed and false returned; after success entries_ holds one entry
// per distinct key, minus the plug-in files that ExtractPlugin removed.
bool PakFile::Open(const String& path, String* gameName, const String& gameExtension, uint32_t baseOffset,
                   String* pluginDirectory, bool inMemory) {
  if (path.IsEmpty()) return false;
  // Reopening releases the previous pack first, so one PakFile holds one archive at a time.
  if (stream_ || entries_.GetCount() != 0 || memoryCopy_.GetCapacity() != 0) Close();
  path_ = path;
  stream_ = std::fopen(path.GetBuffer(), "rb");
  if (!stream_) return false;
  // baseOffset lets the pack sit inside a larger file; header and table positions are taken
  // relative to it.
  baseOffset_ = baseOffset;
  Header header;
  if (!GetStreamSize(stream_, fileSize_) || !ReadHeader(stream_, baseOffset, fileSize_, false, header)) {
    std::fclose(stream_);
    stream_ = nullptr;
    return false;
  }
  version_ = header.version;
  flags_ = header.flags;
  std::memcpy(key_, header.key, 4);
  dataOffset_ = header.dataOffset;
  // Reset here because Close leaves these values alone, so a pack opened earlier cannot leak its
  // check variant or plug-in flag.
  checkVariant_ = 0;
  hasPlugins_ = 0;

  Buffer table;
  // The table is read in one piece; Scramble with phase 0 then unscrambles it in place.
  bool ok = table.Reserve(header.tableSize) &&
            ReadExactly(stream_, uint64_t(baseOffset) + PakFormat::kHeaderSize, header.tableSize, table.GetData());
  if (ok) {
    table.SetSize(header.tableSize);
    PakFormat::Scramble(table.GetData(), header.tableSize, key_, 0);
    // From the first checked version, the header key must match the table CRC through
    // FindTableKeyVariant; a negative variant fails the open, and variant 1 is remembered.
    if (version_ >= PakFormat::kFirstCheckedVersion) {
      const int variant =
          PakFormat::FindTableKeyVariant(header.keyValue, CRC32::Compute(header.tableSize, table.GetData(), 0));
      ok = variant >= 0;
      checkVariant_ = variant == 1 ? 1 : 0;
    }
  }

  // Records in table order; a record that runs past the table or past the
  // file, or claims a size no compressor reaches, ends the walk and fails the
  // open.
  Array<TableRecord> records;
  // The reservation follows the header's count, which ReadHeader has already limited by the table
  // size, so a huge count cannot reserve memory the file does not back.
  if (ok && header.entryCount != 0 &&
      records.AddEmpty(header.entryCount, false) == Array<TableRecord>::kInvalidIndex) {
    ok = false;
  }
  uint32_t parsed = 0;
  if (ok) {
    const uint8_t* bytes = table.GetData();
    const uint32_t tableSize = header.tableSize;
    uint32_t position = 0;
    for (; parsed < header.entryCount; ++parsed) {
      // A record is a 4-byte name length, the name, then the fixed fields: offset, stored size,
      // size, crc and 16-bit flags.
      if (tableSize - position < 4) break;
      const uint32_t nameLength = ByteOrder::ReadUInt32LE(bytes + position);
      position += 4;
      // Subtracting from tableSize instead of adding to position keeps the bounds test from
      // wrapping, since position never passes tableSize here.
      if (nameLength > tableSize - position || tableSize - position - nameLength < PakFormat::kRecordFixedSize - 4) {
        break;
      }
      TableRecord& record = records[parsed];
      record.nameOffset = position;
      record.nameLength = nameLength;
      record.key = StoredNameKey(bytes + position, nameLength);
      position += nameLength;
      record.offset = ByteOrder::ReadUInt32LE(bytes + position);
      record.storedSize = ByteOrder::ReadUInt32LE(bytes + position + 4);
      record.size = ByteOrder::ReadUInt32LE(bytes + position + 8);
      record.crc = ByteOrder::ReadUInt32LE(bytes + position + 12);
      record.flags = ByteOrder::ReadUInt16LE(bytes + position + 16);
      record.added = false;
      position += PakFormat::kRecordFixedSize - 4;
      // The 64-bit sum cannot wrap, so an entry that would end past the file is refused here.
      if (uint64_t(dataOffset_) + record.offset + record.storedSize > fileSize_) break;
      if (!PakFormat::IsPlausibleSize(record.storedSize, record.size)) break;
    }
    // A walk that stops early means the table does not hold its stated count, and the open fails.
    if (parsed != header.entryCount) ok = false;
  }
  // Drops the slots the walk never filled, so BuildEntries sees only parsed records.
  records.RemoveAt(parsed, records.GetCount() - parsed);
  // Runs whether or not the walk succeeded; any failure then closes the stream and Open returns
  // false.
  if (!BuildEntries(table, records, inMemory)) ok = false;
  if (!ok) {
    std::fclose(stream_);
    stream_ = nullptr;
    return false;
  }

  // Manifests and the game, in table order.
  Array<uint32_t> manifests;
  bool gameFound = false;
  for (uint32_t i = 0; i < records.GetCount(); ++i) {
    const TableRecord& record = records[i];
    const uint8_t* name = table.GetData() + record.nameOffset;
    // Only records that won their key are counted, so a manifest name that appears twice is
    // handled once.
    if (record.added && PakFormat::IsManifestName(reinterpret_cast<const char*>(name), record.nameLength)) {
      manifests.Add(i);
      hasPlugins_ = 1;
    }
    // The first record whose name ends in the extension names the game; on entry gameName holds
    // the prefix to strip.
    if (gameName && !gameFound && EndsWith(name, record.nameLength, gameExtension.GetBuffer())) {
      gameFound = true;
      // The name without the given prefix's length in front and without the
      // extension and its dot behind.
      const uint32_t skip = std::min(gameName->GetCharacterCount(), record.nameLength);
      const uint32_t suffix = gameExtension.GetCharacterCount() + 1;
      const uint32_t rest = record.nameLength - skip;
      // With prefix "Games/" (6 characters), extension "gam" (suffix 4) and name "Games/x.gam" (11
      // bytes), rest is 5 and keep is 1, giving "x".
      const uint32_t keep = rest > suffix ? rest - suffix : 0;
      String found = MakeString(reinterpret_cast<const char*>(name) + skip, keep);
      *gameName = found;
      Log::MessageF(kLogDebug, "Found entry for : %s", gameName->GetBuffer());
    }
  }

  if (pluginDirectory) {
    // With no manifest there are no plug-ins, so the directory is emptied.
    if (manifests.IsEmpty()) {
      pluginDirectory->Empty();
    } else {
      // The game name is passed only when an entry for it was found, so its identifier can choose
      // the plug-in folder.
      ProcessPlugins(table, records, manifests, gameFound ? gameName : nullptr, *pluginDirectory);
    }
  }

  // An in-memory pack copies the data region, from dataOffset_ to the end of the file, and closes
  // the stream; ReadStoredBytes then serves entries from the copy.
  if (inMemory) {
    const uint32_t dataSize = fileSize_ - dataOffset_;
    // An empty data region needs no copy: the table check forces every entry's storedSize to be 0
    // then.
    if (dataSize != 0) {
      if (!memoryCopy_.Reserve(dataSize) || !ReadExactly(stream_, dataOffset_, dataSize, memoryCopy_.GetData())) {
        memoryCopy_.Reallocate(0);
        std::fclose(stream_);
        stream_ = nullptr;
        return false;
      }
      memoryCopy_.SetSize(dataSize);
    }
    std::fclose(stream_);
    stream_ = nullptr;
  }
  return true;
}

// Builds the table in one pass: keys sorted once instead of one insertion per
// entry. The first record under a key wins, as with one insertion at a time.
bool PakFile::BuildEntries(const Buffer& table, Array<TableRecord>& records, bool inMemory) {
  // Record indices sit in the low 32 bits of each order value and a sort key in the high 32, so
  // one sort over 64-bit values groups equal keys while keeping table order inside each group.
  const uint32_t count = records.GetCount();
  // No records leaves an empty map.
  if (count == 0) return entries_.Assign(nullptr, 0);
  Array<uint64_t> order;
  if (order.AddEmpty(count, false) == Array<uint64_t>::kInvalidIndex) return false;

  // Up to version 5 the crc identifies the content unless an earlier entry has
  // the same crc at another offset.
  if (version_ <= PakFormat::kLastImplicitContentCRCVersion) {
    // Sorting puts equal crcs together, with table order inside each group.
    for (uint32_t i = 0; i < count; ++i) order[i] = (uint64_t(records[i].crc) << 32) | i;
    std::sort(order.begin(), order.end());
    // In table order within a group, a record is flagged unless an earlier record of the group sat
    // at another offset; offsets 10, 10, 20, 10 flag the first two and leave the last two
    // unflagged.
    uint32_t group = 0;
    while (group < count) {
      const uint32_t crc = uint32_t(order[group] >> 32);
      uint32_t firstOffset = 0;
      uint32_t distinct = 0;  // distinct offsets so far, capped at 2
      uint32_t i = group;
      for (; i < count && uint32_t(order[i] >> 32) == crc; ++i) {
        TableRecord& record = records[uint32_t(order[i])];
        const bool earlierElsewhere = distinct >= 2 || (distinct == 1 && firstOffset != record.offset);
        if (!earlierElsewhere) record.flags |= PakFormat::kEntryContentCRC;
        if (distinct == 0) {
          firstOffset = record.offset;
          distinct = 1;
        } else if (distinct == 1 && record.offset != firstOffset) {
          distinct = 2;
        }
      }
      group = i;
    }
  }

  // The same packing by key; inside a run of equal keys the lowest table index sorts first, and
  // that record wins.
  for (uint32_t i = 0; i < count; ++i) order[i] = (uint64_t(records[i].key) << 32) | i;
  std::sort(order.begin(), order.end());
  uint32_t unique = 0;
  // Keeps the first order value of each key run, compacting order in place, so unique ends as the
  // number of distinct keys.
  for (uint32_t i = 0; i < count; ++i) {
    if (i != 0 && uint32_t(order[i] >> 32) == uint32_t(order[unique - 1] >> 32)) continue;
    order[unique++] = order[i];
  }
  Array<uint32_t> keys;
  if (keys.AddEmpty(unique, false) == Array<uint32_t>::kInvalidIndex) return false;
  for (uint32_t i = 0; i < unique; ++i) keys[i] = uint32_t(order[i] >> 32);
  // The keys are sorted and unique, as Assign requires, so value i belongs to key i in the loop
  // below.
  if (!entries_.Assign(keys.GetData(), unique)) return false;

  for (uint32_t i = 0; i < unique; ++i) {
    TableRecord& record = records[uint32_t(order[i])];
    // Marks the winning record; the records that lose keep added false and are skipped by the
    // manifest and plug-in scans.
    record.added = true;
    PakFileEntry& entry = entries_.GetValueAt(i);
    entry.name = MakeString(reinterpret_cast<const char*>(table.GetData()) + record.nameOffset,
                                   record.nameLength);
    entry.offset = record.offset;
    entry.storedSize = record.storedSize;
    entry.size = record.size;
    entry.crc = record.crc;
    entry.flags = record.flags;
    // Every entry of an in-memory pack is flagged, so ReadStoredBytes can choose the copy.
    if (inMemory) entry.flags |= PakFormat::kEntryInMemory;
  }
  return true;
}

// from is counted from the start of the entry; start is counted from the data region, which
// matches how the memory copy is laid out.
bool PakFile::ReadStoredBytes(const PakFileEntry& entry, uint32_t from, uint32_t count, uint8_t* destination) {
  if (count == 0) return true;
  const uint64_t start = uint64_t(entry.offset) + from;
  // Served from memory only when the copy holds the bytes; an entry flagged
  // in memory in a pack read from disk is read from disk.
  if ((entry.flags & PakFormat::kEntryInMemory) && start + count <= memoryCopy_.GetSize()) {
    // The memory copy starts at dataOffset_, so start indexes it directly.
    std::memcpy(destination, memoryCopy_.GetData() + start, count);
    return true;
  }
  // Reads that would run past the file are refused before the stream is touched.
  if (!stream_ || uint64_t(dataOffset_) + start + count > fileSize_) return false;
  // One stream serves all readers, so each read is serialised under streamLock_.
  streamLock_.Lock();
  const bool ok = ReadExactly(stream_, uint64_t(dataOffset_) + start, count, destination);
  streamLock_.Unlock();
  return ok;
}

// Reports corruption to the kernel and yields false, so callers can return its result directly.
bool PakFile::FailEntry() {
  Kernel::GetInstance()->OnCorruptedData();
  return false;
}

// stored is scratch space for the stored bytes and content receives the result; without
// mayAllocate both must already be big enough. size is set to the content length only on success,
// and content is emptied first.
bool PakFile::ReadEntry(const PakFileEntry& entry, Buffer& stored, Buffer& content, uint32_t& size,
                        bool mayAllocate) {
  const uint32_t storedSize = entry.storedSize;
  // The key phase depends on the version, the data offset relative to the start of the pack, and
  // the entry offset.
  const uint32_t phase = PakFormat::GetEntryKeyPhase(version_, dataOffset_ - baseOffset_, entry.offset);
  content.SetSize(0);

  // Stored entries: the bytes are the content, scrambled in their head only.
  if (PakFormat::IsStoredEntry(version_, storedSize, entry.size)) {
    if (content.GetCapacity() < storedSize && (!mayAllocate || !content.Reserve(storedSize + 1))) return false;
    if (!ReadStoredBytes(entry, 0, storedSize, content.GetData())) return false;
    // Only the head length from GetScrambledLength is unscrambled; the bytes after it are used as
    // they were read.
    PakFormat::Scramble(content.GetData(), PakFormat::GetScrambledLength(true, storedSize), key_, phase);
    const uint32_t crc = CRC32::Compute(storedSize, content.GetData(), 0);
    if (crc != entry.crc) {
      Log::WarningF(kLogNone, "PakFile::OpenFile : Open file CRC Check failed (%#08x != %#08x)", crc, entry.crc);
      return FailEntry();
    }
    content.SetSize(storedSize);
    size = storedSize;
    return true;
  }

  if (stored.GetCapacity() < storedSize && (!mayAllocate || !stored.Reserve(storedSize))) return false;
  if (!ReadStoredBytes(entry, 0, storedSize, stored.GetData())) return false;
  stored.SetSize(storedSize);
  uint8_t* bytes = stored.GetData();
  // Compressed entries are scrambled throughout, so all the stored bytes are unscrambled before
  // the crc is taken.
  PakFormat::Scramble(bytes, storedSize, key_, phase);
  const uint32_t crc = CRC32::Compute(storedSize, bytes, 0);
  if (crc != entry.crc) {
    // This is only worth trying when the bytes run past the head; for shorter entries the full
    // unscrambling already equals the head-only reading.
    if (version_ >= PakFormat::kFirstStoredVersion && storedSize > PakFormat::kStoredScrambleLength) {
      // Perhaps stored bytes scrambled in their head only: undo the tail.
      const uint32_t head = PakFormat::kStoredScrambleLength;
      // Scrambling the tail again restores the bytes as read, continuing at phase plus head so the
      // key stays aligned with the bytes.
      PakFormat::Scramble(bytes + head, storedSize - head, key_, phase + head);
      if (CRC32::Compute(storedSize, bytes, 0) == entry.crc) {
        if (content.GetCapacity() < storedSize && (!mayAllocate || !content.Reserve(storedSize + 1))) return false;
        std::memcpy(content.GetData(), bytes, storedSize);
        content.SetSize(storedSize);
        size = storedSize;
        return true;
      }
    }
    Log::WarningF(kLogNone, "PakFile::OpenFile : Open file CRC Check failed (%#08x != %#08x)", crc, entry.crc);
    return FailEntry();
  }

  // The table refused sizes no compressor reaches (PakFormat::IsPlausibleSize).
  const uint32_t contentSize = entry.size;
  // A capacity of zero counts as too small, so an empty entry still gets a data pointer when
  // allocation is allowed.
  if (content.GetCapacity() < contentSize || content.GetCapacity() == 0) {
    if (!mayAllocate) {
      // Without allocation, only empty content may go on with no room; it decodes into the local
      // byte none.
      if (contentSize != 0) return false;
    } else if (!content.Reserve(contentSize + 1)) {
      return false;
    }
  }
  uint32_t length = contentSize;
  bool ok = false;
  uint8_t none = 0;
  // The decompressor always gets a valid destination pointer, even for zero-length content.
  uint8_t* destination = content.GetData() ? content.GetData() : &none;
  // Older versions always use UCL; later ones choose the method from the pack flags.
  if (version_ < PakFormat::kFirstSelectableVersion) {
    ok = Compression::DecompressUCL(bytes, storedSize, destination, length);
  } else {
    switch (PakFormat::GetCompression(flags_)) {
      case PakFormat::kCompressionZLib:
        ok = Compression::DecompressZLib(bytes, storedSize, destination, length);
        break;
      case PakFormat::kCompressionLZMA:
        ok = Compression::DecompressLZMA(bytes, storedSize, destination, length);
        break;
      default:
        ok = false;  // no decompressor is assigned to kinds 2 and 3
        break;
    }
  }
  // The content must be exactly as long as the table says.
  if (!ok || length != contentSize) {
    Log::Warning(kLogNone, kDecompressionWarning);
    return FailEntry();
  }
  content.SetSize(length);
  size = contentSize;
  return true;
}

// Returns raw stored bytes, not decoded content: offset 0 starts a fresh buffer, and a later
// offset appends to what content already holds. size always reports the content size of the entry.
bool PakFile::ReadPart(const PakFileEntry& entry, Buffer& content, uint32_t& size, uint32_t offset,
                       uint32_t count, bool mayAllocate) {
  const uint32_t storedSize = entry.storedSize;
  if (offset == 0) {
    // For offset 0 the part is the smaller of storedSize and count, and an empty part fails.
    const uint32_t n = std::min(storedSize, count);
    if (n == 0) return false;
    content.SetSize(0);
    if (content.GetCapacity() < n && (!mayAllocate || !content.Reserve(n))) return false;
    if (!ReadStoredBytes(entry, 0, n, content.GetData())) return false;
    // Only the bytes inside the head are unscrambled, from phase 0; a part shorter than
    // kStoredScrambleLength is unscrambled in full.
    PakFormat::Scramble(content.GetData(), std::min(n, PakFormat::kStoredScrambleLength), key_, 0);
    content.SetSize(n);
    size = entry.size;
    return true;
  }
  if (count == 0) return false;
  // An offset at or past storedSize appends nothing and still succeeds.
  if (offset < storedSize) {
    uint32_t n = std::min(storedSize - offset, count);
    const uint32_t at = content.GetSize();
    if (content.GetCapacity() - at < n) {
      if (!mayAllocate) {
        // Without allocation the part is cut down to the room left; if no room is left, nothing is
        // appended and the call still succeeds.
        n = content.GetCapacity() - at;
      } else if (uint64_t(at) + n > UINT32_MAX || !content.Reserve(at + n)) {
        return false;
      }
    }
    if (n != 0) {
      uint8_t* tail = content.GetData() + at;
      if (!ReadStoredBytes(entry, offset, n, tail)) return false;
      // A part that starts inside the scrambled head is unscrambled there too.
      if (offset < PakFormat::kStoredScrambleLength) {
        // The phase equals the offset, so a part starting at byte 5 continues the key where byte 5
        // of the whole entry would be.
        PakFormat::Scramble(tail, std::min(n, PakFormat::kStoredScrambleLength - offset), key_, offset);
      }
      content.SetSize(at + n);
    }
  }
  size = entry.size;
  return true;
}

// A non-zero offset or count asks for a raw part, which is honoured only from
// kFirstPartialReadVersion; older packs return the whole decoded entry instead.
bool PakFile::OpenFile(const String& name, Buffer& content, uint32_t& size, uint32_t offset, uint32_t count) {
  const PakFileEntry* entry = FindEntry(name.GetBuffer());
  if (!entry) return false;
  if ((offset != 0 || count != 0) && version_ >= PakFormat::kFirstPartialReadVersion) {
    return ReadPart(*entry, content, size, offset, count, true);
  }
  // Scratch space for the stored bytes, released on return.
  Buffer stored;
  return ReadEntry(*entry, stored, content, size, true);
}

// Does not allocate: the caller supplies work for the stored bytes and content for the result,
// both already sized for the entry, and the call fails rather than grow them.
bool PakFile::ReadFile(const char* name, Buffer& work, Buffer& content, uint32_t offset, uint32_t count) {
  const PakFileEntry* entry = FindEntry(name);
  if (!entry) return false;
  // offset must lie inside the stored bytes, so an entry whose storedSize is 0 is never read here.
  if (work.GetCapacity() < entry->storedSize || offset >= entry->storedSize ||
      content.GetCapacity() < entry->size) {
    return false;
  }
  uint32_t size = 0;
  if ((offset != 0 || count != 0) && version_ >= PakFormat::kFirstPartialReadVersion) {
    return ReadPart(*entry, content, size, offset, count, false);
  }
  return ReadEntry(*entry, work, content, size, false);
}

// Enables the pack while plug-ins are handled so that OpenFile finds entries, then restores the
// previous state. The game file may add a hexadecimal folder to the directory, each manifest is
// verified and its folder extracted, and "Plugins/" is appended last.
void PakFile::ProcessPlugins(const Buffer& table, const Array<TableRecord>& records,
                             const Array<uint32_t>& manifests, const String* gameName, String& pluginDirectory) {
  const bool wasEnabled = IsEnabled();
  SetEnabled(true);
  const bool extracting = gExtractNativePlugins && !gExternalNativePlugins;

  // The game's identifier names the folder its plug-ins go to.
  if (extracting && gameName) {
    String gamePath(kGamesDirectory);
    gamePath += *gameName;
    gamePath += ".";
    gamePath += kGameExtension;
    Buffer game;
    uint32_t size = 0;
    // The tag test reads the 32-bit value at byte 0, bytes 4 to 7 and the 32-bit identifier at
    // byte 8, so 12 bytes are required.
    if (OpenFile(gamePath, game, size, 0, 0) && game.GetSize() >= 12) {
      const uint8_t* bytes = game.GetData();
      const bool tagged = ByteOrder::ReadUInt32LE(bytes) == 3 && bytes[4] == 'B' && bytes[5] == 'w' &&
                          (bytes[6] == 'X' || bytes[6] == 'I' || bytes[6] == 'P');
      if (tagged && bytes[7] >= 16) {
        const uint32_t identifier = ByteOrder::ReadUInt32LE(bytes + 8);
        if (identifier != 0) {
          String folder;
          // The identifier is written in lowercase hex: 0x1a2b gives "1a2b/".
          folder.Format("%x/", identifier);
          pluginDirectory += folder;
        }
      }
    }
  }

  for (uint32_t m = 0; m < manifests.GetCount(); ++m) {
    const TableRecord& record = records[manifests[m]];
    const String name =
        MakeString(reinterpret_cast<const char*>(table.GetData()) + record.nameOffset, record.nameLength);
    // A manifest outside any folder names no plug-in files.
    const uint32_t slash = name.FindLast("/");
    // A slash at position 0 would leave an empty folder name.
    if (slash == String::kNoPosition || slash == 0) continue;
    const String folder = MakeString(name.GetBuffer(), slash);
    Buffer manifest;
    uint32_t size = 0;
    if (!OpenFile(name, manifest, size, 0, 0)) {
      Log::WarningF(kLogNone, "Failed to open native plug-in file: %s", name.GetBuffer());
      continue;
    }
    Array<uint32_t> signedKeys;
    // A manifest that fails verification extracts nothing, and its folder's entries stay in the
    // pack.
    if (!VerifyPlugin(manifest, signedKeys)) continue;
    // ExtractPlugin finds covered keys by binary search, so the list is sorted here.
    std::sort(signedKeys.begin(), signedKeys.end());
    // Under strict verification only what a verified signature covers leaves
    // the pack.
    ExtractPlugin(table, records, folder, pluginDirectory, RequiresValidCertificates() ? &signedKeys : nullptr);
  }

  // Appended after extraction, so the files are written under the bare directory plus any game
  // folder.
  pluginDirectory += "Plugins/";
  SetEnabled(wasEnabled);
}

// Hashes the manifest up to its end marker, rebuilds a PEM certificate from its certificate
// element, then walks the signature records after the marker; each record signs the manifest
// digest followed by the digests of the entries it lists. Without strict mode, an unsigned
// manifest or truncated records pass, but a missing signed file, or a signature that fails a valid
// certificate, still refuses.
bool PakFile::VerifyPlugin(const Buffer& manifest, Array<uint32_t>& signedKeys) {
  const bool strict = RequiresValidCertificates();
  const uint8_t* bytes = manifest.GetData();
  const uint32_t size = manifest.GetSize();
  const uint32_t marker = manifest.FindBytes(kManifestEndLength, kManifestEnd, 0);
  // A marker at 0 leaves no manifest before it.
  if (marker == Buffer::kNotFound || marker == 0) {
    Log::Warning(kLogNone, "Native plug-in is invalid: cannot find manifest end marker");
    return false;
  }
  // The digest covers the marker and one byte more.
  const uint32_t digestEnd = std::min(marker + kManifestEndLength + 1, size);
  char digest[SHA1::kHexDigestLength + 1];
  if (!SHA1::ComputeHex(bytes, digestEnd, digest)) return false;
  // With this few bytes after the marker there is no signature data, and the manifest counts as
  // unsigned.
  if (uint64_t(size) <= uint64_t(marker) + 14) return !strict;  // not signed

  // The certificate: <certificate>...</certificate>, or with attributes.
  bool attributeForm = false;
  // The plain tag is tried first, then an opening tag with attributes that ends at the next '>';
  // either one must begin before the marker.
  uint32_t certificateStart = Buffer::kNotFound;
  const uint32_t plain = manifest.FindBytes(13, "<certificate>", 0);
  if (plain != Buffer::kNotFound && plain < marker) {
    certificateStart = plain + 13;
  } else {
    const uint32_t open = manifest.FindBytes(12, "<certificate", 0);
    if (open != Buffer::kNotFound && open < marker) {
      const uint32_t close = manifest.FindBytes(1, ">", open);
      if (close != Buffer::kNotFound && close < marker) {
        certificateStart = close + 1;
        attributeForm = true;
      }
    }
  }
  String certificate;
  if (certificateStart != Buffer::kNotFound) {
    const uint32_t certificateEnd = manifest.FindBytes(14, "</certificate>", certificateStart);
    if (certificateEnd != Buffer::kNotFound && certificateEnd < marker) {
      // Blanks removed, then the body re-wrapped in PEM lines of 64. Buffers
      // grow exactly, so the room is taken once rather than per byte.
      const uint32_t beginLength = static_cast<uint32_t>(std::strlen(kPEMCertificateBegin));
      const uint32_t endLength = static_cast<uint32_t>(std::strlen(kPEMCertificateEnd));
      const uint64_t body = certificateEnd - certificateStart;
      // Room for the begin line, the body, one newline per 64 characters plus two more, and the
      // end line; removing blanks only makes the result shorter.
      const uint64_t room = beginLength + body + body / 64 + 2 + endLength;
      Buffer pem;
      if (room <= UINT32_MAX) pem.Reserve(static_cast<uint32_t>(room));
      pem.AppendBytes(beginLength, kPEMCertificateBegin);
      uint32_t column = 0;
      for (uint32_t i = certificateStart; i < certificateEnd; ++i) {
        const uint8_t c = bytes[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        // A newline comes before every group of 64 characters, so 130 characters that are not
        // blank become lines of 64, 64 and 2.
        if (column % 64 == 0) pem.AppendBytes(1, "\n");
        pem.AppendBytes(1, &c);
        ++column;
      }
      // An empty body leaves certificate empty, and then each signed record is skipped at the
      // certificate test.
      if (column != 0) {
        pem.AppendBytes(1, "\n");
        pem.AppendBytes(endLength, kPEMCertificateEnd);
        certificate = MakeString(reinterpret_cast<const char*>(pem.GetData()), pem.GetSize());
      }
    }
  }

  // The signature key comes from the CRC of the hex digest, so it depends on the manifest
  // contents.
  uint8_t signatureKey[4];
  PakFormat::KeyToBytes(PakFormat::DeriveSignatureKey(CRC32::Compute(SHA1::kHexDigestLength, digest, 0)),
                        signatureKey);
  uint32_t position = digestEnd;
  // No room for the record count counts as unsigned.
  if (size - position < 4) return !strict;
  const uint32_t recordCount = ByteOrder::ReadUInt32LE(bytes + position);
  position += 4;

  // The record at position, which then moves past it; false when it runs
  // past the manifest.
  struct SignatureRecord {
    uint32_t kind;
    uint32_t keyCount;
    const uint8_t* keys;
    const uint8_t* signature;
    uint32_t signatureLength;
  };
  // In the attribute form each signature carries a 32-bit length; otherwise the last record's
  // signature runs to the end and the others take kFixedSignatureLength.
  auto readRecord = [&](bool last, uint32_t& at, SignatureRecord& record) {
    if (size - at < 8) return false;
    record.kind = ByteOrder::ReadUInt32LE(bytes + at);
    record.keyCount = ByteOrder::ReadUInt32LE(bytes + at + 4);
    at += 8;
    // Dividing keeps keyCount times 4 from overflowing.
    if (record.keyCount > (size - at) / 4) return false;  // keys run past the manifest
    record.keys = bytes + at;
    at += record.keyCount * 4;
    if (attributeForm) {
      if (size - at < 4) return false;
      record.signatureLength = ByteOrder::ReadUInt32LE(bytes + at);
      at += 4;
      if (record.signatureLength > size - at) return false;
    } else if (last) {
      record.signatureLength = size - at;
    } else {
      if (size - at < PakFormat::kFixedSignatureLength) return false;
      record.signatureLength = PakFormat::kFixedSignatureLength;
    }
    record.signature = bytes + at;
    at += record.signatureLength;
    return true;
  };

  // The keys the records list, sorted and unique, with room for their
  // digests: an entry is read once however often the records name it.
  Array<uint32_t> listed;
  // Holds one hex digest per listed key, at the same index as in listed.
  Buffer digests;
  Buffer digested;  // 1 per listed key whose digest is in digests
  {
    SignatureRecord record;
    uint32_t at = position;
    // Each key takes 4 bytes, so the bytes after the count set an upper bound on the number
    // listed, and the array grows once to that bound.
    const uint32_t maxKeys = (size - position) / 4;
    bool ok = maxKeys != 0 && listed.Grow(maxKeys);
    // A record that fails to parse quietly ends this pre-pass; the main loop meets the same record
    // and decides.
    for (uint32_t r = 0; ok && r < recordCount && readRecord(r + 1 == recordCount, at, record); ++r) {
      if (record.kind != PakFormat::kSignatureRecordKind) continue;
      for (uint32_t k = 0; k < record.keyCount; ++k) listed.Add(ByteOrder::ReadUInt32LE(record.keys + 4 * k));
    }
    std::sort(listed.begin(), listed.end());
    // Sorted and without duplicates, so appendDigest can find a key by binary search.
    const uint32_t unique = static_cast<uint32_t>(std::unique(listed.begin(), listed.end()) - listed.begin());
    listed.RemoveAt(unique, listed.GetCount() - unique);
    const uint64_t digestBytes = uint64_t(unique) * SHA1::kHexDigestLength;
    ok = ok && digestBytes <= UINT32_MAX && digests.Reserve(static_cast<uint32_t>(digestBytes)) &&
         digested.Reserve(unique);
    if (ok && unique != 0) {
      std::memset(digested.GetData(), 0, unique);
    } else {
      listed.RemoveAll(true, true);  // no room: every key is read where listed
    }
  }
  // A listed key whose digest is cached is copied out directly; any other key is opened through
  // OpenFile and hashed, and if listed its slot is filled. A key that is missing from the pack or
  // cannot be read returns false.
  auto appendDigest = [&](uint32_t key, Buffer& out) {
    const uint32_t* found = std::lower_bound(listed.begin(), listed.end(), key);
    const bool cached = found != listed.end() && *found == key;
    const uint32_t slot = cached ? static_cast<uint32_t>(found - listed.begin()) : 0;
    char* hex = cached ? reinterpret_cast<char*>(digests.GetData()) + size_t(slot) * SHA1::kHexDigestLength : nullptr;
    if (cached && digested.GetData()[slot]) return out.AppendBytes(SHA1::kHexDigestLength, hex);
    const PakFileEntry* entry = entries_.Find(key);
    Buffer content;
    uint32_t contentSize = 0;
    char computed[SHA1::kHexDigestLength + 1];
    if (!entry || !OpenFile(entry->name, content, contentSize, 0, 0) ||
        !SHA1::ComputeHex(content.GetData(), content.GetSize(), computed)) {
      return false;
    }
    if (cached) {
      std::memcpy(hex, computed, SHA1::kHexDigestLength);
      digested.GetData()[slot] = 1;
    }
    return out.AppendBytes(SHA1::kHexDigestLength, computed);
  };

  bool verified = false;
  for (uint32_t r = 0; r < recordCount; ++r) {
    SignatureRecord record;
    // Unlike the pre-pass, a malformed record ends verification here, refusing the plug-in only in
    // strict mode.
    if (!readRecord(r + 1 == recordCount, position, record)) return !strict;
    const uint32_t keyCount = record.keyCount;
    const uint8_t* keys = record.keys;
    const uint32_t signatureLength = record.signatureLength;
    const uint8_t* signatureBytes = record.signature;
    // Records of other kinds, and records with no keys, are skipped but still read, so position
    // stays in step.
    if (record.kind != PakFormat::kSignatureRecordKind || keyCount == 0) continue;

    Buffer signedText;
    // The manifest digest plus one digest per key, reserved once so the appends do not regrow it.
    const uint64_t signedLength = (uint64_t(keyCount) + 1) * SHA1::kHexDigestLength;
    if (signedLength <= UINT32_MAX) signedText.Reserve(static_cast<uint32_t>(signedLength));
    signedText.AppendBytes(SHA1::kHexDigestLength, digest);
    for (uint32_t k = 0; k < keyCount; ++k) {
      if (!appendDigest(ByteOrder::ReadUInt32LE(keys + 4 * k), signedText)) {
        Log::Warning(kLogNone, "Failed to open plugin : a signed file is missing");
        return false;
      }
    }
    Buffer signature;
    signature.AppendBytes(signatureLength, signatureBytes);
    // Bytes before kSignatureScrambleStart are kept as stored; the rest is unscrambled with the
    // derived key from phase 0.
    if (signatureLength > PakFormat::kSignatureScrambleStart) {
      PakFormat::Scramble(signature.GetData() + PakFormat::kSignatureScrambleStart,
                          signatureLength - PakFormat::kSignatureScrambleStart, signatureKey, 0);
    }
    if (certificate.IsEmpty() || signature.GetSize() == 0) continue;
    // A valid certificate with a failing signature refuses the plug-in even when not strict; an
    // invalid certificate refuses only in strict mode.
    if (VerifyCertificate(certificate, true, !strict)) {
      if (!VerifySignature(certificate, signature, signedText)) {
        Log::Warning(kLogNone, "Failed to open plugin : cannot validate signature.");
        return false;
      }
      verified = true;
      // Keys of a verified record become extractable in strict mode; a key repeated across records
      // does no harm to the binary search.
      for (uint32_t k = 0; k < keyCount; ++k) signedKeys.Add(ByteOrder::ReadUInt32LE(keys + 4 * k));
    } else if (strict) {
      Log::Warning(kLogNone, "Failed to open plugin : cannot validate certificate.");
      return false;
    }
  }
  // A strict check wants at least one signature it could verify.
  return verified || !strict;
}

// Walks the winning records in table order and writes each file under folder/ into pluginDirectory
// unless a filter rejects it. Each such key is removed from entries_ whether or not it was
// written, so the pack stops serving it and a later manifest cannot take it again.
void PakFile::ExtractPlugin(const Buffer& table, const Array<TableRecord>& records, const String& folder,
                            const String& pluginDirectory, const Array<uint32_t>* signedKeys) {
  // signedKeys, when given, is sorted.
  const bool extracting = gExtractNativePlugins && !gExternalNativePlugins;
  const uint32_t folderLength = folder.GetCharacterCount();
  for (uint32_t i = 0; i < records.GetCount(); ++i) {
    const TableRecord& record = records[i];
    if (!record.added) continue;
    // For the folder test below, folder "abc" matches "abc/x" but neither "abcd/x" nor "abc"
    // itself.
    const char* rawName = reinterpret_cast<const char*>(table.GetData()) + record.nameOffset;
    // Files of this folder only, not of a folder whose name merely begins
    // the same way.
    if (record.nameLength <= folderLength || rawName[folderLength] != '/' ||
        std::memcmp(rawName, folder.GetBuffer(), folderLength) != 0) {
      continue;
    }
    PakFileEntry* entry = entries_.Find(record.key);
    if (!entry) continue;  // taken by an earlier plug-in
    const String name = entry->name;
    String destination = pluginDirectory;
    destination += name;

    const uint8_t* nameBytes = reinterpret_cast<const uint8_t*>(rawName);
    // Static libraries and .jar files are never written, nor is anything under another platform's
    // Contents/ folder.
    bool wanted = !EndsWith(nameBytes, record.nameLength, ".a") && !EndsWith(nameBytes, record.nameLength, ".jar");
    for (uint32_t p = 0; wanted && p < PakFormat::kPlatformFolderCount; ++p) {
      const char* platform = PakFormat::kPlatformFolders[p];
      // The current platform's own folder is exempt from the filter.
      if (std::strcmp(platform, PakFormat::kPlatformFolder) == 0) continue;
      String other("Contents/");
      other += platform;
      other += "/";
      if (destination.FindFirst(other.GetBuffer()) != String::kNoPosition) wanted = false;
    }
    if (wanted) {
      const bool contained = name.GetCharacterCount() == record.nameLength &&
                             FileUtils::IsContainedRelativePath(name.GetBuffer());
      // Without a signed list every file is covered; with one, only the manifest itself and the
      // signed keys are.
      const bool covered = !signedKeys || PakFormat::IsManifestName(rawName, record.nameLength) ||
                           std::binary_search(signedKeys->begin(), signedKeys->end(), record.key);
      // When files are not being extracted, the expected file is only logged.
      if (!extracting) {
        Log::MessageF(kLogNone, "Expecting native plug-in file: %s", destination.GetBuffer());
      } else {
        Buffer content;
        uint32_t size = 0;
        bool written = false;
        if (contained && covered && OpenFile(name, content, size, 0, 0)) {
          const String directory = destination.GetDirectory(false, true);
          if (!directory.IsEmpty()) FileUtils::CreateStorageDirectory(FileUtils::kStorageNativePlugins, directory);
          written = FileUtils::WriteStorageFile(FileUtils::kStorageNativePlugins, destination, content);
        }
        if (written) {
          Log::MessageF(kLogNone, "Extracted native plug-in file: %s", destination.GetBuffer());
        } else {
          Log::WarningF(kLogNone, "Failed to extract native plug-in file: %s", destination.GetBuffer());
        }
      }
    }
    // Runs for wanted and filtered files alike, once the folder test has passed.
    entries_.Remove(record.key);
  }
}

// Checks a pack without opening it: the header, the bounds and sizes of each table record, the
// table CRC for checked versions, and optionally the CRC of each entry. Memory stays within
// kCheckChunkSize for the chunk, however large the table or entries are.
bool PakFile::Check(const char* path, uint32_t baseOffset, bool verifyEntries) {
  if (!path || !*path) return false;
  FILE* stream = std::fopen(path, "rb");
  if (!stream) {
    const char* home = HomeDirectory();
    const size_t homeLength = std::strlen(home);
    // A path that fails to open is retried under the home directory, unless it already starts with
    // home.
    if (homeLength != 0 && std::strncmp(path, home, homeLength) != 0) {
      char fullPath[1024];
      const int written = std::snprintf(fullPath, sizeof(fullPath), "%s%s", home, path);
      // A path too long for the buffer is not tried.
      if (written > 0 && size_t(written) < sizeof(fullPath)) stream = std::fopen(fullPath, "rb");
    }
  }
  if (!stream) return false;

  bool ok = false;
  uint32_t fileSize = 0;
  Header header;
  Buffer chunk;
  Array<CheckRecord> records;
  if (GetStreamSize(stream, fileSize) && ReadHeader(stream, baseOffset, fileSize, true, header) &&
      chunk.Reserve(std::max<uint32_t>(1, std::min(header.tableSize, kCheckChunkSize)))) {
    TableStream tableStream(stream, baseOffset + PakFormat::kHeaderSize, header.tableSize, header.key, chunk);
    ok = !verifyEntries || header.entryCount == 0 ||
         records.AddEmpty(header.entryCount, false) != Array<CheckRecord>::kInvalidIndex;
    for (uint32_t i = 0; ok && i < header.entryCount; ++i) {
      uint8_t field[PakFormat::kRecordFixedSize - 4];
      uint8_t lengthBytes[4];
      ok = tableStream.Read(lengthBytes, 4) && tableStream.Skip(ByteOrder::ReadUInt32LE(lengthBytes)) &&
           tableStream.Read(field, sizeof(field));
      if (!ok) break;
      CheckRecord record{ByteOrder::ReadUInt32LE(field), ByteOrder::ReadUInt32LE(field + 4),
                         ByteOrder::ReadUInt32LE(field + 8), ByteOrder::ReadUInt32LE(field + 12)};
      ok = uint64_t(header.dataOffset) + record.offset + record.storedSize <= fileSize &&
           PakFormat::IsPlausibleSize(record.storedSize, record.size);
      if (verifyEntries) records[i] = record;
    }
    // Finish hashes any table bytes after the last record, so the CRC covers the whole table as it
    // does in Open.
    ok = ok && tableStream.Finish();
    if (ok && header.version >= PakFormat::kFirstCheckedVersion) {
      ok = PakFormat::FindTableKeyVariant(header.keyValue, tableStream.GetCRC()) >= 0;
    }
  }

  // Each entry as PakFile::OpenFile checks it: the crc over the whole
  // unscrambled bytes, or (from version 4) over bytes unscrambled in their
  // head only. Both are summed in one pass.
  if (ok && verifyEntries) {
    const uint32_t head = PakFormat::kStoredScrambleLength;
    for (uint32_t i = 0; ok && i < records.GetCount(); ++i) {
      const CheckRecord& record = records[i];
      // The relative data offset is passed here, as ReadEntry passes dataOffset_ minus
      // baseOffset_.
      const uint32_t phase = PakFormat::GetEntryKeyPhase(header.version, header.dataOffsetField, record.offset);
      const bool stored = PakFormat::IsStoredEntry(header.version, record.storedSize, record.size);
      const bool headOnly = header.version >= PakFormat::kFirstStoredVersion;
      // The chunk grows to the largest entry, up to kCheckChunkSize, and is reused for later
      // entries.
      if (chunk.GetCapacity() < std::min(record.storedSize, kCheckChunkSize) &&
          !chunk.Reserve(std::min(record.storedSize, kCheckChunkSize))) {
        ok = false;
        break;
      }
      uint32_t wholeCRC = 0;
      uint32_t headCRC = 0;
      for (uint32_t done = 0; ok && done < record.storedSize;) {
        const uint32_t n = std::min(record.storedSize - done, chunk.GetCapacity());
        uint8_t* bytes = chunk.GetData();
        ok = ReadExactly(stream, uint64_t(header.dataOffset) + record.offset + done, n, bytes);
        if (!ok) break;
        // Below the head both readings unscramble; past it they differ.
        const uint32_t inHead = done < head ? std::min(n, head - done) : 0;
        PakFormat::Scramble(bytes, inHead, header.key, phase + done);
        // headCRC hashes the bytes with only the head unscrambled; for raw entries that is the
        // whole check.
        headCRC = CRC32::Compute(n - inHead, bytes + inHead, CRC32::Compute(inHead, bytes, headCRC));
        if (!stored) {
          // For compressed entries the tail is unscrambled too, turning the same chunk into the
          // fully unscrambled reading.
          PakFormat::Scramble(bytes + inHead, n - inHead, header.key, phase + done + inHead);
          wholeCRC = CRC32::Compute(n, bytes, wholeCRC);
        }
        done += n;
      }
      if (!ok) break;
      if (stored) {
        ok = headCRC == record.crc;
      } else {
        // As in ReadEntry, from kFirstStoredVersion a compressed entry also passes when its bytes
        // match the head-only reading.
        ok = wholeCRC == record.crc || (headOnly && headCRC == record.crc);
      }
    }
  }
  std::fclose(stream);
  return ok;
}

}  // namespace EngineCore
}  // namespace Mirovia
