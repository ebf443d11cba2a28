/*
 * Implements Buffer's exact-size storage, its byte editing within size and capacity, pattern
 * search, XOR and stdio loading and saving. Reallocate is where storage changes: it takes a block
 * through the virtual AllocateStorage, copies the kept bytes and releases the old block.
 * EnsureCapacity takes 64-bit sums so that size plus count cannot wrap. The two free stdio helpers
 * supply LoadFromStream with the stream size and with reads at absolute offsets.
 */
#include "LowLevel/Core/Buffer.h"

#include <algorithm>
#include <cstring>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

namespace {

constexpr uint32_t kHeaderSize = Memory::kCountHeaderSize;

void WarnOutOfMemory(uint64_t byteCount) {
  Log::WarningF(kLogNone, "Not enough memory to allocate buffer (%llu bytes requested)",
                static_cast<unsigned long long>(byteCount));
}

}  // namespace

// The members start empty from their initialisers, so the assignment's ReleaseStorage sees no
// block.
Buffer::Buffer(const Buffer& other) { *this = other; }

Buffer::~Buffer() { ReleaseStorage(); }

Buffer& Buffer::operator=(const Buffer& other) {
  if (this == &other) return *this;
  // When the sizes differ the old block is dropped and AppendBytes allocates other's size. When
  // they match, zeroing the size keeps the block and the bytes are copied into it.
  if (size_ != other.size_) {
    ReleaseStorage();
  } else {
    size_ = 0;
  }
  AppendBytes(other.size_, other.data_);
  return *this;
}

bool Buffer::AllocateStorage(uint8_t*& outData, uint32_t byteCount) {
  outData = nullptr;
  if (byteCount == 0) return true;
  uint32_t blockSize = 0;
  if (!Memory::ComputeBlockSize(byteCount, 1, kHeaderSize, blockSize)) return false;
  auto* block = static_cast<uint8_t*>(MIROVIA_ALLOC(blockSize, kMemoryBuffers));
  if (!block) return false;
  *reinterpret_cast<uint32_t*>(block) = byteCount;
  outData = block + kHeaderSize;
  return true;
}

