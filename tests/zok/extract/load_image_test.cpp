/*
 * Checks that find_load_image_end can tell from an executable's first bytes where its load image
 * ends. Two builders make 64-byte headers, DOS or ELF, in which only the signature and the fields
 * needed for the calculation are filled in. One test compares the computed end with a worked
 * value, the other expects LOAD_IMAGE_UNKNOWN where no end can be derived.
 */
#include "zok/helptext/load_image.h"

#include <gtest/gtest.h>

#include <vector>

namespace zok {
namespace {

std::vector<std::uint8_t> dos_header(std::uint16_t last_page, std::uint16_t pages) {
  std::vector<std::uint8_t> h(64, 0);
  h[0] = 'M';
  h[1] = 'Z';
  h[2] = static_cast<std::uint8_t>(last_page);
  h[3] = static_cast<std::uint8_t>(last_page >> 8);
  h[4] = static_cast<std::uint8_t>(pages);
  h[5] = static_cast<std::uint8_t>(pages >> 8);
  return h;
}

std::vector<std::uint8_t> elf_header(bool wide, std::uint64_t shoff, std::uint16_t entsize,
                                     std::uint16_t count) {
  std::vector<std::uint8_t> h(64, 0);
  h[0] = 0x7F;
  h[1] = 'E';
  h[2] = 'L';
  h[3] = 'F';
  h[4] = wide ? 2 : 1;
  h[5] = 1;  // little-endian
  auto put = [&](std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The two ELF classes keep the section table's offset, entry size and count at different places,
  // and the offset is 8 bytes wide in one and 4 in the other.
  if (wide) {
    put(0x28, shoff, 8);
    put(0x3A, entsize, 2);
    put(0x3C, count, 2);
  } else {
    put(0x20, shoff, 4);
    put(0x2E, entsize, 2);
    put(0x30, count, 2);
  }
  return h;
}

// A DOS last-page value of 0 means a full page: (100, 3) ends at 1124, (0, 3) at 1536. For ELF the
// end is that of the section table, offset plus entry size times count.
TEST(LoadImage, FindsTheEndFromTheHeader) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> header;
    std::uint64_t end;
  } cases[] = {
      {"DOS, partly filled last page", dos_header(100, 3), 2 * 512 + 100},
      {"DOS, full last page", dos_header(0, 3), 3 * 512},
      {"DOS, one byte in one page", dos_header(1, 1), 1},
      {"ELF64", elf_header(true, 0x12340, 64, 31), 0x12340 + 64 * 31},
      {"ELF32", elf_header(false, 0x8000, 40, 12), 0x8000 + 40 * 12},
  };
  for (const Case& c : cases) {
    std::uint64_t end = 0;
    ASSERT_EQ(find_load_image_end(c.header.data(), c.header.size(), &end), LOAD_IMAGE_OK) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
  }
}

TEST(LoadImage, RefusesOtherFiles) {
  std::vector<std::uint8_t> text(64, 'a');
  std::vector<std::uint8_t> no_sections = elf_header(true, 0, 64, 0);
  std::vector<std::uint8_t> no_pages = dos_header(10, 0);
  std::uint64_t end = 0;
  EXPECT_EQ(find_load_image_end(text.data(), text.size(), &end), LOAD_IMAGE_UNKNOWN);
  EXPECT_EQ(find_load_image_end(no_sections.data(), no_sections.size(), &end), LOAD_IMAGE_UNKNOWN);
  EXPECT_EQ(find_load_image_end(no_pages.data(), no_pages.size(), &end), LOAD_IMAGE_UNKNOWN);
  std::vector<std::uint8_t> short_elf = elf_header(true, 0x1000, 64, 3);
  // The header itself is valid, but only 20 bytes are offered, which stops short of the section
  // fields at 0x28 and beyond.
  EXPECT_EQ(find_load_image_end(short_elf.data(), 20, &end), LOAD_IMAGE_UNKNOWN);
}

}  // namespace
}  // namespace zok
