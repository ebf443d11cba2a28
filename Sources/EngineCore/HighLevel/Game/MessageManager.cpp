/*
 * Queues script messages as packed byte records and delivers them to AI instances. Callers push
 * tagged arguments into a builder. A Send call then appends a record to the immediate queue, and a
 * Post call inserts it, behind a float delay, into a queue kept sorted by time.
 * AdvanceDelayedMessages moves due records across, and Flush parses each record and then calls a
 * handler, changes a state or sets a variable on the matching AI instance. A record is a 16-bit
 * little-endian length, a kind byte, a target, a NUL-ended model name, an argument count and
 * tagged arguments, and ParseRecord checks this layout before records from outside or after a hook
 * are used.
 */
#include "HighLevel/Game/MessageManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HighLevel/AI/AIController.h"
#include "HighLevel/AI/AIInstance.h"
#include "HighLevel/AI/AIModel.h"
#include "HighLevel/AI/AIVariable.h"
#include "HighLevel/Game/Game.h"
#include "HighLevel/Game/GamePlayer.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/ByteOrder.h"
#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// One slab of kMaxArguments variables per flush depth, so a nested Flush decodes into its own slab
// and does not overwrite the arguments of a handler still running below it.
constexpr uint32_t kHandlerArgumentCount = MessageManager::kMaxFlushDepth * MessageManager::kMaxArguments;
// Object IDs with this high bit set match in any scene; see ReferencesObject.
constexpr uint32_t kRuntimeObjectFlag = 0x80000000u;

// Object kinds (0 to 15) carry a scene ID and an object ID, 8 bytes; every other kind carries one
// 4-byte ID.
uint32_t TargetSize(uint8_t kind) { return kind < 16 ? 8u : 4u; }

bool IsUserKind(uint8_t kind) { return (kind & MessageManager::kKindUserFlag) != 0; }

// The delivery a kind asks for: 1 event, 2 state change, 4 variable setting,
// anything else none. User kinds are the object kinds with bit 16.
uint8_t DeliveryOf(uint8_t kind) {
  if (kind < 16) return kind;
  // Example: kind 17 (16 + 1) gives delivery 1, an event for a user; kind 48 also has the bit but
  // is not below 32, so it gets 0 and nothing is delivered.
  if (kind < 32 && IsUserKind(kind)) return static_cast<uint8_t>(kind - MessageManager::kKindUserFlag);
  return 0;
}

// Grows geometrically: Buffer's own growth is exact. The common case, room
// enough already, costs no call.
bool EnsureRoom(Buffer& buffer, uint32_t extra) {
  // Summed in 64 bits so a size near UINT32_MAX plus extra cannot wrap into a false fit.
  const uint64_t needed = uint64_t{buffer.GetSize()} + extra;
  return needed <= buffer.GetCapacity() || buffer.ReserveGrowing(needed);
}

bool AppendGrowing(Buffer& buffer, uint32_t byteCount, const void* source) {
  return EnsureRoom(buffer, byteCount) && buffer.AppendBytes(byteCount, source);
}

// The part of a model name after its last '/'. One pass: model names are
// short and this runs for every message sent.
const char* CutModelName(const char* name, uint32_t& lengthWithNul) {
  // A null name is read as empty, which gives lengthWithNul 1.
  if (!name) name = "";
  const char* cut = name;
  const char* p = name;
  for (; *p; ++p) {
    // Example: "Levels/Enemies/Guard" leaves cut at "Guard" with lengthWithNul 6.
    if (*p == '/') cut = p + 1;
  }
  // A name past 32 bits keeps a length no record takes rather than wrapping.
  const size_t length = static_cast<size_t>(p - cut);
  lengthWithNul = length < UINT32_MAX ? static_cast<uint32_t>(length) + 1 : UINT32_MAX;
  return cut;
}

// The same for a validated record's name (lengthWithNul >= 1, NUL last).
const char* CutRecordModelName(const char* name, uint32_t& lengthWithNul) {
  // The first search covers the whole name including its NUL; no slash means the name is already
  // short and keeps its length.
  const char* slash = static_cast<const char*>(std::memchr(name, '/', lengthWithNul));
  if (!slash) return name;
  const char* last = slash;
  // Each later search starts past the last slash found and covers only the bytes left up to and
  // including the NUL.
  while ((slash = static_cast<const char*>(std::memchr(last + 1, '/', lengthWithNul - (last + 1 - name))))) {
    last = slash;
  }
  // Example: "a/b" with lengthWithNul 4 finds the slash at index 1, drops 2 bytes and returns "b"
  // with lengthWithNul 2.
  lengthWithNul -= static_cast<uint32_t>(last + 1 - name);
  return last + 1;
}

bool ReferencesObject(uint32_t storedScene, uint32_t storedObject, uint32_t sceneID, uint32_t objectID) {
  // Object ID 0 is the empty or cleared reference and never matches.
  if (objectID == 0 || storedObject != objectID) return false;
  // Runtime objects match by ID alone; others also need the same scene ID.
  return (objectID & kRuntimeObjectFlag) != 0 || storedScene == sceneID;
}

// Payload size of a fixed-size tag, or -1 for tags with their own length.
int32_t FixedPayloadSize(uint8_t tag) {
  switch (tag) {
    case MessageManager::kTagNil: return 0;
    case MessageManager::kTagBoolean:
    case MessageManager::kTagInt8:
    case MessageManager::kTagUInt8: return 1;
    case MessageManager::kTagInt16:
    case MessageManager::kTagUInt16: return 2;
    case MessageManager::kTagInt32:
    case MessageManager::kTagUInt32:
    case MessageManager::kTagFloat: return 4;
    // Scene ID then object ID, each 32-bit little-endian, as PushArgumentObject writes them.
    case MessageManager::kTagObject: return MessageManager::kObjectReferenceSize;
    default: return -1;
  }
}

