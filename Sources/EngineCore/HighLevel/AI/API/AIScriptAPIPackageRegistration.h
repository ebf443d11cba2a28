#pragma once

#include <cstdint>

#include "HighLevel/AI/API/AINativeAPISlots.h"
#include "QVXX/QVXXAIEngineAPI.h"

// Shared by the per-package registration sources. Each names its package's
// header in MIROVIA_API_PACKAGE_HEADER, includes this header, and defines
// AIScriptAPIRegisterPackage_<package> by expanding its manifest between
// MIROVIA_API_BEGIN_PACKAGE_REGISTRATION and MIROVIA_API_END_PACKAGE_REGISTRATION.
// The package header is included here when it exists (a package that has built
// nothing yet has none), before the manifest row macros are defined, so that
// headers it pulls in cannot redefine or undefine them. Other includers get
// the declarations only.

namespace Mirovia {
namespace EngineCore {

// One registration function per package, in alphabetical order; each returns
// the number of RegisterCallback calls it made.
#define MIROVIA_API_PACKAGE(package, firstSlot, slotCount) int AIScriptAPIRegisterPackage_##package(QVXX::AIEngineAPI* table);
#include "HighLevel/AI/API/Manifests/Packages.def"
#undef MIROVIA_API_PACKAGE

// Registers one slot's function under its identifier and returns the number
// of calls made: one, or two for the slot whose function is registered twice
// in a row.
int AIScriptAPIRegisterSlot(QVXX::AIEngineAPI* table, uint32_t slot, uint32_t id, QVXX::AINativeFunction function);

}  // namespace EngineCore
}  // namespace Mirovia

#ifdef MIROVIA_API_PACKAGE_HEADER
#if __has_include(MIROVIA_API_PACKAGE_HEADER)
#include MIROVIA_API_PACKAGE_HEADER
#endif

#define MIROVIA_API_BEGIN_PACKAGE_REGISTRATION(package)                    \
  namespace Mirovia {                                                      \
  namespace EngineCore {                                                   \
  int AIScriptAPIRegisterPackage_##package(QVXX::AIEngineAPI* table) {     \
    int calls = 0;

#define MIROVIA_API_SLOT(slot, package, name, id) \
  calls += AIScriptAPIRegisterSlot(table, slot, id, AINativeFunctionOf<slot>::kFunction);
#define MIROVIA_API_ALIAS(slot, package, name, id, primary) \
  calls += AIScriptAPIRegisterSlot(table, slot, id, AINativeFunctionOf<kAINativeSlot_##package##_##primary>::kFunction);
#define MIROVIA_API_RESERVED(slot, package, id)

#define MIROVIA_API_END_PACKAGE_REGISTRATION \
  return calls;                              \
  }                                          \
  }                                          \
  }

#endif  // MIROVIA_API_PACKAGE_HEADER
