/*
 * Reads XML text into XMLNode trees for a document by recursive descent. ParseDocument reads one
 * root element with LoadElement, then any trailing processing instructions, comments, CDATA and
 * DOCTYPE nodes with ReadOtherNodes. LoadElement calls itself for each child, counting nesting in
 * depth_ against the limit in the parse info. Comments, CDATA and DOCTYPE nodes are attached to
 * the parent of the element being read, or to the document node, while processing instructions
 * always go to the document node. Each step returns null on failure, Fail records only the first
 * error, and callers destroy any node they have not yet adopted.
 */
#include "HighLevel/XML/XMLParser.h"

#include <cstring>

#include "HighLevel/XML/XMLDoc.h"
#include "HighLevel/XML/XMLEntityTable.h"
#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLParseInfo.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Blanks are skipped between tokens: codes 9 to 13 and 32.
inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Tabs, CR and LF are what a taken text loses at both ends.
inline bool IsLineSpace(char c) { return c == '\t' || c == '\r' || c == '\n'; }

// A null limit means the text is read up to its NUL.
inline bool Within(const char* p, const char* limit) { return !limit || p < limit; }

const char* SkipBlanks(const char* p, const char* limit = nullptr) {
  while (Within(p, limit) && IsBlank(*p)) ++p;
  return p;
}

const char* EndOfText(const char* p) {
  while (*p) ++p;
  return p;
}

