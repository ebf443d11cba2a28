// The native API table: package runs, slot identifiers, registration into the
// engine's table and into a plug-in's own table, aliases, reserved slots and
// the not-implemented stubs.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/AI/ScriptGameTestSupport.h"
#include "HighLevel/AI/API/AINativeAPI.h"
#include "HighLevel/AI/API/AINativeAPISlots.h"
#include "HighLevel/AI/API/AIScriptAPIFunctions.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Log.h"
#include "QVXX/QVXXAIEngineAPI.h"

namespace {

using namespace Mirovia::EngineCore;

using ScriptGameTestSupport::LogLine;
using LogCapture = ScriptGameTestSupport::OrderedLogCapture;
// The capture's shared line list, filled in logging order while a LogCapture is alive.
std::vector<LogLine>& gLines = LogCapture::Lines();

// A plug-in's own table: records every registration call in order.
class RecordingTable : public QVXX::AIEngineAPI {
 public:
  // Appends every call without looking the ID up, so duplicate and repeated registrations stay
  // visible to the tests.
  void RegisterCallback(uint32_t id, QVXX::AINativeFunction function) override { calls.emplace_back(id, function); }
  std::vector<std::pair<uint32_t, QVXX::AINativeFunction>> calls;
};

// Destroys the table on every exit path, including an ASSERT that returns early. Copying is
// deleted so one table is never destroyed twice.
struct TablePtr {
  TablePtr() : table(AINativeAPI::Create()) {}
  ~TablePtr() { AINativeAPI::Destroy(table); }
  TablePtr(const TablePtr&) = delete;
  TablePtr& operator=(const TablePtr&) = delete;
  AINativeAPI* table;
};

// Two functions with different addresses, so the test can tell which registration a slot kept.
int MarkerA(int, const QVXX::AIVariable*, QVXX::AIVariable*) { return 11; }
int MarkerB(int, const QVXX::AIVariable*, QVXX::AIVariable*) { return 22; }

TEST(AINativeAPITest, PackagesAreAlphabeticalContiguousRunsCoveringEverySlot) {
  struct Run {
    const char* name;
    uint32_t first;
    uint32_t count;
  };
  const Run expected[] = {
      {"animation", 1, 39},      {"application", 40, 82}, {"cache", 122, 14},    {"camera", 136, 49},
      {"collider", 185, 6},      {"debug", 191, 15},      {"dynamics", 206, 104}, {"group", 310, 2},
      {"hashtable", 312, 13},    {"hud", 325, 345},       {"input", 670, 11},    {"light", 681, 11},
      {"log", 692, 5},           {"math", 697, 41},       {"mesh", 738, 39},     {"microphone", 777, 12},
      {"music", 789, 6},         {"navigation", 795, 34}, {"network", 829, 9},   {"object", 838, 90},
      {"pixelmap", 928, 28},     {"projector", 956, 16},  {"scene", 972, 182},   {"sensor", 1154, 22},
      {"server", 1176, 12},      {"sfx", 1188, 53},       {"shape", 1241, 120},  {"sound", 1361, 18},
      {"string", 1379, 25},      {"system", 1404, 49},    {"table", 1453, 21},   {"user", 1474, 58},
      {"video", 1532, 12},       {"xml", 1544, 38},
  };
  // The package count must match the expected rows, and asking for the info one past the last
  // package returns null.
  ASSERT_EQ(GetAINativeAPIPackageCount(), sizeof(expected) / sizeof(expected[0]));
  EXPECT_EQ(GetAINativeAPIPackageInfo(GetAINativeAPIPackageCount()), nullptr);
  // Slot numbering starts at 1; slot 0 has no info.
  uint32_t nextSlot = 1;
  for (uint32_t i = 0; i < GetAINativeAPIPackageCount(); ++i) {
    const AINativeAPIPackageInfo* package = GetAINativeAPIPackageInfo(i);
    SCOPED_TRACE(package->name);
    EXPECT_STREQ(package->name, expected[i].name);
    EXPECT_EQ(package->firstSlot, expected[i].first);
    EXPECT_EQ(package->slotCount, expected[i].count);
    // Each run must start where the previous one ended: animation covers 1 to 39, so application
    // starts at 40.
    EXPECT_EQ(package->firstSlot, nextSlot) << "runs are contiguous";
    if (i > 0) {
      // A strictly increasing strcmp makes package names both alphabetical and unique.
      EXPECT_LT(std::strcmp(GetAINativeAPIPackageInfo(i - 1)->name, package->name), 0);
    }
    for (uint32_t slot = package->firstSlot; slot < package->firstSlot + package->slotCount; ++slot) {
      const AINativeAPISlotInfo* info = GetAINativeAPISlotInfo(slot);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->slot, slot);
      // The session operations live in the server package's run.
      const bool sessionInServer = std::strcmp(package->name, "server") == 0 && std::strcmp(info->package, "session") == 0;
      if (!sessionInServer) {
        EXPECT_STREQ(info->package, package->name) << "slot " << slot;
      }
    }
    nextSlot = package->firstSlot + package->slotCount;
  }
  // The last run, xml at 1544 with 38 slots, ends at 1581. The runs therefore cover exactly slots
  // 1 to kSlotCount.
  EXPECT_EQ(nextSlot, AINativeAPI::kSlotCount + 1);
  EXPECT_EQ(GetAINativeAPISlotInfo(0), nullptr);
  EXPECT_EQ(GetAINativeAPISlotInfo(AINativeAPI::kSlotCount + 1), nullptr);
}

