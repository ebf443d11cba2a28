/*
 * An in-memory file built on the engine's Buffer. OpenForReading fills the buffer from the first
 * source that answers: the file manager's loaded copy, then mounted packs, then the read hook,
 * then the disk and paths below the home directory. For a streamed open, it loads one chunk and
 * registers the file so the manager can fill in the rest. OpenForWriting collects writes in the
 * buffer, and Close saves them to disk. Reads and writes go through a cursor and can be binary
 * (fixed little-endian fields) or text (numbers as decimal text, strings split by separators).
 * Errors set a sticky flag that only reopening clears. Reads past the end come back zeroed and
 * move the cursor to the end.
 */
#include "LowLevel/Core/File.h"

#include "LowLevel/Core/ByteOrder.h"
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/Compression.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/FileUtils.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Quaternion.h"
#include "LowLevel/Core/Vector2.h"
#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// The hooks are process-wide: setting one replaces it for every File, and no lock guards these
// pointers.
File::ReadHook gReadHook = nullptr;
void* gReadHookUserData = nullptr;
File::CloseHook gCloseHook = nullptr;
void* gCloseHookUserData = nullptr;

// ---------------------------------------------------------------------------
// File manager link: its loaded files, its mounted packs and its filling of
// streamed files. Without a file manager none of them exists.

FileManager* GetFileManager() { return Kernel::GetInstance()->GetFileManager(); }

bool HasFileManager() { return GetFileManager() != nullptr; }

// A loaded copy is complete, so it is copied whole even for a streamed open.
bool CopyLoadedFile(const String& path, Buffer& out, uint32_t& sourceSize) {
  FileManager* manager = GetFileManager();
  if (!manager) return false;
  const FileManager::FileEntry* entry = manager->GetLoadedFile(path);
  // An entry marked failed counts as absent, so the search moves on to packs, the hook and the
  // disk.
  if (!entry || entry->HasFlags(FileManager::kEntryFailed)) return false;
  const Buffer& content = entry->content;
  // Clears the buffer first, so the copy replaces earlier content instead of appending to it.
  out.SetSize(0);
  if (!out.AppendBytes(content.GetSize(), content.GetData())) return false;
  sourceSize = content.GetSize();
  return true;
}

// Reads count bytes (0: all) of a pack entry from offset; the pack may
// rename path to the name it answered for.
bool ReadFromPacks(String& path, Buffer& out, uint32_t& sourceSize, uint32_t offset, uint32_t count) {
  FileManager* manager = GetFileManager();
  return manager && manager->ReadFromPaks(path, out, sourceSize, offset, count);
}

uint32_t GetStreamChunkSize() {
  const FileManager* manager = GetFileManager();
  return manager ? manager->GetStreamChunkSize() : File::kDefaultStreamChunkSize;
}

void AddStreamingFile(File* file) {
  if (FileManager* manager = GetFileManager()) manager->AddStreamingFile(file);
}

void RemoveStreamingFile(File* file) {
  if (FileManager* manager = GetFileManager()) manager->RemoveStreamingFile(file);
}

void UnloadFile(const String& path) {
  if (FileManager* manager = GetFileManager()) manager->UnloadFile(path);
}

uint32_t FileExistsInPacks(const String& path) {
  const FileManager* manager = GetFileManager();
  return manager ? manager->FileExistsInPaks(path) : 0;
}

// Only a manager with a memory budget keeps files it did not read itself.
void KeepLoadedFile(const String& path, const Buffer& content) {
  FileManager* manager = GetFileManager();
  // With a budget of 0, the manager keeps only what it loaded itself, and nothing is offered.
  if (manager && manager->GetMemoryBudget() != 0) {
    manager->AllocateFile(path, content.GetSize(), content.GetData(), 1);
  }
}

// ---------------------------------------------------------------------------

// Bytes up to the first NUL, at most count: strings never hold a NUL.
String StringFromBytes(const uint8_t* bytes, uint32_t count) {
  String result;
  if (count == 0) return result;
  // Example: the bytes "ab", NUL, "cd" with count 5 give the string "ab".
  const void* nul = std::memchr(bytes, 0, count);
  const uint32_t length = nul ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - bytes) : count;
  result.AppendData(length, reinterpret_cast<const char*>(bytes));
  return result;
}

}  // namespace

File::File() = default;

// Closing saves any writable file, so a file opened for writing is written to disk when it is
// destroyed.
File::~File() { Close(); }

