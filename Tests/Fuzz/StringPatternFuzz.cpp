// Pattern search on arbitrary input: the first line is the pattern, the rest
// the subject; two further bytes pick the searched range.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "LowLevel/Core/Log.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringPattern.h"

using namespace Mirovia::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialised = [] {
    Log::MuteAll();
    // Keep each input quick; the bound itself is what is being exercised.
    StringPattern::SetStepLimit(2000000);
    return true;
  }();
  (void)initialised;
  if (size < 2) return 0;
  const uint32_t startByte = data[0];
  const uint32_t endByte = data[1];
  // Strings stop at a NUL: the fuzzer's NUL bytes split the texts too.
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t newline = input.find('\n');
  const std::string pattern = input.substr(0, newline);
  const std::string subject = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  const String text(subject.c_str());
  const uint32_t characters = text.GetCharacterCount();
  const uint32_t start = startByte == 255 ? characters + 1 : startByte % (characters + 1);
  const uint32_t end = endByte == 255 ? String::kNoPosition : endByte;
  uint32_t matchStart = 0, matchEnd = 0;
  if (text.FindPattern(pattern.c_str(), matchStart, matchEnd, start, end)) {
    const uint32_t rangeEnd = end > characters ? characters : end;
    if (matchStart < start || matchEnd < matchStart || matchEnd > rangeEnd) __builtin_trap();
  }
  return 0;
}
