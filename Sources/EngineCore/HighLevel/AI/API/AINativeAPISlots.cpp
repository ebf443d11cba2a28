/*
 * Builds the slot and package description tables at compile time from the manifest definition
 * files. It checks that there is one row per slot, listed in slot order, and answers lookups by
 * slot number or package index. It also logs one warning per slot for API functions reported as
 * not implemented, until the reports are reset.
 */
#include "HighLevel/AI/API/AINativeAPISlots.h"

#include <bitset>

#include "HighLevel/AI/API/AINativeAPI.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Indexed by slot - 1: the manifests list the packages and, within each, the
// slots in ascending order.
constexpr AINativeAPISlotInfo kSlots[] = {
#define MIROVIA_API_SLOT(slot, package, name, id) {slot, id, #package, #name, slot},
#define MIROVIA_API_ALIAS(slot, package, name, id, primary) \
  {slot, id, #package, #name, kAINativeSlot_##package##_##primary},
#define MIROVIA_API_RESERVED(slot, package, id) {slot, id, #package, "", 0},
#include "HighLevel/AI/API/Manifests/All.def"
#undef MIROVIA_API_SLOT
#undef MIROVIA_API_ALIAS
#undef MIROVIA_API_RESERVED
};

static_assert(sizeof(kSlots) / sizeof(kSlots[0]) == AINativeAPI::kSlotCount, "every slot has one manifest row");

// Row i must describe slot i + 1, which GetAINativeAPISlotInfo relies on when it indexes by slot -
// 1.
constexpr bool SlotsInOrder() {
  for (uint32_t i = 0; i < AINativeAPI::kSlotCount; ++i) {
    if (kSlots[i].slot != i + 1) return false;
  }
  return true;
}
static_assert(SlotsInOrder(), "manifest rows are listed in slot order");

constexpr AINativeAPIPackageInfo kPackages[] = {
#define MIROVIA_API_PACKAGE(package, firstSlot, slotCount) {#package, firstSlot, slotCount},
#include "HighLevel/AI/API/Manifests/Packages.def"
#undef MIROVIA_API_PACKAGE
};

constexpr uint32_t kPackageCount = sizeof(kPackages) / sizeof(kPackages[0]);

// One bit per slot number, with index 0 unused, so slot numbers index the bitset directly.
std::bitset<AINativeAPI::kSlotCount + 1> gReportedSlots;

}  // namespace

const AINativeAPISlotInfo* GetAINativeAPISlotInfo(uint32_t slot) {
  // Unsigned wrap-around turns slot 0 into 0xFFFFFFFF, which fails the range test just like slots
  // past the table.
  return (slot - 1u) < AINativeAPI::kSlotCount ? &kSlots[slot - 1u] : nullptr;
}

uint32_t GetAINativeAPIPackageCount() { return kPackageCount; }

const AINativeAPIPackageInfo* GetAINativeAPIPackageInfo(uint32_t index) {
  return index < kPackageCount ? &kPackages[index] : nullptr;
}

void AIScriptAPIReportNotImplemented(uint32_t slot) {
  const AINativeAPISlotInfo* info = GetAINativeAPISlotInfo(slot);
  // Slots outside the table are ignored, and each slot warns at most once until
  // AIScriptAPIResetNotImplementedReports clears the bits.
  if (!info || gReportedSlots.test(slot)) return;
  gReportedSlots.set(slot);
  Log::WarningF(kLogScripting, "%s.%s : not implemented yet", info->package, info->name);
}

void AIScriptAPIResetNotImplementedReports() { gReportedSlots.reset(); }

}  // namespace EngineCore
}  // namespace Mirovia
