/*
 * Builds and edits a tree of XML nodes. Every node owns the attribute records and the child nodes
 * it points to, and each child keeps a link back to its parent. Nodes are raw blocks from the XML
 * memory category, constructed in place by Create and released by Destroy, whose destructor clears
 * the whole subtree. Children enter only through CanAdopt and AdoptAt, which set the parent link,
 * and they leave only by being destroyed. Deep copying and subtree destruction walk the tree with
 * child counts and parent links instead of recursion. Text is handed to XMLParser for reading and
 * to XMLNodeWriter for writing.
 */
#include "HighLevel/XML/XMLNode.h"

#include <cstring>
#include <new>
#include <utility>

#include "HighLevel/XML/XMLDoc.h"
#include "HighLevel/XML/XMLNodeWriter.h"
#include "HighLevel/XML/XMLParser.h"
#include "HighLevel/XML/XMLTextSink.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// A null name matches anything; otherwise exact bytes ("" only matches "").
bool NameMatches(const String& name, const char* wanted) {
  return !wanted || std::strcmp(name.GetBuffer(), wanted) == 0;
}

// Only space, tab, CR and LF count as white, so a copy drops a value such as " \r\n" but keeps one
// holding any other character.
bool HasNonWhite(const String& text) {
  for (const char* p = text.GetBuffer(); *p; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return true;
  }
  return false;
}

}  // namespace

XMLNode::XMLNode() = default;

XMLNode::~XMLNode() { Clear(); }

XMLNode* XMLNode::Create(const char* name, const char* value, uint16_t type) {
  void* block = MIROVIA_ALLOC(sizeof(XMLNode), kMemoryXML);
  if (!block) return nullptr;
  // The block is raw memory, so the node is constructed in place; Destroy undoes this with the
  // destructor and a free of the same size.
  XMLNode* node = new (block) XMLNode();
  node->name_ = name;
  node->value_ = value;
  node->type_ = type;
  return node;
}

void XMLNode::Destroy(XMLNode* node) {
  if (!node) return;
  // The destructor clears the attributes and the whole subtree but leaves the parent's array
  // alone, so a child must be taken out of that array first, as RemoveChildAt does.
  node->~XMLNode();
  Memory::Free(node, sizeof(XMLNode));
}

// ---------------------------------------------------------------------------
// Queries

XMLNode* XMLNode::GetChildAt(uint32_t index) const {
  return index < children_.GetCount() ? children_[index] : nullptr;
}

XMLAttr* XMLNode::GetAttributeAt(uint32_t index) const {
  return index < attributes_.GetCount() ? attributes_[index] : nullptr;
}

XMLNode* XMLNode::GetChild(const char* name) const {
  for (XMLNode* child : children_) {
    if (NameMatches(child->name_, name)) return child;
  }
  return nullptr;
}

XMLNode* XMLNode::GetNextSibling(const char* name) const {
  if (!parent_) return nullptr;
  const uint32_t count = parent_->children_.GetCount();
  const uint32_t index = parent_->IndexOfChild(this);
  if (index >= count) return nullptr;
  // An empty name becomes null here, so "" takes any next sibling, whereas GetChild with ""
  // matches only nameless children.
  const char* wanted = (name && *name) ? name : nullptr;
  for (uint32_t i = index + 1; i < count; ++i) {
    XMLNode* sibling = parent_->children_[i];
    if (NameMatches(sibling->name_, wanted)) return sibling;
  }
  return nullptr;
}

XMLAttr* XMLNode::GetAttribute(const char* name) const {
  for (XMLAttr* attribute : attributes_) {
    if (NameMatches(attribute->GetName(), name)) return attribute;
  }
  return nullptr;
}

const char* XMLNode::GetAttributeValue(const char* name) const {
  // A null name returns the node's own value rather than an attribute's.
  if (!name) return value_.GetBuffer();
  const XMLAttr* attribute = GetAttribute(name);
  return attribute ? attribute->GetValue().GetBuffer() : nullptr;
}

uint32_t XMLNode::IndexOfChild(const XMLNode* node) const {
  const uint32_t count = children_.GetCount();
  for (uint32_t i = 0; i < count; ++i) {
    if (children_[i] == node) return i;
  }
  return Array<XMLNode*>::kInvalidIndex;
}

// ---------------------------------------------------------------------------
// Attributes

XMLAttr* XMLNode::AppendAttribute(const char* name, const char* value) {
  XMLAttr* attribute = XMLAttr::Create(name, value);
  if (!attribute) return nullptr;
  // When the array cannot grow, the record made here is destroyed so that nothing is left without
  // an owner.
  if (attributes_.Add(attribute) == Array<XMLAttr*>::kInvalidIndex) {
    XMLAttr::Destroy(attribute);
    return nullptr;
  }
  return attribute;
}

