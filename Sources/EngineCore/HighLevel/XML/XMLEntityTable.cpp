/*
 * Maps the five predefined XML characters to their references and back. Decode replaces each known
 * reference found at an ampersand, and Encode passes the text to the sink's encoder. Both build
 * the result in a sink before moving it to out, so in and out may be the same string.
 */
#include "HighLevel/XML/XMLEntityTable.h"

#include <cstring>

#include "HighLevel/XML/XMLTextSink.h"

namespace Mirovia {
namespace EngineCore {

namespace {

const XMLEntityTable::Row kDefaultRows[] = {
    {'&', "&amp;", 5}, {'"', "&quot;", 6}, {'\'', "&apos;", 6}, {'<', "&lt;", 4}, {'>', "&gt;", 4},
};

}  // namespace

XMLEntityTable* XMLEntityTable::GetDefault() {
  // The table is built once, on the first call, and shared afterwards.
  static XMLEntityTable table(kDefaultRows, sizeof(kDefaultRows) / sizeof(kDefaultRows[0]));
  return &table;
}

const XMLEntityTable::Row* XMLEntityTable::FindCharacter(char c) const {
  for (uint32_t i = 0; i < rowCount_; ++i) {
    if (rows_[i].character == c) return &rows_[i];
  }
  return nullptr;
}

const XMLEntityTable::Row* XMLEntityTable::FindReference(const char* text) const {
  for (uint32_t i = 0; i < rowCount_; ++i) {
    const Row& row = rows_[i];
    // Rows of length 0 never match; otherwise the text must begin with the row's whole reference.
    if (row.length != 0 && std::strncmp(text, row.reference, row.length) == 0) return &row;
  }
  return nullptr;
}

void XMLEntityTable::Decode(const XMLEntityTable* table, const String& in, String& out) {
  const char* text = in.GetBuffer();
  if (!table || !std::strchr(text, '&')) {
    if (&out != &in) out = in;
    return;
  }
  XMLTextSink sink;
  for (const char* p = text; *p;) {
    const Row* row = *p == '&' ? table->FindReference(p) : nullptr;
    if (row) {
      sink.Append(row->character);
      p += row->length;
    } else {
      // An ampersand that starts no known reference, as in &x;, is copied as it is.
      sink.Append(*p++);
    }
  }
  sink.MoveTo(out);
}

void XMLEntityTable::Encode(const XMLEntityTable* table, const String& in, String& out) {
  if (!table) {
    if (&out != &in) out = in;
    return;
  }
  XMLTextSink sink;
  sink.AppendEncoded(table, in.GetBuffer(), in.GetCharacterCount());
  sink.MoveTo(out);
}

}  // namespace EngineCore
}  // namespace Mirovia
