#include "HighLevel/AI/API/AIScriptAPIFunctions.h"

#include <cstring>

#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/API/AIScriptAPIPackageRegistration.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// The one slot whose function is registered twice in a row.
constexpr uint32_t kSlotRegisteredTwice = 1445;

// The constant block as runs of values: `count` values from `first` by
// `step`, doubling runs, or single special values.
enum class RunKind : uint8_t { kStep, kDoubling, kBits, kNil };

struct ConstantRun {
  RunKind kind;
  float first;
  float step;
  uint32_t count;
  uint32_t bits;
};

constexpr ConstantRun Steps(float first, uint32_t count, float step = 1.0f) {
  return ConstantRun{RunKind::kStep, first, step, count, 0};
}
constexpr ConstantRun Doubling(float first, uint32_t count) {
  return ConstantRun{RunKind::kDoubling, first, 0.0f, count, 0};
}
constexpr ConstantRun Bits(uint32_t bits) { return ConstantRun{RunKind::kBits, 0.0f, 0.0f, 1, bits}; }
constexpr ConstantRun Nil() { return ConstantRun{RunKind::kNil, 0.0f, 0.0f, 1, 0}; }

// In the packages' alphabetical order.
constexpr ConstantRun kConstantRuns[] = {
    // animation
    Steps(0, 5), Steps(0, 2),
    // application
    Steps(1, 3), Steps(0, 4), Steps(0, 24), Steps(0, 6),
    // cache: the failure codes -1 to -9, then its states
    Steps(-1, 9, -1.0f), Steps(0, 3),
    // camera
    Steps(0, 3), Steps(0, 4),
    // debug
    Steps(0, 4),
    // dynamics
    Steps(0, 8), Steps(0, 4), Steps(0, 6),
    // hashtable
    Steps(0, 2),
    // hud: kinds, events, alignments ... and the flag masks
    Steps(0, 16), Steps(1, 8), Steps(0, 9), Steps(0, 5), Steps(0, 3), Steps(0, 4), Steps(0, 6), Steps(0, 7),
    Steps(0, 12), Doubling(1, 6), Doubling(128, 3), Steps(0, 60),
    // input: the key and button codes 0 to 115
    Steps(0, 116),
    // light
    Steps(0, 3),
    // math: the largest finite float, 1e-6, pi
    Bits(0x7F7FFFFFu), Bits(0x358637BDu), Bits(0x40490FDBu),
    // mesh
    Steps(0, 4),
    // microphone
    Steps(0, 3),
    // network: the default port, then the states
    Steps(5354, 1), Steps(0, 4),
    // object
    Nil(), Steps(0, 3), Steps(1, 10), Steps(0, 6), Steps(0, 24),
    // pixelmap
    Steps(0, 4),
    // projector
    Steps(0, 3),
    // scene
    Steps(0, 8), Steps(0, 8), Steps(0, 40),
    // sensor
    Steps(0, 2),
    // server
    Steps(0, 4),
    // sfx
    Steps(0, 4), Steps(0, 25),
    // shape
    Steps(0, 16), Steps(0, 6),
    // sound
    Steps(0, 3),
    // string
    Steps(0, 3),
    // system
    Steps(0, 16), Steps(0, 8), Steps(0, 24),
    // table
    Steps(0, 2),
    // user
    Steps(0, 3),
    // video
    Steps(0, 4),
    // xml
    Steps(0, 3),
};

constexpr uint32_t CountConstants() {
  uint32_t total = 0;
  for (const ConstantRun& run : kConstantRuns) total += run.count;
  return total;
}
static_assert(CountConstants() == QVXX::kAPIConstantCount, "the constant runs fill the block exactly");

// The constants exist before anything runs script code.
[[maybe_unused]] const bool gConstantsDefined = (InitScriptAPIConstants(), true);

}  // namespace

int AIScriptAPIRegisterSlot(QVXX::AIEngineAPI* table, uint32_t slot, uint32_t id, QVXX::AINativeFunction function) {
  table->RegisterCallback(id, function);
  if (slot != kSlotRegisteredTwice) return 1;
  table->RegisterCallback(id, function);
  return 2;
}

bool AIScriptAPIRegisterNativeFunctions(QVXX::AIEngineAPI* table) {
  if (!table) return true;
  int calls = 0;
#define MIROVIA_API_PACKAGE(package, firstSlot, slotCount) calls += AIScriptAPIRegisterPackage_##package(table);
#include "HighLevel/AI/API/Manifests/Packages.def"
#undef MIROVIA_API_PACKAGE
  Log::MessageF(kLogDebug, "Registered %d native API functions", calls);
  return true;
}

void InitScriptAPIConstants() {
  uint32_t index = 0;
  for (const ConstantRun& run : kConstantRuns) {
    float value = run.first;
    for (uint32_t i = 0; i < run.count; ++i) {
      QVXX::AIVariable& constant = QVXX::APIConstants[index++];
      switch (run.kind) {
        case RunKind::kStep:
          constant.SetNumberValue(value);
          value += run.step;
          break;
        case RunKind::kDoubling:
          constant.SetNumberValue(value);
          value *= 2.0f;
          break;
        case RunKind::kBits: {
          float bitsValue;
          std::memcpy(&bitsValue, &run.bits, sizeof(bitsValue));
          constant.SetNumberValue(bitsValue);
          break;
        }
        case RunKind::kNil:
          constant.SetNil();
          break;
      }
    }
  }
  QVXX::APINil.SetNil();
}

String AIScriptAPIBuildFullResourceName(const String& name, const AIModel* model) {
  const uint32_t characters = name.GetCharacterCount();
  if (characters != 0 && std::memchr(name.GetBuffer(), '/', characters)) return name;
  if (!model) return name;
  const Array<String>& directories = model->GetDirectoryParts();
  if (directories.IsEmpty()) return name;
  String full;
  for (const String& directory : directories) {
    full += directory;
    full += '/';
  }
  full += name;
  return full;
}

}  // namespace EngineCore
}  // namespace Mirovia
