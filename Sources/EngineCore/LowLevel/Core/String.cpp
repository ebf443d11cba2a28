/*
 * Implements a NUL-terminated byte string whose length_ counts the terminator, so 0 means no
 * buffer and "abc" has length 4. Buffers come from StringManager at their exact size and go back
 * to it with that same length. Most edits build a fresh buffer, copy into it and only then release
 * the old one through Adopt, so a source text may lie inside the string being changed. Whole-text
 * transformations (replacement, HTML and URL coding, character-code decoding) run a producer twice
 * through Build, first to measure and then to fill one buffer of that size. Search, wildcard, path
 * and number-parsing helpers work on the same buffer and length pair.
 */
#include "LowLevel/Core/String.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/StringManager.h"
#include "LowLevel/Core/StringPattern.h"
#include "LowLevel/Core/UTF8.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Character classes of the C locale, independent of the process locale.
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsLetterOrDigit(unsigned char c) { return IsLetter(c) || IsDigit(c); }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only ASCII letters change; for example 'q' (113) becomes 'Q' (81), and bytes from 128 up pass
// through untouched.
unsigned char ToUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
// Only meaningful for characters IsHexDigit accepts; other bytes fall to the last line and give
// arbitrary values, so callers check first.
int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool SameCharacter(char a, char b, bool caseSensitive) {
  if (caseSensitive) return a == b;
  return ToUpper(static_cast<unsigned char>(a)) == ToUpper(static_cast<unsigned char>(b));
}

// Compares exactly count bytes without looking for a terminator, so both pointers must have count
// readable bytes.
bool SameText(const char* a, const char* b, uint32_t count, bool caseSensitive) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!SameCharacter(a[i], b[i], caseSensitive)) return false;
  }
  return true;
}

// set is NUL-terminated, so a NUL c never matches.
bool InSet(char c, const char* set, bool caseSensitive) {
  for (; *set; ++set) {
    if (SameCharacter(c, *set, caseSensitive)) return true;
  }
  return false;
}

// A candidate of a whole-word search must not touch letters or digits.
bool IsWholeWord(const char* buffer, uint32_t position, uint32_t count, uint32_t end) {
  // A letter or digit directly before the candidate disqualifies it, e.g. "cat" at position 3 of
  // "concat".
  if (position > 0 && IsLetterOrDigit(static_cast<unsigned char>(buffer[position - 1]))) return false;
  // Only characters before end count as a following neighbour, so a letter just past the search
  // range does not reject the match.
  if (position + count < end && IsLetterOrDigit(static_cast<unsigned char>(buffer[position + count]))) return false;
  return true;
}

// A reference name without the '&' and ';', matched by DecodeHTML byte for byte, so case matters.
struct NamedReference {
  const char* name;
  unsigned char byte;
};

// Named HTML references and the single byte each decodes to (ISO 8859-1,
// except the space for nbsp and the Windows-1252 bytes of euro and mdash).
const NamedReference kNamedReferences[] = {
    {"lt", '<'},      {"gt", '>'},      {"amp", '&'},     {"quot", '"'},    {"nbsp", ' '},    {"reg", 174},
    {"yen", 165},     {"euro", 128},    {"copy", 169},    {"sect", 167},    {"cent", 162},    {"para", 182},
    {"mdash", 150},   {"micro", 181},   {"pound", 163},   {"iexcl", 161},   {"laquo", 171},   {"raquo", 187},
    {"iquest", 191},  {"divide", 247},  {"middot", 183},  {"plusmn", 177},  {"szlig", 223},   {"Auml", 196},
    {"Ouml", 214},    {"Uuml", 220},    {"Euml", 203},    {"Iuml", 207},    {"auml", 228},    {"ouml", 246},
    {"uuml", 252},    {"euml", 235},    {"iuml", 239},    {"yuml", 255},    {"Acirc", 194},   {"Ecirc", 202},
    {"Icirc", 206},   {"Ocirc", 212},   {"Ucirc", 219},   {"acirc", 226},   {"ecirc", 234},   {"icirc", 238},
    {"ocirc", 244},   {"ucirc", 251},   {"Aring", 197},   {"aring", 229},   {"AElig", 198},   {"aelig", 230},
    {"Aacute", 193},  {"Eacute", 201},  {"Iacute", 205},  {"Oacute", 211},  {"Uacute", 218},  {"aacute", 225},
    {"eacute", 233},  {"iacute", 237},  {"oacute", 243},  {"uacute", 250},  {"Agrave", 192},  {"Egrave", 200},
    {"Igrave", 204},  {"Ograve", 210},  {"Ugrave", 217},  {"agrave", 224},  {"egrave", 232},  {"igrave", 236},
    {"ograve", 242},  {"ugrave", 249},  {"Atilde", 195},  {"Ntilde", 209},  {"Otilde", 213},  {"atilde", 227},
    {"ntilde", 241},  {"otilde", 245},  {"Ccedil", 199},  {"ccedil", 231},  {"Oslash", 216},  {"oslash", 248},
};

// The widest text one attempt of DecodeCharacterCodes may consume.
constexpr uint32_t kCodeWindow = 256;

