#pragma once

#include <atomic>
#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/Mutex.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class Quaternion;
class Vector2;
class Vector3;

// The engine's serialisation stream. A file is read whole into memory (from
// the file manager's loaded files, a mounted pack, the content cache's read
// hook or the disk) and parsed from a cursor; a file opened for writing is
// built in memory and stored when it is closed.
//
// Binary mode: little-endian integers, raw IEEE floats, strings as a u32 byte
// count followed by the bytes. Text mode: values as text.
//
// Reads never leave the data. A read that finds too few bytes yields zeros
// (bytes: 255, or -1 signed, as at the end of a text), an empty string, or a
// zero-filled destination, moves the cursor to the end of the data and sets
// the error flag, which stays set until the next open.
class File : public Buffer {
 public:
  struct Section {
    uint32_t start;  // offset of the section's size field
    uint32_t size;   // bytes after the size field
  };

  // A 20-byte record: two bytes, a u16, then four floats.
  struct ParamBlock {
    uint8_t byte0 = 0;
    uint8_t byte1 = 0;
    uint16_t word = 0;
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  };

  enum StreamFlag : uint8_t {
    kStreaming = 0x01,       // the file manager is still filling the buffer
    kStreamFromPack = 0x02,
    kStreamFromDisk = 0x04,
    kStreamFromHook = 0x08,
  };

  // Asked when neither the loaded files nor the packs hold a file. progress
  // comes in as what the reader needs (1 whole, 0 streaming) and goes out as
  // what the hook has. True when the hook answers: it either filled the
  // buffer, or replaced path by a local file to read from sourceOffset.
  using ReadHook = bool (*)(String& path, Buffer& buffer, float& progress, uint32_t& sourceOffset,
                            uint32_t& sourceSize, void* userData);
  // Told when a file that came through the read hook is closed.
  using CloseHook = bool (*)(const String& path, void* userData);

  // Text mode: "%.3f" writes, so the widest number text is bounded anyway.
  static constexpr uint32_t kTextNumberLength = 64;
  // Room a streamed file gets when no file manager says otherwise.
  static constexpr uint32_t kDefaultStreamChunkSize = 524288;

  File();
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // True when the file was found and read. A file still streaming is left as
  // it is (true); any other open file is closed first.
  bool OpenForReading(const String& path, bool binary = true, const char* separators = nullptr,
                      bool skipSeparators = true, bool streaming = false);
  // Creates or truncates the file on the disk at once; the content is stored
  // by Close.
  bool OpenForWriting(const String& path, bool binary = true, uint32_t initialCapacity = 0);
  // Stores a file opened for writing and releases the content.
  void Close();

  Buffer& GetBuffer() { return *this; }
  const Buffer& GetConstBuffer() const { return *this; }

  // True when a mounted pack holds the path.
  static bool FindInPackFiles(const String& path);

  // Process-wide, installed at start-up; null removes.
  static void SetReadHook(ReadHook hook, void* userData);
  static void SetCloseHook(CloseHook hook, void* userData);
  // For the file manager's progressive reads; false without a hook.
  static bool CallReadHook(String& path, Buffer& buffer, float& progress, uint32_t& sourceOffset,
                           uint32_t& sourceSize);

  // Raw bytes. Nothing happens when an argument is null or 0. A read copies
  // what remains; a short read zero-fills the rest and sets the error flag.
  File& WriteBytes(const void* source, uint32_t elementSize, uint32_t count);
  File& ReadBytes(void* destination, uint32_t elementSize, uint32_t count);

  // A u32 compressed size, then the zlib stream (level 9); a u32 0 when the
  // data could not be compressed. Reading checks the size against the data
  // and the unpacked bytes against the destination (elementSize * count).
  File& WriteCompressed(const void* source, uint32_t elementSize, uint32_t count);
  File& ReadCompressed(void* destination, uint32_t elementSize, uint32_t count);

  // Sections: a u32 size patched at the end, so that readers can skip what
  // they do not know. Sizes count nested sections whole.
  bool BeginWriteSection();
  bool EndWriteSection();
  // False, with nothing opened and the error flag set, when the size field
  // is missing or the section would end past its enclosing section or the
  // data; the cursor then moves to that end.
  bool BeginReadSection();
  // Moves to the end of the innermost section. False without one.
  bool EndReadSection();
  uint32_t GetSectionSize() const;

