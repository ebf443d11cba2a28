// The text decoders on arbitrary bytes: UTF-8 sequences, HTML and URL
// references, character codes; base64 encoding checked by decoding it back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "LowLevel/Core/Base64.h"
#include "LowLevel/Core/String.h"
#include "LowLevel/Core/UTF8.h"

using namespace Mirovia::EngineCore;

namespace {

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Independent decoder of the padded standard alphabet.
bool DecodeBase64(const char* text, size_t length, std::string& out) {
  if (length % 4 != 0) return false;
  for (size_t i = 0; i < length; i += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = text[i + k] == '=' ? 0 : Base64Value(text[i + k]);
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) return false;
    const uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>(group >> 16);
    if (text[i + 2] != '=') out += static_cast<char>((group >> 8) & 255);
    if (text[i + 3] != '=') out += static_cast<char>(group & 255);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::MuteLog();
  if (size > FuzzSupport::kMaxInputSize) return 0;

  // UTF-8: every position of a NUL-terminated copy; decoded values encode
  // back to the same bytes when they are in the shortest form.
  std::vector<unsigned char> bytes(data, data + size);
  bytes.push_back(0);
  for (size_t i = 0; i < size; ++i) {
    uint32_t codePoint = 0;
    const uint32_t length = UTF8DecodeCharacter(bytes.data() + i, &codePoint);
    if (length > 6 || i + length > size + 1) __builtin_trap();
    if (length == 0 && codePoint != 0) __builtin_trap();
    if (length >= 1 && length <= 4) {
      char again[4];
      const uint32_t count = UTF8EncodeCharacter(codePoint, again);
      if (count == length && std::memcmp(again, bytes.data() + i, count) != 0) __builtin_trap();
    }
  }

  // Base64: the encoding decodes back to the input.
  const String encoded = Base64Encode(static_cast<uint32_t>(size), data);
  std::string decoded;
  if (size && (!DecodeBase64(encoded.GetBuffer(), encoded.GetCharacterCount(), decoded) ||
               decoded != std::string(reinterpret_cast<const char*>(data), size))) {
    __builtin_trap();
  }

  // The string decoders on the text up to the first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size);
  String html(text.c_str());
  html.DecodeHTML();
  String url(text.c_str());
  url.DecodeURL();
  String roundTrip(text.c_str());
  roundTrip.EncodeURL().DecodeURL();
  if (!(roundTrip == String(text.c_str()))) __builtin_trap();
  String encodedHTML(text.c_str());
  encodedHTML.EncodeHTML().DecodeHTML();
  const String source(text.c_str());
  for (const char* format : {"\\u%04x", "&#%d;", "%x", "%%%2X", "U+%5u"}) source.DecodeCharacterCodes(format);
  uint32_t unsignedValue = 0;
  source.ToUnsigned(&unsignedValue);
  float floatValue = 0;
  source.ToFloat(&floatValue);
  String::ParseFloat(text.data(), static_cast<uint32_t>(size), false, &floatValue);
  return 0;
}
