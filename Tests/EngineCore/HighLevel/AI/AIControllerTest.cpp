// AI controllers: adding and removing instances, the frame pass, activation,
// the saved form (format 3 written, 1 to 3 read), copies and resource lists.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/ScriptGameTestSupport.h"
#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/AI/CompiledAIModel.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/ResourceRef.h"
#include "LowLevel/Core/ResourceType.h"

namespace {

using namespace ScriptGameTestSupport;

// ---- two compiled models: the first adds an instance of the second to its
// controller from its onInit; both write what runs into the trace ----

std::vector<std::string> gTrace;
// AdderModel::onInit reads these hooks and adds an instance of gAddedModel to gAddTarget only when
// both are set. SetUp clears them for every test.
AIController* gAddTarget = nullptr;
AIModel* gAddedModel = nullptr;

// Each handler records its own name in gTrace, and onInit also adds the second model through the
// hooks.
class AdderModel : public CompiledAIModel {
 public:
  // The handler signature is fixed by CompiledAIFunction, so the arguments go unused.
  int onInit(int, const QVXX::AIVariable*, QVXX::AIVariable*) {
    gTrace.push_back("Adder.onInit");
    if (gAddTarget && gAddedModel) gAddTarget->AddAIInstance(gAddedModel);
    return 0;
  }
  int onActivate(int, const QVXX::AIVariable*, QVXX::AIVariable*) {
    gTrace.push_back("Adder.onActivate");
    return 0;
  }
  int onDeactivate(int, const QVXX::AIVariable*, QVXX::AIVariable*) {
    gTrace.push_back("Adder.onDeactivate");
    return 0;
  }
  int onEnterFrame(int, const QVXX::AIVariable*, QVXX::AIVariable*) {
    gTrace.push_back("Adder.onEnterFrame");
    return 0;
  }
};

class AddedModel : public CompiledAIModel {
 public:
  int onInit(int, const QVXX::AIVariable*, QVXX::AIVariable*) {
    gTrace.push_back("Added.onInit");
    return 0;
  }
};

// Maps event names to member functions, and a row with an empty name and null function ends the
// table. The array is static so the returned pointer stays valid.
const CompiledAIHandlerRow* AdderHandlers() {
  static const CompiledAIHandlerRow rows[] = {
      {"onInit", static_cast<CompiledAIFunction>(&AdderModel::onInit)},
      {"onActivate", static_cast<CompiledAIFunction>(&AdderModel::onActivate)},
      {"onDeactivate", static_cast<CompiledAIFunction>(&AdderModel::onDeactivate)},
      {"onEnterFrame", static_cast<CompiledAIFunction>(&AdderModel::onEnterFrame)},
      {"", nullptr}};
  return rows;
}
const CompiledAIHandlerRow* AddedHandlers() {
  // Only onInit is listed, so an instance of this model takes no part in the later frame events
  // the trace checks.
  static const CompiledAIHandlerRow rows[] = {{"onInit", static_cast<CompiledAIFunction>(&AddedModel::onInit)},
                                              {"", nullptr}};
  return rows;
}

// Registration runs during static initialisation, before any test, under the names Compiled()
// looks up later. Storing the results makes the calls happen.
const int kAdderRegistered = RegisterCompiledAIModel(&CreateCompiledAIModel<AdderModel>, &NoStates, &AdderHandlers,
                                                     &NoVariables, "AIControllerTestAdder");
const int kAddedRegistered = RegisterCompiledAIModel(&CreateCompiledAIModel<AddedModel>, &NoStates, &AddedHandlers,
                                                     &NoVariables, "AIControllerTestAdded");

// The test name and process id keep scratch files of parallel runs apart, and the directory is
// created on demand.
std::string ScratchFile(const char* name) {
  const std::filesystem::path dir = std::filesystem::path(MIROVIA_TEST_TMP) / "AIController";
  std::filesystem::create_directories(dir);
  return (dir / (std::string(name) + "_" + std::to_string(getpid()) + ".bin")).string();
}

// Number and Text build the override and default values used below.
AIVariable Number(float value) {
  AIVariable v;
  v.SetNumberValue(value);
  return v;
}
AIVariable Text(const char* text) {
  AIVariable v;
  v.SetStringValue(text);
  return v;
}

class AIControllerTest : public ScriptGameTest {
 protected:
  void SetUp() override {
    ScriptGameTest::SetUp();
    // Trace and hooks are reset so nothing from a previous test reaches this one. The scratch path
    // is named after the running test.
    gTrace.clear();
    gAddTarget = nullptr;
    gAddedModel = nullptr;
    scratch_ = ScratchFile(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    ScriptGameTest::TearDown();
    std::filesystem::remove(scratch_);
  }

  // "Brain" declares nSpeed and sTitle; "Other" declares nothing.
  AIModel* Brain() {
    // Each model is made once per test and cached. Brain's declared defaults, 1.0 and "default",
    // are what overrides replace.
    if (!brain_) {
      brain_ = kernel_->MakeAIModel("Brain");
      brain_->AddVariable(String("nSpeed"), Number(1.0f));
      brain_->AddVariable(String("sTitle"), Text("default"));
    }
    return brain_;
  }
  AIModel* Other() {
    if (!other_) other_ = kernel_->MakeAIModel("Other");
    return other_;
  }

  // The controller's saved bytes, or an empty vector when Save failed.
  std::vector<uint8_t> SaveBytes(const AIController& controller, bool* saved = nullptr) {
    File file;
    EXPECT_TRUE(file.OpenForWriting(String(scratch_.c_str()), true));
    const bool ok = controller.Save(file);
    if (saved) *saved = ok;
    file.Close();
    return ReadFile(scratch_);
  }

  // Writes the bytes to the scratch file and loads them. It also expects the whole outer section
  // to be read, even when Load fails.
  bool LoadBytes(AIController& controller, const std::vector<uint8_t>& bytes) {
    WriteFile(scratch_, bytes);
    File file;
    EXPECT_TRUE(file.OpenForReading(String(scratch_.c_str()), true));
    const bool ok = controller.Load(file);
    EXPECT_TRUE(file.IsAtEnd()) << "the outer section is consumed whole";
    file.Close();
    return ok;
  }

  AIModel* brain_ = nullptr;
  AIModel* other_ = nullptr;
  std::string scratch_;
};

// The saved form built independently of the engine's File.
std::vector<uint8_t> TwoInstanceBytes() {
  ByteWriter w;
  // Outer section, format byte 3 and instance count 2. Each instance is a model name followed by a
  // section holding an override count byte and name, type and value entries: type 1 is followed by
  // an F32, type 2 by a string.
  w.BeginSection().U8(3).U8(2);
  w.Str("Brain").BeginSection().U8(2);
  // nSpeed comes before sTitle although the test adds the overrides the other way round, so the
  // saved order is not the order of Add.
  w.Str("nSpeed").U8(1).F32(2.5f);
  w.Str("sTitle").U8(2).Str("Hi");
  w.EndSection();
  w.Str("Other").BeginSection().U8(0).EndSection();
  w.EndSection();
  return w.Bytes();
}

TEST_F(AIControllerTest, AddingRefusesNullAndSecondInstancesAndPassesTheOwner) {
  // The player's controller reports the player as its user, and instances added to it inherit that
  // user but have no object.
  GamePlayer* user = game_->CreatePlayer(0, Game::kNextFreeRuntimeObjectID, Game::kNextFreeRuntimeObjectID);
  ASSERT_NE(user, nullptr);
  AIController* controller = user->GetAIController();
  EXPECT_EQ(controller->GetUser(), user);
  EXPECT_EQ(controller->AddAIInstance(nullptr), nullptr);
  AIInstance* instance = controller->AddAIInstance(Brain());
  ASSERT_NE(instance, nullptr);
  // A second instance of a model already present is refused, as is a null model.
  EXPECT_EQ(controller->AddAIInstance(Brain()), nullptr);
  EXPECT_EQ(controller->GetAIInstanceCount(), 1u);
  EXPECT_EQ(instance->GetUser(), user);
  EXPECT_EQ(instance->GetObject(), nullptr);
  // A new instance is active, not initialised and in state -1.
  EXPECT_TRUE(instance->IsActive());
  EXPECT_FALSE(instance->IsInitialized());
  EXPECT_EQ(instance->GetCurrentState(), -1);
}

TEST_F(AIControllerTest, RemovingKeepsTheOrderAndRefusesARunningInstance) {
  AIController controller;
  AIModel* models[3] = {Brain(), Other(), kernel_->MakeAIModel("Third")};
  for (AIModel* model : models) ASSERT_NE(controller.AddAIInstance(model), nullptr);
  // An index past the end is refused. Removing the middle instance moves the later one down,
  // keeping the order.
  EXPECT_FALSE(controller.RemoveAIInstanceAt(3));
  EXPECT_TRUE(controller.RemoveAIInstanceAt(1));
  ASSERT_EQ(controller.GetAIInstanceCount(), 2u);
  EXPECT_EQ(controller.GetAIInstanceAt(0)->GetModel(), models[0]);
  EXPECT_EQ(controller.GetAIInstanceAt(1)->GetModel(), models[2]);

  // An instance on the running stack cannot be removed until EndRun takes it off.
  ASSERT_TRUE(AIInstance::PushRunningInstance(controller.GetAIInstanceAt(0)));
  EXPECT_FALSE(controller.RemoveAIInstanceAt(0));
  AIInstance::EndRun();
  EXPECT_TRUE(controller.RemoveAIInstanceAt(0));
  EXPECT_EQ(controller.GetAIInstanceCount(), 1u);
}

TEST_F(AIControllerTest, SaveWritesFormatThreeAndLoadGivesTheSameBytesBack) {
  AIController controller;
  AIInstance* brain = controller.AddAIInstance(Brain());
  ASSERT_NE(brain, nullptr);
  ASSERT_NE(controller.AddAIInstance(Other()), nullptr);
  ASSERT_TRUE(brain->GetOverrides().Add(String("sTitle"), Text("Hi")));
  ASSERT_TRUE(brain->GetOverrides().Add(String("nSpeed"), Number(2.5f)));

  bool saved = false;
  const std::vector<uint8_t> bytes = SaveBytes(controller, &saved);
  EXPECT_TRUE(saved);
  EXPECT_EQ(bytes, TwoInstanceBytes());

  AIController loaded;
  EXPECT_TRUE(LoadBytes(loaded, bytes));
  ASSERT_EQ(loaded.GetAIInstanceCount(), 2u);
  EXPECT_EQ(loaded.GetAIInstanceAt(0)->GetModel(), Brain());
  EXPECT_EQ(loaded.GetAIInstanceAt(1)->GetModel(), Other());
  const AIVariable* speed = loaded.GetAIInstanceAt(0)->GetOverrides().Find(String("nSpeed"));
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->GetNumberValue(), 2.5f);
  // Saving the loaded controller gives the same bytes, so the load kept models, order and override
  // values.
  EXPECT_EQ(SaveBytes(loaded), bytes);
}

struct LoadCase {
  const char* what;
  std::vector<uint8_t> bytes;
  // Expected instances: model name and override count.
  std::vector<std::pair<std::string, uint32_t>> instances;
};

TEST_F(AIControllerTest, LoadReadsEachFormatAndSkipsWhatItCannotUse) {
  // Loading resolves names against the kernel's models, so these must exist before any case runs.
  Brain();
  Other();
  std::vector<LoadCase> cases;
  {
    ByteWriter w;
    // Format 1 holds only a count and the model names, with no sections.
    w.BeginSection().U8(1).U8(2).Str("Brain").Str("Other").EndSection();
    cases.push_back({"format 1: names only", w.Bytes(), {{"Brain", 0}, {"Other", 0}}});
  }
  {
    ByteWriter w;
    // Format 2 gives each instance two lists, each a count byte and its entries. One entry in each
    // makes two overrides.
    w.BeginSection().U8(2).U8(1).Str("Brain").BeginSection();
    w.U8(1).Str("nSpeed").U8(1).F32(7.0f);
    w.U8(1).Str("sTitle").U8(2).Str("x");
    w.EndSection().EndSection();
    cases.push_back({"format 2: two override lists", w.Bytes(), {{"Brain", 2}}});
  }
  {
    ByteWriter w;
    // In format 3 an empty name is followed directly by the next name, with no section.
    w.BeginSection().U8(3).U8(2).Str("").Str("Other").BeginSection().U8(0).EndSection().EndSection();
    cases.push_back({"an empty name has no section", w.Bytes(), {{"Other", 0}}});
  }
  {
    ByteWriter w;
    w.BeginSection().U8(3).U8(2);
    // A model the kernel does not know has its section skipped whole, so the next instance still
    // loads.
    w.Str("Missing").BeginSection().U8(1).Str("nSpeed").U8(1).F32(3.0f).EndSection();
    w.Str("Brain").BeginSection().U8(1).Str("nSpeed").U8(1).F32(4.0f).EndSection();
    w.EndSection();
    cases.push_back({"a missing model's section is skipped", w.Bytes(), {{"Brain", 1}}});
  }
  {
    ByteWriter w;
    w.BeginSection().U8(3).U8(2);
    // nGone is not declared, so reading Brain's overrides stops there and the nSpeed after it is
    // lost too. Brain is still added with none, Other still loads, and Load returns true.
    w.Str("Brain").BeginSection().U8(2).Str("nGone").U8(1).F32(3.0f).Str("nSpeed").U8(1).F32(4.0f).EndSection();
    w.Str("Other").BeginSection().U8(0).EndSection();
    w.EndSection();
    cases.push_back({"an undeclared override stops that instance only", w.Bytes(), {{"Brain", 0}, {"Other", 0}}});
  }
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    AIController controller;
    EXPECT_TRUE(LoadBytes(controller, c.bytes));
    ASSERT_EQ(controller.GetAIInstanceCount(), c.instances.size());
    for (size_t i = 0; i < c.instances.size(); ++i) {
      const AIInstance* instance = controller.GetAIInstanceAt(uint32_t(i));
      EXPECT_EQ(instance->GetModel()->GetName().GetBuffer(), c.instances[i].first);
      EXPECT_EQ(instance->GetOverrides().GetCount(), c.instances[i].second);
    }
  }
}

