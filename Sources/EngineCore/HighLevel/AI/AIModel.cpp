#include "HighLevel/AI/AIModel.h"

#include <cstring>
#include <new>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/SortedKeySearch.h"

namespace Mirovia {
namespace EngineCore {

bool AIModel::Create(Resource*& out) {
  out = nullptr;
  void* block = Memory::Alloc(sizeof(AIModel), kMemoryAI, __FILE__, __LINE__);
  if (!block) {
    Log::Error(kLogNone, "Not enough memory to allocate AIModel");
    return false;
  }
  out = new (block) AIModel();
  return true;
}

AIModel::AIModel() : Resource(ResourceType::kAIModel) { SetFlags(kFlagSaveable); }

AIModel::~AIModel() = default;

void AIModel::SetName(const String& name) {
  Resource::SetName(name);
  const char* full = GetName().GetBuffer();
  const char* slash = std::strrchr(full, '/');
  shortName_ = slash ? String(slash + 1) : GetName();
}

uint32_t AIModel::TextLength(const char* text) {
  if (!text || !*text) return 0;
  return static_cast<uint32_t>(std::strlen(text)) + 1;
}

bool AIModel::HasShortName(const char* name, uint32_t lengthWithNul) const {
  if (lengthWithNul <= 1) return shortName_.IsEmpty();
  return shortName_.GetLength() == lengthWithNul && std::memcmp(shortName_.GetBuffer(), name, lengthWithNul) == 0;
}

bool AIModel::SearchKey(const Array<String, kMemoryAI>& keys, const char* name, uint32_t lengthWithNul,
                        uint32_t& index) {
  if (lengthWithNul <= 1) return false;  // names are never empty
  struct Name {
    const char* bytes;
    uint32_t length;
  };
  // String's order: the length first, then the bytes.
  const auto less = [](const Name& a, const String& b) {
    if (a.length != b.GetLength()) return a.length < b.GetLength();
    return std::memcmp(a.bytes, b.GetBuffer(), a.length) < 0;
  };
  const auto equal = [](const String& a, const Name& b) {
    return a.GetLength() == b.length && std::memcmp(a.GetBuffer(), b.bytes, b.length) == 0;
  };
  return SortedKeySearch::Find(keys, keys.GetCount(), Name{name, lengthWithNul}, index, less, equal);
}

bool AIModel::AddHandler(const String& name, uint8_t flags) {
  if (name.GetLength() <= 1 || handlers_.Find(name)) return false;
  Handler handler;
  handler.flags = flags;
  return handlers_.Add(name, handler);
}

const AIModel::Handler* AIModel::FindHandler(const char* name) const {
  uint32_t index = 0;
  if (!SearchKey(handlers_.GetKeys(), name, TextLength(name), index)) return nullptr;
  return &handlers_.GetValueAt(index);
}

bool AIModel::HandlesEngineEvent(const char* name) const {
  const Handler* handler = FindHandler(name);
  return handler && (handler->flags & kHandlerFlagCustom) == 0;
}

bool AIModel::AddState(const String& name, uint8_t flags) {
  if (name.GetLength() <= 1 || states_.Find(name)) return false;
  State state;
  state.flags = flags;
  return states_.Add(name, state);
}

int32_t AIModel::FindState(const char* name) const {
  uint32_t index = 0;
  if (!SearchKey(states_.GetKeys(), name, TextLength(name), index)) return -1;
  return static_cast<int32_t>(index);
}

bool AIModel::AddVariable(const String& name, const AIVariable& defaultValue) {
  if (name.GetLength() <= 1 || variables_.Find(name)) return false;
  return variables_.Add(name, defaultValue);
}

bool AIModel::FindVariable(const char* name, uint32_t lengthWithNul, uint32_t& index) const {
  return SearchKey(variables_.GetKeys(), name, lengthWithNul, index);
}

bool AIModel::FindVariable(const char* name, uint32_t& index) const {
  return SearchKey(variables_.GetKeys(), name, TextLength(name), index);
}

}  // namespace EngineCore
}  // namespace Mirovia