// The conversion letter of a scanf format holding exactly one integer
// conversion (optional width, no length modifier, no suppression), else 0.
char SingleIntegerConversion(const char* format) {
  char conversion = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (IsDigit(static_cast<unsigned char>(*p))) ++p;
    // Rejects a second conversion, a length modifier, '*' or any letter outside "diuxXo": "&#%d;"
    // gives 'd', "%5u" gives 'u', "%x%x" and "%ld" give 0. A '%' at the very end also gives 0.
    if (!*p || !std::strchr("diuxXo", *p) || conversion) return 0;
    conversion = *p;
  }
  return conversion;
}

}  // namespace

// Collects output text; without a target it only measures.
class String::Builder {
 public:
  // target must hold exactly as many bytes as a measuring pass over the same producer counted; Put
  // writes without bounds checks.
  explicit Builder(char* target) : target_(target) {}
  void Put(char c) {
    if (target_) target_[size_] = c;
    ++size_;
    last_ = c;
  }
  void Put(const char* text, uint32_t count) {
    if (count == 0) return;
    if (target_) std::memcpy(target_ + size_, text, count);
    size_ += count;
    // An empty Put leaves last_ unchanged.
    last_ = text[count - 1];
  }
  uint64_t GetSize() const { return size_; }
  // The last character put, or NUL before the first.
  char GetLast() const { return last_; }

 private:
  char* target_;
  uint64_t size_ = 0;
  char last_ = 0;
};

// The producer runs twice and must emit the same bytes both times: the first run only counts, the
// second writes into a buffer of that exact size. Empty output gives an empty String.
template <typename Producer>
String String::Build(Producer produce) {
  String result;
  Builder measure(nullptr);
  produce(measure);
  const uint64_t size = measure.GetSize();
  // A result of UINT32_MAX characters or more cannot hold its terminator in a 32-bit length;
  // NewBuffer is called only so the refusal is logged, and it allocates nothing.
  if (size == 0) return result;
  if (size >= UINT32_MAX) {
    NewBuffer(size + 1);  // logs the refusal
    return result;
  }
  char* target = result.PrepareBuffer(static_cast<uint32_t>(size));
  if (!target) return result;
  Builder fill(target);
  produce(fill);
  return result;
}

// The producer gets this string's characters without the terminator; an empty string is returned
// unchanged without calling it.
template <typename Producer>
String& String::Rewrite(Producer produce) {
  if (length_ <= 1) return *this;
  const char* text = buffer_;
  const uint32_t n = length_ - 1;
  // The result is complete before the old buffer goes.
  *this = Build([&](Builder& out) { produce(out, text, n); });
  return *this;
}

// ---------------------------------------------------------------------------
// Buffers

char* String::NewBuffer(uint64_t length) {
  // length includes the terminator. Zero quietly gives nullptr; anything past UINT32_MAX is logged
  // and refused.
  if (length == 0) return nullptr;
  if (length > UINT32_MAX) {
    Log::ErrorF(kLogNone, "Not enough memory to allocate string buffer (%llu bytes requested)",
                static_cast<unsigned long long>(length));
    return nullptr;
  }
  return StringManager::GetInstance().Alloc(static_cast<uint32_t>(length));
}

// Takes ownership of a buffer from NewBuffer; the old buffer is freed with its own recorded
// length, so length must be the size the new buffer was allocated with.
void String::Adopt(char* buffer, uint32_t length) {
  if (buffer_) StringManager::GetInstance().Free(length_, buffer_);
  buffer_ = buffer;
  length_ = buffer ? length : 0;
}

void String::Empty() {
  if (buffer_) StringManager::GetInstance().Free(length_, buffer_);
  buffer_ = nullptr;
  length_ = 0;
}

// Returns room for characterCount characters with the terminator already written, or nullptr with
// the string left empty. When the needed length equals the current one the existing buffer and its
// contents are kept.
char* String::PrepareBuffer(uint32_t characterCount) {
  if (characterCount == 0 || characterCount == UINT32_MAX) {
    if (characterCount) NewBuffer(static_cast<uint64_t>(characterCount) + 1);  // logs the refusal
    Empty();
    return nullptr;
  }
  const uint32_t length = characterCount + 1;
  if (length != length_) {
    Empty();
    char* buffer = NewBuffer(length);
    if (!buffer) return nullptr;
    Adopt(buffer, length);
  }
  buffer_[characterCount] = 0;
  return buffer_;
}

// data need not be NUL-terminated; exactly count bytes are copied and a count of 0 gives an empty
// string.
String String::FromBytes(const char* data, uint32_t count) {
  String result;
  if (char* target = result.PrepareBuffer(count)) std::memcpy(target, data, count);
  return result;
}

// ---------------------------------------------------------------------------
// Construction and assignment

String::String(const char* text) { *this = text; }

// A radix outside 2..16 leaves the string empty.
String::String(unsigned int value, unsigned int radix) {
  if (radix < 2 || radix > 16) return;
  uint32_t digits = 1;
  // Counts digits by repeated division: 10 in radix 2 gives 5, 2, 1, then 0, so 4 digits, filled
  // as 0,1,0,1 and reversed to "1010"; 0 still gives one digit, "0".
  for (unsigned int rest = value / radix; rest; rest /= radix) ++digits;
  char* target = PrepareBuffer(digits);
  if (!target) return;
  // Least significant digit first, then reversed.
  for (uint32_t i = 0; i < digits; ++i, value /= radix) target[i] = "0123456789abcdef"[value % radix];
  Reverse();
}

