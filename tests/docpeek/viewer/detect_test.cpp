// Detection: each rule of the signature table, the statistical test and the
// Multimate block table.
#include "docpeek/viewer/detect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

// Gives the four bytes of a number with the lowest first, as the file headers hold it: 200 becomes
// C8 00 00 00.
std::string le32(std::uint32_t v) {
  return test::bytes_of({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                         static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 24)});
}

// Writes the part over the string at an offset and fills a gap before it with blanks. With two
// bytes and offset 14, the four bytes of le32 make the string 18 long, with blanks at 2 to 13.
// Bytes behind the part stay as they were.
std::string with_at(std::string s, std::size_t at, const std::string& part) {
  if (s.size() < at + part.size()) s.resize(at + part.size(), ' ');
  s.replace(at, part.size(), part);
  return s;
}

struct DetectCase {
  const char* name;
  std::string bytes;
  ViewerType type;
  std::uint32_t start;
  std::uint32_t end;  // ~0u: the size
};

// The whole string is handed over even when it is longer than the sample, so the limit of 2000
// bytes tested further down is applied by detect_signature and not here.
Detection detect_bytes(const std::string& b) {
  return detect_signature(reinterpret_cast<const std::uint8_t*>(b.data()),
                          static_cast<std::uint32_t>(b.size()), static_cast<std::uint32_t>(b.size()));
}

TEST(Detect, SignatureTable) {
  std::string plain(300, 'a');
  // Both Multimate samples have 0 at 1FFh and 2 at 200h. They differ in length, 1100 against 600
  // bytes, so the length decides between Multimate and Text.
  std::string multimate(1100, 'a');
  multimate[0x1FF] = 0;
  multimate[0x200] = 2;
  std::string short_multimate(600, 'a');
  short_multimate[0x1FF] = 0;
  short_multimate[0x200] = 2;
  // The Word rows take the text end from the header: 200 from offset 14 after 31 BE, 290 from
  // offset 38 after 01 FE. Both ends lie inside the samples of 318 and 342 bytes, so a detector
  // that returned the file size would fail. The literals are split after \x1D because the letters
  // a, b and c would otherwise be read as further hex digits.
  const DetectCase cases[] = {
      {"empty", "", VIEWER_TEXT, 0, 0},
      {"wp5 start from offset 4", with_at("\xFFWPC" + le32(16), 8, plain), VIEWER_WORDPERFECT5, 16, ~0u},
      {"wordstar P", with_at("\x1D" "abcP", 5, plain), VIEWER_WORDSTAR, 128, ~0u},
      {"wordstar U", with_at("\x1D" "abcU", 5, plain), VIEWER_WORDSTAR, 128, ~0u},
      {"1D without P or U", with_at("\x1D" "abcQ", 5, plain), VIEWER_TEXT, 0, ~0u},
      {"word 31 BE", with_at(with_at("\x31\xBE", 14, le32(200)), 18, plain), VIEWER_WORD, 128, 200},
      {"word 01 FE", with_at(with_at("\x01\xFE", 38, le32(290)), 42, plain), VIEWER_WORD, 256, 290},
      {"multimate over 1024", multimate, VIEWER_MULTIMATE, 1024, ~0u},
      {"600 bytes are no multimate", short_multimate, VIEWER_TEXT, 0, ~0u},
      {"plain text", plain, VIEWER_TEXT, 0, ~0u},
      {"wp5 header cut short", "\xFFW", VIEWER_WORDPERFECT5, 0, ~0u},
  };
  for (const DetectCase& c : cases) {
    Detection d = detect_bytes(c.bytes);
    std::uint32_t end = c.end == ~0u ? static_cast<std::uint32_t>(c.bytes.size()) : c.end;
    EXPECT_EQ(d.type, c.type) << "row: " << c.name;
    EXPECT_EQ(d.text_start, c.start) << "row: " << c.name;
    EXPECT_EQ(d.text_end, end) << "row: " << c.name;
  }
}

