// The game's message queue, driven through a real game with a user and a
// runtime object whose AI instances record every handler call and state
// change into one trace.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Game/MessageManager.h"
#include "HighLevel/Model/ObjectModel.h"
#include "HighLevel/Object/Object.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Log.h"

using namespace Mirovia::EngineCore;

namespace {

// Points at the fixture's warnings_ only between SetUp and TearDown; while it is null,
// CaptureWarning drops the text, so warnings raised outside a test never reach a destroyed vector.
std::vector<std::string>* gWarnings = nullptr;

// Installed through Log::SetWarningCallback, which takes a plain function, so the fixture is
// reached only through gWarnings. The category is ignored and the full text is kept, which lets
// CountWarnings match by prefix.
void CaptureWarning(int /*category*/, const char* text) {
  if (gWarnings) gWarnings->push_back(text);
}

std::string Describe(const AIVariable& value) {
  char text[64];
  switch (value.GetType()) {
    case AIVariable::kTypeNil:
      return "nil";
    case AIVariable::kTypeNumber:
      std::snprintf(text, sizeof(text), "%g", static_cast<double>(value.GetNumberValue()));
      return text;
    case AIVariable::kTypeString:
      return "\"" + std::string(value.GetStringValue().GetBuffer()) + "\"";
    case AIVariable::kTypeBoolean:
      return value.GetBooleanValue() ? "true" : "false";
    case AIVariable::kTypeObject:
      // A reference with scene 0 and id 0 prints "obj:0:0". Tests expect this both for a null
      // object and for a reference to a deleted object.
      std::snprintf(text, sizeof(text), "obj:%x:%x", value.GetObjectSceneID(), value.GetObjectID());
      return text;
    default:
      return "?";
  }
}

// An AI instance that records what reaches it: "<label>.<handler>(args)",
// "<label>.enter:<state>", "<label>.leave:<state>". A behaviour can be
// attached to a handler name.
class RecordingInstance : public AIInstance {
 public:
  using Behaviour = std::function<void(uint32_t count, const AIVariable* arguments)>;

  // Both fixture instances share one trace vector, so the order of deliveries across the user and
  // the object can be checked. The instance only points at the vector and does not own it.
  RecordingInstance(AIModel* model, std::string label, std::vector<std::string>* trace)
      : AIInstance(model), label_(std::move(label)), trace_(trace) {}

  // Looked up by handler name after the call has been written to the trace. Anything a behaviour
  // sends or flushes therefore appears after its own entry.
  std::map<std::string, Behaviour> behaviours;

 protected:
  // Builds "<label>.<name>(a,b,...)" with no spaces, then runs any behaviour attached to the name.
  // It returns true for every handler, so no delivery is reported as refused by the instance.
  bool RunHandler(const char* name, uint32_t count, const AIVariable* arguments) override {
    std::string line = label_ + "." + name + "(";
    // A comma goes only before the second and later arguments, so "onPing" with 1.5, "x", true and
    // nil traces as onPing(1.5,"x",true,nil).
    for (uint32_t i = 0; i < count; ++i) line += (i ? "," : "") + Describe(arguments[i]);
    trace_->push_back(line + ")");
    auto found = behaviours.find(name);
    if (found != behaviours.end()) found->second(count, arguments);
    return true;
  }

  bool RunStateFunction(int32_t state, StateFunction function) override {
    // Loop calls are skipped, so only enter and leave show up in the trace.
    if (function == kStateOnLoop) return true;
    // The state index is turned into its name through the model, so the trace reads "U.enter:Run"
    // rather than a number.
    trace_->push_back(label_ + (function == kStateOnEnter ? ".enter:" : ".leave:") +
                      GetModel()->GetStateName(static_cast<uint32_t>(state)).GetBuffer());
    return true;
  }

 private:
  std::string label_;
  std::vector<std::string>* trace_;
};

// Bytes of records, written here field by field so that the manager's own
// encoder is not what checks it.
struct Bytes {
  // Little-endian bytes, because U16 and U32 always write the low part first.
  std::vector<uint8_t> data;
  Bytes& U8(uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Low byte first: 0x1234 is written as 34 12.
  Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  // Low half first, so 0x80000008 is written as 08 00 00 80.
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  // memcpy takes the float's bit pattern without aliasing its storage as an integer. 1.0f is
  // therefore written as its four IEEE-754 bytes, matching Python's '<f'.
  Bytes& F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
  // Writes the characters and then a NUL, but no length. Callers write the length first, as Str
  // and UserRecord do.
  Bytes& Text(const std::string& s) {
    for (char c : s) U8(static_cast<uint8_t>(c));
    return U8(0);
  }
  // Tag 9, then a 32-bit length that counts the NUL, then the text. For "onPing" that is 1 + 4 + 7
  // = 12 bytes, the same as the Python s() helper produces.
  Bytes& Str(const std::string& s) { return U8(9).U32(static_cast<uint32_t>(s.size() + 1)).Text(s); }
  Bytes& Append(const Bytes& other) {
    data.insert(data.end(), other.data.begin(), other.data.end());
    return *this;
  }
};

// A user-kind record: kind, user id, model, argument count, argument bytes.
Bytes UserRecord(uint8_t kind, uint32_t user, const std::string& model, uint32_t count, const Bytes& arguments) {
  // The body is: kind byte, 32-bit user id, 32-bit model-name length including its NUL, the name,
  // the count byte, then the argument bytes. The count is not checked against the arguments, so
  // malformed cases can declare a wrong count.
  Bytes body;
  body.U8(kind).U32(user).U32(static_cast<uint32_t>(model.size() + 1)).Text(model).U8(count).Append(arguments);
  Bytes record;
  // The 16-bit prefix counts only the body, not its own two bytes. For "Recorder" with
  // Str("onPing"): 1 + 4 + 4 + 9 + 1 + 12 = 31.
  record.U16(static_cast<uint32_t>(body.data.size())).Append(body);
  return record;
}

// Wraps raw bytes in the engine's Buffer type, which AppendRawMessages and RestoreMessages take.
Buffer ToBuffer(const std::vector<uint8_t>& bytes) {
  Buffer buffer;
  buffer.AppendBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
  return buffer;
}

// Collects everything the command writes to stdout. It returns an empty string if the pipe cannot
// be opened, and it ignores the exit status, so a failed script shows only as empty or partial
// output.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
  pclose(pipe);
  return output;
}

// Runs a script with Debian's Python and returns what it printed.
std::string RunPython(const std::string& script) {
  // The process id in the file name keeps test processes that run in parallel from writing the
  // same script file.
  const std::string path = std::string(MIROVIA_TEST_TMP) + "/message_manager_" + std::to_string(getpid()) + ".py";
  FILE* file = std::fopen(path.c_str(), "w");
  // An empty result here is caught by the callers' ASSERT_FALSE(hex.empty()).
  if (!file) return std::string();
  std::fwrite(script.data(), 1, script.size(), file);
  std::fclose(file);
  // The scripts print hex, so the output passes through the pipe as plain text and FromHex turns
  // it back into bytes.
  const std::string output = RunCommand("/usr/bin/python3 " + path);
  // The script file is removed whatever the run printed.
  std::remove(path.c_str());
  return output;
}

// Turns each pair of hex digits into one byte. The i + 1 < size bound ignores a trailing odd
// digit, so "0a1" gives {0x0a}. std::stoul throws on a pair that is not hex.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Each test gets a fresh kernel and game, one user running instance "U" and one active runtime
// object running instance "O". Both instances use the same model and write into trace_.
class MessageManagerTest : public ::testing::Test {
 protected:
  // The Python scripts and the hand-built records write user id 7, so this must stay equal to the
  // 7 in them.
  static constexpr uint32_t kUserID = 7;

