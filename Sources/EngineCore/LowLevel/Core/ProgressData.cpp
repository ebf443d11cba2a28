/*
 * Holds the shared progress record; Reset and RequestStop spin on sched_yield until busy clears,
 * so neither rewrites it in the middle of an owner's update.
 */
#include "LowLevel/Core/ProgressData.h"

#include <sched.h>

namespace Mirovia {
namespace EngineCore {

ProgressData::ProgressData() { Reset(); }

ProgressData::~ProgressData() {
  // Stop is requested first, before the steps and children are cleared.
  RequestStop();
  children_.RemoveAll(true, true);
  steps_.RemoveAll(true, true);
}

void ProgressData::WaitWhileBusy() const {
  // The owner holds busy only for the few stores of an update.
  while (busy_.load(std::memory_order_acquire) != 0) sched_yield();
}

void ProgressData::Reset() {
  WaitWhileBusy();
  stopRequested_.store(0, std::memory_order_release);
  counter_ = 0;
  current_.store(0, std::memory_order_release);
  steps_.RemoveAll(true, true);
  caption_.Empty();
  value_ = 0;
  text_.Empty();
  detail_.Empty();
  children_.RemoveAll(false, true);
}

void ProgressData::RequestStop() {
  WaitWhileBusy();
  ProgressData* target = this;
  // Children are innermost last; a null last entry falls back to this operation.
  if (children_.GetCount() != 0) {
    ProgressData* innermost = children_[children_.GetCount() - 1];
    if (innermost) target = innermost;
  }
  target->stopRequested_.store(1, std::memory_order_release);
}

}  // namespace EngineCore
}  // namespace Mirovia
