// Plain UTF-8 text: which samples detection takes as such, and its lines
// as the converter writes them (the file's own bytes, every line end kept).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "docpeek/convert/utf8_text.h"
#include "docpeek/viewer/detect.h"
#include "tests/docpeek/convert/convert_test_util.h"

namespace docpeek {
namespace {

TEST(Utf8Text, SamplesThatArePlainText) {
  const struct {
    const char* what;
    std::string bytes;
    std::uint32_t size;  // of the whole file; 0: the sample's length
    bool text;
  } cases[] = {
      {"ASCII", "plain words\n", 0, true},
      {"two-byte letters", "gr\xC3\xBC\xC3\x9F" "e\r\n", 0, true},
      {"three- and four-byte", "\xE2\x82\xAC \xF0\x9F\x98\x80\n", 0, true},
      {"tab, FF, CR", "a\tb\x0C\r\n", 0, true},
      {"final Ctrl-Z", "end\r\n\x1A", 0, true},
      {"sequence cut by the sample's end", "ab\xE2\x82", 100, true},
      {"sequence cut by the file's end", "ab\xE2\x82", 0, false},
      {"Ctrl-Z inside", "a\x1A" "b", 0, false},
      {"other control byte", "a\x02" "b", 0, false},
      {"NUL", std::string("a\0b", 3), 0, false},
      {"DEL", "a\x7F" "b", 0, false},
      {"lone continuation byte", "caf\x82", 0, false},
      {"CP437 letter before ASCII", "\x94" "ffnen", 0, false},
      {"overlong", "\xC0\xAF", 0, false},
      {"surrogate", "\xED\xA0\x80", 0, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, false},
      {"WordPerfect 4.2 code", "text\xC0\x01\xC0 more\n", 0, false},
  };
  for (const auto& c : cases) {
    const std::uint32_t n = static_cast<std::uint32_t>(c.bytes.size());
    EXPECT_EQ(is_utf8_text(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), n,
                           c.size != 0 && c.size > n),
              c.text)
        << "row: " << c.what;
  }
}

TEST(Utf8Text, LinesKeepTheFilesBytesAndLineEnds) {
  const struct {
    const char* what;
    std::string bytes;
    bool wrap;
    std::string want;
  } cases[] = {
      {"LF lines with an empty one", "one\n\nthree\n", false, "one\n\nthree\n"},
      {"CR LF is one end, CR CR two", "a\r\nb\r\rc", false, "a\nb\n\nc\n"},
      {"VT ends a line", "a\x0B" "b", false, "a\nb\n"},
      {"no final line end", "last", false, "last\n"},
      {"letters stay UTF-8", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n", false, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n"},
      {"tab counts characters", "\xC3\xA9\tx\n", false, "\xC3\xA9       x\n"},
      {"tab at a stop pads 8", "12345678\tx\n", false, "12345678        x\n"},
      {"NUL and FF", std::string("a\0b\x0C" "c\n", 6), false, "a bc\n"},
      {"final Ctrl-Z", "a\r\n\x1A", false, "a\n"},
      {"stray byte as its glyph", "x\x82y\n", false, "x\xC3\xA9y\n"},
      {"cut sequence as glyphs", "x\xE2\x82y\n", false, "x\xCE\x93\xC3\xA9y\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::convert_bytes(c.bytes, test::options_for("utf8-text", c.wrap)), c.want)
        << "row: " << c.what;
  }
}

TEST(Utf8Text, WrappingCountsCharactersNotBytes) {
  // 100 two-byte letters without a blank: 80 characters, then 20.
  std::string e;
  for (int i = 0; i < 100; ++i) e += "\xC3\xA9";
  EXPECT_EQ(test::convert_bytes(e + "\n", test::options_for("utf8-text", true)),
            e.substr(0, 160) + "\n" + e.substr(160) + "\n");
  // Three letters and a blank, then 77 more: cut after the blank, which
  // is not shown.
  std::string rest;
  for (int i = 0; i < 77; ++i) rest += "\xC3\xBC";
  EXPECT_EQ(test::convert_bytes("abc " + rest + "\n", test::options_for("utf8-text", true)),
            "abc\n" + rest + "\n");
  // Unwrapped, the same stays one line of any length.
  std::string long_line(5000, 'w');
  EXPECT_EQ(test::convert_bytes(long_line + "\n", test::options_for("utf8-text")), long_line + "\n");
}

// A document of random ASCII lines: words (now and then of up to 300
// letters), blanks, tabs and NULs, ended by CR LF or a lone CR; no line
// wider than `max_line` columns (0: any width).
std::string random_ascii_document(std::mt19937* rng, std::size_t max_line) {
  std::string text, line;
  std::size_t columns = 0;
  while (text.size() < 4000) {
    const unsigned pick = (*rng)() % 20;
    std::string token;
    if (pick < 12) token.assign(1 + (*rng)() % (pick == 0 ? 300 : 12), static_cast<char>('a' + (*rng)() % 26));
    else if (pick < 15) token = " ";
    else if (pick < 17) token = "\t";
    else if (pick < 18) token.assign(1, '\0');
    // A tab counts as its widest padding.
    const std::size_t width = token == "\t" ? 8 : token.size();
    if (pick >= 18 || (max_line != 0 && columns + width > max_line)) {
      text += line + (pick == 19 ? "\r" : "\r\n");
      line.clear();
      columns = 0;
    }
    if (max_line == 0 || width <= max_line) {
      line += token;
      columns += width;
    }
  }
  return text + line;
}

TEST(Utf8Text, AsciiLinesAreTheTextFiltersLines) {
  // On ASCII with DOS line ends the UTF-8 reader and the viewer's text
  // filter must break and wrap alike. Unwrapped, lines stay within the
  // filter's 255 columns: past them the filter counts tab stops from where
  // it split the line, the UTF-8 reader from the line's start.
  std::mt19937 rng(7);
  for (int doc = 0; doc < 40; ++doc) {
    const std::string any = random_ascii_document(&rng, 0);
    EXPECT_EQ(test::convert_bytes(any, test::options_for("utf8-text", true)),
              test::convert_bytes(any, test::options_for("text", true)))
        << "row: document " << doc << " wrapped";
    const std::string short_lines = random_ascii_document(&rng, 200);
    EXPECT_EQ(test::convert_bytes(short_lines, test::options_for("utf8-text", false)),
              test::convert_bytes(short_lines, test::options_for("text", false)))
        << "row: document " << doc << " unwrapped";
  }
}

TEST(Utf8Text, DetectionPrefersUtf8TextOverTheStatisticalGuess) {
  // More than 15 LF-only lines read as WordPerfect 4.2 by the statistics;
  // as UTF-8 text, the letter after line 5 does not hide the rest.
  std::string text;
  for (int i = 1; i <= 30; ++i) text += (i == 5 ? "caf\xC3\xA9 " : "line ") + std::to_string(i) + "\n";
  EXPECT_EQ(test::convert_bytes(text, test::options_for("")), text);
}

}  // namespace
}  // namespace docpeek
