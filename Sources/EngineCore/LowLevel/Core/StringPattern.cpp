/*
 * Finds a pattern in a byte range by backtracking. Find tries each start position, and Match walks
 * the pattern through MatchItems. Quantifiers, captures and look-behinds recurse back into Match,
 * so a failed path returns null and the caller tries the next choice. Open and closed captures sit
 * in captures_ up to level_, and each branch restores them when it fails. Every matcher of one
 * search, look-behind matchers included, charges one shared Budget; once it is exhausted or
 * faulted, each pending call unwinds with null.
 */
#include "LowLevel/Core/StringPattern.h"

#include <atomic>
#include <cstring>

#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Read once at the start of each Find, so a new limit applies only to searches that begin after it
// is set.
std::atomic<uint64_t> gStepLimit{StringPattern::kDefaultStepLimit};

// Classes of the C locale, independent of the process locale.
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsAlpha(unsigned char c) { return IsLower(c) || IsUpper(c); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Codes 0 to 31 and 127.
bool IsControl(unsigned char c) { return c < 32 || c == 127; }
// Space plus tab, line feed, vertical tab, form feed and carriage return (9 to 13).
bool IsSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
// Printable, non-space, non-alphanumeric bytes in 33 to 126.
bool IsPunctuation(unsigned char c) { return c > 32 && c < 127 && !IsAlpha(c) && !IsDigit(c); }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "%" followed by classLetter applied to c.
bool MatchClass(unsigned char c, unsigned char classLetter) {
  bool result;
  // An upper-case class letter is lowered here and its result negated below, so "%D" matches any
  // non-digit. Any other letter matches itself literally, so "%." matches '.'.
  switch (IsUpper(classLetter) ? classLetter + 32 : classLetter) {
    case 'a': result = IsAlpha(c); break;
    case 'c': result = IsControl(c); break;
    case 'd': result = IsDigit(c); break;
    case 'l': result = IsLower(c); break;
    case 'p': result = IsPunctuation(c); break;
    case 's': result = IsSpace(c); break;
    case 'u': result = IsUpper(c); break;
    case 'w': result = IsAlpha(c) || IsDigit(c); break;
    case 'x': result = IsHexDigit(c); break;
    case 'z': result = c == 0; break;
    default: return classLetter == c;
  }
  return IsUpper(classLetter) ? !result : result;
}

// The set from "[" at p to "]" at setEnd.
bool MatchSet(unsigned char c, const char* p, const char* setEnd) {
  // p is at '[', so p[1] is the first member. After '^', found is false, and each hit returns
  // false.
  bool found = true;
  if (p[1] == '^') {
    found = false;
    ++p;
  }
  while (++p < setEnd) {
    if (*p == '%') {
      ++p;
      if (MatchClass(c, static_cast<unsigned char>(*p))) return found;
    } else if (p[1] == '-' && p + 2 < setEnd) {
      p += 2;
      if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p)) return found;
    } else if (static_cast<unsigned char>(*p) == c) {
      return found;
    }
  }
  // No member matched: true for a negated set, false otherwise.
  return !found;
}

// Keeps the depth count right on every way out of a matcher call.
class DepthGuard {
 public:
  // Nested depth counts this Match call until it returns, on success and on failure alike.
  explicit DepthGuard(uint32_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  uint32_t& depth_;
};

}  // namespace

void StringPattern::SetStepLimit(uint64_t limit) { gStepLimit.store(limit); }
uint64_t StringPattern::GetStepLimit() { return gStepLimit.load(); }

StringPattern::StringPattern(const char* rangeStart, const char* rangeEnd, const char* patternEnd, Budget& budget)
    : rangeStart_(rangeStart), rangeEnd_(rangeEnd), captures_(), patternEnd_(patternEnd), budget_(budget) {}

