#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LowLevel/Core/PakFormat.h"

namespace Mirovia {
namespace EngineCore {

// Builds packs (.hvk) in memory for the authoring tool, the tests and the
// benchmarks. It follows PakFormat exactly as PakFile reads it: table key,
// key phases, stored entries, and the signature records of plug-in manifests.
// Authoring side only: it runs off the engine's allocator and string pools.
class PakWriter {
 public:
  PakWriter();

  // 0 to 6; below 3 every entry is NRV2B, from 3 on the chosen kind.
  bool SetVersion(uint8_t version);
  uint8_t GetVersion() const { return version_; }
  // PakFormat::kCompressionZLib, kCompressionLZMA or kCompressionNRV2B; the
  // kind must suit the version (checked by Build).
  void SetCompression(uint8_t compression) { compression_ = compression; }
  // The natural kind of the version: NRV2B below 3, zlib from 3 on.
  void SetDefaultCompression();
  // From version 4 on: keep every entry without compression.
  void SetStoreAll(bool store) { storeAll_ = store; }
  // Marks every entry to be served from the pack's in-memory copy.
  void SetInMemoryFlag(bool inMemory) { inMemoryFlag_ = inMemory; }
  // Which accepted derivation of the table check value to write (0 or 1).
  void SetTableKeyVariant(uint32_t variant) { tableKeyVariant_ = variant & 1u; }
  void SetLZMAEndMarker(bool endMarker) { lzmaEndMarker_ = endMarker; }
  // Identical contents are stored once and shared by their entries.
  void SetShareIdenticalContents(bool share) { shareIdentical_ = share; }

  // Adds an entry; names are kept exactly as given ('/' separators).
  bool AddFile(const std::string& name, const void* data, size_t size);
  bool AddFile(const std::string& name, const std::vector<uint8_t>& content) {
    return AddFile(name, content.data(), content.size());
  }
  // Adds every regular file below directory, names relative to it, sorted so
  // that a folder's files stay together.
  bool AddDirectory(const std::string& directory);
  uint32_t GetEntryCount() const { return static_cast<uint32_t>(entries_.size()); }
  const std::string& GetEntryName(uint32_t index) const { return entries_[index].name; }

  // Signs the plug-in manifests found among the entries (names beginning with
  // "Plugins" and ending with "Manifest.xml"): the certificate is written into
  // the manifest and one signature record lists every other file of the
  // plug-in's folder. attributeForm writes <certificate type="x509"> and
  // length-prefixed signatures.
  bool SetSigningIdentity(const std::string& privateKeyPEM, const std::string& certificatePEM,
                          bool attributeForm);

  // Signs one manifest over the given files of its folder, as SetSigningIdentity
  // does for every manifest at Build: the certificate goes into the text when
  // it has none, the text ends one byte after "</manifest>", and one record
  // of kind 7 lists the files' keys, followed by the scrambled signature.
  static bool SignManifest(const std::vector<uint8_t>& manifest, const std::vector<std::string>& fileNames,
                           const std::vector<const std::vector<uint8_t>*>& fileContents,
                           const std::string& privateKeyPEM, const std::string& certificatePEM,
                           bool attributeForm, std::vector<uint8_t>& signedManifest, std::string* error);

  // Called with each unscrambled entry table before its check value is taken,
  // so tests can make packs whose records lie while their key still matches.
  void SetTableFilter(std::function<void(std::vector<uint8_t>& table)> filter) { tableFilter_ = std::move(filter); }

  // The whole pack.
  bool Build(std::vector<uint8_t>& pack);
  // Packs of at most about maxPartBytes each (a larger entry gets a part of its
  // own; a plug-in folder never spans two parts). parts[0] is the main pack.
  bool BuildParts(uint64_t maxPartBytes, std::vector<std::vector<uint8_t>>& parts);

  // Writes the pack at baseOffset inside the file (zero bytes before it).
  static bool WriteFile(const std::string& path, const std::vector<uint8_t>& pack, uint32_t baseOffset,
                        std::string* error);
  // Name of split part n (1, 2, ...): the last three characters of the pack's
  // path become "h" and n in two or more digits (Main.hvk -> Main.h01).
  static std::string GetPartPath(const std::string& packPath, uint32_t part);

  // Why the last call failed.
  const std::string& GetLastError() const { return error_; }

 private:
  struct Entry {
    std::string name;
    std::vector<uint8_t> content;
  };

  bool Fail(const std::string& message);
  bool CheckSettings();
  bool PrepareEntries(std::vector<Entry>& prepared);
  bool SignEntry(std::vector<Entry>& entries, size_t manifestIndex);
  bool BuildRange(const std::vector<Entry>& entries, const std::vector<size_t>& indices,
                  std::vector<uint8_t>& pack);
  bool Compress(const std::vector<uint8_t>& content, std::vector<uint8_t>& stored, bool& kept);

  uint8_t version_ = PakFormat::kNewestVersion;
  uint8_t compression_ = PakFormat::kCompressionZLib;
  bool storeAll_ = false;
  bool inMemoryFlag_ = false;
  bool lzmaEndMarker_ = true;
  bool shareIdentical_ = true;
  uint32_t tableKeyVariant_ = 0;
  std::vector<Entry> entries_;
  std::string signingKey_;
  std::string signingCertificate_;
  bool signAttributeForm_ = false;
  std::function<void(std::vector<uint8_t>&)> tableFilter_;
  std::string error_;
};

}  // namespace EngineCore
}  // namespace Mirovia
