#pragma once

#include <atomic>
#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// Base of long-running operations that can be asked to stop (packs, XML
// documents, generators). It only carries the state: nothing here publishes
// progress. A worker and the main thread may share the record; an owner sets
// busy while it updates it, and Reset and RequestStop wait for busy to clear.
class ProgressData {
 public:
  ProgressData();
  virtual ~ProgressData();
  ProgressData(const ProgressData&) = delete;
  ProgressData& operator=(const ProgressData&) = delete;

  // Waits for busy to clear, then clears the stop request, the counters and
  // every text, and forgets the children.
  void Reset();
  // Waits for busy to clear, then asks the innermost child to stop, or this
  // operation when it has no children.
  void RequestStop();

  bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire) != 0; }
  void SetBusy(bool busy) { busy_.store(busy ? 1 : 0, std::memory_order_release); }
  bool IsBusy() const { return busy_.load(std::memory_order_acquire) != 0; }

  uint32_t GetCurrent() const { return current_.load(std::memory_order_acquire); }
  void SetCurrent(uint32_t current) { current_.store(current, std::memory_order_release); }

  // Nested operations, innermost last; not owned.
  Array<ProgressData*>& GetChildren() { return children_; }
  const Array<ProgressData*>& GetChildren() const { return children_; }

 private:
  void WaitWhileBusy() const;

  uint32_t counter_ = 0;
  std::atomic<uint32_t> current_{0};
  Array<String> steps_;
  String caption_;
  uint32_t value_ = 0;
  String text_;
  String detail_;
  Array<ProgressData*> children_;
  std::atomic<uint8_t> busy_{0};
  std::atomic<uint8_t> stopRequested_{0};
  [[maybe_unused]] uint32_t reserved_[3] = {0, 0, 0};
};

}  // namespace EngineCore
}  // namespace Mirovia
