#pragma once

#include <cstdint>

#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// A text in a fixed inline buffer of N bytes, for places that must not
// allocate. The length counts the NUL like String's; 0 and 1 both mean empty.
// The category only names the owner's charge: nothing is allocated.
template <uint32_t N, MemoryCategory kCategory = kMemoryGeneral>
class StaticString {
  static_assert(N >= 1, "a StaticString needs room for the NUL");

 public:
  StaticString() { chars_[0] = 0; }
  StaticString(const char* text) : StaticString() { *this = text; }  // NOLINT: C texts convert implicitly.

  // A text of N characters or more does not fit and changes nothing.
  StaticString& operator=(const char* text) {
    String::CopyToFixedBuffer(chars_, N, length_, text);
    return *this;
  }

  const char* GetBuffer() const { return chars_; }
  uint32_t GetLength() const { return length_; }
  uint32_t GetCharacterCount() const { return length_ ? length_ - 1 : 0; }
  bool IsEmpty() const { return length_ <= 1; }
  static constexpr uint32_t GetCapacity() { return N; }

  uint32_t FindFirst(const char* text, uint32_t start = 0, uint32_t end = String::kNoPosition,
                     bool caseSensitive = true, bool wholeWord = false) const {
    return String::FindFirstIn(chars_, length_, text, start, end, caseSensitive, wholeWord);
  }
  uint32_t FindLast(const char* text, uint32_t start = 0, uint32_t end = String::kNoPosition,
                    bool caseSensitive = true, bool wholeWord = false) const {
    return String::FindLastIn(chars_, length_, text, start, end, caseSensitive, wholeWord);
  }
  uint32_t FindFirstOf(const char* set, uint32_t start = 0, uint32_t end = String::kNoPosition,
                       bool caseSensitive = true) const {
    return String::FindFirstOfIn(chars_, length_, set, start, end, caseSensitive);
  }
  uint32_t FindLastOf(const char* set, uint32_t start = 0, uint32_t end = String::kNoPosition,
                      bool caseSensitive = true) const {
    return String::FindLastOfIn(chars_, length_, set, start, end, caseSensitive);
  }

 private:
  uint32_t length_ = 0;
  char chars_[N];
};

}  // namespace EngineCore
}  // namespace Mirovia