  void SetUp() override {
    // Warning capture is installed first, so warnings raised while building the game are collected
    // as well.
    gWarnings = &warnings_;
    Log::SetWarningCallback(&CaptureWarning);
    kernel_ = Kernel::GetInstance();
    kernel_->Init(1);
    game_ = Game::Create();
    ASSERT_NE(game_, nullptr);
    // The game is made current before the tests run, because Flush refuses to run without a
    // current game.
    kernel_->SetCurrentGame(game_);
    manager_ = game_->GetMessageManager();
    ASSERT_NE(manager_, nullptr);

    Resource* resource = nullptr;
    // AIModel::Create hands the new model back through its Resource out-parameter.
    ASSERT_TRUE(AIModel::Create(resource));
    model_ = static_cast<AIModel*>(resource);
    model_->SetName("Tests/Models/Recorder");
    // Every handler that a test sends or attaches a behaviour to is registered here. The
    // 254-character name is added later by its own test.
    for (const char* handler : {"onPing", "onA", "onB", "onC", "onX", "onA1", "onA2", "onA1a", "onSelf", "onNest",
                                "onObj", "onClear", "onExtract"}) {
      model_->AddHandler(handler);
    }
    // Only Idle and Run exist, so a state change to "Fly" has no state to enter.
    model_->AddState("Idle");
    model_->AddState("Run");
    // "score" starts at 0 and "label" at the string "none". One test relies on "score" being
    // variable index 1.
    AIVariable number;
    number.SetNumberValue(0.0f);
    model_->AddVariable("score", number);
    AIVariable text;
    text.SetStringValue("none");
    model_->AddVariable("label", text);

    // A user other than the game's current one carries no instances of its own.
    user_ = game_->CreatePlayer(kUserID, 0, 0);
    ASSERT_NE(user_, nullptr);
    // The fixture keeps this raw pointer after attaching the instance, so tests can read its state
    // and variables and attach behaviours.
    userInstance_ = new RecordingInstance(model_, "U", &trace_);
    ASSERT_TRUE(user_->GetAIController()->AttachAIInstance(userInstance_));

    objectModel_ = RefCounter::AllocateObject<ObjectModel>(kMemoryObjects, String("Box"));
    // kNextFreeRuntimeObjectID lets the game pick the id; tests read it back through GetID.
    object_ = game_->CreateRuntimeObject(objectModel_, Game::kNextFreeRuntimeObjectID);
    ASSERT_NE(object_, nullptr);
    AIController* controller = object_->CreateAIController();
    ASSERT_NE(controller, nullptr);
    objectInstance_ = new RecordingInstance(model_, "O", &trace_);
    ASSERT_TRUE(controller->AttachAIInstance(objectInstance_));
    // Activated because object messages only reach active objects unless the object carries
    // kKindReceivesEventsWhenInactive.
    object_->Activate();
  }

  // The current game is cleared before the game is released. The warning callback is removed
  // before gWarnings is nulled.
  void TearDown() override {
    kernel_->SetCurrentGame(nullptr);
    if (game_) game_->Release();
    if (model_) model_->Release();
    if (objectModel_) objectModel_->Release();
    kernel_->Shutdown();
    Log::SetWarningCallback(nullptr);
    gWarnings = nullptr;
  }

  // Event to the user with number and text arguments.
  void SendUserEvent(const char* handler, std::initializer_list<float> numbers = {}) {
    manager_->PushArgumentString(handler);
    for (float n : numbers) manager_->PushArgumentNumber(n);
    ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent));
  }

  // The delay counts down only through AdvanceDelayedMessages; Flush alone does not deliver a
  // posted message.
  void PostUserEvent(const char* handler, float delay) {
    manager_->PushArgumentString(handler);
    ASSERT_TRUE(manager_->PostMessage(user_, "Recorder", MessageManager::kKindUserEvent, delay));
  }

  // Matches by prefix, because some warnings end in details that vary, such as "Message too large
  // (65536 bytes...".
  size_t CountWarnings(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& line : warnings_) count += line.compare(0, prefix.size(), prefix) == 0;
    return count;
  }

  Kernel* kernel_ = nullptr;
  Game* game_ = nullptr;
  MessageManager* manager_ = nullptr;
  AIModel* model_ = nullptr;
  ObjectModel* objectModel_ = nullptr;
  GamePlayer* user_ = nullptr;
  Object* object_ = nullptr;
  RecordingInstance* userInstance_ = nullptr;
  RecordingInstance* objectInstance_ = nullptr;
  // One log shared by both recording instances. Tests clear it between phases.
  std::vector<std::string> trace_;
  // Filled through gWarnings by CaptureWarning.
  std::vector<std::string> warnings_;
};

using Trace = std::vector<std::string>;

TEST_F(MessageManagerTest, FlushNeedsACurrentGameAndLeavesAnEmptyQueueAlone) {
  // An empty queue flushes successfully and calls no handler.
  EXPECT_TRUE(manager_->Flush());
  EXPECT_EQ(0u, manager_->GetQueue().GetSize());
  EXPECT_TRUE(trace_.empty());

  SendUserEvent("onPing", {1.0f});
  // The size is kept so the check below can show that the refused flush consumed nothing.
  const uint32_t queued = manager_->GetQueue().GetSize();
  kernel_->SetCurrentGame(nullptr);
  EXPECT_FALSE(manager_->Flush());
  EXPECT_EQ(queued, manager_->GetQueue().GetSize());
  EXPECT_TRUE(trace_.empty());

  kernel_->SetCurrentGame(game_);
  EXPECT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.onPing(1)"}), trace_);
  EXPECT_EQ(0u, manager_->GetQueue().GetSize());
  // -1 means no flush is running; the outermost flush runs at depth 0.
  EXPECT_EQ(-1, manager_->GetFlushDepth());
}

