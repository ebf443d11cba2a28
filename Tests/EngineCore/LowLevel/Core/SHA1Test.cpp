/*
 * Checks the engine's SHA-1 and HMAC-SHA1 against published test values, OpenSSL and the sha1sum
 * tool. The one-shot hex helpers and the streaming Init, Update, Final and ToHex calls must agree
 * for every input length and any split of the data. Inputs out of range must produce an empty
 * result or a failed Final.
 */
#include "HighLevel/AI/SHA1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "LowLevel/Core/Buffer.h"
#include "LowLevel/Core/String.h"

namespace Engine = Mirovia::EngineCore;

namespace {

// Reference digest from OpenSSL as lowercase hex, two characters per byte; a return of 1 from
// EVP_Digest signals success.
std::string OpenSSLSHA1Hex(const void* bytes, size_t count) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(1, EVP_Digest(bytes, count, digest, &length, EVP_sha1(), nullptr));
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Reference HMAC-SHA1 from OpenSSL in the same lowercase hex form.
std::string OpenSSLHMACHex(const std::string& message, const std::string& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &length);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Turns the engine's string into std::string so gtest can compare and print it.
std::string Hex(const Engine::String& s) { return s.GetBuffer(); }

}  // namespace

TEST(SHA1, FIPSTestValues) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    Engine::String out;
    Engine::ComputeSHA1Hex(out, static_cast<uint32_t>(c.input.size()), c.input.data());
    EXPECT_EQ(c.digest, Hex(out));
    // The String overload must give the same digest; none of these inputs contain a zero byte, so
    // the c_str copy keeps them whole.
    Engine::String text(c.input.c_str());
    Engine::ComputeSHA1Hex(out, text);
    EXPECT_EQ(c.digest, Hex(out));
  }
}

TEST(SHA1, MatchesOpenSSLAcrossLengthsAndSplits) {
  // The fixed seed keeps the 300 bytes the same on every run.
  std::mt19937 generator(11);
  std::vector<uint8_t> bytes(300);
  for (auto& b : bytes) b = static_cast<uint8_t>(generator());
  // Every length across the padding boundaries (55, 56, 63, 64, 119, 120 ...).
  for (uint32_t length = 0; length <= bytes.size(); ++length) {
    Engine::String out;
    Engine::ComputeSHA1Hex(out, length, bytes.data());
    ASSERT_EQ(OpenSSLSHA1Hex(bytes.data(), length), Hex(out)) << length;

    // Fed in uneven pieces, the context gives the same digest.
    Engine::SHA1::Context context;
    Engine::SHA1::Init(context);
    // Piece sizes follow step = step*3 % 71 + 1, giving 1, 4, 13, 40, 50, 9 and so on, clipped to
    // what is left, so pieces straddle the 64-byte blocks unevenly.
    for (uint32_t done = 0, step = 1; done < length; done += step, step = step * 3 % 71 + 1) {
      Engine::SHA1::Update(context, bytes.data() + done, std::min(step, length - done));
    }
    uint8_t digest[Engine::SHA1::kDigestSize];
    ASSERT_TRUE(Engine::SHA1::Final(context, digest));
    // Room for the hex digits plus a terminating null, since the result is compared as a C string.
    char hex[Engine::SHA1::kHexDigestLength + 1];
    Engine::SHA1::ToHex(digest, hex);
    ASSERT_EQ(Hex(out), hex) << length;
  }
}

TEST(SHA1, MatchesSha1sumOnFilesOfTheMachine) {
  // Relies on these files and the sha1sum command being present on the machine.
  for (const char* path : {"/usr/include/zlib.h", "/usr/bin/openssl"}) {
    Engine::Buffer file;
    ASSERT_TRUE(file.LoadFromFile(path, 0, 0)) << path;
    Engine::String out;
    Engine::ComputeSHA1Hex(out, file.GetSize(), file.GetData());

    FILE* pipe = popen((std::string("sha1sum ") + path).c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    char line[256] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof(line), pipe));
    pclose(pipe);
    // sha1sum prints the 40 hex digits first, then the file name.
    EXPECT_EQ(std::string(line, 40), Hex(out)) << path;
  }
}

TEST(SHA1, HMACMatchesRFC2202AndOpenSSL) {
  struct Case {
    std::string key;
    std::string message;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
       std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    Engine::String out;
    // Key and message pass through Engine::String built from c_str, so they end at the first zero
    // byte; none of these cases contain one.
    Engine::ComputeHMACSHA1Hex(out, Engine::String(c.message.c_str()), Engine::String(c.key.c_str()));
    EXPECT_EQ(c.mac, Hex(out));
  }
  // Keys around the block size and messages past the 4,032 bytes a staging
  // buffer would hold: the standard HMAC throughout.
  for (size_t keyLength : {0, 63, 64, 65, 200}) {
    for (size_t messageLength : {0, 4032, 4033, 10000}) {
      // Key lengths 63, 64 and 65 sit around the 64-byte block size, and 200 exceeds it, so HMAC
      // hashes that key first.
      const std::string key(keyLength, 'k');
      std::string message(messageLength, 'm');
      // Letters a to z repeat, so the message has no zero byte that would cut it short.
      for (size_t i = 0; i < messageLength; ++i) message[i] = static_cast<char>('a' + i % 26);
      Engine::String out;
      Engine::ComputeHMACSHA1Hex(out, Engine::String(message.c_str()), Engine::String(key.c_str()));
      EXPECT_EQ(OpenSSLHMACHex(message, key), Hex(out)) << keyLength << " " << messageLength;
    }
  }
}

TEST(SHA1, UncomputableDigestsGiveTheEmptyText) {
  Engine::String out("previous");
  // Null data with a non-zero length gives the empty text, replacing whatever out held.
  Engine::ComputeSHA1Hex(out, 10, nullptr);
  EXPECT_TRUE(out.IsEmpty());
  // Zero bytes from null are accepted and give the digest of the empty input.
  Engine::ComputeSHA1Hex(out, 0, nullptr);
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", Hex(out));

  // A message reaching the 2^64-bit limit sets the overflow flag.
  Engine::SHA1::Context context;
  Engine::SHA1::Init(context);
  // lengthHigh:lengthLow counts bits; this sets it to 2^64 − 8, so one more byte (8 bits) reaches
  // 2^64.
  context.lengthHigh = 0xFFFFFFFFu;
  context.lengthLow = 0xFFFFFFF8u;
  const uint8_t byte = 1;
  Engine::SHA1::Update(context, &byte, 1);
  EXPECT_TRUE(context.overflow);
  uint8_t digest[Engine::SHA1::kDigestSize];
  // Final refuses to produce a digest once the overflow flag is set.
  EXPECT_FALSE(Engine::SHA1::Final(context, digest));
}
