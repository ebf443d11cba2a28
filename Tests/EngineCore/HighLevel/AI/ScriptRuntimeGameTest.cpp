// A whole game on the script runtime: a user model and an object model
// compiled into this test and registered through the registry, their .aim
// files written by AIModel::Save, the game file by gamewriter, everything
// packed by hvkpack, then loaded back from the pack through the resource
// factory and run frame by frame by the kernel.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CompiledModelTestSupport.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/Kernel/KernelTestSupport.h"
#include "HighLevel/AI/API/AIScriptAPICalls.h"
#include "HighLevel/Game/GameFactory.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/FileManager.h"
#include "LowLevel/Core/PakFile.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"

namespace fs = std::filesystem;
using namespace CompiledModelTestSupport;
using GameTestSupport::ByteWriter;
using GameTestSupport::ReadFile;
using KernelTestSupport::LogCapture;
using Lines = std::vector<std::string>;

namespace {

// The part after the slash is the name the compiled model is registered under below, while
// "Brains/" selects the folder that AuthorAndPack writes the .aim file into.
constexpr const char* kPlayerModel = "Brains/ScriptGamePlayer";
constexpr const char* kCrateModel = "Brains/ScriptGameCrate";

// What the models saw of the runtime around them, beside the trace.
struct Observed {
  std::vector<uint32_t> poolAtEnterFrame;  // string pool bytes in use on entry
  std::vector<uint32_t> handleCountInCall;  // handles alive inside onEcho
};
// The compiled model methods cannot reach the fixture, so they record into this global; SetUp
// resets it before each test.
Observed gObserved;

// Any value that is not a handle prints as "nil", including numbers and strings.
std::string HandleText(const Value& value) { return value.IsHandle() ? "h" + std::to_string(value.GetHandleValue()) : "nil"; }

// The user's model: greets itself from onInit (next flush), echoes from
// inside the flush (same flush), counts frames, logs every second frame and
// asks for the state stRun on its second counted frame (queued).
class ScriptGamePlayer : public CompiledAIModel {
 public:
  // User instances have no object, so GetObject gives nil here. SendEvent1 queues onHello with the
  // argument 1, and the trace shows it arriving only in the next frame's flush, one frame after
  // this line.
  int onInit(int, const Value*, Value*) {
    Trace().push_back("P.onInit user=" + HandleText(GetUser()) + " object=" + HandleText(GetObject()));
    SendEvent1(Str("onHello"), Num(1.0f));
    return 0;
  }
  // The n check keeps the label valid if onHello ever arrives without arguments. onEcho, sent from
  // inside this flush, runs in the same flush: frame 2 shows both lines.
  int onHello(int n, const Value* v, Value*) {
    Trace().push_back("P.onHello(" + (n ? Describe(v[0]) : std::string()) + ") user=" + HandleText(GetUser()));
    SendEvent0(Str("onEcho"));
    return 0;
  }
  // Each GetUser call makes a new handle, so the same user shows as h1 and then h2, and the handle
  // count inside the call is 2. The test later expects the context's count back at 0 once the
  // calls are over.
  int onEcho(int, const Value*, Value*) {
    const Value first = GetUser();
    const Value second = GetUser();
    Trace().push_back("P.onEcho handles=" + HandleText(first) + "," + HandleText(second));
    gObserved.handleCountInCall.push_back(AIScriptContext::GetCurrent()->GetHandleCount());
    return 0;
  }
  // Runs from the second frame on, as the trace shows: frame 1 only initialises the user instance
  // and enters stIdle. SetVariable returns the stored value, so frames counts 1, 2, 3, 4 over
  // frames 2 to 5.
  int onEnterFrame(int, const Value*, Value*) {
    gObserved.poolAtEnterFrame.push_back(QVXX::AIVariable::StringPool::GetUsedSize());
    const float frames = SetVariable("nFrames", Num(GetVariable("nFrames").GetNumberValue() + 1.0f)).GetNumberValue();
    // Texts made here live in the pool until the next outermost call.
    Value line;
    // sGreeting is "hello " from the default stored in the .aim file, so this builds "hello 1",
    // "hello 2" and so on.
    QVXX::AIVariable::Concatenate(line, GetVariable("sGreeting"), Num(frames));
    Trace().push_back(std::string("P.onEnterFrame ") + line.GetStringValue());
    // The counted value, not the kernel frame, is tested: logging happens at counts 2 and 4, which
    // are kernel frames 3 and 5.
    if (static_cast<int>(frames) % 2 == 0) API::log::message("ScriptGamePlayer frame ", frames);
    // Asked at count 2 in frame 3; the leave and enter run at the start of frame 4, before that
    // frame's onEnterFrame.
    if (frames == 2.0f) ChangeState(Str("stRun"));
    return 0;
  }
  // The comma expression writes the label and returns 0, like the handlers above.
  int stIdle_onEnter(int, const Value*, Value*) { return Trace().push_back("P.stIdle.onEnter"), 0; }
  int stIdle_onLoop(int, const Value*, Value*) { return Trace().push_back("P.stIdle.onLoop"), 0; }
  int stIdle_onLeave(int, const Value*, Value*) { return Trace().push_back("P.stIdle.onLeave"), 0; }
  int stRun_onEnter(int, const Value*, Value*) { return Trace().push_back("P.stRun.onEnter"), 0; }
  int stRun_onLoop(int, const Value*, Value*) { return Trace().push_back("P.stRun.onLoop"), 0; }
  int stRun_onLeave(int, const Value*, Value*) { return Trace().push_back("P.stRun.onLeave"), 0; }

