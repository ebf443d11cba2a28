/*
 * Keeps process-wide logging state in atomics, so calls from any thread see the current enable
 * flag, mute counters, sinks, file and clock. Each text goes first to its channel's host sink with
 * the category. It is then written, under gFileMutex, as one time-stamped line to the log file,
 * which is flushed after every line. The formatted variants render into a per-thread buffer and
 * then take the same path.
 */
#include "LowLevel/Core/Log.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace Mirovia {
namespace EngineCore {

namespace {
// Bit 0 is the global enable; it starts set.
std::atomic<uint8_t> gFlags{1};
std::atomic<uint8_t> gMute[3] = {{0}, {0}, {0}};
std::atomic<Log::Sink> gSinks[3] = {{nullptr}, {nullptr}, {nullptr}};
std::atomic<FILE*> gFile{nullptr};
std::atomic<Log::Clock> gClock{nullptr};
// The first name given to a category stays until Init or Shutdown clears the table.
const char* gCategoryNames[256] = {};
// Keeps file lines from different threads whole and in order.
std::mutex gFileMutex;

// Indexed by channel: the marker after the time tells messages, warnings and errors apart.
const char* const kLineFormats[3] = {
    "[%#.2d/%#.2d %#.2d:%#.2d:%#.2d] ... %s\n",
    "[%#.2d/%#.2d %#.2d:%#.2d:%#.2d] !!! %s\n",
    "[%#.2d/%#.2d %#.2d:%#.2d:%#.2d] XXX %s\n",
};

void WallClock(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  // localtime_r fills the caller's tm, so threads do not share a static result.
  localtime_r(&now, &out);
}

// Each thread formats into its own buffer: worker threads log too.
char* ThreadFormatBuffer() {
  thread_local char buffer[Log::kFormatBufferSize];
  return buffer;
}
}  // namespace

bool Log::ChannelOpen(LogChannel channel) {
  return gMute[static_cast<int>(channel)].load() == 0 && (gFlags.load() & 1) != 0;
}

void Log::Write(LogChannel channel, LogCategory category, const char* text) {
  // Muted or disabled channels, null text and empty text reach neither output.
  if (!ChannelOpen(channel) || !text || !*text) return;
  const int index = static_cast<int>(channel);
  // The sink runs before the file lock is taken, so it does not hold up other threads' file lines.
  if (Sink sink = gSinks[index].load()) sink(static_cast<int>(category), text);
  std::lock_guard<std::mutex> lock(gFileMutex);
  if (FILE* file = gFile.load()) {
    std::tm local{};
    Clock clock = gClock.load();
    (clock ? clock : WallClock)(local);
    // tm_mon counts from 0, hence the + 1; the year is not printed.
    std::fprintf(file, kLineFormats[index], local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                 local.tm_sec, text);
    std::fflush(file);
  }
}

void Log::Message(LogCategory category, const char* text) { Write(LogChannel::Message, category, text); }
void Log::Warning(LogCategory category, const char* text) { Write(LogChannel::Warning, category, text); }
void Log::Error(LogCategory category, const char* text) { Write(LogChannel::Error, category, text); }

// The channel is checked before formatting, so muted lines cost no vsnprintf.
#define MIROVIA_LOG_FORMATTED(channel)                                              \
  if (!ChannelOpen(channel) || !format || !*format) return;                         \
  char* buffer = ThreadFormatBuffer();                                              \
  va_list args;                                                                     \
  va_start(args, format);                                                           \
  /* Longer lines are cut at the buffer's end. */                                   \
  std::vsnprintf(buffer, kFormatBufferSize, format, args);                          \
  va_end(args);                                                                     \
  Write(channel, category, buffer)

void Log::MessageF(LogCategory category, const char* format, ...) { MIROVIA_LOG_FORMATTED(LogChannel::Message); }
void Log::WarningF(LogCategory category, const char* format, ...) { MIROVIA_LOG_FORMATTED(LogChannel::Warning); }
void Log::ErrorF(LogCategory category, const char* format, ...) { MIROVIA_LOG_FORMATTED(LogChannel::Error); }

#undef MIROVIA_LOG_FORMATTED

void Log::SetEnabled(uint8_t flags) { gFlags.store(flags); }
bool Log::IsEnabled() { return (gFlags.load() & 1) != 0; }

void Log::SetFile(FILE* file) {
  // Taking the file lock means the file cannot be swapped while a line is being written to it.
  std::lock_guard<std::mutex> lock(gFileMutex);
  gFile.store(file);
}
FILE* Log::GetFile() { return gFile.load(); }

void Log::SetMessageCallback(Sink sink) { gSinks[0].store(sink); }
void Log::SetWarningCallback(Sink sink) { gSinks[1].store(sink); }
void Log::SetErrorCallback(Sink sink) { gSinks[2].store(sink); }

void Log::Init() {
  for (auto& name : gCategoryNames) name = nullptr;
  gCategoryNames[0] = "None";
}

void Log::SetCategoryName(LogCategory category, const char* name) {
  if (category < 256 && !gCategoryNames[category]) gCategoryNames[category] = name;
}

const char* Log::GetCategoryName(LogCategory category) { return category < 256 ? gCategoryNames[category] : nullptr; }

void Log::Shutdown() {
  for (auto& name : gCategoryNames) name = nullptr;
}

void Log::RaiseMuteCounter(LogChannel channel) { gMute[static_cast<int>(channel)].fetch_add(1); }
void Log::LowerMuteCounter(LogChannel channel) {
  auto& counter = gMute[static_cast<int>(channel)];
  uint8_t value = counter.load();
  // On failure, compare_exchange_weak reloads value and the loop retries with the current count;
  // it stops at 0, so the counter never goes below 0.
  while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
  }
}
uint8_t Log::GetMuteCounter(LogChannel channel) { return gMute[static_cast<int>(channel)].load(); }

void Log::MuteAll() {
  RaiseMuteCounter(LogChannel::Message);
  RaiseMuteCounter(LogChannel::Warning);
  RaiseMuteCounter(LogChannel::Error);
}

void Log::UnmuteAll() {
  LowerMuteCounter(LogChannel::Message);
  LowerMuteCounter(LogChannel::Warning);
  LowerMuteCounter(LogChannel::Error);
}

void Log::SetClock(Clock clock) { gClock.store(clock); }

}  // namespace EngineCore
}  // namespace Mirovia