// The record a builder writes, against an encoder written in Python.
TEST_F(MessageManagerTest, RecordLayoutMatchesAnIndependentEncoder) {
  // Five arguments: the handler name, 1.5, "x", true and nil. The model name is given with
  // folders, but the record holds only "Recorder".
  manager_->PushArgumentString("onPing");
  manager_->PushArgumentNumber(1.5f);
  manager_->PushArgumentString("x");
  manager_->PushArgumentBoolean(true);
  manager_->PushArgumentNil();
  ASSERT_TRUE(manager_->SendMessage(user_, "Folder/Sub/Recorder", MessageManager::kKindUserEvent));
  const CommandBuffer& queue = manager_->GetQueue();
  const std::vector<uint8_t> ours(queue.GetData(), queue.GetData() + queue.GetSize());

  // s() writes tag 9, the length with its NUL, then the bytes. The arguments are float tag 8 with
  // 1.5, boolean tag 1 with value 1, and nil tag 0. The body is kind 17, user 7, name length 9,
  // the name and count 5, which must be what SendMessage wrote for kKindUserEvent and kUserID.
  const std::string script =
      "import struct,sys\n"
      "def s(t):\n"
      "  b=t.encode()+b'\\0'\n"
      "  return struct.pack('<BI',9,len(b))+b\n"
      "m=b'Recorder\\0'\n"
      "args=s('onPing')+struct.pack('<Bf',8,1.5)+s('x')+struct.pack('<BB',1,1)+struct.pack('<B',0)\n"
      "body=struct.pack('<BI',17,7)+struct.pack('<I',len(m))+m+struct.pack('<B',5)+args\n"
      "sys.stdout.write((struct.pack('<H',len(body))+body).hex())\n";
  const std::string hex = RunPython(script);
  ASSERT_FALSE(hex.empty());
  // A byte-for-byte comparison, so any change to field order, widths or byte order in the builder
  // shows up here.
  EXPECT_EQ(FromHex(hex), ours);

  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.onPing(1.5,\"x\",true,nil)"}), trace_);
}

// Records prepared by Python with every tag the builders never write.
TEST_F(MessageManagerTest, RawRecordsDecodeEveryArgumentTag) {
  // Record a declares 12 arguments: the handler name, then signed and unsigned 8-, 16- and 32-bit
  // integers under tags 2 to 7, a float, "hi", nil, a boolean byte of 7, and a string of declared
  // length 0. Record b (kind 20) sets "score" from a 16-bit -12.
  const std::string script =
      "import struct,sys\n"
      "def s(t):\n"
      "  b=t.encode()+b'\\0'\n"
      "  return struct.pack('<BI',9,len(b))+b\n"
      "def rec(kind,uid,model,count,args):\n"
      "  m=model.encode()+b'\\0'\n"
      "  body=struct.pack('<BI',kind,uid)+struct.pack('<I',len(m))+m+struct.pack('<B',count)+args\n"
      "  return struct.pack('<H',len(body))+body\n"
      "a=s('onPing')+struct.pack('<Bb',2,-5)+struct.pack('<BB',3,250)+struct.pack('<Bh',4,-300)"
      "+struct.pack('<BH',5,65000)+struct.pack('<Bi',6,-70000)+struct.pack('<BI',7,4000000000)"
      "+struct.pack('<Bf',8,0.25)+s('hi')+struct.pack('<B',0)+struct.pack('<BB',1,7)"
      "+struct.pack('<BI',9,0)\n"
      "b=s('score')+struct.pack('<Bh',4,-12)\n"
      "sys.stdout.write((rec(17,7,'Folder/Recorder',12,a)+rec(20,7,'Recorder',2,b)).hex())\n";
  const std::string hex = RunPython(script);
  ASSERT_FALSE(hex.empty());
  EXPECT_TRUE(manager_->AppendRawMessages(ToBuffer(FromHex(hex))));
  EXPECT_TRUE(manager_->Flush());
  // 4000000000 arrives as a number and prints as 4e+09. The boolean byte 7 reads as true, and the
  // zero-length string decodes as "".
  EXPECT_EQ(Trace({"U.onPing(-5,250,-300,65000,-70000,4e+09,0.25,\"hi\",nil,true,\"\")"}), trace_);
  EXPECT_EQ(-12.0f, userInstance_->GetVariable(1)->GetNumberValue());  // "score" sorts after "label"
  // No warning, so every one of these tags was accepted.
  EXPECT_TRUE(warnings_.empty());
}

// The five posts give remaining times A 0.5, B 0.25, C 0, X 0.25, Ping 0.75.
TEST_F(MessageManagerTest, PostedMessagesArriveInDelayOrder) {
  // Posting order A, B, C, D, E; B and D share a delay, C has none.
  PostUserEvent("onA", 0.5f);
  PostUserEvent("onB", 0.25f);
  PostUserEvent("onC", 0.0f);
  PostUserEvent("onX", 0.25f);
  PostUserEvent("onPing", 0.75f);

  // Delay 0 is not delivered by the frame that posts it.
  ASSERT_TRUE(manager_->Flush());
  EXPECT_TRUE(trace_.empty());

  // Each frame subtracts 0.25 and then flushes. Frame 1 takes C to -0.25, which is due, while B
  // and X reach exactly 0. Frame 2 delivers B and X in posting order, frame 3 delivers A, frame 4
  // Ping, and frame 5 nothing.
  std::vector<Trace> frames;
  for (int frame = 0; frame < 5; ++frame) {
    trace_.clear();
    manager_->AdvanceDelayedMessages(0.25f);
    manager_->Flush();
    frames.push_back(trace_);
  }
  // A remaining time of exactly 0 is not yet due.
  const std::vector<Trace> expected = {
      {"U.onC()"}, {"U.onB()", "U.onX()"}, {"U.onA()"}, {"U.onPing()"}, {}};
  EXPECT_EQ(expected, frames);
  EXPECT_EQ(0u, manager_->GetDelayedQueue().GetSize());
  // With nothing left delayed, the last due time reads 0.
  EXPECT_EQ(0.0f, manager_->GetLastDueTime());
}