XMLAttr* XMLNode::AddAttribute(XMLAttr* attribute) {
  if (!attribute) return nullptr;
  // Held twice, it would be destroyed twice.
  for (const XMLAttr* held : attributes_) {
    if (held == attribute) return nullptr;
  }
  if (attributes_.Add(attribute) == Array<XMLAttr*>::kInvalidIndex) return nullptr;
  return attribute;
}

bool XMLNode::RemoveAttribute(XMLAttr* attribute) {
  if (!attribute) return false;
  const uint32_t count = attributes_.GetCount();
  for (uint32_t i = 0; i < count; ++i) {
    // Only the first entry equal to the pointer is removed and destroyed.
    if (attributes_[i] == attribute) return RemoveAttributeAt(i);
  }
  return false;
}

bool XMLNode::RemoveAttributeAt(uint32_t index) {
  if (index >= attributes_.GetCount()) return false;
  XMLAttr* attribute = attributes_[index];
  // The entry leaves the array before the record is destroyed, so the array never holds a freed
  // pointer.
  attributes_.RemoveAt(index, 1);
  XMLAttr::Destroy(attribute);
  return true;
}

// ---------------------------------------------------------------------------
// Children

bool XMLNode::CanAdopt(const XMLNode* node) const {
  if (!node || !value_.IsEmpty()) return false;
  // A node with a parent is owned already; the document node is embedded
  // in its document; an ancestor would make the tree a cycle.
  if (node->parent_ || node->type_ == kDocument) return false;
  // Walks from this node up to the root; adopting a node into its own grandchild, for example,
  // meets that node on the walk and is refused.
  for (const XMLNode* ancestor = this; ancestor; ancestor = ancestor->parent_) {
    if (ancestor == node) return false;
  }
  return true;
}

bool XMLNode::AdoptAt(uint32_t index, XMLNode* node) {
  if (!children_.InsertAt(index, node)) return false;
  // The parent link is set only after the insert succeeds, so on failure the node stays free and
  // the caller still owns it.
  node->parent_ = this;
  return true;
}

XMLNode* XMLNode::AppendChild(const char* name, const char* value) {
  if (!value_.IsEmpty()) return nullptr;
  XMLNode* node = Create(name, value);
  if (!node) return nullptr;
  // The new node belongs to this one only once it is adopted; if the insert fails it is destroyed
  // here.
  if (!AdoptAt(children_.GetCount(), node)) {
    Destroy(node);
    return nullptr;
  }
  return node;
}

XMLNode* XMLNode::AddChild(XMLNode* node) {
  if (!CanAdopt(node) || !AdoptAt(children_.GetCount(), node)) return nullptr;
  return node;
}

XMLNode* XMLNode::AppendChildCopy(const XMLNode* other) {
  if (!other || !value_.IsEmpty()) return nullptr;
  XMLNode* copy = CreateCopy(*other);
  if (!copy) return nullptr;
  if (!AdoptAt(children_.GetCount(), copy)) {
    Destroy(copy);
    return nullptr;
  }
  return copy;
}

XMLNode* XMLNode::InsertChildBefore(XMLNode* reference, XMLNode* node) {
  if (!value_.IsEmpty()) return nullptr;
  // A null reference, or one that is not among the children, falls back to AddChild, which appends
  // with the same adoption checks.
  const uint32_t index = reference ? IndexOfChild(reference) : Array<XMLNode*>::kInvalidIndex;
  if (index == Array<XMLNode*>::kInvalidIndex) return AddChild(node);
  if (!CanAdopt(node) || !AdoptAt(index, node)) return nullptr;
  return node;
}

XMLNode* XMLNode::InsertChildAfter(XMLNode* reference, XMLNode* node) {
  if (!value_.IsEmpty()) return nullptr;
  const uint32_t index = reference ? IndexOfChild(reference) : Array<XMLNode*>::kInvalidIndex;
  if (index == Array<XMLNode*>::kInvalidIndex) return AddChild(node);
  // After means the slot behind the reference: a reference at index 2 puts the node at index 3.
  if (!CanAdopt(node) || !AdoptAt(index + 1, node)) return nullptr;
  return node;
}

XMLNode* XMLNode::InsertChildCopyBefore(XMLNode* reference, const XMLNode* other) {
  if (!other || !value_.IsEmpty()) return nullptr;
  XMLNode* copy = CreateCopy(*other);
  if (!copy) return nullptr;
  // The copy is detached and has no parent, so it passes CanAdopt; if the insert is refused, the
  // copy is destroyed here and the caller gets null.
  if (!InsertChildBefore(reference, copy)) {
    Destroy(copy);
    return nullptr;
  }
  return copy;
}

XMLNode* XMLNode::InsertChildCopyAfter(XMLNode* reference, const XMLNode* other) {
  if (!other || !value_.IsEmpty()) return nullptr;
  XMLNode* copy = CreateCopy(*other);
  if (!copy) return nullptr;
  if (!InsertChildAfter(reference, copy)) {
    Destroy(copy);
    return nullptr;
  }
  return copy;
}

