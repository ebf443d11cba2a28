#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/IntegerHashTable.h"
#include "LowLevel/Core/Mutex.h"
#include "LowLevel/Core/ProgressData.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// An opened pack (.hvk): its scrambled entry table read into a table keyed by
// the CRC-32 of each entry name, entries served on request (read, unscrambled,
// CRC-checked, decompressed). Opening also finds the game file and verifies
// and extracts the native plug-ins the pack carries. The format's rules live
// in PakFormat.
class PakFile : public ProgressData {
 public:
  struct PakFileEntry {
    String name;
    String secondName;  // unused by the pack operations
    Buffer buffer;      // unused by the pack operations
    uint32_t offset = 0;
    uint32_t storedSize = 0;
    uint32_t size = 0;
    uint32_t crc = 0;
    uint32_t reserved = 0;
    uint16_t flags = 0;
  };

  PakFile();
  ~PakFile() override;
  PakFile(const PakFile&) = delete;
  PakFile& operator=(const PakFile&) = delete;

  // gameName: in, the prefix to strip (the games directory); out, the game
  // found. pluginDirectory: in, where plug-ins are extracted; out, that
  // directory + "Plugins/" (emptied when the pack has no plug-ins). Both may be
  // null. An open that fails leaves the table as far as it was filled.
  bool Open(const String& path, String* gameName, const String& gameExtension, uint32_t baseOffset,
            String* pluginDirectory, bool inMemory);
  // Reads an entry, whole (offset and count 0) or, from version 5 on, in
  // parts: the first part (offset 0) replaces content, later ones append.
  bool OpenFile(const String& name, Buffer& content, uint32_t& size, uint32_t offset, uint32_t count);
  // The same for the file manager's thread: no String is made and nothing is
  // allocated; work must hold the stored size and content the entry's size.
  bool ReadFile(const char* name, Buffer& work, Buffer& content, uint32_t offset, uint32_t count);
  bool GetFileSizes(const char* name, uint32_t& storedSize, uint32_t& size) const;
  bool GetFileSizes(const String& name, uint32_t& storedSize, uint32_t& size) const {
    return GetFileSizes(name.GetBuffer(), storedSize, size);
  }
  // The entry's crc when it identifies the content (flag bit 2), else 0.
  uint32_t GetContentCRC(const char* name) const;
  uint32_t GetContentCRC(const String& name) const { return GetContentCRC(name.GetBuffer()); }
  // Whether the entry exists, with its content crc as GetContentCRC gives it:
  // an entry whose crc is 0 (an empty stored file) still exists.
  bool FindContentCRC(const char* name, uint32_t& crc) const;

  // The file manager's thread reads it while the owner may set it.
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  void Close();

  // Whether the file holds a sound pack at baseOffset; with verifyEntries
  // every entry's stored bytes are checked too. Makes no String, so the file
  // manager's thread may call it.
  static bool Check(const char* path, uint32_t baseOffset, bool verifyEntries);
  // '\' becomes '/', and one trailing '/' goes.
  static void NormalizeName(String& name);

  static void SetExtractNativePlugins(bool extract);
  static bool IsExtractingNativePlugins();
  static void SetExternalNativePlugins(bool external);
  static bool IsUsingExternalNativePlugins();

  uint8_t GetVersion() const { return version_; }
  uint8_t GetFlags() const { return flags_; }
  const String& GetPath() const { return path_; }
  uint32_t GetBaseOffset() const { return baseOffset_; }
  uint32_t GetDataOffset() const { return dataOffset_; }
  uint32_t GetFileSize() const { return fileSize_; }
  bool HasPlugins() const { return hasPlugins_ != 0; }
  // 1 when the table's check value matched the second accepted derivation.
  uint8_t GetCheckVariant() const { return checkVariant_; }
  // The folder a mounted pack answers for (empty for none): the file manager
  // asks it only for names below that folder.
  const String& GetBaseDirectory() const { return baseDirectory_; }
  void SetBaseDirectory(const String& directory) { baseDirectory_ = directory; }

  // Entries in key order, for listing and extraction tools.
  uint32_t GetEntryCount() const { return entries_.GetCount(); }
  const PakFileEntry& GetEntryAt(uint32_t index) const { return entries_.GetValueAt(index); }
  // The entry a look-up of name finds (enabled packs only), or null.
  const PakFileEntry* FindEntry(const char* name) const;

 private:
  // The entry table, built in one pass when a pack opens.
  class EntryTable : public IntegerHashTable<PakFileEntry, kMemoryGeneral> {
   public:
    // count default entries under keys given in ascending order, none twice.
    bool Assign(const uint32_t* sortedKeys, uint32_t count);
  };
  struct TableRecord;

  bool BuildEntries(const Buffer& table, Array<TableRecord>& records, bool inMemory);
  void ProcessPlugins(const Buffer& table, const Array<TableRecord>& records, const Array<uint32_t>& manifests,
                      const String* gameName, String& pluginDirectory);
  bool VerifyPlugin(const Buffer& manifest, Array<uint32_t>& signedKeys);
  void ExtractPlugin(const Buffer& table, const Array<TableRecord>& records, const String& folder,
                     const String& pluginDirectory, const Array<uint32_t>* signedKeys);

  bool ReadEntry(const PakFileEntry& entry, Buffer& stored, Buffer& content, uint32_t& size, bool mayAllocate);
  bool ReadPart(const PakFileEntry& entry, Buffer& content, uint32_t& size, uint32_t offset, uint32_t count,
                bool mayAllocate);
  bool ReadStoredBytes(const PakFileEntry& entry, uint32_t from, uint32_t count, uint8_t* destination);
  bool FailEntry();

  FILE* stream_ = nullptr;
  uint8_t version_ = 6;
  uint8_t flags_ = 0;
  String baseDirectory_;
  uint8_t key_[4] = {0, 0, 0, 0};
  uint32_t baseOffset_ = 0;
  uint32_t dataOffset_ = 0;
  uint32_t fileSize_ = 0;
  uint8_t checkVariant_ = 0;
  std::atomic<uint8_t> enabled_{0};
  [[maybe_unused]] uint8_t spare_ = 0;
  uint8_t hasPlugins_ = 0;
  EntryTable entries_;
  String path_;
  String spareName_;
  Buffer memoryCopy_;
  // Serialises seeks and reads of the stream between the main thread and the
  // file manager's thread.
  Mutex streamLock_;
};

}  // namespace EngineCore
}  // namespace Mirovia