TEST_F(MessageManagerTest, MessagesSentInsideAFlushArriveInItAndOutsideAtTheNext) {
  // onB is sent from inside the flush, while onX is already waiting.
  userInstance_->behaviours["onA"] = [&](uint32_t, const AIVariable*) { SendUserEvent("onB"); };
  SendUserEvent("onA");
  SendUserEvent("onX");
  ASSERT_TRUE(manager_->Flush());
  // Appended after everything queued before it.
  EXPECT_EQ(Trace({"U.onA()", "U.onX()", "U.onB()"}), trace_);

  SendUserEvent("onC");
  // onC, sent outside a flush, waits for the next Flush.
  EXPECT_EQ(3u, trace_.size());
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.onA()", "U.onX()", "U.onB()", "U.onC()"}), trace_);
}

TEST_F(MessageManagerTest, InsertAfterCurrentFollowsGameOption28) {
  struct Case {
    uint32_t option;
    Trace expected;
  };
  // With option 28 at 0, messages sent from a handler go to the end of the queue, after onX. At 1
  // they go right after the message being handled, so each child runs before later siblings: A,
  // A1, A1a, A2, then X. A1 and A2 keep their sending order.
  const Case cases[] = {
      {0, {"U.onA()", "U.onX()", "U.onA1()", "U.onA2()", "U.onA1a()"}},
      {1, {"U.onA()", "U.onA1()", "U.onA1a()", "U.onA2()", "U.onX()"}},
  };
  userInstance_->behaviours["onA"] = [&](uint32_t, const AIVariable*) {
    SendUserEvent("onA1");
    SendUserEvent("onA2");
  };
  userInstance_->behaviours["onA1"] = [&](uint32_t, const AIVariable*) { SendUserEvent("onA1a"); };
  for (const Case& c : cases) {
    game_->SetOption(Game::kOptionInsertMessagesAfterCurrent, c.option, true);
    EXPECT_EQ(c.option != 0, manager_->IsInsertAfterCurrent());
    trace_.clear();
    SendUserEvent("onA");
    SendUserEvent("onX");
    ASSERT_TRUE(manager_->Flush());
    EXPECT_EQ(c.expected, trace_) << "option 28 = " << c.option;
    // Each case must leave the queue empty so that the next case starts clean.
    EXPECT_EQ(0u, manager_->GetQueue().GetSize());
  }
}

TEST_F(MessageManagerTest, FlushDeliversAtMost512NewMessagesAndWarnsOnce) {
  int deliveries = 0;
  // Every onSelf delivery sends another onSelf, so without a limit a flush would never end.
  userInstance_->behaviours["onSelf"] = [&](uint32_t, const AIVariable*) {
    ++deliveries;
    SendUserEvent("onSelf");
  };
  EXPECT_EQ(512u, manager_->GetMaxMessagesPerFlush());
  SendUserEvent("onSelf");
  for (int frame = 0; frame < 2; ++frame) {
    deliveries = 0;
    warnings_.clear();
    // First frame: the one queued onSelf plus 511 it causes are delivered; the 512th new one is
    // left over. Second frame: that leftover counts as queued before the flush, so again 512
    // deliveries and one warning.
    ASSERT_TRUE(manager_->Flush());
    // The queued one plus 511 new ones; the 512th new one waits.
    EXPECT_EQ(512, deliveries);
    EXPECT_EQ(1u, CountWarnings("New messages limit per frame reached, delaying some messages to next frame"));
    EXPECT_EQ(1u, warnings_.size());
    MessageManager::RecordView view;
    ASSERT_TRUE(MessageManager::ParseRecord(manager_->GetQueue().GetData(), manager_->GetQueue().GetSize(), true,
                                            view));
    // The whole remaining queue is exactly one record, the single postponed onSelf.
    EXPECT_EQ(view.size, manager_->GetQueue().GetSize());
  }

  // Option 27 sets the limit; messages queued before the flush never count.
  userInstance_->behaviours.clear();
  // Drops the leftover onSelf, so the ten pings below are the only queued messages.
  manager_->Clear();
  game_->SetOption(Game::kOptionMaxMessagesPerFlush, 3, true);
  EXPECT_EQ(3u, manager_->GetMaxMessagesPerFlush());
  trace_.clear();
  for (int i = 0; i < 10; ++i) SendUserEvent("onPing", {static_cast<float>(i)});
  warnings_.clear();
  // All ten were queued before the flush, so a limit of 3 new messages per flush does not hold any
  // of them back.
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(10u, trace_.size());
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(MessageManagerTest, The33rdNestedFlushIsRefusedAndTheQueueLeftToTheOuterOnes) {
  int calls = 0;
  std::vector<int> depths;
  // Each call records the current depth, then sends another onNest and flushes from inside the
  // handler. Depths 0 to 31 are the 32 allowed flushes. The flush started at call 32 would be the
  // 33rd and is refused with one warning; the test still expects it to return true.
  userInstance_->behaviours["onNest"] = [&](uint32_t, const AIVariable*) {
    ++calls;
    depths.push_back(manager_->GetFlushDepth());
    // Stops the chain after call 32, so call 33, delivered at depth 31, sends nothing more.
    if (calls <= 32) {
      SendUserEvent("onNest");
      EXPECT_TRUE(manager_->Flush());
    }
  };
  SendUserEvent("onNest");
  ASSERT_TRUE(manager_->Flush());
  std::vector<int> expected;
  for (int depth = 0; depth < 32; ++depth) expected.push_back(depth);
  expected.push_back(31);  // delivered by the innermost flush after the refusal
  EXPECT_EQ(expected, depths);
  EXPECT_EQ(1u, warnings_.size());
  EXPECT_EQ(1u, CountWarnings("Too many recursive events flushing calls (max 32), ignored."));
  EXPECT_EQ(0u, manager_->GetQueue().GetSize());
  EXPECT_EQ(-1, manager_->GetFlushDepth());
  EXPECT_FALSE(manager_->IsFlushing());
}

TEST_F(MessageManagerTest, StateChangesAndVariableSettingsAreQueued) {
  // A state change carries only the state name as its single argument.
  auto sendState = [&](const char* state) {
    manager_->PushArgumentString(state);
    ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserState));
  };
  sendState("Run");
  // The change is only queued: the instance is still at -1 until the flush.
  EXPECT_EQ(-1, userInstance_->GetCurrentState());
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.enter:Run"}), trace_);
  // Idle from Run gives leave and enter. The second Idle targets the current state and adds
  // nothing to the trace, and "Fly" names no state and is skipped.
  sendState("Idle");
  sendState("Idle");
  sendState("Fly");  // unknown
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.enter:Run", "U.leave:Run", "U.enter:Idle"}), trace_);

  // The object's instance through kind 2; an inactive instance gets nothing.
  manager_->PushArgumentString("Run");
  ASSERT_TRUE(manager_->SendMessage(object_, "Recorder", MessageManager::kKindObjectState));
  // With the user's instance inactive, its queued change to Run is ignored. Only the object's
  // enter reaches the trace, making four entries.
  userInstance_->SetActive(false);
  sendState("Run");
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ("O.enter:Run", trace_.back());
  EXPECT_EQ(4u, trace_.size());

  // Variables: by name, replacing type and value; unknown names skipped.
  userInstance_->SetActive(true);
  uint32_t score = 0;
  uint32_t label = 0;
  ASSERT_TRUE(model_->FindVariable("score", score));
  ASSERT_TRUE(model_->FindVariable("label", label));
  manager_->PushArgumentString("score");
  manager_->PushArgumentNumber(42.0f);
  // "score" becomes 42. "label" changes from its string to a boolean, and "missing" matches no
  // variable and is skipped.
  ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserVariable));
  manager_->PushArgumentString("label");
  manager_->PushArgumentBoolean(true);
  ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserVariable));
  manager_->PushArgumentString("missing");
  manager_->PushArgumentNumber(1.0f);
  ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserVariable));
  // Settings are queued like events, so the value is unchanged until the flush.
  EXPECT_EQ(0.0f, userInstance_->GetVariable(score)->GetNumberValue());
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(42.0f, userInstance_->GetVariable(score)->GetNumberValue());
  EXPECT_TRUE(userInstance_->GetVariable(label)->GetBooleanValue());

  // A nil value leaves the variable as it is.
  const Bytes nilValue = UserRecord(MessageManager::kKindUserVariable, kUserID, "Recorder", 2,
                                    Bytes().Str("score").U8(MessageManager::kTagNil));
  // The record is well formed, so it is accepted; the nil value then leaves "score" at 42.
  EXPECT_TRUE(manager_->AppendRawMessages(ToBuffer(nilValue.data)));
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(42.0f, userInstance_->GetVariable(score)->GetNumberValue());

  // The builder refuses a state change with arguments and a setting without a value.
  manager_->PushArgumentString("Run");
  manager_->PushArgumentNumber(1.0f);
  EXPECT_FALSE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserState));
  manager_->PushArgumentString("score");
  EXPECT_FALSE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserVariable));
  // Both refusals discard the pushed arguments and queue nothing.
  EXPECT_EQ(0u, manager_->GetPendingArgumentCount());
  EXPECT_EQ(0u, manager_->GetQueue().GetSize());
}

