#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/Mutex.h"
#include "LowLevel/Core/Queue.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"
#include "LowLevel/Core/Thread.h"
#include "LowLevel/Core/Timer.h"

namespace Mirovia {
namespace EngineCore {

class File;
class PakFile;

// The kernel's asynchronous file service: one worker thread
// ("FileManagerThread") serves four pipelines that the main thread feeds and
// polls, never through callbacks:
//  - whole-file reads into memory (QueueFileRead, then IsFileLoaded and
//    GetFileContent once Update has delivered them),
//  - pak checks of packs received by the content cache (QueuePakCheck),
//  - stream writes of a buffer to a file on disk (QueueStreamWrite,
//    AddStreamWrite),
//  - progressive reads that keep a streamed File filled as its consumer
//    makes room (AddStreamingFile).
// It also owns the list of mounted packs, which File asks before the disk.
//
// Every operation except Run belongs to the main thread. The worker builds
// no String on the read, check and write paths and allocates nothing there:
// memory for reads is reserved on the main thread, at most
// kMaxAllocationsAhead entries ahead of the read in progress.
class FileManager : public Thread {
 public:
  enum EntryFlag : uint32_t {
    kEntryFailed = 1u << 0,
    kEntryDone = 1u << 1,
    // The entry belongs to the caller; the manager never frees it.
    kEntryKept = 1u << 2,
    // A stream write that is ready to be written.
    kEntryWritePending = 1u << 3,
    kEntryCancelled = 1u << 4,
  };

  // One request of any pipeline.
  struct FileEntry {
    FileEntry() = default;
    // Closes the disk file if it is still open.
    ~FileEntry();
    FileEntry(const FileEntry&) = delete;
    FileEntry& operator=(const FileEntry&) = delete;

    bool HasFlags(uint32_t bits) const { return (flags.load(std::memory_order_acquire) & bits) == bits; }
    void SetFlags(uint32_t bits) { flags.fetch_or(bits, std::memory_order_acq_rel); }
    void ClearFlags(uint32_t bits) { flags.fetch_and(~bits, std::memory_order_acq_rel); }

    // Reads and pak checks: the normalised name. Stream writes: the path as given.
    String name;
    // EntryFlag bits. Both threads look at them, hence atomic.
    std::atomic<uint32_t> flags{0};
    // The file's bytes; its capacity is the memory the entry holds.
    Buffer content;
    // Scratch for the stored bytes while a pak entry is read.
    Buffer stored;
    // Pak check: where the pack starts in the file. Stream write: non-zero appends.
    uint32_t parameter = 0;
    // The disk file the size look-up opened, closed after the read.
    FILE* file = nullptr;
    // 0 not looked up yet, kSizeNotFound found nowhere, else the content's size.
    uint32_t size = 0;
    // Stored size when the file comes from a pack; 0 for a disk file.
    uint32_t storedSize = 0;
    uint32_t useCount = 0;
    // Counted in allocatedAhead: its memory is reserved but it is not current yet.
    bool allocatedAhead = false;
  };

  static constexpr uint32_t kQueueCapacity = 128;
  static constexpr uint32_t kSizeNotFound = 0xFFFFFFFFu;
  static constexpr uint32_t kFoundWithoutContentCRC = 0xFFFFFFFFu;
  static constexpr uint32_t kDefaultMaxFileSize = 1048576;
  static constexpr uint32_t kDefaultStreamChunkSize = 524288;
  static constexpr uint32_t kMaxAllocationsAhead = 8;
  static constexpr uint32_t kReadBlockSize = 262144;
  static constexpr uint32_t kPathCapacity = 1024;
  // Seconds without work after which the worker sleeps until the next request.
  static constexpr float kIdleSleepSeconds = 10.0f;

  FileManager();
  // Stops the worker and waits for it, then destroys the registered packs and
  // every entry the manager owns.
  ~FileManager() override;
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  // ---- whole-file reads ----
  // False when the queue is full or the entry cannot be had. Reloads a loaded
  // file (and clears its failed mark); a name already loading is not queued twice.
  bool QueueFileRead(const String& name);
  bool IsFileLoading(const String& name) const;
  bool IsFileLoaded(const String& name) const;
  // Copies the loaded bytes from offset (at most count, 0: all) into out and
  // unloads the file: a loaded file can be taken once. False when the file is
  // not loaded or failed.
  bool GetFileContent(const String& name, Buffer& out, uint32_t offset, uint32_t count);
  bool UnloadFile(const String& name);
  // A queued read is marked cancelled (true); the current one is only
  // detached from the worker (false).
  bool CancelFileRead(const String& name);
  // The loaded entry once its read is done, or null.
  FileEntry* GetLoadedFile(const String& name) const;
  // The newest queued read with the name (cancelled ones included), or null.
  FileEntry* FindQueuedRead(const String& name) const;
  // Gives the entry of name size bytes of memory, filled with data when data
  // is not null (the entry is then done). useCount 1 asks to keep a file in
  // memory, which needs a memory budget.
  bool AllocateFile(const String& name, uint32_t size, const void* data, uint32_t useCount);
  bool IsFileFlagged(const String& name) const;
  void UnflagFile(const String& name);