// "%f" always prints six decimals, so 1.5f becomes "1.500000"; even the largest float, 39 integer
// digits plus ".000000", fits in 64 bytes.
String::String(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  *this = text;
}

String::String(const String& other) { *this = other; }

// Steals the buffer; other is left empty with no buffer.
String::String(String&& other) noexcept : length_(other.length_), buffer_(other.buffer_) {
  other.length_ = 0;
  other.buffer_ = nullptr;
}

String& String::operator=(const char* text) {
  if (!text || !*text) {
    Empty();
    return *this;
  }
  const size_t characters = std::strlen(text);
  if (characters >= UINT32_MAX) {
    NewBuffer(static_cast<uint64_t>(characters) + 1);  // logs the refusal
    Empty();
    return *this;
  }
  const uint32_t length = static_cast<uint32_t>(characters) + 1;
  // Equal lengths reuse the buffer, which is also the only path where text can overlap the
  // destination.
  if (length == length_) {
    std::memmove(buffer_, text, length);  // text may lie in our own buffer
    return *this;
  }
  // The new buffer is filled before the old one goes: text may lie in it.
  char* buffer = NewBuffer(length);
  // If allocation fails, Adopt receives nullptr and the string ends up empty rather than keeping
  // its old text.
  if (buffer) std::memcpy(buffer, text, length);
  Empty();
  Adopt(buffer, length);
  return *this;
}

String& String::operator=(const String& other) {
  if (this == &other) return *this;
  if (other.length_ == 0) {
    Empty();
    return *this;
  }
  // On allocation failure the string has already been emptied and stays so; on success the
  // terminator is copied along with the characters.
  if (other.length_ != length_) {
    Empty();
    char* buffer = NewBuffer(other.length_);
    if (!buffer) return *this;
    Adopt(buffer, other.length_);
  }
  std::memcpy(buffer_, other.buffer_, length_);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (this == &other) return *this;
  Empty();
  length_ = other.length_;
  buffer_ = other.buffer_;
  other.length_ = 0;
  other.buffer_ = nullptr;
  return *this;
}

// ---------------------------------------------------------------------------
// Growing and shrinking

String& String::Append(const char* text, uint32_t count) {
  // Always allocates a buffer of exactly own + count + 1 bytes, computed in 64 bits so an
  // oversized sum is logged and refused; on failure the string is unchanged.
  if (count == 0) return *this;
  const uint32_t own = GetCharacterCount();
  char* buffer = NewBuffer(static_cast<uint64_t>(own) + count + 1);
  if (!buffer) return *this;
  if (own) std::memcpy(buffer, buffer_, own);
  std::memcpy(buffer + own, text, count);  // text may lie in our own buffer
  buffer[own + count] = 0;
  Adopt(buffer, own + count + 1);
  return *this;
}

// s += s works: Append reads the old buffer before Adopt frees it, doubling "ab" into "abab".
String& String::operator+=(const String& other) {
  if (other.length_ <= 1) return *this;
  return Append(other.buffer_, other.length_ - 1);
}

String& String::operator+=(const char* text) {
  if (!text || !*text) return *this;
  const size_t count = std::strlen(text);
  if (count >= UINT32_MAX) {
    NewBuffer(static_cast<uint64_t>(count) + length_ + 1);  // logs the refusal
    return *this;
  }
  return Append(text, static_cast<uint32_t>(count));
}

String& String::operator+=(char c) { return Append(&c, 1); }

// Copies count bytes as given, embedded NULs included, but does nothing when the first byte of
// data is NUL.
String& String::AppendData(uint32_t count, const char* data) {
  if (count == 0 || !data || !*data) return *this;
  return Append(data, count);
}

// position equal to the character count appends; a larger one does nothing. "abc" with "XY" at 1
// copies "a", "XY", then "bc" into "aXYbc".
String& String::Insert(const String& text, uint32_t position) {
  const uint32_t own = GetCharacterCount();
  if (text.length_ <= 1 || position > own) return *this;
  const uint32_t count = text.length_ - 1;
  char* buffer = NewBuffer(static_cast<uint64_t>(own) + count + 1);
  if (!buffer) return *this;
  if (position) std::memcpy(buffer, buffer_, position);
  std::memcpy(buffer + position, text.buffer_, count);
  if (own > position) std::memcpy(buffer + position + count, buffer_ + position, own - position);
  buffer[own + count] = 0;
  Adopt(buffer, own + count + 1);
  return *this;
}

// count is clipped to the end: "hello" Remove(3, 10) removes 2 and leaves "hel"; removing
// everything frees the buffer.
String& String::Remove(uint32_t position, uint32_t count) {
  const uint32_t own = GetCharacterCount();
  if (position >= own || count == 0) return *this;
  if (count > own - position) count = own - position;
  if (count == own) {
    Empty();
    return *this;
  }
  // "hello" (length 6) Remove(1, 2): length 4, copy "h", then the 3 bytes "lo" plus terminator
  // from offset 3, giving "hlo".
  const uint32_t length = length_ - count;
  char* buffer = NewBuffer(length);
  if (!buffer) return *this;
  std::memcpy(buffer, buffer_, position);
  std::memcpy(buffer + position, buffer_ + position + count, length - position);  // NUL included
  Adopt(buffer, length);
  return *this;
}