TEST_F(AIControllerTest, LoadRefusesAMissingSectionAndAnUnknownFormat) {
  AIController controller;
  // Bytes without a usable outer section make Load fail.
  EXPECT_FALSE(LoadBytes(controller, {1, 0}));
  ByteWriter w;
  // Format 4 is unknown, so Load fails and no instance is added.
  w.BeginSection().U8(4).U8(1).Str("Brain").EndSection();
  Brain();
  EXPECT_FALSE(LoadBytes(controller, w.Bytes()));
  EXPECT_EQ(controller.GetAIInstanceCount(), 0u);
}

TEST_F(AIControllerTest, SaveFailsWithoutWritingWhenACountDoesNotFitItsByte) {
  LogCapture log;
  {
    AIController controller;
    // Counts are saved as single bytes, so 300 instances cannot be written. Save returns false,
    // logs one error and leaves the file empty.
    for (int i = 0; i < 300; ++i) {
      ASSERT_NE(controller.AddAIInstance(kernel_->MakeAIModel("Many" + std::to_string(i))), nullptr);
    }
    bool saved = true;
    EXPECT_TRUE(SaveBytes(controller, &saved).empty());
    EXPECT_FALSE(saved);
    EXPECT_EQ(log.Errors().size(), 1u);
  }
  log.Clear();
  {
    AIController controller;
    AIInstance* instance = controller.AddAIInstance(Brain());
    ASSERT_NE(instance, nullptr);
    // 256 overrides overflow the byte as well. Removing one leaves 255, the largest count a byte
    // holds, and the save then succeeds.
    for (int i = 0; i < 256; ++i) {
      ASSERT_TRUE(instance->GetOverrides().Add(String(("n" + std::to_string(i)).c_str()), Number(float(i))));
    }
    bool saved = true;
    EXPECT_TRUE(SaveBytes(controller, &saved).empty());
    EXPECT_FALSE(saved);
    EXPECT_EQ(log.Errors().size(), 1u);
    // 255 still fit.
    instance->GetOverrides().Remove(String("n0"));
    EXPECT_FALSE(SaveBytes(controller, &saved).empty());
    EXPECT_TRUE(saved);
  }
}

