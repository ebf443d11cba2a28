#pragma once

#include <cstdint>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/String.h"

namespace Mirovia {
namespace EngineCore {

class XMLEntityTable;

// Text assembled piece by piece (the XML writer, entity coding). Strings
// are sized exactly, so appending to one repeatedly would copy it each
// time; the sink grows geometrically and makes the string once at the end.
class XMLTextSink {
 public:
  XMLTextSink() = default;
  XMLTextSink(const XMLTextSink&) = delete;
  XMLTextSink& operator=(const XMLTextSink&) = delete;

  void Append(char c) { Append(&c, 1); }
  void Append(const char* text);
  void Append(const char* bytes, uint32_t count);
  void Append(const String& text) { Append(text.GetBuffer(), text.GetCharacterCount()); }
  void AppendRepeated(char c, int32_t count);
  // Bytes with the table's characters replaced by their references.
  void AppendEncoded(const XMLEntityTable* table, const char* bytes, uint32_t count);

  // False once any growth was refused; the text is then incomplete.
  bool HasFailed() const { return failed_; }
  void MarkFailed() { failed_ = true; }
  uint32_t GetSize() const { return buffer_.GetSize(); }
  const char* GetData() const { return reinterpret_cast<const char*>(buffer_.GetData()); }

  // Replaces out by the text (empty after a failure); false after a failure.
  bool MoveTo(String& out);

 private:
  bool MakeRoom(uint32_t count);

  Buffer buffer_;
  bool failed_ = false;
};

}  // namespace EngineCore
}  // namespace Mirovia