TEST(AINativeAPITest, IdentifiersAreDistinctAndTheKnownOnesSitInTheirSlots) {
  std::set<uint32_t> ids;
  std::set<std::string> names;
  std::vector<uint32_t> reserved;
  for (uint32_t slot = 1; slot <= AINativeAPI::kSlotCount; ++slot) {
    const AINativeAPISlotInfo* info = GetAINativeAPISlotInfo(slot);
    // IDs must be unique over every slot, reserved ones included.
    EXPECT_TRUE(ids.insert(info->id).second) << "slot " << slot;
    // A functionSlot of 0 marks a reserved slot. Reserved slots skip the name and lookup checks.
    if (info->functionSlot == 0) {
      reserved.push_back(slot);
      continue;
    }
    EXPECT_NE(info->name[0], '\0');
    EXPECT_TRUE(names.insert(std::string(info->package) + "." + info->name).second) << info->name;
    uint32_t found = 0;
    // FindSlot must map each function's ID back to the slot that holds it.
    ASSERT_TRUE(AINativeAPI::FindSlot(info->id, found));
    EXPECT_EQ(found, slot);
  }
  EXPECT_EQ(reserved, (std::vector<uint32_t>{297, 298, 646}));

  const std::pair<uint32_t, uint32_t> known[] = {{1, 0x0C0B94C3},   {45, 0x93FD7202},   {297, 0x15584248},
                                                 {298, 0x2E7EC658}, {312, 0x618A33AE},  {646, 0x73B8BF5D},
                                                 {1445, 0x94BB1235}, {1581, 0x01532FFF}};
  for (const auto& row : known) {
    EXPECT_EQ(GetAINativeAPISlotInfo(row.first)->id, row.second) << "slot " << row.first;
    uint32_t slot = 0;
    EXPECT_TRUE(AINativeAPI::FindSlot(row.second, slot));
    EXPECT_EQ(slot, row.first);
  }
  // The generated slot and ID constants must agree with the table info above.
  EXPECT_EQ(kAINativeSlot_animation_changeClip, 1u);
  EXPECT_EQ(kAINativeSlot_application_getCurrentUser, 45u);
  EXPECT_EQ(kAINativeSlot_hashtable_isEmpty, 312u);
  EXPECT_EQ(kAINativeSlot_log_message, 692u);
  EXPECT_EQ(kAINativeSlot_user_getSceneName, 1474u);
  EXPECT_EQ(kAINativeSlot_user_isLocal, 1475u);
  EXPECT_EQ(kAINativeSlot_xml_createFromResource, 1581u);
  EXPECT_EQ(kAINativeId_xml_createFromResource, 0x01532FFFu);
}