// Swaps bytes in place, not UTF-8 characters; empty and one-character strings are untouched.
String& String::Reverse() {
  const uint32_t own = GetCharacterCount();
  for (uint32_t i = 0, j = own; i + 1 < j; ++i, --j) {
    const char c = buffer_[i];
    buffer_[i] = buffer_[j - 1];
    buffer_[j - 1] = c;
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Comparison

bool String::operator==(const String& other) const {
  // Lengths compare first, so the memcmp only runs on equal-sized buffers and includes the
  // terminator.
  if (length_ != other.length_) return false;
  return length_ <= 1 || std::memcmp(buffer_, other.buffer_, length_) == 0;
}

bool String::operator==(const char* text) const {
  // A null or empty text equals only a string with no buffer.
  if (!text || !*text) return length_ == 0;
  const size_t characters = std::strlen(text);
  return characters + 1 == length_ && std::memcmp(buffer_, text, characters) == 0;
}

// Orders by length first and only then byte by byte as unsigned, so "b" < "aa" and this is not
// alphabetical order.
bool String::operator<(const String& other) const {
  if (length_ != other.length_) return length_ < other.length_;
  return length_ > 1 && std::memcmp(buffer_, other.buffer_, length_) < 0;
}

// Without case the comparison uppercases ASCII letters and compares bytes as signed, so bytes from
// 0x80 up sort before ASCII; 'a' against 'B' compares 65 with 66 and gives -1, and a shorter
// common prefix sorts first.
int String::Compare(const String& other, bool caseSensitive) const {
  if (caseSensitive) return std::strcmp(GetBuffer(), other.GetBuffer());
  const uint32_t own = GetCharacterCount();
  const uint32_t theirs = other.GetCharacterCount();
  const uint32_t common = own < theirs ? own : theirs;
  for (uint32_t i = 0; i < common; ++i) {
    const auto a = static_cast<signed char>(ToUpper(static_cast<unsigned char>(buffer_[i])));
    const auto b = static_cast<signed char>(ToUpper(static_cast<unsigned char>(other.buffer_[i])));
    if (a != b) return a < b ? -1 : 1;
  }
  if (own == theirs) return 0;
  return own < theirs ? -1 : 1;
}

// An empty prefix always matches; the memcmp covers only the prefix's characters, not its
// terminator.
bool String::BeginsWith(const String& prefix) const {
  if (length_ == prefix.length_) return *this == prefix;
  if (length_ < prefix.length_) return false;
  if (prefix.length_ <= 1) return true;
  return std::memcmp(buffer_, prefix.buffer_, prefix.length_ - 1) == 0;
}

// "file.txt" (length 9) with ".txt" (length 5) compares from offset 4.
bool String::EndsWith(const String& suffix) const {
  if (length_ == suffix.length_) return *this == suffix;
  if (length_ < suffix.length_) return false;
  if (suffix.length_ <= 1) return true;
  return std::memcmp(buffer_ + (length_ - suffix.length_), suffix.buffer_, suffix.length_ - 1) == 0;
}

// ---------------------------------------------------------------------------
// Formatting

String& String::Format(const char* format, ...) {
  // A null format empties the string.
  if (!format) {
    Empty();
    return *this;
  }
  // One buffer per thread: nothing is shared, and vsnprintf cuts long texts.
  thread_local char scratch[kFormatBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  // Assignment copies the formatted text, so the per-thread scratch buffer can be reused by the
  // next call.
  return *this = scratch;
}

// ---------------------------------------------------------------------------
// Search

uint32_t String::FindFirstIn(const char* buffer, uint32_t length, const char* text, uint32_t start, uint32_t end,
                             bool caseSensitive, bool wholeWord) {
  // Searches [start, end) and the match must lie wholly inside it. end equal to kNoPosition means
  // the end of the text; any other end past the text finds nothing.
  if (!text || !*text || !buffer || length <= 1) return kNoPosition;
  const uint32_t characters = length - 1;
  if (start > characters) return kNoPosition;
  if (end == kNoPosition) {
    end = characters;
  } else if (end > characters) {
    return kNoPosition;
  }
  const size_t count = std::strlen(text);
  // Checking count against end - start first keeps end - n below from wrapping. "abcabc" searched
  // for "bc" with end 2 tries only position 0 and fails.
  if (end < start || count > end - start) return kNoPosition;
  const uint32_t n = static_cast<uint32_t>(count);
  for (uint32_t position = start; position <= end - n; ++position) {
    if (!SameText(buffer + position, text, n, caseSensitive)) continue;
    if (wholeWord && !IsWholeWord(buffer, position, n, end)) continue;
    return position;
  }
  return kNoPosition;
}

// Unlike FindFirstIn, an end past the text is clamped to the text's end.
uint32_t String::FindLastIn(const char* buffer, uint32_t length, const char* text, uint32_t start, uint32_t end,
                            bool caseSensitive, bool wholeWord) {
  if (!text || !*text || !buffer || length <= 1) return kNoPosition;
  const uint32_t characters = length - 1;
  if (start > characters) return kNoPosition;
  if (end > characters) end = characters;
  const size_t count = std::strlen(text);
  if (end < start || count > end - start) return kNoPosition;
  const uint32_t n = static_cast<uint32_t>(count);
  // Starts one above the last possible position and decrements before each test: in "abcabc" for
  // "bc" the first position tried is 4, which matches.
  for (uint32_t position = end - n + 1; position-- > start;) {
    if (!SameText(buffer + position, text, n, caseSensitive)) continue;
    if (wholeWord && !IsWholeWord(buffer, position, n, end)) continue;
    return position;
  }
  return kNoPosition;
}

// Scans [start, end) forward, clamping end to the text; end below start finds nothing.
uint32_t String::FindFirstOfIn(const char* buffer, uint32_t length, const char* set, uint32_t start, uint32_t end,
                               bool caseSensitive) {
  if (!set || !*set || !buffer || length <= 1) return kNoPosition;
  const uint32_t characters = length - 1;
  if (start > characters) return kNoPosition;
  if (end > characters) end = characters;
  for (uint32_t position = start; position < end; ++position) {
    if (InSet(buffer[position], set, caseSensitive)) return position;
  }
  return kNoPosition;
}

// Here end is the last position examined, not one past it, and is clamped to the last character.
// "a/b/c" with set "/" scans 4 down to 0 and returns 3.
uint32_t String::FindLastOfIn(const char* buffer, uint32_t length, const char* set, uint32_t start, uint32_t end,
                              bool caseSensitive) {
  if (!set || !*set || !buffer || length <= 1) return kNoPosition;
  const uint32_t characters = length - 1;
  if (start > characters) return kNoPosition;
  if (end >= characters) end = characters - 1;
  if (end < start) return kNoPosition;
  for (uint32_t position = end + 1; position-- > start;) {
    if (InSet(buffer[position], set, caseSensitive)) return position;
  }
  return kNoPosition;
}

// These four forward this string's buffer and length, so a string with no buffer finds nothing.
uint32_t String::FindFirst(const char* text, uint32_t start, uint32_t end, bool caseSensitive, bool wholeWord) const {
  return FindFirstIn(buffer_, length_, text, start, end, caseSensitive, wholeWord);
}

uint32_t String::FindLast(const char* text, uint32_t start, uint32_t end, bool caseSensitive, bool wholeWord) const {
  return FindLastIn(buffer_, length_, text, start, end, caseSensitive, wholeWord);
}

uint32_t String::FindFirstOf(const char* set, uint32_t start, uint32_t end, bool caseSensitive) const {
  return FindFirstOfIn(buffer_, length_, set, start, end, caseSensitive);
}

uint32_t String::FindLastOf(const char* set, uint32_t start, uint32_t end, bool caseSensitive) const {
  return FindLastOfIn(buffer_, length_, set, start, end, caseSensitive);
}

// Fills a caller-owned array whose separate length counts the terminator. An empty text turns a
// used array into "" with length 1 but leaves a never-filled one at 0.
void String::CopyToFixedBuffer(char* chars, uint32_t capacity, uint32_t& length, const char* text) {
  if (!chars || capacity == 0) return;
  if (!text || !*text) {
    // A never-filled string stays at length 0.
    if (length != 0) {
      length = 1;
      chars[0] = 0;
    }
    return;
  }
  const size_t count = std::strlen(text);
  // A text that does not fit leaves chars and length untouched: with capacity 8, "abcdefg" is
  // stored with length 8 while "abcdefgh" is ignored.
  if (count >= capacity) return;
  std::memmove(chars, text, count + 1);  // text may lie in chars
  length = static_cast<uint32_t>(count) + 1;
}

// The search is limited to [start, end) with end clamped to the text; the returned positions are
// offsets from the start of the whole string, not from start.
bool String::FindPattern(const char* pattern, uint32_t& matchStart, uint32_t& matchEnd, uint32_t start,
                         uint32_t end) const {
  if (!pattern || !*pattern || length_ <= 1) return false;
  const uint32_t characters = length_ - 1;
  if (start > characters) return false;
  if (end > characters) end = characters;
  if (end < start) return false;
  const char* first = nullptr;
  const char* last = nullptr;
  if (!StringPattern::Find(buffer_ + start, buffer_ + end, pattern, first, last)) return false;
  matchStart = static_cast<uint32_t>(first - buffer_);
  matchEnd = static_cast<uint32_t>(last - buffer_);
  return true;
}

// ---------------------------------------------------------------------------
// Replacement, trimming, paths, wildcards

String& String::Replace(char from, char to) {
  // In place; the terminator is never examined.
  for (uint32_t i = 0; i + 1 < length_; ++i) {
    if (buffer_[i] == from) buffer_[i] = to;
  }
  return *this;
}

// Non-overlapping occurrences are replaced left to right and inserted text is never scanned again.
// The whole-word test applies only when wordCharacters is non-empty, and its characters are
// matched with case.
String& String::Replace(const String& search, const String& replacement, bool wholeWord,
                        const String& wordCharacters) {
  if (search.length_ <= 1 || length_ <= 1) return *this;
  const char* text = buffer_;
  const uint32_t n = length_ - 1;
  const char* wanted = search.buffer_;
  const uint32_t count = search.length_ - 1;
  const bool checkWords = wholeWord && wordCharacters.length_ > 1;
  const char* words = wordCharacters.GetBuffer();
  bool found = false;
  String result = Build([&](Builder& out) {
    uint32_t i = 0;
    uint32_t p = 0;
    while (i < n) {
      uint32_t k = 0;
      while (k < count && i + k < n && text[i + k] == wanted[k]) ++k;
      if (k < count) {
        // Resumes after the partial match: an occurrence overlapping it is
        // not seen.
        i += k ? k : 1;
        continue;
      }
      if (checkWords) {
        const bool wordBefore = i > 0 && InSet(text[i - 1], words, true);
        const bool wordAfter = i + count < n && InSet(text[i + count], words, true);
        // A candidate touching a word character is skipped whole: for "cat" in "cats cat",
        // position 0 is followed by 's', scanning resumes at 3 and the match at 5 is replaced.
        if (wordBefore || wordAfter) {
          i += count;
          continue;
        }
      }
      found = true;
      out.Put(text + p, i - p);
      out.Put(replacement.GetBuffer(), replacement.GetCharacterCount());
      i += count;
      p = i;
    }
    out.Put(text + p, n - p);
  });
  // found is set in the measuring pass already; when nothing matched, the result is discarded and
  // the string keeps its own buffer.
  if (found) *this = static_cast<String&&>(result);
  return *this;
}

// Characters are matched with case; an empty set trims nothing, and trimming everything empties
// the string through Remove.
String& String::TrimLeft(const char* set) {
  if (!set || length_ <= 1) return *this;
  const uint32_t n = length_ - 1;
  uint32_t count = 0;
  while (count < n && InSet(buffer_[count], set, true)) ++count;
  return Remove(0, count);
}

// keep ends at the first character to retain: "ab  " with " " gives keep 2 and removes 2; a count
// of 0 leaves the string as is.
String& String::TrimRight(const char* set) {
  if (!set || length_ <= 1) return *this;
  const uint32_t n = length_ - 1;
  uint32_t keep = n;
  while (keep > 0 && InSet(buffer_[keep - 1], set, true)) --keep;
  return Remove(keep, n - keep);
}

// Returns false with head and tail untouched when there is no '/'.
bool String::SplitPath(String& head, String& tail, bool withoutSlash) const {
  const uint32_t slash = FindLast("/");
  if (slash == kNoPosition) return false;
  // Built first: head or tail may be this string.
  String newHead = FromBytes(buffer_, withoutSlash ? slash : slash + 1);
  // "a/b/c.txt" (length 10) has its last slash at 3, so the tail takes 10 - 2 - 3 = 5 bytes,
  // "c.txt"; a trailing slash gives an empty tail.
  String newTail = FromBytes(buffer_ + slash + 1, length_ - 2 - slash);
  head = static_cast<String&&>(newHead);
  tail = static_cast<String&&>(newTail);
  return true;
}

// "a/b/c.txt" gives "a/b" or "a/b/"; "/x" without the slash gives an empty string. With no slash,
// either an empty string or a copy of the whole text is returned.
String String::GetDirectory(bool withoutSlash, bool emptyWhenNone) const {
  const uint32_t slash = FindLast("/");
  if (slash == kNoPosition) return emptyWhenNone ? String() : *this;
  return FromBytes(buffer_, withoutSlash ? slash : slash + 1);
}

// '*' is the only wildcard, and the pattern must cover everything from start to the end; an empty
// pattern or empty string never matches, even with "*".
bool String::MatchWildcard(const char* pattern, uint32_t start, bool caseSensitive) const {
  if (!pattern || !*pattern || length_ <= 1) return false;
  const uint32_t n = length_ - 1;
  if (start > n) return false;
  // Iterative: on a mismatch only the most recent '*' takes one more
  // character, which decides the same as trying every continuation.
  const char* p = pattern;
  uint32_t s = start;
  const char* starPattern = nullptr;
  uint32_t starText = 0;
  while (true) {
    if (*p == '*') {
      while (*p == '*') ++p;
      // A trailing '*' accepts whatever remains, including nothing.
      if (!*p) return true;
      starPattern = p;
      starText = s;
      continue;
    }
    if (!*p && s == n) return true;
    if (*p && s < n && SameCharacter(buffer_[s], *p, caseSensitive)) {
      ++p;
      ++s;
      continue;
    }
    // Once the last '*' has taken every remaining character, no retry is left. "a*c" on "abcbc"
    // retries the star at 2, 3 and 4 before matching.
    if (!starPattern || starText >= n) return false;
    p = starPattern;
    s = ++starText;
  }
}

// ---------------------------------------------------------------------------
// Encodings

String& String::EncodeHTML() {
  // Letters and digits stay, other control characters and spaces are copied raw, and every other
  // character becomes a decimal numeric reference.
  return Rewrite([](Builder& out, const char* text, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (IsLetterOrDigit(c)) {
        out.Put(static_cast<char>(c));
        ++i;
      } else if (c == ' ') {
        // Follows the output, so the third of three spaces stays plain.
        if (out.GetLast() == ' ') {
          // "a   b" becomes "a &#160; b": the first space is plain, the second follows a space,
          // and the third follows the ';'.
          out.Put("&#160;", 6);
        } else {
          out.Put(' ');
        }
        ++i;
      } else if (c < '!') {
        out.Put(static_cast<char>(c));
        ++i;
      } else {
        // Where UTF8DecodeCharacter accepts nothing, the single byte's value is used instead, so
        // '<' always becomes "&#60;". Sixteen bytes hold "&#4294967295;" with room to spare.
        uint32_t codePoint = 0;
        uint32_t count = UTF8DecodeCharacter(reinterpret_cast<const unsigned char*>(text + i), &codePoint);
        if (count == 0) {
          codePoint = c;
          count = 1;
        }
        char reference[16];
        const int size = std::snprintf(reference, sizeof reference, "&#%u;", codePoint);
        out.Put(reference, static_cast<uint32_t>(size));
        i += count;
      }
    }
  });
}

// "a&lt;b" finds ';' at 4, decodes "lt" to '<' and resumes at 5, giving "a<b". Anything that does
// not decode keeps its '&' and the following text is copied as is.
String& String::DecodeHTML() {
  return Rewrite([](Builder& out, const char* text, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
      if (text[i] != '&') {
        out.Put(text[i++]);
        continue;
      }
      uint32_t semicolon = 0;
      // The ';' must come within seven characters of the '&', so names are at most six characters
      // long.
      for (uint32_t j = i + 1; j <= i + 7 && j < n; ++j) {
        if (text[j] == ';') {
          semicolon = j;
          break;
        }
      }
      const char* name = text + i + 1;
      const uint32_t nameLength = semicolon ? semicolon - i - 1 : 0;
      bool decoded = false;
      // Only decimal references decode, so "&#x41;" stays as written. At most five digits fit,
      // which keeps value at 99999 or below; "&#0;" is consumed and produces nothing.
      if (nameLength >= 2 && name[0] == '#') {
        uint32_t value = 0;
        uint32_t k = 1;
        while (k < nameLength && IsDigit(static_cast<unsigned char>(name[k]))) value = value * 10 + (name[k++] - '0');
        if (k == nameLength) {
          decoded = true;
          if (value == 160) {
            out.Put(' ');
          } else if (value >= 1 && value <= 254) {
            out.Put(static_cast<char>(value));
          } else if (value >= 255) {
            char bytes[4];
            out.Put(bytes, UTF8EncodeCharacter(value, bytes));
          }
        }
      } else if (nameLength > 0) {
        // Linear scan of the table with exact length and byte comparison, so "&AMP;" is not
        // decoded.
        for (const NamedReference& reference : kNamedReferences) {
          if (std::strlen(reference.name) == nameLength && std::memcmp(reference.name, name, nameLength) == 0) {
            out.Put(static_cast<char>(reference.byte));
            decoded = true;
            break;
          }
        }
      }
      if (decoded) {
        // The replacement is never decoded again.
        i = semicolon + 1;
      } else {
        out.Put('&');
        ++i;
      }
    }
  });
}

// Only ASCII letters and digits survive; a space becomes '+' and every other byte, '-', '.' and
// '_' included, becomes "%XX" in uppercase hex, e.g. '/' as "%2F".
String& String::EncodeURL() {
  return Rewrite([](Builder& out, const char* text, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (IsLetterOrDigit(c)) {
        out.Put(static_cast<char>(c));
      } else if (c == ' ') {
        out.Put('+');
      } else {
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%.2X", static_cast<unsigned int>(c));
        out.Put(escape, 3);
      }
    }
  });
}