TEST_F(MessageManagerTest, ArgumentsAndNamesStayWithinTheirLimits) {
  // The 256th argument is dropped with a warning; the message still goes.
  manager_->PushArgumentString("onPing");
  // The handler name plus 254 numbers make 255 arguments, the maximum.
  for (int i = 1; i < 255; ++i) manager_->PushArgumentNumber(static_cast<float>(i));
  // The 256th push is dropped, and the call returns the pending count, still 255.
  EXPECT_EQ(255u, manager_->PushArgumentNumber(255.0f));
  EXPECT_EQ(1u, CountWarnings("Too many message arguments (max 255)"));
  EXPECT_EQ(255u, manager_->GetPendingArgumentCount());
  ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent));
  ASSERT_TRUE(manager_->Flush());
  ASSERT_EQ(1u, trace_.size());
  // The last delivered argument is 254, confirming that the dropped 255 never travelled.
  EXPECT_NE(std::string::npos, trace_[0].find(",254)"));

  // A nil in the place where the previous message at this depth had a string.
  trace_.clear();
  // The nil must not pick up the "text" that the previous message at the same depth carried.
  manager_->PushArgumentString("onPing");
  manager_->PushArgumentString("text");
  ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent));
  manager_->PushArgumentString("onPing");
  manager_->PushArgumentNil();
  ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent));
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.onPing(\"text\")", "U.onPing(nil)"}), trace_);

  // Handler names: 254 characters fit the per-depth buffer, 255 do not.
  const std::string longest(254, 'h');
  // Registered so that the 254-character handler can be delivered once it is queued.
  model_->AddHandler(longest.c_str());
  manager_->PushArgumentString(longest.c_str());
  EXPECT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent));
  const std::string tooLong(255, 'h');
  manager_->PushArgumentString(tooLong.c_str());
  warnings_.clear();
  // 255 characters are refused with one warning, and the pending arguments are discarded.
  EXPECT_FALSE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent));
  EXPECT_EQ(1u, warnings_.size());
  EXPECT_EQ(0u, manager_->GetPendingArgumentCount());
  trace_.clear();
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U." + longest + "()"}), trace_);

  // A message that cannot fit a 16-bit record is refused, not truncated.
  const std::string big(40000, 'b');
  manager_->PushArgumentString("onPing");
  manager_->PushArgumentString(big.c_str());
  warnings_.clear();
  // The second 40000-byte string would take the record past the 16-bit limit, so it is dropped and
  // the count stays at 2: the handler and the first string.
  EXPECT_EQ(2u, manager_->PushArgumentString(big.c_str()));  // would pass 65535 bytes: refused
  EXPECT_EQ(1u, warnings_.size());
  // "end" adds only 1 + 4 + 4 bytes and still fits after the refusal.
  manager_->PushArgumentString("end");
  EXPECT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent));
  trace_.clear();
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.onPing(\"" + big + "\",\"end\")"}), trace_);

  // Null targets and kinds that do not suit the target are refused.
  manager_->PushArgumentString("onPing");
  // The cast picks the user overload, so the null-target check for users is what runs.
  EXPECT_FALSE(manager_->SendMessage(static_cast<const GamePlayer*>(nullptr), "Recorder",
                                     MessageManager::kKindUserEvent));
  manager_->PushArgumentString("onPing");
  // A user kind to an object, and an object kind posted to a user, are both refused; neither queue
  // receives anything.
  EXPECT_FALSE(manager_->SendMessage(object_, "Recorder", MessageManager::kKindUserEvent));
  manager_->PushArgumentString("onPing");
  EXPECT_FALSE(manager_->PostMessage(user_, "Recorder", MessageManager::kKindObjectEvent, 1.0f));
  EXPECT_EQ(0u, manager_->GetQueue().GetSize());
  EXPECT_EQ(0u, manager_->GetDelayedQueue().GetSize());
}

