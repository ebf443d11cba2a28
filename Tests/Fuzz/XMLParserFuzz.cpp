// The XML parser on arbitrary text: the first byte picks the parse settings,
// the rest is the document (up to its first NUL, as for any C text). Beyond
// not crashing, a parse that fails leaves an empty tree, and a document read
// with the default settings from a text without the escape character writes
// a text that reads back and writes the same way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "HighLevel/XML/XMLDoc.h"
#include "HighLevel/XML/XMLNode.h"
#include "LowLevel/Core/String.h"

using namespace Mirovia::EngineCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::MuteLog();
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  XMLDoc document;
  XMLParseInfo& info = document.GetParseInfo();
  info.trimValue = (flags & 0x01) != 0;
  info.entityValue = (flags & 0x02) == 0;
  info.forceParse = (flags & 0x04) != 0;
  info.escapeChar = (flags & 0x08) ? '\0' : '\\';
  if (flags & 0x10) info.maxDepth = 8;

  if (!document.CreateFromString(text.c_str())) {
    if (!document.IsEmpty()) __builtin_trap();
    return 0;
  }
  String written;
  if (!document.ToString(written) || written.IsEmpty()) __builtin_trap();
  XMLDoc copy;
  if (!copy.Copy(document)) __builtin_trap();

  if (flags != 0 || std::memchr(text.c_str(), '\\', std::strlen(text.c_str()))) return 0;
  // One generation may still drop what the writer cannot express (an
  // attribute without name and value); from then on the text is stable.
  XMLDoc second;
  if (!second.CreateFromString(written)) __builtin_trap();
  String secondText;
  if (!second.ToString(secondText)) __builtin_trap();
  XMLDoc third;
  if (!third.CreateFromString(secondText)) __builtin_trap();
  String thirdText;
  if (!third.ToString(thirdText) || thirdText != secondText) __builtin_trap();
  return 0;
}
