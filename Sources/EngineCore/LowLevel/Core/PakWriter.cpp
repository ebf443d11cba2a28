/*
 * Builds .hvk packs in memory. Entries are collected by AddFile or AddDirectory, then
 * PrepareEntries copies them and may sign them. BuildRange compresses, deduplicates, indexes and
 * scrambles the copies into one pack (Build) or into several size-bounded packs (BuildParts).
 * Setters only store values, and CheckSettings validates them when a build starts. Signing
 * rewrites plug-in manifests only in the copy, so entries_ stays unsigned and repeated builds
 * start from the same input. Member failures go through Fail into error_ for GetLastError, while
 * the static SignManifest and WriteFile report through an optional string.
 */
#include "LowLevel/Core/PakWriter.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "LowLevel/Core/CRC32.h"
#include "LowLevel/Core/Compression.h"

namespace Mirovia {
namespace EngineCore {

namespace {

constexpr char kManifestEnd[] = "</manifest>";
// Length without the terminating NUL, so 11.
constexpr uint32_t kManifestEndLength = sizeof(kManifestEnd) - 1;

// Writes the SHA-1 of data as lowercase hex, two digits per byte, so always 40 characters. A null
// pointer is swapped for the address of kNothing so that an empty input still gets a digest.
bool Sha1Hex(const uint8_t* data, size_t size, std::string& out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  static const uint8_t kNothing = 0;
  if (EVP_Digest(data ? data : &kNothing, size, digest, &length, EVP_sha1(), nullptr) != 1) return false;
  static const char kDigits[] = "0123456789abcdef";
  out.clear();
  for (unsigned int i = 0; i < length; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return true;
}

// Signs text with SHA-1 and the PEM private key, parsing the key again on each call. The
// unique_ptr deleters free the BIO, key and context on every return path.
bool SignSha1(const std::string& keyPEM, const std::string& text, std::vector<uint8_t>& signature) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(keyPEM.data(), static_cast<int>(keyPEM.size())),
                                                &BIO_free);
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) return false;
  size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  // The call with a null buffer only reports the largest possible signature size. The second call
  // writes the signature and may lower length, hence the second resize.
  if (EVP_DigestSign(context.get(), nullptr, &length, data, text.size()) != 1) return false;
  signature.resize(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, data, text.size()) != 1) return false;
  signature.resize(length);
  return true;
}

// The base64 body of a PEM certificate, one line per PEM line.
bool CertificateBody(const std::string& pem, std::string& body) {
  const std::string begin = "-----BEGIN CERTIFICATE-----";
  const std::string end = "-----END CERTIFICATE-----";
  const size_t first = pem.find(begin);
  const size_t last = pem.find(end);
  // Only the first BEGIN and the first END marker count, and a missing marker or an END before the
  // BEGIN fails.
  if (first == std::string::npos || last == std::string::npos || last < first) return false;
  body = pem.substr(first + begin.size(), last - first - begin.size());
  // Carriage returns are dropped everywhere, but newlines are trimmed only at both ends, so the
  // base64 lines stay joined by '\n'. An empty body counts as no certificate.
  body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
  while (!body.empty() && body.front() == '\n') body.erase(body.begin());
  while (!body.empty() && body.back() == '\n') body.pop_back();
  return !body.empty();
}

// Four little-endian bytes, the byte order of every number in the table, header and signature
// record.
void AppendUInt32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  ByteOrder::WriteUInt32LE(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// Everything before the last '/', or empty without one: "Plugins/Foo/Manifest.xml" gives
// "Plugins/Foo".
std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

}  // namespace

PakWriter::PakWriter() = default;

// Only the upper bound is checked, and compression_ is left as it is. SetDefaultCompression reads
// version_, so it must follow SetVersion to pick the matching kind.
bool PakWriter::SetVersion(uint8_t version) {
  if (version > PakFormat::kNewestVersion) return Fail("unsupported pack version " + std::to_string(version));
  version_ = version;
  return true;
}

void PakWriter::SetDefaultCompression() {
  compression_ = version_ < PakFormat::kFirstSelectableVersion ? uint8_t(PakFormat::kCompressionNRV2B)
                                                                : uint8_t(PakFormat::kCompressionZLib);
}

bool PakWriter::Fail(const std::string& message) {
  error_ = message;
  return false;
}