TEST_F(AIControllerTest, AnInstanceAddedDuringTheFramePassRunsInThatPass) {
  AIController controller;
  gAddTarget = &controller;
  gAddedModel = Compiled("AIControllerTestAdded");
  ASSERT_NE(controller.AddAIInstance(Compiled("AIControllerTestAdder")), nullptr);
  // The instance added from Adder's onInit is initialised in the same pass, right after it.
  EXPECT_TRUE(controller.RunOneFrame());
  ASSERT_EQ(controller.GetAIInstanceCount(), 2u);
  EXPECT_EQ(gTrace, (std::vector<std::string>{"Adder.onInit", "Added.onInit"}));
  gTrace.clear();
  // The second frame traces only Adder's onEnterFrame, because the added model lists no frame
  // handler.
  EXPECT_TRUE(controller.RunOneFrame());
  EXPECT_EQ(gTrace, (std::vector<std::string>{"Adder.onEnterFrame"}));
}

TEST_F(AIControllerTest, ActivationReachesActiveInstancesOnly) {
  AIController controller;
  AIInstance* instance = controller.AddAIInstance(Compiled("AIControllerTestAdder"));
  ASSERT_NE(instance, nullptr);
  // Not initialised: activation initialises; deactivation does nothing.
  controller.DeactivateAIInstances();
  EXPECT_TRUE(gTrace.empty());
  controller.ActivateAIInstances();
  EXPECT_EQ(gTrace, (std::vector<std::string>{"Adder.onInit"}));
  gTrace.clear();
  // Once initialised, activation and deactivation each call their handler.
  controller.ActivateAIInstances();
  controller.DeactivateAIInstances();
  EXPECT_EQ(gTrace, (std::vector<std::string>{"Adder.onActivate", "Adder.onDeactivate"}));
  gTrace.clear();
  // An inactive instance is skipped by activation, deactivation and the frame pass, and
  // RunOneFrame still reports success.
  instance->SetActive(false);
  controller.ActivateAIInstances();
  controller.DeactivateAIInstances();
  EXPECT_TRUE(controller.RunOneFrame()) << "inactive instances are skipped";
  EXPECT_TRUE(gTrace.empty());
}