bool StringPattern::Find(const char* rangeStart, const char* rangeEnd, const char* pattern, const char*& matchStart,
                         const char*& matchEnd) {
  // An empty pattern, a null bound or a reversed range never matches.
  if (!pattern || !*pattern || !rangeStart || !rangeEnd || rangeEnd < rangeStart) return false;
  Budget budget;
  budget.limit = gStepLimit.load();
  // A leading '^' is not part of the pattern proper. It limits the search to the first position.
  const bool anchored = *pattern == '^';
  const char* first = anchored ? pattern + 1 : pattern;
  StringPattern state(rangeStart, rangeEnd, pattern + std::strlen(pattern), budget);
  const char* s = rangeStart;
  while (true) {
    // Each start position begins with no captures and forgets a fault from the previous attempt.
    // Exhaustion is kept, so it ends the whole search.
    state.level_ = 0;
    budget.faulted = false;
    if (const char* end = state.Match(s, first)) {
      matchStart = s;
      matchEnd = end;
      return true;
    }
    // rangeEnd is tried before giving up, so "$" finds an empty match at the end.
    if (budget.exhausted || anchored || s == rangeEnd) return false;
    ++s;
  }
}

// Exceeding either the step limit or kMaxDepth marks the search exhausted. The warning is logged
// once, and later calls fail at the first test.
bool StringPattern::Step(uint64_t count) {
  if (budget_.exhausted) return false;
  budget_.steps += count;
  if (budget_.steps <= budget_.limit && budget_.depth <= kMaxDepth) return true;
  budget_.exhausted = true;
  Log::Warning(kLogNone, "pattern too complex");
  return false;
}

void StringPattern::Fault(const char* warning) {
  budget_.faulted = true;
  Log::Warning(kLogNone, warning);
}

const char* StringPattern::Match(const char* s, const char* p) {
  if (Stopped()) return nullptr;
  DepthGuard guard(budget_.depth);
  if (!Step()) return nullptr;
  return MatchItems(s, p);
}

