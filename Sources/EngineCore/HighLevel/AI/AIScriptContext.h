#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/PointerHashTable.h"

namespace QVXX {
class AIVariable;
}

namespace Mirovia {
namespace EngineCore {

class AIInstance;
class AIModel;
class AINativeAPI;
class AIScriptAPI;

// A game's script state: the handle table through which scripts name engine
// objects during one outermost call, the models that have run in the game,
// the string-pool size and the native API table its scripts call. Only
// compiled models run; the back-end hooks stay empty.
class AIScriptContext {
 public:
  static constexpr uint32_t kDefaultStringPoolSize = 1048576;
  static constexpr uint32_t kInitialHandleCapacity = 64;

  // What a handle points at (low byte of an entry's kind).
  enum HandleKind : uint32_t {
    kHandleNone = 0,
    kHandleObject = 2,
    kHandleUser = 3,
    kHandleScene = 4,
    kHandleHUDComponent = 5,
    kHandleHUDAction = 6,
    kHandleHUDTimer = 7,
    kHandleTable = 8,
    kHandleServer = 9,
    kHandleSession = 10,
    kHandleHashTable = 11,
    kHandleXMLObject = 12,
    kHandleXMLElement = 13,
    kHandleXMLAttribute = 14,
    kHandlePixelMap = 15,
    kHandleMesh = 16,
  };
  // Set in an entry's kind when the runtime frees the pointee at release.
  static constexpr uint32_t kHandleOwned = 0x100;
  static constexpr uint32_t kHandleKindMask = 0xFF;

  struct Handle {
    uint32_t kind = 0;
    void* pointer = nullptr;
  };

  // Room for 64 handles, then Initialize.
  AIScriptContext();
  // Unregisters every model and releases what handles still own.
  ~AIScriptContext();
  AIScriptContext(const AIScriptContext&) = delete;
  AIScriptContext& operator=(const AIScriptContext&) = delete;

  // The context of the kernel's current game, or null.
  static AIScriptContext* GetCurrent();

  // ---- set-up ----
  // Models unregistered, the API table installed when another one is in use,
  // the string pool reserved. Returns the back end's answer (1).
  int Initialize();
  // Back-end start hook; none is built in (0).
  int InitScriptBackEnd(AIScriptAPI* scriptAPI);
  AIScriptAPI* GetScriptAPI() const { return scriptAPI_; }
  // Fills the table and makes it the process-wide one; false (nothing
  // changed) for null or for the table already in use.
  bool SetNativeAPI(AINativeAPI* nativeAPI);
  AINativeAPI* GetNativeAPI() const { return nativeAPI_; }
  // Stored for the next reservation.
  void SetStringPoolSize(uint32_t bytes) { stringPoolSize_ = bytes; }
  uint32_t GetStringPoolSize() const { return stringPoolSize_; }
  // Reserves (and empties) the script string pool with the stored size.
  bool ReserveStringPool();

  // ---- frame hooks (empty: no script back end) ----
  void RunOneFrame(uint32_t frameNumber);
  int EndFrame();
  // Fallback for a missing compiled function: always fails (0).
  int CallScriptBackEnd();

  // ---- handles ----
  // Appends an entry; the result is its number (1 for the first of a call),
  // -1 when the table cannot grow. Owned entries free their pointee when the
  // table is released (tables, hash tables and XML objects only).
  int32_t CreateHandle(uint32_t kind, void* pointer, bool owned);
  // The pointer of entry number (1-based) when its kind matches; null for 0,
  // a number past the count, or an entry of another kind.
  void* GetHandlePointer(uint32_t number, uint32_t kind) const;
  // The entry itself, or null for a number outside 1 .. count.
  const Handle* GetHandle(uint32_t number) const;
  uint32_t GetHandleCount() const { return handles_.GetCount(); }
  bool HasOwnedHandles() const { return (flags_ & kFlagOwnedHandles) != 0; }
  // Frees the owned pointees and empties the table (storage kept).
  void ReleaseHandles();

  // The same through the current game's context: 0 (no handle) when there
  // is none or the table cannot grow; null for a bad or mismatched handle.
  static uint32_t CreateCurrentHandle(uint32_t kind, void* pointer, bool owned);
  static void* ResolveCurrentHandle(uint32_t number, uint32_t kind);
  // A script value: null unless it carries the handle tag.
  static void* ResolveCurrentHandle(const QVXX::AIVariable& value, uint32_t kind);

  // ---- running ----
  void SetCurrentInstance(AIInstance* instance);
  AIInstance* GetCurrentInstance() const { return currentInstance_; }
  // The outermost call has returned: no current instance, handles released.
  void EndRunning();

  // ---- models that ran in this game ----
  // A bound model not registered yet is kept with a reference; anything else
  // logs a warning and gives false.
  bool RegisterAIModel(AIModel* model);
  void UnregisterAIModel(AIModel* model);
  void UnregisterAllAIModels();
  bool IsAIModelRegistered(const AIModel* model) const;
  uint32_t GetRegisteredAIModelCount() const { return models_.GetCount(); }

 private:
  enum : uint32_t { kFlagOwnedHandles = 0x1 };

  static void FreeOwnedPointee(const Handle& handle);

  uint32_t flags_ = 0;
  AIInstance* currentInstance_ = nullptr;
  AIScriptAPI* scriptAPI_ = nullptr;
  AINativeAPI* nativeAPI_ = nullptr;
  uint32_t stringPoolSize_ = kDefaultStringPoolSize;
  Array<Handle, kMemoryAI> handles_;
  PointerHashTable<AIModel*, kMemoryAI> models_;
};

}  // namespace EngineCore
}  // namespace Mirovia