TEST_F(AIControllerTest, CopyTakesModelsAndOverridesButNotTheRunningValues) {
  AIController source;
  AIInstance* original = source.AddAIInstance(Brain());
  ASSERT_NE(original, nullptr);
  ASSERT_NE(source.AddAIInstance(Other()), nullptr);
  ASSERT_TRUE(original->GetOverrides().Add(String("nSpeed"), Number(9.0f)));
  // Resetting the source sets its running nSpeed to 9. The copy does not take that value, as the
  // checks below show.
  original->ResetVariables();

  AIController copy;
  ASSERT_NE(copy.AddAIInstance(kernel_->MakeAIModel("Dropped")), nullptr);
  // Copy drops the target's own instance (Dropped) and makes one per source instance, with the
  // same models and overrides.
  EXPECT_TRUE(copy.Copy(&source));
  ASSERT_EQ(copy.GetAIInstanceCount(), 2u);
  AIInstance* made = copy.GetAIInstanceAt(0);
  EXPECT_EQ(made->GetModel(), Brain());
  ASSERT_NE(made->GetOverrides().Find(String("nSpeed")), nullptr);
  // The copy's running values start at the model defaults, and only ResetAIInstances applies the
  // overrides, taking nSpeed from 1.0 to 9.0.
  EXPECT_EQ(made->FindVariable("nSpeed")->GetNumberValue(), 1.0f) << "model default until reset";
  EXPECT_TRUE(copy.ResetAIInstances());
  EXPECT_EQ(made->FindVariable("nSpeed")->GetNumberValue(), 9.0f);

  // Copying onto itself keeps the instances. A null source makes Copy return false and leaves the
  // controller empty.
  EXPECT_TRUE(copy.Copy(&copy));
  EXPECT_EQ(copy.GetAIInstanceCount(), 2u) << "copying onto itself keeps the instances";
  EXPECT_FALSE(copy.Copy(nullptr));
  EXPECT_EQ(copy.GetAIInstanceCount(), 0u);
}