String& String::DecodeURL() {
  return Rewrite([](Builder& out, const char* text, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
      const char c = text[i];
      // Both hex digits must lie inside the text; a malformed escape such as "%G1" or a trailing
      // "%4" is copied literally.
      if (c == '%' && i + 2 < n && IsHexDigit(static_cast<unsigned char>(text[i + 1])) &&
          IsHexDigit(static_cast<unsigned char>(text[i + 2]))) {
        const int value = HexValue(static_cast<unsigned char>(text[i + 1])) * 16 +
                          HexValue(static_cast<unsigned char>(text[i + 2]));
        // "%00" is consumed but produces nothing, so no NUL enters the result.
        if (value) out.Put(static_cast<char>(value));
        i += 3;
      } else {
        out.Put(c == '+' ? ' ' : c);
        ++i;
      }
    }
  });
}

// Returns a plain copy when the format is not a single integer conversion or the string is empty.
// With "&#%d;", "A&#66;C" reads 66 at position 1, consumes 5 characters and gives "ABC".
String String::DecodeCharacterCodes(const char* format) const {
  const char conversion = format ? SingleIntegerConversion(format) : 0;
  if (!conversion || length_ <= 1) return *this;
  String scanFormat(format);
  // %n records how many characters the whole format consumed, which tells how far to skip.
  scanFormat += "%n";
  const char* scan = scanFormat.GetBuffer();
  const bool isSigned = conversion == 'd' || conversion == 'i';
  // A format opening with a plain character matches only where the text has
  // it: everywhere else the scan is skipped.
  const char lead = format[0];
  // A leading '%' or whitespace directive can match at any position, since scanf whitespace also
  // matches zero characters, so only a plain character allows skipping.
  const bool plainLead = lead != '%' && lead != ' ' && !(lead >= 9 && lead <= 13);
  const char* text = buffer_;
  const uint32_t n = length_ - 1;
  return Build([&](Builder& out) {
    char window[kCodeWindow];
    uint32_t i = 0;
    while (i < n) {
      if (plainLead && text[i] != lead) {
        out.Put(text[i++]);
        continue;
      }
      // A bounded copy keeps each attempt short on long texts.
      const uint32_t size = n - i < kCodeWindow - 1 ? n - i : kCodeWindow - 1;
      std::memcpy(window, text + i, size);
      window[size] = 0;
      int consumed = -1;
      int read = 0;
      uint32_t value = 0;
      // The number's type must fit the conversion: %d and %i store an int, the others an unsigned
      // int.
      if (isSigned) {
        int number = 0;
        read = std::sscanf(window, scan, &number, &consumed);
        value = static_cast<uint32_t>(number);
      } else {
        unsigned int number = 0;
        read = std::sscanf(window, scan, &number, &consumed);
        value = number;
      }
      // A format whose text after the number does not match never reaches
      // the %n and counts as no match.
      if (read == 1 && consumed > 0) {
        char bytes[4];
        out.Put(bytes, UTF8EncodeCharacter(value, bytes));
        i += static_cast<uint32_t>(consumed);
      } else {
        out.Put(text[i++]);
      }
    }
  });
}

