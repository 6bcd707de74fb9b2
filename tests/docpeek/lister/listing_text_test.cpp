/*
 * Pins the exact characters that the listing's formatters produce, from single fields up to whole
 * lines. The formatters fill fixed-width buffers with no room for a closing zero, so each result
 * is turned into a string by an explicit length before it is compared. Number, ratio, date and
 * method texts are checked first on their own. The line tests then check the columns where such
 * fields land, and a shifted column fails there even when each field is right.
 */
#include "docpeek/lister/listing_text.h"

#include <gtest/gtest.h>

#include <string>

namespace docpeek {
namespace {

std::string count(std::uint64_t v) {
  std::uint8_t out[8];
  format_count(v, out);
  return std::string(reinterpret_cast<char*>(out), 8);
}

std::string ratio(std::uint64_t c, std::uint64_t u) {
  std::uint8_t out[2];
  ratio_text(c, u, out);
  return std::string(reinterpret_cast<char*>(out), 2);
}

// A value that needs more than eight characters is divided by 1024, rounding down, and gets a unit
// letter: 100000000 / 1024 = 97656 gives "97656K". 10240000000 / 1024 = 10000000 leaves no room
// for the K, so it is divided again to 9765M.
TEST(ListingText, FormatCount) {
  struct Case {
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {0, "       0"},         {7, "       7"},        {10, "      10"},
      {1234567, " 1234567"},   {99999999, "99999999"}, {100000000, "  97656K"},
      {123456789, " 120563K"}, {0xFFFFFFFF, "4194303K"},
      {10240000000ull, "   9765M"},  // 9999999K no longer fits
  };
  for (const Case& c : cases) EXPECT_EQ(count(c.value), c.text) << "value " << c.value;
}

// The ratio is the share saved: 100 minus the packed percentage, which is rounded down first. 4069
// * 100 / 8893 = 45, so the text is 55, although the exact saving is nearer 54.
TEST(ListingText, Ratio) {
  struct Case {
    std::uint64_t packed, original;
    const char* text;
  } cases[] = {
      {0, 0, " 0"},          // empty member
      {10, 10, " 0"},        // did not shrink
      {20, 10, " 0"},        // grew
      {50, 100, "50"},
      {95, 100, " 5"},
      {1, 1000, "99"},       // below 1%: 100 does not fit
      {0, 5, "99"},
      {3, 133, "98"},
      {4069, 8893, "55"},
      {3000000, 9000000, "67"},  // halved until the original fits 16 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ratio(c.packed, c.original), c.text) << c.packed << "/" << c.original;
  }
}

// The date packs years since 1980, month and day as 7, 4 and 5 bits; only two year digits are
// shown, so 1980 + 127 = 2107 prints as 07. The seconds bits of the time must not change the text.
TEST(ListingText, DateAndTime) {
  struct Case {
    std::uint16_t date, time;
    const char* date_text;
    const char* time_text;
  } cases[] = {
      {(11 << 9) | (5 << 5) | 15, (12 << 11) | (30 << 5), "15-05-91", "12:30"},
      {(0 << 9) | (1 << 5) | 1, 0, "01-01-80", "00:00"},
      {(20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, "29-02-00", "23:59"},
      {(46 << 9) | (12 << 5) | 23, (11 << 11) | (4 << 5), "23-12-26", "11:04"},
      {(127 << 9) | (12 << 5) | 31, 0, "31-12-07", "00:00"},
  };
  for (const Case& c : cases) {
    std::uint8_t d[8], t[5];
    format_dos_date(c.date, d);
    format_dos_time(c.time, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 8), c.date_text) << c.date_text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t), 5), c.time_text) << c.time_text;
  }
}

TEST(ListingText, ZipMethodNames) {
  struct Case {
    std::uint16_t method;
    const char* name;
  } cases[] = {
      {0, " Stored "},  {1, " Shrunk "},  {2, "Reduced1"}, {5, "Reduced4"},
      {6, "Imploded"},  {7, "Unknown "},  {8, "Deflated"}, {9, "Deflat64"},
      {12, " BZip2  "}, {14, "  LZMA  "}, {93, "  Zstd  "}, {95, "   XZ   "},
      {98, "  PPMd  "}, {99, "  AES   "}, {16, "Unknown "}, {0xFFFF, "Unknown "},
  };
  for (const Case& c : cases) EXPECT_STREQ(zip_method_name(c.method), c.name) << c.method;
}

TEST(ListingText, MemberLineColumns) {
  std::uint8_t line[LINE_BYTES];
  const std::string long_name(100, 'n');
  format_member_line(MemberLine{"Deflated", 8893, 4069, (46 << 9) | (12 << 5) | 23,
                                (11 << 11) | (4 << 5),
                                reinterpret_cast<const std::uint8_t*>(long_name.data()),
                                long_name.size()},
                     line);
  const std::string text(reinterpret_cast<char*>(line), LINE_BYTES);
  EXPECT_EQ(text.substr(0, 52),
            "Deflated      8893      4069  55%  23-12-26  11:04  ");
  // The first 52 columns are fixed, so a name gets 120 - 52 = 68 characters before the line end.
  EXPECT_EQ(text.substr(52, 68), std::string(68, 'n'));  // cut at column 119
  EXPECT_EQ(text.substr(120), "\r\n");
}

TEST(ListingText, SeparatorAndTotals) {
  std::uint8_t line[LINE_BYTES];
  format_separator_line(false, line);
  const std::string rule = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
  const std::string sep =
      "         " + rule + "\xC4  " + rule + " \xC4\xC4\xC4\xC4\xC4" + std::string(18, ' ') + rule + "\xC4\xC4";
  ASSERT_EQ(sep.size(), 62u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 120), sep + std::string(58, ' '));
  format_separator_line(true, line);
  // The note overwrites columns 53 to 60 of the last rule, which starts at column 52.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line) + 53, 8), " More...");
  EXPECT_EQ(line[52], 0xC4);

  format_totals_line(36033, 13633, 5, line);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), 58),
            "             36033     13633  63%                        5");
}

}  // namespace
}  // namespace docpeek