// ---------------------------------------------------------------------------
// Opening and closing

bool File::OpenForReading(const String& path, bool binary, const char* separators, bool skipSeparators,
                          bool streaming) {
  if (path.IsEmpty()) return false;
  if (open_) {
    // A file already streaming stays as it is and returns true, whatever path is passed.
    if (IsStreaming()) return true;
    Close();
  }

  binary_ = binary ? 1 : 0;
  readOnly_ = 1;
  fromHook_ = 0;
  separators_ = separators;
  skipSeparators_ = skipSeparators ? 1 : 0;
  lastChar_ = 0;
  error_ = 0;
  cursor_ = 0;
  sourceOffset_ = 0;
  sourceSize_ = 0;
  SetStreamFlags(0);
  SetSize(0);
  // Drops any sections left open by an earlier use of this object.
  sections_.RemoveAll(true, true);
  requestedPath_ = path;
  path_ = path;

  bool fromDisk = false;

  // Without a file manager nobody would fill a streamed file: read it whole.
  const bool canStream = streaming && HasFileManager();

  // The sources are tried in this order, and the first that succeeds wins.
  if (CopyLoadedFile(path_, *this, sourceSize_)) open_ = 1;

  if (!open_ && HasFileManager()) {
    // A count of 0 asks the pack for the whole entry; a streamed open asks for only the first
    // chunk.
    const uint32_t count = canStream ? GetStreamChunkSize() : 0;
    if (ReadFromPacks(path_, *this, sourceSize_, sourceOffset_, count)) {
      open_ = 1;
      if (canStream) StartStreaming(kStreamFromPack);
    }
  }

  if (!open_ && gReadHook && OpenThroughReadHook(canStream)) open_ = 1;

  if (!open_) {
    // The disk, under the path as given, then below the home directory.
    SetSize(0);
    // Restored because a pack may have renamed path_, and the hook may have changed the path,
    // offset, size or buffer before a failed attempt.
    path_ = requestedPath_;
    sourceOffset_ = 0;
    sourceSize_ = 0;
    SetStreamFlags(0);
    if (LoadFromDisk(requestedPath_, canStream) || TryHomeDirectoryPaths(canStream)) {
      open_ = 1;
      fromDisk = true;
      if (canStream) StartStreaming(kStreamFromDisk);
    }
  }

  // Only a whole read from disk is offered to the manager, and only when the kernel's mode byte is
  // 1. Streamed and pack-loaded content is not offered.
  if (open_ && fromDisk && !canStream && Kernel::GetInstance()->GetModeByte() == 1) {
    KeepLoadedFile(path_, *this);
  }
  return open_ != 0;
}

void File::StartStreaming(uint8_t sourceFlags) {
  SetStreamFlags(static_cast<uint8_t>(kStreaming | sourceFlags));
  // Moves the source offset past the first chunk, so the next fill continues where the buffer
  // ends. Example: a 65536-byte first chunk from offset 0 resumes at 65536.
  sourceOffset_ += size_;
  // Records that the manager holds this file, so Close withdraws it exactly once.
  handedOver_ = 1;
  AddStreamingFile(this);
}

bool File::OpenThroughReadHook(bool streaming) {
  // Tells the hook whether this is a streamed open (0) or a whole read (1). The value after the
  // call is above 0 once content is available.
  float progress = streaming ? 0.0f : 1.0f;
  bool opened = false;
  // The hook writes into this file's buffer while the file's lock is held.
  lock_.Lock();
  if (gReadHook(path_, *this, progress, sourceOffset_, sourceSize_, gReadHookUserData)) {
    uint8_t flags = streaming ? kStreaming : 0;
    if (progress > 0.0f && path_ != requestedPath_) {
      // The hook named a local file (the cached copy) to read from sourceOffset.
      uint32_t ignored = 0;
      // The copy's own size is ignored, so the source size the hook reported stays in force.
      const bool found = CopyLoadedFile(path_, *this, ignored) || LoadFromDisk(path_, streaming);
      if (found) flags = static_cast<uint8_t>(flags | kStreamFromDisk | kStreamFromHook);
      // A streamed open succeeds even before the local copy exists, because later fills can find
      // it.
      opened = found || streaming;
    } else {
      // Either the hook put the content into the buffer itself, or it is still
      // fetching it, which only a streamed open can wait for.
      flags = static_cast<uint8_t>(flags | kStreamFromHook);
      opened = progress > 0.0f || streaming;
    }
    // A failed open clears the streaming bit. fromHook_ is set only when opened, so the close hook
    // runs only for files the read hook actually opened.
    SetStreamFlags(opened ? flags : static_cast<uint8_t>(flags & ~kStreaming));
    fromHook_ = opened ? 1 : 0;
  }
  lock_.Unlock();
  // Open before the file manager sees it, and outside the file's lock: the
  // manager's list lock comes first.
  if (opened) open_ = 1;
  // Passes only the source bits; StartStreaming adds kStreaming itself.
  if (opened && streaming) StartStreaming(static_cast<uint8_t>(GetStreamFlags() & ~kStreaming));
  return opened;
}

