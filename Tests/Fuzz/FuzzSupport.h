#pragma once

// What every fuzz target may share: the log muted once, and the input handed
// to the engine as a file's content through File's read hook, so that nothing
// goes through the disk.

#include <cstddef>
#include <cstdint>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"

namespace FuzzSupport {

// Inputs larger than this are skipped: bigger ones find nothing new and
// only slow the run down.
constexpr size_t kMaxInputSize = size_t{1} << 20;

// Call at the top of each input; mutes the engine log the first time only.
inline void MuteLog() {
  static const bool muted = (Mirovia::EngineCore::Log::MuteAll(), true);
  (void)muted;
}

// While it lives, every file opened for reading holds the given bytes.
class ServedFile {
 public:
  ServedFile(const uint8_t* data, size_t size) : data_(data), size_(static_cast<uint32_t>(size)) {
    Mirovia::EngineCore::File::SetReadHook(&Serve, this);
  }
  ~ServedFile() { Mirovia::EngineCore::File::SetReadHook(nullptr, nullptr); }
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

 private:
  static bool Serve(Mirovia::EngineCore::String& /*path*/, Mirovia::EngineCore::Buffer& buffer, float& progress,
                    uint32_t& /*sourceOffset*/, uint32_t& sourceSize, void* userData) {
    const ServedFile* served = static_cast<const ServedFile*>(userData);
    buffer.SetSize(0);
    if (served->size_ && !buffer.AppendBytes(served->size_, served->data_)) return false;
    progress = 1.0f;
    sourceSize = served->size_;
    return true;
  }

  const uint8_t* data_;
  uint32_t size_;
};

}  // namespace FuzzSupport