// The header counts too: a record of exactly 16 bits goes, one byte more is
// refused, immediate or delayed.
TEST_F(MessageManagerTest, ARecordOfExactly16BitsIsQueuedAndOneMoreByteIsRefused) {
  // length = kind 1 + user id 4 + name length 4 + "Recorder\0" 9 + count 1
  //        + "onPing" (1 + 4 + 7) + text (1 + 4 + n + 1) = 37 + n
  const std::string fits(MessageManager::kMaxRecordLength - 37, 'f');
  // One character more makes the record 65536 bytes, one past kMaxRecordLength, as the warning
  // below spells out.
  const std::string over = fits + "o";
  // Checked both for an immediate send and for a post with delay 0.
  for (const bool post : {false, true}) {
    SCOPED_TRACE(post ? "posted" : "sent");
    // Pushes "onPing" and the text, then queues them. Each call pushes its own arguments, because
    // a refusal discards them.
    auto queue = [&](const std::string& text) {
      manager_->PushArgumentString("onPing");
      manager_->PushArgumentString(text.c_str());
      return post ? manager_->PostMessage(user_, "Recorder", MessageManager::kKindUserEvent, 0.0f)
                  : manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent);
    };
    warnings_.clear();
    EXPECT_FALSE(queue(over));
    EXPECT_EQ(1u, CountWarnings("Message too large (65536 bytes"));
    EXPECT_EQ(0u, manager_->GetPendingArgumentCount());
    EXPECT_EQ(0u, manager_->GetQueue().GetSize() + manager_->GetDelayedQueue().GetSize());

    ASSERT_TRUE(queue(fits));
    const CommandBuffer& buffer = post ? manager_->GetDelayedQueue() : manager_->GetQueue();
    const uint32_t prefix = post ? MessageManager::kDelayedPrefixSize : 0;
    // The queue holds the two length bytes plus exactly kMaxRecordLength. A posted record also has
    // kDelayedPrefixSize bytes in front of it.
    ASSERT_EQ(prefix + 2 + MessageManager::kMaxRecordLength, buffer.GetSize());
    MessageManager::RecordView view;
    ASSERT_TRUE(MessageManager::ParseRecord(buffer.GetData() + prefix, buffer.GetSize() - prefix, true, view));
    EXPECT_EQ(2u, view.argumentCount);
    if (post) {
      // A delay of 0 is not yet due, so the posted copy needs one advance before the flush can
      // deliver it.
      ASSERT_TRUE(manager_->AdvanceDelayedMessages(1.0f));
    }
    trace_.clear();
    ASSERT_TRUE(manager_->Flush());
    EXPECT_EQ(Trace({"U.onPing(\"" + fits + "\")"}), trace_);
  }
}

TEST_F(MessageManagerTest, ModelNamesAreMatchedWithoutTheirFolders) {
  manager_->PushArgumentString("onPing");
  ASSERT_TRUE(manager_->SendMessage(user_, "Folder/Sub/Recorder", MessageManager::kKindUserEvent));
  const CommandBuffer& queue = manager_->GetQueue();
  MessageManager::RecordView view;
  ASSERT_TRUE(MessageManager::ParseRecord(queue.GetData(), queue.GetSize(), true, view));
  // Only the last path part is stored; its length 9 includes the NUL.
  EXPECT_STREQ("Recorder", view.modelName);
  EXPECT_EQ(9u, view.modelNameLength);
  // A model the user does not run gets nothing.
  manager_->PushArgumentString("onPing");
  // "Recorde" is only a prefix of the user's model name, so this message reaches no instance.
  ASSERT_TRUE(manager_->SendMessage(user_, "Recorde", MessageManager::kKindUserEvent));
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.onPing()"}), trace_);
}

TEST_F(MessageManagerTest, ObjectMessagesReachActiveObjectsAndObjectReferencesAreIds) {
  manager_->PushArgumentString("onObj");
  // A null object is accepted and travels as scene id 0 and id 0.
  manager_->PushArgumentObject(object_);
  manager_->PushArgumentObject(nullptr);
  ASSERT_TRUE(manager_->SendMessage(user_, "Recorder", MessageManager::kKindUserEvent));
  manager_->PushArgumentString("onPing");
  ASSERT_TRUE(manager_->SendMessage(object_, "Recorder", MessageManager::kKindObjectEvent));

  // The reference travels as the object's scene id and id, never a pointer.
  const CommandBuffer& queue = manager_->GetQueue();
  MessageManager::RecordView view;
  ASSERT_TRUE(MessageManager::ParseRecord(queue.GetData(), queue.GetSize(), true, view));
  // 11 bytes lie before the reference: tag 1, length 4 and "onObj" with its NUL 6.
  const uint8_t* reference = view.arguments + 5 + 6;  // past "onObj"
  ASSERT_EQ(MessageManager::kTagObject, reference[0]);
  const Bytes ids = Bytes().U32(0).U32(object_->GetID());
  // Scene id 0, then the object's id, each as a 32-bit little-endian value after the tag.
  EXPECT_EQ(ids.data, std::vector<uint8_t>(reference + 1, reference + 9));

  ASSERT_TRUE(manager_->Flush());
  char expected[64];
  std::snprintf(expected, sizeof(expected), "U.onObj(obj:0:%x,obj:0:0)", object_->GetID());
  // Delivery follows queue order across targets: the user's onObj, then the object's onPing.
  EXPECT_EQ(Trace({expected, "O.onPing()"}), trace_);

  // Inactive objects receive only with the flag that allows it.
  trace_.clear();
  // While the object is inactive, its message is dropped, not kept. After the flag is set, only
  // the newly sent onPing arrives.
  object_->Deactivate();
  manager_->PushArgumentString("onPing");
  ASSERT_TRUE(manager_->SendMessage(object_, "Recorder", MessageManager::kKindObjectEvent));
  ASSERT_TRUE(manager_->Flush());
  EXPECT_TRUE(trace_.empty());
  object_->SetKindFlags(object_->GetKindFlags() | Object::kKindReceivesEventsWhenInactive);
  manager_->PushArgumentString("onPing");
  ASSERT_TRUE(manager_->SendMessage(object_, "Recorder", MessageManager::kKindObjectEvent));
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"O.onPing()"}), trace_);
}