// Decodes one validated argument; returns the position after it. A nil
// argument leaves the value alone when keepOnNil is set.
const uint8_t* DecodeArgument(const uint8_t* p, AIVariable& out, bool keepOnNil) {
  const uint8_t tag = *p++;
  switch (tag) {
    case MessageManager::kTagNil:
      if (!keepOnNil) out.SetType(AIVariable::kTypeNil);
      return p;
    case MessageManager::kTagBoolean:
      out.SetBooleanValue(*p != 0);
      return p + 1;
    case MessageManager::kTagInt8:
      // Every numeric tag becomes a float; 32-bit integers above 2^24 in magnitude lose their low
      // bits here.
      out.SetNumberValue(static_cast<float>(static_cast<int8_t>(*p)));
      return p + 1;
    case MessageManager::kTagUInt8:
      out.SetNumberValue(static_cast<float>(*p));
      return p + 1;
    case MessageManager::kTagInt16:
      out.SetNumberValue(static_cast<float>(static_cast<int16_t>(ByteOrder::ReadUInt16LE(p))));
      return p + 2;
    case MessageManager::kTagUInt16:
      out.SetNumberValue(static_cast<float>(ByteOrder::ReadUInt16LE(p)));
      return p + 2;
    case MessageManager::kTagInt32:
      out.SetNumberValue(static_cast<float>(static_cast<int32_t>(ByteOrder::ReadUInt32LE(p))));
      return p + 4;
    case MessageManager::kTagUInt32:
      out.SetNumberValue(static_cast<float>(ByteOrder::ReadUInt32LE(p)));
      return p + 4;
    case MessageManager::kTagFloat:
      out.SetNumberValue(ByteOrder::ReadFloatLE(p));
      return p + 4;
    case MessageManager::kTagString: {
      const uint32_t length = ByteOrder::ReadUInt32LE(p);
      p += 4;
      // Validated: a nonzero length ends with the NUL.
      out.SetStringValue(length ? reinterpret_cast<const char*>(p) : "");
      return p + length;
    }
    case MessageManager::kTagObject:
      // Scene ID first, object ID second, in the order PushArgumentObject writes them.
      out.SetObjectValue(ByteOrder::ReadUInt32LE(p), ByteOrder::ReadUInt32LE(p + 4));
      return p + MessageManager::kObjectReferenceSize;
    default:
      return p;  // never reached for a validated record
  }
}

// Moves past one validated argument.
const uint8_t* SkipArgument(const uint8_t* p) {
  const uint8_t tag = *p++;
  // A string's payload is its 4-byte length followed by that many bytes.
  if (tag == MessageManager::kTagString) return p + 4 + ByteOrder::ReadUInt32LE(p);
  const int32_t size = FixedPayloadSize(tag);
  // Unknown tags, which ParseRecord rejects, advance by the tag byte only.
  return p + (size > 0 ? size : 0);
}

}  // namespace

MessageManager::MessageManager() {
  // Reserved up front so the first messages do not each grow the buffers.
  queue_.Reserve(kQueueReserve);
  delayedQueue_.Reserve(kQueueReserve);
  argumentBuilder_.Reserve(kBuilderReserve);
  // A failure here is tried again by Flush, which delivers nothing until the slabs exist.
  EnsureHandlerArguments();
}

MessageManager::~MessageManager() {
  if (handlerArguments_) {
    // Each variable is destroyed by hand before the raw array is freed.
    for (uint32_t i = 0; i < kHandlerArgumentCount; ++i) handlerArguments_[i].~AIVariable();
    Memory::FreeArray(handlerArguments_);
  }
}

bool MessageManager::EnsureHandlerArguments() {
  if (handlerArguments_) return true;
  // On failure the pointer is set back to null so the next call tries again.
  if (!MIROVIA_ALLOC_ARRAY(handlerArguments_, kHandlerArgumentCount, true, kMemoryMessages)) {
    handlerArguments_ = nullptr;
    Log::Error(kLogNone, "Not enough memory to allocate message arguments");
    return false;
  }
  return true;
}

// ---- building ----

void MessageManager::ResetBuilder() {
  // Every send and post path calls this whether or not its message was queued, so arguments never
  // carry over into the next message.
  argumentBuilder_.SetSize(0);
  pendingArgumentCount_ = 0;
}

// Appends one argument as tag byte, payload, then extra. Returns the pending count after the push,
// or the unchanged count when the argument is dropped, so a caller can compare counts to see a
// drop.
uint32_t MessageManager::PushArgument(uint8_t tag, const void* payload, uint32_t payloadSize, const void* extra,
                                      uint32_t extraSize) {
  if (pendingArgumentCount_ >= kMaxArguments) {
    Log::Warning(kLogScripting, "Too many message arguments (max 255)");
    return pendingArgumentCount_;
  }
  // One tag byte plus both parts, summed in 64 bits so huge sizes cannot wrap past the limit
  // check.
  const uint64_t added = 1 + uint64_t{payloadSize} + extraSize;
  // The builder alone stays within kMaxRecordLength; PlanHeader later checks the whole record with
  // its header.
  if (argumentBuilder_.GetSize() + added > kMaxRecordLength) {
    Log::WarningF(kLogScripting, "Message argument too large (a message holds at most %u bytes), dropped",
                  kMaxRecordLength);
    return pendingArgumentCount_;
  }
  const uint32_t total = static_cast<uint32_t>(added);
  if (!EnsureRoom(argumentBuilder_, total)) return pendingArgumentCount_;
  const uint32_t size = argumentBuilder_.GetSize();
  uint8_t* p = argumentBuilder_.GetData() + size;
  *p++ = tag;
  if (payloadSize) {
    std::memcpy(p, payload, payloadSize);
    p += payloadSize;
  }
  if (extraSize) std::memcpy(p, extra, extraSize);
  argumentBuilder_.SetSize(size + total);
  return ++pendingArgumentCount_;
}

uint32_t MessageManager::PushArgumentNil() { return PushArgument(kTagNil, nullptr, 0, nullptr, 0); }

uint32_t MessageManager::PushArgumentBoolean(bool value) {
  // One byte, 0 or 1; DecodeArgument reads any nonzero byte back as true.
  const uint8_t byte = value ? 1 : 0;
  return PushArgument(kTagBoolean, &byte, 1, nullptr, 0);
}

