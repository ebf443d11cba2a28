#pragma once

#include <cstdint>

#include "LowLevel/Core/CommandBuffer.h"

namespace Mirovia {
namespace EngineCore {

class AIInstance;
class AIVariable;
class Buffer;
class Game;
class GamePlayer;
class Object;
class Scene;

// A game's message queue: AI events, state changes and variable settings on
// their way to the AI instances of objects and users. A message is built
// argument by argument (the first is the handler, state or variable name),
// then queued for the next flush (SendMessage) or after a delay
// (PostMessage). Once per frame the game advances the delayed queue and
// flushes the immediate one; handlers may queue more and flush again, so
// flushes nest. Main thread only.
//
// Record (all integers little-endian):
//   u16 length (bytes that follow), u8 kind,
//   target: kinds 0-15 u32 scene id + u32 object id; other kinds u32 id,
//   u32 model name length with its NUL, the model name (no folders) and NUL,
//   u8 argument count (the name included), the arguments (tag + payload).
// Delayed records are prefixed by their f32 remaining time.
//
// Records are validated before they are decoded; records from outside
// (AppendRawMessages) are validated when they arrive and a malformed one is
// dropped. An object argument (tag 10) carries the object's scene id and
// object id (8 bytes), never a pointer, and is refused from outside.
class MessageManager {
 public:
  enum Kind : uint8_t {
    kKindObjectEvent = 1,
    kKindObjectState = 2,
    kKindObjectVariable = 4,
    kKindUserFlag = 16,
    kKindUserEvent = 17,
    kKindUserState = 18,
    kKindUserVariable = 20,
    // For every user of a scene; only for the remote hook, never delivered here.
    kKindSceneEvent = 34,
  };

  enum ArgumentTag : uint8_t {
    kTagNil = 0,
    kTagBoolean = 1,
    kTagInt8 = 2,
    kTagUInt8 = 3,
    kTagInt16 = 4,
    kTagUInt16 = 5,
    kTagInt32 = 6,
    kTagUInt32 = 7,
    kTagFloat = 8,
    kTagString = 9,
    kTagObject = 10,
  };

  // Takes the message under the read position of GetQueue() and leaves the
  // read position after it (true), or leaves it for local delivery (false).
  using RemoteMessageCallback = bool (*)(MessageManager* manager, void* userData);

  static constexpr uint32_t kMaxArguments = 255;
  // Handler and state names: 254 characters and the NUL.
  static constexpr uint32_t kNameBufferSize = 255;
  static constexpr int32_t kMaxFlushDepth = 32;
  static constexpr uint32_t kDefaultMaxMessagesPerFlush = 512;
  static constexpr uint32_t kQueueReserve = 8192;
  static constexpr uint32_t kBuilderReserve = 128;
  static constexpr uint32_t kMaxRecordLength = 0xFFFF;
  static constexpr uint32_t kObjectReferenceSize = 8;
  static constexpr uint32_t kDelayedPrefixSize = 4;

  // What a well-formed record holds; pointers into the validated bytes.
  struct RecordView {
    uint32_t size = 0;  // the whole record, length field included
    uint8_t kind = 0;
    uint32_t targetA = 0;  // scene id (object kinds), user id, or scene id (kind 34)
    uint32_t targetB = 0;  // object id (object kinds)
    const char* modelName = nullptr;
    uint32_t modelNameLength = 0;  // with the NUL
    uint8_t argumentCount = 0;
    const uint8_t* arguments = nullptr;
  };

  MessageManager();
  // Every handler argument back to nil, the buffers freed.
  ~MessageManager();
  MessageManager(const MessageManager&) = delete;
  MessageManager& operator=(const MessageManager&) = delete;

  // ---- building ----
  // Each returns the pending argument count. The 256th argument, and one
  // that would make the message larger than a record can be, is refused
  // with a warning and dropped; the message can still be queued.
  uint32_t PushArgumentNil();
  uint32_t PushArgumentBoolean(bool value);
  uint32_t PushArgumentNumber(float value);
  // Null is sent as the empty text.
  uint32_t PushArgumentString(const char* text);
  // The object's current scene id (0 without a scene) and id; null gives 0, 0.
  uint32_t PushArgumentObject(const Object* object);
  uint32_t GetPendingArgumentCount() const { return pendingArgumentCount_; }

  // Queue the pending arguments as one message for the next flush, or after
  // a delay in seconds. The target type must suit the kind: objects take
  // kinds 0-15, users kinds with bit 16, scenes the other kinds. False,
  // with a warning, for a null target, an unsuitable kind, a first argument
  // that is not a name of at most 254 characters, a state change with other
  // arguments, a variable setting without exactly one value, or a record
  // beyond 16 bits. The pending arguments are consumed either way. The
  // model name is read after the queue grows, so it must not lie in a queue.
  bool SendMessage(const Object* target, const char* modelName, uint8_t kind);
  bool SendMessage(const GamePlayer* target, const char* modelName, uint8_t kind);
  bool SendMessage(const Scene* target, const char* modelName, uint8_t kind);
  bool PostMessage(const Object* target, const char* modelName, uint8_t kind, float delay);
  bool PostMessage(const GamePlayer* target, const char* modelName, uint8_t kind, float delay);
  bool PostMessage(const Scene* target, const char* modelName, uint8_t kind, float delay);

  // Complete records from the host or the network, appended to the
  // immediate queue. Each is validated first; a malformed one is dropped
  // with a warning (the rest too when its length cannot be trusted). False
  // when anything was dropped.
  bool AppendRawMessages(const Buffer& records);

