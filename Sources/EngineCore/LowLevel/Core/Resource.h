#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/RefCounter.h"
#include "LowLevel/Core/ResourceRef.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class File;
class ResourceFactory;

// Base of every loadable, shareable piece of content. Each kind reads its
// file with OpenFileAndReadHeader and the File readers, and (when it has a
// writer) stores it with OpenFileAndWriteHeader.
//
// A resource's file: root + the name's directory part + "Resources/" + the
// type's folder + the name's file part + "." + extension, where root is the
// home directory (or the second data root when that holds the file). Saving
// uses the same path as loading, so what is saved is found again.
//
// Every file starts with the engine file header: the tag "BwP", "BwI" or "BwX"
// as a binary File string (u32 3, then the three letters), then a version
// byte.
class Resource : public RefCounter {
 public:
  enum Flag : uint32_t {
    kFlagLoaded = 0x01,     // loaded and registered by the factory
    kFlagSaveable = 0x02,   // the kind has a writer
    kFlagModified = 0x04,
    kFlagNamed = 0x08,      // held in the factory's named table
  };

  enum FileTagMode : uint8_t {
    kTagModeP = 1,  // "BwP"
    kTagModeI = 2,  // "BwI"
    kTagModeX = 3,  // "BwX"
  };

  static constexpr uint32_t kSaveInitialCapacity = 0x100000;

  // One reference for the creator; the file tag mode is the kernel's.
  explicit Resource(uint32_t type);
  ~Resource() override;

  virtual bool IsModified() const;
  // Appends a ResourceRef for each resource of the type (ResourceType::kAllTypes:
  // every type) that this one references; true when it appended any.
  virtual bool SearchReferencedResources(uint32_t typeFilter, Array<ResourceRef>& references, bool modifiedOnly,
                                         bool extra);
  virtual uint32_t GetDataMemorySize() const;
  virtual uint32_t GetObjectMemorySize() const;
  virtual bool Load();
  virtual bool Reload();
  virtual bool Save();
  virtual bool IsLoadingInBackground() const;
  // False while a background load still runs; otherwise takes its result.
  virtual bool FinishBackgroundLoading();
  virtual bool IsReady() const;
  virtual void SetName(const String& name);
  virtual bool IsValid() const;
  // Stores this resource under another name; kinds that can copy themselves.
  virtual bool CopyTo(const String& newName);

  uint32_t GetType() const { return type_; }
  const String& GetName() const { return name_; }
  uint32_t GetFlags() const { return flags_; }
  bool HasFlag(uint32_t flag) const { return (flags_ & flag) != 0; }
  void SetFlags(uint32_t flags) { flags_ |= flags; }
  void ClearFlags(uint32_t flags) { flags_ &= ~flags; }
  uint8_t GetFileTagMode() const { return fileTagMode_; }
  void SetFileTagMode(uint8_t mode) { fileTagMode_ = mode; }

  static ResourceFactory* GetFactory();

  // Opens the resource's file (see above); true when it opened with at least
  // one byte. extension null: the type's first. A movie is opened streaming.
  bool OpenFileForLoad(File& file, bool binary, const char* extension, bool skipSecondRoot);
  // Reads the tag and the version. False when the tag is not one of the
  // three or the header is cut short; a newer version only warns.
  bool ReadFileHeader(File& file, uint8_t& version, uint8_t highestVersion);
  bool OpenFileAndReadHeader(File& file, uint8_t& version, uint8_t highestVersion);
  // Opens the resource's file for writing (same path as for loading).
  bool OpenFileForSave(File& file, bool binary);
  bool OpenFileAndWriteHeader(File& file, uint8_t version);

  // Kinds call these around loading, clearing and saving; no effect here.
  void SetModified(bool modified);
  void SetEditing(bool editing);
  void NotifyLoaded();
  void NotifySaved();

  // "BwP", "BwI", "BwX" (any mode but 1 and 2 writes "BwX").
  static const char* GetFileTag(uint8_t mode);
  // The mode of a tag, or 0 when it is none of the three.
  static uint8_t GetFileTagModeOf(const String& tag);

 protected:
  // root + directory part + "Resources/" + folder + file part + "." + ext.
  String BuildFilePath(const String& root, const char* extension) const;

 private:
  uint32_t type_;
  String name_;
  uint32_t flags_ = 0;
  uint8_t fileTagMode_;
};

}  // namespace EngineCore
}  // namespace Mirovia