bool File::LoadFromDisk(const String& path, bool streaming) {
  // A whole read takes the source size from the buffer. A streamed read loads one chunk from
  // sourceOffset_ and asks the disk for the file's full size.
  if (!FileUtils::FileExists(path)) return false;
  if (!streaming) {
    if (!LoadFromFile(path.GetBuffer(), sourceOffset_, 0)) return false;
    sourceSize_ = size_;
    return true;
  }
  if (!LoadFromFile(path.GetBuffer(), sourceOffset_, GetStreamChunkSize())) return false;
  uint32_t fileSize = 0;
  FileUtils::GetFileSize(path, fileSize);
  sourceSize_ = fileSize;
  return true;
}

bool File::TryHomeDirectoryPaths(bool streaming) {
  const String& home = Kernel::GetInstance()->GetHomeDirectory();
  if (home.IsEmpty()) return false;
  // If the requested path does not contain the home directory, the home directory is prefixed:
  // home "/h/" and "data/a.bin" try "/h/data/a.bin". If it does contain it, directories after it
  // are dropped one at a time: "/h/x/data/a.bin" tries "/h/data/a.bin", then "/h/a.bin".
  const uint32_t at = requestedPath_.FindFirst(home.GetBuffer());
  if (at == String::kNoPosition) {
    String candidate = home;
    candidate += requestedPath_;
    if (!LoadFromDisk(candidate, streaming)) return false;
    path_ = candidate;
    return true;
  }
  // Drop one leading directory after the home directory at a time.
  const char* rest = requestedPath_.GetBuffer() + at + home.GetCharacterCount();
  for (const char* slash = std::strchr(rest, '/'); slash; slash = std::strchr(rest, '/')) {
    rest = slash + 1;
    String candidate = home;
    candidate += rest;
    if (LoadFromDisk(candidate, streaming)) {
      path_ = candidate;
      return true;
    }
  }
  return false;
}

bool File::OpenForWriting(const String& path, bool binary, uint32_t initialCapacity) {
  if (open_) Close();
  binary_ = binary ? 1 : 0;
  readOnly_ = 0;
  fromHook_ = 0;
  lastChar_ = 0;
  error_ = 0;
  cursor_ = 0;
  sourceOffset_ = 0;
  sourceSize_ = 0;
  SetStreamFlags(0);
  SetSize(0);
  sections_.RemoveAll(true, true);
  path_ = path;

  // A refused reservation only means the buffer grows later.
  uint32_t capacity = initialCapacity;
  // Up to eight attempts, halving each time. Example: 1 MiB falls back to 512 KiB, 256 KiB and so
  // on, down to 8 KiB.
  for (int attempt = 0; attempt < 8 && capacity != 0; ++attempt) {
    if (Reserve(capacity)) break;
    capacity /= 2;
  }

  // Drops the manager's loaded copy, so a later open cannot return content that predates this
  // write.
  UnloadFile(path_);
  open_ = FileUtils::CreateStorageFile(FileUtils::kStorageGeneral, path_) ? 1 : 0;
  // If the storage file cannot be created, the buffer reserved above is released again.
  if (!open_) Reallocate(0);
  return open_ != 0;
}

