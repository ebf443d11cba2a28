/*
 * Manages the lifetime of a script value's payload. SetType frees the old payload through
 * FreePayload and allocates an empty container for table, hash table and XML types; the setters,
 * CopyFrom and LoadAtDepth all call it first. Assignment copies deeply through CopyFrom, and goes
 * through a temporary and Swap whenever a container is involved. Object values are looked up in
 * the kernel's current game on every read. Save and Load use a type byte followed by the payload,
 * and loading is bounded both in nesting depth and in how many elements it reserves room for.
 */
#include "HighLevel/AI/AIVariable.h"

#include <new>
#include <utility>

#include "HighLevel/Game/Game.h"
#include "HighLevel/Object/Object.h"
#include "HighLevel/Scene/Scene.h"
#include "HighLevel/XML/XMLObject.h"
#include "HighLevel/XML/XMLTemplate.h"
#include "Kernel/Kernel.h"
#include "LowLevel/Core/File.h"
#include "LowLevel/Core/Resource.h"
#include "LowLevel/Core/ResourceFactory.h"
#include "LowLevel/Core/ResourceType.h"

namespace Mirovia {
namespace EngineCore {

// The default member initializers make this value nil first, so operator= starts from an empty
// payload.
AIVariable::AIVariable(const AIVariable& other) { *this = other; }

AIVariable::~AIVariable() { FreePayload(); }

// Only types that own heap memory are deleted. string_ lives outside the union and is emptied
// instead, and zeroing payload_ clears whichever union member was in use.
void AIVariable::FreePayload() {
  switch (type_) {
    case kTypeString:
      string_.Empty();
      break;
    case kTypeTable:
      Memory::Delete(table_);
      break;
    case kTypeHashTable:
      Memory::Delete(hashTable_);
      break;
    case kTypeXML:
      Memory::Delete(xml_);
      break;
    default:
      break;
  }
  payload_ = 0;
}

void AIVariable::SetType(uint8_t type) {
  // Keeping the same type leaves an existing container and its contents in place, so
  // SetNumberValue on a number only overwrites the float.
  if (type == type_) return;
  FreePayload();
  type_ = type;
  switch (type) {
    case kTypeTable:
      // The accessors and CopyFrom/LoadAtDepth check whether the container pointer is null before
      // using it.
      table_ = MIROVIA_NEW(Table, kMemoryAI);
      break;
    case kTypeHashTable:
      hashTable_ = MIROVIA_NEW(HashTable, kMemoryAI);
      break;
    case kTypeXML:
      xml_ = MIROVIA_NEW(XMLObject, kMemoryAI);
      break;
    default:
      break;
  }
}

void AIVariable::SetNumberValue(float value) {
  SetType(kTypeNumber);
  number_ = value;
}

void AIVariable::SetStringValue(const String& value) {
  SetType(kTypeString);
  // Aliasing is harmless: String assignment copies before it frees.
  string_ = value;
}

void AIVariable::SetBooleanValue(bool value) {
  SetType(kTypeBoolean);
  boolean_ = value ? 1 : 0;
}

void AIVariable::SetObjectValue(uint32_t sceneID, uint32_t objectID) {
  SetType(kTypeObject);
  // An object id of zero empties the whole reference: scene 7 with object 0 is stored as (0, 0).
  ids_[0] = objectID ? sceneID : 0;
  ids_[1] = objectID;
}

AIVariable& AIVariable::operator=(const AIVariable& other) {
  if (&other == this) return *this;
  if (IsContainer(type_) || IsContainer(other.type_)) {
    // Either value may live inside the other's container. Freeing this
    // payload first would destroy a source held in it, and copying a source
    // that holds this value straight in would copy it into itself without
    // end: copy aside, then take the copy.
    AIVariable copy;
    copy.CopyFrom(other);
    Swap(copy);
    return *this;
  }
  // CopyFrom expects a nil target. For example, an XML value becoming a number frees its XMLObject
  // here.
  SetType(kTypeNil);
  CopyFrom(other);
  return *this;
}

bool AIVariable::IsContainer(uint8_t type) { return type == kTypeTable || type == kTypeHashTable; }

// The raw union bits are exchanged along with the type, so each container pointer changes owner
// without a copy. The temporary in operator= then frees the old payload when it is destroyed.
void AIVariable::Swap(AIVariable& other) {
  std::swap(type_, other.type_);
  std::swap(flags_, other.flags_);
  std::swap(status_, other.status_);
  std::swap(payload_, other.payload_);
  std::swap(string_, other.string_);
}

void AIVariable::CopyFrom(const AIVariable& other) {
  // Because the target is nil, this allocates a fresh empty container for container types, which
  // the cases below fill.
  SetType(other.type_);
  flags_ = other.flags_;
  status_ = other.status_;
  switch (other.type_) {
    case kTypeNumber:
      number_ = other.number_;
      break;
    case kTypeString:
      string_ = other.string_;
      break;
    case kTypeBoolean:
      // Only the low bit is kept, so any stored byte copies as 0 or 1.
      boolean_ = other.boolean_ & 1;
      break;
    case kTypeObject: {
      // A copy names the object where it is now; a vanished object leaves
      // the empty reference.
      ids_[0] = 0;
      ids_[1] = 0;
      if (const Object* object = other.GetObjectValue()) {
        ids_[0] = object->GetScene() ? object->GetScene()->GetID() : 0;
        ids_[1] = object->GetID();
      }
      break;
    }
    case kTypeTable:
      if (table_ && other.table_) {
        // Each element is copied recursively, so nested tables are duplicated rather than shared.
        for (const AIVariable& element : *other.table_) {
          // An element the array cannot take is left out.
          const uint32_t index = table_->AddEmpty(1, true);
          if (index != Table::kInvalidIndex) (*table_)[index].CopyFrom(element);
        }
      }
      break;
    case kTypeHashTable:
      if (hashTable_ && other.hashTable_) hashTable_->Copy(*other.hashTable_);
      break;
    case kTypeXML:
      if (xml_ && other.xml_) {
        // An XML value built from a template is rebuilt from that same template; otherwise its
        // document is copied.
        if (other.xml_->GetTemplate()) {
          xml_->CreateFromTemplate(other.xml_->GetTemplate());
        } else {
          xml_->Copy(other.xml_->GetDocumentConst());
        }
      }
      break;
    default:
      break;
  }
}

Object* AIVariable::GetObjectValue() const {
  // ids_ holds (scene, object). Object id 0 means no reference, and the game is not consulted.
  if (type_ != kTypeObject || ids_[1] == 0) return nullptr;
  const Game* game = Kernel::GetInstance()->GetCurrentGame();
  if (!game) return nullptr;
  Object* object = game->FindObject(ids_[1], ids_[0]);
  if (!object || object->IsPendingDeletion()) return nullptr;
  return object;
}

// Recurses through tables and hash tables only; other values hold no nested references.
void AIVariable::ClearObjectReferences(const Object* object) {
  if (!object) return;
  switch (type_) {
    case kTypeTable:
      if (table_) {
        for (AIVariable& element : *table_) element.ClearObjectReferences(object);
      }
      break;
    case kTypeHashTable:
      if (hashTable_) {
        for (uint32_t i = 0; i < hashTable_->GetCount(); ++i) hashTable_->GetValueAt(i).ClearObjectReferences(object);
      }
      break;
    case kTypeObject: {
      const uint32_t id = object->GetID();
      if (ids_[1] != id) break;
      // The top bit marks a runtime object. Id 0x80000005 clears any reference holding that id
      // whatever its stored scene id, while id 5 also needs the stored scene id to equal the
      // object's scene.
      const bool runtime = (id & 0x80000000u) != 0;
      if (!runtime && !(object->GetScene() && object->GetScene()->GetID() == ids_[0])) break;
      ids_[0] = 0;
      ids_[1] = 0;
      break;
    }
    default:
      break;
  }
}

bool AIVariable::Save(File& file) const {
  // Hash table and object values write only this byte, so they load back as an empty hash table or
  // an empty object reference.
  file.WriteUInt8(type_);
  switch (type_) {
    case kTypeNumber:
      file.WriteFloat(number_);
      break;
    case kTypeString:
      file.WriteString(string_);
      break;
    case kTypeBoolean:
      file.WriteUInt8(boolean_ & 1);
      break;
    case kTypeTable: {
      // A table whose container was not made is saved as count 0.
      const uint32_t count = table_ ? table_->GetCount() : 0;
      file.WriteInt32(count);
      for (uint32_t i = 0; i < count; ++i) {
        // Each element goes in its own section, which gives the loader a size to bound the element
        // by.
        if (!file.BeginWriteSection()) continue;
        (*table_)[i].Save(file);
        file.EndWriteSection();
      }
      break;
    }
    case kTypeXML: {
      String text;
      // A template-based XML value writes only the template's name; otherwise it writes the
      // document text. Load tells the two apart by looking for a '<'.
      if (xml_ && xml_->GetTemplate()) {
        text = xml_->GetTemplate()->GetName();
      } else if (xml_) {
        xml_->ToString(text);
      }
      file.WriteString(text);
      break;
    }
    default:
      break;
  }
  return true;
}

// The rest of the file bounds the outermost value: cursor 100 with 900 bytes remaining gives an
// end of 1000.
bool AIVariable::Load(File& file) { return LoadAtDepth(file, 0, uint64_t{file.GetCursor()} + file.GetRemainingSize()); }

bool AIVariable::LoadAtDepth(File& file, uint32_t depth, uint64_t end) {
  uint8_t type = 0;
  file.ReadUInt8(type);
  // SetType runs before the payload is read so the containers exist for the cases below. An
  // unknown type byte is kept as the type, with no payload.
  SetType(type);
  switch (type) {
    case kTypeNumber: {
      float value = 0.0f;
      file.ReadFloat(value);
      number_ = value;
      break;
    }
    case kTypeString: {
      String value;
      file.ReadString(value);
      string_ = value;
      break;
    }
    case kTypeBoolean: {
      uint8_t value = 0;
      file.ReadUInt8(value);
      // Any nonzero byte loads as true.
      boolean_ = value ? 1 : 0;
      break;
    }
    case kTypeTable: {
      uint32_t count = 0;
      file.ReadInt32(count);
      // Every element is at least a section size and a type byte; a count
      // beyond what this value's own bytes hold is not reserved for, so that
      // nested or sibling tables cannot each claim the rest of the file.
      const uint64_t cursor = file.GetCursor();
      // Each element needs at least 5 bytes. A count of 1,000,000 with 400 bytes left (room / 5 =
      // 80) skips the reservation; the loop still runs until a section or the file fails.
      const uint64_t room = end > cursor ? end - cursor : 0;
      if (table_ && count <= room / 5) table_->Grow(count);
      for (uint32_t i = 0; i < count && !file.HasError(); ++i) {
        if (!file.BeginReadSection()) break;
        // A table at depth 63 adds no elements, because 63 + 1 is not below 64; each section is
        // still ended.
        if (depth + 1 < kMaxLoadDepth && table_) {
          const uint32_t index = table_->AddEmpty(1, true);
          if (index != Table::kInvalidIndex) {
            (*table_)[index].LoadAtDepth(file, depth + 1, uint64_t{file.GetCursor()} + file.GetSectionSize());
          }
        }
        file.EndReadSection();
      }
      break;
    }
    case kTypeXML: {
      String text;
      file.ReadString(text);
      // Empty text or a missing container leaves an empty XML value.
      if (text.IsEmpty() || !xml_) break;
      // Text containing '<' is parsed as a document; any other text is treated as a template name,
      // matching what Save writes.
      if (text.FindFirst("<") != String::kNoPosition) {
        xml_->CreateFromString(text);
        break;
      }
      ResourceFactory* factory = Kernel::GetInstance()->GetResourceFactory();
      if (!factory) break;
      // The resource is released once the XML object has been built from it.
      if (Resource* resource = factory->GetResource(ResourceType::kXMLTemplate, text, false)) {
        xml_->CreateFromTemplate(resource);
        resource->Release();
      }
      break;
    }
    default:
      break;
  }
  // Returns true whatever was read; read failures show only in the file's error state.
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