void Buffer::ReleaseStorage() {
  if (data_) Memory::Free(data_ - kHeaderSize, capacity_ + kHeaderSize);
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

bool Buffer::EnsureCapacity(uint64_t needed) {
  if (needed <= capacity_) return true;
  if (needed > UINT32_MAX) {
    WarnOutOfMemory(needed);
    return false;
  }
  return Reallocate(static_cast<uint32_t>(needed));
}

bool Buffer::Reserve(uint32_t byteCount) {
  if (byteCount == 0 || capacity_ >= byteCount) return true;
  return Reallocate(byteCount);
}

bool Buffer::ReserveGrowing(uint64_t byteCount, uint32_t minimumCapacity) {
  if (byteCount <= capacity_) return true;
  if (byteCount > UINT32_MAX) return false;
  // Capacity 100, request 150, minimum 0: wanted is 200, so Reserve(200) is tried first and
  // Reserve(150) only if that is refused.
  uint64_t wanted = std::max<uint64_t>(uint64_t{capacity_} * 2, minimumCapacity);
  if (wanted < byteCount) wanted = byteCount;
  if (wanted > UINT32_MAX) wanted = UINT32_MAX;
  if (wanted > byteCount && Reserve(static_cast<uint32_t>(wanted))) return true;
  return Reserve(static_cast<uint32_t>(byteCount));
}

bool Buffer::Reallocate(uint32_t byteCount) {
  if (byteCount == capacity_) return true;
  if (byteCount == 0) {
    ReleaseStorage();
    return true;
  }
  uint8_t* data = nullptr;
  // The null check also catches an override that reports success without storage.
  if (!AllocateStorage(data, byteCount) || !data) {
    WarnOutOfMemory(byteCount);
    return false;
  }
  // Shrinking truncates: size 10 and Reallocate(4) keep 4 bytes. keep is taken before
  // ReleaseStorage because that call zeroes size_.
  const uint32_t keep = std::min(size_, byteCount);
  if (keep) std::memcpy(data, data_, keep);
  ReleaseStorage();
  data_ = data;
  capacity_ = byteCount;
  size_ = keep;
  return true;
}

void Buffer::SetSize(uint32_t byteCount) { size_ = std::min(byteCount, capacity_); }

bool Buffer::AppendBytes(uint32_t byteCount, const void* source) {
  if (byteCount == 0) return true;
  if (!EnsureCapacity(uint64_t{size_} + byteCount)) return false;
  if (source) std::memcpy(data_ + size_, source, byteCount);
  size_ += byteCount;
  return true;
}

bool Buffer::InsertBytes(uint32_t byteCount, const void* source, uint32_t position) {
  // A null source fails for any nonzero count, whatever the position.
  if (!source) return byteCount == 0;
  if (position == size_) return AppendBytes(byteCount, source);
  if (position > size_) return false;
  if (byteCount == 0) return true;
  if (!EnsureCapacity(uint64_t{size_} + byteCount)) return false;
  // The tail moves first (overlapping ranges, hence memmove), then the new bytes fill the gap:
  // "abcd" with "xy" at 1 becomes "axybcd".
  std::memmove(data_ + position + byteCount, data_ + position, size_ - position);
  std::memcpy(data_ + position, source, byteCount);
  size_ += byteCount;
  return true;
}

bool Buffer::InsertSpace(uint32_t byteCount, uint32_t position) {
  if (byteCount == 0) return true;
  if (position > size_) return false;
  if (!EnsureCapacity(uint64_t{size_} + byteCount)) return false;
  if (size_ != 0 && position != size_) {
    std::memmove(data_ + position + byteCount, data_ + position, size_ - position);
  }
  size_ += byteCount;
  return true;
}

bool Buffer::WriteBytesAt(uint32_t byteCount, const void* source, uint32_t position) {
  if (!source) return byteCount == 0;
  if (position == size_) return AppendBytes(byteCount, source);
  // A position past the size is accepted; bytes between the old size and position stay
  // unspecified. end cannot exceed the capacity once EnsureCapacity succeeds, so the cast below
  // keeps it.
  const uint64_t end = uint64_t{position} + byteCount;
  if (!EnsureCapacity(end)) return false;
  if (byteCount) std::memcpy(data_ + position, source, byteCount);
  size_ = std::max(size_, static_cast<uint32_t>(end));
  return true;
}

uint32_t Buffer::FindBytes(uint32_t patternLength, const void* pattern, uint32_t startPosition) const {
  if (!pattern || startPosition >= size_ || size_ < patternLength) return kNotFound;
  if (patternLength == 0) return startPosition;
  const auto* needle = static_cast<const uint8_t*>(pattern);
  const uint32_t last = size_ - patternLength;  // last possible start
  for (uint32_t i = startPosition; i <= last; ++i) {
    // memchr jumps to the next start holding the first pattern byte, and memcmp confirms it.
    // Searching "bc" in "abcbc" from 0 gives last 3, a hit at 1 and a match there.
    const void* hit = std::memchr(data_ + i, needle[0], last - i + 1);
    if (!hit) break;
    i = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data_);
    if (std::memcmp(data_ + i, needle, patternLength) == 0) return i;
  }
  return kNotFound;
}

void Buffer::RemoveFrontBytes(uint32_t byteCount) {
  byteCount = std::min(byteCount, size_);
  if (byteCount == 0) return;
  const uint32_t rest = size_ - byteCount;
  if (rest) std::memmove(data_, data_ + byteCount, rest);
  size_ = rest;
}