void File::Close() {
  if (!open_) return;
  // Withdrawn even when the manager already ended the stream: once this
  // returns its worker no longer holds the file.
  SetStreamFlags(static_cast<uint8_t>(GetStreamFlags() & ~kStreaming));
  if (handedOver_) {
    RemoveStreamingFile(this);
    handedOver_ = 0;
  }
  // The save and release happen under the same lock the read hook fills the buffer under.
  lock_.Lock();
  // Only writable files are saved. A failed save is only logged; the file is still closed and its
  // buffer released.
  if (!readOnly_ && !SaveToFile(path_.GetBuffer())) {
    Log::WarningF(kLogLoadSave, "Could not write file '%s'", path_.GetBuffer());
  }
  Reallocate(0);
  // The close hook receives the final path, which may be the local copy the read hook named.
  if (fromHook_ && gCloseHook) gCloseHook(path_, gCloseHookUserData);
  open_ = 0;
  sections_.RemoveAll(true, true);
  lock_.Unlock();
  cursor_ = 0;
}

bool File::FindInPackFiles(const String& path) { return FileExistsInPacks(path) != 0; }

void File::SetReadHook(ReadHook hook, void* userData) {
  gReadHook = hook;
  gReadHookUserData = userData;
}

void File::SetCloseHook(CloseHook hook, void* userData) {
  gCloseHook = hook;
  gCloseHookUserData = userData;
}

bool File::CallReadHook(String& path, Buffer& buffer, float& progress, uint32_t& sourceOffset,
                        uint32_t& sourceSize) {
  if (!gReadHook) return false;
  return gReadHook(path, buffer, progress, sourceOffset, sourceSize, gReadHookUserData);
}

// Clamps to the end. Example: position 100 in a 40-byte buffer gives 40.
void File::SetCursor(uint32_t position) { cursor_ = position < size_ ? position : size_; }

// ---------------------------------------------------------------------------
// Raw access

void File::Fail() {
  error_ = 1;
  // Moving the cursor to the end makes every later read fail as well, so one short read spoils the
  // rest of the file.
  if (cursor_ < size_) cursor_ = size_;
}

bool File::WriteRaw(const void* source, uint32_t byteCount) {
  if (byteCount == 0) return true;
  // Computed in 64 bits, so a cursor near 4 GiB cannot wrap: 0xFFFFFFF0 plus 0x20 is refused
  // instead of writing at 0x10.
  const uint64_t end = uint64_t{cursor_} + byteCount;
  if (end > UINT32_MAX) {
    error_ = 1;
    return false;
  }
  if (!ReserveGrowing(end)) {
    error_ = 1;
    return false;
  }
  if (!WriteBytesAt(byteCount, source, cursor_)) {
    error_ = 1;
    return false;
  }
  cursor_ += byteCount;
  return true;
}

bool File::ReadRaw(void* destination, uint32_t byteCount) {
  if (byteCount == 0) return true;
  // All or nothing: if fewer bytes remain than requested, none are copied, the destination is
  // zeroed and the file fails.
  if (byteCount <= GetRemainingSize()) {
    std::memcpy(destination, data_ + cursor_, byteCount);
    cursor_ += byteCount;
    return true;
  }
  std::memset(destination, 0, byteCount);
  Fail();
  return false;
}

File& File::WriteBytes(const void* source, uint32_t elementSize, uint32_t count) {
  if (!source || elementSize == 0 || count == 0) return *this;
  // Example: 65536 elements of 65536 bytes make 2^32, which exceeds 32 bits. The error flag is set
  // and nothing is written.
  const uint64_t total = uint64_t{elementSize} * count;
  if (total > UINT32_MAX) {
    error_ = 1;
    return *this;
  }
  WriteRaw(source, static_cast<uint32_t>(total));
  return *this;
}