// The bytes are copied, so the caller's buffer may go away afterwards. Names are not checked for
// duplicates, so a repeated name adds a second entry.
bool PakWriter::AddFile(const std::string& name, const void* data, size_t size) {
  if (name.empty()) return Fail("empty entry name");
  if (size > 0xFFFFFFF0u) return Fail("entry too large: " + name);
  if (size != 0 && !data) return Fail("no data for entry: " + name);
  Entry entry;
  entry.name = name;
  if (size) entry.content.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  entries_.push_back(std::move(entry));
  return true;
}

bool PakWriter::AddDirectory(const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code code;
  if (!fs::is_directory(directory, code)) return Fail("not a directory: " + directory);
  // Names are gathered and sorted before any file is read, so the entry order does not depend on
  // the order the directory walk returns.
  std::vector<std::string> names;
  // With directory_options::none, symlinked directories are not descended into, and every iterator
  // error ends the walk with a failure.
  fs::recursive_directory_iterator it(directory, fs::directory_options::none, code);
  if (code) return Fail("cannot read directory: " + directory);
  for (const fs::recursive_directory_iterator end; it != end; it.increment(code)) {
    if (code) return Fail("cannot read directory: " + directory);
    if (!it->is_regular_file(code)) continue;
    // generic_string gives '/' separators on every platform, matching the names AddFile expects.
    names.push_back(fs::relative(it->path(), directory, code).generic_string());
    if (code) return Fail("cannot name file: " + it->path().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(fs::path(directory) / name, std::ios::binary);
    if (!in) return Fail("cannot read file: " + name);
    std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read file: " + name);
    // A failure partway leaves the files added before it in entries_.
    if (!AddFile(name, content)) return false;
  }
  return true;
}

bool PakWriter::SetSigningIdentity(const std::string& privateKeyPEM, const std::string& certificatePEM,
                                   bool attributeForm) {
  std::string body;
  if (!CertificateBody(certificatePEM, body)) return Fail("no PEM certificate in the certificate text");
  std::vector<uint8_t> probe;
  // Signing a throwaway text shows now that the key parses and can sign, so a bad key fails here
  // rather than at Build. Only the PEM texts are kept.
  if (!SignSha1(privateKeyPEM, "probe", probe)) return Fail("cannot sign with the private key");
  signingKey_ = privateKeyPEM;
  signingCertificate_ = certificatePEM;
  signAttributeForm_ = attributeForm;
  return true;
}

bool PakWriter::CheckSettings() {
  // Below kFirstSelectableVersion only NRV2B passes, and from it on only zlib or LZMA. storeAll_
  // needs kFirstStoredVersion.
  if (version_ < PakFormat::kFirstSelectableVersion) {
    if (compression_ != PakFormat::kCompressionNRV2B) return Fail("packs below version 3 use nrv2b only");
  } else if (compression_ != PakFormat::kCompressionZLib && compression_ != PakFormat::kCompressionLZMA) {
    return Fail("packs from version 3 on use zlib or lzma");
  }
  if (storeAll_ && version_ < PakFormat::kFirstStoredVersion) return Fail("stored entries need version 4 or above");
  return true;
}

bool PakWriter::SignManifest(const std::vector<uint8_t>& manifest, const std::vector<std::string>& fileNames,
                             const std::vector<const std::vector<uint8_t>*>& fileContents,
                             const std::string& privateKeyPEM, const std::string& certificatePEM,
                             bool attributeForm, std::vector<uint8_t>& signedManifest, std::string* error) {
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  // Names and contents pair up by position: the record lists name CRCs in this order, and the
  // signature covers the contents in the same order.
  if (fileNames.size() != fileContents.size()) return fail("file names and contents differ in number");
  std::string text(manifest.begin(), manifest.end());
  std::string body;
  if (!CertificateBody(certificatePEM, body)) return fail("no PEM certificate in the certificate text");
  // A manifest that already has a certificate element keeps it. Otherwise one goes before
  // "</plugin>", or, failing that, before "</manifest>".
  if (text.find("<certificate") == std::string::npos) {
    const std::string element = std::string(attributeForm ? "<certificate type=\"x509\">" : "<certificate>") +
                                "\n" + body + "\n</certificate>\n";
    size_t at = text.find("</plugin>");
    if (at == std::string::npos) at = text.find(kManifestEnd);
    if (at == std::string::npos) return fail("manifest without </manifest>");
    text.insert(at, element);
  }
  const size_t marker = text.find(kManifestEnd);
  // A marker at position 0 is refused as well. Anything after the first end tag is cut off.
  if (marker == std::string::npos || marker == 0) return fail("manifest without </manifest>");
  // The digest covers the marker and one byte more.
  text.resize(marker + kManifestEndLength);
  text += '\n';

  std::string digest;
  if (!Sha1Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest)) return fail("SHA-1 failed");
  // The signed text is the manifest's hex digest followed by each file's hex digest: with two
  // files it is 120 hex characters.
  std::string signedText = digest;
  for (const std::vector<uint8_t>* content : fileContents) {
    std::string fileDigest;
    if (!content || !Sha1Hex(content->data(), content->size(), fileDigest)) return fail("SHA-1 failed");
    signedText += fileDigest;
  }

  signedManifest.assign(text.begin(), text.end());
  // Without files, the manifest gets the certificate and the cut end but no signature record.
  if (fileNames.empty()) return true;
  std::vector<uint8_t> signature;
  if (!SignSha1(privateKeyPEM, signedText, signature)) return fail("signing failed");
  uint8_t key[4];
  // The scramble key comes from the CRC of the manifest's 40-character hex digest, so it changes
  // whenever the manifest text does. A signature no longer than kSignatureScrambleStart stays
  // unscrambled.
  PakFormat::KeyToBytes(PakFormat::DeriveSignatureKey(CRC32::Compute(40, digest.data(), 0)), key);
  if (signature.size() > PakFormat::kSignatureScrambleStart) {
    PakFormat::Scramble(signature.data() + PakFormat::kSignatureScrambleStart,
                        static_cast<uint32_t>(signature.size() - PakFormat::kSignatureScrambleStart), key, 0);
  }
  // Record layout: record count, kind, file count, one CRC per file name, the signature length
  // (attribute form only), then the signature bytes.
  AppendUInt32(signedManifest, 1);  // record count
  AppendUInt32(signedManifest, PakFormat::kSignatureRecordKind);
  AppendUInt32(signedManifest, static_cast<uint32_t>(fileNames.size()));
  for (const std::string& name : fileNames) AppendUInt32(signedManifest, CRC32::ComputeString(name.c_str(), 0));
  if (attributeForm) AppendUInt32(signedManifest, static_cast<uint32_t>(signature.size()));
  signedManifest.insert(signedManifest.end(), signature.begin(), signature.end());
  return true;
}

