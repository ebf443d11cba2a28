/*
 * Serves file work on a worker thread: whole-file reads, pack checks, stream writes and
 * progressive reads of File objects. The main thread queues FileEntry objects; Update moves the
 * oldest ready entry of each pipeline into its single current slot, the worker processes that
 * entry and flags it done, and a later Update collects the result into the finished table or into
 * failedNames_. Each read or check pipeline pairs a queue lock with a current lock. Stream writes
 * take streamLock_ before streamQueueLock_, and pack readers hold pakListLock_ or pakReadLock_, so
 * the pack list is changed only under both. Entries flagged kEntryKept belong to their caller and
 * are never destroyed here, and memoryTotal_ follows the capacity of the content buffers the
 * manager allocates.
 */
#include "LowLevel/Core/FileManager.h"

#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <new>

#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/PakFile.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// The part of name after the first occurrence of base + "/", or null.
const char* SkipBaseDirectory(const char* name, const String& base) {
  // Example: name "x/pak/a.txt" and base "pak" gives "a.txt". A match that is not followed by '/'
  // is skipped, and the search goes on from the next character.
  const char* text = base.GetBuffer();
  const size_t length = base.GetCharacterCount();
  for (const char* at = std::strstr(name, text); at; at = std::strstr(at + 1, text)) {
    if (at[length] == '/') return at + length + 1;
  }
  return nullptr;
}

// head + tail into out; false when the path and its terminator do not fit.
bool JoinPath(char* out, const char* head, const char* tail) {
  const size_t headLength = std::strlen(head);
  const size_t tailLength = std::strlen(tail);
  // The +1 is the terminator, so a path plus its NUL that exactly fills kPathCapacity still fits.
  if (headLength + tailLength + 1 > FileManager::kPathCapacity) return false;
  std::memcpy(out, head, headLength);
  // Copies the tail together with its terminator, so out is terminated without another write.
  std::memcpy(out + headLength, tail, tailLength + 1);
  return true;
}

