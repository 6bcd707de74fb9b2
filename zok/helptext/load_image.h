// Where an executable's load image ends: the help text of zok is stored
// right behind it.
//
// DOS executable ("MZ"): bytes 2-3 count the bytes of the last 512-byte
// page (0: the page is full), bytes 4-5 the pages; the image ends at
// (pages - 1) * 512 + last-page bytes, or pages * 512 for a full last page.
// ELF executable: the image ends with the section header table, which the
// linker places last: e_shoff + e_shnum * e_shentsize.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zok {

// Bytes of the file's start that find_load_image_end needs at most.
constexpr std::size_t LOAD_IMAGE_HEADER_BYTES = 64;

constexpr int LOAD_IMAGE_OK = 0;
constexpr int LOAD_IMAGE_UNKNOWN = 1;  // neither form, or a header too short

// Reads the header at `bytes` (the first `length` bytes of the file) and
// stores the end of the load image in *end_ret.
[[nodiscard]] int find_load_image_end(const std::uint8_t* bytes, std::size_t length,
                                      std::uint64_t* end_ret);

}  // namespace zok
