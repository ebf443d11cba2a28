#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "HighLevel/AI/API/AINativeAPI.h"
#include "HighLevel/AI/API/AINativeAPISlots.h"
#include "LowLevel/Core/String.h"
#include "QVXX/QVXXAIEngineAPI.h"

// Typed callers of every native API function for compiled models, one per
// manifest row: API::<package>::<name><N>(arguments...) calls the function in
// the process-wide table and gives back its first N results (N = 1 unless
// given). Arguments are script values or convert to one: numbers, booleans,
// C texts and Strings (which must outlive the call), nullptr as nil.
//
//   API::log::message("score ", score);
//   const auto position = API::object::getTranslation<3>(hObject, 0);

namespace Mirovia {
namespace EngineCore {

// Room for at least this many results whatever N says, so that a caller that
// asks for fewer results than a function writes never lets it write past the
// array.
constexpr uint32_t kAIScriptAPIMinResultRoom = 8;

// The results a slot's function may write when that is more than the minimum
// room. table.getRangeAt writes as many as its count argument asks for: its
// callers ask for at least that many (N).
template <uint32_t Slot>
struct AIScriptAPIResultRoom {
  static constexpr uint32_t kValue = kAIScriptAPIMinResultRoom;
};
// A host function gives back up to 32 results.
template <>
struct AIScriptAPIResultRoom<kAINativeSlot_system_callClientFunction> {
  static constexpr uint32_t kValue = 32;
};

template <uint32_t N, uint32_t Room = kAIScriptAPIMinResultRoom>
struct AIScriptAPIResults {
  // Nil until the function writes them; the first N are the caller's.
  QVXX::AIVariable values[N > Room ? N : Room];
  // What the function reported it wrote; 0 when no table or function was there.
  int count = 0;

  const QVXX::AIVariable& operator[](uint32_t index) const { return values[index]; }
  operator const QVXX::AIVariable&() const { return values[0]; }  // NOLINT: the first result stands for the call.
};

namespace AIScriptAPICall {

inline QVXX::AIVariable ToArgument(const QVXX::AIVariable& value) { return value; }
inline QVXX::AIVariable ToArgument(bool value) { return QVXX::AIVariable::MakeBoolean(value); }
inline QVXX::AIVariable ToArgument(const char* text) { return QVXX::AIVariable::MakeString(text); }
inline QVXX::AIVariable ToArgument(const String& text) { return QVXX::AIVariable::MakeString(text.GetBuffer()); }
inline QVXX::AIVariable ToArgument(std::nullptr_t) { return QVXX::AIVariable(); }
template <typename T>
inline typename std::enable_if<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value, QVXX::AIVariable>::type
ToArgument(T value) {
  return QVXX::AIVariable::MakeNumber(static_cast<float>(value));
}

template <uint32_t Slot, uint32_t N>
using ResultsOf = AIScriptAPIResults<N, AIScriptAPIResultRoom<Slot>::kValue>;

template <uint32_t Slot, uint32_t N, typename... A>
inline ResultsOf<Slot, N> Call(const A&... args) {
  ResultsOf<Slot, N> results;
  const QVXX::AIVariable arguments[sizeof...(A) + 1] = {ToArgument(args)...};
  // Every table the engine installs is an AINativeAPI.
  const auto* table = static_cast<const AINativeAPI*>(QVXX::CurrentEngineAPI);
  if (!table) return results;
  const QVXX::AINativeFunction function = table->GetFunctionUnchecked(Slot);
  if (function) {
    results.count = function(static_cast<int>(sizeof...(A)), sizeof...(A) ? arguments : nullptr, results.values);
  }
  return results;
}

}  // namespace AIScriptAPICall

namespace API {

#define MIROVIA_API_SLOT(slot, package, name, id)                                    \
  namespace package {                                                                \
  template <uint32_t N = 1, typename... A>                                           \
  inline AIScriptAPICall::ResultsOf<slot, N> name(const A&... args) {                \
    return AIScriptAPICall::Call<slot, N>(args...);                                  \
  }                                                                                  \
  }
#define MIROVIA_API_ALIAS(slot, package, name, id, primary) MIROVIA_API_SLOT(slot, package, name, id)
#define MIROVIA_API_RESERVED(slot, package, id)
#include "HighLevel/AI/API/Manifests/All.def"
#undef MIROVIA_API_SLOT
#undef MIROVIA_API_ALIAS
#undef MIROVIA_API_RESERVED

}  // namespace API

}  // namespace EngineCore
}  // namespace Mirovia