const char* StringPattern::MatchItems(const char* s, const char* p) {
  while (true) {
    if (Stopped() || !Step()) return nullptr;
    // The whole pattern is used up, so s is the match end.
    if (p == patternEnd_) return s;
    switch (*p) {
      case '(':
        // "()" records only the position s as a capture, then matches the rest of the pattern.
        if (p + 1 < patternEnd_ && p[1] == ')') return StartCapture(s, p + 2, kPositionCapture);
        return StartCapture(s, p + 1, kOpenCapture);
      case ')':
        return EndCapture(s, p + 1);
      case '$':
        // '$' anchors only as the last pattern byte; anywhere else it is a literal.
        if (p + 1 == patternEnd_) return s == rangeEnd_ ? s : nullptr;
        break;
      case '%':
        if (p + 1 >= patternEnd_) break;  // ItemEnd reports it
        // "%bxy" is four pattern bytes, so p moves past all of them once the balanced run is
        // matched.
        if (p[1] == 'b') {
          s = MatchBalance(s, p + 2);
          if (!s) return nullptr;
          p += 4;
          continue;
        }
        if (p[1] == 'f') {
          p += 2;
          if (p < patternEnd_ && *p == '[') {
            const char* setEnd = ItemEnd(p);
            if (!setEnd) return nullptr;
            // A frontier matches between bytes: the previous byte (0 at the range start) must be
            // outside the set and the current byte (0 at the range end) inside it. For example,
            // "%f[%w]" matches where a word begins.
            const unsigned char previous = s == rangeStart_ ? 0 : static_cast<unsigned char>(s[-1]);
            const unsigned char current = s < rangeEnd_ ? static_cast<unsigned char>(*s) : 0;
            if (MatchSet(previous, p, setEnd - 1) || !MatchSet(current, p, setEnd - 1)) return nullptr;
            p = setEnd;
            continue;
          }
          // The ')' ending the look-behind is found by depth counting, skipping each '%' and the
          // byte after it.
          if (p < patternEnd_ && *p == '(') {
            const char* close = p + 1;
            int depth = 1;
            while (close < patternEnd_) {
              if (*close == '%') {
                if (patternEnd_ - close < 2) {
                  close = patternEnd_;
                  break;
                }
                close += 2;
                continue;
              }
              if (*close == '(') ++depth;
              if (*close == ')' && --depth == 0) break;
              ++close;
            }
            if (close >= patternEnd_) {
              Fault("malformed pattern (missing `)')");
              return nullptr;
            }
            if (!MatchLookBehind(s, p + 1, close)) return nullptr;
            p = close + 1;
            continue;
          }
          Fault("missing `[' or `(' after `%f' in pattern");
          return nullptr;
        }
        if (p[1] >= '1' && p[1] <= '9') {
          s = MatchBackReference(s, p[1]);
          if (!s) return nullptr;
          p += 2;
          continue;
        }
        break;
      default:
        break;
    }
    // A single item, perhaps quantified.
    const char* itemEnd = ItemEnd(p);
    if (!itemEnd) return nullptr;
    // At the range end, no item matches.
    const bool matched = s < rangeEnd_ && SingleMatch(static_cast<unsigned char>(*s), p, itemEnd);
    const char quantifier = itemEnd < patternEnd_ ? *itemEnd : 0;
    switch (quantifier) {
      // The item is matched greedily: first with it consumed, then without it. A fault or
      // exhaustion during the first try must not be retried as a skip.
      case '?':
        if (matched) {
          if (const char* result = Match(s + 1, itemEnd + 1)) return result;
          if (Stopped()) return nullptr;
        }
        p = itemEnd + 1;
        continue;
      case '*':
        return MaxExpand(s, p, itemEnd);
      case '+':
        return matched ? MaxExpand(s + 1, p, itemEnd) : nullptr;
      case '-':
        return MinExpand(s, p, itemEnd);
      default:
        // An unquantified item advances in this loop instead of recursing, so literal runs cost no
        // depth.
        if (!matched) return nullptr;
        ++s;
        p = itemEnd;
        continue;
    }
  }
}

// Counts the longest run first, one step per byte, then backs off. For "a*b" on "aaab", count
// reaches 3 and Match at the 'b' succeeds at once.
const char* StringPattern::MaxExpand(const char* s, const char* p, const char* itemEnd) {
  ptrdiff_t count = 0;
  while (s + count < rangeEnd_ && SingleMatch(static_cast<unsigned char>(s[count]), p, itemEnd)) {
    if (!Step()) return nullptr;
    ++count;
  }
  // Longest run first, giving back one byte at a time.
  for (; count >= 0; --count) {
    if (const char* result = Match(s + count, itemEnd + 1)) return result;
    if (Stopped()) return nullptr;
  }
  return nullptr;
}

// Lazy: tries the rest of the pattern before each extra byte, so "a-b" on "aab" tries three
// positions.
const char* StringPattern::MinExpand(const char* s, const char* p, const char* itemEnd) {
  while (true) {
    if (const char* result = Match(s, itemEnd + 1)) return result;
    if (Stopped()) return nullptr;
    if (s < rangeEnd_ && SingleMatch(static_cast<unsigned char>(*s), p, itemEnd)) {
      ++s;
    } else {
      return nullptr;
    }
  }
}

// On failure the capture is popped, so backtracking leaves captures_ and level_ as before.
const char* StringPattern::StartCapture(const char* s, const char* p, ptrdiff_t what) {
  if (level_ >= kMaxCaptures) {
    Fault("too many captures");
    return nullptr;
  }
  captures_[level_].start = s;
  captures_[level_].length = what;
  ++level_;
  const char* result = Match(s, p);
  if (!result) --level_;
  return result;
}