// The files signed are every other entry whose name starts with the manifest's folder plus '/',
// subfolders included, in entry order. "Plugins/Foo/Manifest.xml" takes "Plugins/Foo/a.dll" and
// "Plugins/Foo/sub/b.png" but not "Plugins/Food/c".
bool PakWriter::SignEntry(std::vector<Entry>& entries, size_t manifestIndex) {
  const std::string folder = FolderOf(entries[manifestIndex].name) + "/";
  std::vector<std::string> names;
  std::vector<const std::vector<uint8_t>*> contents;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == manifestIndex || entries[i].name.compare(0, folder.size(), folder) != 0) continue;
    names.push_back(entries[i].name);
    // These point into entries, which this call never resizes, so they stay valid through
    // SignManifest.
    contents.push_back(&entries[i].content);
  }
  std::vector<uint8_t> signedManifest;
  std::string error;
  if (!SignManifest(entries[manifestIndex].content, names, contents, signingKey_, signingCertificate_,
                    signAttributeForm_, signedManifest, &error)) {
    return Fail(error + ": " + entries[manifestIndex].name);
  }
  entries[manifestIndex].content = std::move(signedManifest);
  return true;
}

bool PakWriter::PrepareEntries(std::vector<Entry>& prepared) {
  if (!CheckSettings()) return false;
  // Signing works on this copy, so entries_ keeps the unsigned manifests and a later Build signs
  // them afresh.
  prepared = entries_;
  if (signingKey_.empty()) return true;
  for (size_t i = 0; i < prepared.size(); ++i) {
    const std::string& name = prepared[i].name;
    // Manifests are signed in entry order. A manifest lying inside another's folder is hashed
    // signed or unsigned depending on whether it comes earlier or later.
    if (!PakFormat::IsManifestName(name.data(), static_cast<uint32_t>(name.size()))) continue;
    if (!SignEntry(prepared, i)) return false;
  }
  return true;
}

