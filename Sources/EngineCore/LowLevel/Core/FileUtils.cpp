/*
 * Wraps POSIX file-system calls for the engine's String paths. It covers existence, size and date
 * queries, directory listings, directory creation, file copy and deletion, and storage-area entry
 * points that reduce to those plain file operations. Listings go through ScanReversed, which hands
 * each scandir name to a lambda from last to first, so both list methods append in reverse
 * alphabetical order without clearing the array. Everything runs on the calling thread with no
 * shared state, using fixed stack buffers sized by kMaxPathLength and kCopyChunkSize.
 */
#include "LowLevel/Core/FileUtils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Log.h"

namespace Mirovia {
namespace EngineCore {

namespace {

constexpr char kFileScheme[] = "file://";
constexpr uint32_t kFileSchemeLength = sizeof(kFileScheme) - 1;
constexpr uint32_t kCopyChunkSize = 16 * 1024;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDrivePrefix(const char* path) {
  // The cast keeps isalpha defined for negative char values. path[1] is only read when path[0] is
  // a letter, so an empty string is never read past its terminator.
  return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool IsDirectory(const char* path) {
  // The test works by opening the directory, so one that exists but cannot be read counts as
  // absent.
  DIR* directory = opendir(path);
  if (!directory) return false;
  closedir(directory);
  return true;
}

// scandir in alphasort order; entries handed to visit from the last to the
// first. Returns false when the directory cannot be read.
template <typename Visit>
bool ScanReversed(const char* directory, Visit visit) {
  struct dirent** names = nullptr;
  // scandir allocates the array and each entry with malloc. Each entry is freed right after visit
  // sees its name, so visit must copy the name to keep it.
  const int count = scandir(directory, &names, nullptr, alphasort);
  if (count < 0) return false;
  for (int i = count - 1; i >= 0; --i) {
    visit(names[i]->d_name);
    free(names[i]);
  }
  free(names);
  return true;
}

// '.' four characters from the end: a name with a 3-character extension.
bool HasThreeCharacterExtension(const char* name, size_t length) { return length > 3 && name[length - 4] == '.'; }

}  // namespace

void FileUtils::ToSystemPath(String& path) {
  if (path.BeginsWith(kFileScheme)) path.Remove(0, kFileSchemeLength);
  const uint32_t count = path.GetCharacterCount();
  if (count >= 2 && path.GetBuffer()[count - 1] == '/') path.Remove(count - 1, 1);
}

bool FileUtils::FileExists(const String& path) {
  return !path.IsEmpty() && access(path.GetBuffer(), F_OK) == 0;
}

bool FileUtils::DirectoryExists(const String& path) { return !path.IsEmpty() && IsDirectory(path.GetBuffer()); }

bool FileUtils::GetFileSize(const String& path, uint32_t& size) {
  struct stat info;
  if (path.IsEmpty() || stat(path.GetBuffer(), &info) != 0) return false;
  // Engine sizes are 32-bit; a larger file is not reported truncated.
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX) return false;
  size = static_cast<uint32_t>(info.st_size);
  return true;
}

bool FileUtils::GetFileDate(const String& path, FileDate& date) {
  struct stat info;
  if (path.IsEmpty() || stat(path.GetBuffer(), &info) != 0) return false;
  std::tm local;
  // localtime_r fills the caller's tm rather than a shared static one. tm_year counts from 1900,
  // while tm_mon is stored as it comes.
  if (!localtime_r(&info.st_mtime, &local)) return false;
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  date.month = static_cast<uint16_t>(local.tm_mon);
  date.weekday = static_cast<uint16_t>(local.tm_wday);
  date.day = static_cast<uint16_t>(local.tm_mday);
  date.hour = static_cast<uint16_t>(local.tm_hour);
  date.minute = static_cast<uint16_t>(local.tm_min);
  date.second = static_cast<uint16_t>(local.tm_sec);
  date.millisecond = 0;
  return true;
}

int FileUtils::CompareFileDates(const FileDate& a, const FileDate& b) {
  // Fields are listed from most to least significant, and the first one that differs decides.
  // Equal years with months 3 and 4 give -1 without looking further. Weekday is left out because
  // it follows from the date.
  const uint16_t FileDate::*const order[] = {&FileDate::year,   &FileDate::month,  &FileDate::day,
                                             &FileDate::hour,   &FileDate::minute, &FileDate::second,
                                             &FileDate::millisecond};
  for (auto field : order) {
    if (a.*field != b.*field) return a.*field < b.*field ? -1 : 1;
  }
  return 0;
}

bool FileUtils::GetFileList(const String& pattern, Array<String>& list) {
  const uint32_t count = pattern.GetCharacterCount();
  const char* text = pattern.GetBuffer();
  // A pattern with no '/' is refused; the directory is everything before the last '/'.
  const char* slash = count ? std::strrchr(text, '/') : nullptr;
  if (!slash) return false;

  const bool filtered = text[count - 1] != '*';
  char filter[3] = {};
  if (filtered) {
    if (count < 3) return false;
    std::memcpy(filter, text + count - 3, 3);
  }
  String directory;
  if (slash == text) {
    directory = "/";
  } else {
    directory.AppendData(static_cast<uint32_t>(slash - text), text);
  }

  bool appended = false;
  // The result of ScanReversed is ignored, because an unreadable directory appends nothing and so
  // already yields false.
  ScanReversed(directory.GetBuffer(), [&](const char* name) {
    const size_t length = std::strlen(name);
    // Filtered: "a.png" (length 5, '.' at index 1) matches "png". Unfiltered: names starting with
    // '.' are skipped, so "." and ".." never appear, unless a '.' also stands four from the end,
    // as in ".abc".
    const bool take = filtered ? HasThreeCharacterExtension(name, length) && std::memcmp(name + length - 3, filter, 3) == 0
                               : name[0] != '.' || HasThreeCharacterExtension(name, length);
    if (take && list.Add(String(name)) != Array<String>::kInvalidIndex) appended = true;
  });
  return appended;
}

bool FileUtils::GetDirectoryList(const String& path, Array<String>& list) {
  if (!DirectoryExists(path)) return false;
  bool appended = false;
  char full[kMaxPathLength];
  ScanReversed(path.GetBuffer(), [&](const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    // The name whose joined path would be cut off by the fixed buffer is skipped rather than
    // tested on a truncated path.
    const int written = std::snprintf(full, sizeof(full), "%s/%s", path.GetBuffer(), name);
    if (written < 0 || static_cast<size_t>(written) >= sizeof(full) || !IsDirectory(full)) return;
    if (list.Add(String(name)) != Array<String>::kInvalidIndex) appended = true;
  });
  return appended;
}

bool FileUtils::CreateDirectory(const String& path) {
  const uint32_t count = path.GetCharacterCount();
  if (count == 0) return false;
  if (DirectoryExists(path)) return true;
  // The copy below needs count + 1 bytes including the terminator. ENAMETOOLONG is logged in the
  // same format as the mkdir failures.
  if (count >= kMaxPathLength) {
    Log::WarningF(kLogDebug, "Could not create directory: '%s' (errno: %d)", path.GetBuffer(), ENAMETOOLONG);
    return false;
  }
  char work[kMaxPathLength];
  std::memcpy(work, path.GetBuffer(), count + 1);

  uint32_t start = 0;
  // The root is skipped so mkdir is never asked for "/" or "C:". With "C:/a/b" the walk starts at
  // 3 and creates "C:/a", then "C:/a/b".
  if (HasDrivePrefix(work)) {
    start = IsSeparator(work[2]) ? 3 : 2;
  } else if (IsSeparator(work[0])) {
    start = 1;
  }
  // i runs up to count inclusive so the full path is created after the last separator. At each
  // separator the text is cut there with a terminator for mkdir and restored afterwards.
  for (uint32_t i = start; i <= count; ++i) {
    if (i < count && !IsSeparator(work[i])) continue;
    if (i == 0) continue;
    const char kept = work[i];
    work[i] = '\0';
    // EEXIST is expected for levels that already exist, including the repeat caused by a trailing
    // or doubled separator.
    if (mkdir(work, 0755) != 0 && errno != EEXIST) {
      Log::WarningF(kLogDebug, "Could not create directory: '%s' (errno: %d)", work, errno);
    }
    work[i] = kept;
  }
  return true;
}

void FileUtils::DeleteFile(const String& path) {
  if (!path.IsEmpty()) std::remove(path.GetBuffer());
}

bool FileUtils::CopyFile(const String& source, const String& destination, bool overwrite) {
  if (source.IsEmpty() || destination.IsEmpty()) return false;
  struct stat sourceInfo;
  // S_ISREG refuses directories and devices before either file is opened.
  if (stat(source.GetBuffer(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) return false;
  struct stat destinationInfo;
  if (stat(destination.GetBuffer(), &destinationInfo) == 0) {
    if (!overwrite) return false;
    // Opening the destination for writing would empty the source.
    if (destinationInfo.st_dev == sourceInfo.st_dev && destinationInfo.st_ino == sourceInfo.st_ino) return false;
  }
  FILE* in = std::fopen(source.GetBuffer(), "rb");
  if (!in) return false;
  // "wb" empties an existing destination from here on, so every later failure has to remove it.
  FILE* out = std::fopen(destination.GetBuffer(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  static_assert(kCopyChunkSize <= 64 * 1024, "copy chunk lives on the stack");
  char chunk[kCopyChunkSize];
  bool ok = true;
  for (;;) {
    // fread returns less than a full chunk only at end of file or on error, and ferror tells the
    // two apart. Example: 40000 bytes are read as 16384, 16384 and 7232; 32768 bytes end with a
    // read of 0, which writes nothing.
    const size_t got = std::fread(chunk, 1, sizeof(chunk), in);
    if (got && std::fwrite(chunk, 1, got, out) != got) {
      ok = false;
      break;
    }
    if (got < sizeof(chunk)) {
      ok = !std::ferror(in);
      break;
    }
  }
  std::fclose(in);
  // Closing flushes buffered output, so a failed flush counts as a failed copy.
  if (std::fclose(out) != 0) ok = false;
  // This also removes a destination that overwrite had already emptied.
  if (!ok) std::remove(destination.GetBuffer());
  return ok;
}

bool FileUtils::CreateStorageFile(uint32_t kind, const String& path) {
  // kind is unsigned, so this one comparison rejects every value past the last StorageKind.
  if (kind > kStorageSavedData || path.IsEmpty()) return false;
  FILE* file = std::fopen(path.GetBuffer(), "wb");
  if (!file) return false;
  return std::fclose(file) == 0;
}

// The kind is unused because every storage area is an ordinary path here.
bool FileUtils::WriteStorageFile(uint32_t, const String& path, const Buffer& content) {
  return !path.IsEmpty() && content.SaveToFile(path.GetBuffer());
}

bool FileUtils::ReadStorageFile(uint32_t, const String& path, Buffer& content) {
  return !path.IsEmpty() && content.LoadFromFile(path.GetBuffer(), 0, 0);
}

void FileUtils::DeleteStorageFile(uint32_t, const String& path) { DeleteFile(path); }

bool FileUtils::CreateStorageDirectory(uint32_t, const String& path) { return CreateDirectory(path); }

bool FileUtils::IsContainedRelativePath(const char* name) {
  if (!name || !*name || IsSeparator(name[0]) || HasDrivePrefix(name)) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsSeparator(*p)) {
      // The check runs at each separator and at the end, so a final ".." is caught too. Example:
      // "a/../b" fails at the second '/', while "a/..b" and "./a" pass, and "a/" ends on an empty
      // component and passes.
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

}  // namespace EngineCore
}  // namespace Mirovia
