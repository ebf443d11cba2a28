#pragma once

#include <cstdint>

#include "LowLevel/Core/Buffer.h"

namespace Mirovia {
namespace EngineCore {

// The byte buffer that message queues, HUD action lists and request queues
// keep their records in. Its storage behaves exactly as a Buffer's; the read
// position belongs to the reader of the records and no buffer operation moves it.
class CommandBuffer : public Buffer {
 public:
  CommandBuffer() = default;
  CommandBuffer(const CommandBuffer& other) = default;
  CommandBuffer& operator=(const CommandBuffer& other) = default;
  ~CommandBuffer() override;

  uint32_t GetReadPosition() const { return readPosition_; }
  void SetReadPosition(uint32_t position) { readPosition_ = position; }

 protected:
  uint32_t readPosition_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