TEST(Detect, StatisticalTest) {
  auto stat = [](const std::string& s) {
    return statistical_type(reinterpret_cast<const std::uint8_t*>(s.data()),
                            static_cast<std::uint32_t>(s.size()));
  };
  // 2000 bytes with 666 non-printables are tested further (here: LF-only
  // lines make WordPerfect4); 667 make Text.
  auto sample = [](int non_printables) {
    // The 20 line feeds stand at 5, 95 and so on up to 1715, and they count towards the
    // non-printables, which is why placed starts at 20. For 666 the loop therefore adds 646 bytes
    // of 01. It replaces an 'a' and nothing else, so the line feeds survive.
    std::string s(2000, 'a');
    for (int i = 0; i < 20; ++i) s[static_cast<std::size_t>(i * 90 + 5)] = '\n';
    for (int i = 0, placed = 20; placed < non_printables; ++i)
      if (s[static_cast<std::size_t>(i)] == 'a') s[static_cast<std::size_t>(i)] = '\x01', ++placed;
    return s;
  };
  // The limit is a third of the sample: 3 * 666 = 1998 stays below 2000, 3 * 667 = 2001 does not.
  EXPECT_EQ(stat(sample(666)), VIEWER_WORDPERFECT4);
  EXPECT_EQ(stat(sample(667)), VIEWER_TEXT);

  // Sixteen lines ended by a bare LF are enough for WordPerfect 4 and fifteen are not. A single CR
  // LF after the sixteen turns the result back to Text.
  std::string lf_text;
  for (int i = 0; i < 16; ++i) lf_text += "a line of text\n";
  EXPECT_EQ(stat(lf_text), VIEWER_WORDPERFECT4);
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "a line of text\n";
  EXPECT_EQ(stat(fifteen), VIEWER_TEXT);
  EXPECT_EQ(stat(lf_text + "x\r\n"), VIEWER_TEXT);

  // Each word is "word" with the high bit set on its last letter: 'd' is 64h and becomes E4h.
  // Eleven such words make WordStar, ten leave Text.
  std::string high;
  for (int i = 0; i < 11; ++i) high += "wor\xE4 ";
  EXPECT_EQ(stat(high), VIEWER_WORDSTAR);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "wor\xE4 ";
  EXPECT_EQ(stat(ten + "abcdefghijklmnopqrstuvwxyz"), VIEWER_TEXT);
}

TEST(Detect, DetectionOnlyLooksAtTheFirst2000Bytes) {
  // A WordPerfect code (not UTF-8) keeps the samples from being taken as
  // UTF-8 text, so the statistical test decides.
  std::string s = "\xC3\x08\xC3" + std::string(1997, 'a');
  // The three code bytes and 1997 letters fill the sample exactly, so these line feeds start at
  // offset 2000 and must not count. Put in front instead, the same 20 fall inside the sample and
  // change the type.
  s += std::string(20, '\n');
  EXPECT_EQ(detect_bytes(s).type, VIEWER_TEXT);
  EXPECT_EQ(detect_bytes(std::string(20, '\n') + s).type, VIEWER_WORDPERFECT4);
}

// Each line ends in a bare LF, so 16 or more of them give WordPerfect 4 as soon as the UTF-8 check
// refuses the text.
std::string lf_lines(int n, const std::string& line = "a line of text") {
  std::string s;
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}

TEST(Detect, Utf8TextBeforeTheStatisticalTest) {
  struct Utf8Case {
    const char* name;
    std::string bytes;
    ViewerType type;
    bool utf8;
  };
  std::string accent = lf_lines(4) + "caf\xC3\xA9 au lait\n" + lf_lines(25);
  // Cut inside a three-byte character at the end of the 2000-byte sample.
  std::string cut = std::string(1998, 'a') + "\xE2\x82\xAC" + lf_lines(20);
  // Here the file itself ends after two of the three bytes, 1998 + 2 = 2000, so the character can
  // never be completed and the text is not UTF-8. In the sample above the third byte follows just
  // behind the sample's end, and the cut is forgiven.
  std::string cut_at_file_end = std::string(1998, 'a') + "\xE2\x82";
  // The rows that expect WordPerfect 4 hold at least 20 LF lines. The type thus shows that the
  // statistical test was reached, where accepted UTF-8 would have given Text. The last row has no
  // line feeds and so stays Text either way; there the utf8 flag is what tells.
  const Utf8Case cases[] = {
      {"30 LF lines of ASCII", lf_lines(30), VIEWER_TEXT, true},
      {"an accent on line 5 of 30", accent, VIEWER_TEXT, true},
      {"tab, CR, FF and a final Ctrl-Z", lf_lines(20, "a\tb\x0c") + "end\r\n\x1a", VIEWER_TEXT, true},
      {"four-byte character", lf_lines(20) + "\xF0\x9F\x98\x80\n", VIEWER_TEXT, true},
      {"a character cut by the sample's end", cut, VIEWER_TEXT, true},
      {"WordPerfect 4.2 codes are no UTF-8", lf_lines(20, "\xC3\x08\xC3 a line of text"), VIEWER_WORDPERFECT4, false},
      {"a lone Latin-1 byte", lf_lines(20) + "caf\xE9\n", VIEWER_WORDPERFECT4, false},
      {"overlong form of a slash", lf_lines(20) + "\xC0\xAF\n", VIEWER_WORDPERFECT4, false},
      {"encoded surrogate", lf_lines(20) + "\xED\xA0\x80\n", VIEWER_WORDPERFECT4, false},
      {"control byte 01", lf_lines(20) + "\x01\n", VIEWER_WORDPERFECT4, false},
      {"Ctrl-Z before the end", lf_lines(20) + "\x1a" "more\n", VIEWER_WORDPERFECT4, false},
      {"DEL byte", lf_lines(20) + "\x7f\n", VIEWER_WORDPERFECT4, false},
      {"NUL byte", lf_lines(20) + std::string(1, '\0'), VIEWER_WORDPERFECT4, false},
      {"a character cut by the file's end", cut_at_file_end, VIEWER_TEXT, false},
  };
  for (const Utf8Case& c : cases) {
    Detection d = detect_bytes(c.bytes);
    EXPECT_EQ(d.type, c.type) << "row: " << c.name;
    EXPECT_EQ(d.utf8, c.utf8) << "row: " << c.name;
    EXPECT_EQ(d.text_start, 0u) << "row: " << c.name;
  }
  // Signatures still come first.
  EXPECT_FALSE(detect_bytes("\xFFWPC" + le32(16) + lf_lines(20)).utf8);
}

