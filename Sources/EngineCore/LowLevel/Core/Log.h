#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace Mirovia {
namespace EngineCore {

// Category of a log line: travels to the host's sink, not to the file.
using LogCategory = uint32_t;

enum : LogCategory {
  kLogNone = 0,
  kLogDebug = 1,
  kLogRendering = 2,
  kLogLoadSave = 3,
  kLogImportExport = 4,
  kLogScripting = 5,
  kLogGame = 6,
  kLogSound = 7,
  kLogHUD = 8,
  kLogAnimation = 9,
  kLogNetwork = 116,
};

enum class LogChannel : uint8_t { Message = 0, Warning = 1, Error = 2 };

// The process-wide log: three channels, each to a host sink and to the log file.
class Log {
 public:
  using Sink = void (*)(int category, const char* text);
  // Fills the local time of a line; tests inject a fixed clock.
  using Clock = void (*)(std::tm& localTime);

  static constexpr uint32_t kFormatBufferSize = 8192;

  static void Message(LogCategory category, const char* text);
  static void Warning(LogCategory category, const char* text);
  static void Error(LogCategory category, const char* text);

  static void MessageF(LogCategory category, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void WarningF(LogCategory category, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void ErrorF(LogCategory category, const char* format, ...) __attribute__((format(printf, 2, 3)));

  static void SetEnabled(uint8_t flags);
  static bool IsEnabled();

  static void SetFile(FILE* file);
  static FILE* GetFile();
  static void SetMessageCallback(Sink sink);
  static void SetWarningCallback(Sink sink);
  static void SetErrorCallback(Sink sink);

  static void Init();
  static void SetCategoryName(LogCategory category, const char* name);
  static const char* GetCategoryName(LogCategory category);
  static void Shutdown();

  // Mute counters: a channel is silent while its counter is not 0.
  static void RaiseMuteCounter(LogChannel channel);
  static void LowerMuteCounter(LogChannel channel);
  static uint8_t GetMuteCounter(LogChannel channel);
  // Raises / lowers all three counters, for a quiet phase.
  static void MuteAll();
  static void UnmuteAll();

  static void SetClock(Clock clock);  // null restores the wall clock

 private:
  static void Write(LogChannel channel, LogCategory category, const char* text);
  static bool ChannelOpen(LogChannel channel);
};

}  // namespace EngineCore
}  // namespace Mirovia