  // Each row holds a state's name with its enter, loop and leave functions; the row with an empty
  // name and null pointers ends the table.
  static const CompiledAIStateRow* States() {
    static const CompiledAIStateRow rows[] = {
        {"stIdle", COMPILED_TEST_FUNCTION(ScriptGamePlayer, stIdle_onEnter),
         COMPILED_TEST_FUNCTION(ScriptGamePlayer, stIdle_onLoop), COMPILED_TEST_FUNCTION(ScriptGamePlayer, stIdle_onLeave)},
        {"stRun", COMPILED_TEST_FUNCTION(ScriptGamePlayer, stRun_onEnter),
         COMPILED_TEST_FUNCTION(ScriptGamePlayer, stRun_onLoop), COMPILED_TEST_FUNCTION(ScriptGamePlayer, stRun_onLeave)},
        {"", nullptr, nullptr, nullptr}};
    return rows;
  }
  // Events are dispatched by these names, for example the Str("onHello") sent from onInit.
  static const CompiledAIHandlerRow* Handlers() {
    static const CompiledAIHandlerRow rows[] = {
        {"onInit", COMPILED_TEST_FUNCTION(ScriptGamePlayer, onInit)},
        {"onHello", COMPILED_TEST_FUNCTION(ScriptGamePlayer, onHello)},
        {"onEcho", COMPILED_TEST_FUNCTION(ScriptGamePlayer, onEcho)},
        {"onEnterFrame", COMPILED_TEST_FUNCTION(ScriptGamePlayer, onEnterFrame)},
        {"", nullptr}};
    return rows;
  }
  static const CompiledAIVariableRow* Variables() {
    // Ends with the empty row, like the other tables. The crate registers no variable table at
    // all.
    static const CompiledAIVariableRow rows[] = {{"nFrames", 1}, {"sGreeting", 2}, {"", 0}};
    return rows;
  }
};

// The crate's model: it hears knocks with their arguments and counts its
// frames in its one state.
class ScriptGameCrate : public CompiledAIModel {
 public:
  int onInit(int, const Value*, Value*) { return Trace().push_back("C.onInit"), 0; }
  int onActivate(int, const Value*, Value*) { return Trace().push_back("C.onActivate"), 0; }
  // Prints each argument the message carried; the crate pushed as an argument arrives as a handle,
  // h1, and its own object as h2.
  int onKnock(int n, const Value* v, Value*) {
    std::string line = "C.onKnock(";
    for (int i = 0; i < n; ++i) line += (i ? "," : "") + Describe(v[i]);
    Trace().push_back(line + ") self=" + HandleText(GetObject()));
    return 0;
  }
  // Called once per frame by the crate's controller, before the state's onLoop.
  int onEnterFrame(int, const Value*, Value*) { return Trace().push_back("C.onEnterFrame"), 0; }
  int stClosed_onEnter(int, const Value*, Value*) { return Trace().push_back("C.stClosed.onEnter"), 0; }
  int stClosed_onLoop(int, const Value*, Value*) { return Trace().push_back("C.stClosed.onLoop"), 0; }
  int stClosed_onLeave(int, const Value*, Value*) { return Trace().push_back("C.stClosed.onLeave"), 0; }