uint32_t MessageManager::PushArgumentNumber(float value) {
  uint8_t bytes[4];
  // Numbers are stored as little-endian floats, so the record bytes do not depend on the host byte
  // order.
  ByteOrder::WriteFloatLE(bytes, value);
  return PushArgument(kTagFloat, bytes, 4, nullptr, 0);
}

uint32_t MessageManager::PushArgumentString(const char* text) {
  if (!text) text = "";
  // The length counts the NUL. Example: "Hi" gives 3, and the argument is the tag, the 4-byte
  // length 3, then 'H', 'i', NUL: 8 bytes.
  const size_t length = std::strlen(text) + 1;
  // Checked here as well, before the cast to 32 bits could cut a very long length.
  if (length > kMaxRecordLength) {
    Log::WarningF(kLogScripting, "Message argument too large (a message holds at most %u bytes), dropped",
                  kMaxRecordLength);
    return pendingArgumentCount_;
  }
  uint8_t bytes[4];
  ByteOrder::WriteUInt32LE(bytes, static_cast<uint32_t>(length));
  return PushArgument(kTagString, bytes, 4, text, static_cast<uint32_t>(length));
}

uint32_t MessageManager::PushArgumentObject(const Object* object) {
  // A null object is written as zero scene and object IDs.
  uint8_t bytes[kObjectReferenceSize] = {};
  if (object) {
    const Scene* scene = object->GetScene();
    // An object without a scene is stored with scene ID 0.
    ByteOrder::WriteUInt32LE(bytes, scene ? scene->GetID() : 0);
    ByteOrder::WriteUInt32LE(bytes + 4, object->GetID());
  }
  return PushArgument(kTagObject, bytes, kObjectReferenceSize, nullptr, 0);
}

// Checks the pending arguments against the kind and computes the record length and header size
// without writing anything.
bool MessageManager::PlanHeader(uint8_t kind, const char* modelName, HeaderPlan& plan) const {
  const uint8_t* arguments = argumentBuilder_.GetData();
  const uint32_t argumentBytes = argumentBuilder_.GetSize();
  // The first argument names the handler, state or variable.
  if (pendingArgumentCount_ == 0 || arguments[0] != kTagString || ByteOrder::ReadUInt32LE(arguments + 1) > kNameBufferSize) {
    Log::Warning(kLogScripting, "Message without a valid handler name (at most 254 characters), dropped");
    return false;
  }
  const uint8_t delivery = DeliveryOf(kind);
  // A state change carries only the state name; a variable setting carries the variable name and
  // one value.
  if ((delivery == kKindObjectState && pendingArgumentCount_ != 1) ||
      (delivery == kKindObjectVariable && pendingArgumentCount_ != 2)) {
    Log::Warning(kLogScripting, "Wrong number of arguments for a state change or a variable setting, dropped");
    return false;
  }
  // Only the part after the last '/' is stored.
  plan.modelName = CutModelName(modelName, plan.modelNameLength);
  plan.kind = kind;
  plan.targetSize = TargetSize(kind);
  // Counts what follows the 2-byte length field. Example: kind 1, model "Player" (7 with NUL) and
  // 16 argument bytes give 1 + 8 + 4 + 7 + 1 + 16 = 37.
  const uint64_t length = 1 + uint64_t{plan.targetSize} + 4 + plan.modelNameLength + 1 + argumentBytes;
  if (length > kMaxRecordLength) {
    Log::WarningF(kLogScripting, "Message too large (%u bytes, a message holds at most %u), dropped",
                  static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX)), kMaxRecordLength);
    return false;
  }
  plan.length = static_cast<uint16_t>(length);
  // The header size includes the length field, so header plus arguments is length + 2; in the
  // example 23 + 16 = 39.
  plan.headerSize = 2 + 1 + plan.targetSize + 4 + plan.modelNameLength + 1;
  return true;
}

// Writes the header and the builder's arguments at p, which needs headerSize plus the builder's
// bytes of room; the layout must match what ParseRecord reads.
void MessageManager::WriteRecord(uint8_t* p, const HeaderPlan& plan, uint32_t targetA, uint32_t targetB) const {
  ByteOrder::WriteUInt16LE(p, plan.length);
  p[2] = plan.kind;
  p += 3;
  ByteOrder::WriteUInt32LE(p, targetA);
  p += 4;
  // Only object kinds carry the second ID.
  if (plan.targetSize == 8) {
    ByteOrder::WriteUInt32LE(p, targetB);
    p += 4;
  }
  ByteOrder::WriteUInt32LE(p, plan.modelNameLength);
  p += 4;
  std::memcpy(p, plan.modelName, plan.modelNameLength);
  p += plan.modelNameLength;
  *p++ = pendingArgumentCount_;
  if (const uint32_t argumentBytes = argumentBuilder_.GetSize()) std::memcpy(p, argumentBuilder_.GetData(), argumentBytes);
}

// Plans, makes room, then places the record at the end of the immediate queue or, while flushing
// with insert-after-current set, just after the record being delivered and any earlier inserts.
// The builder is reset on every path.
bool MessageManager::QueueMessage(uint8_t kind, uint32_t targetA, uint32_t targetB, const char* modelName) {
  bool queued = false;
  HeaderPlan plan;
  if (PlanHeader(kind, modelName, plan)) {
    const uint32_t total = plan.headerSize + argumentBuilder_.GetSize();
    if (EnsureRoom(queue_, total)) {
      uint32_t position = queue_.GetSize();
      if ((flags_ & kFlagFlushing) && (flags_ & kFlagInsertAfterCurrent)) {
        // Clamped to the size in case the read position plus the offset points past the data.
        position = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{queue_.GetReadPosition()} + insertOffset_,
                                                            queue_.GetSize()));
        queue_.InsertSpace(total, position);
        const uint32_t readPosition = queue_.GetReadPosition();
        // The offset now points past this record, so the handler's next message goes after it and
        // its messages keep their sending order. Example: read position 100, offset 0, total 39:
        // inserted at 100, offset 39, the next at 139.
        insertOffset_ = position + total > readPosition ? position + total - readPosition : 0;
      } else {
        // The room is there: the record is written in place.
        queue_.SetSize(position + total);
      }
      WriteRecord(queue_.GetData() + position, plan, targetA, targetB);
      queued = true;
    }
  }
  ResetBuilder();
  return queued;
}

