#pragma once

#include <cstdint>

#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/StringHashTable.h"

namespace Mirovia {
namespace EngineCore {

class File;
class Object;
class XMLObject;

// The engine's own script value: owns its string, table, hash table or XML
// payload and copies deeply. Object values hold only a scene id and an
// object id, never a pointer, so a destroyed object leaves nothing dangling.
class AIVariable {
 public:
  enum Type : uint8_t {
    kTypeNil = 0,
    kTypeNumber = 1,
    kTypeString = 2,
    kTypeBoolean = 3,
    kTypeTable = 4,
    kTypeObject = 5,
    kTypeHashTable = 6,
    kTypeXML = 7,
  };

  using Table = Array<AIVariable, kMemoryAI>;
  using HashTable = StringHashTable<AIVariable, kMemoryAI>;

  // Nested tables deeper than this are skipped when loading: a file's nesting
  // must not decide how deep the stack goes.
  static constexpr uint32_t kMaxLoadDepth = 64;

  AIVariable() = default;
  AIVariable(const AIVariable& other);
  AIVariable& operator=(const AIVariable& other);
  ~AIVariable();

  uint8_t GetType() const { return type_; }
  // Frees the old payload and sets the type with an empty one (an empty
  // container for tables, hash tables and XML). The same type changes nothing.
  void SetType(uint8_t type);

  // The byte after the type and the status word that the host's environment
  // hooks set; both travel with copies.
  uint8_t GetFlags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }
  uint16_t GetStatus() const { return status_; }
  void SetStatus(uint16_t status) { status_ = status; }

  // Readers answer the neutral value when the type differs.
  float GetNumberValue() const { return type_ == kTypeNumber ? number_ : 0.0f; }
  void SetNumberValue(float value);
  const String& GetStringValue() const { return string_; }
  void SetStringValue(const String& value);
  void SetStringValue(const char* value) { SetStringValue(String(value)); }
  bool GetBooleanValue() const { return type_ == kTypeBoolean && (boolean_ & 1) != 0; }
  void SetBooleanValue(bool value);
  uint32_t GetObjectSceneID() const { return type_ == kTypeObject ? ids_[0] : 0; }
  uint32_t GetObjectID() const { return type_ == kTypeObject ? ids_[1] : 0; }
  void SetObjectValue(uint32_t sceneID, uint32_t objectID);
  // The referenced object of the current game, or null: no reference, no
  // game, no such scene or object, or an object pending deletion.
  Object* GetObjectValue() const;
  // Empties (keeping the type) every reference to the object inside the
  // value, through tables and hash tables. Runtime objects (negative ids)
  // match by id alone, the others also by their scene. Null does nothing.
  void ClearObjectReferences(const Object* object);

  // Null unless the value has that type and its container could be made.
  Table* GetTableValue() const { return type_ == kTypeTable ? table_ : nullptr; }
  HashTable* GetHashTableValue() const { return type_ == kTypeHashTable ? hashTable_ : nullptr; }
  XMLObject* GetXMLValue() const { return type_ == kTypeXML ? xml_ : nullptr; }

  // The file form: a type byte, then the value (tables element by element in
  // sections; object and hash table values write nothing). True.
  bool Save(File& file) const;
  bool Load(File& file);

 private:
  // end: the file offset this value's bytes may not pass.
  bool LoadAtDepth(File& file, uint32_t depth, uint64_t end);
  void FreePayload();
  // Deep copy of other into this value, which is nil.
  void CopyFrom(const AIVariable& other);
  // Exchanges everything with other.
  void Swap(AIVariable& other);
  // Types whose payload holds further values.
  static bool IsContainer(uint8_t type);

  uint8_t type_ = kTypeNil;
  uint8_t flags_ = 0;
  uint16_t status_ = 0;
  union {
    float number_;
    uint8_t boolean_;
    uint32_t ids_[2];  // scene id, object id
    Table* table_;
    HashTable* hashTable_;
    XMLObject* xml_;
    uint64_t payload_ = 0;
  };
  String string_;
};

// Nothing in a value points into the value itself.
template <>
struct BitwiseMovable<AIVariable> : std::true_type {};

}  // namespace EngineCore
}  // namespace Mirovia