  static const CompiledAIStateRow* States() {
    static const CompiledAIStateRow rows[] = {
        {"stClosed", COMPILED_TEST_FUNCTION(ScriptGameCrate, stClosed_onEnter),
         COMPILED_TEST_FUNCTION(ScriptGameCrate, stClosed_onLoop),
         COMPILED_TEST_FUNCTION(ScriptGameCrate, stClosed_onLeave)},
        {"", nullptr, nullptr, nullptr}};
    return rows;
  }
  static const CompiledAIHandlerRow* Handlers() {
    static const CompiledAIHandlerRow rows[] = {{"onInit", COMPILED_TEST_FUNCTION(ScriptGameCrate, onInit)},
                                                {"onActivate", COMPILED_TEST_FUNCTION(ScriptGameCrate, onActivate)},
                                                {"onKnock", COMPILED_TEST_FUNCTION(ScriptGameCrate, onKnock)},
                                                {"onEnterFrame", COMPILED_TEST_FUNCTION(ScriptGameCrate, onEnterFrame)},
                                                {"", nullptr}};
    return rows;
  }
};

// Registered by static initialisers, like every compiled model.
const int gPlayerRegistered =
    RegisterCompiledAIModel(&CreateCompiledAIModel<ScriptGamePlayer>, &ScriptGamePlayer::States,
                            &ScriptGamePlayer::Handlers, &ScriptGamePlayer::Variables, "ScriptGamePlayer");
// Both registrations run before the test body, which asserts that each returned 1.
const int gCrateRegistered = RegisterCompiledAIModel(&CreateCompiledAIModel<ScriptGameCrate>,
                                                     &ScriptGameCrate::States, &ScriptGameCrate::Handlers,
                                                     nullptr, "ScriptGameCrate");

// std::system's status is decoded with WIFEXITED, so a tool that did not exit normally gives -1
// and fails the caller's ASSERT_EQ(0, ...).
int RunTool(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScriptRuntimeGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tools are looked up under Tools/ in the parent folder of the test's temporary directory,
    // and the test is skipped when either is missing.
    const fs::path build = fs::path(MIROVIA_TEST_TMP).parent_path();
    hvkpack_ = build / "Tools" / "hvkpack" / "hvkpack";
    gamewriter_ = build / "Tools" / "gamewriter" / "gamewriter";
    if (!fs::exists(hvkpack_) || !fs::exists(gamewriter_)) GTEST_SKIP() << "hvkpack or gamewriter is not built";
    // The process id keeps concurrent runs apart; remove_all clears whatever an earlier run with
    // the same id left behind.
    scratch_ = fs::path(MIROVIA_TEST_TMP) / ("ScriptRuntimeGame_" + std::to_string(getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_ / "stage");
    fs::create_directories(scratch_ / "home");
    Trace().clear();
    gObserved = Observed();
  }

  // Game first, then the fixture-held models, then the kernel; each pointer is checked because a
  // failed assertion or a skip can leave it null.
  void TearDown() override {
    Kernel* kernel = Kernel::GetInstance();
    kernel->SetCurrentGame(nullptr);
    if (game_) {
      game_->Stop();
      game_->Release();
      game_ = nullptr;
    }
    if (crateModel_) crateModel_->Release();
    crateModel_ = nullptr;
    if (objectModel_) objectModel_->Release();
    objectModel_ = nullptr;
    kernel->Shutdown();
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
  }

  // Writes the two models' .aim files with AIModel::Save, the game file with
  // gamewriter, and packs the lot.
  void AuthorAndPack() {
    Kernel* kernel = Kernel::GetInstance();
    // This kernel only authors the files, with the stage folder as home; it is shut down below and
    // the test starts another with an empty home.
    ASSERT_TRUE(kernel->Init(1));
    kernel->SetHomeDirectory(String(((scratch_ / "stage").string() + "/").c_str()));
    // "Brains/X" lives in Brains/Resources/AIModels/X.aim.
    const fs::path folder = scratch_ / "stage" / "Brains" / "Resources" / "AIModels";
    fs::create_directories(folder);
    ResourceFactory* factory = kernel->GetResourceFactory();
    for (const char* name : {kPlayerModel, kCrateModel}) {
      // A fresh resource of that name, which gets its members from the compiled tables once bound.
      auto* model = static_cast<AIModel*>(factory->CreateResource(ResourceType::kAIModel, String(name)));
      ASSERT_NE(model, nullptr);
      // The members come from the compiled tables; the file adds defaults
      // and the initial state.
      EXPECT_TRUE(model->BindCompiledModel());
      uint32_t index = 0;
      // Only the player declares sGreeting, so the crate skips this. Writing the template's value
      // makes "hello " the default that Save stores.
      if (model->FindVariable("sGreeting", index)) {
        AIVariable greeting;
        greeting.SetStringValue("hello ");
        model->GetVariableTemplateAt(index)->GetValue() = greeting;
      }
      EXPECT_TRUE(model->SetInitialStateName(std::strcmp(name, kPlayerModel) == 0 ? "stIdle" : "stClosed"));
      EXPECT_TRUE(model->Save());
      model->Release();
    }
    // Both .aim files must exist before gamewriter and hvkpack read the stage folder.
    kernel->Shutdown();
    ASSERT_TRUE(fs::exists(folder / "ScriptGamePlayer.aim"));
    ASSERT_TRUE(fs::exists(folder / "ScriptGameCrate.aim"));

    const fs::path description = scratch_ / "ScriptGame.txt";
    // The game file lists only the player as its user model; the crate reaches the pack because
    // hvkpack packs the whole stage folder.
    std::ofstream(description) << "name ScriptGame\naimodel " << kPlayerModel << "\n";
    // Paths are single-quoted for the shell and tool output is discarded; only the exit code is
    // checked.
    ASSERT_EQ(0, RunTool("'" + gamewriter_.string() + "' --home '" + (scratch_ / "stage").string() + "' '" +
                         description.string() + "' >/dev/null"));
    pack_ = scratch_ / "ScriptGame.hvk";
    ASSERT_EQ(0, RunTool("'" + hvkpack_.string() + "' create -o '" + pack_.string() + "' '" +
                         (scratch_ / "stage").string() + "' >/dev/null"));
  }

  // Mounts the pack the way the headless runner does; the game's name.
  String MountPack(Kernel* kernel) {
    // gameName starts as the factory's directory and is passed by pointer to Open, which gives
    // back the game's name; the test expects "ScriptGame".
    PakFile* pak = FileManager::CreatePakFile();
    if (!pak) return String();
    String gameName = kernel->GetGameFactory()->GetDirectory();
    String pluginDirectory = kernel->GetHomeDirectory();
    if (!pak->Open(String(pack_.string().c_str()), &gameName, String(Game::kFileExtension), 0, &pluginDirectory,
                   false)) {
      // A pack that fails to open is destroyed here and an empty name returned, so the test's name
      // check fails.
      FileManager::DestroyPakFile(pak);
      return String();
    }
    kernel->GetFileManager()->AddPakFile(pak);
    pak->SetEnabled(true);
    return gameName;
  }

  // Owned by the fixture rather than the test body so that TearDown releases them even after a
  // failed assertion.
  Game* game_ = nullptr;
  AIModel* crateModel_ = nullptr;
  ObjectModel* objectModel_ = nullptr;
  fs::path hvkpack_;
  fs::path gamewriter_;
  fs::path scratch_;
  fs::path pack_;
};

TEST_F(ScriptRuntimeGameTest, PackedGameRunsItsCompiledModelsFrameByFrame) {
  ASSERT_EQ(1, gPlayerRegistered);
  ASSERT_EQ(1, gCrateRegistered);
  ASSERT_NO_FATAL_FAILURE(AuthorAndPack());

  // Created before Init, so lines logged while the pack's models load are captured too.
  LogCapture log;
  Kernel* kernel = Kernel::GetInstance();
  ASSERT_TRUE(kernel->Init(1));
  // The home folder is empty, so the game and both models can only come from the mounted pack.
  kernel->SetHomeDirectory(String(((scratch_ / "home").string() + "/").c_str()));
  const String gameName = MountPack(kernel);
  ASSERT_STREQ("ScriptGame", gameName.GetBuffer());
  game_ = kernel->GetGameFactory()->GetGame(gameName);
  Game* game = game_;
  ASSERT_NE(game, nullptr);
  ASSERT_EQ(1u, game->GetUserAIModels().GetCount());
  AIModel* player = game->GetUserAIModels()[0];
  EXPECT_STREQ(kPlayerModel, player->GetName().GetBuffer());
  // A loaded model has a compiled factory only if its name found a registered compiled model.
  EXPECT_NE(nullptr, player->GetCompiledFactory());
  EXPECT_STREQ("stIdle", player->GetInitialStateName().GetBuffer());
  ASSERT_TRUE(game->Start());

  // The crate: a runtime object carrying the object model, fetched from the
  // pack through the resource factory.
  crateModel_ = static_cast<AIModel*>(
      kernel->GetResourceFactory()->GetResource(ResourceType::kAIModel, String(kCrateModel), false));
  AIModel* crateModel = crateModel_;
  ASSERT_NE(crateModel, nullptr);
  EXPECT_NE(nullptr, crateModel->GetCompiledFactory());
  objectModel_ = RefCounter::AllocateObject<ObjectModel>(kMemoryObjects, String("Crate"));
  Object* crate = game->CreateRuntimeObject(objectModel_, Game::kNextFreeRuntimeObjectID);
  ASSERT_NE(crate, nullptr);
  AIController* crateController = crate->CreateAIController();
  ASSERT_NE(crateController, nullptr);
  crateController->SetObject(crate);
  // The instance's initial state, stClosed, comes from the crate's .aim file.
  ASSERT_NE(nullptr, crateController->AddAIInstance(crateModel));
  crate->Activate();

  // A knock queued by the host before the first frame: its flush first
  // initialises the crate's instance.
  MessageManager* messages = game->GetMessageManager();
  // The first argument names the handler; 3 and the crate object follow as its arguments, seen in
  // onKnock as 3 and h1.
  messages->PushArgumentString("onKnock");
  messages->PushArgumentNumber(3.0f);
  messages->PushArgumentObject(crate);
  ASSERT_TRUE(messages->SendMessage(crate, "ScriptGameCrate", MessageManager::kKindObjectEvent));

  std::vector<Lines> frames;
  for (int frame = 0; frame < 5; ++frame) {
    Trace().clear();
    // In frame 1 the queued knock is flushed here, after the crate instance's onInit, onActivate
    // and stClosed.onEnter and before the user instance's onInit.
    ASSERT_TRUE(kernel->RunOneFrame());
    // Scenes run their objects' controllers; a runtime object outside a
    // scene is run here by the host, inside the game's frame context.
    kernel->SetCurrentGame(game);
    // Run after the kernel's frame, so the crate's lines end each frame's trace.
    crateController->RunOneFrame();
    kernel->SetCurrentGame(nullptr);
    frames.push_back(Trace());
  }

  // One entry per frame. The user's events appear one frame after onInit, and the state change one
  // frame after onEnterFrame asks for it.
  const std::vector<Lines> expected = {
      {"C.onInit", "C.onActivate", "C.stClosed.onEnter", "C.onKnock(3,h1) self=h2",
       "P.onInit user=h1 object=nil", "P.stIdle.onEnter", "C.onEnterFrame", "C.stClosed.onLoop"},
      {"P.onHello(1) user=h1", "P.onEcho handles=h1,h2", "P.onEnterFrame hello 1", "P.stIdle.onLoop",
       "C.onEnterFrame", "C.stClosed.onLoop"},
      {"P.onEnterFrame hello 2", "P.stIdle.onLoop", "C.onEnterFrame", "C.stClosed.onLoop"},
      {"P.stIdle.onLeave", "P.stRun.onEnter", "P.onEnterFrame hello 3", "P.stRun.onLoop", "C.onEnterFrame",
       "C.stClosed.onLoop"},
      {"P.onEnterFrame hello 4", "P.stRun.onLoop", "C.onEnterFrame", "C.stClosed.onLoop"},
  };
  ASSERT_EQ(expected.size(), frames.size());
  // The message gives the frame as 1 to 5.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], frames[i]) << "frame " << i + 1;

  // Every onEnterFrame is an outermost call: the pool is empty on entry.
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0}), gObserved.poolAtEnterFrame);
  // onEcho ran once, with its two GetUser handles alive.
  EXPECT_EQ((std::vector<uint32_t>{2}), gObserved.handleCountInCall);
  EXPECT_EQ(0u, game->GetScriptContext()->GetHandleCount());
  // No instance call is left open after the frames.
  EXPECT_EQ(0u, AIInstance::GetRunningStackDepth());
  // Logged through the log package every second frame.
  EXPECT_TRUE(log.HasMessage("ScriptGamePlayer frame 2"));
  EXPECT_TRUE(log.HasMessage("ScriptGamePlayer frame 4"));
  EXPECT_FALSE(log.HasMessage("ScriptGamePlayer frame 3"));
  EXPECT_TRUE(log.HasMessage(std::string("Registered AIModel '") + kPlayerModel + "'"));

  // The user's controller saved, loaded into a fresh one and saved again
  // gives the same format-3 bytes.
  GamePlayer* user = game->FindPlayer(game->GetCurrentUserID());
  ASSERT_NE(user, nullptr);
  AIInstance* playerInstance = user->GetAIController()->GetAIInstanceAt(0);
  ASSERT_NE(playerInstance, nullptr);
  // Four counted frames; the override below sets a different value, 10, so the saved file can be
  // told apart from the live variable.
  EXPECT_EQ(4.0f, playerInstance->FindVariable("nFrames")->GetNumberValue());
  AIVariable override;
  override.SetNumberValue(10.0f);
  ASSERT_TRUE(playerInstance->GetOverrides().Add(String("nFrames"), override));

  const fs::path first = scratch_ / "controller1.bin";
  const fs::path second = scratch_ / "controller2.bin";
  {
    File file;
    ASSERT_TRUE(file.OpenForWriting(String(first.string().c_str()), true));
    ASSERT_TRUE(user->GetAIController()->Save(file));
    file.Close();
  }
  // The raw IEEE bits of 10.0f, copied with memcpy, are what the file should hold for the
  // override.
  uint32_t bits;
  const float ten = 10.0f;
  std::memcpy(&bits, &ten, 4);
  ByteWriter expectedBytes;
  // The expected file: the format byte 3, a 1, the model's full name, then a nested section with a
  // 1, the override's name, a 1 and its bits.
  expectedBytes.BeginSection()
      .U8(3)
      .U8(1)
      .Str(kPlayerModel)
      .BeginSection()
      .U8(1)
      .Str("nFrames")
      .U8(1)
      .U32(bits)
      .EndSection()
      .EndSection();
  EXPECT_EQ(expectedBytes.Bytes(), ReadFile(first));
  {
    // A controller with no object; loading must rebuild its one instance from the model name
    // alone.
    AIController loaded;
    File in;
    ASSERT_TRUE(in.OpenForReading(String(first.string().c_str()), true));
    ASSERT_TRUE(loaded.Load(in));
    in.Close();
    ASSERT_EQ(1u, loaded.GetAIInstanceCount());
    File out;
    ASSERT_TRUE(out.OpenForWriting(String(second.string().c_str()), true));
    ASSERT_TRUE(loaded.Save(out));
    out.Close();
  }
  // Save, load and save again must give identical bytes.
  EXPECT_EQ(ReadFile(first), ReadFile(second));
}

}  // namespace
