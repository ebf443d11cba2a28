/*
 * Collects bytes in a growing buffer and copies them into a String in one step. Every append goes
 * through MakeRoom, which sets a failure flag that stays set, so nothing more is added after the
 * first refused growth. AppendEncoded copies the runs between table characters and puts each
 * character's reference in its place.
 */
#include "HighLevel/XML/XMLTextSink.h"

#include <cstring>

#include "HighLevel/XML/XMLEntityTable.h"

namespace Mirovia {
namespace EngineCore {

bool XMLTextSink::MakeRoom(uint32_t count) {
  // Once failed, every later piece is dropped, so the text ends before the first refused piece.
  if (failed_) return false;
  // Summed in 64 bits so a count near the 32-bit limit cannot wrap. For example, a size of
  // 4294967000 plus 400 gives 4294967400, which is refused.
  const uint64_t needed = uint64_t(buffer_.GetSize()) + count;
  // Strings cannot hold more than 32 bits of length (the NUL included).
  if (needed >= UINT32_MAX || !buffer_.ReserveGrowing(needed, 256)) failed_ = true;
  return !failed_;
}

void XMLTextSink::Append(const char* text) {
  if (text) Append(text, static_cast<uint32_t>(std::strlen(text)));
}

void XMLTextSink::Append(const char* bytes, uint32_t count) {
  if (count == 0 || !bytes || !MakeRoom(count)) return;
  buffer_.AppendBytes(count, bytes);
}

void XMLTextSink::AppendRepeated(char c, int32_t count) {
  if (count <= 0 || !MakeRoom(static_cast<uint32_t>(count))) return;
  // Room is made once for all count bytes; the bytes are then appended one at a time.
  for (int32_t i = 0; i < count; ++i) buffer_.AppendBytes(1, &c);
}

void XMLTextSink::AppendEncoded(const XMLEntityTable* table, const char* bytes, uint32_t count) {
  if (!table) {
    Append(bytes, count);
    return;
  }
  uint32_t runStart = 0;
  // Example with '<' in the table and the bytes "a<b": "a" is appended, then the reference, then
  // runStart moves past '<', and the trailing "b" goes in after the loop.
  for (uint32_t i = 0; i < count; ++i) {
    const XMLEntityTable::Row* row = table->FindCharacter(bytes[i]);
    if (!row) continue;
    Append(bytes + runStart, i - runStart);
    Append(row->reference, row->length);
    runStart = i + 1;
  }
  Append(bytes + runStart, count - runStart);
}

bool XMLTextSink::MoveTo(String& out) {
  if (failed_) {
    out.Empty();
    return false;
  }
  const uint32_t size = buffer_.GetSize();
  if (size == 0) {
    out.Empty();
    return true;
  }
  // The string is sized once to the whole text; if that size is refused, the sink is marked
  // failed.
  char* target = out.PrepareBuffer(size);
  if (!target) {
    failed_ = true;
    return false;
  }
  std::memcpy(target, buffer_.GetData(), size);
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