// ---------------------------------------------------------------------------
// Parsing

bool String::ToUnsigned(uint32_t* out) const {
  // Accepts only decimal digits or "0x" followed by hex digits; signs, spaces and "0X" are
  // rejected, and "0x" alone fails on its 'x'. A null out only validates.
  if (length_ <= 1) return false;
  const uint32_t n = length_ - 1;
  const bool hexadecimal = n > 2 && buffer_[0] == '0' && buffer_[1] == 'x';
  for (uint32_t i = hexadecimal ? 2 : 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(buffer_[i]);
    if (hexadecimal ? !IsHexDigit(c) : !IsDigit(c)) return false;
  }
  // Every digit was checked above, so strtoul consumes the whole rest: "0x1F" yields 31.
  // "4294967296" becomes 4294967295, through the clamp below or strtoul's own saturation where
  // long is 32 bits.
  const unsigned long value = std::strtoul(buffer_ + (hexadecimal ? 2 : 0), nullptr, hexadecimal ? 16 : 10);
  // unsigned long may be wider than 32 bits: larger values saturate.
  if (out) *out = value > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
  return true;
}

bool String::ToFloat(float* out) const {
  if (length_ <= 1) return false;
  // Without out, only the characters are checked against the set, not their order.
  if (!out) {
    for (uint32_t i = 0; i + 1 < length_; ++i) {
      if (!std::strchr("+-.0123456789Ee", buffer_[i])) return false;
    }
    return true;
  }
  return ParseFloat(buffer_, length_ - 1, true, out);
}