File& File::ReadBytes(void* destination, uint32_t elementSize, uint32_t count) {
  if (!destination || elementSize == 0 || count == 0) return *this;
  const uint64_t total = uint64_t{elementSize} * count;
  const uint32_t remaining = GetRemainingSize();
  // Unlike ReadRaw, copies whatever remains and zeroes only the missing tail.
  const uint32_t copied = total < remaining ? static_cast<uint32_t>(total) : remaining;
  if (copied) std::memcpy(destination, data_ + cursor_, copied);
  cursor_ += copied;
  if (copied < total) {
    // Only possible for a total the destination really holds.
    std::memset(static_cast<uint8_t*>(destination) + copied, 0, static_cast<size_t>(total - copied));
    Fail();
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Compressed blocks

File& File::WriteCompressed(const void* source, uint32_t elementSize, uint32_t count) {
  if (!source || elementSize == 0 || count == 0) return *this;
  const uint64_t total = uint64_t{elementSize} * count;
  // Example: 100000 bytes get a 100132-byte scratch buffer. If compression fails or the buffer
  // cannot be allocated, the size word is 0 and no data follows.
  const uint64_t scratchSize = total + total / 1000 + 32;
  uint32_t compressedSize = 0;
  uint8_t* scratch = nullptr;
  if (scratchSize <= UINT32_MAX) {
    scratch = static_cast<uint8_t*>(MIROVIA_ALLOC(static_cast<uint32_t>(scratchSize), kMemoryGeneral));
  }
  if (scratch) {
    compressedSize = static_cast<uint32_t>(scratchSize);
    if (!Compression::CompressZLib(source, static_cast<uint32_t>(total), scratch, compressedSize)) {
      compressedSize = 0;
    }
  }
  uint8_t sizeBytes[4];
  ByteOrder::WriteUInt32LE(sizeBytes, compressedSize);
  WriteRaw(sizeBytes, 4);
  if (compressedSize) WriteRaw(scratch, compressedSize);
  if (scratch) Memory::Free(scratch, static_cast<uint32_t>(scratchSize));
  return *this;
}

File& File::ReadCompressed(void* destination, uint32_t elementSize, uint32_t count) {
  if (!destination || elementSize == 0 || count == 0) return *this;
  const uint64_t total = uint64_t{elementSize} * count;
  uint8_t sizeBytes[4];
  // The size word is read first, even for an impossible total, so the block can still be skipped.
  const bool haveSize = ReadRaw(sizeBytes, 4);
  if (total > UINT32_MAX) {
    // No destination holds that much: nothing is written into it.
    error_ = 1;
    if (haveSize) {
      const uint32_t skip = ByteOrder::ReadUInt32LE(sizeBytes);
      // Skipping keeps the cursor on the next field after the block.
      if (skip <= GetRemainingSize()) cursor_ += skip; else Fail();
    }
    return *this;
  }
  const uint32_t capacity = static_cast<uint32_t>(total);
  if (!haveSize) {
    // ReadRaw has already failed the file; only the destination needs zeroing.
    std::memset(destination, 0, capacity);
    return *this;
  }
  const uint32_t compressedSize = ByteOrder::ReadUInt32LE(sizeBytes);
  if (compressedSize > GetRemainingSize()) {
    std::memset(destination, 0, capacity);
    Fail();
    return *this;
  }
  uint32_t unpacked = capacity;
  // A stored size of 0 gives zlib an empty stream, which fails, so a block whose compression
  // failed reads back zeroed with the error set.
  if (!Compression::DecompressZLib(data_ + cursor_, compressedSize, destination, unpacked)) {
    std::memset(destination, 0, capacity);
    error_ = 1;
  } else if (unpacked < capacity) {
    std::memset(static_cast<uint8_t*>(destination) + unpacked, 0, capacity - unpacked);
    error_ = 1;
  }
  // The cursor advances by the stored size even when decompression fails, so the following fields
  // stay aligned.
  cursor_ += compressedSize;
  return *this;
}

// ---------------------------------------------------------------------------
// Sections. Their size fields are raw little-endian words in both modes, so
// the patch lands exactly on the placeholder.

bool File::BeginWriteSection() {
  // The section starts at its own size field. Sections nest and must end in the reverse order of
  // their start.
  sections_.Add(Section{cursor_, 0});
  uint8_t placeholder[4] = {0, 0, 0, 0};
  WriteRaw(placeholder, 4);
  return true;
}

bool File::EndWriteSection() {
  const uint32_t count = sections_.GetCount();
  if (count == 0) return false;
  Section section = sections_[count - 1];
  const uint64_t body = uint64_t{section.start} + 4;
  // Example: a section started at 10 with the cursor at 30 has a 16-byte body (30 - 14). A cursor
  // below the body gives 0.
  section.size = cursor_ >= body ? static_cast<uint32_t>(cursor_ - body) : 0;
  // Moves back onto the placeholder to patch it, then past the body.
  cursor_ = section.start;
  uint8_t sizeBytes[4];
  ByteOrder::WriteUInt32LE(sizeBytes, section.size);
  WriteRaw(sizeBytes, 4);
  const uint64_t end = body + section.size;
  cursor_ = end < size_ ? static_cast<uint32_t>(end) : size_;
  sections_.RemoveAt(count - 1);
  return true;
}

bool File::BeginReadSection() {
  const uint32_t start = cursor_;
  // A section may not end past the one that holds it.
  uint64_t limit = size_;
  if (const uint32_t count = sections_.GetCount()) {
    const Section& outer = sections_[count - 1];
    const uint64_t outerEnd = uint64_t{outer.start} + 4 + outer.size;
    if (outerEnd < limit) limit = outerEnd;
  }
  uint8_t sizeBytes[4];
  if (uint64_t{start} + 4 > limit || !ReadRaw(sizeBytes, 4)) {
    error_ = 1;
    // Failing moves the cursor to the limit, so the reader skips the damaged section rather than
    // parsing inside it.
    cursor_ = static_cast<uint32_t>(limit > start ? limit : start);
    return false;
  }
  const uint32_t size = ByteOrder::ReadUInt32LE(sizeBytes);
  if (uint64_t{start} + 4 + size > limit) {
    error_ = 1;
    cursor_ = static_cast<uint32_t>(limit);
    return false;
  }
  // An Add result of UINT32_MAX is treated as failure to record the section.
  if (sections_.Add(Section{start, size}) == UINT32_MAX) {
    error_ = 1;
    return false;
  }
  return true;
}

bool File::EndReadSection() {
  const uint32_t count = sections_.GetCount();
  if (count == 0) return false;
  const Section section = sections_[count - 1];
  const uint64_t end = uint64_t{section.start} + 4 + section.size;
  // Jumps to the section's end however much was read, so unknown trailing fields are skipped.
  cursor_ = end < size_ ? static_cast<uint32_t>(end) : size_;
  sections_.RemoveAt(count - 1);
  return true;
}

uint32_t File::GetSectionSize() const {
  const uint32_t count = sections_.GetCount();
  // 0 when no section is open.
  return count ? sections_[count - 1].size : 0;
}

// ---------------------------------------------------------------------------
// Text helpers

void File::WriteText(const char* format, ...) {
  char text[kTextNumberLength * 2];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (length <= 0) return;
  // Output longer than the buffer is cut to its size minus one; a format error writes nothing.
  const uint32_t count = static_cast<uint32_t>(length) < sizeof(text) ? static_cast<uint32_t>(length)
                                                                      : static_cast<uint32_t>(sizeof(text) - 1);
  WriteRaw(text, count);
}

uint32_t File::PeekNumberText(char* scratch) {
  while (cursor_ < size_ && std::isspace(data_[cursor_])) ++cursor_;
  uint32_t length = GetRemainingSize();
  if (length > kTextNumberLength - 1) length = kTextNumberLength - 1;
  if (length) std::memcpy(scratch, data_ + cursor_, length);
  scratch[length] = 0;
  return length;
}

bool File::ReadTextInteger(int64_t& value) {
  char scratch[kTextNumberLength];
  value = 0;
  if (PeekNumberText(scratch) == 0) {
    Fail();
    return false;
  }
  char* end = scratch;
  const long long parsed = std::strtoll(scratch, &end, 10);
  if (end == scratch) {
    error_ = 1;
    return false;
  }
  value = parsed;
  // Only the characters the parser used are consumed. Example: "  42 7" leaves the cursor on " 7",
  // and the next read skips that blank.
  cursor_ += static_cast<uint32_t>(end - scratch);
  return true;
}

bool File::ReadTextFloat(float& value) {
  char scratch[kTextNumberLength];
  value = 0.0f;
  if (PeekNumberText(scratch) == 0) {
    Fail();
    return false;
  }
  char* end = scratch;
  const float parsed = std::strtof(scratch, &end);
  if (end == scratch) {
    error_ = 1;
    return false;
  }
  value = parsed;
  cursor_ += static_cast<uint32_t>(end - scratch);
  return true;
}

bool File::IsSeparator(uint8_t c) const {
  const char* set = separators_.GetBuffer();
  // A NUL byte is never a separator; strchr would otherwise match the string's own terminator.
  return c != 0 && std::strchr(set, c) != nullptr;
}

// ---------------------------------------------------------------------------
// Values

namespace {

int32_t ClampToInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

File& File::WriteInt32(int32_t value) {
  if (!binary_) {
    WriteText("%d", value);
    return *this;
  }
  uint8_t bytes[4];
  ByteOrder::WriteUInt32LE(bytes, static_cast<uint32_t>(value));
  WriteRaw(bytes, 4);
  return *this;
}

File& File::WriteInt32(uint32_t value) {
  if (!binary_) {
    WriteText("%u", value);
    return *this;
  }
  // In binary form the unsigned value is stored with the same 32 bits as the signed one.
  return WriteInt32(static_cast<int32_t>(value));
}

File& File::ReadInt32(int32_t& value) {
  if (!binary_) {
    int64_t parsed = 0;
    ReadTextInteger(parsed);
    // Out-of-range text saturates. Example: "3000000000" reads as INT32_MAX.
    value = ClampToInt32(parsed);
    return *this;
  }
  uint8_t bytes[4];
  ReadRaw(bytes, 4);
  value = static_cast<int32_t>(ByteOrder::ReadUInt32LE(bytes));
  return *this;
}

File& File::ReadInt32(uint32_t& value) {
  if (!binary_) {
    int64_t parsed = 0;
    ReadTextInteger(parsed);
    // Negative text is clamped to int32 and then reinterpreted: "-5" gives 4294967291. Values
    // above UINT32_MAX saturate.
    value = parsed < 0 ? static_cast<uint32_t>(ClampToInt32(parsed))
                       : (parsed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(parsed));
    return *this;
  }
  uint8_t bytes[4];
  ReadRaw(bytes, 4);
  value = ByteOrder::ReadUInt32LE(bytes);
  return *this;
}

File& File::WriteUInt16(uint16_t value) {
  if (!binary_) {
    WriteText("%d", value);
    return *this;
  }
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  WriteRaw(bytes, 2);
  return *this;
}

File& File::ReadUInt16(uint16_t& value) {
  if (!binary_) {
    int64_t parsed = 0;
    ReadTextInteger(parsed);
    // Clamped to int32 and then truncated to 16 bits. Example: "70000" gives 4464.
    value = static_cast<uint16_t>(ClampToInt32(parsed));
    return *this;
  }
  uint8_t bytes[2];
  ReadRaw(bytes, 2);
  value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return *this;
}

File& File::WriteInt16(int16_t value) {
  if (!binary_) {
    WriteText("%d", value);
    return *this;
  }
  return WriteUInt16(static_cast<uint16_t>(value));
}

File& File::ReadInt16(int16_t& value) {
  if (!binary_) {
    int64_t parsed = 0;
    ReadTextInteger(parsed);
    value = static_cast<int16_t>(ClampToInt32(parsed));
    return *this;
  }
  uint16_t bits = 0;
  ReadUInt16(bits);
  value = static_cast<int16_t>(bits);
  return *this;
}

File& File::WriteUInt8(uint8_t value) {
  // In text mode a zero byte is dropped, so a NUL never enters the text.
  if (!binary_ && value == 0) return *this;
  WriteRaw(&value, 1);
  return *this;
}

File& File::ReadUInt8(uint8_t& value) {
  if (cursor_ < size_) {
    value = data_[cursor_++];
  } else {
    // The end of the data reads as 255, as a text reader expects.
    value = 255;
    error_ = 1;
  }
  // lastChar_ holds the last byte read, including the 255 returned at the end.
  lastChar_ = value;
  return *this;
}

File& File::WriteInt8(int8_t value) { return WriteUInt8(static_cast<uint8_t>(value)); }

File& File::ReadInt8(int8_t& value) {
  uint8_t byte = 0;
  ReadUInt8(byte);
  value = static_cast<int8_t>(byte);
  return *this;
}

File& File::WriteFloat(float value) {
  if (!binary_) {
    // Text keeps three decimals, so 1.23456 is written as "1.235" and does not read back exactly.
    WriteText("%.3f", static_cast<double>(value));
    return *this;
  }
  uint8_t bytes[4];
  ByteOrder::WriteUInt32LE(bytes, ByteOrder::FloatToBits(value));
  WriteRaw(bytes, 4);
  return *this;
}

File& File::ReadFloat(float& value) {
  if (!binary_) {
    ReadTextFloat(value);
    return *this;
  }
  uint8_t bytes[4];
  ReadRaw(bytes, 4);
  value = ByteOrder::BitsToFloat(ByteOrder::ReadUInt32LE(bytes));
  return *this;
}

namespace {

// Text mode puts one blank between components and none after.
void WriteFloats(File& file, const float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (i && !file.IsBinary()) file.WriteBytes(" ", 1, 1);
    file.WriteFloat(values[i]);
  }
}

void ReadFloats(File& file, float* values, uint32_t count) {
  // No blank is read explicitly; each text float read skips leading whitespace itself.
  for (uint32_t i = 0; i < count; ++i) file.ReadFloat(values[i]);
}

}  // namespace

File& File::WriteVector2(const Vector2& value) {
  const float values[2] = {value.x, value.y};
  WriteFloats(*this, values, 2);
  return *this;
}

File& File::ReadVector2(Vector2& value) {
  float values[2];
  ReadFloats(*this, values, 2);
  value.x = values[0];
  value.y = values[1];
  return *this;
}

File& File::WriteVector3(const Vector3& value) {
  const float values[3] = {value.x, value.y, value.z};
  WriteFloats(*this, values, 3);
  return *this;
}

File& File::ReadVector3(Vector3& value) {
  float values[3];
  ReadFloats(*this, values, 3);
  value.x = values[0];
  value.y = values[1];
  value.z = values[2];
  return *this;
}

File& File::WriteVector4(const float value[4]) {
  WriteFloats(*this, value, 4);
  return *this;
}

File& File::ReadVector4(float value[4]) {
  ReadFloats(*this, value, 4);
  return *this;
}

File& File::WriteQuaternion(const Quaternion& value) {
  const float values[4] = {value.x, value.y, value.z, value.w};
  WriteFloats(*this, values, 4);
  return *this;
}

File& File::ReadQuaternion(Quaternion& value) {
  float values[4];
  ReadFloats(*this, values, 4);
  value.x = values[0];
  value.y = values[1];
  value.z = values[2];
  value.w = values[3];
  return *this;
}

File& File::WriteColor(uint32_t rgba) {
  // Text stores the colour as a signed decimal: 0xFF000000 becomes "-16777216".
  if (!binary_) return WriteInt32(static_cast<int32_t>(rgba));
  // Binary colours go high byte first, unlike the little-endian integers. Example: 0x11223344 is
  // stored as 11 22 33 44.
  const uint8_t bytes[4] = {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                            static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
  WriteRaw(bytes, 4);
  return *this;
}

File& File::ReadColor(uint32_t& rgba) {
  if (!binary_) {
    int32_t value = 0;
    ReadInt32(value);
    rgba = static_cast<uint32_t>(value);
    return *this;
  }
  uint8_t bytes[4];
  ReadRaw(bytes, 4);
  rgba = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  return *this;
}

File& File::WriteParamBlock(const ParamBlock& block) {
  // The field order here must match ReadParamBlock: two bytes, one 16-bit word, then four floats.
  WriteUInt8(block.byte0);
  WriteUInt8(block.byte1);
  WriteUInt16(block.word);
  WriteFloats(*this, block.values, 4);
  return *this;
}

File& File::ReadParamBlock(ParamBlock& block) {
  ReadUInt8(block.byte0);
  ReadUInt8(block.byte1);
  ReadUInt16(block.word);
  ReadFloats(*this, block.values, 4);
  return *this;
}

File& File::WriteString(const String& value) {
  const uint32_t length = value.GetCharacterCount();
  // Only binary strings carry a length prefix; text strings are delimited only by the separators
  // on reading.
  if (binary_) WriteInt32(length);
  WriteRaw(value.GetBuffer(), length);
  return *this;
}

File& File::ReadString(String& value) {
  value.Empty();
  if (binary_) {
    uint8_t lengthBytes[4];
    if (!ReadRaw(lengthBytes, 4)) return *this;
    const uint32_t length = ByteOrder::ReadUInt32LE(lengthBytes);
    // The claimed length is checked against the remaining bytes before anything is copied. A NUL
    // inside still ends the string early, although the cursor passes all the bytes.
    if (length > GetRemainingSize()) {
      Fail();
      return *this;
    }
    value = StringFromBytes(data_ + cursor_, length);
    cursor_ += length;
    return *this;
  }

  if (skipSeparators_) {
    while (cursor_ < size_ && IsSeparator(data_[cursor_])) ++cursor_;
  }
  if (cursor_ >= size_) {
    error_ = 1;
    return *this;
  }
  const uint32_t start = cursor_;
  if (separators_.IsEmpty()) {
    // With no separators, the string is the rest of the buffer.
    cursor_ = size_;
    value = StringFromBytes(data_ + start, cursor_ - start);
    return *this;
  }
  while (cursor_ < size_ && !IsSeparator(data_[cursor_])) ++cursor_;
  value = StringFromBytes(data_ + start, cursor_ - start);
  if (cursor_ < size_) ++cursor_;  // the separator
  return *this;
}

}  // namespace EngineCore
}  // namespace Mirovia
