/*
 * Checks the 16- and 32-bit little-endian readers and writers against one table of byte patterns,
 * in both directions, and that a write leaves the neighbouring bytes alone.
 */
#include "dos/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ByteOrder, LittleEndianFieldsBothWays) {
  struct Case {
    std::uint8_t bytes[4];
    std::uint16_t le16;
    std::uint32_t le32;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0x0000, 0x00000000u},
      {{0x01, 0x02, 0x03, 0x04}, 0x0201, 0x04030201u},
      {{0xFF, 0x7F, 0x80, 0xFE}, 0x7FFF, 0xFE807FFFu},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::read_le16(c.bytes), c.le16) << c.le32;
    EXPECT_EQ(dos::read_le32(c.bytes), c.le32) << c.le32;
    std::uint8_t out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    // Starting at out + 1 leaves a 0xAA guard on each side of the field; 0x04030201 must land as
    // 01 02 03 04 in out[1] to out[4].
    dos::write_le32(out + 1, c.le32);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[1 + i], c.bytes[i]) << c.le32 << " byte " << i;
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[5], 0xAA);  // nothing written past the field
    std::uint8_t half[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    dos::write_le16(half + 1, c.le16);
    EXPECT_EQ(half[1], c.bytes[0]) << c.le16;
    EXPECT_EQ(half[2], c.bytes[1]) << c.le16;
    EXPECT_EQ(half[0], 0xAA);
    EXPECT_EQ(half[3], 0xAA);
  }
}

}  // namespace