  // ---- packs ----
  // Registers a pack (newest answers first) and drops every loaded file, so
  // that later reads see it. The manager destroys the packs still registered
  // when it is destroyed: create them with CreatePakFile.
  void AddPakFile(PakFile* pak);
  // Called by PakFile::Close; waits for a read of the worker in that pack.
  void RemovePakFile(PakFile* pak);
  // With destroy, destroys every registered pack.
  void DestroyPakFiles(bool destroy);
  // Non-zero when a pack holds the entry: the content crc of the newest
  // pack's entry, or kFoundWithoutContentCRC when that crc is 0 or does not
  // identify the content. 0 when no pack holds it.
  uint32_t FileExistsInPaks(const String& name) const;
  // Reads count bytes (0: all) of the entry from offset into out through
  // PakFile::OpenFile; sourceSize receives the entry's size. On success name
  // becomes the name the pack answered for.
  bool ReadFromPaks(String& name, Buffer& out, uint32_t& sourceSize, uint32_t offset, uint32_t count);
  uint32_t GetPakCount() const;
  PakFile* GetPakAt(uint32_t index) const;

  // Packs handed to the manager are allocated by the engine allocator.
  static PakFile* CreatePakFile();
  static void DestroyPakFile(PakFile*& pak);

  // ---- pak checks ----
  bool QueuePakCheck(const String& name, uint32_t offset);
  bool IsPakChecking(const String& name) const;
  bool IsPakChecked(const String& name) const;
  bool RemovePakCheck(const String& name);
  bool CancelPakCheck(const String& name);

  // ---- stream writes ----
  // The caller's own entry (name, content and parameter filled in); it comes
  // back with the done bit set and the write-pending bit clear, and the
  // caller frees it.
  bool QueueStreamWrite(FileEntry* entry);
  // Queues a manager-owned entry holding only the name, unless a write of the
  // name is pending; the caller then fills it (FindStreamWrite) and sets its
  // write-pending bit. False when the queue is full or no entry can be had.
  bool AddStreamWrite(const String& name);
  FileEntry* FindStreamWrite(const String& name) const;
  bool IsStreamWritePending(const String& name) const;
  bool CancelStreamWrite(const String& name);

  // ---- progressive reads ----
  // Gives the file at least the chunk size of room and lists it.
  void AddStreamingFile(File* file);
  void RemoveStreamingFile(File* file);
  void ClearStreamingFiles(bool freeStorage);
  uint32_t GetStreamingFileCount() const;

  // ---- housekeeping ----
  // Main thread, every frame: moves finished work along and starts the next.
  void Update();
  // Drops every request the manager owns (failed names and packs stay).
  void Flush();

  uint32_t GetMemoryTotal() const { return memoryTotal_; }
  uint32_t GetMemoryBudget() const { return memoryBudget_; }
  uint32_t GetMaxFileSize() const { return maxFileSize_; }
  uint32_t GetStreamChunkSize() const { return streamChunkSize_; }
  uint32_t GetAllocatedAhead() const { return allocatedAhead_; }

  // How long the worker stays awake without work (kIdleSleepSeconds by default).
  void SetIdleSleepDelay(float seconds) { idleSleepDelay_.store(seconds, std::memory_order_relaxed); }
  float GetIdleSleepDelay() const { return idleSleepDelay_.load(std::memory_order_relaxed); }
  // Passes the worker has completed since it was created.
  uint32_t GetWorkerPassCount() const { return passCount_.load(std::memory_order_acquire); }

  // Names of reads and pak checks lose the kernel's second base directory or
  // home directory in front.
  static String NormalizeName(const String& name);

 protected:
  int Run() override;

 private:
  using EntryTable = StringHashTable<FileEntry*, kMemoryCache>;
  using EntryQueue = Queue<FileEntry*, kMemoryCache>;

