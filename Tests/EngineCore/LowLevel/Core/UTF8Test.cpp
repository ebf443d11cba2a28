/*
 * Checks the UTF-8 encoder and decoder in three ways. An exhaustive comparison runs against a
 * Python-generated byte stream, then come edge values for encoding, then valid and malformed
 * sequences for decoding. UTF8DecodeCharacter reads a NUL-terminated byte pointer and returns the
 * number of bytes consumed, or 0 when the sequence is malformed, writing 0 as the value on
 * failure. UTF8EncodeCharacter writes at most four bytes and returns how many it wrote.
 */
#include "LowLevel/Core/UTF8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Mirovia::EngineCore;

namespace {

std::string Encode(uint32_t codePoint) {
  // Zero-filled so the bytes past count are defined.
  char bytes[4] = {};
  const uint32_t count = UTF8EncodeCharacter(codePoint, bytes);
  return std::string(bytes, count);
}

TEST(UTF8Test, EveryCodePointAgreesWithPython) {
  // Python writes the UTF-8 of every code point (surrogates in the same
  // three-byte form) in one stream.
  FILE* pipe = popen(
      "/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(b''.join("
      "chr(c).encode('utf-8', 'surrogatepass') for c in range(0x110000)))\"",
      "r");
  ASSERT_NE(nullptr, pipe);
  std::string expected;
  char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) expected.append(chunk, n);
  // A zero status means Python ran and exited successfully.
  ASSERT_EQ(0, pclose(pipe));
  // Traced: 128 one-byte, 1920 two-byte, 63488 three-byte (surrogates included) and 1048576
  // four-byte code points sum to 4388736 bytes.
  ASSERT_EQ(4388736u, expected.size());

  size_t offset = 0;
  uint32_t encodeMismatches = 0, decodeMismatches = 0;
  for (uint32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
    char bytes[4];
    const uint32_t count = UTF8EncodeCharacter(codePoint, bytes);
    // Compares at the running offset, guarding against reading past the stream's end.
    if (offset + count > expected.size() || expected.compare(offset, count, bytes, count) != 0) {
      // Only the first four mismatches are reported; the counts still cover every code point.
      if (++encodeMismatches < 5) ADD_FAILURE() << "encoding U+" << std::hex << codePoint;
    }
    // Decoding python's bytes (NUL-terminated copy) gives the value back.
    unsigned char sequence[5] = {};
    // The five-byte zeroed buffer leaves a NUL after even a four-byte sequence.
    for (uint32_t i = 0; i < count && offset + i < expected.size(); ++i) sequence[i] = expected[offset + i];
    // A sentinel, so a decode that fails to write its output is caught.
    uint32_t decoded = 0xDEADBEEF;
    const uint32_t length = UTF8DecodeCharacter(sequence, &decoded);
    if (length != count || decoded != codePoint) {
      if (++decodeMismatches < 5) ADD_FAILURE() << "decoding U+" << std::hex << codePoint;
    }
    offset += count;
  }
  EXPECT_EQ(0u, encodeMismatches);
  EXPECT_EQ(0u, decodeMismatches);
  // The encoded lengths must consume the whole stream exactly, with nothing left over.
  EXPECT_EQ(expected.size(), offset);
}

TEST(UTF8Test, EncodeEdgeValues) {
  struct Case {
    uint32_t codePoint;
    const char* bytes;
  };
  const Case cases[] = {
      {65, "A"},
      {233, "\xc3\xa9"},
      {8364, "\xe2\x82\xac"},
      {65536, "\xf0\x90\x80\x80"},
      {0x1FFFFF, "\xf7\xbf\xbf\xbf"},  // the largest four-byte value
      // Beyond four bytes: the replacement character, never a fifth byte.
      {0x200000, "\xef\xbf\xbd"},
      {0xFFFFFFFF, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bytes, Encode(c.codePoint)) << std::hex << c.codePoint;
  }
  // Zero encodes as one NUL byte, not an empty string.
  EXPECT_EQ(std::string(1, '\0'), Encode(0));
  // A null output buffer writes nothing and returns 0.
  EXPECT_EQ(0u, UTF8EncodeCharacter(65, nullptr));
}

TEST(UTF8Test, DecodeValidAndMalformedSequences) {
  struct Case {
    std::vector<unsigned char> bytes;  // a NUL follows
    uint32_t length;
    uint32_t codePoint;
  };
  // The decoder accepts overlong forms and values above U+10FFFF, up to six-byte leads. A NUL
  // inside a sequence, a bad continuation byte or a missing continuation byte gives length 0 and
  // value 0.
  const Case cases[] = {
      {{0xC3, 0xA9}, 2, 233},
      {{0xA9}, 0, 0},                      // continuation byte first
      {{0xC3}, 0, 0},                      // the NUL ends the sequence
      {{'z'}, 1, 'z'},
      {{}, 1, 0},                          // the NUL itself
      {{0xE2, 0x82}, 0, 0},
      {{0xE2, 0x82, 0x41}, 0, 0},
      {{0xE2, 0xC2, 0xAC}, 0, 0},
      {{0xF0, 0x90, 0x80}, 0, 0},
      {{0xFE, 0x80}, 0, 0},
      {{0xFF}, 0, 0},
      {{0xC0, 0x80}, 2, 0},                // overlong forms decode as they are
      {{0xE0, 0x80, 0xAF}, 3, 0x2F},
      {{0xF4, 0x90, 0x80, 0x80}, 4, 0x110000},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0x200000},
      {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6, 0x4000000},
      {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 6, 0x7FFFFFFF},
      {{0xFC, 0x84, 0x80, 0x80, 0x80}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = c.bytes;
    bytes.push_back(0);
    uint32_t codePoint = 0xDEADBEEF;
    EXPECT_EQ(c.length, UTF8DecodeCharacter(bytes.data(), &codePoint)) << std::hex << int(bytes[0]);
    EXPECT_EQ(c.codePoint, codePoint) << std::hex << int(bytes[0]);
  }
  uint32_t codePoint = 7;
  // A null input returns 0 and still writes 0 as the value.
  EXPECT_EQ(0u, UTF8DecodeCharacter(nullptr, &codePoint));
  EXPECT_EQ(0u, codePoint);
  const unsigned char e[] = {0xC3, 0xA9, 0};
  // A null output pointer still returns the consumed length.
  EXPECT_EQ(2u, UTF8DecodeCharacter(e, nullptr));
}

}  // namespace
