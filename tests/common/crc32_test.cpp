/*
 * Compares Crc32 with zlib over many lengths and with the standard check value, in one piece,
 * split in two and as a Text.
 */
#include "common/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Crc32, MatchesZlibOverManyLengths) {
  std::vector<uint8_t> data(1000);
  uint32_t x = 12345;
  for (uint8_t& b : data) {
    // The fixed seed gives the same bytes on every run; the byte comes from bits 16-23 because the
    // low bits repeat quickly.
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  for (uint16_t len : {0, 1, 2, 3, 7, 8, 255, 256, 426, 1000}) {
    EXPECT_EQ(Crc32(0, data.data(), len), crc32(0L, data.data(), len)) << len;
  }
}

TEST(Crc32, KnownValueChainingAndTexts) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(0, check, 9), 0xCBF43926u);  // the standard check value
  // Continuing over the rest gives the CRC of the whole.
  EXPECT_EQ(Crc32(Crc32(0, check, 4), check + 4, 5), 0xCBF43926u);
  EXPECT_EQ(Crc32(Text("123456789")), 0xCBF43926u);
  EXPECT_EQ(Crc32(Text()), 0u);
}

}  // namespace
