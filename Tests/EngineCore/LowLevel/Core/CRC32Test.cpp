/*
 * Checks the engine's CRC32 against zlib's crc32 in several ways. It compares the lookup table,
 * random buffers of many lengths, continuation from a prior value, and byte-exact string keys.
 * ZlibCrc adapts a byte vector to zlib's call, with the same seed argument as CRC32::Compute.
 */
#include "LowLevel/Core/CRC32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

using Mirovia::EngineCore::CRC32;

namespace {

uint32_t ZlibCrc(const std::vector<uint8_t>& bytes, uint32_t crc = 0) {
  return static_cast<uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace

TEST(CRC32Test, CheckValueAndEmptyInput) {
  CRC32::Init();
  // 0xCBF43926 is the standard CRC-32 check value for the ASCII digits 1 to 9. A zero length
  // returns the incoming 0 unchanged.
  EXPECT_EQ(CRC32::Compute(9, "123456789", 0), 0xCBF43926u);
  EXPECT_EQ(CRC32::ComputeString("123456789", 0), 0xCBF43926u);
  EXPECT_EQ(CRC32::Compute(0, "123456789", 0), 0u);
  EXPECT_EQ(CRC32::ComputeString("", 0), 0u);
}

TEST(CRC32Test, TableMatchesZlib) {
  const auto* zlibTable = get_crc_table();
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(CRC32::GetTableEntry(static_cast<uint8_t>(i)), static_cast<uint32_t>(zlibTable[i])) << i;
  }
}

TEST(CRC32Test, RandomBuffersMatchZlib) {
  std::mt19937 rng(1234);
  const uint32_t lengths[] = {1, 2, 3, 7, 8, 15, 16, 63, 64, 255, 256, 1000, 4096, 65537};
  for (uint32_t length : lengths) {
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(CRC32::Compute(length, bytes.data(), 0), ZlibCrc(bytes)) << "length " << length;
    // Continuation from an arbitrary earlier value, as zlib does it.
    const uint32_t seed = static_cast<uint32_t>(rng());
    EXPECT_EQ(CRC32::Compute(length, bytes.data(), seed), ZlibCrc(bytes, seed)) << "length " << length;
  }
}

TEST(CRC32Test, SplitComputationContinues) {
  std::mt19937 rng(99);
  std::vector<uint8_t> bytes(3000);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  const uint32_t whole = CRC32::Compute(3000, bytes.data(), 0);
  // Splits at 0 and 3000 cover an empty head and an empty tail; the head's result seeds the
  // computation over the rest.
  for (uint32_t split : {0u, 1u, 1499u, 2999u, 3000u}) {
    const uint32_t head = CRC32::Compute(split, bytes.data(), 0);
    EXPECT_EQ(CRC32::Compute(3000 - split, bytes.data() + split, head), whole) << "split " << split;
  }
}

TEST(CRC32Test, StringKeysAreByteExact) {
  struct Case {
    const char* text;
  };
  const Case cases[] = {{"Resources/Models/hero.msh"}, {"mainmenu_scene"}, {"MainMenu_Scene"}, {"\xC3\xA9t\xC3\xA9"}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(CRC32::ComputeString(c.text, 0), ZlibCrc(bytes)) << c.text;
    EXPECT_EQ(CRC32::ComputeString(c.text, 0x1234u), ZlibCrc(bytes, 0x1234u)) << c.text;
  }
  // Keys are hashed byte for byte with no case folding, so the two spellings differ.
  EXPECT_NE(CRC32::ComputeString("mainmenu_scene", 0), CRC32::ComputeString("MainMenu_Scene", 0));
}

TEST(CRC32Test, NullInputKeepsTheIncomingValue) {
  // A null pointer returns the seed unchanged, whatever its value.
  EXPECT_EQ(CRC32::ComputeString(nullptr, 0xDEADBEEFu), 0xDEADBEEFu);
  EXPECT_EQ(CRC32::Compute(16, nullptr, 0x12345678u), 0x12345678u);
}
