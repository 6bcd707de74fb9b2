/*
 * Decodes UTF-8 one sequence at a time and maps each to a single byte, so the output is never
 * longer than the input.
 */
#include "docpeek/lister/cp437_text.h"

#include "dos/codepage.h"

namespace docpeek {

namespace {

std::uint8_t to_cp437(char32_t ch) {
  std::uint8_t byte = '?';
  if (!dos::unicode_to_code_page(dos::CODE_PAGE_437, ch, &byte)) return '?';
  return byte;
}

}  // namespace

std::size_t utf8_to_cp437(const std::uint8_t* text, std::size_t len, std::uint8_t* out,
                          std::size_t out_cap) {
  std::size_t i = 0, n = 0;
  while (i < len && n < out_cap) {
    const std::uint8_t b = text[i];
    std::size_t extra = 0;
    char32_t ch = 0;
    if (b < 0x80) {
      ch = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, ch = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, ch = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, ch = b & 0x07;
    } else {
      out[n++] = '?';
      ++i;
      continue;
    }
    // C3 A9 starts with ch = 3; its second byte makes that 3 << 6 | 0x29 = 0xE9.
    std::size_t k = 1;
    for (; k <= extra; ++k) {
      if (i + k >= len || (text[i + k] & 0xC0) != 0x80) break;
      ch = (ch << 6) | (text[i + k] & 0x3F);
    }
    if (k <= extra) {  // truncated sequence: one "?" for its lead byte
      out[n++] = '?';
      ++i;
      continue;
    }
    // Overlong forms and surrogates are not characters.
    static constexpr char32_t MIN_OF[4] = {0, 0x80, 0x800, 0x10000};
    const bool valid = ch >= MIN_OF[extra] && ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF);
    out[n++] = valid ? to_cp437(ch) : '?';
    // A complete but invalid sequence is passed whole: C0 80 gives one "?".
    i += extra + 1;
  }
  return n;
}

}  // namespace docpeek