// Returns where a record due after delay goes: at the end when delay is not earlier than
// lastDueTime_, otherwise before the first record with a strictly later time, so equal times keep
// posting order. Example: times 1, 2, 2, 5 and delay 2 give the position of 5.
uint32_t MessageManager::FindDelayedPosition(float delay) {
  const uint32_t size = delayedQueue_.GetSize();
  // Written as !(<) so that a delay equal to the last time also takes the fast path.
  if (!(delay < lastDueTime_)) {
    lastDueTime_ = delay;
    return size;
  }
  const uint8_t* data = delayedQueue_.GetData();
  uint32_t position = 0;
  // Each entry is the delay prefix, the 2-byte length and that many bytes; the walk stops where a
  // full prefix and length no longer fit.
  while (position + kDelayedPrefixSize + 2 <= size) {
    if (ByteOrder::ReadFloatLE(data + position) > delay) return position;
    position += kDelayedPrefixSize + 2 + ByteOrder::ReadUInt16LE(data + position + kDelayedPrefixSize);
  }
  return size;
}

// Sets lastDueTime_ to the last entry's time floored at 0, or 0 for an empty queue; the walk
// visits every entry since only the lengths lead to the last one.
void MessageManager::RecomputeLastDueTime() {
  lastDueTime_ = 0.0f;
  const uint8_t* data = delayedQueue_.GetData();
  const uint32_t size = delayedQueue_.GetSize();
  uint32_t position = 0;
  while (position + kDelayedPrefixSize + 2 <= size) {
    lastDueTime_ = std::max(0.0f, ByteOrder::ReadFloatLE(data + position));
    position += kDelayedPrefixSize + 2 + ByteOrder::ReadUInt16LE(data + position + kDelayedPrefixSize);
  }
}

bool MessageManager::PostRecord(uint8_t kind, uint32_t targetA, uint32_t targetB, const char* modelName,
                                float delay) {
  bool queued = false;
  // A time that never compares would break the queue's order.
  if (std::isnan(delay)) delay = 0.0f;
  HeaderPlan plan;
  if (PlanHeader(kind, modelName, plan)) {
    // Room is made before FindDelayedPosition, which may raise lastDueTime_, so a record that
    // cannot be stored leaves that time alone.
    const uint32_t total = kDelayedPrefixSize + plan.headerSize + argumentBuilder_.GetSize();
    if (EnsureRoom(delayedQueue_, total)) {
      const uint32_t position = FindDelayedPosition(delay);
      delayedQueue_.InsertSpace(total, position);
      uint8_t* p = delayedQueue_.GetData() + position;
      ByteOrder::WriteFloatLE(p, delay);
      WriteRecord(p + kDelayedPrefixSize, plan, targetA, targetB);
      queued = true;
    }
  }
  ResetBuilder();
  return queued;
}

namespace {

// Logs and returns false so a refused send or post can return its result in one statement.
bool RefuseTarget(const char* what) {
  Log::WarningF(kLogScripting, "Cannot queue a message: %s", what);
  return false;
}

}  // namespace

bool MessageManager::SendMessage(const Object* target, const char* modelName, uint8_t kind) {
  // Object messages take kinds 0 to 15; the builder is reset here because QueueMessage, which
  // would reset it, is not reached.
  if (!target || kind >= 16) {
    ResetBuilder();
    return RefuseTarget(target ? "object messages take kinds 0 to 15" : "no target object");
  }
  const Scene* scene = target->GetScene();
  // The target is the scene ID, 0 when the object has no scene, then the object ID.
  return QueueMessage(kind, scene ? scene->GetID() : 0, target->GetID(), modelName);
}

bool MessageManager::SendMessage(const GamePlayer* target, const char* modelName, uint8_t kind) {
  if (!target || !IsUserKind(kind)) {
    ResetBuilder();
    return RefuseTarget(target ? "user messages take kinds with bit 16" : "no target user");
  }
  // Only the user ID is stored; targetB is not written for 4-byte targets.
  return QueueMessage(kind, target->GetUserID(), 0, modelName);
}

bool MessageManager::SendMessage(const Scene* target, const char* modelName, uint8_t kind) {
  // Scene kinds are 16 and above without bit 16; Deliver does not act on them.
  if (!target || kind < 16 || IsUserKind(kind)) {
    ResetBuilder();
    return RefuseTarget(target ? "scene messages take kinds above 15 without bit 16" : "no target scene");
  }
  return QueueMessage(kind, target->GetID(), 0, modelName);
}

// Same checks as the matching SendMessage; delay is in the units AdvanceDelayedMessages subtracts.
bool MessageManager::PostMessage(const Object* target, const char* modelName, uint8_t kind, float delay) {
  if (!target || kind >= 16) {
    ResetBuilder();
    return RefuseTarget(target ? "object messages take kinds 0 to 15" : "no target object");
  }
  const Scene* scene = target->GetScene();
  return PostRecord(kind, scene ? scene->GetID() : 0, target->GetID(), modelName, delay);
}

bool MessageManager::PostMessage(const GamePlayer* target, const char* modelName, uint8_t kind, float delay) {
  if (!target || !IsUserKind(kind)) {
    ResetBuilder();
    return RefuseTarget(target ? "user messages take kinds with bit 16" : "no target user");
  }
  return PostRecord(kind, target->GetUserID(), 0, modelName, delay);
}

bool MessageManager::PostMessage(const Scene* target, const char* modelName, uint8_t kind, float delay) {
  if (!target || kind < 16 || IsUserKind(kind)) {
    ResetBuilder();
    return RefuseTarget(target ? "scene messages take kinds above 15 without bit 16" : "no target scene");
  }
  return PostRecord(kind, target->GetID(), 0, modelName, delay);
}

