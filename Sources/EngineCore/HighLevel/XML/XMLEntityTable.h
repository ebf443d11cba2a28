#pragma once

#include <cstdint>

#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

// The named character references the XML text layer knows: only the five
// predefined ones. Numeric references are left alone both ways.
class XMLEntityTable {
 public:
  struct Row {
    char character;
    char reference[12];  // NUL-padded
    uint32_t length;
  };

  XMLEntityTable(const Row* rows, uint32_t rowCount) : rows_(rows), rowCount_(rowCount) {}

  // The process-wide table every parse info and write option points to.
  static XMLEntityTable* GetDefault();

  const Row* GetRows() const { return rows_; }
  uint32_t GetRowCount() const { return rowCount_; }

  // The row of a character, or null.
  const Row* FindCharacter(char c) const;
  // The row whose whole reference starts at text (case-sensitive), or null.
  const Row* FindReference(const char* text) const;

  // References become their characters; in and out may be the same string.
  // A null table copies in unchanged.
  static void Decode(const XMLEntityTable* table, const String& in, String& out);
  // The characters become their references; in and out may be the same.
  static void Encode(const XMLEntityTable* table, const String& in, String& out);

 private:
  const Row* rows_;
  uint32_t rowCount_;
};

}  // namespace EngineCore
}  // namespace Mirovia