  // Reads and pak checks go the same way: requests wait in the queue, the
  // oldest ready one becomes current and goes to the worker, and it stays in
  // finished (listed when it became current) until removed.
  struct Pipeline {
    explicit Pipeline(uint32_t capacity) : queue(capacity) {}
    EntryQueue queue;
    EntryTable finished;
    FileEntry* current = nullptr;
    // Held by the worker while it works on current.
    Mutex currentLock;
    // Guards the queue against the worker's walks of it.
    Mutex queueLock;
  };

  static FileEntry* CreateEntry(const String& name);
  static void DestroyEntry(FileEntry* entry);
  // Destroys unless the caller keeps it.
  static void ReleaseEntry(FileEntry* entry);

  // Worker steps; each reports whether it counts as work for the idle timer.
  bool ReadStep();
  void LookUpSizes();
  void LookUpSize(FileEntry& entry);
  bool OpenFirstExisting(FileEntry& entry);
  bool ReadCurrent();
  bool CheckStep();
  bool StreamWriteStep();
  bool ProgressiveReadStep();
  // One listed file; false when it leaves the list. Never touches the file
  // after its lock is released.
  bool StreamFile(File& file);
  // Appends up to the file's room from its disk source; false when the
  // source cannot be opened (tried again next pass). reachedEnd: a read found
  // nothing while there was room.
  bool AppendFromDisk(File& file, bool growSourceSize, bool& reachedEnd);
  // Worker side of IsStreamWritePending.
  bool IsStreamWritePendingLocked(const char* name);

  // Main-thread steps of Update.
  void AllocateQueuedReads();
  void AdvanceReads();
  void AdvanceChecks();
  void AdvanceStreamWrites();
  // Makes the oldest ready stream write current; a write that is never
  // marked ready holds back only later writes of the same file.
  void StartNextStreamWrite();

  // Steps shared by both pipelines. Request, Cancel, IsPending and
  // IsFinished normalise the name; the others take it normalised.
  static void ClearCurrent(Pipeline& pipeline);
  static bool IsQueued(const Pipeline& pipeline, const String& normalized);
  static bool IsPending(const Pipeline& pipeline, const String& name);
  static bool IsFinished(const Pipeline& pipeline, const String& name);
  bool Request(Pipeline& pipeline, const String& name, uint32_t parameter);
  bool Cancel(Pipeline& pipeline, const String& name);
  bool RemoveFinished(Pipeline& pipeline, const String& normalized);
  // Replaces an entry of the same name; false when it cannot be listed.
  bool AddFinished(Pipeline& pipeline, FileEntry* entry);
  // Destroys an entry the manager owns and gives its memory back.
  void Discard(FileEntry* entry);

  bool AllocateEntry(FileEntry& entry, uint32_t size, const void* data, uint32_t useCount);
  void NoteRequest();
  void WakeWorker();

  // Visits the packs from the newest, applying their base directories;
  // ask(pak, name) ends the walk by returning true. The caller holds a pak lock.
  template <typename Ask>
  bool WalkPaks(const char* name, Ask ask) const;

  // finished holds the loaded files.
  Pipeline reads_;
  // finished holds the checked packs.
  Pipeline checks_;
  EntryQueue streamQueue_;
  Array<File*, kMemoryCache> streamingFiles_;
  StringHashTable<bool, kMemoryCache> failedNames_;
  Array<PakFile*, kMemoryCache> paks_;

  mutable Mutex pakListLock_;
  Mutex pakReadLock_;
  Mutex streamLock_;
  mutable Mutex streamingListLock_;
  // Guards streamQueue and the currentStream pointer against the worker's
  // pending-write look-up; taken after streamLock.
  Mutex streamQueueLock_;

  FileEntry* currentStream_ = nullptr;
  std::atomic<bool> streamWritten_{false};

  // Set by Update when it gave the worker a new current entry.
  bool handedOver_ = false;

  uint32_t memoryTotal_ = 0;
  uint32_t allocatedAhead_ = 0;
  uint32_t memoryBudget_ = 0;
  uint32_t maxFileSize_ = kDefaultMaxFileSize;
  uint32_t streamChunkSize_ = kDefaultStreamChunkSize;
  uint32_t maxAllocationsAhead_ = kMaxAllocationsAhead;

  // Worker only; requests arriving on the main thread restart it through
  // requestArrived_.
  Timer idleTimer_;
  std::atomic<bool> requestArrived_{false};
  std::atomic<float> idleSleepDelay_{kIdleSleepSeconds};
  std::atomic<uint32_t> passCount_{0};

  // Worker-only path scratch: no String is built on the worker.
  char pathBuffer_[kPathCapacity];
};

}  // namespace EngineCore
}  // namespace Mirovia