// The marker 7F 20 fills offsets 0 and 1, "header" 2 to 7, and the pair 7F 76 offsets 8 and 9. One
// more byte, the X at 10, is skipped, so the text starts at 11. The reader has to be left there
// too, since reading goes on from its position. Without the pair the type stays the same and the
// text starts at 0.
TEST(Detect, WordStar2000TextStartAfterTheHeader) {
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  std::string file = std::string("\x7F\x20") + "header\x7F\x76" "Xbody";
  test::open_as(viewer.get(), drive, file, VIEWER_TEXT);
  viewer->doc.file_size = static_cast<std::uint32_t>(file.size());
  detect_document(&viewer->doc);
  EXPECT_EQ(viewer->doc.type, VIEWER_WORDSTAR2000);
  EXPECT_EQ(viewer->doc.text_start, 11u);
  EXPECT_EQ(reader_tell(&viewer->doc.reader), 11u);

  test::open_as(viewer.get(), drive, "\x7F\x20 no pair", VIEWER_TEXT, "B.TXT");
  viewer->doc.file_size = 10;
  detect_document(&viewer->doc);
  EXPECT_EQ(viewer->doc.type, VIEWER_WORDSTAR2000);
  EXPECT_EQ(viewer->doc.text_start, 0u);
}

std::string table_header() { return std::string(1024, '\0'); }

int build(const std::string& b, std::uint8_t* table) {
  return build_multimate_table(reinterpret_cast<const std::uint8_t*>(b.data()),
                               static_cast<std::uint32_t>(b.size()), table);
}

// The byte at 1FCh counts the list entries, the list starts at 200h, and the block that follows
// block n is named at 300h + n. A link of 1 ends a chain. Entry 2 gives 2, 4, 3; the entry of 1 at
// list index 1 gives 1; entry 5 gives itself, five blocks in total.
TEST(Detect, MultimateBlockTable) {
  std::uint8_t table[MULTIMATE_TABLE_SIZE];
  // Chains: list 2 -> 4 -> 3 (3 links to 1), then list entry 1 (replaced
  // by its list index), then 5 alone.
  std::string b = table_header();
  b[0x1FC] = 3;
  b[0x200] = 2;
  b[0x201] = 1;
  b[0x202] = 5;
  b[0x302] = 4;
  b[0x304] = 3;
  b[0x303] = 1;
  b[0x305] = 1;
  ASSERT_EQ(build(b, table), 5);
  EXPECT_EQ(std::string(table, table + 5), test::bytes_of({2, 4, 3, 1, 5}));

  // The count bounds the list.
  b[0x1FC] = 1;
  // With a count of 1 the first chain is still followed to its end, which gives 2, 4 and 3; the
  // entries behind it are left out.
  EXPECT_EQ(build(b, table), 3);
  // A zero ends the list.
  b[0x1FC] = 3;
  // The count is 3 again, but the zero in the second place stops the walk after the first chain,
  // so entry 5 is not reached.
  b[0x201] = 0;
  EXPECT_EQ(build(b, table), 3);
}

// Links come from the file and may form a ring or ask for more room than the table has. The ring
// 2, 4, 2 must stop after its two blocks.
TEST(Detect, MultimateTableSurvivesCyclesAndFloods) {
  // The eight bytes behind the table keep the value EEh unless the builder writes past its end.
  std::uint8_t table[MULTIMATE_TABLE_SIZE + 8];
  std::memset(table, 0xEE, sizeof table);
  std::string cycle = table_header();
  cycle[0x1FC] = 1;
  cycle[0x200] = 2;
  cycle[0x302] = 4;
  cycle[0x304] = 2;  // 2 -> 4 -> 2 ...
  EXPECT_EQ(build(cycle, table), 2);

  std::string flood = table_header();
  flood[0x1FC] = static_cast<char>(0xFF);
  for (int i = 0; i < 255; ++i) flood[static_cast<std::size_t>(0x200 + i)] = 7;
  flood[0x307] = 8;
  flood[0x308] = 9;
  flood[0x309] = 10;  // each entry appends 7 8 9 10 0, then 0 links to itself
  // At five bytes for each of the 255 entries the flood would need 1275, so the builder has to
  // stop at the table's size and return that as the count.
  EXPECT_EQ(build(flood, table), MULTIMATE_TABLE_SIZE);
  for (std::size_t i = MULTIMATE_TABLE_SIZE; i < sizeof table; ++i) EXPECT_EQ(table[i], 0xEE);
}

}  // namespace
}  // namespace docpeek
