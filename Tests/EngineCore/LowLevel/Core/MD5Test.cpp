/*
 * Checks the engine's MD5 against the md5sum tool on random inputs whose lengths sit around the
 * 64-byte block edges. It also checks that feeding data in pieces through Init, Update and Final
 * gives the same digest as a single call, and that Final zeroes the context. The String-based hex
 * helper is checked too. MD5SumOf writes the bytes to a file named per process, runs md5sum on it
 * through a pipe and returns the first 32 characters of the output, or an error text that is never
 * 32 hex digits.
 */
#include "LowLevel/Core/MD5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Mirovia::EngineCore::MD5;
using Mirovia::EngineCore::MD5HexString;
using Mirovia::EngineCore::String;

namespace {

// The digest coreutils computes for the same bytes.
std::string MD5SumOf(const std::vector<uint8_t>& bytes) {
  // ctest runs tests in parallel processes: the name is per process.
  const std::string path =
      std::string(MIROVIA_TEST_TMP) + "/MD5Test_input_" + std::to_string(getpid()) + ".bin";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return "cannot write input";
  // The write is skipped for empty input, which still leaves a zero-length file to hash.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // The path is quoted so the shell sees it as one word.
  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "cannot run md5sum";
  char line[256] = {};
  const char* got = std::fgets(line, sizeof(line), pipe);
  pclose(pipe);
  std::remove(path.c_str());
  if (!got) return "no output";
  // md5sum prints the 32 hex digits before the file name, so only those are kept.
  return std::string(line, 32);
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  // The extra character is for the terminating NUL, which lets the buffer convert straight to
  // std::string.
  char hex[MD5::kHexDigestLength + 1];
  MD5::ComputeHex(bytes.data(), static_cast<uint32_t>(bytes.size()), hex);
  return hex;
}

}  // namespace

TEST(MD5Test, MatchesMd5sumAroundBlockBoundaries) {
  std::mt19937 rng(7);
  // 55, 56 and 57 straddle the length at which the 0x80 byte plus the 8-byte length no longer fit
  // in the last block. 63, 64, 65 and 127, 128, 129 sit on block edges, and 119 and 120 repeat the
  // padding edge in the second block.
  const uint32_t lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 70000};
  for (uint32_t length : lengths) {
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(HexOf(bytes), MD5SumOf(bytes)) << "length " << length;
  }
}

TEST(MD5Test, PiecewiseUpdatesEqualOneUpdate) {
  std::mt19937 rng(11);
  std::vector<uint8_t> bytes(300);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  const std::string whole = HexOf(bytes);
  // Pieces of 1, 7, 63 and 65 leave partial blocks buffered between Update calls, 64 fills one
  // block per call, and 200 spans several blocks.
  for (uint32_t piece : {1u, 7u, 63u, 64u, 65u, 200u}) {
    MD5::Context context;
    MD5::Init(context);
    for (uint32_t at = 0; at < bytes.size(); at += piece) {
      const uint32_t n = std::min<uint32_t>(piece, static_cast<uint32_t>(bytes.size()) - at);
      MD5::Update(context, bytes.data() + at, n);
    }
    uint8_t digest[MD5::kDigestSize];
    MD5::Final(digest, context);
    char hex[33];
    // Size 3 lets snprintf write two hex digits plus a NUL, which the next step overwrites; the
    // last NUL ends the string at 32 characters.
    for (uint32_t i = 0; i < MD5::kDigestSize; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(std::string(hex), whole) << "piece " << piece;
    // The context is wiped after the digest.
    const auto* raw = reinterpret_cast<const uint8_t*>(&context);
    EXPECT_TRUE(std::all_of(raw, raw + sizeof(context), [](uint8_t b) { return b == 0; }));
  }
}

TEST(MD5Test, HexStringOfEngineStrings) {
  EXPECT_EQ(std::string(MD5HexString(String("@KW7#")).GetBuffer()), "22cf9c3f39c5145e17822788a4e807a9");
  std::vector<std::string> texts = {"", "a", "abc", "message digest", "@KW7#0123456789"};
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 128u}) {
    std::string text;
    // Printable characters from '!' cycling over 90 values, so the text never holds a NUL that
    // would cut the String short.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('!' + (i * 7) % 90);
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    const String digest = MD5HexString(String(text.c_str()));
    EXPECT_EQ(digest.GetLength(), 33u) << text;  // 32 characters and the NUL
    EXPECT_EQ(std::string(digest.GetBuffer()), MD5SumOf(std::vector<uint8_t>(text.begin(), text.end())))
        << "length " << text.size();
  }
  // An empty String has no buffer at all: its digest is that of zero bytes.
  EXPECT_EQ(std::string(MD5HexString(String()).GetBuffer()), "d41d8cd98f00b204e9800998ecf8427e");
}
