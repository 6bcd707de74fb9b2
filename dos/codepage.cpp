/*
 * Converts between the PC's single-byte code pages, Unicode and UTF-8, and changes letter case
 * within a page. Bytes below 0x80 are plain ASCII in both pages; the upper half comes from fixed
 * tables, with arithmetic for the runs of Cyrillic letters. The way back from Unicode is a binary
 * search in a table derived from that same forward mapping, so the two directions cannot drift
 * apart. The string converters walk their input one character at a time through these
 * single-character steps. The page is an argument throughout, and a value other than 866 is
 * handled as 437.
 */
#include "dos/codepage.h"

#include <utility>

namespace dos {
namespace {

// Upper halves (0x80-0xFF) of the two pages. 0xB0-0xDF (box drawing) is
// the same in both.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr char16_t CP866_TAIL[16] = {  // 0xF0-0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// What the PC's character generator draws for 0x00-0x1F.
constexpr char16_t CONTROL_GLYPHS[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Lower/upper pairs of 437 that DOS upper-cases.
constexpr std::uint8_t CP437_PAIRS[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

// Held only for callers to set and fetch: no conversion below reads it, so changing it affects
// just the code that passes get_code_page() on.
std::uint16_t g_code_page = CODE_PAGE_437;

// Requires byte >= 0x80, since smaller values would index before the tables. On page 866 the
// letters sit in two runs around the box drawing: 0x80 gives U+0410 and 0xAF gives U+043F, then
// 0xE0 continues with U+0440.
char32_t high_char(std::uint16_t code_page, std::uint8_t byte) {
  if (code_page == CODE_PAGE_866) {
    if (byte < 0xB0) return 0x0410 + (byte - 0x80);  // А-Я, а-п
    if (byte < 0xE0) return CP437_HIGH[byte - 0x80];
    if (byte < 0xF0) return 0x0440 + (byte - 0xE0);  // р-я
    return CP866_TAIL[byte - 0xF0];
  }
  return CP437_HIGH[byte - 0x80];
}

// Reverse lookup: one table per page, built on first use.
struct ReverseTable {
  // The arrays run in parallel: byte[i] is the code page byte of character ch[i].
  char32_t ch[128];
  std::uint8_t byte[128];  // sorted by ch
};

const ReverseTable& reverse_table(std::uint16_t code_page) {
  static ReverseTable tables[2];
  static bool built[2];
  int i = code_page == CODE_PAGE_866 ? 1 : 0;
  if (!built[i]) {
    ReverseTable& t = tables[i];
    for (int b = 0; b < 128; ++b) {
      t.ch[b] = high_char(code_page, static_cast<std::uint8_t>(0x80 + b));
      t.byte[b] = static_cast<std::uint8_t>(0x80 + b);
    }
    for (int a = 1; a < 128; ++a) {  // insertion sort, 128 items once
      // Both arrays are swapped together so that each character keeps its byte; the search needs
      // ch in ascending order.
      for (int b = a; b > 0 && t.ch[b - 1] > t.ch[b]; --b) {
        std::swap(t.ch[b - 1], t.ch[b]);
        std::swap(t.byte[b - 1], t.byte[b]);
      }
    }
    built[i] = true;
  }
  return tables[i];
}

// The lead byte carries the length and the top bits, each following byte six more bits. U+2591
// becomes E2 96 91: 0x2591 >> 12 is 2, the middle six bits are 0x16 and the low six 0x11.
void append_utf8(std::string* out, char32_t ch) {
  if (ch < 0x80) {
    out->push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace

// An unknown page number is stored as 437, so get_code_page returns one of the two supported
// values.
void set_code_page(std::uint16_t code_page) {
  g_code_page = code_page == CODE_PAGE_866 ? CODE_PAGE_866 : CODE_PAGE_437;
}

std::uint16_t get_code_page() { return g_code_page; }

char32_t code_page_to_unicode(std::uint16_t code_page, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  return high_char(code_page, byte);
}

// One-way for the special glyphs: U+263A or U+2302 is not found by unicode_to_code_page, whose
// table covers only bytes 0x80-0xFF.
char32_t glyph_to_unicode(std::uint16_t code_page, std::uint8_t byte) {
  if (byte < 0x20) return CONTROL_GLYPHS[byte];
  if (byte == 0x7F) return 0x2302;
  return code_page_to_unicode(code_page, byte);
}

// On failure *byte_ret is left untouched.
bool unicode_to_code_page(std::uint16_t code_page, char32_t ch, std::uint8_t* byte_ret) {
  if (ch < 0x80) {
    *byte_ret = static_cast<std::uint8_t>(ch);
    return true;
  }
  const ReverseTable& t = reverse_table(code_page);
  int lo = 0, hi = 127;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (t.ch[mid] == ch) {
      *byte_ret = t.byte[mid];
      return true;
    }
    if (t.ch[mid] < ch) lo = mid + 1; else hi = mid - 1;
  }
  return false;
}

std::string code_page_to_utf8(std::uint16_t code_page, const char* text, std::size_t len) {
  std::string out;
  // A lower bound only: each byte from 0x80 up grows to two or three bytes, and the string then
  // reallocates as needed.
  out.reserve(len);
  for (std::size_t i = 0; i < len; ++i)
    append_utf8(&out, code_page_to_unicode(code_page, static_cast<std::uint8_t>(text[i])));
  return out;
}

// *ch_ret is written only when the result is positive, so callers must check the length before
// using the character.
int decode_utf8(const unsigned char* s, std::size_t len, char32_t* ch_ret) {
  if (len == 0) return 0;
  unsigned char c = s[0];
  int n;
  char32_t ch;
  if (c < 0x80) { *ch_ret = c; return 1; }
  // The lead byte's high bits choose the length, and the mask keeps its payload bits. A stray
  // continuation byte (0x80-0xBF) or a lead from 0xF8 up matches no pattern and is malformed.
  if ((c & 0xE0) == 0xC0) { n = 2; ch = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; ch = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; ch = c & 0x07; }
  else return -1;
  // A short sequence counts as cut off only if the bytes present could still be completed: E2 96
  // returns 0, while E2 41 returns -1 at once.
  if (len < static_cast<std::size_t>(n)) {
    for (std::size_t i = 1; i < len; ++i)
      if ((s[i] & 0xC0) != 0x80) return -1;
    return 0;
  }
  for (int i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return -1;
    ch = (ch << 6) | (s[i] & 0x3F);
  }
  // Smallest character that needs each length, indexed by n. C0 80 decodes to 0, below 0x80, and
  // is refused as overlong; ED A0 80 decodes to the surrogate U+D800 and is refused too.
  static constexpr char32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (ch < MIN[n] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return -1;
  *ch_ret = ch;
  return n;
}

bool utf8_to_code_page(std::uint16_t code_page, const char* text, std::size_t len, std::string* out) {
  out->clear();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < len) {
    char32_t ch;
    int n = decode_utf8(s + i, len - i, &ch);
    // A character cut off by the end of the text fails here just like a malformed one. Empty text
    // never gets this far and succeeds with an empty result.
    if (n <= 0) return false;
    std::uint8_t b;
    if (!unicode_to_code_page(code_page, ch, &b)) return false;
    out->push_back(static_cast<char>(b));
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string utf8_to_code_page_lossy(std::uint16_t code_page, const char* text, std::size_t len,
                                    std::uint8_t replacement) {
  std::string out;
  out.reserve(len);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < len) {
    char32_t ch;
    int n = decode_utf8(s + i, len - i, &ch);
    std::uint8_t b = replacement;
    // Stepping a single byte resynchronises at the next possible lead byte and guarantees
    // progress. A trailing E2 96 therefore yields two replacements, whereas a complete character
    // missing from the page yields one. Output is never longer than the input, so the reserve
    // above suffices.
    if (n <= 0) n = 1;
    else if (!unicode_to_code_page(code_page, ch, &b)) b = replacement;
    out.push_back(static_cast<char>(b));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::uint8_t upper_case(std::uint16_t code_page, std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 0x20);
  if (byte < 0x80) return byte;
  if (code_page == CODE_PAGE_866) {
    if (byte >= 0xA0 && byte <= 0xAF) return static_cast<std::uint8_t>(byte - 0x20);
    // The second run of small letters lies 0x50 above its capitals, not 0x20, because box drawing
    // separates them: 0xE0 becomes 0x90.
    if (byte >= 0xE0 && byte <= 0xEF) return static_cast<std::uint8_t>(byte - 0x50);
    if (byte == 0xF1) return 0xF0;
    return byte;
  }
  // A letter without a listed pair, such as 0xA0, comes back unchanged.
  for (const auto& p : CP437_PAIRS)
    if (p[0] == byte) return p[1];
  return byte;
}

// Mirrors upper_case range by range, so a change to one must be made in the other. On page 437
// both search the same pairs from opposite sides: 0x9A becomes 0x81 here and 0x81 becomes 0x9A
// there.
std::uint8_t lower_case(std::uint16_t code_page, std::uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<std::uint8_t>(byte + 0x20);
  if (byte < 0x80) return byte;
  if (code_page == CODE_PAGE_866) {
    if (byte >= 0x80 && byte <= 0x8F) return static_cast<std::uint8_t>(byte + 0x20);
    if (byte >= 0x90 && byte <= 0x9F) return static_cast<std::uint8_t>(byte + 0x50);
    if (byte == 0xF0) return 0xF1;
    return byte;
  }
  for (const auto& p : CP437_PAIRS)
    if (p[1] == byte) return p[0];
  return byte;
}

}  // namespace dos