// ---- records ----

bool MessageManager::ParseRecord(const uint8_t* data, uint32_t available, bool acceptObjectReferences,
                                 RecordView& out, const char** reason) {
  // Checks one record and fills out. Fails with a short reason when a field runs past the record,
  // a name lacks a single final NUL, the argument count does not suit the kind, a tag is unknown,
  // an object reference comes while refused, or the content does not end exactly at the stated
  // length.
  const char* fault = nullptr;
  const uint8_t* p = data;
  const uint8_t* end = nullptr;
  auto fail = [&](const char* why) {
    fault = why;
    return false;
  };
  // Measures from p to end, the record's own end, in 64 bits so a huge length cannot wrap.
  auto has = [&](uint64_t count) { return static_cast<uint64_t>(end - p) >= count; };

  bool ok = [&]() {
    if (!data || available < 2) return fail("truncated length");
    // The stored length excludes its own 2 bytes.
    const uint32_t size = 2u + ByteOrder::ReadUInt16LE(data);
    if (size > available) return fail("record longer than the data");
    end = data + size;
    p = data + 2;
    out.size = size;
    if (!has(1)) return fail("no kind");
    out.kind = *p++;
    const uint32_t targetSize = TargetSize(out.kind);
    // Includes the 4-byte model name length read next.
    if (!has(targetSize + 4)) return fail("truncated target");
    out.targetA = ByteOrder::ReadUInt32LE(p);
    out.targetB = targetSize == 8 ? ByteOrder::ReadUInt32LE(p + 4) : 0;
    p += targetSize;
    const uint32_t nameLength = ByteOrder::ReadUInt32LE(p);
    p += 4;
    if (nameLength == 0 || !has(nameLength)) return fail("bad model name length");
    const char* name = reinterpret_cast<const char*>(p);
    // Exactly one NUL, at the end, so the name's C string length matches its stored length.
    if (name[nameLength - 1] != '\0' || std::memchr(name, '\0', nameLength - 1)) return fail("bad model name");
    out.modelName = name;
    out.modelNameLength = nameLength;
    p += nameLength;
    if (!has(1)) return fail("no argument count");
    out.argumentCount = *p++;
    out.arguments = p;
    if (out.argumentCount == 0) return fail("no name argument");
    const uint8_t delivery = DeliveryOf(out.kind);
    if ((delivery == kKindObjectState && out.argumentCount != 1) ||
        (delivery == kKindObjectVariable && out.argumentCount != 2)) {
      return fail("wrong argument count for the kind");
    }
    for (uint32_t i = 0; i < out.argumentCount; ++i) {
      if (!has(1)) return fail("truncated argument");
      const uint8_t tag = *p++;
      // The first argument is the handler, state or variable name and must be a string.
      if (i == 0 && tag != kTagString) return fail("the first argument is not a name");
      if (tag == kTagString) {
        if (!has(4)) return fail("truncated string length");
        const uint32_t length = ByteOrder::ReadUInt32LE(p);
        p += 4;
        if (!has(length)) return fail("string longer than the record");
        // A zero-length string is allowed and decodes as empty.
        if (length != 0 && p[length - 1] != '\0') return fail("string without its NUL");
        // Deliver copies these bytes whole into a handler name buffer, so the name is capped at
        // kNameBufferSize bytes and may not end early.
        if (i == 0 && (length > kNameBufferSize || (length && std::memchr(p, '\0', length - 1)))) {
          return fail("bad handler name");
        }
        p += length;
        continue;
      }
      // Records from outside may not name objects.
      if (tag == kTagObject && !acceptObjectReferences) return fail("object reference from outside");
      const int32_t size = FixedPayloadSize(tag);
      if (size < 0) return fail("unknown argument tag");
      if (!has(static_cast<uint32_t>(size))) return fail("truncated argument");
      p += size;
    }
    // Bytes left inside the stated length are rejected just like a short record.
    if (p != end) return fail("length does not match the content");
    return true;
  }();
  // reason is untouched on success.
  if (!ok && reason) *reason = fault;
  return ok;
}

// Queues received records, each checked with object references refused. Returns false if any
// record was dropped or memory ran out; records before that point stay queued.
bool MessageManager::AppendRawMessages(const Buffer& records) {
  const uint8_t* data = records.GetData();
  const uint32_t size = records.GetSize();
  bool all = true;
  uint32_t position = 0;
  while (position < size) {
    RecordView view;
    const char* reason = nullptr;
    if (ParseRecord(data + position, size - position, false, view, &reason)) {
      if (!AppendGrowing(queue_, view.size, data + position)) {
        Log::Warning(kLogScripting, "Not enough memory to queue received messages, dropped");
        return false;
      }
      position += view.size;
      continue;
    }
    all = false;
    Log::WarningF(kLogScripting, "Dropped a malformed message record (%s)", reason ? reason : "?");
    // A length that fits lets the next record be found; otherwise nothing
    // after this point can be trusted.
    if (size - position >= 2 && 2u + ByteOrder::ReadUInt16LE(data + position) <= size - position) {
      position += 2u + ByteOrder::ReadUInt16LE(data + position);
    } else {
      break;
    }
  }
  return all;
}

// ---- delivery ----

AIInstance* MessageManager::FindObjectAIInstance(const Game* game, uint32_t sceneID, uint32_t objectID,
                                                 const char* modelName, uint32_t modelNameLength) {
  // Null unless objectID names an object that is active or marked to receive events when inactive,
  // has an AI controller, and holds an instance whose model has this short name.
  if (!game || objectID == 0) return nullptr;
  const Object* object = game->FindObject(objectID, sceneID);
  if (!object) return nullptr;
  if (!object->IsActive() && !object->HasKind(Object::kKindReceivesEventsWhenInactive)) return nullptr;
  if (!object->HasKind(Object::kKindAIController)) return nullptr;
  const AIController* controller = object->GetAIController();
  if (!controller) return nullptr;
  for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
    AIInstance* instance = controller->GetAIInstanceAt(i);
    const AIModel* model = instance->GetModel();
    // The first instance with the model decides: an inactive one ends the search with null rather
    // than trying a later one.
    if (model && model->HasShortName(modelName, modelNameLength)) return instance->IsActive() ? instance : nullptr;
  }
  return nullptr;
}