TEST_F(MessageManagerTest, DeletingAnObjectClearsItsMessagesAndReferences) {
  // Three messages involve the object: a posted user event that refers to it, an immediate object
  // event and a posted object event.
  const uint32_t id = object_->GetID();
  manager_->PushArgumentString("onObj");
  manager_->PushArgumentObject(object_);
  ASSERT_TRUE(manager_->PostMessage(user_, "Recorder", MessageManager::kKindUserEvent, 0.0f));
  manager_->PushArgumentString("onPing");
  ASSERT_TRUE(manager_->SendMessage(object_, "Recorder", MessageManager::kKindObjectEvent));
  manager_->PushArgumentString("onPing");
  ASSERT_TRUE(manager_->PostMessage(object_, "Recorder", MessageManager::kKindObjectEvent, 0.0f));

  // A script's delete: the object stays registered until the end of the
  // frame, but nothing queued can reach it any more.
  ASSERT_TRUE(game_->DestroyRuntimeObject(id, true, true));
  // The object can still be found after the delete.
  ASSERT_NE(nullptr, game_->FindObject(id, 0));
  manager_->AdvanceDelayedMessages(0.1f);
  ASSERT_TRUE(manager_->Flush());
  // Both object events are gone, and the user event's reference now reads as obj:0:0.
  EXPECT_EQ(Trace({"U.onObj(obj:0:0)"}), trace_);
}

