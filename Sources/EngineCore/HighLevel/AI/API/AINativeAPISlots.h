#pragma once

#include <cstdint>

#include "QVXX/QVXXAIEngineAPI.h"

// The slots of the native API table, one manifest per package under
// Manifests/: rows MIROVIA_API_SLOT(slot, package, name, id),
// MIROVIA_API_ALIAS(slot, package, name, id, primaryName) for a slot that
// holds the same function as another of its package, and
// MIROVIA_API_RESERVED(slot, package, id) for a slot that stays empty.
// Readers of the manifests define all three macros.
//
// A package provides a built function for a slot by declaring it and naming
// it, at namespace Mirovia::EngineCore scope, in the header
// HighLevel/AI/API/AIScriptAPI_<Package>.h that its registration includes:
//   int AIScriptAPI_user_isLocal(int, const QVXX::AIVariable*, QVXX::AIVariable*);
//   MIROVIA_API_IMPLEMENT(user, isLocal, AIScriptAPI_user_isLocal)
// Every slot without one holds a stub that logs once that it is not
// implemented yet and returns no results.

namespace Mirovia {
namespace EngineCore {

// kAINativeSlot_<package>_<name>: the slot number of a function.
enum AINativeSlot : uint32_t {
#define MIROVIA_API_SLOT(slot, package, name, id) kAINativeSlot_##package##_##name = slot,
#define MIROVIA_API_ALIAS(slot, package, name, id, primary) kAINativeSlot_##package##_##name = slot,
#define MIROVIA_API_RESERVED(slot, package, id)
#include "HighLevel/AI/API/Manifests/All.def"
#undef MIROVIA_API_SLOT
#undef MIROVIA_API_ALIAS
#undef MIROVIA_API_RESERVED
};

// kAINativeId_<package>_<name>: the identifier a function is registered under.
enum AINativeId : uint32_t {
#define MIROVIA_API_SLOT(slot, package, name, id) kAINativeId_##package##_##name = id,
#define MIROVIA_API_ALIAS(slot, package, name, id, primary) kAINativeId_##package##_##name = id,
#define MIROVIA_API_RESERVED(slot, package, id)
#include "HighLevel/AI/API/Manifests/All.def"
#undef MIROVIA_API_SLOT
#undef MIROVIA_API_ALIAS
#undef MIROVIA_API_RESERVED
};

// One slot of the table as the manifests describe it.
struct AINativeAPISlotInfo {
  uint32_t slot;
  uint32_t id;
  const char* package;
  // Empty for a reserved slot.
  const char* name;
  // The slot whose function this one holds: itself, the first slot of an
  // alias group, or 0 for a reserved slot.
  uint32_t functionSlot;
};

// One package: its run of slots.
struct AINativeAPIPackageInfo {
  const char* name;
  uint32_t firstSlot;
  uint32_t slotCount;
};

// Slot 1 to AINativeAPI::kSlotCount; null for any other number.
const AINativeAPISlotInfo* GetAINativeAPISlotInfo(uint32_t slot);
uint32_t GetAINativeAPIPackageCount();
// Packages in alphabetical order; null past the count.
const AINativeAPIPackageInfo* GetAINativeAPIPackageInfo(uint32_t index);

// Logs, once per slot, that the slot's function is not built yet.
void AIScriptAPIReportNotImplemented(uint32_t slot);
// Forgets which slots were reported (tests).
void AIScriptAPIResetNotImplementedReports();

template <uint32_t Slot>
int AIScriptAPINotImplemented(int /*argumentCount*/, const QVXX::AIVariable* /*arguments*/,
                              QVXX::AIVariable* /*results*/) {
  AIScriptAPIReportNotImplemented(Slot);
  return 0;
}

// The function a slot is registered with: the stub unless the package names
// its built function with MIROVIA_API_IMPLEMENT.
template <uint32_t Slot>
struct AINativeFunctionOf {
  static constexpr QVXX::AINativeFunction kFunction = &AIScriptAPINotImplemented<Slot>;
};

#define MIROVIA_API_IMPLEMENT(package, name, function)                                  \
  template <>                                                                           \
  struct AINativeFunctionOf<::Mirovia::EngineCore::kAINativeSlot_##package##_##name> { \
    static constexpr QVXX::AINativeFunction kFunction = &function;                      \
  };

}  // namespace EngineCore
}  // namespace Mirovia