// The same search on the user's controller, without the object's activity checks.
AIInstance* MessageManager::FindUserAIInstance(const Game* game, uint32_t userID, const char* modelName,
                                               uint32_t modelNameLength) {
  if (!game) return nullptr;
  const GamePlayer* player = game->FindPlayer(userID);
  if (!player) return nullptr;
  const AIController* controller = player->GetAIController();
  if (!controller) return nullptr;
  for (uint32_t i = 0; i < controller->GetAIInstanceCount(); ++i) {
    AIInstance* instance = controller->GetAIInstanceAt(i);
    const AIModel* model = instance->GetModel();
    if (model && model->HasShortName(modelName, modelNameLength)) return instance->IsActive() ? instance : nullptr;
  }
  return nullptr;
}

// Finds the target instance and applies the record by its delivery; depth selects this Flush
// level's name buffer and argument slab, so a handler that flushes again does not overwrite them.
void MessageManager::Deliver(const Game* game, const RecordView& record, int32_t depth) {
  const uint8_t delivery = DeliveryOf(record.kind);
  // Scene kinds have no instance here and are dropped.
  if (record.kind > 15 && !IsUserKind(record.kind)) return;
  uint32_t modelNameLength = record.modelNameLength;
  // Queued records already hold the short name; this cut also covers received ones.
  const char* modelName = CutRecordModelName(record.modelName, modelNameLength);
  AIInstance* instance =
      IsUserKind(record.kind)
          ? FindUserAIInstance(game, record.targetA, modelName, modelNameLength)
          : FindObjectAIInstance(game, record.targetA, record.targetB, modelName, modelNameLength);
  if (!instance) return;

  // The name: validated as a string of at most kNameBufferSize bytes.
  const uint8_t* p = record.arguments + 1;
  const uint32_t nameLength = ByteOrder::ReadUInt32LE(p);
  p += 4;
  const char* nameBytes = reinterpret_cast<const char*>(p);
  p += nameLength;

  switch (delivery) {
    case kKindObjectEvent: {
      char* name = handlerNames_[depth];
      if (nameLength) {
        // nameLength includes the NUL, so the copy leaves a terminated C string.
        std::memcpy(name, nameBytes, nameLength);
      } else {
        name[0] = '\0';
      }
      AIVariable* arguments = handlerArguments_ + static_cast<uint32_t>(depth) * kMaxArguments;
      // The name itself is not passed as an argument.
      const uint32_t count = record.argumentCount - 1u;
      // Here a nil argument does set the variable to nil.
      for (uint32_t i = 0; i < count; ++i) p = DecodeArgument(p, arguments[i], false);
      instance->CallHandler(name, count, arguments);
      break;
    }
    case kKindObjectState: {
      char* name = handlerNames_[depth];
      if (nameLength) {
        std::memcpy(name, nameBytes, nameLength);
      } else {
        name[0] = '\0';
      }
      instance->ChangeState(name);
      break;
    }
    case kKindObjectVariable: {
      const AIModel* model = instance->GetModel();
      uint32_t index = 0;
      // Looked up by the name bytes and their length including the NUL; an unknown variable is
      // ignored.
      if (model && model->FindVariable(nameBytes, nameLength, index)) {
        // A nil value leaves the variable as it is.
        if (AIVariable* variable = instance->GetVariable(index)) DecodeArgument(p, *variable, true);
      }
      break;
    }
    default:
      break;
  }
}

// Delivers queued records in order until the queue is empty or the per-flush limit is reached;
// returns false only without a current game. Called from inside a handler, it continues from the
// read position and delivers the rest, leaving the outer loop nothing more to read.
bool MessageManager::Flush() {
  const Game* game = Kernel::GetInstance()->GetCurrentGame();
  if (!game) return false;
  // Depth 0 means idle and flush levels index buffers from 1, so a call that would reach
  // kMaxFlushDepth is refused yet returns true.
  if (flushDepth_ + 1 >= kMaxFlushDepth) {
    Log::WarningF(kLogScripting, "Too many recursive events flushing calls (max %d), ignored.", kMaxFlushDepth);
    return true;
  }
  // Without the argument slabs nothing is delivered; the queue stays for a later call.
  if (!EnsureHandlerArguments()) return true;
  ++flushDepth_;
  const int32_t depth = flushDepth_;
  const uint8_t wasFlushing = flags_ & kFlagFlushing;
  flags_ |= kFlagFlushing;
  // The outer flush reads from 0; a nested one from where the outer stands, clamped to the data.
  const uint32_t start = wasFlushing ? std::min(queue_.GetReadPosition(), queue_.GetSize()) : 0;
  queue_.SetReadPosition(start);
  // Records starting at or after this size were queued during this flush.
  const uint32_t initialSize = queue_.GetSize();
  uint32_t counter = 0;
  bool limited = false;

  while (queue_.GetReadPosition() < queue_.GetSize()) {
    const uint32_t recordStart = queue_.GetReadPosition();
    // Only those new records count. Example: with maxMessagesPerFlush_ 3, two new records are
    // delivered and the third stops the loop.
    if (recordStart >= initialSize && ++counter == maxMessagesPerFlush_) {
      limited = true;
      break;
    }
    // Messages a handler inserts after the current record are placed from its end.
    insertOffset_ = 0;
    RecordView record;
    const char* reason = nullptr;
    if (!ParseRecord(queue_.GetData() + recordStart, queue_.GetSize() - recordStart, true, record, &reason)) {
      // Only a hook that rewrote the queue gets here: nothing after this
      // point can be trusted.
      Log::WarningF(kLogScripting, "Dropped malformed queued messages (%s)", reason ? reason : "?");
      queue_.SetSize(recordStart);
      break;
    }
    if (remoteHook_) {
      if (remoteHook_(this, remoteHookUserData_)) {
        // The hook took it and stands after it; one that did not move on
        // would be asked about the same bytes forever.
        if (queue_.GetReadPosition() <= recordStart) {
          queue_.SetReadPosition(std::min(recordStart + record.size, queue_.GetSize()));
        }
        continue;
      }
      // The hook declined: the read position goes back, and the record is parsed again because the
      // hook may have changed the queue's bytes or storage.
      queue_.SetReadPosition(recordStart);
      if (!ParseRecord(queue_.GetData() + recordStart, queue_.GetSize() - recordStart, true, record, &reason)) {
        Log::WarningF(kLogScripting, "Dropped malformed queued messages (%s)", reason ? reason : "?");
        queue_.SetSize(recordStart);
        break;
      }
    }
    // Past the record before its handler runs: what the handler queues lies after it.
    queue_.SetReadPosition(recordStart + record.size);
    Deliver(game, record, depth);
  }

  const uint32_t size = queue_.GetSize();
  if (!limited) {
    // Everything from start on was delivered or taken by the hook: the outer flush empties the
    // queue, and a nested one cuts back to where it began.
    queue_.SetSize(std::min(start, size));
  } else {
    const uint32_t current = std::min(queue_.GetReadPosition(), size);
    // The undelivered records from the read position on are kept for the next flush.
    queue_.MoveTail(std::min(start, current), current);
    Log::Warning(kLogScripting, "New messages limit per frame reached, delaying some messages to next frame");
  }
  queue_.SetReadPosition(std::min(start, queue_.GetSize()));
  // Restores the outer flushing bit, so only the outermost flush clears it.
  flags_ = static_cast<uint8_t>((flags_ & ~kFlagFlushing) | wasFlushing);
  --flushDepth_;
  return true;
}

