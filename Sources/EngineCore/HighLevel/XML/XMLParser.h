#pragma once

#include <cstdint>

#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class XMLDoc;
class XMLNode;
struct XMLParseInfo;

// One parse of a NUL-terminated byte text into a document's tree: a small
// tolerant reader that records the first error in the parse info. It never
// reads past the terminating NUL, and element nesting is bounded by the
// parse info's maxDepth (the only recursion is one call per element level).
class XMLParser {
 public:
  XMLParser(XMLDoc& document, XMLParseInfo& info, const char* text);
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // The whole document: the root element and the special nodes around it.
  // The position after them, or null.
  const char* ParseDocument();
  // One element from position into node: the position after it, or null.
  const char* LoadElement(XMLNode& node, const char* position);

 private:
  // Processing instructions, comments, CDATA sections and DOCTYPE
  // declarations in front of position. stopped: a node was filed into an
  // enclosing element, whose loop goes on after it.
  const char* ReadOtherNodes(const char* position, XMLNode& element, bool& stopped, bool& readAny);
  // Attributes up to '/' or '>' (or up to limit when not null).
  const char* ReadAttributes(const char* position, const char* limit, XMLNode& node);
  // [start, end) with tabs, CR and LF stripped from both ends (blanks too
  // with trimValue); empty when only blanks remain.
  void TakeText(const char* start, const char* end, String& out) const;
  // TakeText, then the references decoded when the settings ask for it.
  void TakeValue(const char* start, const char* end, String& out) const;
  const char* FindDocTypeEnd(const char* position) const;
  // Records the first error: prefix + argument + suffix.
  void Fail(const char* where, int32_t code, const char* prefix, const char* argument, const char* suffix);

  XMLDoc& document_;
  XMLParseInfo& info_;
  const char* text_;
  uint32_t depth_ = 0;
};

}  // namespace EngineCore
}  // namespace Mirovia
