/*
 * Wraps a document node with parsing and writing. Parsing runs an XMLParser built on this document
 * and a parse info. Writing runs the node writer into a text sink with the default options and
 * trims blanks at both ends before copying the text out. CreateFromFile reads the file into a
 * string for CreateFromString, which clears the tree before parsing and again on failure.
 */
#include "HighLevel/XML/XMLDoc.h"

#include <cstring>

#include "HighLevel/XML/XMLNodeWriter.h"
#include "HighLevel/XML/XMLParser.h"
#include "HighLevel/XML/XMLTextSink.h"
#include "HighLevel/XML/XMLWriteOptions.h"
#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/File.h"

namespace Mirovia {
namespace EngineCore {

namespace {

// Matches a space or any of tab, line feed, vertical tab, form feed and carriage return.
inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The written tree without the line break the writer puts first (and any
// blanks at either end): [start, end) of the sink's text.
bool WriteTrimmed(const XMLNode& documentNode, XMLTextSink& sink, const char*& start, const char*& end) {
  XMLNodeWriter::Write(sink, documentNode, GetDefaultXMLWriteOptions());
  if (sink.HasFailed()) return false;
  start = sink.GetData();
  end = start + sink.GetSize();
  // A sink holding no data gives an empty range instead of null pointers.
  if (!start) {
    start = end = "";
    return true;
  }
  while (start < end && IsBlank(*start)) ++start;
  while (end > start && IsBlank(end[-1])) --end;
  return true;
}

}  // namespace

XMLDoc::XMLDoc() { documentNode_.SetType(XMLNode::kDocument); }

XMLDoc::~XMLDoc() = default;

XMLNode* XMLDoc::GetRootElement() const {
  for (uint32_t i = 0; i < documentNode_.GetChildCount(); ++i) {
    XMLNode* child = documentNode_.GetChildAt(i);
    if (child->GetType() == XMLNode::kElement) return child;
  }
  return nullptr;
}

bool XMLDoc::Copy(const XMLDoc& other) {
  // Copying a document onto itself succeeds without touching the tree.
  if (&other == this) return true;
  return documentNode_.Copy(other.documentNode_);
}

bool XMLDoc::CreateFromString(const char* text) {
  if (!text || !*text) return false;
  Clear();
  if (Parse(text, nullptr)) return true;
  Clear();
  return false;
}

bool XMLDoc::CreateFromFile(const char* path) {
  Clear();
  if (!path) return false;
  File file;
  if (!file.OpenForReading(String(path), false)) return false;
  String text;
  if (file.GetSize() != 0) {
    // Text stops at the first NUL, as the parser would.
    const char* data = reinterpret_cast<const char*>(file.GetData());
    const void* nul = std::memchr(data, 0, file.GetSize());
    // For example, a 10-byte file with a NUL at offset 4 gives a 4-character text.
    const uint32_t length = nul ? static_cast<uint32_t>(static_cast<const char*>(nul) - data) : file.GetSize();
    text.AppendData(length, data);
  }
  file.Close();
  if (text.IsEmpty()) return false;
  return CreateFromString(text);
}

bool XMLDoc::ToString(String& out) const {
  // The write is refused when the document's own parse info records an error.
  if (parseInfo_.errorOccurred) return false;
  XMLTextSink sink;
  const char* start = nullptr;
  const char* end = nullptr;
  if (!WriteTrimmed(documentNode_, sink, start, end)) return false;
  out.Empty();
  if (end > start) out.AppendData(static_cast<uint32_t>(end - start), start);
  // Returns false when out did not receive the whole trimmed text.
  return out.GetCharacterCount() == static_cast<uint32_t>(end - start);
}

bool XMLDoc::ToBuffer(Buffer& buffer) const {
  if (parseInfo_.errorOccurred) return false;
  XMLTextSink sink;
  const char* start = nullptr;
  const char* end = nullptr;
  if (!WriteTrimmed(documentNode_, sink, start, end)) return false;
  return buffer.AppendBytes(static_cast<uint32_t>(end - start), start);
}

const char* XMLDoc::Parse(const char* text, XMLParseInfo* info) {
  // A null info makes the parse use the document's own parse info.
  XMLParseInfo& settings = info ? *info : parseInfo_;
  return XMLParser(*this, settings, text).ParseDocument();
}

}  // namespace EngineCore
}  // namespace Mirovia
