#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/ResourceType.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"

namespace Mirovia {
namespace EngineCore {

class Resource;

// The kernel's registry of resources: loads a resource the first time it is
// asked for by type and name and shares it by reference count afterwards,
// keeps unnamed temporary resources, and concludes loads that finish in a
// worker. The factory holds no reference to named or temporary resources:
// they leave its tables from their destructor. Main thread only.
class ResourceFactory {
 public:
  // A kind's Create operation: a new empty resource with one reference in
  // out, or false (out null) when it cannot be allocated.
  using CreateFunction = bool (*)(Resource*& out);
  // Called with (type, name, user data).
  using NotifyCallback = void (*)(uint32_t type, const String& name, void* userData);

  ResourceFactory();
  // Drops the loading references it still holds.
  ~ResourceFactory();
  ResourceFactory(const ResourceFactory&) = delete;
  ResourceFactory& operator=(const ResourceFactory&) = delete;

  // Every kind registers its Create operation for its type; a type without
  // one cannot be allocated. Process-wide, null unregisters.
  static void RegisterKind(uint32_t type, CreateFunction create);
  static CreateFunction GetKind(uint32_t type);

  // The resource with one more reference for the caller, loaded when needed;
  // null on failure. quiet silences the load's warnings (not an empty name).
  Resource* GetResource(uint32_t type, const String& name, bool quiet);
  // The resource already held (named of the type, else a temporary of any
  // type with that name), or null; no reference added.
  Resource* FindResource(uint32_t type, const String& name) const;
  // Loads and registers a new named resource; null on failure.
  Resource* LoadResource(uint32_t type, const String& name);
  // A new empty named resource, registered at once, one reference for the caller.
  Resource* CreateResource(uint32_t type, const String& name);
  // A new named resource, registered only when registerIt is set.
  Resource* NewResource(uint32_t type, const String& name, bool registerIt);
  // A new empty resource of the type's kind, or null.
  Resource* AllocateResource(uint32_t type);
  // A new unnamed resource "Temporary resource <n>", one reference for the caller.
  Resource* CreateTemporaryResource(uint32_t type);
  // The resource under its new name, or null.
  Resource* CopyResource(uint32_t type, const String& source, const String& destination);

  // Called by a resource's destructor.
  void RemoveNamedResource(Resource* resource);
  void RemoveTemporaryResource(Resource* resource);

  // Keeps one reference until the resource finished loading in its worker.
  void AddLoadingResource(Resource* resource);
  // Concludes at most one finished background load; the loads still pending.
  uint32_t UpdateLoadingResources();
  uint32_t GetLoadingResourceCount() const { return loading_.GetCount(); }

  // Resources that go once they report ready; each held by one reference.
  void AddReleasingResource(Resource* resource);
  void ReleaseReadyResources();
  uint32_t GetReleasingResourceCount() const { return releasing_.GetCount(); }

  // The type of a 3-character extension (case-sensitive); 0 otherwise.
  uint32_t GetTypeFromExtension(const String& extension) const;
  // The type's folder ("Textures/"); "Unknown/" outside 1 to 24.
  const String& GetTypeDirectory(uint32_t type) const;
  // The type's index-th extension (the first is the default); "xxx" outside 1 to 24.
  const String& GetTypeExtension(uint32_t type, uint32_t index = 0) const;
  uint32_t GetTypeExtensionCount(uint32_t type) const;
  // "Resources/".
  const String& GetResourcesDirectory() const { return resourcesDirectory_; }
  // Rank that orders resource references by type (lowest first); 255 for others.
  static uint32_t GetTypeSortRank(uint32_t type);

  // Over types 1 to 24.
  uint32_t GetNamedResourceCount() const;
  uint32_t GetTemporaryResourceCount() const;
  uint32_t GetTemporaryCounter() const { return temporaryCounter_; }

  // Logs every resource held, by type, with reference counts and totals.
  void Dump() const;

  void SetLoadedCallback(NotifyCallback callback, void* userData);
  void SetRemovedCallback(NotifyCallback callback, void* userData);

 private:
  using ResourceList = Array<Resource*, kMemoryResources>;
  using NamedTable = StringHashTable<Resource*, kMemoryResources>;

  static bool IsTableIndex(uint32_t type) { return type < ResourceType::kCount; }
  // Removes the first occurrence; true when found.
  static bool RemoveFromList(ResourceList& list, const Resource* resource);
  static void ReleaseAll(ResourceList& list);

  ResourceList temporaries_[ResourceType::kCount];
  NamedTable named_[ResourceType::kCount];
  ResourceList loading_;
  ResourceList releasing_;
  String resourcesDirectory_;
  String typeDirectories_[ResourceType::kCount];
  uint32_t extensionCounts_[ResourceType::kCount] = {};
  String extensions_[ResourceType::kCount][ResourceType::kMaxExtensions];
  String unknownDirectory_;
  String unknownExtension_;
  uint32_t temporaryCounter_ = 0;
  NotifyCallback loadedCallback_ = nullptr;
  void* loadedUserData_ = nullptr;
  NotifyCallback removedCallback_ = nullptr;
  void* removedUserData_ = nullptr;
};

}  // namespace EngineCore
}  // namespace Mirovia