// Only the exact lowercase texts "true" and "false" are accepted.
bool String::ToBoolean(bool* out) const {
  if (*this == "true") {
    if (out) *out = true;
    return true;
  }
  if (*this == "false") {
    if (out) *out = false;
    return true;
  }
  return false;
}

// Digits before '.' accumulate as value * 10 + digit, digits after it add digit * scale with scale
// shrinking by 0.1: "2.25" gives 2 + 0.2 + 0.05. "1.5e3" multiplies by 10^3 at the end.
bool String::ParseFloat(const char* text, uint32_t length, bool strict, float* out) {
  if (out) *out = 0.0f;
  if (!text || length == 0 || !out) return false;
  // Beyond this the power of ten is infinite or zero in any case; the cap
  // keeps the exponent from overflowing.
  constexpr int kExponentCap = 100000;
  uint32_t i = 0;
  // The lenient mode skips leading whitespace and stops at the first unknown character, so a text
  // of only spaces parses as 0; the strict mode rejects both.
  if (!strict) {
    while (i < length && (text[i] == ' ' || (text[i] >= 9 && text[i] <= 13))) ++i;
  }
  float value = 0.0f;
  float scale = 10.0f;
  int exponent = 0;
  bool inFraction = false;
  bool inExponent = false;
  bool negative = false;
  bool negativeExponent = false;
  for (; i < length; ++i) {
    const char c = text[i];
    if (c == '+') continue;
    // A '-' counts as the sign only while value is still zero, so "-5" and "0-5" both give -5;
    // after a nonzero digit it fails the parse.
    if (c == '-') {
      if (inExponent) {
        negativeExponent = true;
      } else if (value == 0.0f) {
        negative = true;
      } else {
        return false;
      }
    } else if (c == '.') {
      inFraction = true;
      scale = 1.0f;
    } else if (IsDigit(static_cast<unsigned char>(c))) {
      const int digit = c - '0';
      if (inExponent) {
        // The exponent stops growing once it reaches the cap: "1e999999999" climbs to 999999, then
        // sits at 100000, and pow yields infinity.
        exponent = exponent >= kExponentCap ? kExponentCap : exponent * 10 + digit;
      } else if (inFraction) {
        scale *= 0.1f;
        value += static_cast<float>(digit) * scale;
      } else {
        value = value * 10.0f + static_cast<float>(digit);
      }
    } else if (c == 'e' || c == 'E') {
      inExponent = true;
      exponent = exponent >= kExponentCap ? kExponentCap : exponent * 10;
      scale = 1.0f;
    } else if (strict) {
      return false;
    } else {
      break;
    }
  }
  // A zero value skips pow, so "0e999999" stays 0 instead of becoming 0 times infinity.
  if (inExponent && value != 0.0f) {
    value *= std::pow(10.0f, static_cast<float>(negativeExponent ? -exponent : exponent));
  }
  if (negative) value = -value;
  *out = value;
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