  File& WriteInt32(int32_t value);
  File& WriteInt32(uint32_t value);
  File& ReadInt32(int32_t& value);
  File& ReadInt32(uint32_t& value);
  File& WriteUInt16(uint16_t value);
  File& ReadUInt16(uint16_t& value);
  File& WriteInt16(int16_t value);
  File& ReadInt16(int16_t& value);
  // Text mode: the byte as one character (0 writes nothing).
  File& WriteUInt8(uint8_t value);
  File& ReadUInt8(uint8_t& value);
  File& WriteInt8(int8_t value);
  File& ReadInt8(int8_t& value);
  File& WriteFloat(float value);
  File& ReadFloat(float& value);
  File& WriteVector2(const Vector2& value);
  File& ReadVector2(Vector2& value);
  File& WriteVector3(const Vector3& value);
  File& ReadVector3(Vector3& value);
  File& WriteVector4(const float value[4]);
  File& ReadVector4(float value[4]);
  File& WriteQuaternion(const Quaternion& value);
  File& ReadQuaternion(Quaternion& value);
  // Packed 0xRRGGBBAA; files hold the bytes R, G, B, A. Text mode: one
  // integer both ways.
  File& WriteColor(uint32_t rgba);
  File& ReadColor(uint32_t& rgba);
  File& WriteParamBlock(const ParamBlock& block);
  File& ReadParamBlock(ParamBlock& block);
  // Binary: u32 length without the NUL, then the bytes. Text: the bytes
  // only when writing; a token ended by a separator when reading.
  File& WriteString(const String& value);
  File& ReadString(String& value);

  bool IsOpen() const { return open_ != 0; }
  bool IsBinary() const { return binary_ != 0; }
  bool IsReadOnly() const { return readOnly_ != 0; }
  bool IsFromHook() const { return fromHook_ != 0; }
  const String& GetPath() const { return path_; }
  String& GetPath() { return path_; }
  const String& GetRequestedPath() const { return requestedPath_; }

  uint32_t GetCursor() const { return cursor_; }
  // Clamped to the data.
  void SetCursor(uint32_t position);
  uint32_t GetRemainingSize() const { return cursor_ < size_ ? size_ - cursor_ : 0; }
  bool IsAtEnd() const { return cursor_ >= size_; }
  uint8_t GetLastChar() const { return lastChar_; }

  bool HasError() const { return error_ != 0; }
  void ClearError() { error_ = 0; }

  // Progressive reads (the file manager fills the buffer under the lock).
  uint8_t GetStreamFlags() const { return streamFlags_.load(std::memory_order_acquire); }
  void SetStreamFlags(uint8_t flags) { streamFlags_.store(flags, std::memory_order_release); }
  bool IsStreaming() const { return (GetStreamFlags() & kStreaming) != 0; }
  uint32_t GetSourceOffset() const { return sourceOffset_; }
  void SetSourceOffset(uint32_t offset) { sourceOffset_ = offset; }
  uint32_t GetSourceSize() const { return sourceSize_; }
  void SetSourceSize(uint32_t size) { sourceSize_ = size; }
  Mutex& GetLock() { return lock_; }

 private:
  // Appends/overwrites at the cursor and advances; false (error flag set)
  // when the buffer cannot grow.
  bool WriteRaw(const void* source, uint32_t byteCount);
  // Copies byteCount bytes and advances, or zero-fills, moves to the end and
  // sets the error flag.
  bool ReadRaw(void* destination, uint32_t byteCount);
  void WriteText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ReadTextInteger(int64_t& value);
  bool ReadTextFloat(float& value);
  // Copies the number's text at the cursor (leading blanks skipped) into a
  // terminated scratch; returns its length.
  uint32_t PeekNumberText(char* scratch);
  void Fail();
  bool IsSeparator(uint8_t c) const;

  // Open steps. LoadFromDisk reads the whole file from sourceOffset, or its
  // first chunk when streaming.
  bool LoadFromDisk(const String& path, bool streaming);
  bool TryHomeDirectoryPaths(bool streaming);
  bool OpenThroughReadHook(bool streaming);
  // Marks the file as streamed from the source, counts what the buffer
  // holds as taken and hands the file to the file manager.
  void StartStreaming(uint8_t sourceFlags);

  String path_;
  String requestedPath_;
  uint32_t cursor_ = 0;
  uint32_t sourceOffset_ = 0;
  uint32_t sourceSize_ = 0;
  uint8_t binary_ = 1;
  uint8_t open_ = 0;
  uint8_t fromHook_ = 0;
  uint8_t readOnly_ = 0;
  uint8_t skipSeparators_ = 1;
  uint8_t lastChar_ = 0;
  uint8_t error_ = 0;
  uint8_t handedOver_ = 0;  // given to the file manager to fill
  String separators_;
  Array<Section, kMemoryCache> sections_;
  Mutex lock_;
  std::atomic<uint8_t> streamFlags_{0};
};

}  // namespace EngineCore
}  // namespace Mirovia
