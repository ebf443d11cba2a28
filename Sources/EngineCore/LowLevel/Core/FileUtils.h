#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class Buffer;

// The engine's operations on the local file system, on String paths, done
// synchronously with POSIX calls on the calling thread. An empty path makes
// every query false without touching the file system. Nothing here locks;
// CreateDirectory, the queries and the deletions make no String, so the file
// manager's thread may call them.
class FileUtils {
 public:
  // Modification time in local time. Month 0 to 11, weekday 0 (Sunday) to 6,
  // day of the month 1 to 31; millisecond is always 0.
  struct FileDate {
    uint16_t year;
    uint16_t month;
    uint16_t weekday;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
  };

  // Storage areas; this platform keeps all of them in the ordinary file
  // system at the path given.
  enum StorageKind : uint32_t {
    kStorageGeneral = 0,
    kStorageNativePlugins = 1,
    kStorageSavedData = 2,
  };

  // Longest path CreateDirectory works on (the system's own limit).
  static constexpr uint32_t kMaxPathLength = 4096;

  // Drops a leading "file://", then one trailing '/' from a path of at least
  // two characters ("file:///" becomes "/").
  static void ToSystemPath(String& path);

  static bool FileExists(const String& path);
  static bool DirectoryExists(const String& path);
  // False also for a file whose size does not fit in 32 bits.
  static bool GetFileSize(const String& path, uint32_t& size);
  static bool GetFileDate(const String& path, FileDate& date);
  // -1, 0 or 1 over year, month, day, hour, minute, second, millisecond; the
  // weekday does not count.
  static int CompareFileDates(const FileDate& a, const FileDate& b);

  // pattern: directory + '/' + either "*" or "*." + 3-character extension.
  // Appends the matching names (not paths) in reverse alphabetical order;
  // directories are not told apart from files. True when any was appended.
  static bool GetFileList(const String& pattern, Array<String>& list);
  // Appends the names of the subdirectories of path in reverse alphabetical
  // order, without "." and "..". True when any was appended.
  static bool GetDirectoryList(const String& path, Array<String>& list);

  // Creates every missing level (mode 0755). Levels that fail are logged and
  // skipped; the result is true once the end is reached. False for an empty
  // path or one of kMaxPathLength characters or more.
  static bool CreateDirectory(const String& path);
  static void DeleteFile(const String& path);
  // Copies the bytes of a regular file. Without overwrite an existing
  // destination is kept and the result is false; a failed copy leaves no
  // partial destination.
  static bool CopyFile(const String& source, const String& destination, bool overwrite);

  // False for a kind above 2; otherwise creates or truncates the file.
  static bool CreateStorageFile(uint32_t kind, const String& path);
  static bool WriteStorageFile(uint32_t kind, const String& path, const Buffer& content);
  static bool ReadStorageFile(uint32_t kind, const String& path, Buffer& content);
  static void DeleteStorageFile(uint32_t kind, const String& path);
  static bool CreateStorageDirectory(uint32_t kind, const String& path);

  // True when name stays below the folder it is joined to: not empty, not
  // absolute ('/' or '\' first, or a drive prefix "X:"), and no ".." component
  // between separators ('/' or '\'). Used before writing names that come
  // from archives.
  static bool IsContainedRelativePath(const char* name);
};

}  // namespace EngineCore
}  // namespace Mirovia