// Only regular files: a directory opens for reading too, but has no bytes.
FILE* OpenRegularFile(const char* path) {
  FILE* stream = std::fopen(path, "rb");
  if (!stream) return nullptr;
  struct stat status;
  // fstat looks at the stream already opened rather than at the path again, so the object that was
  // checked is the one that gets read.
  if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

void PauseOneMillisecond() {
  timespec pause{0, 1000000};
  // An interrupted nanosleep writes the time still left back into pause, so the loop sleeps only
  // for what remains.
  while (nanosleep(&pause, &pause) != 0) {
  }
}

// Scoped hold of one of the manager's locks.
class Hold {
 public:
  // Unlocks on every return path, which matters in the functions here that return early while
  // holding a lock.
  explicit Hold(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~Hold() { mutex_.Unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Entries

FileManager::FileEntry::~FileEntry() {
  // A size look-up can leave a stream open for a read that never happens, for example after a
  // cancel or a flush.
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
}

FileManager::FileEntry* FileManager::CreateEntry(const String& name) {
  FileEntry* entry = MIROVIA_NEW(FileEntry, kMemoryCache);
  if (!entry) return nullptr;
  entry->name = name;
  return entry;
}

void FileManager::DestroyEntry(FileEntry* entry) {
  Memory::Delete(entry);
}

void FileManager::ReleaseEntry(FileEntry* entry) {
  // Kept entries belong to whoever queued them, so only entries the manager created are destroyed.
  if (entry && !entry->HasFlags(kEntryKept)) DestroyEntry(entry);
}

PakFile* FileManager::CreatePakFile() {
  return MIROVIA_NEW(PakFile, kMemoryCache);
}

void FileManager::DestroyPakFile(PakFile*& pak) {
  Memory::Delete(pak);
}

// ---------------------------------------------------------------------------
// Life cycle

FileManager::FileManager() : reads_(kQueueCapacity), checks_(kQueueCapacity), streamQueue_(kQueueCapacity) {
  // The thread is not started here. The first request or streaming file starts it through Start.
  SetName("FileManagerThread");
  SetPriority(-0.5f);
  SetAffinity(1);
  pathBuffer_[0] = '\0';
  idleTimer_.Reset();
}

FileManager::~FileManager() {
  // The worker is stopped before anything is freed, so it cannot be using an entry or pack while
  // it is destroyed.
  Stop();
  WaitUntilStopped();

  DestroyPakFiles(true);

  // ClearCurrent waits on the current lock, so a check the worker is running finishes before its
  // entry is released through the finished table.
  ClearCurrent(checks_);
  for (uint32_t i = 0; i < checks_.finished.GetCount(); ++i) ReleaseEntry(checks_.finished.GetValueAt(i));
  checks_.finished.RemoveAll(true);
  FileEntry* entry = nullptr;
  while (checks_.queue.TakeOldest(entry)) ReleaseEntry(entry);

  ClearCurrent(reads_);
  reads_.queueLock.Lock();
  for (uint32_t i = 0; i < reads_.finished.GetCount(); ++i) ReleaseEntry(reads_.finished.GetValueAt(i));
  reads_.finished.RemoveAll(true);
  while (reads_.queue.TakeOldest(entry)) ReleaseEntry(entry);
  failedNames_.RemoveAll(true);
  reads_.queueLock.Unlock();
  memoryTotal_ = 0;
  allocatedAhead_ = 0;

  // The two stream locks are taken in the same order as everywhere else in this file.
  streamLock_.Lock();
  streamQueueLock_.Lock();
  // The current write left the queue: destroyed here, or nobody would.
  ReleaseEntry(currentStream_);
  currentStream_ = nullptr;
  streamWritten_.store(false);
  while (streamQueue_.TakeOldest(entry)) ReleaseEntry(entry);
  streamQueueLock_.Unlock();
  streamLock_.Unlock();

  streamingListLock_.Lock();
  streamingFiles_.RemoveAll(true);
  streamingListLock_.Unlock();
}

// Strips the second base directory, then the home directory, as a text prefix, so an absolute
// request and a relative one share one entry. Example: with home "/h/", "/h/a.txt" becomes
// "a.txt". The second base directory is tried first.
String FileManager::NormalizeName(const String& name) {
  const Kernel* kernel = Kernel::GetInstance();
  const String& second = kernel->GetSecondBaseDirectory();
  if (!second.IsEmpty() && name.BeginsWith(second)) return String(name.GetBuffer() + second.GetCharacterCount());
  const String& home = kernel->GetHomeDirectory();
  if (!home.IsEmpty() && name.BeginsWith(home)) return String(name.GetBuffer() + home.GetCharacterCount());
  return name;
}

// Run exchanges this flag back to false, so the pass counts as work and a pending sleep is
// withdrawn.
void FileManager::NoteRequest() { requestArrived_.store(true, std::memory_order_release); }

void FileManager::WakeWorker() {
  // Unconditional: the worker may be deciding to sleep right now, and Wake
  // also withdraws a pending sleep request.
  Wake();
}

// ---------------------------------------------------------------------------
// The pipelines of reads and pak checks (main thread)

void FileManager::ClearCurrent(Pipeline& pipeline) {
  // Waits for the worker to be done with the entry.
  pipeline.currentLock.Lock();
  // The entry stays in the finished table, which was filled before the hand-over, so clearing the
  // pointer loses nothing.
  pipeline.current = nullptr;
  pipeline.currentLock.Unlock();
}

bool FileManager::IsQueued(const Pipeline& pipeline, const String& normalized) {
  // Cancelled entries are ignored, so cancelling a request does not block the same name from being
  // requested again.
  for (uint32_t i = pipeline.queue.GetCount(); i-- > 0;) {
    const FileEntry* entry = *pipeline.queue.GetAt(i);
    if (entry && !entry->HasFlags(kEntryCancelled) && entry->name == normalized) return true;
  }
  return false;
}

bool FileManager::IsPending(const Pipeline& pipeline, const String& name) {
  const String normalized = NormalizeName(name);
  if (IsQueued(pipeline, normalized)) return true;
  FileEntry* const* entry = pipeline.finished.Find(normalized);
  // A done entry that is still current has not yet been collected by Update, so it still counts as
  // pending.
  return entry && (!(*entry)->HasFlags(kEntryDone) || *entry == pipeline.current);
}

bool FileManager::IsFinished(const Pipeline& pipeline, const String& name) {
  FileEntry* const* entry = pipeline.finished.Find(NormalizeName(name));
  // Only a done entry that Update has already taken out of the current slot counts as finished.
  return entry && (*entry)->HasFlags(kEntryDone) && *entry != pipeline.current;
}

bool FileManager::Request(Pipeline& pipeline, const String& name, uint32_t parameter) {
  // The thread is started lazily, and names are compared after normalisation.
  if (name.IsEmpty()) return false;
  Start();
  const String normalized = NormalizeName(name);
  if (normalized.IsEmpty()) return false;

  // A finished entry is done again. One left behind by a cancelled current
  // entry goes too, or it would shadow the new one.
  FileEntry* const* finished = pipeline.finished.Find(normalized);
  // An entry that is still current is left alone; the check below keeps it from being queued a
  // second time.
  if (finished && *finished != pipeline.current) {
    const bool wasDone = (*finished)->HasFlags(kEntryDone);
    RemoveFinished(pipeline, normalized);
    if (wasDone) failedNames_.Remove(normalized);
  }

  const bool current = pipeline.current && pipeline.current->name == normalized;
  // A duplicate of a queued or current request creates nothing, but it still wakes the worker and
  // reports success.
  if (!current && !IsQueued(pipeline, normalized)) {
    FileEntry* entry = CreateEntry(normalized);
    if (!entry) return false;
    // Pack checks pass their offset in here; reads pass 0.
    entry->parameter = parameter;
    pipeline.queueLock.Lock();
    const bool pushed = pipeline.queue.Push(entry);
    pipeline.queueLock.Unlock();
    if (!pushed) {
      DestroyEntry(entry);
      return false;
    }
  }
  NoteRequest();
  WakeWorker();
  return true;
}

bool FileManager::Cancel(Pipeline& pipeline, const String& name) {
  // A match on the current entry only detaches it from the worker and returns false. It stays in
  // the finished table until it is removed or requested again. Only a queued match is marked
  // cancelled and returns true.
  if (name.IsEmpty()) return false;
  const String normalized = NormalizeName(name);
  if (pipeline.current && pipeline.current->name == normalized) {
    ClearCurrent(pipeline);
    return false;
  }
  Hold hold(pipeline.queueLock);
  for (uint32_t i = 0; i < pipeline.queue.GetCount(); ++i) {
    FileEntry* entry = *pipeline.queue.GetAt(i);
    if (!entry || entry->HasFlags(kEntryCancelled) || entry->name != normalized) continue;
    if (!entry->HasFlags(kEntryKept)) {
      // Subtracts exactly what AllocateEntry added, so the tally stays in step when the capacity
      // goes to 0.
      memoryTotal_ -= entry->content.GetCapacity();
      entry->content.Reallocate(0);
    }
    entry->SetFlags(kEntryCancelled);
    return true;
  }
  return false;
}

bool FileManager::RemoveFinished(Pipeline& pipeline, const String& normalized) {
  // The current slot is cleared first, so the worker has let go of the entry before Discard can
  // destroy it.
  if (pipeline.current && pipeline.current->name == normalized) ClearCurrent(pipeline);
  uint32_t index = 0;
  if (!pipeline.finished.SearchIndex(normalized, index)) return false;
  FileEntry* entry = pipeline.finished.GetValueAt(index);
  pipeline.finished.RemoveAt(index);
  Discard(entry);
  return true;
}

bool FileManager::AddFinished(Pipeline& pipeline, FileEntry* entry) {
  uint32_t index = 0;
  // A name holds one finished entry; the new entry replaces the old one.
  if (pipeline.finished.SearchIndex(entry->name, index)) {
    FileEntry* old = pipeline.finished.GetValueAt(index);
    pipeline.finished.RemoveAt(index);
    Discard(old);
  }
  return pipeline.finished.Add(entry->name, entry);
}

void FileManager::Discard(FileEntry* entry) {
  // Kept entries were never counted in memoryTotal_, so they are neither counted off nor freed.
  if (!entry || entry->HasFlags(kEntryKept)) return;
  memoryTotal_ -= entry->content.GetCapacity();
  DestroyEntry(entry);
}

// ---------------------------------------------------------------------------
// Whole-file reads (main thread)

bool FileManager::QueueFileRead(const String& name) { return Request(reads_, name, 0); }

bool FileManager::IsFileLoading(const String& name) const { return IsPending(reads_, name); }

bool FileManager::IsFileLoaded(const String& name) const { return IsFinished(reads_, name); }

FileManager::FileEntry* FileManager::GetLoadedFile(const String& name) const {
  // Unlike IsFileLoaded, this also returns a done entry that is still current, and one that
  // failed; GetFileContent checks for failure.
  FileEntry* const* entry = reads_.finished.Find(NormalizeName(name));
  return entry && (*entry)->HasFlags(kEntryDone) ? *entry : nullptr;
}

FileManager::FileEntry* FileManager::FindQueuedRead(const String& name) const {
  const String normalized = NormalizeName(name);
  for (uint32_t i = reads_.queue.GetCount(); i-- > 0;) {
    FileEntry* entry = *reads_.queue.GetAt(i);
    if (entry && entry->name == normalized) return entry;
  }
  return nullptr;
}

bool FileManager::GetFileContent(const String& name, Buffer& out, uint32_t offset, uint32_t count) {
  // Content can be taken once: the entry is unloaded after the copy. Example: size 100, offset 40,
  // count 0 copies 60 bytes, and count 10 copies 10. Offset 100 leaves out empty and still returns
  // true.
  FileEntry* entry = GetLoadedFile(name);
  if (!entry || entry->HasFlags(kEntryFailed)) return false;
  out.SetSize(0);
  const uint32_t size = entry->content.GetSize();
  if (offset < size) {
    uint32_t length = size - offset;
    if (count != 0 && count < length) length = count;
    // When the copy fails the entry stays loaded, so the caller can try again.
    if (!out.AppendBytes(length, entry->content.GetData() + offset)) return false;
  }
  UnloadFile(name);
  return true;
}

bool FileManager::UnloadFile(const String& name) {
  if (name.IsEmpty()) return false;
  return RemoveFinished(reads_, NormalizeName(name));
}

bool FileManager::CancelFileRead(const String& name) { return Cancel(reads_, name); }

bool FileManager::AllocateEntry(FileEntry& entry, uint32_t size, const void* data, uint32_t useCount) {
  // Empty sizes and sizes at or above maxFileSize_ fail at once and mark the entry failed.
  if (size == 0 || size >= maxFileSize_) {
    entry.SetFlags(kEntryFailed);
    return false;
  }
  // useCount is 0 while the buffer is replaced and takes its final value only after the allocation
  // succeeded.
  entry.useCount = 0;
  const uint32_t oldCapacity = entry.content.GetCapacity();
  entry.content.SetSize(0);
  if (!entry.content.Reallocate(size)) {
    entry.SetFlags(kEntryFailed);
    return false;
  }
  // Counts the change in capacity. Example: 0 to 4096 adds 4096, and 4096 to 1000 subtracts 3096.
  memoryTotal_ = memoryTotal_ - oldCapacity + size;
  // With data the entry is complete at once. Without data it is a reserved buffer that the worker
  // fills, so it is not yet done.
  if (data) {
    entry.content.AppendBytes(size, data);
    entry.SetFlags(kEntryDone);
  } else {
    entry.ClearFlags(kEntryDone);
  }
  entry.useCount = useCount;
  entry.ClearFlags(kEntryFailed);
  return true;
}

bool FileManager::AllocateFile(const String& name, uint32_t size, const void* data, uint32_t useCount) {
  // Keeping a file in memory needs a budget, and there is none.
  if (useCount == 1 && memoryBudget_ == 0) return false;
  // The queue lock is held so that the worker's size look-up does not run over this entry while it
  // changes.
  Hold hold(reads_.queueLock);
  FileEntry* entry = FindQueuedRead(name);
  if (!entry) entry = GetLoadedFile(name);
  if (!entry) return false;
  return AllocateEntry(*entry, size, data, useCount);
}

bool FileManager::IsFileFlagged(const String& name) const {
  // Names land here when a read or check fails. They leave when the name is unflagged, or when a
  // done finished entry of that name is requested again.
  return failedNames_.Find(NormalizeName(name)) != nullptr;
}

void FileManager::UnflagFile(const String& name) { failedNames_.Remove(NormalizeName(name)); }

// ---------------------------------------------------------------------------
// Packs

template <typename Ask>
bool FileManager::WalkPaks(const char* name, Ask ask) const {
  // Asks the newest pack first. A pack with a base directory is asked only when that directory
  // occurs in the name followed by '/'. Example: packs [A without base, B with base "pak"] and the
  // name "x/pak/f": B is asked for "f", and then A is also asked for "f".
  const char* current = name;
  for (uint32_t i = paks_.GetCount(); i-- > 0;) {
    PakFile* pak = paks_[i];
    const String& base = pak->GetBaseDirectory();
    if (!base.IsEmpty()) {
      const char* rest = SkipBaseDirectory(current, base);
      if (!rest) continue;
      // The shortened name is what the older packs are asked for too.
      current = rest;
    }
    // ask returns true to end the walk; that result is the walk's result.
    if (ask(pak, current)) return true;
  }
  return false;
}

void FileManager::AddPakFile(PakFile* pak) {
  if (!pak) return;
  // Readers hold either pakListLock_ or pakReadLock_, so the list changes only under both. A pack
  // that is already listed is not added twice.
  pakListLock_.Lock();
  pakReadLock_.Lock();
  bool listed = false;
  for (PakFile* registered : paks_) listed = listed || registered == pak;
  if (!listed) paks_.Add(pak);
  pakReadLock_.Unlock();
  pakListLock_.Unlock();

  // Loaded files may now be shadowed by the pack: they are read again on request.
  ClearCurrent(reads_);
  // The memory tally is reset because all finished content was just released.
  for (uint32_t i = 0; i < reads_.finished.GetCount(); ++i) ReleaseEntry(reads_.finished.GetValueAt(i));
  reads_.finished.RemoveAll(true);
  memoryTotal_ = 0;
}

void FileManager::RemovePakFile(PakFile* pak) {
  // Only unlists the pack; destroying it is left to the caller.
  if (!pak) return;
  Hold list(pakListLock_);
  Hold read(pakReadLock_);
  for (uint32_t i = 0; i < paks_.GetCount(); ++i) {
    if (paks_[i] == pak) {
      paks_.RemoveAt(i, 1);
      return;
    }
  }
}

void FileManager::DestroyPakFiles(bool destroy) {
  if (!destroy) return;
  // Removes the newest pack and releases both locks before destroying it, then repeats until the
  // list is empty.
  for (;;) {
    pakListLock_.Lock();
    pakReadLock_.Lock();
    const uint32_t count = paks_.GetCount();
    PakFile* pak = count ? paks_[count - 1] : nullptr;
    if (pak) paks_.RemoveAt(count - 1, 1);
    pakReadLock_.Unlock();
    pakListLock_.Unlock();
    if (!pak) return;
    // Unlisted first: its Close may ask a manager to remove it again.
    DestroyPakFile(pak);
  }
}

uint32_t FileManager::FileExistsInPaks(const String& name) const {
  if (name.IsEmpty()) return 0;
  uint32_t crc = 0;
  Hold hold(pakListLock_);
  // The newest pack that holds the entry answers, as it would for a read.
  // Its crc may be 0 (an empty file) or not identify the content, and the
  // entry is there all the same.
  const bool found = WalkPaks(name.GetBuffer(), [&crc](PakFile* pak, const char* asked) {
    return pak->FindContentCRC(asked, crc);
  });
  // Returns 0 when the pack is not found or the name is empty; when found, returns the crc, or the
  // sentinel that stands in for a crc of 0.
  if (!found) return 0;
  return crc != 0 ? crc : kFoundWithoutContentCRC;
}

bool FileManager::ReadFromPaks(String& name, Buffer& out, uint32_t& sourceSize, uint32_t offset, uint32_t count) {
  if (name.IsEmpty()) return false;
  const char* answered = nullptr;
  Hold hold(pakListLock_);
  const bool found = WalkPaks(name.GetBuffer(), [&](PakFile* pak, const char* asked) {
    uint32_t size = 0;
    // The pointers are equal when no base directory shortened the name, so name itself is passed
    // and no String is built.
    const bool read = asked == name.GetBuffer() ? pak->OpenFile(name, out, size, offset, count)
                                                : pak->OpenFile(String(asked), out, size, offset, count);
    if (!read) return false;
    sourceSize = size;
    answered = asked;
    return true;
  });
  if (found && answered != name.GetBuffer()) {
    // answered points into name.
    const String renamed(answered);
    name = renamed;
  }
  return found;
}

uint32_t FileManager::GetPakCount() const {
  Hold hold(pakListLock_);
  return paks_.GetCount();
}

PakFile* FileManager::GetPakAt(uint32_t index) const {
  Hold hold(pakListLock_);
  // An index past the end returns null rather than failing.
  return index < paks_.GetCount() ? paks_[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Pak checks (main thread); their entries hold no content.

bool FileManager::QueuePakCheck(const String& name, uint32_t offset) { return Request(checks_, name, offset); }

bool FileManager::IsPakChecking(const String& name) const { return IsPending(checks_, name); }

bool FileManager::IsPakChecked(const String& name) const { return IsFinished(checks_, name); }

bool FileManager::RemovePakCheck(const String& name) {
  if (name.IsEmpty()) return false;
  return RemoveFinished(checks_, NormalizeName(name));
}

bool FileManager::CancelPakCheck(const String& name) { return Cancel(checks_, name); }

// ---------------------------------------------------------------------------
// Stream writes (main thread)

bool FileManager::QueueStreamWrite(FileEntry* entry) {
  // A full queue is refused before the entry's flags are touched.
  if (!entry) return false;
  Start();
  if (streamQueue_.IsFull()) return false;
  entry->ClearFlags(kEntryDone | kEntryKept | kEntryWritePending);
  // Kept means the caller owns the entry. Write-pending marks it ready to be written, and
  // kEntryDone, cleared above, is what the caller waits for.
  entry->SetFlags(kEntryKept | kEntryWritePending);
  streamQueueLock_.Lock();
  const bool pushed = streamQueue_.Push(entry);
  streamQueueLock_.Unlock();
  if (!pushed) return false;
  NoteRequest();
  WakeWorker();
  return true;
}

bool FileManager::AddStreamWrite(const String& name) {
  Start();
  // Names are compared as given, not normalised. A name that is already pending adds nothing and
  // still reports success.
  if (!IsStreamWritePending(name)) {
    if (streamQueue_.IsFull()) return false;
    FileEntry* entry = CreateEntry(name);
    // Reporting success without a queued entry would leave the caller
    // waiting for a write that never happens.
    if (!entry) return false;
    streamQueueLock_.Lock();
    // This entry is not flagged write-pending, so StartNextStreamWrite does not start it and holds
    // later writes of the same name behind it. CancelStreamWrite or Flush removes it.
    const bool pushed = streamQueue_.Push(entry);
    streamQueueLock_.Unlock();
    if (!pushed) {
      DestroyEntry(entry);
      return false;
    }
  }
  NoteRequest();
  WakeWorker();
  return true;
}

FileManager::FileEntry* FileManager::FindStreamWrite(const String& name) const {
  // Null slots, left by CancelStreamWrite, are skipped.
  for (uint32_t i = streamQueue_.GetCount(); i-- > 0;) {
    FileEntry* entry = *streamQueue_.GetAt(i);
    if (entry && entry->name == name) return entry;
  }
  return nullptr;
}

bool FileManager::IsStreamWritePending(const String& name) const {
  if (FindStreamWrite(name)) return true;
  return currentStream_ && currentStream_->name == name;
}

bool FileManager::IsStreamWritePendingLocked(const char* name) {
  // The worker's version: it takes the queue lock because the main thread pushes to and reorders
  // the same ring.
  Hold hold(streamQueueLock_);
  for (uint32_t i = streamQueue_.GetCount(); i-- > 0;) {
    const FileEntry* entry = *streamQueue_.GetAt(i);
    if (entry && entry->name == name) return true;
  }
  return currentStream_ && currentStream_->name == name;
}

bool FileManager::CancelStreamWrite(const String& name) {
  if (name.IsEmpty()) return false;
  // Taking streamLock_ waits for a write in progress, since StreamWriteStep holds it for the whole
  // write.
  Hold stream(streamLock_);
  Hold queue(streamQueueLock_);
  if (currentStream_ && currentStream_->name == name) {
    FileEntry* entry = currentStream_;
    currentStream_ = nullptr;
    streamWritten_.store(false);
    // A manager-owned entry has left the queue: nobody else would free it.
    ReleaseEntry(entry);
  }
  // Only the first queued match is removed.
  for (uint32_t i = 0; i < streamQueue_.GetCount(); ++i) {
    FileEntry** slot = streamQueue_.GetAt(i);
    if (*slot && (*slot)->name == name) {
      ReleaseEntry(*slot);
      *slot = nullptr;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Progressive reads (main thread)

void FileManager::AddStreamingFile(File* file) {
  if (!file) return;
  streamingListLock_.Lock();
  // The reservation gives the worker room to write into; it happens under the list lock, so no
  // pass of the worker sees the file without it.
  file->Reserve(streamChunkSize_);
  bool listed = false;
  for (File* streaming : streamingFiles_) listed = listed || streaming == file;
  if (!listed) streamingFiles_.Add(file);
  streamingListLock_.Unlock();
  Start();
  NoteRequest();
  WakeWorker();
}

void FileManager::RemoveStreamingFile(File* file) {
  // ProgressiveReadStep holds this lock across each StreamFile, so once it is taken the worker is
  // not inside this file.
  Hold hold(streamingListLock_);
  for (uint32_t i = 0; i < streamingFiles_.GetCount(); ++i) {
    if (streamingFiles_[i] == file) {
      streamingFiles_.RemoveAt(i, 1);
      return;
    }
  }
}

void FileManager::ClearStreamingFiles(bool freeStorage) {
  Hold hold(streamingListLock_);
  streamingFiles_.RemoveAll(freeStorage, true);
}

uint32_t FileManager::GetStreamingFileCount() const {
  Hold hold(streamingListLock_);
  return streamingFiles_.GetCount();
}

// ---------------------------------------------------------------------------
// Update and Flush (main thread)

void FileManager::Update() {
  // handedOver_ collects, over the four steps, whether any work went to the worker during this
  // call.
  handedOver_ = false;
  // Allocation comes first, so a read allocated in this call can be handed over in the same call.
  AllocateQueuedReads();
  AdvanceReads();
  AdvanceChecks();
  AdvanceStreamWrites();
  // Work handed to the worker here is no request: without a wake-up a
  // worker that fell asleep meanwhile would never see it.
  if (handedOver_) {
    NoteRequest();
    WakeWorker();
  }
}

void FileManager::AllocateQueuedReads() {
  Hold hold(reads_.queueLock);
  // At most maxAllocationsAhead_ entries hold content before their turn. Example: with a limit of
  // 4 and 4 already allocated, the loop does not run until AdvanceReads takes one of them.
  for (uint32_t i = 0; i < reads_.queue.GetCount() && allocatedAhead_ < maxAllocationsAhead_; ++i) {
    FileEntry* entry = *reads_.queue.GetAt(i);
    // Skips entries whose size was not looked up yet (0) and entries already allocated to their
    // size.
    if (!entry || entry->size == 0 || entry->HasFlags(kEntryCancelled) || entry->HasFlags(kEntryFailed) ||
        entry->content.GetCapacity() == entry->size) {
      continue;
    }
    if (entry->size == kSizeNotFound) {
      entry->SetFlags(kEntryFailed);
      continue;
    }
    if (!AllocateEntry(*entry, entry->size, nullptr, 0)) continue;
    // The stored bytes of a pack entry need a buffer of their own next to the content.
    if (entry->storedSize != 0 && !entry->stored.Reserve(entry->storedSize)) {
      // Without room for the stored bytes the pack cannot be read.
      memoryTotal_ -= entry->content.GetCapacity();
      entry->content.Reallocate(0);
      entry->SetFlags(kEntryFailed);
      continue;
    }
    entry->allocatedAhead = true;
    ++allocatedAhead_;
  }
}

void FileManager::AdvanceReads() {
  // Collects a finished read under the current lock, because ReadCurrent holds that lock while it
  // uses the stored buffer.
  if (reads_.current && reads_.current->HasFlags(kEntryDone)) {
    FileEntry* const done = reads_.current;
    reads_.currentLock.Lock();
    done->stored.Reallocate(0);
    reads_.current = nullptr;
    reads_.currentLock.Unlock();
    // The entry was added to the finished table before the hand-over, so a failure must take it
    // out again.
    if (done->HasFlags(kEntryFailed)) {
      // Failed like a file found nowhere.
      const String name = done->name;
      failedNames_.Add(name, true);
      RemoveFinished(reads_, name);
    }
  }
  Hold hold(reads_.queueLock);
  while (!reads_.current && !reads_.queue.IsEmpty()) {
    FileEntry* entry = *reads_.queue.GetOldest();
    const bool cancelled = entry->HasFlags(kEntryCancelled);
    const bool failed = entry->HasFlags(kEntryFailed);
    // Ready means the content was allocated to the looked-up size.
    const bool ready = entry->size != 0 && entry->size == entry->content.GetCapacity();
    // A head that is not ready stops the loop, so reads are handed over in queue order.
    if (!cancelled && !failed && !ready) break;

    reads_.queue.TakeOldest(entry);
    if (entry->allocatedAhead) {
      entry->allocatedAhead = false;
      --allocatedAhead_;
    }
    if (cancelled || failed) {
      // A cancel is not a failure, so only failed entries flag their name.
      if (!cancelled) failedNames_.Add(entry->name, true);
      Discard(entry);
      continue;
    }
    // Listed before it is handed over: the entry is found and freed through
    // the table only.
    if (!AddFinished(reads_, entry)) {
      Discard(entry);
      continue;
    }
    reads_.currentLock.Lock();
    reads_.current = entry;
    reads_.currentLock.Unlock();
    handedOver_ = true;
  }
}

void FileManager::AdvanceChecks() {
  if (checks_.current && checks_.current->HasFlags(kEntryDone)) {
    if (checks_.current->HasFlags(kEntryFailed)) {
      const String name = checks_.current->name;
      failedNames_.Add(name, true);
      RemoveFinished(checks_, name);
    } else {
      ClearCurrent(checks_);
    }
  }
  FileEntry* entry = nullptr;
  // One check at a time: the next one is taken only after the current slot was emptied.
  while (!checks_.current && checks_.queue.TakeOldest(entry)) {
    if (entry->HasFlags(kEntryCancelled)) {
      ReleaseEntry(entry);
      continue;
    }
    if (entry->HasFlags(kEntryFailed)) {
      failedNames_.Add(entry->name, true);
      ReleaseEntry(entry);
      continue;
    }
    if (!AddFinished(checks_, entry)) {
      ReleaseEntry(entry);
      continue;
    }
    checks_.currentLock.Lock();
    checks_.current = entry;
    checks_.currentLock.Unlock();
    handedOver_ = true;
  }
}

void FileManager::AdvanceStreamWrites() {
  if (currentStream_) {
    // This acquire pairs with StreamWriteStep's release store, so the write has finished before
    // the entry changes hands.
    if (!streamWritten_.load(std::memory_order_acquire)) return;
    streamLock_.Lock();
    streamQueueLock_.Lock();
    FileEntry* entry = currentStream_;
    currentStream_ = nullptr;
    streamWritten_.store(false);
    streamQueueLock_.Unlock();
    // A caller's entry only gets its flags updated, and kEntryDone is set last. An entry the
    // manager created is destroyed.
    if (entry->HasFlags(kEntryKept)) {
      entry->ClearFlags(kEntryWritePending);
      // Last touch: the caller may free its entry as soon as it sees this.
      entry->SetFlags(kEntryDone);
    } else {
      DestroyEntry(entry);
    }
    streamLock_.Unlock();
    // Reads of the file it wrote wait for this.
    handedOver_ = true;
  }
  StartNextStreamWrite();
}

void FileManager::StartNextStreamWrite() {
  Hold stream(streamLock_);
  Hold queue(streamQueueLock_);
  FileEntry* entry = nullptr;
  while (!streamQueue_.IsEmpty() && *streamQueue_.GetOldest() == nullptr) streamQueue_.TakeOldest(entry);
  if (streamQueue_.IsEmpty()) return;

  FileEntry* head = *streamQueue_.GetOldest();
  // A ready head is taken as it is, which is the common case.
  if (head->HasFlags(kEntryWritePending)) {
    streamQueue_.TakeOldest(entry);
    currentStream_ = head;
    handedOver_ = true;
    return;
  }

  // The head is not ready. Writes of other files go first; writes of the
  // same file keep their order behind it.
  const uint32_t count = streamQueue_.GetCount();
  uint32_t chosen = count;
  // Example: [A not ready, B ready, A ready] chooses B. In [A not ready, A ready] the second A is
  // held back and nothing starts.
  for (uint32_t i = 1; i < count && chosen == count; ++i) {
    FileEntry* candidate = *streamQueue_.GetAt(i);
    if (!candidate || !candidate->HasFlags(kEntryWritePending)) continue;
    bool heldBack = false;
    for (uint32_t j = 0; j < i && !heldBack; ++j) {
      const FileEntry* earlier = *streamQueue_.GetAt(j);
      heldBack = earlier && earlier->name == candidate->name;
    }
    if (!heldBack) chosen = i;
  }
  if (chosen == count) return;

  // Take it out of the ring, dropping emptied slots on the way.
  FileEntry* kept[kQueueCapacity];
  uint32_t keptCount = 0;
  // Every entry is taken out once and pushed back in its old order, without the chosen one and
  // without empty slots.
  for (uint32_t i = 0; i < count; ++i) {
    streamQueue_.TakeOldest(entry);
    if (i == chosen) {
      currentStream_ = entry;
      handedOver_ = true;
    } else if (entry) {
      kept[keptCount++] = entry;
    }
  }
  for (uint32_t i = 0; i < keptCount; ++i) streamQueue_.Push(kept[i]);
}

void FileManager::Flush() {
  // The current slots are cleared first, so the worker lets go of both entries before they are
  // released.
  ClearCurrent(reads_);
  ClearCurrent(checks_);

  FileEntry* entry = nullptr;
  streamLock_.Lock();
  streamQueueLock_.Lock();
  // Caller-owned entries survive ReleaseEntry; releasing them stays with their owners.
  ReleaseEntry(currentStream_);
  currentStream_ = nullptr;
  streamWritten_.store(false);
  while (streamQueue_.TakeOldest(entry)) ReleaseEntry(entry);
  streamQueueLock_.Unlock();
  streamLock_.Unlock();

  ClearStreamingFiles(true);

  for (uint32_t i = 0; i < reads_.finished.GetCount(); ++i) ReleaseEntry(reads_.finished.GetValueAt(i));
  reads_.finished.RemoveAll(true);
  reads_.queueLock.Lock();
  while (reads_.queue.TakeOldest(entry)) ReleaseEntry(entry);
  reads_.queueLock.Unlock();
  for (uint32_t i = 0; i < checks_.finished.GetCount(); ++i) ReleaseEntry(checks_.finished.GetValueAt(i));
  checks_.finished.RemoveAll(true);
  while (checks_.queue.TakeOldest(entry)) ReleaseEntry(entry);

  memoryTotal_ = 0;
  allocatedAhead_ = 0;
}

// ---------------------------------------------------------------------------
// Worker

int FileManager::Run() {
  // Each pass runs the four steps and then pauses for a millisecond. A pass with no work lets the
  // idle timer grow, and past GetIdleSleepDelay the thread asks to sleep.
  if (IsStopRequested()) return 0;
  idleTimer_.Reset();
  while (!IsStopRequested()) {
    bool worked = false;
    if (!IsStopRequested() && ReadStep()) worked = true;
    if (!IsStopRequested() && CheckStep()) worked = true;
    if (!IsStopRequested() && StreamWriteStep()) worked = true;
    if (!IsStopRequested() && ProgressiveReadStep()) worked = true;
    PauseOneMillisecond();
    // The exchange clears the flag, so each request counts as work for one pass only.
    if (requestArrived_.exchange(false, std::memory_order_acq_rel)) worked = true;
    if (worked) {
      idleTimer_.Reset();
    } else {
      idleTimer_.Update();
      if (idleTimer_.GetElapsed() > GetIdleSleepDelay()) {
        RequestSleep();
        // A request that came in since this pass looked at the queues
        // withdraws the sleep; one that comes later wakes it.
        if (requestArrived_.exchange(false, std::memory_order_acq_rel)) {
          Wake();
          idleTimer_.Reset();
        }
      }
    }
    // Counts every pass, with or without work.
    passCount_.fetch_add(1, std::memory_order_acq_rel);
    SleepIfRequested();
  }
  return 0;
}

bool FileManager::ReadStep() {
  LookUpSizes();
  if (IsStopRequested()) return false;
  return ReadCurrent();
}

void FileManager::LookUpSizes() {
  // The queue lock is held across the look-ups, so a main-thread request waits while files are
  // opened.
  Hold hold(reads_.queueLock);
  for (uint32_t i = 0; i < reads_.queue.GetCount() && !IsStopRequested(); ++i) {
    FileEntry* entry = *reads_.queue.GetAt(i);
    // Only sizes of 0 are looked up; afterwards an entry holds a size or kSizeNotFound, so each
    // entry is looked up once.
    if (!entry || entry->size != 0 || entry->HasFlags(kEntryCancelled)) continue;
    // A file still being written is looked up once the write is through.
    if (IsStreamWritePendingLocked(entry->name.GetBuffer())) continue;
    LookUpSize(*entry);
  }
}

void FileManager::LookUpSize(FileEntry& entry) {
  // The disk is tried first. Packs are asked only when no file was found on disk or the file found
  // there is empty.
  const bool opened = OpenFirstExisting(entry);
  if (!opened || entry.size == 0) {
    Hold hold(pakReadLock_);
    WalkPaks(entry.name.GetBuffer(), [this, &entry](PakFile* pak, const char* name) {
      // A stop request ends the walk. If no size was found by then, the entry is marked not found
      // below.
      if (IsStopRequested()) return true;
      uint32_t storedSize = 0;
      uint32_t size = 0;
      if (!pak->GetFileSizes(name, storedSize, size)) return false;
      entry.storedSize = storedSize;
      entry.size = size;
      return true;
    });
  }
  // The stream stays open only when the disk supplies the bytes, meaning a nonzero size and no
  // pack stored size, so ReadCurrent can use it.
  if (entry.file && (entry.size == 0 || entry.storedSize != 0)) {
    std::fclose(entry.file);
    entry.file = nullptr;
  }
  // kSizeNotFound marks the entry as looked up; AllocateQueuedReads turns it into a failure.
  if (entry.size == 0) {
    entry.size = kSizeNotFound;
    entry.storedSize = 0;
  }
}

bool FileManager::OpenFirstExisting(FileEntry& entry) {
  const Kernel* kernel = Kernel::GetInstance();
  const char* name = entry.name.GetBuffer();
  const char* second = kernel->GetSecondBaseDirectory().GetBuffer();
  const char* home = kernel->GetHomeDirectory().GetBuffer();
  // Example: with the name "data/a.txt" and home "/h/", the tries are the second base plus
  // "data/a.txt" (only for client flag 0 and a nonempty second base), "/h/data/a.txt", the second
  // base plus "a.txt", "/h/a.txt", and finally "data/a.txt" as given.
  const bool useSecond = kernel->GetClientFlag() == 0 && *second != '\0';
  const char* slash = std::strchr(name, '/');
  const char* afterSlash = slash ? slash + 1 : nullptr;

  struct Candidate {
    const char* head;
    const char* tail;
  };
  const Candidate candidates[] = {
      {useSecond ? second : nullptr, name},
      {home, name},
      {useSecond ? second : nullptr, afterSlash},
      {home, afterSlash},
      {"", name},
  };
  for (const Candidate& candidate : candidates) {
    if (!candidate.head || !candidate.tail) continue;
    char* path = pathBuffer_;
    // A path too long for pathBuffer_ skips only that candidate.
    if (!JoinPath(path, candidate.head, candidate.tail)) continue;
    FILE* stream = OpenRegularFile(path);
    if (!stream) continue;
    entry.file = stream;
    entry.size = StdioFileGetSize(stream);
    return true;
  }
  return false;
}

bool FileManager::ReadCurrent() {
  // The main thread holds the lock only briefly: count a busy lock as work.
  if (!reads_.currentLock.TryLock()) return true;
  bool worked = false;
  FileEntry* entry = reads_.current;
  // Work starts only when Update has allocated the content to the looked-up size and the entry is
  // not yet done.
  if (entry && !entry->HasFlags(kEntryDone) && entry->content.GetCapacity() == entry->size) {
    Buffer& content = entry->content;
    content.SetSize(0);
    if (entry->storedSize != 0) {
      Hold hold(pakReadLock_);
      const bool read = WalkPaks(entry->name.GetBuffer(), [entry](PakFile* pak, const char* name) {
        // The stored buffer receives the pack's bytes and the content receives the file, from
        // offset 0 with no count limit.
        return pak->ReadFile(name, entry->stored, entry->content, 0, 0);
      });
      if (!read) content.SetSize(0);
    } else if (entry->file) {
      // Never past the reserved size, even when the file grew meanwhile.
      for (;;) {
        const uint32_t at = content.GetSize();
        uint32_t block = content.GetCapacity() - at;
        if (block == 0) break;
        if (block > kReadBlockSize) block = kReadBlockSize;
        // Each block is read at an explicit offset, the bytes already held, in pieces of at most
        // kReadBlockSize.
        const size_t got = StdioReadAt(content.GetData() + at, 1, block, entry->file, at);
        if (got == 0) break;
        content.SetSize(at + static_cast<uint32_t>(got));
      }
    }
    if (entry->file) {
      std::fclose(entry->file);
      entry->file = nullptr;
    }
    // Fewer bytes than the size look-up found (the file shrank, or no pack
    // could read the entry any more) is no file to hand over.
    if (content.GetSize() != entry->size) entry->SetFlags(kEntryFailed);
    entry->SetFlags(kEntryDone);
    worked = true;
  }
  reads_.currentLock.Unlock();
  return worked;
}

bool FileManager::CheckStep() {
  // Unlike ReadCurrent, a busy lock counts as no work here.
  if (!checks_.currentLock.TryLock()) return false;
  bool worked = false;
  FileEntry* entry = checks_.current;
  if (entry && !entry->HasFlags(kEntryDone)) {
    // The parameter is the offset given to QueuePakCheck.
    if (PakFile::Check(entry->name.GetBuffer(), entry->parameter, true)) {
      entry->ClearFlags(kEntryFailed);
    } else {
      entry->SetFlags(kEntryFailed);
    }
    entry->SetFlags(kEntryDone);
    worked = true;
  }
  checks_.currentLock.Unlock();
  return worked;
}

bool FileManager::StreamWriteStep() {
  Hold hold(streamLock_);
  FileEntry* entry = currentStream_;
  if (!entry || !entry->HasFlags(kEntryWritePending)) return false;
  // The flag is cleared before the write, so a later pass does not write the entry again before
  // Update collects it.
  entry->ClearFlags(kEntryWritePending);
  // A write without a name, like one whose file cannot be opened, completes
  // without writing rather than holding the queue.
  if (!entry->name.IsEmpty()) {
    // A nonzero parameter appends to the file; 0 creates or truncates it.
    FILE* stream = std::fopen(entry->name.GetBuffer(), entry->parameter != 0 ? "ab" : "wb");
    if (stream) {
      const uint32_t size = entry->content.GetSize();
      if (size != 0) std::fwrite(entry->content.GetData(), 1, size, stream);
      std::fclose(stream);
    }
  }
  streamWritten_.store(true, std::memory_order_release);
  return true;
}

bool FileManager::ProgressiveReadStep() {
  // StreamFile returns false for files that no longer stream, and those leave the list.
  Hold hold(streamingListLock_);
  for (uint32_t i = 0; i < streamingFiles_.GetCount();) {
    if (StreamFile(*streamingFiles_[i])) {
      ++i;
    } else {
      streamingFiles_.RemoveAt(i, 1);
    }
    if (IsStopRequested()) break;
  }
  // Files waiting for their consumer count as work: a sleeping worker would
  // never see the room the consumer makes, since that is no request.
  return streamingFiles_.GetCount() != 0;
}

bool FileManager::AppendFromDisk(File& file, bool growSourceSize, bool& reachedEnd) {
  reachedEnd = false;
  // The file is reopened by its path on each call and read from the source offset into the free
  // capacity.
  FILE* stream = OpenRegularFile(file.GetPath().GetBuffer());
  if (!stream) return false;
  const uint32_t length = StdioFileGetSize(stream);
  // With growSourceSize a source size already known that is larger than the file on disk is kept.
  file.SetSourceSize(growSourceSize && file.GetSourceSize() > length ? file.GetSourceSize() : length);
  for (;;) {
    const uint32_t at = file.GetSize();
    uint32_t block = file.GetCapacity() - at;
    if (block == 0) break;
    if (block > kReadBlockSize) block = kReadBlockSize;
    // Example: capacity 524288, size 0 and a 600000-byte file fill the buffer and move the offset
    // to 524288. A later call with room reads the last 75712 bytes, and its next read of 0 bytes
    // sets reachedEnd.
    const size_t got = StdioReadAt(file.GetData() + at, 1, block, stream, file.GetSourceOffset());
    if (got == 0) {
      reachedEnd = true;
      break;
    }
    file.SetSize(at + static_cast<uint32_t>(got));
    file.SetSourceOffset(file.GetSourceOffset() + static_cast<uint32_t>(got));
  }
  std::fclose(stream);
  return true;
}

bool FileManager::StreamFile(File& file) {
  // The return value tells ProgressiveReadStep whether to keep the file in its list.
  if (!file.IsOpen()) return false;
  const uint8_t flags = file.GetStreamFlags();
  if (!(flags & File::kStreaming)) return false;

  const bool fromPack = (flags & File::kStreamFromPack) != 0;
  const bool fromDisk = (flags & File::kStreamFromDisk) != 0;
  const bool fromHook = (flags & File::kStreamFromHook) != 0;
  // False for pack sources and for disk-only sources; true for hook-only sources and for sources
  // with both or neither of the disk and hook flags.
  const bool usesHook = !fromPack && !(fromDisk && !fromHook);

  // The read hook runs under streamLock, which comes before the file's lock.
  if (usesHook) streamLock_.Lock();
  // TryLock keeps the worker from waiting on a consumer that holds the file; a busy file is kept
  // and tried on a later pass.
  if (!file.GetLock().TryLock()) {
    if (usesHook) streamLock_.Unlock();
    return true;
  }
  const uint8_t notStreaming = static_cast<uint8_t>(~File::kStreaming);
  const uint32_t room = file.GetCapacity() - file.GetSize();

  if (fromPack) {
    // A pack source ends when the offset reaches the entry's size.
    if (file.GetSourceOffset() >= file.GetSourceSize()) {
      // Everything was taken: asking again would read the entry from its start.
      file.SetStreamFlags(static_cast<uint8_t>(file.GetStreamFlags() & notStreaming));
    } else if (room != 0) {
      const uint32_t before = file.GetSize();
      uint32_t sourceSize = file.GetSourceSize();
      const String& name = file.GetRequestedPath();
      bool read = false;
      {
        Hold list(pakListLock_);
        // Each pack appends at most room bytes, taken from the current source offset.
        read = WalkPaks(name.GetBuffer(), [&](PakFile* pak, const char* asked) {
          uint32_t size = 0;
          const bool ok = asked == name.GetBuffer()
                              ? pak->OpenFile(name, file, size, file.GetSourceOffset(), room)
                              : pak->OpenFile(String(asked), file, size, file.GetSourceOffset(), room);
          if (ok) sourceSize = size;
          return ok;
        });
      }
      const uint32_t after = file.GetSize();
      if (read && after > before) {
        // Advance by what arrived: the end of the entry gives less than room.
        file.SetSourceOffset(file.GetSourceOffset() + (after - before));
        file.SetSourceSize(sourceSize);
      } else {
        file.SetStreamFlags(static_cast<uint8_t>(file.GetStreamFlags() & notStreaming));
      }
    }
  } else if (room != 0 && fromDisk && !fromHook) {
    bool reachedEnd = false;
    // A disk-only source stops streaming once a read returns no more bytes; a failed open keeps it
    // streaming.
    if (AppendFromDisk(file, false, reachedEnd) && reachedEnd) {
      file.SetStreamFlags(static_cast<uint8_t>(file.GetStreamFlags() & notStreaming));
    }
  } else if (room != 0 && fromHook && !fromDisk) {
    float progress = 0.0f;
    // The offset the hook hands back is not used here.
    uint32_t scratchOffset = 1;
    uint32_t sourceSize = file.GetSourceSize();
    // Only the source size is taken from the hook's answer; this branch itself never clears the
    // streaming flag.
    File::CallReadHook(file.GetPath(), file, progress, scratchOffset, sourceSize);
    file.SetSourceSize(sourceSize);
  } else if (room != 0) {
    float progress = 0.0f;
    uint32_t scratchOffset = 1;
    uint32_t sourceSize = file.GetSourceSize();
    String requested(file.GetRequestedPath());
    // The hook is asked with the requested path. When it answered with some progress and the file
    // is marked as from disk, the rest comes from the disk, and streaming ends only at the disk's
    // end with progress 1.
    const bool answered = File::CallReadHook(requested, file, progress, scratchOffset, sourceSize);
    file.SetSourceSize(sourceSize);
    const bool hasRoom = file.GetCapacity() > file.GetSize();
    if (answered && progress > 0.0f && (file.GetStreamFlags() & File::kStreamFromDisk) && hasRoom) {
      bool reachedEnd = false;
      if (AppendFromDisk(file, true, reachedEnd) && reachedEnd && progress == 1.0f) {
        file.SetStreamFlags(static_cast<uint8_t>(file.GetStreamFlags() & notStreaming));
      }
    }
  }

  // Decided before the lock goes: once it is released a file that left
  // streaming may be closed and destroyed by its owner at any moment.
  const bool keep = (file.GetStreamFlags() & File::kStreaming) != 0;
  file.GetLock().Unlock();
  if (usesHook) streamLock_.Unlock();
  return keep;
}

}  // namespace EngineCore
}  // namespace Mirovia