bool XMLNode::RemoveChild(XMLNode* node) {
  if (!node) return false;
  // A node that is not a child gives kInvalidIndex, which the bounds check in RemoveChildAt turns
  // into false.
  return RemoveChildAt(IndexOfChild(node));
}

bool XMLNode::RemoveChildAt(uint32_t index) {
  if (index >= children_.GetCount()) return false;
  XMLNode* node = children_[index];
  children_.RemoveAt(index, 1);
  Destroy(node);
  return true;
}

void XMLNode::DestroyAttributes() {
  for (XMLAttr* attribute : attributes_) XMLAttr::Destroy(attribute);
  attributes_.RemoveAll(true, true);
}

void XMLNode::DestroyChildren() {
  // Walks down to a leaf, destroys it, climbs back to its parent: no
  // recursion and no extra memory.
  XMLNode* current = this;
  for (;;) {
    if (!current->children_.IsEmpty()) {
      // Always descending to the last child lets each leaf be taken off the end of its parent's
      // array without shifting. For a node a with children b and c, c is destroyed first, then b,
      // and the loop ends back at a.
      current = current->children_[current->children_.GetCount() - 1];
      continue;
    }
    if (current == this) break;
    XMLNode* parent = current->parent_;
    parent->children_.RemoveAt(parent->children_.GetCount() - 1, 1);
    // current is a leaf here, so the DestroyChildren run by its destructor returns at once and the
    // call never nests more than one level deep.
    Destroy(current);
    current = parent;
  }
  children_.RemoveAll(true, true);
}

void XMLNode::Clear() {
  DestroyAttributes();
  DestroyChildren();
}

// Appends to whatever attributes this node already has, so it is called only on freshly created
// nodes; a failed append returns false and leaves a partial copy for the caller to destroy.
bool XMLNode::CopyFields(const XMLNode& source) {
  name_ = source.name_;
  type_ = source.type_;
  if (HasNonWhite(source.value_)) value_ = source.value_;
  for (const XMLAttr* attribute : source.attributes_) {
    if (!AppendAttribute(attribute->GetName().GetBuffer(), attribute->GetValue().GetBuffer())) return false;
  }
  return true;
}

XMLNode* XMLNode::CreateCopy(const XMLNode& other) {
  XMLNode* root = Create();
  if (!root) return nullptr;
  bool ok = root->CopyFields(other);
  // Depth-first without a stack: the number of children a copy already has
  // is the index of the next source child to copy, and the parent links
  // lead back up on both sides.
  const XMLNode* source = &other;
  XMLNode* copy = root;
  while (ok) {
    // Trace: if other has children x and y, the root copy starts with 0 children, so x is copied
    // and the walk descends into it. x has no children, so the walk climbs back. The root copy now
    // has 1 child, so y is copied next.
    const uint32_t next = copy->children_.GetCount();
    if (next < source->children_.GetCount()) {
      XMLNode* child = Create();
      // Destroy ignores a null child, and a child that failed adoption is still free, so in either
      // case nothing is left half attached.
      if (!child || !copy->AdoptAt(next, child)) {
        Destroy(child);
        ok = false;
        break;
      }
      source = source->children_[next];
      copy = child;
      ok = copy->CopyFields(*source);
      continue;
    }
    // The walk ends when the climb reaches the source root; parent links above other are never
    // followed.
    if (source == &other) break;
    source = source->parent_;
    copy = copy->parent_;
  }
  if (!ok) {
    // Any partial subtree already built hangs under root, so this one call frees all of it.
    Destroy(root);
    return nullptr;
  }
  return root;
}

bool XMLNode::Copy(const XMLNode& other) {
  // The copy is made before this node is cleared, so a failure leaves this node unchanged, and
  // copying from a node inside this very subtree still reads intact data.
  XMLNode* copy = CreateCopy(other);
  if (!copy) return false;
  Clear();
  name_ = copy->name_;
  type_ = copy->type_;
  value_ = copy->value_;
  // Moving the arrays hands over ownership of the copied attributes and children; this node's
  // parent_ is not touched, so it keeps its place in its tree.
  attributes_ = std::move(copy->attributes_);
  children_ = std::move(copy->children_);
  // The moved children still point at the temporary copy and must be relinked before that copy is
  // destroyed.
  for (XMLNode* child : children_) child->parent_ = this;
  Destroy(copy);
  return true;
}

// ---------------------------------------------------------------------------
// Text

const char* XMLNode::Load(const char* text, XMLDoc* document, XMLParseInfo* info) {
  if (!text || !document) return nullptr;
  // A null info makes the parse record into the document's own parse info; only a single element
  // is read, not a whole document.
  return XMLParser(*document, info ? *info : document->GetParseInfo(), text).LoadElement(*this, text);
}

void XMLNode::ToString(String& out, const XMLNode* node, XMLWriteOptions& options) {
  XMLTextSink sink;
  // A null node leaves the sink empty, so out receives empty text.
  if (node) XMLNodeWriter::Write(sink, *node, options);
  sink.MoveTo(out);
}

}  // namespace EngineCore
}  // namespace Mirovia
