#pragma once

#include <cstdint>

#include "HighLevel/XML/XMLAttr.h"
#include "LowLevel/Core/Array.h"
#include "LowLevel/Core/Memory.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class XMLDoc;
struct XMLParseInfo;
struct XMLWriteOptions;

// One node of the engine's XML tree. A node owns its attributes and its
// children: removing or clearing destroys them, nothing is ever detached.
// An element that holds a text value takes no further children through
// the editing operations (the parser may still give it both).
class XMLNode {
 public:
  enum Type : uint16_t {
    kElement = 1,
    kProcessingInstruction = 2,
    kComment = 3,
    kCDATA = 4,
    kDocType = 5,
    kDocument = 6,
  };

  // Names of the special kinds.
  static constexpr const char* kCommentName = "#COMMENT";
  static constexpr const char* kCDATAName = "#CDATA";
  static constexpr const char* kDocTypeName = "#DOCTYPE";

  // An element without parent, attributes, children, name or value.
  XMLNode();
  ~XMLNode();
  XMLNode(const XMLNode&) = delete;
  XMLNode& operator=(const XMLNode&) = delete;

  // A node from the XML memory category, or null when memory is refused.
  static XMLNode* Create(const char* name = nullptr, const char* value = nullptr, uint16_t type = kElement);
  // Destroys a node made by Create with its subtree (null is ignored).
  static void Destroy(XMLNode* node);

  const String& GetName() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  uint16_t GetType() const { return type_; }
  void SetType(uint16_t type) { type_ = type; }
  const String& GetValue() const { return value_; }
  void SetValue(const String& value) { value_ = value; }
  XMLNode* GetParent() const { return parent_; }

  // ---- queries ----
  uint32_t GetChildCount() const { return children_.GetCount(); }
  uint32_t GetAttributeCount() const { return attributes_.GetCount(); }
  XMLNode* GetChildAt(uint32_t index) const;
  XMLAttr* GetAttributeAt(uint32_t index) const;
  // Null name: the first child. Otherwise the first whose name equals it
  // (case-sensitive; "" matches only nameless children).
  XMLNode* GetChild(const char* name) const;
  // The next child of the parent after this one with that name; a null or
  // empty name takes the next child whatever its name.
  XMLNode* GetNextSibling(const char* name) const;
  XMLAttr* GetAttribute(const char* name) const;
  // With a name: null when the attribute is missing, else its value. Null
  // name: the node's own value.
  const char* GetAttributeValue(const char* name) const;

  // ---- changes ----
  // Appends a new attribute (no duplicate check); null when memory is refused.
  XMLAttr* AppendAttribute(const char* name, const char* value);
  // Appends a record made by XMLAttr::Create and takes it over; null for a
  // null record or one already held here.
  XMLAttr* AddAttribute(XMLAttr* attribute);
  bool RemoveAttribute(XMLAttr* attribute);
  bool RemoveAttributeAt(uint32_t index);

  // The operations that add children refuse (null) while this node holds a
  // value. A node added must be free: made by Create, without a parent, not
  // a document node, and not this node or one of its ancestors.
  XMLNode* AppendChild(const char* name, const char* value);
  XMLNode* AddChild(XMLNode* node);
  XMLNode* AppendChildCopy(const XMLNode* other);
  // A null reference, or one that is not a child, appends.
  XMLNode* InsertChildBefore(XMLNode* reference, XMLNode* node);
  XMLNode* InsertChildAfter(XMLNode* reference, XMLNode* node);
  XMLNode* InsertChildCopyBefore(XMLNode* reference, const XMLNode* other);
  XMLNode* InsertChildCopyAfter(XMLNode* reference, const XMLNode* other);
  bool RemoveChild(XMLNode* node);
  bool RemoveChildAt(uint32_t index);

  // Destroys every attribute, then every child.
  void Clear();
  // Becomes a deep copy of other (name, type, value when not only white,
  // attributes, children). This node keeps its own place in its tree.
  // False, with the node unchanged, when memory is refused.
  bool Copy(const XMLNode& other);

  // Reads one element of the document's text into this node: the position
  // after it, or null (the error, if any, is in info; null info: the
  // document's own).
  const char* Load(const char* text, XMLDoc* document, XMLParseInfo* info);

  // Replaces out by the text of node and its subtree.
  static void ToString(String& out, const XMLNode* node, XMLWriteOptions& options);

 private:
  friend class XMLParser;
  friend class XMLNodeWriter;
  friend class XMLDoc;

  // A detached deep copy of other (parent null), or null.
  static XMLNode* CreateCopy(const XMLNode& other);
  // Name, type, value (unless only white) and attributes of source.
  bool CopyFields(const XMLNode& source);
  // True when node may become a child of this one (see above).
  bool CanAdopt(const XMLNode* node) const;
  // Puts node at index among the children; false (node untouched) when
  // memory is refused.
  bool AdoptAt(uint32_t index, XMLNode* node);
  uint32_t IndexOfChild(const XMLNode* node) const;
  // Destroys the children without recursion: trees built by code may be
  // deeper than the stack.
  void DestroyChildren();
  void DestroyAttributes();

  String name_;
  uint16_t type_ = kElement;
  XMLNode* parent_ = nullptr;
  Array<XMLAttr*, kMemoryXML> attributes_;
  Array<XMLNode*, kMemoryXML> children_;
  String value_;
};

}  // namespace EngineCore
}  // namespace Mirovia
