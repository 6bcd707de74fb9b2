// Detection: each rule of the signature table, the statistical test and the
// Multimate block table.
#include "docpeek/viewer/detect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

std::string le32(std::uint32_t v) {
  return test::bytes_of({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                         static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 24)});
}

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

Detection detect_bytes(const std::string& b) {
  return detect_signature(reinterpret_cast<const std::uint8_t*>(b.data()),
                          static_cast<std::uint32_t>(b.size()), static_cast<std::uint32_t>(b.size()));
}

TEST(Detect, SignatureTable) {
  std::string plain(300, 'a');
  std::string multimate(1100, 'a');
  multimate[0x1FF] = 0;
  multimate[0x200] = 2;
  std::string short_multimate(600, 'a');
  short_multimate[0x1FF] = 0;
  short_multimate[0x200] = 2;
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
    std::string s(2000, 'a');
    for (int i = 0; i < 20; ++i) s[static_cast<std::size_t>(i * 90 + 5)] = '\n';
    for (int i = 0, placed = 20; placed < non_printables; ++i)
      if (s[static_cast<std::size_t>(i)] == 'a') s[static_cast<std::size_t>(i)] = '\x01', ++placed;
    return s;
  };
  EXPECT_EQ(stat(sample(666)), VIEWER_WORDPERFECT4);
  EXPECT_EQ(stat(sample(667)), VIEWER_TEXT);

  std::string lf_text;
  for (int i = 0; i < 16; ++i) lf_text += "a line of text\n";
  EXPECT_EQ(stat(lf_text), VIEWER_WORDPERFECT4);
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "a line of text\n";
  EXPECT_EQ(stat(fifteen), VIEWER_TEXT);
  EXPECT_EQ(stat(lf_text + "x\r\n"), VIEWER_TEXT);

  std::string high;
  for (int i = 0; i < 11; ++i) high += "wor\xE4 ";
  EXPECT_EQ(stat(high), VIEWER_WORDSTAR);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "wor\xE4 ";
  EXPECT_EQ(stat(ten + "abcdefghijklmnopqrstuvwxyz"), VIEWER_TEXT);
}

TEST(Detect, DetectionOnlyLooksAtTheFirst2000Bytes) {
  std::string s(2000, 'a');
  s += std::string(20, '\n');
  EXPECT_EQ(detect_bytes(s).type, VIEWER_TEXT);
  EXPECT_EQ(detect_bytes(std::string(20, '\n') + s).type, VIEWER_WORDPERFECT4);
}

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
  EXPECT_EQ(build(b, table), 3);
  // A zero ends the list.
  b[0x1FC] = 3;
  b[0x201] = 0;
  EXPECT_EQ(build(b, table), 3);
}

TEST(Detect, MultimateTableSurvivesCyclesAndFloods) {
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
  EXPECT_EQ(build(flood, table), MULTIMATE_TABLE_SIZE);
  for (std::size_t i = MULTIMATE_TABLE_SIZE; i < sizeof table; ++i) EXPECT_EQ(table[i], 0xEE);
}

}  // namespace
}  // namespace docpeek
