#pragma once

#include <cstdint>

#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLParseInfo.h"
#include "LowLevel/Core/ProgressData.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class Buffer;

// An XML document: a document node whose children are the top-level nodes,
// the parse settings and the last parse error. Main thread only.
class XMLDoc : public ProgressData {
 public:
  XMLDoc();
  ~XMLDoc() override;
  XMLDoc(const XMLDoc&) = delete;
  XMLDoc& operator=(const XMLDoc&) = delete;

  void Clear() { documentNode_.Clear(); }
  bool IsEmpty() const { return documentNode_.GetChildCount() == 0; }
  XMLNode& GetDocumentNode() { return documentNode_; }
  const XMLNode& GetDocumentNode() const { return documentNode_; }
  // The first top-level element, or null.
  XMLNode* GetRootElement() const;
  // Replaces the tree by a deep copy of other's; false (tree unchanged)
  // when memory is refused.
  bool Copy(const XMLDoc& other);

  // False for a null or empty text. Otherwise the tree is replaced by the
  // parsed text; on failure it is left empty and the parse info keeps the
  // error.
  bool CreateFromString(const char* text);
  bool CreateFromString(const String& text) { return CreateFromString(text.GetBuffer()); }
  // Reads the file (file manager, packs, read hook, disk) in text mode and
  // parses it; false when it cannot be opened or is empty.
  bool CreateFromFile(const char* path);
  bool CreateFromFile(const String& path) { return CreateFromFile(path.GetBuffer()); }

  // The tree written with the default write options, without surrounding
  // line breaks and blanks. False while the parse info holds an error.
  bool ToString(String& out) const;
  // The same text appended to buffer (without a NUL).
  bool ToBuffer(Buffer& buffer) const;

  // Parses text into the tree (as its root and the nodes around it) with
  // info, or the document's own settings for null. The position after the
  // parsed part, or null on failure.
  const char* Parse(const char* text, XMLParseInfo* info = nullptr);

  XMLParseInfo& GetParseInfo() { return parseInfo_; }
  const XMLParseInfo& GetParseInfo() const { return parseInfo_; }
  // The text of the last parse and where that parse stopped; they point
  // into the caller's text and are valid only as long as it is.
  const char* GetSource() const { return source_; }
  const char* GetPosition() const { return position_; }

 private:
  friend class XMLParser;

  XMLNode documentNode_;
  const char* source_ = nullptr;
  XMLParseInfo parseInfo_;
  const char* position_ = nullptr;
};

}  // namespace EngineCore
}  // namespace Mirovia