// Sets kept when stored holds the content uncompressed. From kFirstStoredVersion, storeAll_ or an
// empty entry is kept without trying compression.
bool PakWriter::Compress(const std::vector<uint8_t>& content, std::vector<uint8_t>& stored, bool& kept) {
  const uint32_t size = static_cast<uint32_t>(content.size());
  kept = false;
  if (version_ >= PakFormat::kFirstStoredVersion && (storeAll_ || size == 0)) {
    stored = content;
    kept = true;
    return true;
  }
  // Any kind other than NRV2B and LZMA is treated as zlib, both here and in the compression call.
  uint32_t bound = 0;
  switch (compression_) {
    case PakFormat::kCompressionNRV2B: bound = Compression::GetUCLBound(size); break;
    case PakFormat::kCompressionLZMA: bound = Compression::GetLZMABound(size); break;
    default: bound = Compression::GetZLibBound(size); break;
  }
  if (bound == 0) return Fail("entry too large to compress");
  stored.resize(bound);
  // length goes in as the buffer capacity and comes back as the compressed size, which the resize
  // below uses.
  uint32_t length = bound;
  bool ok = false;
  switch (compression_) {
    case PakFormat::kCompressionNRV2B:
      ok = Compression::CompressUCL(content.data(), size, stored.data(), length);
      break;
    case PakFormat::kCompressionLZMA:
      ok = Compression::CompressLZMA(content.data(), size, stored.data(), length, lzmaEndMarker_);
      break;
    default:
      ok = Compression::CompressZLib(content.data(), size, stored.data(), length);
      break;
  }
  if (!ok) return Fail("compression failed");
  stored.resize(length);
  // The reader takes equal sizes for stored bytes, so a compressed entry must
  // come out smaller; from version 4 on an entry that does not shrink is kept.
  if (version_ >= PakFormat::kFirstStoredVersion && length >= size) {
    stored = content;
    kept = true;
  }
  // Below kFirstStoredVersion, a result that does not shrink is still returned compressed.
  return true;
}