TEST(AINativeAPITest, RegistrationFillsEverySlotButTheReservedOnesAndLogsTheCallCount) {
  TablePtr holder;
  AINativeAPI* table = holder.table;
  ASSERT_NE(table, nullptr);
  // A freshly created table starts with every slot empty.
  for (uint32_t slot = 1; slot <= AINativeAPI::kSlotCount; ++slot) ASSERT_EQ(table->GetFunction(slot), nullptr);

  {
    LogCapture capture;
    EXPECT_TRUE(AIScriptAPIRegisterNativeFunctions(table));
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].channel, 'm');
    EXPECT_EQ(gLines[0].category, 1);
    // 1579 counts registration calls, not filled slots: 1581 slots less 3 reserved gives 1578, and
    // slot 1445 is registered twice.
    EXPECT_EQ(gLines[0].text, "Registered 1579 native API functions");
  }
  for (uint32_t slot = 1; slot <= AINativeAPI::kSlotCount; ++slot) {
    const bool reserved = slot == 297 || slot == 298 || slot == 646;
    // A slot is empty exactly when it is one of the three reserved slots.
    EXPECT_EQ(table->GetFunction(slot) == nullptr, reserved) << "slot " << slot;
  }
  EXPECT_EQ(table->GetFunction(0), nullptr);
  EXPECT_EQ(table->GetFunction(AINativeAPI::kSlotCount + 1), nullptr);

  // Each group lists the slots that share one function, with the first slot as the group's own.
  const std::vector<std::vector<uint32_t>> aliasGroups = {
      {440, 466, 492, 515, 578}, {441, 467, 493, 516, 579}, {442, 468, 494, 517}, {740, 741}, {982, 1115}};
  std::set<QVXX::AINativeFunction> groupFunctions;
  for (const auto& group : aliasGroups) {
    for (uint32_t slot : group) EXPECT_EQ(table->GetFunction(slot), table->GetFunction(group[0])) << "slot " << slot;
    groupFunctions.insert(table->GetFunction(group[0]));
    // The slot just before each group must hold a different function, so the sharing does not run
    // past the group's start.
    EXPECT_NE(table->GetFunction(group[0] + 0), table->GetFunction(group[0] - 1)) << "neighbours differ";
  }
  // Each group's function is distinct from every other group's.
  EXPECT_EQ(groupFunctions.size(), aliasGroups.size());
  // The alias rows name the slot whose function they share; nothing else does.
  uint32_t aliasRows = 0;
  for (uint32_t slot = 1; slot <= AINativeAPI::kSlotCount; ++slot) {
    const AINativeAPISlotInfo* info = GetAINativeAPISlotInfo(slot);
    if (info->functionSlot != 0 && info->functionSlot != slot) {
      ++aliasRows;
      EXPECT_EQ(table->GetFunction(slot), table->GetFunction(info->functionSlot));
    }
  }
  // Each group contributes one alias row for every member after its first: 4 + 4 + 3 + 1 + 1 = 13.
  EXPECT_EQ(aliasRows, 4u + 4u + 3u + 1u + 1u);
}

TEST(AINativeAPITest, APluginTableGetsTheSameCallsAndTheSameFunctions) {
  RecordingTable plugin;
  EXPECT_TRUE(AIScriptAPIRegisterNativeFunctions(&plugin));
  // The plug-in table receives exactly kAIScriptAPIRegistrationCallCount calls.
  ASSERT_EQ(plugin.calls.size(), static_cast<size_t>(kAIScriptAPIRegistrationCallCount));

  // Package by package in alphabetical order; the function of slot 1445 twice
  // in a row; every other slot once.
  std::map<uint32_t, int> perSlot;
  // Each call's package is found by scanning forward while the next package starts at or before
  // the slot; slot 40, for example, lands in application.
  uint32_t previousPackage = 0;
  for (size_t i = 0; i < plugin.calls.size(); ++i) {
    uint32_t slot = 0;
    ASSERT_TRUE(AINativeAPI::FindSlot(plugin.calls[i].first, slot));
    ++perSlot[slot];
    uint32_t package = 0;
    while (package + 1 < GetAINativeAPIPackageCount() && GetAINativeAPIPackageInfo(package + 1)->firstSlot <= slot) {
      ++package;
    }
    // The package index must never go down, so calls arrive package by package.
    EXPECT_GE(package, previousPackage) << "call " << i;
    previousPackage = package;
    if (slot == 1445 && perSlot[slot] == 2) {
      EXPECT_EQ(plugin.calls[i - 1].first, plugin.calls[i].first);
    }
  }
  // 1578 distinct slots: every slot except the three reserved ones.
  EXPECT_EQ(perSlot.size(), AINativeAPI::kSlotCount - 3);
  for (const auto& entry : perSlot) EXPECT_EQ(entry.second, entry.first == 1445 ? 2 : 1) << "slot " << entry.first;

  TablePtr engine;
  // Keeps the registration's log line out of the output.
  LogCapture capture;
  AIScriptAPIRegisterNativeFunctions(engine.table);
  // Both calls for slot 1445 are compared with the single function the engine table keeps, so both
  // must carry that same function.
  for (const auto& call : plugin.calls) {
    uint32_t slot = 0;
    AINativeAPI::FindSlot(call.first, slot);
    EXPECT_EQ(engine.table->GetFunction(slot), call.second) << "slot " << slot;
  }
}