// Subtracts elapsed from every delayed time and moves the due prefix, in order, to the end of the
// immediate queue. Example: times 0.5 and 1.0 with elapsed 0.6: the first (-0.1) moves, the second
// stays as 0.4. A time of exactly 0 waits until time passes.
bool MessageManager::AdvanceDelayedMessages(float elapsed) {
  if (std::isnan(elapsed)) elapsed = 0.0f;
  uint8_t* data = delayedQueue_.GetData();
  const uint32_t size = delayedQueue_.GetSize();
  uint32_t position = 0;
  uint32_t dueEnd = 0;
  bool due = true;
  while (position + kDelayedPrefixSize + 2 <= size) {
    const uint32_t recordSize = 2u + ByteOrder::ReadUInt16LE(data + position + kDelayedPrefixSize);
    const uint32_t end = position + kDelayedPrefixSize + recordSize;
    // A stated length past the data ends the walk; the bytes from there stay.
    if (end > size) break;
    const float remaining = ByteOrder::ReadFloatLE(data + position) - elapsed;
    // The queue is in ascending order, so the due records form a prefix.
    // A due record the immediate queue has no room for waits for the next advance.
    if (due && remaining < 0.0f && AppendGrowing(queue_, recordSize, data + position + kDelayedPrefixSize)) {
      dueEnd = end;
    } else {
      // Once one record stays, every later one stays too and only has its time lowered, which
      // keeps the order.
      due = false;
      ByteOrder::WriteFloatLE(data + position, remaining);
    }
    position = end;
  }
  // The due records are all at the front, so one removal takes them.
  delayedQueue_.RemoveFrontBytes(dueEnd);
  // Keeps the fast-path bound of FindDelayedPosition in step with the shifted times.
  lastDueTime_ = std::max(0.0f, lastDueTime_ - elapsed);
  delayedQueue_.SetReadPosition(0);
  return true;
}

// Drops all queued and delayed records and pending arguments; the insert-after-current setting and
// the remote hook stay.
void MessageManager::Clear() {
  queue_.SetSize(0);
  queue_.SetReadPosition(0);
  delayedQueue_.SetSize(0);
  delayedQueue_.SetReadPosition(0);
  ResetBuilder();
  insertOffset_ = 0;
  lastDueTime_ = 0.0f;
  flags_ &= static_cast<uint8_t>(~kFlagFlushing);
}

void MessageManager::SetInsertAfterCurrent(bool insert) {
  if (insert) {
    flags_ |= kFlagInsertAfterCurrent;
  } else {
    flags_ &= static_cast<uint8_t>(~kFlagInsertAfterCurrent);
  }
}

void MessageManager::SetRemoteMessageCallback(RemoteMessageCallback callback, void* userData) {
  remoteHook_ = callback;
  // A null callback also drops its user data.
  remoteHookUserData_ = callback ? userData : nullptr;
}

// ---- upkeep ----

void MessageManager::ClearReferencesInRecord(uint8_t* record, const RecordView& view, uint32_t sceneID,
                                             uint32_t objectID) {
  // Zeroes the target of an object message aimed at the object, which FindObjectAIInstance then
  // refuses, and zeroes each object argument naming it; offsets 3 and 7 follow the length and
  // kind.
  if (view.kind < 16 && ReferencesObject(view.targetA, view.targetB, sceneID, objectID)) {
    ByteOrder::WriteUInt32LE(record + 3, 0);
    ByteOrder::WriteUInt32LE(record + 7, 0);
  }
  const uint8_t* p = view.arguments;
  for (uint32_t i = 0; i < view.argumentCount; ++i) {
    if (*p == kTagObject && ReferencesObject(ByteOrder::ReadUInt32LE(p + 1), ByteOrder::ReadUInt32LE(p + 5), sceneID, objectID)) {
      std::memset(record + (p + 1 - record), 0, kObjectReferenceSize);
    }
    p = SkipArgument(p);
  }
}

void MessageManager::ClearObjectReferences(const Object* object) {
  if (!object) return;
  const Scene* scene = object->GetScene();
  ClearObjectReferences(scene ? scene->GetID() : 0, object->GetID());
}

