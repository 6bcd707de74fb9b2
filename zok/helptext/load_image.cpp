/*
 * Works out the end of an executable's load image from header fields alone, for DOS and ELF files
 * in either word size and byte order. The result is computed and not compared with the file's
 * length; help_pack makes that comparison itself.
 */
#include "zok/helptext/load_image.h"

namespace zok {
namespace {

std::uint64_t get_le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t get_be(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

int find_load_image_end(const std::uint8_t* bytes, std::size_t length, std::uint64_t* end_ret) {
  if (length >= 6 && bytes[0] == 'M' && bytes[1] == 'Z') {
    // With last = 80 and pages = 3 the image ends at 2 * 512 + 80 = 1104; with last = 0 it ends at
    // 1536.
    std::uint64_t last = get_le(bytes + 2, 2);
    std::uint64_t pages = get_le(bytes + 4, 2);
    // With zero pages, pages - 1 would wrap around in unsigned arithmetic.
    if (pages == 0) return LOAD_IMAGE_UNKNOWN;
    *end_ret = last == 0 ? pages * 512 : (pages - 1) * 512 + last;
    return LOAD_IMAGE_OK;
  }
  // 0x34 bytes cover the 32-bit header; the longer 64-bit one is checked once the class is known.
  if (length < 0x34 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F')
    return LOAD_IMAGE_UNKNOWN;
  bool wide = bytes[4] == 2;   // ELFCLASS64
  bool big = bytes[5] == 2;    // ELFDATA2MSB
  if ((bytes[4] != 1 && bytes[4] != 2) || (bytes[5] != 1 && bytes[5] != 2))
    return LOAD_IMAGE_UNKNOWN;
  auto get = [&](std::size_t at, int n) { return big ? get_be(bytes + at, n) : get_le(bytes + at, n); };
  std::uint64_t shoff, shentsize, shnum;
  if (wide) {
    if (length < 0x40) return LOAD_IMAGE_UNKNOWN;
    shoff = get(0x28, 8);
    shentsize = get(0x3A, 2);
    shnum = get(0x3C, 2);
  } else {
    shoff = get(0x20, 4);
    shentsize = get(0x2E, 2);
    shnum = get(0x30, 2);
  }
  if (shoff == 0 || shnum == 0 || shentsize == 0) return LOAD_IMAGE_UNKNOWN;
  *end_ret = shoff + shnum * shentsize;
  return LOAD_IMAGE_OK;
}

}  // namespace zok