TEST(AINativeAPITest, RegisterCallbackIgnoresUnknownIdentifiersAndKeepsTheLastFunction) {
  TablePtr holder;
  AINativeAPI* table = holder.table;
  // 0x0C0B94C3 is slot 1's ID, as the known-ID table above requires.
  table->RegisterCallback(0x0C0B94C3, &MarkerA);
  EXPECT_EQ(table->GetFunction(1), &MarkerA);
  table->RegisterCallback(0x0C0B94C3, &MarkerB);
  EXPECT_EQ(table->GetFunction(1), &MarkerB) << "the second registration wins";

  // Identifiers next to known ones, and the extremes, that name no slot.
  std::vector<uint32_t> unknown;
  // Only the candidates that FindSlot rejects are used, so the test does not depend on which
  // neighbours happen to be free. At least five must be.
  for (uint32_t candidate : {0u, 1u, 0xFFFFFFFFu, 0x0C0B94C2u, 0x0C0B94C4u, 0x01532FFEu, 0x94BB1236u}) {
    uint32_t slot = 0;
    if (!AINativeAPI::FindSlot(candidate, slot)) unknown.push_back(candidate);
  }
  ASSERT_GE(unknown.size(), 5u);
  std::vector<QVXX::AINativeFunction> before;
  for (uint32_t slot = 1; slot <= AINativeAPI::kSlotCount; ++slot) before.push_back(table->GetFunction(slot));
  // Registering under unknown IDs must leave every slot as it was.
  for (uint32_t id : unknown) table->RegisterCallback(id, &MarkerA);
  for (uint32_t slot = 1; slot <= AINativeAPI::kSlotCount; ++slot) EXPECT_EQ(table->GetFunction(slot), before[slot - 1]);
}

TEST(AINativeAPITest, AStubLogsOnceThatItIsNotBuiltAndWritesNoResult) {
  TablePtr holder;
  {
    LogCapture quiet;
    AIScriptAPIRegisterNativeFunctions(holder.table);
  }
  // The once-only reports are tracked process-wide, so they are reset here; otherwise earlier
  // calls could hide the report.
  AIScriptAPIResetNotImplementedReports();
  LogCapture capture;
  const QVXX::AINativeFunction changeClip = holder.table->GetFunction(kAINativeSlot_animation_changeClip);
  const QVXX::AIVariable arguments[2] = {QVXX::AIVariable::MakeNumber(1), QVXX::AIVariable::MakeString("x")};
  QVXX::AIVariable results[2];
  // The stub returns 0 results, whatever the arguments, null included.
  EXPECT_EQ(changeClip(2, arguments, results), 0);
  EXPECT_EQ(changeClip(0, nullptr, results), 0);
  // No result is written, so the result slot stays nil.
  EXPECT_TRUE(results[0].IsNil());
  // Two calls give one log line.
  ASSERT_EQ(gLines.size(), 1u) << "logged once";
  EXPECT_EQ(gLines[0].channel, 'w');
  EXPECT_EQ(gLines[0].category, 5);
  EXPECT_EQ(gLines[0].text, "animation.changeClip : not implemented yet");

  // Alias slots share the stub of their first slot, and its single report.
  holder.table->GetFunction(466)(0, nullptr, results);
  // Slot 466 belongs to the group led by 440. Calling it reports under the group's stub, and
  // calling 440 afterwards adds no second line.
  holder.table->GetFunction(440)(0, nullptr, results);
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[1].text, "hud.setLabelTextOption : not implemented yet");
}

TEST(AINativeAPITest, TheKernelOwnsOneEmptyTableFromInitToShutdown) {
  AINativeAPI* table = nullptr;
  {
    GameTestSupport::KernelHome kernel;
    table = Kernel::GetInstance()->GetNativeAPI();
    ASSERT_NE(table, nullptr);
    for (uint32_t slot = 1; slot <= AINativeAPI::kSlotCount; ++slot) ASSERT_EQ(table->GetFunction(slot), nullptr);
    // Points the process-wide engine API at the kernel's table so that shutdown is seen clearing
    // it.
    QVXX::CurrentEngineAPI = table;
  }
  // Once the kernel home is gone, the kernel no longer hands out a table and the process-wide
  // pointer has been reset to null.
  EXPECT_EQ(Kernel::GetInstance()->GetNativeAPI(), nullptr);
  EXPECT_EQ(QVXX::CurrentEngineAPI, nullptr) << "no dangling process-wide table";
}

}  // namespace