TEST_F(MessageManagerTest, MalformedRawRecordsAreDroppedWithAWarning) {
  // Valid records with values 1 and 2 go before and after each malformed case, to show what
  // survives around it.
  const Bytes before = UserRecord(17, kUserID, "Recorder", 2, Bytes().Str("onPing").U8(8).F32(1.0f));
  const Bytes after = UserRecord(17, kUserID, "Recorder", 2, Bytes().Str("onPing").U8(8).F32(2.0f));
  const Trace both = {"U.onPing(1)", "U.onPing(2)"};
  const Trace first = {"U.onPing(1)"};
  auto record = [](uint8_t kind, uint32_t count, const Bytes& arguments, const std::string& model = "Recorder") {
    return UserRecord(kind, kUserID, model, count, arguments);
  };
  // Overwrites one byte to corrupt a field in an otherwise valid record.
  auto patched = [](Bytes bytes, size_t at, uint8_t value) {
    bytes.data[at] = value;
    return bytes;
  };
  // Rewrites the 16-bit length prefix, low byte first, without touching the body.
  auto resized = [](Bytes bytes, int delta) {
    const uint32_t length = static_cast<uint32_t>(bytes.data[0] | (bytes.data[1] << 8)) + delta;
    bytes.data[0] = static_cast<uint8_t>(length);
    bytes.data[1] = static_cast<uint8_t>(length >> 8);
    return bytes;
  };
  const Bytes ping = Bytes().Str("onPing");
  Bytes noModelName;
  {
    Bytes body;
    // Name length 0 and no name bytes, followed directly by the count.
    body.U8(17).U32(kUserID).U32(0).U8(1).Append(ping);
    noModelName.U16(static_cast<uint32_t>(body.data.size())).Append(body);
  }
  // kind(1) user(4) name length(4) "Recorder\0"(9): the count is at 2 + 18.
  const size_t countAt = 20;

  struct Case {
    const char* what;
    Bytes bytes;
    Trace expected;
  };
  // Each case is appended between before and after; AppendRawMessages must return false and warn,
  // and before is always delivered. In the two length cases the bad record is the last one, so
  // only before is expected. Patch 19 overwrites the model name's NUL. Patch 9 is the third byte
  // of the name length, making it 0x7F0009.
  const Case cases[] = {
      {"no arguments", record(17, 0, Bytes()), both},
      {"count above the arguments", record(17, 3, Bytes(ping).U8(0)), both},
      {"count below the arguments", patched(record(17, 2, Bytes(ping).U8(0)), countAt, 1), both},
      {"string past the record", record(17, 2, Bytes(ping).U8(9).U32(50).Text("ab")), both},
      {"string without its NUL", record(17, 2, Bytes(ping).U8(9).U32(2).U8('a').U8('b')), both},
      {"handler name of 255 characters", record(17, 1, Bytes().Str(std::string(255, 'h'))), both},
      {"handler name with a NUL inside", record(17, 1, Bytes().U8(9).U32(4).U8('o').U8(0).U8('n').U8(0)), both},
      {"model name without its NUL", patched(record(17, 1, ping), 19, 'x'), both},
      {"model name of length 0", noModelName, both},
      {"model name longer than the record", patched(record(17, 1, ping), 9, 0x7F), both},
      {"object reference from outside", record(17, 2, Bytes(ping).U8(10).U32(0).U32(0x80000008u)), both},
      {"unknown tag", record(17, 2, Bytes(ping).U8(11)), both},
      {"first argument not a name", record(17, 1, Bytes().U8(8).F32(1.0f)), both},
      {"state change with a second argument", record(18, 2, Bytes().Str("Run").U8(0)), both},
      {"variable setting without a value", record(20, 1, Bytes().Str("score")), both},
      {"length past the end of the data", resized(record(17, 1, ping), 4000), first},
      {"length one byte short", resized(record(17, 1, ping), -1), first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes all;
    all.Append(before).Append(c.bytes);
    // after is appended only when both records are expected.
    if (c.expected.size() == 2) all.Append(after);
    warnings_.clear();
    trace_.clear();
    EXPECT_FALSE(manager_->AppendRawMessages(ToBuffer(all.data)));
    EXPECT_GE(CountWarnings("Dropped a malformed message record ("), 1u);
    ASSERT_TRUE(manager_->Flush());
    EXPECT_EQ(c.expected, trace_);
    // No case may change state, including the malformed state change to "Run".
    EXPECT_EQ(-1, userInstance_->GetCurrentState());
  }

  // Truncated to a single byte, and the valid records around it on their own.
  warnings_.clear();
  trace_.clear();
  Bytes tail;
  // A single trailing byte cannot hold a two-byte length. It is dropped, and the valid record in
  // front of it is still queued.
  tail.Append(before).U8(3);
  EXPECT_FALSE(manager_->AppendRawMessages(ToBuffer(tail.data)));
  EXPECT_EQ(1u, CountWarnings("Dropped a malformed message record (truncated length)"));
  Bytes good;
  good.Append(before).Append(after);
  EXPECT_TRUE(manager_->AppendRawMessages(ToBuffer(good.data)));
  ASSERT_TRUE(manager_->Flush());
  // before from the truncated input, then before and after from the valid input, in appending
  // order.
  EXPECT_EQ(Trace({"U.onPing(1)", "U.onPing(1)", "U.onPing(2)"}), trace_);
}

TEST_F(MessageManagerTest, ARemoteHookCanTakeMessagesBeforeLocalDelivery) {
  struct Taker {
    int taken = 0;
    bool moveOn = true;
  } taker;
  // The hook runs before each message's local delivery. Returning true while moving the read
  // position past the record takes the message, so nothing reaches the instances.
  manager_->SetRemoteMessageCallback(
      [](MessageManager* manager, void* userData) {
        auto* self = static_cast<Taker*>(userData);
        ++self->taken;
        if (self->moveOn) {
          CommandBuffer& queue = manager->GetQueue();
          MessageManager::RecordView view;
          // ParseRecord supplies view.size, which is used to skip exactly one record.
          MessageManager::ParseRecord(queue.GetData() + queue.GetReadPosition(),
                                      queue.GetSize() - queue.GetReadPosition(), true, view);
          queue.SetReadPosition(queue.GetReadPosition() + view.size);
        }
        return true;
      },
      &taker);
  SendUserEvent("onPing");
  SendUserEvent("onA");
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(2, taker.taken);
  EXPECT_TRUE(trace_.empty());
  EXPECT_EQ(0u, manager_->GetQueue().GetSize());

  // A hook that claims a message without moving past it does not stall the flush.
  taker = Taker();
  taker.moveOn = false;
  SendUserEvent("onPing");
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(1, taker.taken);

  manager_->SetRemoteMessageCallback(nullptr, nullptr);
  SendUserEvent("onPing");
  ASSERT_TRUE(manager_->Flush());
  // trace_ was never cleared: only this last ping is in it, so the message claimed without
  // advancing was not delivered locally either.
  EXPECT_EQ(Trace({"U.onPing()"}), trace_);
}

TEST_F(MessageManagerTest, ObjectMessagesCanBeExtractedAndRestored) {
  // A negative delay means send now; any other value posts with that delay.
  auto objectEvent = [&](const char* handler, float delay) {
    manager_->PushArgumentString(handler);
    if (delay < 0) {
      ASSERT_TRUE(manager_->SendMessage(object_, "Recorder", MessageManager::kKindObjectEvent));
    } else {
      ASSERT_TRUE(manager_->PostMessage(object_, "Recorder", MessageManager::kKindObjectEvent, delay));
    }
  };
  objectEvent("onA", -1.0f);
  SendUserEvent("onPing");
  objectEvent("onB", 0.5f);
  PostUserEvent("onX", 0.25f);

  // Refused while a flush runs.
  bool refused = false;
  // Extraction attempted from inside a handler must return false, write nothing and leave both
  // queues as they were.
  userInstance_->behaviours["onExtract"] = [&](uint32_t, const AIVariable*) {
    Buffer out;
    const uint32_t queued = manager_->GetQueue().GetSize();
    const uint32_t delayed = manager_->GetDelayedQueue().GetSize();
    refused = !manager_->ExtractObjectMessages(out) && out.GetSize() == 0 &&
              queued == manager_->GetQueue().GetSize() && delayed == manager_->GetDelayedQueue().GetSize();
  };
  SendUserEvent("onExtract");
  ASSERT_TRUE(manager_->Flush());
  EXPECT_TRUE(refused);
  EXPECT_EQ(Trace({"O.onA()", "U.onPing()", "U.onExtract()"}), trace_);

  // Outside a flush: object records of both queues, in order, with their times.
  trace_.clear();
  objectEvent("onA", -1.0f);
  SendUserEvent("onPing");
  Buffer out;
  // Each output entry is a 4-byte float time followed by one record. The immediate onA comes first
  // with time 0, then the posted onB still at 0.5. The size check shows there are exactly two
  // entries.
  ASSERT_TRUE(manager_->ExtractObjectMessages(out));
  MessageManager::RecordView view;
  ASSERT_GE(out.GetSize(), 4u);
  float time;
  std::memcpy(&time, out.GetData(), 4);
  EXPECT_EQ(0.0f, time);
  ASSERT_TRUE(MessageManager::ParseRecord(out.GetData() + 4, out.GetSize() - 4, true, view));
  const uint32_t second = 4 + view.size;
  std::memcpy(&time, out.GetData() + second, 4);
  EXPECT_EQ(0.5f, time);
  ASSERT_TRUE(MessageManager::ParseRecord(out.GetData() + second + 4, out.GetSize() - second - 4, true, view));
  EXPECT_EQ(out.GetSize(), second + 4 + view.size);

  // User records stay.
  ASSERT_TRUE(manager_->Flush());
  // Only the user's onPing remains, because onA was taken out with the object records.
  EXPECT_EQ(Trace({"U.onPing()"}), trace_);
  // RestoreMessages consumes the buffer, leaving it empty.
  ASSERT_TRUE(manager_->RestoreMessages(out));
  EXPECT_EQ(0u, out.GetSize());
  std::vector<Trace> frames;
  for (int frame = 0; frame < 3; ++frame) {
    trace_.clear();
    manager_->AdvanceDelayedMessages(0.25f);
    manager_->Flush();
    frames.push_back(trace_);
  }
  // After 0.25 per frame: the restored onA with time 0 arrives first, onX (0.25) second and onB
  // (0.5) third.
  const std::vector<Trace> expected = {{"O.onA()"}, {"U.onX()"}, {"O.onB()"}};
  EXPECT_EQ(expected, frames);
}

TEST_F(MessageManagerTest, ChangingAUserIDRedirectsItsMessages) {
  SendUserEvent("onPing");
  PostUserEvent("onA", 0.0f);
  // Both the immediate and the posted message were addressed to id 7. After the change to 9, they
  // still reach the same user.
  ASSERT_TRUE(game_->ChangeUserID(kUserID, 9));
  manager_->AdvanceDelayedMessages(0.1f);
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ(Trace({"U.onPing()", "U.onA()"}), trace_);
}

TEST_F(MessageManagerTest, ClearingInsideAHandlerLeavesOnlyWhatFollows) {
  // As a game stopping inside a handler: clear, send one event, flush at once.
  userInstance_->behaviours["onClear"] = [&](uint32_t, const AIVariable*) {
    manager_->Clear();
    SendUserEvent("onB");
    EXPECT_TRUE(manager_->Flush());
  };
  SendUserEvent("onClear");
  SendUserEvent("onX");
  PostUserEvent("onC", 0.0f);
  ASSERT_TRUE(manager_->Flush());
  // The outer flush finds nothing left after onClear returns.
  EXPECT_EQ(Trace({"U.onClear()", "U.onB()"}), trace_);
  EXPECT_EQ(0u, manager_->GetQueue().GetSize());
  EXPECT_EQ(0u, manager_->GetDelayedQueue().GetSize());
  EXPECT_EQ(-1, manager_->GetFlushDepth());
  // Messages flow normally again after a clear from inside a handler.
  SendUserEvent("onPing");
  ASSERT_TRUE(manager_->Flush());
  EXPECT_EQ("U.onPing()", trace_.back());
}

}  // namespace
