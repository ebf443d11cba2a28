#pragma once

#include <cstdint>

#include "HighLevel/XML/XMLEntityTable.h"

namespace Mirovia {
namespace EngineCore {

// How the writer lays out text. tabBase is the indentation depth the
// writer is at: it grows while the writer descends and is restored after.
struct XMLWriteOptions {
  bool newline = true;          // every node on a new line, indented by tabs
  bool encodeEntities = true;   // text and attribute values get references
  char valueQuote = '"';        // around non-empty attribute values
  XMLEntityTable* entities = XMLEntityTable::GetDefault();
  int32_t tabBase = 0;

  // The process-wide options of XMLDoc::ToString, XMLDoc::ToBuffer and the
  // script writer.
  static XMLWriteOptions& GetDefault();
};

inline XMLWriteOptions& GetDefaultXMLWriteOptions() { return XMLWriteOptions::GetDefault(); }

}  // namespace EngineCore
}  // namespace Mirovia
