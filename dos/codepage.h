// Code pages of the PC and their mapping to Unicode and UTF-8.
// zok works in code page 866, docpeek in 437; the program sets its code
// page once at start (set_code_page) and the layer converts names and
// console text with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dos {

constexpr std::uint16_t CODE_PAGE_437 = 437;
constexpr std::uint16_t CODE_PAGE_866 = 866;

void set_code_page(std::uint16_t code_page);
std::uint16_t get_code_page();

// Unicode of a byte of a code page as text (0x20-0xFF; control bytes
// 0x00-0x1F map to themselves).
char32_t code_page_to_unicode(std::uint16_t code_page, std::uint8_t byte);

// Unicode of a byte as the PC draws it on the screen: like
// code_page_to_unicode, but 0x00-0x1F and 0x7F give the PC's glyphs
// (0x01 smiley ... 0x1F down triangle, 0x7F house; 0x00 a blank).
char32_t glyph_to_unicode(std::uint16_t code_page, std::uint8_t byte);

// Byte of a code page for a Unicode character; false when it has none.
bool unicode_to_code_page(std::uint16_t code_page, char32_t ch, std::uint8_t* byte_ret);

// Converts code-page text to UTF-8 (every byte has a character).
std::string code_page_to_utf8(std::uint16_t code_page, const char* text, std::size_t len);

// Converts UTF-8 to code-page text; false when a character has no byte in
// the code page or the UTF-8 is malformed (then *out is unspecified).
bool utf8_to_code_page(std::uint16_t code_page, const char* text, std::size_t len, std::string* out);

// Converts UTF-8 to code-page text, `replacement` standing for each
// character the code page lacks and for each byte of malformed UTF-8.
std::string utf8_to_code_page_lossy(std::uint16_t code_page, const char* text, std::size_t len,
                                    std::uint8_t replacement);

// DOS upper-casing of one byte in a code page: ASCII letters, and for 866
// the Cyrillic letters (а-п -> А-П, р-я -> Р-Я, ё -> Ё); for 437 the
// accented pairs that have an upper-case form in the page.
std::uint8_t upper_case(std::uint16_t code_page, std::uint8_t byte);

// The inverse of upper_case (new host names are made in lower case).
std::uint8_t lower_case(std::uint16_t code_page, std::uint8_t byte);

// Decodes one UTF-8 character at s (len bytes available). Returns its
// length (1-4) and stores the character, 0 when the sequence is cut short
// by the end of the bytes, -1 when it is malformed (overlong, surrogate,
// bad continuation).
int decode_utf8(const unsigned char* s, std::size_t len, char32_t* ch_ret);

}  // namespace dos
