/*
 * Pins the conversions between the single-byte pages 437 and 866 and Unicode: a byte to its text
 * character, to the glyph drawn for it, to UTF-8 and back, and to its other letter case. The
 * strict UTF-8 conversion fails on malformed input or a character the page lacks, while the lossy
 * one puts a mark there; the last test holds both to the same result wherever the strict one
 * succeeds.
 */
#include "dos/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CodePage, EveryByteRoundTripsThroughUtf8) {
  for (std::uint16_t cp : {dos::CODE_PAGE_437, dos::CODE_PAGE_866}) {
    for (int b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      // The length is passed explicitly because byte 0 is among the inputs: a NUL must convert
      // like any other byte, not end the text.
      std::string utf8 = dos::code_page_to_utf8(cp, &c, 1);
      std::string back;
      ASSERT_TRUE(dos::utf8_to_code_page(cp, utf8.data(), utf8.size(), &back)) << cp << " byte " << b;
      ASSERT_EQ(back, std::string(1, c)) << cp << " byte " << b;
    }
  }
}

TEST(CodePage, KnownCharacters) {
  struct Case {
    std::uint16_t cp;
    std::uint8_t byte;
    // Text and glyph differ for control bytes: 0x01 in page 437 stays U+0001 as text but is drawn
    // as ☺, and 0x00 is drawn as a space.
    char32_t text;
    char32_t glyph;
  } cases[] = {
      {866, 0x80, U'А', U'А'}, {866, 0x9F, U'Я', U'Я'}, {866, 0xA0, U'а', U'а'}, {866, 0xAF, U'п', U'п'},
      {866, 0xE0, U'р', U'р'}, {866, 0xEF, U'я', U'я'}, {866, 0xF0, U'Ё', U'Ё'}, {866, 0xF1, U'ё', U'ё'},
      {866, 0xFC, U'№', U'№'}, {866, 0xC4, U'─', U'─'}, {437, 0x80, U'Ç', U'Ç'}, {437, 0x9E, U'₧', U'₧'},
      {437, 0xE1, U'ß', U'ß'}, {437, 0xFE, U'■', U'■'}, {437, 0xFF, 0xA0, 0xA0},  {437, 0x01, 0x01, U'☺'},
      {437, 0x1F, 0x1F, U'▼'}, {437, 0x7F, 0x7F, U'⌂'}, {437, 0x00, 0x00, U' '},  {437, 0x41, U'A', U'A'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos::code_page_to_unicode(c.cp, c.byte), c.text) << c.cp << " " << int(c.byte);
    EXPECT_EQ(dos::glyph_to_unicode(c.cp, c.byte), c.glyph) << c.cp << " " << int(c.byte);
  }
}

TEST(CodePage, Utf8ToCodePageRefusesWhatThePageLacksAndBadUtf8) {
  const char* bad[] = {
      "\xD0",              // cut short
      "\xC0\x80",          // overlong NUL
      "\xED\xA0\x80",      // surrogate
      "\x80",              // stray continuation
      "\xE2\x82\xAC",      // euro sign: in neither page
  };
  std::string out;
  for (const char* s : bad) {
    EXPECT_FALSE(dos::utf8_to_code_page(866, s, std::strlen(s), &out)) << s;
    EXPECT_FALSE(dos::utf8_to_code_page(437, s, std::strlen(s), &out)) << s;
  }
  std::string cyr = "Привет";
  EXPECT_FALSE(dos::utf8_to_code_page(437, cyr.data(), cyr.size(), &out));
  ASSERT_TRUE(dos::utf8_to_code_page(866, cyr.data(), cyr.size(), &out));
  EXPECT_EQ(out, "\x8F\xE0\xA8\xA2\xA5\xE2");
}

TEST(CodePage, UpperAndLowerCase) {
  struct Case {
    std::uint16_t cp;
    // Each pair is checked both ways, so only letters with both forms in the page belong here. The
    // distance is not constant: in page 866 0xA0 goes down by 0x20 to 0x80, but 0xE0 by 0x50 to
    // 0x90.
    std::uint8_t lower, upper;
  } pairs[] = {
      {866, 'a', 'A'},   {866, 'z', 'Z'},   {866, 0xA0, 0x80}, {866, 0xAF, 0x8F}, {866, 0xE0, 0x90},
      {866, 0xEF, 0x9F}, {866, 0xF1, 0xF0}, {437, 0x81, 0x9A}, {437, 0x82, 0x90}, {437, 0x87, 0x80},
      {437, 0xA4, 0xA5}, {437, 0x91, 0x92},
  };
  for (const Case& c : pairs) {
    EXPECT_EQ(dos::upper_case(c.cp, c.lower), c.upper) << c.cp << " " << int(c.lower);
    EXPECT_EQ(dos::lower_case(c.cp, c.upper), c.lower) << c.cp << " " << int(c.upper);
  }
  // Bytes without a pair stay as they are.
  for (std::uint8_t b : {std::uint8_t{'1'}, std::uint8_t{'_'}, std::uint8_t{0xB3}, std::uint8_t{0xF8}}) {
    EXPECT_EQ(dos::upper_case(866, b), b);
    EXPECT_EQ(dos::upper_case(437, b), b);
  }
  // In 437, 0xA0 is á (no upper form in the page), not Cyrillic а.
  EXPECT_EQ(dos::upper_case(437, 0xA0), 0xA0);
}

TEST(CodePage, LossyConversionReplacesWhatThePageLacks) {
  struct Case {
    std::uint16_t cp;
    std::string utf8;
    std::string expected;
  } cases[] = {
      {866, "plain", "plain"},
      {866, "привет", "\xAF\xE0\xA8\xA2\xA5\xE2"},
      {437, "привет", "??????"},
      {866, "a€b", "a?b"},
      {866, "bad\xFF\xFE" "end", "bad??end"},        // one mark per malformed byte
      {866, "cut\xD0", "cut?"},                    // a character cut short at the end
      {437, "naïve", "na\x8Bve"},
      {866, "", ""},
  };
  for (const Case& c : cases) {
    // A valid character the page lacks costs one mark however many bytes it takes: привет is
    // twelve bytes of UTF-8 and gives six marks in page 437.
    EXPECT_EQ(dos::utf8_to_code_page_lossy(c.cp, c.utf8.data(), c.utf8.size(), '?'), c.expected) << c.utf8;
    std::string strict;
    bool exact = dos::utf8_to_code_page(c.cp, c.utf8.data(), c.utf8.size(), &strict);
    if (exact) {
      EXPECT_EQ(strict, c.expected) << c.utf8;  // where nothing is lost, both agree
    }
  }
}

}  // namespace
