#pragma once

#include <cstddef>
#include <cstdint>

namespace Mirovia {
namespace EngineCore {

// The backtracking matcher behind String::FindPattern. Patterns come from
// scripts, so the work of one search is bounded: a search that nests too
// deeply or takes too many steps logs "pattern too complex" and fails.
class StringPattern {
 public:
  static constexpr uint32_t kMaxCaptures = 32;
  // Nested matcher calls (quantified items, captures, look-behinds).
  static constexpr uint32_t kMaxDepth = 200;
  static constexpr uint64_t kDefaultStepLimit = 50000000;

  // Tries the pattern at every position of [rangeStart, rangeEnd], the end
  // included; on the first match sets matchStart and matchEnd (just after the
  // last matched byte) and returns true. Malformed patterns log a warning and
  // fail the attempt that reaches the fault.
  static bool Find(const char* rangeStart, const char* rangeEnd, const char* pattern, const char*& matchStart,
                   const char*& matchEnd);

  // Steps one search may take; lowered by tests.
  static void SetStepLimit(uint64_t limit);
  static uint64_t GetStepLimit();

 private:
  // Shared by a search and the look-behind searches inside it.
  struct Budget {
    uint64_t steps = 0;
    uint64_t limit = 0;
    uint32_t depth = 0;
    bool exhausted = false;  // the whole search fails
    bool faulted = false;    // the current attempt fails (malformed pattern)
  };
  struct Capture {
    const char* start;
    ptrdiff_t length;  // kOpenCapture or kPositionCapture while not a run
  };
  static constexpr ptrdiff_t kOpenCapture = -1;
  static constexpr ptrdiff_t kPositionCapture = -2;

  StringPattern(const char* rangeStart, const char* rangeEnd, const char* patternEnd, Budget& budget);

  const char* Match(const char* s, const char* p);
  const char* MatchItems(const char* s, const char* p);
  const char* MaxExpand(const char* s, const char* p, const char* itemEnd);
  const char* MinExpand(const char* s, const char* p, const char* itemEnd);
  const char* StartCapture(const char* s, const char* p, ptrdiff_t what);
  const char* EndCapture(const char* s, const char* p);
  const char* MatchBalance(const char* s, const char* p);
  const char* MatchBackReference(const char* s, char digit);
  bool MatchLookBehind(const char* s, const char* subPattern, const char* subPatternEnd);
  const char* ItemEnd(const char* p);
  bool SingleMatch(unsigned char c, const char* p, const char* itemEnd);

  bool Step(uint64_t count = 1);
  bool Stopped() const { return budget_.exhausted || budget_.faulted; }
  void Fault(const char* warning);

  const char* rangeStart_;
  const char* rangeEnd_;
  uint32_t level_ = 0;
  Capture captures_[kMaxCaptures];
  const char* patternEnd_;
  Budget& budget_;
};

}  // namespace EngineCore
}  // namespace Mirovia