// Lays out one pack from the entries named by indices, in that order: header, scrambled table,
// then each unique blob, scrambled, in offset order.
bool PakWriter::BuildRange(const std::vector<Entry>& entries, const std::vector<size_t>& indices,
                           std::vector<uint8_t>& pack) {
  // Offsets are relative to the start of the data area, and several records may share one.
  struct Record {
    uint32_t offset;
    uint32_t storedSize;
    uint32_t size;
    uint32_t crc;
    uint16_t flags;
    bool kept;
  };
  std::vector<Record> records;
  std::vector<std::vector<uint8_t>> blobs;  // unique stored contents, in data order
  std::vector<uint32_t> blobOffsets;
  std::vector<bool> blobKept;
  // Candidates are found by stored CRC, and the byte comparison settles collisions. kept must
  // match too, because the scrambled length depends on it.
  std::multimap<uint32_t, size_t> blobsByCRC;
  uint64_t dataSize = 0;
  for (size_t index : indices) {
    const Entry& entry = entries[index];
    std::vector<uint8_t> stored;
    bool kept = false;
    // Compress has set error_ through Fail, and the entry name is appended to it.
    if (!Compress(entry.content, stored, kept)) return Fail(error_ + ": " + entry.name);
    Record record{};
    record.storedSize = static_cast<uint32_t>(stored.size());
    record.size = static_cast<uint32_t>(entry.content.size());
    // The CRC covers the stored bytes, compressed or not, not the original content.
    record.crc = CRC32::Compute(record.storedSize, stored.data(), 0);
    record.kept = kept;
    bool shared = false;
    if (shareIdentical_) {
      auto range = blobsByCRC.equal_range(record.crc);
      for (auto it = range.first; it != range.second; ++it) {
        if (blobs[it->second] == stored && blobKept[it->second] == kept) {
          record.offset = blobOffsets[it->second];
          shared = true;
          break;
        }
      }
    }
    if (!shared) {
      if (dataSize + stored.size() > 0xFFFFFFFFu) return Fail("pack larger than 4 GiB");
      record.offset = static_cast<uint32_t>(dataSize);
      dataSize += stored.size();
      blobsByCRC.emplace(record.crc, blobs.size());
      blobOffsets.push_back(record.offset);
      blobKept.push_back(kept);
      blobs.push_back(std::move(stored));
    }
    records.push_back(record);
  }

  // The crc identifies the content unless an earlier entry has the same crc
  // somewhere else.
  std::map<uint32_t, uint32_t> firstOffsetByCRC;
  // Example: A with crc X at offset 0 gets the flag, and B sharing offset 0 keeps it. C has other
  // bytes but crc X at offset 100, so it does not, since crc X already names offset 0.
  for (Record& record : records) {
    auto found = firstOffsetByCRC.find(record.crc);
    const bool identifies = found == firstOffsetByCRC.end() || found->second == record.offset;
    if (found == firstOffsetByCRC.end()) firstOffsetByCRC.emplace(record.crc, record.offset);
    record.flags = identifies ? PakFormat::kEntryContentCRC : 0;
    if (inMemoryFlag_) record.flags |= PakFormat::kEntryInMemory;
  }

  std::vector<uint8_t> table;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string& name = entries[indices[i]].name;
    const Record& record = records[i];
    // Each record is the name length, the name bytes without a terminator, offset, stored size,
    // original size, CRC and 16-bit flags: 22 bytes plus the name.
    AppendUInt32(table, static_cast<uint32_t>(name.size()));
    table.insert(table.end(), name.begin(), name.end());
    AppendUInt32(table, record.offset);
    AppendUInt32(table, record.storedSize);
    AppendUInt32(table, record.size);
    AppendUInt32(table, record.crc);
    uint8_t flags[2];
    ByteOrder::WriteUInt16LE(flags, record.flags);
    table.insert(table.end(), flags, flags + 2);
  }
  const uint64_t dataOffsetField = PakFormat::kHeaderSize + uint64_t(table.size());
  // Header, table and data must all fit the 32-bit offsets stored in the header and table.
  if (dataOffsetField + dataSize > 0xFFFFFFFFu) return Fail("pack larger than 4 GiB");

  // The filter runs before the table CRC is taken, so the key matches the filtered table. A length
  // change would shift every data offset, so it is refused.
  if (tableFilter_) {
    tableFilter_(table);
    if (dataOffsetField != PakFormat::kHeaderSize + uint64_t(table.size())) {
      return Fail("the table filter must keep the table's length");
    }
  }
  const uint32_t tableCRC = CRC32::Compute(static_cast<uint32_t>(table.size()), table.data(), 0);
  // The key comes from the CRC of the unscrambled table. It goes into the header and scrambles
  // both the table and every blob.
  const uint32_t keyValue = PakFormat::DeriveTableKey(tableCRC, tableKeyVariant_);
  uint8_t key[4];
  PakFormat::KeyToBytes(keyValue, key);
  PakFormat::Scramble(table.data(), static_cast<uint32_t>(table.size()), key, 0);

  pack.assign(PakFormat::kHeaderSize, 0);
  // Versions below kFirstSelectableVersion put the zlib kind in the header byte, although
  // CheckSettings holds their entries to NRV2B.
  const uint8_t compression =
      version_ < PakFormat::kFirstSelectableVersion ? uint8_t(PakFormat::kCompressionZLib) : compression_;
  pack[0] = PakFormat::MakeHeaderByte(version_, compression);
  ByteOrder::WriteUInt32LE(&pack[1], PakFormat::kHeaderTag);
  ByteOrder::WriteUInt32LE(&pack[PakFormat::kKeyOffset], keyValue);
  ByteOrder::WriteUInt32LE(&pack[PakFormat::kEntryCountOffset], static_cast<uint32_t>(records.size()));
  ByteOrder::WriteUInt32LE(&pack[PakFormat::kDataOffsetOffset], static_cast<uint32_t>(dataOffsetField));
  pack.reserve(dataOffsetField + dataSize);
  pack.insert(pack.end(), table.begin(), table.end());
  // Each blob is scrambled once, in place, with a phase set by version, data start and its offset,
  // so entries sharing it read the same bytes. GetScrambledLength decides, from kept, how many
  // bytes are scrambled.
  for (size_t b = 0; b < blobs.size(); ++b) {
    std::vector<uint8_t>& blob = blobs[b];
    const uint32_t phase =
        PakFormat::GetEntryKeyPhase(version_, static_cast<uint32_t>(dataOffsetField), blobOffsets[b]);
    const uint32_t length = PakFormat::GetScrambledLength(blobKept[b], static_cast<uint32_t>(blob.size()));
    PakFormat::Scramble(blob.data(), length, key, phase);
    pack.insert(pack.end(), blob.begin(), blob.end());
  }
  return true;
}

bool PakWriter::Build(std::vector<uint8_t>& pack) {
  std::vector<Entry> prepared;
  if (!PrepareEntries(prepared)) return false;
  std::vector<size_t> indices(prepared.size());
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = i;
  // All entries go into one pack, in the order they were added.
  return BuildRange(prepared, indices, pack);
}

