#pragma once

#include <cstdint>
#include <type_traits>

#include "LowLevel/Core/Array.h"

namespace Mirovia {
namespace EngineCore {

// The engine's text type: an exactly sized, NUL-terminated byte buffer from
// the string manager. The length counts the NUL, so the empty string (length
// 0) owns no buffer. Buffers made on the main thread must be released there.
class String {
 public:
  // "Not found" as a result, "to the end" as an end bound.
  static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
  // Longest text String::Format produces, NUL included; longer ones are cut.
  static constexpr uint32_t kFormatBufferSize = 2048;

  String() noexcept : length_(0), buffer_(nullptr) {}
  String(const char* text);  // NOLINT: C texts convert implicitly.
  // Digits of value in radix 2 to 16 (lower-case); another radix gives the
  // empty string.
  String(unsigned int value, unsigned int radix);
  // The printf "%f" text of value.
  explicit String(float value);
  String(const String& other);
  String(String&& other) noexcept;
  ~String() { Empty(); }

  String& operator=(const char* text);
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;

  String& operator+=(const String& other);
  String& operator+=(const char* text);
  String& operator+=(char c);
  // Appends exactly count bytes of data and a NUL; nothing happens for a
  // count of 0, null data or data starting with a NUL.
  String& AppendData(uint32_t count, const char* data);
  // Inserts text before the character at position; a position past the last
  // character changes nothing.
  String& Insert(const String& text, uint32_t position);
  // Deletes up to count characters from position on.
  String& Remove(uint32_t position, uint32_t count);
  String& Reverse();

  void Empty();

  // Replaces the text by characterCount undefined characters and a NUL and
  // returns the buffer for filling them. 0 empties the string; null when no
  // buffer can be had (the string is then empty).
  char* PrepareBuffer(uint32_t characterCount);

  // Never null: the empty string gives "".
  const char* GetBuffer() const { return buffer_ ? buffer_ : ""; }
  // Bytes of the buffer, NUL included; 0 for the empty string.
  uint32_t GetLength() const { return length_; }
  uint32_t GetCharacterCount() const { return length_ ? length_ - 1 : 0; }
  bool IsEmpty() const { return length_ == 0; }

  bool operator==(const String& other) const;
  bool operator!=(const String& other) const { return !(*this == other); }
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  // Key order: shorter first, equal lengths by unsigned bytes.
  bool operator<(const String& other) const;
  bool operator>(const String& other) const { return other < *this; }

  // Case-sensitive: strcmp. Otherwise upper-cased bytes as signed values,
  // then the shorter string first; -1, 0 or 1.
  int Compare(const String& other, bool caseSensitive) const;
  bool BeginsWith(const String& prefix) const;
  bool EndsWith(const String& suffix) const;

  // printf into a per-thread buffer of kFormatBufferSize bytes, then assigns.
  String& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Searches return a character position or kNoPosition. An end of
  // kNoPosition means the end of the string.
  uint32_t FindFirst(const char* text, uint32_t start = 0, uint32_t end = kNoPosition, bool caseSensitive = true,
                     bool wholeWord = false) const;
  uint32_t FindLast(const char* text, uint32_t start = 0, uint32_t end = kNoPosition, bool caseSensitive = true,
                    bool wholeWord = false) const;
  // First position in [start, end) holding a character of set.
  uint32_t FindFirstOf(const char* set, uint32_t start = 0, uint32_t end = kNoPosition,
                       bool caseSensitive = true) const;
  // Last position in [start, end] (end included) holding a character of set.
  uint32_t FindLastOf(const char* set, uint32_t start = 0, uint32_t end = kNoPosition,
                      bool caseSensitive = true) const;

  // The same searches over any counted text (length counts the NUL), for
  // fixed-buffer strings.
  static uint32_t FindFirstIn(const char* buffer, uint32_t length, const char* text, uint32_t start, uint32_t end,
                              bool caseSensitive, bool wholeWord);
  static uint32_t FindLastIn(const char* buffer, uint32_t length, const char* text, uint32_t start, uint32_t end,
                             bool caseSensitive, bool wholeWord);
  static uint32_t FindFirstOfIn(const char* buffer, uint32_t length, const char* set, uint32_t start, uint32_t end,
                                bool caseSensitive);
  static uint32_t FindLastOfIn(const char* buffer, uint32_t length, const char* set, uint32_t start, uint32_t end,
                               bool caseSensitive);

  // Assignment of a fixed-buffer string of capacity bytes: text with its NUL
  // when it fits (length = strlen + 1), else nothing; an empty or null text
  // empties it (length 1), except that length 0 stays 0.
  static void CopyToFixedBuffer(char* chars, uint32_t capacity, uint32_t& length, const char* text);

  // Pattern search over [start, end); on success matchStart and matchEnd
  // frame the first match (matchEnd just after it).
  bool FindPattern(const char* pattern, uint32_t& matchStart, uint32_t& matchEnd, uint32_t start = 0,
                   uint32_t end = kNoPosition) const;

  String& Replace(char from, char to);
  String& Replace(const String& search, const String& replacement, bool wholeWord = false,
                  const String& wordCharacters = String());
  String& TrimLeft(const char* set);
  String& TrimRight(const char* set);

  // Splits at the last '/'; false (head and tail untouched) without one.
  bool SplitPath(String& head, String& tail, bool withoutSlash) const;
  String GetDirectory(bool withoutSlash, bool emptyWhenNone) const;
  // '*' stands for any run of characters; nothing else is special.
  bool MatchWildcard(const char* pattern, uint32_t start, bool caseSensitive) const;

  String& EncodeHTML();
  String& DecodeHTML();
  String& EncodeURL();
  String& DecodeURL();
  // A copy in which every place matched by format (a scanf format with
  // exactly one integer conversion) becomes the UTF-8 of the number read.
  // Any other format gives an unchanged copy.
  String DecodeCharacterCodes(const char* format) const;

  bool ToUnsigned(uint32_t* out) const;
  bool ToFloat(float* out) const;
  bool ToBoolean(bool* out) const;
  static bool ParseFloat(const char* text, uint32_t length, bool strict, float* out);

 private:
  class Builder;

  // Takes a buffer for a new length; null when the manager refuses.
  static char* NewBuffer(uint64_t length);
  // count bytes of data as a string.
  static String FromBytes(const char* data, uint32_t count);
  // Runs produce(Builder&) once to measure and once to fill the result.
  template <typename Producer>
  static String Build(Producer produce);
  // Replaces the text by what produce(Builder&, text, characterCount) makes
  // of it; the empty string stays empty.
  template <typename Producer>
  String& Rewrite(Producer produce);
  // Releases the current buffer and takes buffer/length instead.
  void Adopt(char* buffer, uint32_t length);
  // Concatenation of own characters and count bytes of text, then a NUL.
  String& Append(const char* text, uint32_t count);

  uint32_t length_ = 0;
  char* buffer_ = nullptr;
};

// A String holds no pointer into itself: containers may move it with memcpy.
template <>
struct BitwiseMovable<String> : std::true_type {};

}  // namespace EngineCore
}  // namespace Mirovia