bool Buffer::MoveTail(uint32_t newPosition, uint32_t oldPosition) {
  if (oldPosition > size_) return false;
  // Size 10: MoveTail(2, 5) moves 5 bytes to 2 and leaves size 7, while MoveTail(8, 5) needs a
  // capacity of at least 13.
  const uint32_t tail = size_ - oldPosition;
  if (uint64_t{newPosition} + tail > capacity_) return false;
  if (tail && newPosition != oldPosition) std::memmove(data_ + newPosition, data_ + oldPosition, tail);
  size_ = newPosition + tail;
  return true;
}

bool Buffer::SaveToFile(const char* path) const {
  if (!path) return false;
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const size_t written = size_ ? std::fwrite(data_, 1, size_, file) : 0;
  const bool closed = std::fclose(file) == 0;
  return closed && written == size_;
}

bool Buffer::LoadFromFile(const char* path, uint32_t offset, uint32_t byteCount) {
  if (!path) return false;
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  const bool loaded = LoadFromStream(file, offset, byteCount);
  std::fclose(file);
  return loaded;
}

bool Buffer::LoadFromStream(FILE* stream, uint32_t offset, uint32_t byteCount) {
  if (!stream) return false;
  // The size is cleared first, so every early failure leaves an empty buffer.
  size_ = 0;
  const bool wholeRest = byteCount == 0;
  if (wholeRest) {
    // An offset at or past the end leaves nothing to load (and must not wrap
    // into a huge count).
    const uint32_t streamSize = StdioFileGetSize(stream);
    // An empty stream or a failed size query also gives 0 and fails here.
    if (offset >= streamSize) return false;
    byteCount = streamSize - offset;
  }
  if (capacity_ < byteCount && !Reallocate(byteCount)) return false;
  size_ = byteCount;

  uint32_t loaded = 0;
  while (loaded < byteCount) {
    // Offsets past 32 bits cannot be passed to StdioReadAt, so reading stops there.
    if (uint64_t{offset} + loaded > UINT32_MAX) break;
    const uint32_t chunk = std::min(byteCount - loaded, kLoadChunkSize);
    // Reads go in chunks of at most kLoadChunkSize at absolute offsets. A short read resumes where
    // it stopped, and 0 means end of file or error.
    const size_t got = StdioReadAt(data_ + loaded, 1, chunk, stream, offset + loaded);
    if (got == 0) break;
    loaded += static_cast<uint32_t>(got);
  }
  if (loaded == byteCount) return true;

  // Loading the rest of the file fails unless every byte arrived. With an explicit count, a
  // partial read keeps what arrived and trims the size to it.
  if (wholeRest || loaded == 0) {
    ReleaseStorage();
    return !wholeRest;
  }
  size_ = loaded;
  return true;
}

bool Buffer::XorWithKey(uint32_t keyLength, const uint8_t* key, uint32_t position, uint32_t byteCount,
                        uint32_t keyOffset) {
  if (keyLength == 0 || !key || position > size_) return false;
  // A position equal to the size XORs nothing and still succeeds.
  const uint32_t count = std::min(byteCount, size_ - position);
  // keyLength 4 and keyOffset 6 start at key[2], then key[3], key[0] and onwards.
  uint32_t k = keyOffset % keyLength;
  for (uint32_t i = 0; i < count; ++i) {
    data_[position + i] ^= key[k];
    if (++k == keyLength) k = 0;
  }
  return true;
}

uint32_t StdioFileGetSize(FILE* stream) {
  if (!stream) return 0;
  // The current position is saved, the stream is sought to its end to read the size there, and the
  // position is then restored.
  const long position = std::ftell(stream);
  if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(stream);
  std::fseek(stream, position, SEEK_SET);
  if (end <= 0) return 0;
  return static_cast<uint64_t>(end) > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
}

size_t StdioReadAt(void* destination, size_t elementSize, size_t count, FILE* stream, uint32_t offset) {
  if (!destination || !stream) return 0;
  // The offset is an absolute position from the start of the stream.
  if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return std::fread(destination, elementSize, count, stream);
}

}  // namespace EngineCore
}  // namespace Mirovia
