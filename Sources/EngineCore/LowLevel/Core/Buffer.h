#pragma once

#include <cstdint>
#include <cstdio>

namespace Mirovia {
namespace EngineCore {

// The engine's growable byte array: file contents, pack entries, network
// payloads and serialised records travel in it. Growth is exact (no doubling):
// callers that append repeatedly reserve first.
//
// Storage is one block in the "Buffers" category: a header holding the
// capacity, then the capacity bytes; the header is padded so the bytes are
// aligned for any type. Every growing operation keeps size <= capacity.
class Buffer {
 public:
  static constexpr uint32_t kNotFound = 0xFFFFFFFFu;
  static constexpr uint32_t kLoadChunkSize = 0x80000;

  Buffer() = default;
  Buffer(const Buffer& other);
  virtual ~Buffer();
  Buffer& operator=(const Buffer& other);

  uint8_t* GetData() { return data_; }
  const uint8_t* GetData() const { return data_; }
  uint32_t GetSize() const { return size_; }
  uint32_t GetCapacity() const { return capacity_; }

  // True at once for 0 or when the capacity already suffices.
  bool Reserve(uint32_t byteCount);
  // Room for byteCount bytes at least, growing the capacity geometrically
  // (doubling, at least minimumCapacity) so that many small writes copy the
  // content only a logarithmic number of times. Falls back to the exact size
  // when the doubled one cannot be had; false past 32 bits or out of memory.
  bool ReserveGrowing(uint64_t byteCount, uint32_t minimumCapacity = 0);
  // Exactly byteCount bytes of storage (0 releases it); the size is clipped to
  // the new capacity. False, with the buffer unchanged, when memory runs out.
  bool Reallocate(uint32_t byteCount);
  // Sets the size; capacity and bytes are untouched. A size beyond the
  // capacity is clipped to it so later reads never leave the storage.
  void SetSize(uint32_t byteCount);

  // A null source only extends the size (the new bytes are unspecified).
  bool AppendBytes(uint32_t byteCount, const void* source);
  // Inserts at position (at most the size); a null source succeeds only for 0.
  bool InsertBytes(uint32_t byteCount, const void* source, uint32_t position);
  // Opens a gap of byteCount unspecified bytes at position (at most the size).
  bool InsertSpace(uint32_t byteCount, uint32_t position);
  // Overwrites at position, extending the size when the bytes reach past it.
  bool WriteBytesAt(uint32_t byteCount, const void* source, uint32_t position);
  // Index of the first occurrence at or after startPosition, or kNotFound.
  uint32_t FindBytes(uint32_t patternLength, const void* pattern, uint32_t startPosition) const;
  // Removes min(byteCount, size) bytes from the front.
  void RemoveFrontBytes(uint32_t byteCount);
  // Moves bytes [oldPosition, size) to newPosition and adjusts the size by the
  // distance; never grows the storage. False, with nothing moved, when
  // oldPosition is past the size or the moved tail would not fit.
  bool MoveTail(uint32_t newPosition, uint32_t oldPosition);

  bool SaveToFile(const char* path) const;
  // byteCount 0 loads the rest of the file from offset.
  bool LoadFromFile(const char* path, uint32_t offset, uint32_t byteCount);
  bool LoadFromStream(FILE* stream, uint32_t offset, uint32_t byteCount);

  // XORs min(byteCount, size - position) bytes from position: byte position + i
  // with key[(keyOffset + i) mod keyLength]. False, with nothing changed, for an
  // empty or null key or a position past the size.
  bool XorWithKey(uint32_t keyLength, const uint8_t* key, uint32_t position, uint32_t byteCount,
                  uint32_t keyOffset);

 protected:
  // Takes storage for byteCount bytes: null and true for 0, null and false when
  // the allocator refuses.
  virtual bool AllocateStorage(uint8_t*& outData, uint32_t byteCount);

  void ReleaseStorage();
  // Makes room for `needed` bytes (a 64-bit request so sums cannot wrap).
  bool EnsureCapacity(uint64_t needed);

  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  uint8_t* data_ = nullptr;
};

// Byte size of an open stream (0 for null); the stream position is kept.
// Sizes beyond 32 bits are reported as 0xFFFFFFFF.
uint32_t StdioFileGetSize(FILE* stream);
// Seeks to the absolute offset and reads; returns what fread returns (0 when
// the seek fails).
size_t StdioReadAt(void* destination, size_t elementSize, size_t count, FILE* stream, uint32_t offset);

}  // namespace EngineCore
}  // namespace Mirovia