TEST_F(AIControllerTest, ReferencedModelsAreListedOnce) {
  AIController first;
  AIController second;
  ASSERT_NE(first.AddAIInstance(Brain()), nullptr);
  ASSERT_NE(second.AddAIInstance(Brain()), nullptr);
  ASSERT_NE(second.AddAIInstance(Other()), nullptr);
  Array<ResourceRef> references;
  // Both controllers append to one array, so Brain is listed once even though both use it. True
  // means something new was added.
  EXPECT_TRUE(first.SearchReferencedResources(ResourceType::kAllTypes, references, false));
  EXPECT_TRUE(second.SearchReferencedResources(ResourceType::kAllTypes, references, false));
  ASSERT_EQ(references.GetCount(), 2u);
  EXPECT_TRUE(references[0] == ResourceRef(ResourceType::kAIModel, String("Brain")));
  EXPECT_TRUE(references[1] == ResourceRef(ResourceType::kAIModel, String("Other")));
  EXPECT_FALSE(second.SearchReferencedResources(ResourceType::kAIModel, references, false)) << "nothing new";

  Array<ResourceRef> none;
  // A texture filter finds no model references. With the last argument true only modified models
  // are listed, and neither has been modified.
  EXPECT_FALSE(second.SearchReferencedResources(ResourceType::kTexture, none, false));
  EXPECT_FALSE(second.SearchReferencedResources(ResourceType::kAIModel, none, true)) << "models not modified";
  EXPECT_EQ(none.GetCount(), 0u);
}

}  // namespace
