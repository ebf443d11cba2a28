/*
 * Implements the log package: message, warning and error turn their arguments into one line for
 * the engine log's scripting category, and enable and isEnabled set and read the log switch.
 * Joined lines are built in one file-level buffer through Append and AppendFormatted, which both
 * cut at the buffer's end and keep it null-terminated. BuildLine resets that buffer on each call,
 * except for a lone string argument, which it hands on without using the buffer.
 */
#include "HighLevel/AI/API/AIScriptAPI_Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "HighLevel/AI/AIScriptContext.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {

constexpr uint32_t kLineBufferSize = 2048;
// A string argument adds at most this many bytes to a joined line.
constexpr uint32_t kMaxStringPart = 512;

// The line being joined; scripts run on the main thread only.
char gLine[kLineBufferSize];
uint32_t gLineLength = 0;

void Append(const char* text, uint32_t length) {
  // Room leaves one byte for the terminator: at length 2040 a 10-byte text is cut to 7, and the
  // terminator lands at index 2047.
  const uint32_t room = kLineBufferSize - 1 - gLineLength;
  if (length > room) length = room;
  std::memcpy(gLine + gLineLength, text, length);
  gLineLength += length;
  gLine[gLineLength] = '\0';
}

void AppendFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AppendFormatted(const char* format, ...) {
  // Written in place; vsnprintf cuts at the buffer's end like Append.
  const uint32_t room = kLineBufferSize - gLineLength;
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(gLine + gLineLength, room, format, args);
  va_end(args);
  // On a formatting error the part is dropped and the line is terminated again at its earlier
  // length.
  if (written < 0) {
    gLine[gLineLength] = '\0';
    return;
  }
  // vsnprintf returns the length it would have written. When that reaches room, only room - 1
  // bytes were stored: at length 2040 with 20 bytes wanted, the length becomes 2047. Once the line
  // is full, room is 1 and later parts add nothing.
  gLineLength += static_cast<uint32_t>(written) < room ? static_cast<uint32_t>(written) : room - 1;
}

void AppendHandle(uint32_t number) {
  const AIScriptContext* context = AIScriptContext::GetCurrent();
  const AIScriptContext::Handle* handle = context ? context->GetHandle(number) : nullptr;
  if (!handle) {
    // A call without a current context, or with an unknown handle number, prints as a null
    // pointer.
    AppendFormatted("%p", static_cast<void*>(nullptr));
    return;
  }
  const uint32_t kind = handle->kind & AIScriptContext::kHandleKindMask;
  if (kind == AIScriptContext::kHandleScene && handle->pointer) {
    const String& name = static_cast<const Scene*>(handle->pointer)->GetName();
    Append(name.GetBuffer(), name.GetCharacterCount());
  } else if (kind == AIScriptContext::kHandleObject && handle->pointer) {
    // Gives at least eight hex digits with a 0x prefix, so ID 255 prints as 0x000000ff.
    AppendFormatted("%#.8x", static_cast<const Object*>(handle->pointer)->GetID());
  } else {
    AppendFormatted("%p", handle->pointer);
  }
}

// The text a writing function sends to the log, or null when there is none.
const char* BuildLine(int argumentCount, const QVXX::AIVariable* arguments) {
  // A null array or a negative count counts as no arguments, which yields an empty line.
  if (!arguments || argumentCount < 0) argumentCount = 0;
  if (argumentCount == 1 && arguments[0].IsString()) {
    // Passed on without copying or cutting.
    const char* text = arguments[0].GetRawStringValue();
    return text ? text : "";
  }
  gLineLength = 0;
  gLine[0] = '\0';
  for (int i = 0; i < argumentCount; ++i) {
    const QVXX::AIVariable& value = arguments[i];
    switch (value.GetType()) {
      case QVXX::AIVariable::kTypeNil:
        Append("nil", 3);
        break;
      case QVXX::AIVariable::kTypeNumber:
        AppendFormatted("%g", static_cast<double>(value.GetRawNumberValue()));
        break;
      case QVXX::AIVariable::kTypeString:
        // Each string adds at most kMaxStringPart bytes, so one long string cannot fill the whole
        // line; value types not listed here add nothing.
        if (const char* text = value.GetRawStringValue()) Append(text, static_cast<uint32_t>(strnlen(text, kMaxStringPart)));
        break;
      case QVXX::AIVariable::kTypeBoolean:
        if (value.GetBooleanValue()) {
          Append("true", 4);
        } else {
          Append("false", 5);
        }
        break;
      case QVXX::AIVariable::kTypeHandle:
        AppendHandle(value.GetHandleValue());
        break;
      default:
        break;
    }
  }
  // Points into the shared buffer, so the text holds only until the next BuildLine call.
  return gLine;
}

}  // namespace

int AIScriptAPI_log_message(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* /*results*/) {
  if (Log::IsEnabled()) Log::Message(kLogScripting, BuildLine(argumentCount, arguments));
  return 0;
}

int AIScriptAPI_log_warning(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* /*results*/) {
  if (Log::IsEnabled()) Log::Warning(kLogScripting, BuildLine(argumentCount, arguments));
  return 0;
}

int AIScriptAPI_log_error(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* /*results*/) {
  if (Log::IsEnabled()) Log::Error(kLogScripting, BuildLine(argumentCount, arguments));
  return 0;
}

int AIScriptAPI_log_enable(int argumentCount, const QVXX::AIVariable* arguments, QVXX::AIVariable* /*results*/) {
  bool enable = false;
  // With no argument the log is switched off.
  if (arguments && argumentCount > 0) {
    const QVXX::AIVariable& value = arguments[0];
    enable = value.IsBoolean() ? value.GetBooleanValue() : !value.IsNil();
  }
  Log::SetEnabled(enable ? 1 : 0);
  return 0;
}

int AIScriptAPI_log_isEnabled(int /*argumentCount*/, const QVXX::AIVariable* /*arguments*/, QVXX::AIVariable* results) {
  if (!results) return 0;
  results[0].SetBooleanValue(Log::IsEnabled());
  return 1;
}

}  // namespace EngineCore
}  // namespace Mirovia
