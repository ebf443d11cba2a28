#pragma once

#include <cstdint>

#include "QVXX/QVXXAIEngineAPI.h"

namespace Mirovia {
namespace EngineCore {

// The engine's native API table: slot k (1-based) holds the function of the
// k-th API slot, null until something is registered into it. The kernel owns
// one for the whole process; native plug-ins that ask for one get their own,
// filled by the same registration.
class AINativeAPI final : public QVXX::AIEngineAPI {
 public:
  static constexpr uint32_t kSlotCount = 1581;

  AINativeAPI();
  ~AINativeAPI() override;
  AINativeAPI(const AINativeAPI&) = delete;
  AINativeAPI& operator=(const AINativeAPI&) = delete;

  // Allocated in the AI memory category with every slot null; null when the
  // heap refuses.
  static AINativeAPI* Create();
  static void Destroy(AINativeAPI*& table);

  void RegisterCallback(uint32_t id, QVXX::AINativeFunction function) override;

  // Null for slot 0, slots past the table and slots nothing was registered in.
  QVXX::AINativeFunction GetFunction(uint32_t slot) const {
    return (slot - 1u) < kSlotCount ? mSlots[slot - 1u] : nullptr;
  }
  // Without the range check, for generated callers that pass constant slots.
  QVXX::AINativeFunction GetFunctionUnchecked(uint32_t slot) const { return mSlots[slot - 1u]; }

  // The slot of an identifier; false for an identifier of no slot.
  static bool FindSlot(uint32_t id, uint32_t& slot);

 private:
  QVXX::AINativeFunction mSlots[kSlotCount];
};

}  // namespace EngineCore
}  // namespace Mirovia
