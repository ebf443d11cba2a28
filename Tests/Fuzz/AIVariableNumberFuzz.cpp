// Script value conversions on arbitrary texts: the strict number parse, the
// "%g" text of what it gives, and concatenation in a small string pool that
// overflows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "QVXX/QVXXAIVariable.h"

using QVXX::AIVariable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::MuteLog();
  if (size == 0 || !AIVariable::StringPool::Reserve(256)) return 0;
  // The first byte chooses where the text splits for concatenation.
  const size_t split = data[0] % size;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* cText = text.c_str();

  float parsed = 1.0f;
  const bool numeric = AIVariable::TryParseNumber(cText, parsed);
  if (!numeric && parsed != 0.0f) __builtin_trap();
  const float number = AIVariable::ParseNumber(cText);
  if (std::memcmp(&number, &parsed, sizeof(number)) != 0) __builtin_trap();
  const AIVariable asString = AIVariable::MakeString(cText);
  const float converted = asString.GetNumberValue();
  if (std::memcmp(&converted, &parsed, sizeof(converted)) != 0) __builtin_trap();

  // The text of any number is numeric again, or empty when the pool is out.
  const char* formatted = AIVariable::MakeNumber(number).GetStringValue();
  if (!formatted) __builtin_trap();
  if (*formatted && !AIVariable::TryParseNumber(formatted, parsed)) __builtin_trap();
  if (std::strlen(formatted) >= AIVariable::kNumberTextSize) __builtin_trap();

  const std::string left = text.substr(0, split);
  const std::string right = split < text.size() ? text.substr(split) : std::string();
  AIVariable result;
  AIVariable::Concatenate(result, AIVariable::MakeString(left.c_str()), AIVariable::MakeString(right.c_str()));
  const char* joined = result.GetRawStringValue();
  if (!joined) __builtin_trap();
  const size_t expected = std::strlen(left.c_str()) + std::strlen(right.c_str());
  if (*joined && std::strlen(joined) != expected) __builtin_trap();
  AIVariable::Concatenate(result, result, AIVariable::MakeNumber(number));
  if (!result.GetRawStringValue()) __builtin_trap();
  return 0;
}