// Closes the innermost capture still open. If the rest fails, it reopens the capture so another
// path can close it.
const char* StringPattern::EndCapture(const char* s, const char* p) {
  uint32_t open = level_;
  while (open > 0 && captures_[open - 1].length != kOpenCapture) --open;
  if (open == 0) {
    Fault("invalid capture index");
    return nullptr;
  }
  Capture& capture = captures_[open - 1];
  capture.length = s - capture.start;
  const char* result = Match(s, p);
  if (!result) capture.length = kOpenCapture;
  return result;
}

const char* StringPattern::MatchBalance(const char* s, const char* p) {
  // "%b" needs both an open and a close byte after it.
  if (p + 1 >= patternEnd_) {
    Fault("unbalanced pattern");
    return nullptr;
  }
  // Only the open and close bytes are counted. For "%b()" on "(a(b))c", depth goes 1, 2, 1, 0, and
  // the result points at 'c'.
  if (s >= rangeEnd_ || *s != *p) return nullptr;
  const char open = p[0];
  const char close = p[1];
  int depth = 1;
  while (++s < rangeEnd_) {
    if (!Step()) return nullptr;
    if (*s == close) {
      if (--depth == 0) return s + 1;
    } else if (*s == open) {
      ++depth;
    }
  }
  return nullptr;
}

const char* StringPattern::MatchBackReference(const char* s, char digit) {
  // '1' names captures_[0]. The capture must exist below level_ and be closed.
  const uint32_t index = static_cast<uint32_t>(digit - '1');
  if (index >= level_ || captures_[index].length == kOpenCapture) {
    Fault("invalid capture index");
    return nullptr;
  }
  // A position capture holds no bytes to repeat.
  if (captures_[index].length == kPositionCapture) return nullptr;
  const size_t length = static_cast<size_t>(captures_[index].length);
  // Comparing length bytes costs length steps.
  if (!Step(length)) return nullptr;
  if (static_cast<size_t>(rangeEnd_ - s) >= length && std::memcmp(captures_[index].start, s, length) == 0) {
    return s + length;
  }
  return nullptr;
}

bool StringPattern::MatchLookBehind(const char* s, const char* subPattern, const char* subPatternEnd) {
  // The sub-matcher keeps its own captures but shares the budget. Its pattern ends at the ')', and
  // it succeeds only if some start at or before s gives a match ending exactly at s.
  StringPattern sub(rangeStart_, rangeEnd_, subPatternEnd, budget_);
  for (const char* r = rangeStart_; r <= s; ++r) {
    sub.level_ = 0;
    const char* end = sub.Match(r, subPattern);
    if (Stopped()) return false;
    if (end == s) return true;
  }
  return false;
}

// Returns the pointer just past one item: two bytes for "%x", through the closing ']' for a set,
// one byte otherwise.
const char* StringPattern::ItemEnd(const char* p) {
  const char c = *p++;
  if (c == '%') {
    if (p >= patternEnd_) {
      Fault("malformed pattern (ends with `%')");
      return nullptr;
    }
    return p + 1;
  }
  if (c == '[') {
    if (p < patternEnd_ && *p == '^') ++p;
    // The first member is taken even when it is ']'.
    do {
      if (p >= patternEnd_) {
        Fault("malformed pattern (missing `]')");
        return nullptr;
      }
      // Inside a set, '%' escapes the next byte, so "[%]]" contains ']'.
      if (*p++ == '%' && p < patternEnd_) ++p;
    } while (p >= patternEnd_ || *p != ']');
    return p + 1;
  }
  return p;
}

bool StringPattern::SingleMatch(unsigned char c, const char* p, const char* itemEnd) {
  switch (*p) {
    case '.':
      return true;
    case '%':
      return MatchClass(c, static_cast<unsigned char>(p[1]));
    case '[':
      // A long set costs in proportion to its length.
      if (!Step(static_cast<uint64_t>(itemEnd - p))) return false;
      return MatchSet(c, p, itemEnd - 1);
    default:
      return static_cast<unsigned char>(*p) == c;
  }
}

}  // namespace EngineCore
}  // namespace Mirovia
