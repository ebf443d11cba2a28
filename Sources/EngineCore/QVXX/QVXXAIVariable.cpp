/*
 * Backs AIVariable's text conversions with one process-wide bump pool and C-locale number parsing
 * and formatting. Reserve sizes and empties the pool, and Allocate and the copy helpers carve
 * blocks from it, so texts from FormatNumber and Concatenate last only until the next Reserve or
 * Release. Parse and format share one C locale, so the decimal point never depends on the host's
 * locale.
 */
#include "QVXX/QVXXAIVariable.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/Memory.h"

namespace QVXX {

namespace {

using Mirovia::EngineCore::Log;
using Mirovia::EngineCore::Memory;

// The buffer is preceded by a 32-bit word holding its capacity.
constexpr uint32_t kPoolHeaderSize = sizeof(uint32_t);

// block is the allocator's pointer, buffer the bytes past the capacity word, and used the bump
// offset into buffer.
struct PoolState {
  uint8_t* block = nullptr;  // header + buffer
  char* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t used = 0;
};

PoolState& Pool() {
  static PoolState state;
  return state;
}

void FreePoolBlock(PoolState& pool) {
  if (pool.block) Memory::Free(pool.block, pool.capacity + kPoolHeaderSize);
  pool.block = nullptr;
  pool.buffer = nullptr;
  pool.capacity = 0;
  pool.used = 0;
}

// Scripts must read "1.5" the same way whatever locale the host has set.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool AIVariable::StringPool::Reserve(uint32_t byteCount) {
  PoolState& pool = Pool();
  // Growing frees the old block first, so its texts die and a failed allocation leaves no buffer;
  // a smaller request keeps the larger buffer.
  if (byteCount > pool.capacity) {
    FreePoolBlock(pool);
    if (byteCount > UINT32_MAX - kPoolHeaderSize) return false;
    auto* block = static_cast<uint8_t*>(MIROVIA_ALLOC(byteCount + kPoolHeaderSize, Mirovia::EngineCore::kMemoryStrings));
    if (!block) return false;
    std::memcpy(block, &byteCount, sizeof(byteCount));
    pool.block = block;
    pool.buffer = reinterpret_cast<char*>(block + kPoolHeaderSize);
    pool.capacity = byteCount;
  }
  // Each successful Reserve empties the pool, even when it did not grow.
  pool.used = 0;
  return true;
}

char* AIVariable::StringPool::Allocate(uint32_t byteCount) {
  PoolState& pool = Pool();
  // Summed in 64 bits so it cannot wrap; with 10 of 16 bytes used, for example, a request for 8
  // fails.
  if (uint64_t(pool.used) + byteCount > pool.capacity) {
    Log::ErrorF(Mirovia::EngineCore::kLogDebug,
                "QVXX::AIVariable::StringPool overflow: %u bytes requested, only %u on %u available", byteCount,
                pool.capacity - pool.used, pool.capacity);
    return nullptr;
  }
  // Without a buffer the capacity is 0, so only a zero-byte request gets here, and it still gets
  // null.
  if (!pool.buffer) return nullptr;
  char* block = pool.buffer + pool.used;
  pool.used += byteCount;
  return block;
}

char* AIVariable::StringPool::CopyCString(const char* text) {
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  if (length >= UINT32_MAX) return nullptr;
  char* copy = Allocate(static_cast<uint32_t>(length + 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

char* AIVariable::StringPool::CopyCountedString(uint32_t byteCount, const char* source) {
  if (!source || byteCount == 0) return nullptr;
  char* copy = Allocate(byteCount);
  if (!copy) return nullptr;
  std::memcpy(copy, source, byteCount);
  // The source needs no terminator but loses its last byte: the 4 bytes "abcd" become "abc".
  copy[byteCount - 1] = '\0';
  return copy;
}

uint32_t AIVariable::StringPool::GetCapacity() { return Pool().capacity; }

uint32_t AIVariable::StringPool::GetUsedSize() { return Pool().used; }

void AIVariable::StringPool::Release() { FreePoolBlock(Pool()); }

bool AIVariable::TryParseNumber(const char* text, float& out) {
  out = 0.0f;
  if (!text) return false;
  char* end = nullptr;
  const float value = strtof_l(text, &end, CLocale());
  if (end == text) return false;
  while (IsTrailingSpace(*end)) ++end;
  // Anything but white space after the number rejects the text: "1.5x" gives false and 0.
  if (*end != '\0') return false;
  out = value;
  return true;
}

float AIVariable::ParseNumber(const char* text) {
  float value = 0.0f;
  TryParseNumber(text, value);
  return value;
}

const char* AIVariable::FormatNumber(float value) {
  // Every call takes a new 32-byte block, so repeated formatting uses the pool up until the next
  // Reserve.
  char* block = StringPool::Allocate(kNumberTextSize);
  if (!block) return "";
  // The pool's texts are C-locale like the parse.
  locale_t previous = uselocale(CLocale());
  std::snprintf(block, kNumberTextSize, "%g", static_cast<double>(value));
  uselocale(previous);
  return block;
}

void AIVariable::Concatenate(AIVariable& result, const AIVariable& left, const AIVariable& right) {
  // Both parts are taken before result is written: it may be an operand.
  const char* leftPart = (left.type_ == kTypeNumber || left.type_ == kTypeString) ? left.GetStringValue() : nullptr;
  const char* rightPart =
      (right.type_ == kTypeNumber || right.type_ == kTypeString) ? right.GetStringValue() : nullptr;
  const char* text = "";
  // Nil, boolean and handle give no part; with only one part present the result points at that
  // text itself, so nil .. "ab" gives "ab".
  if (!rightPart) {
    if (leftPart) text = leftPart;
  } else if (!leftPart) {
    text = rightPart;
  } else {
    const size_t leftLength = std::strlen(leftPart);
    const size_t rightLength = std::strlen(rightPart);
    const uint64_t total = uint64_t(leftLength) + rightLength + 1;
    // A total that is too long, or an exhausted pool, leaves text as "", so the result is the
    // empty string.
    char* block = total <= UINT32_MAX ? StringPool::Allocate(static_cast<uint32_t>(total)) : nullptr;
    if (block) {
      std::memcpy(block, leftPart, leftLength);
      std::memcpy(block + leftLength, rightPart, rightLength + 1);
      text = block;
    }
  }
  result.SetStringValue(text);
}

}  // namespace QVXX
