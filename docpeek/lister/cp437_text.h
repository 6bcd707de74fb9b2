// Names stored as UTF-8 (ZIP's language-encoding flag) shown in code page
// 437, the page the listing is drawn in.
#pragma once
#include <cstddef>
#include <cstdint>

namespace docpeek {

// Converts UTF-8 text to code page 437: each character that the page has
// becomes its byte, any other character (and each malformed byte) "?".
// Writes at most `out_cap` bytes and returns how many it wrote.
std::size_t utf8_to_cp437(const std::uint8_t* text, std::size_t len, std::uint8_t* out,
                          std::size_t out_cap);

}  // namespace docpeek
