/*
 * Native API registration: a function arrives with an identifier, FindSlot maps that identifier to
 * its 1-based slot, and the function is stored in that slot. The lookup uses a table of every
 * slot's identifier, sorted once on first use. Identifiers that match no slot are ignored.
 */
#include "HighLevel/AI/API/AINativeAPI.h"

#include <algorithm>
#include <array>

#include "HighLevel/AI/API/AINativeAPISlots.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

namespace {

struct IdToSlot {
  uint32_t id;
  uint32_t slot;
};

// Every slot identifier with its slot, sorted by identifier; built once.
const std::array<IdToSlot, AINativeAPI::kSlotCount>& GetSortedIds() {
  // The lambda initializes a function-local static, so the table is filled and sorted only on the
  // first call.
  static const std::array<IdToSlot, AINativeAPI::kSlotCount> sorted = [] {
    std::array<IdToSlot, AINativeAPI::kSlotCount> table{};
    for (uint32_t slot = 1; slot <= AINativeAPI::kSlotCount; ++slot) {
      table[slot - 1] = IdToSlot{GetAINativeAPISlotInfo(slot)->id, slot};
    }
    std::sort(table.begin(), table.end(), [](const IdToSlot& a, const IdToSlot& b) { return a.id < b.id; });
    return table;
  }();
  return sorted;
}

}  // namespace

AINativeAPI::AINativeAPI() {
  for (QVXX::AINativeFunction& function : mSlots) function = nullptr;
}

AINativeAPI::~AINativeAPI() = default;

AINativeAPI* AINativeAPI::Create() { return Memory::New<AINativeAPI>(kMemoryAI, __FILE__, __LINE__); }

void AINativeAPI::Destroy(AINativeAPI*& table) { Memory::Delete(table); }

void AINativeAPI::RegisterCallback(uint32_t id, QVXX::AINativeFunction function) {
  uint32_t slot = 0;
  // Slots are 1-based, hence slot - 1; an unknown id leaves every slot unchanged.
  if (FindSlot(id, slot)) mSlots[slot - 1] = function;
}

bool AINativeAPI::FindSlot(uint32_t id, uint32_t& slot) {
  const auto& sorted = GetSortedIds();
  const auto it =
      std::lower_bound(sorted.begin(), sorted.end(), id, [](const IdToSlot& entry, uint32_t key) { return entry.id < key; });
  // lower_bound returns the first entry not below id, so an absent id lands on a larger identifier
  // or at the end.
  if (it == sorted.end() || it->id != id) return false;
  slot = it->slot;
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
