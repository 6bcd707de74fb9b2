// Small crafted documents of every type, converted in process, with the
// exact text each must give: formatting codes dropped, soft hyphens,
// WordStar's high-bit word ends, Multimate's blocks, the WordPerfect 5
// prefix skipped, long lines whole or wrapped.
#include <gtest/gtest.h>

#include <string>

#include "tests/docpeek/convert/convert_test_util.h"

namespace docpeek {
namespace {

using test::bytes_of;

std::string le32(std::uint32_t v) {
  return bytes_of({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                   static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 24)});
}

std::string padded(std::string s, std::size_t size) {
  s.resize(size, '\0');
  return s;
}

// FF 57 signature, text from 32; the prefix holds words that never show.
std::string wordperfect5() {
  std::string prefix = "\xFF" "WPC" + le32(32) + "SECRET PREFIX WORDS";
  return padded(prefix, 32) +
         "Bold\xC3\x0C\xC3 word\xC4\x0C\xC4s\x0D"
         "co\xA9op\xA0x\x0A" +
         std::string("\xD1\x01\x05\x00hide\xD1", 9) + "after\x0A";
}

// 1D .. 'P': WordStar, text from 128.
std::string wordstar() {
  return padded(bytes_of({0x1D, 0x7D, 0, 0, 'P'}), 128) +
         "Wor\xE4 star\x02" "bold\x02 so\x1F" "ft\x8D\x8A"
         "next\x1Dhidden\x1D line\r\n"
         "\x1A" "after the end";
}

// 31 BE: Word, text from 128 to the 32-bit end at 14.
std::string word() {
  const std::string body = "Hello\x0CWorld\xFF!\x82\r\n";
  std::string header = padded(bytes_of({0x31, 0xBE}), 14) + le32(128 + static_cast<std::uint32_t>(body.size()));
  return padded(header, 128) + body + "tail beyond the end";
}

std::string wordstar2000() {
  return "\x7F\x20hdr\x7F\x76\x01" "Text \x7F" "code\x7Fmore\nsecond\n\x0C" "never shown";
}

// Two text blocks (2, then 3) named by the table in the first 1024 bytes;
// a line runs on from the end of block 2 into block 3.
std::string multimate() {
  std::string file(2048, '\0');
  file[0x1FC] = 1;      // one list entry
  file[0x200] = 2;      // list: block 2
  file[0x302] = 3;      // block 2 goes on in block 3
  file[0x303] = 1;      // which ends the chain
  const std::string first = "First\xFF" "A line\xAE";
  file.replace(1024, first.size(), first);
  file.replace(1024 + 508, 3, "Hel");  // offsets 508-510, the block's last text
  const std::string second = "lo\xAELast line";
  file.replace(1536 + 2, second.size(), second);
  return file;
}

// n words of seven letters, separated by blanks.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i > 0 ? " " : "") + std::string("abcdefg");
  return s;
}

std::string wordperfect5_paragraph() {
  return padded("\xFF" "WPC" + le32(16), 16) + words(12) + "\x0A";
}

struct Case {
  const char* what;
  std::string bytes;
  const char* type;  // --type, "" for detection
  bool wrap;
  std::string want;
};

TEST(ConvertDocument, EachTypeGivesItsText) {
  std::string lf_lines, lf_want;
  for (int i = 1; i <= 20; ++i) {
    lf_lines += "line " + std::to_string(i) + "\x81\n";
    lf_want += "line " + std::to_string(i) + "\n";
  }
  const Case cases[] = {
      {"text: CP437 letters become UTF-8", "Stra\xE1" "e \x94l\r\n", "", false, "Stra\xC3\x9F" "e \xC3\xB6l\n"},
      {"text: control glyphs dropped, NUL and FF blanks", std::string("a\x01" "b\0c\xFF" "d\x82\r\n", 10),
       "", false, "ab c d\xC3\xA9\n"},
      {"text: LF LF is one line end in DOS text", "a\x82\n\nb\n", "", false, "a\xC3\xA9\nb\n"},
      {"text: the final Ctrl-Z is no line", "end\x82\r\n\x1A", "", false, "end\xC3\xA9\n"},
      {"text: a tab pads to column 8", "ab\tc\x82\r\n", "", false, "ab      c\xC3\xA9\n"},
      {"text: wrapped at 80", std::string(100, 'x') + "\r\n", "text", true,
       std::string(80, 'x') + "\n" + std::string(20, 'x') + "\n"},
      {"text: a line past the 255-column buffer stays whole", std::string(300, 'y') + "\r\n", "text",
       false, std::string(300, 'y') + "\n"},
      {"text: exactly 255 columns", std::string(255, 'z') + "\r\nnext\r\n", "text", false,
       std::string(255, 'z') + "\nnext\n"},
      {"wordperfect5: codes, soft hyphen, prefix skipped", wordperfect5(), "", false,
       "Bold words\nco-op x\nafter\n"},
      {"wordperfect keeps a detected version 5", wordperfect5(), "wordperfect", false,
       "Bold words\nco-op x\nafter\n"},
      {"wordperfect5 paragraph unwrapped", wordperfect5_paragraph(), "", false, words(12) + "\n"},
      {"wordperfect5 paragraph wrapped after its last blank in 80 columns", wordperfect5_paragraph(), "",
       true, words(10) + "\n" + words(2) + "\n"},
      {"wordperfect4: fixed codes and other bytes dropped", "Under\xC0x\xC0lined\x82 co\xA9op\x0A",
       "wordperfect", false, "Underlined co-op\n"},
      {"wordperfect4 by the statistics of LF-only lines", lf_lines, "", false, lf_want},
      {"wordstar: high-bit ends, hyphen, codes, Ctrl-Z", wordstar(), "", false,
       "Word starbold so-ft\nnext line\n"},
      {"word: page break dropped, 0xFF blank, text end", word(), "", false, "HelloWorld !\xC3\xA9\n"},
      {"wordstar2000: codes skipped, nothing after FF", wordstar2000(), "", false, "Text more\nsecond\n\n"},
      {"xywrite: commands skipped, nested too", "a\xAE" "bcd\xAF" "b nested \xAE" "x\xAEy\xAFz\xAF" "end\r\n",
       "xywrite", false, "ab nested end\n"},
      {"multimate: blocks in table order", multimate(), "", false, "First line\nHello\nLast line\n"},
      {"multimate forced", multimate(), "multimate", false, "First line\nHello\nLast line\n"},
      {"utf8-text forced on text with a control byte", "\xC3\xA9\x02" "a\n", "utf8-text", false,
       "\xC3\xA9" "a\n"},
      {"empty file", "", "", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::convert_bytes(c.bytes, test::options_for(c.type, c.wrap)), c.want)
        << "row: " << c.what;
  }
}

}  // namespace
}  // namespace docpeek