  // ---- delivery and upkeep ----
  // Delivers the immediate queue; false (queue untouched) without a current
  // game in the kernel.
  bool Flush();
  // Counts the delayed queue down; records whose time drops below 0 move to
  // the immediate queue. True.
  bool AdvanceDelayedMessages(float elapsed);
  // Empties both queues and the message being built; a flush in progress
  // finds nothing more.
  void Clear();
  void SetMaxMessagesPerFlush(uint32_t count) { maxMessagesPerFlush_ = count; }
  uint32_t GetMaxMessagesPerFlush() const { return maxMessagesPerFlush_; }
  // Messages sent by a handler are delivered right after the message being
  // handled, in the order they were sent.
  void SetInsertAfterCurrent(bool insert);
  bool IsInsertAfterCurrent() const { return (flags_ & kFlagInsertAfterCurrent) != 0; }
  void SetRemoteMessageCallback(RemoteMessageCallback callback, void* userData);

  // Records addressed to the object get target ids 0 and object arguments
  // referring to it become 0, 0 (scene objects match by scene id and id,
  // runtime objects by id alone).
  void ClearObjectReferences(const Object* object);
  void ClearObjectReferences(uint32_t sceneID, uint32_t objectID);
  void ReplaceUserID(uint32_t oldID, uint32_t newID);
  // Moves the object messages (kinds 1, 2, 4) of both queues into out, each
  // prefixed by its remaining time's bits (0 from the immediate queue).
  // False, with out empty and nothing moved, while a flush runs.
  bool ExtractObjectMessages(Buffer& out);
  // Puts extracted records back into the delayed queue by their time, then
  // empties in. False when a malformed entry stopped it (the rest dropped).
  bool RestoreMessages(Buffer& in);

  // ---- addressing ----
  // Object id 0, an absent object, one inactive without the flag that lets
  // it receive events, one without an AI controller, a model not attached
  // or an inactive instance give null.
  static AIInstance* FindObjectAIInstance(const Game* game, uint32_t sceneID, uint32_t objectID,
                                          const char* modelName, uint32_t modelNameLength);
  static AIInstance* FindUserAIInstance(const Game* game, uint32_t userID, const char* modelName,
                                        uint32_t modelNameLength);

  // ---- records ----
  // Checks one record at data (available bytes from there): length,
  // target, model name, argument count and every argument, and that the
  // arguments end exactly where the length says. Object arguments pass only
  // when acceptObjectReferences. reason (optional) names the first fault.
  static bool ParseRecord(const uint8_t* data, uint32_t available, bool acceptObjectReferences, RecordView& out,
                          const char** reason = nullptr);

  CommandBuffer& GetQueue() { return queue_; }
  const CommandBuffer& GetQueue() const { return queue_; }
  const CommandBuffer& GetDelayedQueue() const { return delayedQueue_; }
  bool IsFlushing() const { return (flags_ & kFlagFlushing) != 0; }
  int32_t GetFlushDepth() const { return flushDepth_; }
  float GetLastDueTime() const { return lastDueTime_; }

 private:
  enum : uint8_t {
    kFlagFlushing = 0x1,
    kFlagInsertAfterCurrent = 0x2,
  };

  uint32_t PushArgument(uint8_t tag, const void* payload, uint32_t payloadSize, const void* extra,
                        uint32_t extraSize);
  void ResetBuilder();
  // The header of the record the pending arguments make.
  struct HeaderPlan {
    const char* modelName = nullptr;  // without folders
    uint32_t modelNameLength = 0;     // with the NUL
    uint32_t targetSize = 0;
    uint32_t headerSize = 0;  // up to and with the argument count
    uint16_t length = 0;      // the record's length field
    uint8_t kind = 0;
  };
  // Checks the pending arguments for the kind and sizes the record; false
  // (with a warning) when the message cannot be queued.
  bool PlanHeader(uint8_t kind, const char* modelName, HeaderPlan& plan) const;
  // The whole record at p: the header, then the pending arguments. Records
  // are written where they go, not built aside and copied.
  void WriteRecord(uint8_t* p, const HeaderPlan& plan, uint32_t targetA, uint32_t targetB) const;
  bool QueueMessage(uint8_t kind, uint32_t targetA, uint32_t targetB, const char* modelName);
  bool PostRecord(uint8_t kind, uint32_t targetA, uint32_t targetB, const char* modelName, float delay);
  // Where a record with this remaining time goes; keeps lastDueTime.
  uint32_t FindDelayedPosition(float delay);
  void RecomputeLastDueTime();
  bool EnsureHandlerArguments();
  void Deliver(const Game* game, const RecordView& record, int32_t depth);
  static void ClearReferencesInRecord(uint8_t* record, const RecordView& view, uint32_t sceneID, uint32_t objectID);

  CommandBuffer queue_;
  CommandBuffer delayedQueue_;
  CommandBuffer argumentBuilder_;
  uint32_t maxMessagesPerFlush_ = kDefaultMaxMessagesPerFlush;
  // kMaxFlushDepth x kMaxArguments values, one row per flush depth.
  AIVariable* handlerArguments_ = nullptr;
  char handlerNames_[kMaxFlushDepth][kNameBufferSize] = {};
  float lastDueTime_ = 0.0f;
  uint8_t pendingArgumentCount_ = 0;
  uint8_t flags_ = 0;
  int16_t flushDepth_ = -1;
  uint32_t insertOffset_ = 0;
  RemoteMessageCallback remoteHook_ = nullptr;
  void* remoteHookUserData_ = nullptr;
};

}  // namespace EngineCore
}  // namespace Mirovia