// Plain loops rather than strchr/strstr: those may measure the whole rest
// of the text on every call, which makes a large document quadratic.
const char* FindChar(const char* p, char c) {
  for (; *p; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

const char* FindText(const char* p, const char* text) {
  const size_t length = std::strlen(text);
  for (; *p; ++p) {
    if (std::strncmp(p, text, length) == 0) return p;
  }
  return nullptr;
}

// ASCII letters compared without case; the prefix has no NUL before its end.
bool StartsWithNoCase(const char* p, const char* prefix) {
  for (; *prefix; ++p, ++prefix) {
    char a = *p;
    char b = *prefix;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;  // also stops at the text's NUL
  }
  return true;
}

// The first c from p; the character after an escape character never ends
// the search. Null at the end of the text (or at limit).
const char* FindEscaped(const char* p, char c, char escape, const char* limit = nullptr) {
  while (*p && Within(p, limit)) {
    if (escape && *p == escape) {
      // An escape character just before the NUL ends the search without a match.
      if (!p[1]) return nullptr;
      p += 2;
      continue;
    }
    if (*p == c) return p;
    ++p;
  }
  return nullptr;
}

const char* FindEscaped(const char* p, const char* text, char escape) {
  const size_t length = std::strlen(text);
  while (*p) {
    if (escape && *p == escape) {
      if (!p[1]) return nullptr;
      p += 2;
      continue;
    }
    if (std::strncmp(p, text, length) == 0) return p;
    ++p;
  }
  return nullptr;
}

void AssignBytes(String& out, const char* start, const char* end) {
  out.Empty();
  // When end is not after start, out stays empty.
  if (end > start) out.AppendData(static_cast<uint32_t>(end - start), start);
}

bool EqualsBytes(const String& name, const char* start, const char* end) {
  const size_t length = static_cast<size_t>(end - start);
  // The lengths are compared first, so memcmp never reads past the end of the name.
  return name.GetCharacterCount() == length && std::memcmp(name.GetBuffer(), start, length) == 0;
}

bool HasNonWhite(const String& text) {
  for (const char* p = text.GetBuffer(); *p; ++p) {
    if (*p != ' ' && !IsLineSpace(*p)) return true;
  }
  return false;
}

bool IsNestedInElement(const XMLNode& node) {
  // True only under a real element; the root's parent is the document node.
  return node.GetParent() && node.GetParent()->GetType() != XMLNode::kDocument;
}

}  // namespace

XMLParser::XMLParser(XMLDoc& document, XMLParseInfo& info, const char* text)
    : document_(document), info_(info), text_(text) {}

void XMLParser::Fail(const char* where, int32_t code, const char* prefix, const char* argument, const char* suffix) {
  // Only the first error is kept; later calls change nothing.
  if (info_.errorOccurred) return;
  info_.errorOccurred = true;
  info_.errorPointer = where;
  // The offset counts bytes from the start of the text given to the parser.
  info_.errorOffset = static_cast<int32_t>(where - text_);
  info_.errorCode = code;
  String message(prefix);
  message += argument;
  message += suffix;
  info_.errorText = message;
}

void XMLParser::TakeText(const char* start, const char* end, String& out) const {
  while (start < end && IsLineSpace(*start)) ++start;
  while (end > start && IsLineSpace(end[-1])) --end;
  // Tab, CR and LF are removed from both ends, and text that is then all blanks becomes empty.
  // With trimValue, other blanks are stripped too: "\n  hi \n" gives "  hi ", or "hi" with
  // trimValue set.
  const char* p = start;
  while (p < end && IsBlank(*p)) ++p;
  if (p == end) {
    out.Empty();
    return;
  }
  if (info_.trimValue) {
    start = p;
    while (end > start && IsBlank(end[-1])) --end;
  }
  AssignBytes(out, start, end);
}

void XMLParser::TakeValue(const char* start, const char* end, String& out) const {
  TakeText(start, end, out);
  // References are decoded after trimming, and the result is written back into the same string.
  if (info_.entityValue && info_.entities) XMLEntityTable::Decode(info_.entities, out, out);
}

const char* XMLParser::ParseDocument() {
  info_.ResetError();
  document_.source_ = text_;
  document_.position_ = nullptr;
  depth_ = 0;
  if (!text_) return nullptr;

  XMLNode& documentNode = document_.documentNode_;
  XMLNode* root = XMLNode::Create();
  if (!root) return nullptr;
  // The parent link is set before loading so that special nodes ahead of the root go to the
  // document node, and text after them is not treated as nested.
  root->parent_ = &documentNode;
  const char* position = LoadElement(*root, text_);
  // Text holding nothing but an end tag or special nodes has no root.
  if (position && root->name_.IsEmpty()) {
    // Input holding only special nodes or an end tag loads with an empty name, so it is rejected
    // here.
    Fail(text_, XMLParseInfo::kErrorSyntax, "Root element", "", " expected.");
    position = nullptr;
  }
  if (!position) {
    XMLNode::Destroy(root);
    return nullptr;
  }
  if (!documentNode.AdoptAt(documentNode.children_.GetCount(), root)) {
    XMLNode::Destroy(root);
    return nullptr;
  }
  bool stopped = false;
  bool readAny = false;
  // The root's parent is the document node, so the nodes after the root are attached there, and
  // the read does not stop after the first one.
  position = ReadOtherNodes(position, *root, stopped, readAny);
  if (!position) {
    // RemoveChild also destroys the root, undoing everything parsed into it.
    documentNode.RemoveChild(root);
    return nullptr;
  }
  document_.position_ = position;
  return position;
}

const char* XMLParser::LoadElement(XMLNode& node, const char* p) {
  // The node is emptied first, so loading into a node that has content replaces that content.
  node.Clear();
  for (;;) {
    const char* open = FindChar(p, '<');
    if (!open) {
      Fail(EndOfText(p), XMLParseInfo::kErrorSyntax, "'", "<", "' not found.");
      return nullptr;
    }
    p = open;
    // An end tag belongs to the caller.
    if (p[1] == '/') return p;
    bool stopped = false;
    bool readAny = false;
    const char* next = ReadOtherNodes(p, node, stopped, readAny);
    if (!next) return nullptr;
    // Inside an element, ReadOtherNodes stops after one special node, which went to the parent;
    // this node keeps an empty name, and the caller discards it.
    if (stopped) return next;
    // No special node was read, so p is at the '<' of an element tag.
    if (!readAny) break;
    p = next;
    // Text after a processing instruction goes to the enclosing element.
    if (*p != '<' && IsNestedInElement(node)) return p;
  }

  const char* nameStart = p + 1;
  const char* nameEnd = nameStart;
  while (*nameEnd && !IsBlank(*nameEnd) && *nameEnd != '/' && *nameEnd != '>') ++nameEnd;
  if (!*nameEnd) {
    Fail(p, XMLParseInfo::kErrorSyntax, "'", ">", "' not found.");
    return nullptr;
  }
  AssignBytes(node.name_, nameStart, nameEnd);
  // With maxDepth 256, the root is read at depth_ 0, and an element at depth_ 256 (the 257th
  // level) fails; any setting is capped at kMaxDepthLimit.
  if (depth_ >= info_.GetEffectiveMaxDepth()) {
    Fail(p, XMLParseInfo::kErrorTooDeep, "", node.name_.GetBuffer(), " is nested too deeply.");
    return nullptr;
  }

  // ReadAttributes returns the '/' or '>' that ends the tag, or null once the error is recorded.
  const char* q = ReadAttributes(nameEnd, nullptr, node);
  if (!q || !*q) return nullptr;
  if (*q == '/') {
    if (q[1] == '>') return q + 2;
    Fail(q, XMLParseInfo::kErrorNotClosed, "", node.name_.GetBuffer(), " is not closed.");
    return nullptr;
  }

  // After '>': the text up to the first child or the end tag.
  ++q;
  // The backslash is fixed here rather than taken from escapeChar, so a backslash-escaped '<'
  // stays in the text.
  const char* open = FindEscaped(q, '<', '\\');
  if (!open) {
    Fail(p, XMLParseInfo::kErrorNotClosed, "", node.name_.GetBuffer(), " is not closed.");
    return nullptr;
  }
  String text;
  TakeValue(q, open, text);
  if (HasNonWhite(text)) node.value_ = text;
  p = open;

  for (;;) {
    if (!*p) return p;

    XMLNode* child = XMLNode::Create();
    if (!child) return nullptr;
    // The parent link is set before loading, so special nodes found inside the child attach to
    // this node, and depth_ counts the child's level.
    child->type_ = node.type_;
    child->parent_ = &node;
    ++depth_;
    const char* after = LoadElement(*child, p);
    --depth_;
    // A null result, or one at the end of the text, means the child failed; it was never adopted,
    // so it is destroyed here.
    if (!after || !*after) {
      XMLNode::Destroy(child);
      return nullptr;
    }
    if (child->name_.IsEmpty()) {
      // Nothing but an end tag or a special node was there.
      XMLNode::Destroy(child);
    } else if (!node.AdoptAt(node.children_.GetCount(), child)) {
      XMLNode::Destroy(child);
      return nullptr;
    }
    p = after;

    if (p[0] == '<' && p[1] == '/') {
      const char* endStart = SkipBlanks(p + 2);
      const char* endEnd = endStart;
      while (*endEnd && !IsBlank(*endEnd) && *endEnd != '>') ++endEnd;
      if (!*endEnd) {
        Fail(p, XMLParseInfo::kErrorNotClosed, "", node.name_.GetBuffer(), " is not closed.");
        return nullptr;
      }
      // Names are compared as exact bytes; for </a> the position after '>' is returned.
      if (EqualsBytes(node.name_, endStart, endEnd)) return endEnd + 1;
      // forceParse skips the mismatched end tag and goes on reading children of this node.
      if (info_.forceParse) {
        p = endEnd + 1;
        continue;
      }
      Fail(p, XMLParseInfo::kErrorSyntax, "", node.name_.GetBuffer(), " is not closed.");
      return nullptr;
    }
    // Text between children is taken only while no value is set. In <a> <b/>x<c/>y</a> the value
    // becomes x, and y is skipped when the next child is searched for from it.
    if (node.value_.IsEmpty() && *p != '<') {
      open = FindEscaped(p, '<', '\\');
      if (!open) {
        Fail(p, XMLParseInfo::kErrorNotClosed, "", node.name_.GetBuffer(), " is not closed.");
        return nullptr;
      }
      TakeValue(p, open, text);
      if (HasNonWhite(text)) node.value_ = text;
      p = open;
    }
  }
}

// For <!DOCTYPE r [<!ENTITY e ">">]>, the quoted '>' and the declaration's own '>' lie inside the
// brackets, so the end found is the last '>'.
const char* XMLParser::FindDocTypeEnd(const char* p) const {
  const char escape = info_.escapeChar;
  for (; *p; ++p) {
    if (escape && *p == escape) {
      if (!p[1]) return nullptr;
      ++p;
      continue;
    }
    if (*p == '>') return p;
    if (*p != '[') continue;
    // An internal subset holds '>' of its own declarations: it runs to its
    // ']', past quoted literals and comments.
    for (++p;; ++p) {
      if (!*p) return nullptr;
      if (*p == '"' || *p == '\'') {
        p = FindChar(p + 1, *p);
        if (!p) return nullptr;
      } else if (std::strncmp(p, "<!--", 4) == 0) {
        p = FindText(p + 4, "-->");
        if (!p) return nullptr;
        // This lands on the '>' of "-->", which the loop's step then passes.
        p += 2;
      } else if (*p == ']') {
        break;
      }
    }
  }
  return nullptr;
}

const char* XMLParser::ReadOtherNodes(const char* p, XMLNode& element, bool& stopped, bool& readAny) {
  XMLNode& documentNode = document_.documentNode_;
  // Special nodes go to the parent of the element being read; for the root, that parent is the
  // document node.
  XMLNode* target = element.parent_ ? element.parent_ : &documentNode;
  const bool targetIsElement = target->type_ != XMLNode::kDocument;
  const char escape = info_.escapeChar;

  for (;;) {
    p = SkipBlanks(p);
    if (p[0] != '<') return p;

    if (p[1] == '?') {
      const char* end = FindEscaped(p + 2, "?>", escape);
      if (!end) {
        Fail(p, XMLParseInfo::kErrorSyntax, "", "?>", " expected.");
        return nullptr;
      }
      const char* nameEnd = p + 2;
      while (nameEnd < end && !IsBlank(*nameEnd) && *nameEnd != '?' && *nameEnd != '>') ++nameEnd;
      XMLNode* instruction = XMLNode::Create(nullptr, nullptr, XMLNode::kProcessingInstruction);
      if (!instruction) return nullptr;
      AssignBytes(instruction->name_, p + 2, nameEnd);
      // A processing instruction's attributes are read only up to its "?>". The instruction is
      // attached to the document node even when found inside an element, and reading goes on after
      // it without stopping.
      if (!ReadAttributes(nameEnd, end, *instruction) ||
          !documentNode.AdoptAt(documentNode.children_.GetCount(), instruction)) {
        XMLNode::Destroy(instruction);
        return nullptr;
      }
      readAny = true;
      p = end + 2;
      continue;
    }

    const char* contentStart = nullptr;
    const char* contentEnd = nullptr;
    const char* next = nullptr;
    uint16_t type = 0;
    const char* name = nullptr;
    // Prefixes are compared without case, so <!doctype is recognised as well.
    if (StartsWithNoCase(p, "<!--")) {
      contentStart = p + 4;
      contentEnd = FindEscaped(contentStart, "-->", escape);
      if (!contentEnd) {
        Fail(p, XMLParseInfo::kErrorSyntax, "", "-->", " expected.");
        return nullptr;
      }
      next = contentEnd + 3;
      type = XMLNode::kComment;
      name = XMLNode::kCommentName;
    } else if (StartsWithNoCase(p, "<![CDATA[")) {
      contentStart = p + 9;
      contentEnd = FindEscaped(contentStart, "]]>", escape);
      if (!contentEnd) {
        Fail(p, XMLParseInfo::kErrorSyntax, "", "]]>", " expected.");
        return nullptr;
      }
      next = contentEnd + 3;
      type = XMLNode::kCDATA;
      name = XMLNode::kCDATAName;
    } else if (StartsWithNoCase(p, "<!DOCTYPE")) {
      contentStart = p + 9;
      contentEnd = FindDocTypeEnd(contentStart);
      if (!contentEnd) {
        Fail(p, XMLParseInfo::kErrorSyntax, "", ">", " expected.");
        return nullptr;
      }
      next = contentEnd + 1;
      type = XMLNode::kDocType;
      name = XMLNode::kDocTypeName;
    } else {
      return p;
    }

    XMLNode* special = XMLNode::Create(name, nullptr, type);
    if (!special) return nullptr;
    // Special-node content is trimmed but not decoded.
    TakeText(contentStart, contentEnd, special->value_);
    if (!target->AdoptAt(target->children_.GetCount(), special)) {
      XMLNode::Destroy(special);
      return nullptr;
    }
    readAny = true;
    p = next;
    // Inside an element, only one special node is read per call, so the caller can resume text and
    // children in order.
    if (targetIsElement) {
      stopped = true;
      return p;
    }
  }
}

const char* XMLParser::ReadAttributes(const char* p, const char* limit, XMLNode& node) {
  for (;;) {
    p = SkipBlanks(p, limit);
    // With a limit, reaching it ends the attributes, and the limit itself is returned.
    if (limit && p >= limit) return limit;
    if (!*p) return nullptr;
    if (*p == '/' || *p == '>') return p;

    const char* nameStart = p;
    while (*p && Within(p, limit) && !IsBlank(*p) && *p != '=' && *p != '>' && *p != '/') ++p;
    if (!*p) {
      Fail(nameStart, XMLParseInfo::kErrorAttribute, "", node.name_.GetBuffer(), " has an attribute without value.");
      return nullptr;
    }
    XMLAttr* attribute = XMLAttr::Create(nullptr, nullptr);
    if (!attribute) return nullptr;
    String name;
    AssignBytes(name, nameStart, p);
    attribute->SetName(name);
    // The attribute is added before its value is read, so a name without '=' keeps an empty value,
    // as b does in <a b>.
    if (node.attributes_.Add(attribute) == Array<XMLAttr*>::kInvalidIndex) {
      XMLAttr::Destroy(attribute);
      return nullptr;
    }

    const char* q = SkipBlanks(p, limit);
    if (!Within(q, limit) || *q != '=') {
      p = q;
      continue;
    }
    q = SkipBlanks(q + 1, limit);
    const char* valueStart;
    const char* valueEnd;
    if (Within(q, limit) && (*q == '"' || *q == '\'')) {
      valueStart = q + 1;
      // A quoted value ends at the next unescaped copy of the same quote; the escape is fixed to a
      // backslash here too.
      valueEnd = FindEscaped(valueStart, *q, '\\', limit);
      if (!valueEnd) {
        Fail(q, XMLParseInfo::kErrorAttribute, "End of \"", name.GetBuffer(), "\" value not found.");
        return nullptr;
      }
      p = valueEnd + 1;
    } else {
      valueStart = q;
      valueEnd = q;
      // An unquoted value ends at a blank or '>', not at '/', and a backslash carries the next
      // character into the value.
      while (*valueEnd && Within(valueEnd, limit) && !IsBlank(*valueEnd) && *valueEnd != '>') {
        if (*valueEnd == '\\') {
          ++valueEnd;
          if (!*valueEnd) break;
        }
        ++valueEnd;
      }
      if (!*valueEnd) {
        Fail(q, XMLParseInfo::kErrorAttribute, "End of \"", name.GetBuffer(), "\" value not found.");
        return nullptr;
      }
      // A value inside a processing instruction is cut at the instruction's end.
      if (limit && valueEnd > limit) valueEnd = limit;
      p = valueEnd;
    }
    TakeValue(valueStart, valueEnd, attribute->GetMutableValue());
  }
}

}  // namespace EngineCore
}  // namespace Mirovia