void MessageManager::ClearObjectReferences(uint32_t sceneID, uint32_t objectID) {
  // Runs over both queues, the delayed one past each entry's time prefix, including records of the
  // immediate queue already read; a record that fails to parse ends that queue's walk.
  if (objectID == 0) return;
  for (int pass = 0; pass < 2; ++pass) {
    CommandBuffer& buffer = pass == 0 ? queue_ : delayedQueue_;
    const uint32_t prefix = pass == 0 ? 0 : kDelayedPrefixSize;
    uint8_t* data = buffer.GetData();
    const uint32_t size = buffer.GetSize();
    uint32_t position = 0;
    while (position + prefix < size) {
      RecordView view;
      uint8_t* record = data + position + prefix;
      if (!ParseRecord(record, size - position - prefix, true, view)) break;
      ClearReferencesInRecord(record, view, sceneID, objectID);
      position += prefix + view.size;
    }
  }
}

void MessageManager::ReplaceUserID(uint32_t oldID, uint32_t newID) {
  // Rewrites the 4-byte target of user-kind and kKindSceneEvent records whose target equals oldID
  // in both queues, reading only length, kind and target.
  for (int pass = 0; pass < 2; ++pass) {
    CommandBuffer& buffer = pass == 0 ? queue_ : delayedQueue_;
    const uint32_t prefix = pass == 0 ? 0 : kDelayedPrefixSize;
    uint8_t* data = buffer.GetData();
    const uint32_t size = buffer.GetSize();
    uint32_t position = 0;
    while (position + prefix + 2 <= size) {
      uint8_t* record = data + position + prefix;
      const uint32_t recordSize = 2u + ByteOrder::ReadUInt16LE(record);
      // 7 bytes cover the length, kind and a 4-byte target; a shorter or overrunning length ends
      // the walk.
      if (position + prefix + recordSize > size || recordSize < 7) break;
      const uint8_t kind = record[2];
      if ((IsUserKind(kind) || kind == kKindSceneEvent) && ByteOrder::ReadUInt32LE(record + 3) == oldID) ByteOrder::WriteUInt32LE(record + 3, newID);
      position += prefix + recordSize;
    }
  }
}

bool MessageManager::ExtractObjectMessages(Buffer& out) {
  out.SetSize(0);
  // Refused during a flush, since compacting would move records under the read position.
  if (flags_ & kFlagFlushing) return false;
  // Moves every object event, state or variable record from both queues into out, each behind a
  // 4-byte time: its remaining delay, or zero from the immediate queue. The remaining records are
  // compacted to the front in place.
  for (int pass = 0; pass < 2; ++pass) {
    CommandBuffer& buffer = pass == 0 ? queue_ : delayedQueue_;
    const uint32_t prefix = pass == 0 ? 0 : kDelayedPrefixSize;
    uint8_t* data = buffer.GetData();
    const uint32_t size = buffer.GetSize();
    uint32_t read = 0;
    uint32_t write = 0;
    // Needs the length and the kind byte.
    while (read + prefix + 3 <= size) {
      const uint32_t recordSize = 2u + ByteOrder::ReadUInt16LE(data + read + prefix);
      const uint32_t entrySize = prefix + recordSize;
      if (read + entrySize > size) break;
      const uint8_t kind = data[read + prefix + 2];
      // Only these three kinds; user and scene records stay queued.
      const bool extract = kind == kKindObjectEvent || kind == kKindObjectState || kind == kKindObjectVariable;
      // Out of memory: the record stays queued.
      if (extract && EnsureRoom(out, 4 + recordSize)) {
        uint8_t time[4] = {0, 0, 0, 0};
        if (prefix) std::memcpy(time, data + read, 4);
        out.AppendBytes(4, time);
        out.AppendBytes(recordSize, data + read + prefix);
      } else {
        // Kept records slide down over extracted ones, so source and destination can overlap.
        if (write != read) std::memmove(data + write, data + read, entrySize);
        write += entrySize;
      }
      read += entrySize;
    }
    // Bytes that do not form a record stay where they are, after the kept ones.
    if (read < size && write != read) std::memmove(data + write, data + read, size - read);
    buffer.SetSize(write + (size - read));
  }
  // The immediate queue was rewritten from its start.
  queue_.SetReadPosition(0);
  // Records may have left the end of the delayed queue.
  RecomputeLastDueTime();
  return true;
}

// Inserts each time-prefixed record from in at its sorted place in the delayed queue. Stops at the
// first malformed entry or when memory runs out; in is emptied either way and the result tells
// whether all went in.
bool MessageManager::RestoreMessages(Buffer& in) {
  const uint8_t* data = in.GetData();
  const uint32_t size = in.GetSize();
  bool all = true;
  uint32_t position = 0;
  while (position < size) {
    RecordView view;
    const char* reason = nullptr;
    // Object references are accepted here, unlike in AppendRawMessages.
    if (size - position < kDelayedPrefixSize ||
        !ParseRecord(data + position + kDelayedPrefixSize, size - position - kDelayedPrefixSize, true, view,
                     &reason)) {
      Log::WarningF(kLogScripting, "Dropped malformed restored messages (%s)", reason ? reason : "truncated time");
      all = false;
      break;
    }
    float delay = ByteOrder::ReadFloatLE(data + position);
    // A NaN time would break the sorted order, as in PostRecord.
    if (std::isnan(delay)) delay = 0.0f;
    const uint32_t total = kDelayedPrefixSize + view.size;
    if (!EnsureRoom(delayedQueue_, total)) {
      all = false;
      break;
    }
    // The same sorted insert as a post, so restored and existing entries interleave by time.
    const uint32_t at = FindDelayedPosition(delay);
    delayedQueue_.InsertSpace(total, at);
    uint8_t* p = delayedQueue_.GetData() + at;
    ByteOrder::WriteFloatLE(p, delay);
    std::memcpy(p + kDelayedPrefixSize, data + position + kDelayedPrefixSize, view.size);
    position += total;
  }
  in.SetSize(0);
  return all;
}

}  // namespace EngineCore
}  // namespace Mirovia