bool PakWriter::BuildParts(uint64_t maxPartBytes, std::vector<std::vector<uint8_t>>& parts) {
  parts.clear();
  std::vector<Entry> prepared;
  if (!PrepareEntries(prepared)) return false;
  if (maxPartBytes == 0) return Fail("part size must not be 0");

  // Units that must stay in one part: a plug-in folder with its manifest, or
  // a single entry.
  std::vector<std::string> pluginFolders;
  // Each manifest's folder plus '/' marks a plug-in whose entries must share a part.
  for (const Entry& entry : prepared) {
    if (PakFormat::IsManifestName(entry.name.data(), static_cast<uint32_t>(entry.name.size()))) {
      pluginFolders.push_back(FolderOf(entry.name) + "/");
    }
  }
  std::vector<bool> assigned(prepared.size(), false);
  std::vector<std::vector<size_t>> units;
  for (size_t i = 0; i < prepared.size(); ++i) {
    if (assigned[i]) continue;
    std::string folder;
    // When folders nest, the last matching one in manifest order is used.
    for (const std::string& candidate : pluginFolders) {
      if (prepared[i].name.compare(0, candidate.size(), candidate) == 0) folder = candidate;
    }
    std::vector<size_t> unit;
    // A unit starts at its first unassigned entry and gathers the later entries of its folder,
    // even with other entries between them.
    for (size_t j = i; j < prepared.size(); ++j) {
      if (assigned[j]) continue;
      if (j == i || (!folder.empty() && prepared[j].name.compare(0, folder.size(), folder) == 0)) {
        unit.push_back(j);
        assigned[j] = true;
      }
    }
    units.push_back(std::move(unit));
  }

  // Starting with one empty part means an empty entry list still yields parts[0], the main pack.
  std::vector<std::vector<size_t>> partIndices(1);
  uint64_t partBytes = 0;
  for (const std::vector<size_t>& unit : units) {
    uint64_t unitBytes = 0;
    // An estimate: content, name and the 22-byte table record. Compression and the header are not
    // counted, hence "about".
    for (size_t i : unit) unitBytes += prepared[i].content.size() + prepared[i].name.size() + 22;
    // A new part starts only when the current one is non-empty and would overflow. With a limit of
    // 1000, units of 600, 300 and 200 bytes give parts {600, 300} and {200}, and a unit over the
    // limit gets its own part.
    if (!partIndices.back().empty() && partBytes + unitBytes > maxPartBytes) {
      partIndices.emplace_back();
      partBytes = 0;
    }
    partIndices.back().insert(partIndices.back().end(), unit.begin(), unit.end());
    partBytes += unitBytes;
  }
  parts.resize(partIndices.size());
  for (size_t p = 0; p < partIndices.size(); ++p) {
    if (!BuildRange(prepared, partIndices[p], parts[p])) return false;
  }
  return true;
}

bool PakWriter::WriteFile(const std::string& path, const std::vector<uint8_t>& pack, uint32_t baseOffset,
                          std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  static const uint8_t kZeros[4096] = {};
  // Zeros go out in 4096-byte chunks: a baseOffset of 10000 writes 4096, 4096 and 1808.
  for (uint32_t left = baseOffset; ok && left;) {
    const uint32_t n = left < sizeof(kZeros) ? left : uint32_t(sizeof(kZeros));
    ok = std::fwrite(kZeros, 1, n, file) == n;
    left -= n;
  }
  if (ok && !pack.empty()) ok = std::fwrite(pack.data(), 1, pack.size(), file) == pack.size();
  // fclose flushes buffered bytes, so its failure also means an incomplete file.
  if (std::fclose(file) != 0) ok = false;
  if (!ok && error) *error = "cannot write " + path;
  return ok;
}

std::string PakWriter::GetPartPath(const std::string& packPath, uint32_t part) {
  char suffix[16];
  // "%02u" pads to two digits and grows past them: part 7 gives "h07", part 123 gives "h123". A
  // path shorter than three characters is kept whole, and the suffix is appended.
  std::snprintf(suffix, sizeof(suffix), "h%02u", part);
  const std::string base = packPath.size() >= 3 ? packPath.substr(0, packPath.size() - 3) : packPath;
  return base + suffix;
}

}  // namespace EngineCore
}  // namespace Mirovia
