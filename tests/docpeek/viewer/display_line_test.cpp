// The filters as tables of byte inputs and the display lines they give.
#include "docpeek/viewer/display_line.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "docpeek/viewer/detect.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

using test::bytes_of;
using test::join;

// One input and the display lines expected from it. wrap comes last and has a default, so a row
// names it just when it wants long lines left whole.
struct FilterCase {
  const char* name;
  ViewerType type;
  std::string bytes;
  std::vector<std::string> lines;
  bool wrap = true;
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Each row gets its own drive and viewer, so no reader position or flag carries over from the row
// before. wrap and line_width are set together because they have to agree: a wrapped document with
// the wide width would not break at column 80.
std::vector<std::string> run(const FilterCase& c) {
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  test::open_as(viewer.get(), drive, c.bytes, c.type);
  Document* doc = &viewer->doc;
  doc->wrap = c.wrap;
  doc->line_width = c.wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
  return test::read_lines(doc);
}

// The lines are joined before they are compared, so a failure prints the full output of the row
// beside the expected one.
void check_table(const std::vector<FilterCase>& cases) {
  for (const FilterCase& c : cases) {
    std::vector<std::string> got = run(c);
    EXPECT_EQ(join(got), join(c.lines)) << "row: " << c.name;
  }
}

// Pairing swallows the second byte of some line ends, and the rows fix which. Classic Text takes
// LF LF as one end but CR CR as two. WordStar 2000 and WordPerfect pair nothing, so CR LF leaves
// an empty line between a and b. Literals such as "\x0b" "b" are split because the b would
// otherwise be read as a third hex digit.
TEST(DisplayLine, LineEndsAndPairing) {
  check_table({
      {"text a LF LF b pairs into one end", VIEWER_TEXT, "a\n\nb", {"a", "b"}},
      {"text a CR CR b keeps the empty line", VIEWER_TEXT, "a\r\rb", {"a", "", "b"}},
      {"text CR LF is one end", VIEWER_TEXT, "ab\r\ncd\r\n", {"ab", "cd"}},
      {"text VT ends a line", VIEWER_TEXT, "a\x0b" "b", {"a", "b"}},
      {"text last line without end", VIEWER_TEXT, "ab\ncd", {"ab", "cd"}},
      {"wordstar2000 CR LF gives two ends", VIEWER_WORDSTAR2000, "a\r\nb", {"a", "", "b"}},
      {"wordperfect has no pairing", VIEWER_WORDPERFECT5, "a\r\nb", {"a", "", "b"}},
      {"wordperfect 8C ends", VIEWER_WORDPERFECT4, bytes_of({'a', 0x8C, 'b', 0xB0, 'c'}),
       {"a", "b", "c"}},
      {"wordstar soft end 8D 8A shows nothing", VIEWER_WORDSTAR,
       bytes_of({'a', 0x8D, 0x8A, 'b'}), {"a", "b"}},
      {"word pairs LF after CR", VIEWER_WORD, "x\r\ny", {"x", "y"}},
      {"empty document", VIEWER_TEXT, "", {}},
  });
}

// Wrapped lines hold 80 cells. A tab pads to the next multiple of 8, so from column 3 it gives 5
// blanks and from column 8 it gives 8. After 75 letters it gives 5, which fills the line to 80,
// and that padding is kept when the next word moves down.
TEST(DisplayLine, WrapBreaksAndTabs) {
  std::string letters100 = repeat('x', 100);
  // This makes 4 + 77 = 81 cells, one too many. The line breaks at the blank, which is dropped,
  // although just three letters remain in front of it.
  std::string after_blank = "abc " + repeat('y', 77);
  check_table({
      {"100 letters wrapped", VIEWER_TEXT, letters100, {repeat('x', 80), repeat('x', 20)}},
      {"100 letters unwrapped", VIEWER_TEXT, letters100, {letters100}, false},
      {"break after three letters", VIEWER_TEXT, after_blank, {"abc", repeat('y', 77)}},
      {"tab at column 3 pads to 8", VIEWER_TEXT, "abc\tX", {"abc     X"}},
      {"tab at column 8 pads 8", VIEWER_TEXT, "abcdefgh\tX", {"abcdefgh        X"}},
      {"tab padding stays at a wrap", VIEWER_TEXT, repeat('a', 75) + "\t" + repeat('b', 10),
       {repeat('a', 75) + "     ", repeat('b', 10)}},
      {"0xA0 is a break point", VIEWER_WORDPERFECT5,
       repeat('a', 40) + "\xA0" + repeat('b', 50), {repeat('a', 40), repeat('b', 50)}},
  });
}

// Several skipped codes carry a 0A or 0D inside, as in the D1, C1 and E0 rows. If the filter left
// a code too early, that byte would end the line and the row would show two lines instead of "ab".
// In WordStar the high bit is removed, so E8 becomes 68, an h. XyWrite commands nest: in the
// nested row the first AF closes the inner command and z stays hidden until the second AF.
TEST(DisplayLine, SpecialBytesPerType) {
  check_table({
      {"text zero and FF are blanks", VIEWER_TEXT, bytes_of({'a', 0x00, 'b', 0xFF, 'c'}),
       {"a b c"}},
      {"text shows control glyphs", VIEWER_TEXT, bytes_of({'a', 0x01, 0x84}),
       {bytes_of({'a', 0x01, 0x84})}},
      {"wordstar high bits", VIEWER_WORDSTAR, bytes_of({0xE8, 0x69}), {"hi"}},
      {"wordstar 1F is a hyphen", VIEWER_WORDSTAR, bytes_of({'a', 0x1F, 'b'}), {"a-b"}},
      {"wordstar 1D code skipped", VIEWER_WORDSTAR, bytes_of({'a', 0x1D, 'x', 'y', 0x1D, 'b'}),
       {"ab"}},
      {"wordstar Ctrl-Z ends the document", VIEWER_WORDSTAR, "ok\r\n\x1A" "cd", {"ok"}},
      {"wordstar last line before Ctrl-Z still shows", VIEWER_WORDSTAR,
       "ok\r\nab\x1A" "cd\r\n", {"ok", "ab"}},
      {"wordstar drops other controls", VIEWER_WORDSTAR, bytes_of({'a', 0x02, 0x13, 'b'}),
       {"ab"}},
      {"wordperfect5 D1 code skipped whole", VIEWER_WORDPERFECT5,
       bytes_of({'a', 0xD1, 0x01, 0x05, 0x00, 'X', 'Y', 0x0A, 0x05, 0x00, 0x01, 0xD1, 'b'}),
       {"ab"}},
      {"wordperfect A9 is a hyphen", VIEWER_WORDPERFECT5, bytes_of({'a', 0xA9, 'b'}), {"a-b"}},
      {"wordperfect5 fixed C code", VIEWER_WORDPERFECT5,
       bytes_of({'a', 0xC1, 0x0D, 'q', 0xC1, 'b'}), {"ab"}},
      {"wordperfect4 E0 is a fixed code", VIEWER_WORDPERFECT4,
       bytes_of({'a', 0xE0, 0x0D, 'q', 0xE0, 'b'}), {"ab"}},
      {"wordperfect drops other bytes", VIEWER_WORDPERFECT5, bytes_of({'a', 0x07, 0x85, 'b'}),
       {"ab"}},
      {"xywrite command skipped", VIEWER_XYWRITE, bytes_of({'a', 0xAE, 'c', 'm', 'd', 0xAF, 'b'}),
       {"ab"}},
      {"xywrite nested command skipped", VIEWER_XYWRITE,
       bytes_of({'a', 0xAE, 'x', 0xAE, 'y', 0xAF, 'z', 0xAF, 'b'}), {"ab"}},
      {"xywrite unclosed command runs to the end", VIEWER_XYWRITE,
       bytes_of({'a', 0xAE, 'x', 'y'}), {"a"}},
      {"wordstar2000 text after 0C never shown", VIEWER_WORDSTAR2000, "ab\r\x0c" "cd\r\nef",
       {"ab", ""}},
      {"wordstar2000 7F code skipped", VIEWER_WORDSTAR2000, bytes_of({'a', 0x7F, 'x', 0x7F, 'b'}),
       {"ab"}},
      {"word drops page break", VIEWER_WORD, "a\x0c" "b", {"ab"}},
      {"word FF is a blank", VIEWER_WORD, bytes_of({'a', 0xFF, 'b', 0x85}),
       {bytes_of({'a', ' ', 'b', 0x85})}},
  });
}

// A decoded character takes one cell, whatever its length in bytes, and a character without a
// glyph in code page 437 shows as FE. Bytes that form no valid character are passed on one by one,
// so a bad start byte never swallows the byte after it. In the tab row the accent fills one cell
// and the tab adds 7 blanks; counting its two bytes would give 6.
TEST(DisplayLine, Utf8TextIsDecodedOneCellPerCharacter) {
  struct Utf8Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    bool wrap = true;
  };
  // With the blank and "abc" this comes to 82 cells, so the line breaks at the blank after 78.
  // Counted in bytes, the 156 would already have been cut among the accents.
  std::string e78;  // 78 two-byte characters: 78 cells, 156 bytes
  for (int i = 0; i < 78; ++i) e78 += "\xC3\xA9";
  const std::string shown_e(78, '\x82');
  const Utf8Case cases[] = {
      {"accents in code page 437", "caf\xC3\xA9 \xC3\x9C" "ben", {"caf\x82 \x9A" "ben"}},
      {"three-byte box drawing", "\xE2\x95\x90\xE2\x95\x90", {"\xCD\xCD"}},
      {"glyphs of the control bytes", "\xE2\x98\xBA\xE2\x99\xAA\xE2\x8C\x82", {"\x01\x0D\x7F"}},
      {"no glyph in the page", "a\xE2\x82\xAC" "b\xF0\x9F\x98\x80" "c",
       {"a\xFE" "b\xFE" "c"}},
      {"a byte that starts nothing stays", "a\xE9" "b\xC3", {"a\xE9" "b\xC3"}},
      {"bad continuation keeps the next byte", "\xC3" "a\xE2\x82" "b", {"\xC3" "a\xE2\x82" "b"}},
      {"overlong slash", "\xC0\xAF", {"\xC0\xAF"}},
      {"FF is still a blank", "a\xFF" "b", {"a b"}},
      {"wrap counts characters", e78 + " abc next", {shown_e, "abc next"}},
      {"a cut needs no blank", std::string(79, 'x') + "\xC3\xA9\xC3\xA9", {std::string(79, 'x') + "\x82", "\x82"}},
      {"tabs count cells", "\xC3\xA9\tx", {"\x82       x"}},
  };
  for (const Utf8Case& c : cases) {
    test::TempDrive drive;
    auto viewer = test::make_viewer();
    test::open_as(viewer.get(), drive, c.bytes, VIEWER_TEXT);
    viewer->doc.utf8 = true;
    EXPECT_EQ(join(test::read_lines(&viewer->doc)), join(c.lines)) << "row: " << c.name;
  }
}

// UTF-8 text keeps its empty lines: LF, CR LF and CR each end exactly one
// line (the classic Text pairing of LF LF into one end is not applied),
// and a final Ctrl-Z makes no line.
TEST(DisplayLine, Utf8TextEveryLineEndCounts) {
  // In the row with CR LF and then LF, the first two bytes end "a" together and the last LF ends
  // an empty line. The row with 80 letters and Ctrl-Z checks that the byte left over after a full
  // line does not open an empty second one.
  const FilterCase cases[] = {
      {"paragraphs split by LF LF", VIEWER_TEXT, "para one\n\npara two", {"para one", "", "para two"}},
      {"CR LF CR LF", VIEWER_TEXT, "a\r\n\r\nb", {"a", "", "b"}},
      {"CR CR", VIEWER_TEXT, "a\r\rb", {"a", "", "b"}},
      {"LF CR is two ends", VIEWER_TEXT, "a\n\rb", {"a", "", "b"}},
      {"CR LF then LF", VIEWER_TEXT, "a\r\n\nb", {"a", "", "b"}},
      {"three LFs, two empty lines", VIEWER_TEXT, "a\n\n\nb", {"a", "", "", "b"}},
      {"leading empty lines", VIEWER_TEXT, "\n\r\nb", {"", "", "b"}},
      {"final LF makes no line", VIEWER_TEXT, "a\n", {"a"}},
      {"final LF LF: one empty line", VIEWER_TEXT, "a\n\n", {"a", ""}},
      {"VT VT", VIEWER_TEXT, "a\x0b\x0b" "b", {"a", "", "b"}},
      {"final Ctrl-Z after a line end", VIEWER_TEXT, "a\r\n\x1A", {"a"}},
      {"final Ctrl-Z after text", VIEWER_TEXT, "a\x1A", {"a"}},
      {"Ctrl-Z after a full wrapped line", VIEWER_TEXT, repeat('x', 80) + "\x1A", {repeat('x', 80)}},
      {"empty lines unwrapped", VIEWER_TEXT, "a\n\nb\r\n\r\nc", {"a", "", "b", "", "c"}, false},
  };
  for (const FilterCase& c : cases) {
    test::TempDrive drive;
    auto viewer = test::make_viewer();
    test::open_as(viewer.get(), drive, c.bytes, c.type);
    Document* doc = &viewer->doc;
    doc->utf8 = true;
    doc->wrap = c.wrap;
    doc->line_width = c.wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
    EXPECT_EQ(join(test::read_lines(doc)), join(c.lines)) << "row: " << c.name;
    // The same bytes as classic Text keep the pairing.
    if (c.bytes == "para one\n\npara two") {
      // The lines have been read to the end, so the reader must go back to 0 before the same bytes
      // can be read again as classic Text.
      doc->utf8 = false;
      reader_move(&doc->reader, 0);
      EXPECT_EQ(join(test::read_lines(doc)), join({"para one", "para two"})) << "row: " << c.name;
    }
  }
}

// The caller asks for a width of 10000, far more than the line buffer holds, so the limit has to
// come from read_display_line itself. The 16 bytes of 55h behind the buffer show a write past its
// end.
TEST(DisplayLine, LinesNeverExceedTheBuffer) {
  // Tabs right at the width and the widest width still fit the buffer.
  std::string tabs(600, '\t');
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  test::open_as(viewer.get(), drive, repeat('a', 254) + tabs, VIEWER_TEXT);
  char line[LINE_BUFFER_SIZE + 16];
  std::memset(line, 0x55, sizeof line);
  int n;
  // A negative result means the end of the text, while 0 is an empty line, so the loop must go on
  // at 0.
  while ((n = read_display_line(&viewer->doc, line, 10000)) >= 0) {
    // The length stays below the buffer size because the closing zero needs a place as well.
    ASSERT_LT(n, LINE_BUFFER_SIZE);
    ASSERT_EQ(static_cast<int>(std::strlen(line)), n);
  }
  for (std::size_t i = LINE_BUFFER_SIZE; i < sizeof line; ++i) ASSERT_EQ(line[i], 0x55);
}

// The D4 row claims a length of FFFFh with two bytes left. The other rows open a code that has no
// closing byte. In each of them the letter in front of the code must still come out as a line.
TEST(DisplayLine, CodeLengthsStopAtTheTextEnd) {
  // A huge length, and codes that never close, end the text without
  // reading past its end.
  std::vector<FilterCase> cases = {
      {"wp5 length past the end", VIEWER_WORDPERFECT5,
       bytes_of({'a', 0xD4, 0x00, 0xFF, 0xFF, 'b', 'c'}), {"a"}},
      {"wp4 unclosed code", VIEWER_WORDPERFECT4, bytes_of({'a', 0xC5, 'b', 'c'}), {"a"}},
      {"wordstar unclosed 1D", VIEWER_WORDSTAR, bytes_of({'a', 0x1D, 'b'}), {"a"}},
  };
  check_table(cases);
}

TEST(DisplayLine, EveryLineReadsBoundedBytes) {
  // Dropped bytes and an unclosed code never make one line read the file.
  const std::pair<ViewerType, std::string> cases[] = {
      {VIEWER_WORD, std::string(200000, '\0') + "hello"},
      {VIEWER_XYWRITE, "a\xAE" + std::string(200000, 'x') + "\rhello"},
      {VIEWER_WORDPERFECT4, "a\xC5" + std::string(200000, 'x') + "\rhello"},
      {VIEWER_WORDSTAR, "a\x1D" + std::string(200000, 'x') + "\rhello"},
  };
  for (const auto& [type, bytes] : cases) {
    test::TempDrive drive;
    auto viewer = test::make_viewer();
    test::open_as(viewer.get(), drive, bytes, type);
    Document* doc = &viewer->doc;
    char line[LINE_BUFFER_SIZE];
    std::string last;
    for (;;) {
      std::uint32_t before = reader_tell(&doc->reader);
      int n = read_display_line(doc, line, doc->line_width);
      if (n < 0) break;
      // The limit holds for bytes read, not cells shown: a run of dropped bytes adds nothing to
      // the line and would otherwise let a single call run through all 200000.
      ASSERT_LE(reader_tell(&doc->reader) - before, LINE_SCAN_LIMIT + 1) << "type " << +type;
      // Keeping the last line proves that the text behind the long run is still reached after the
      // run has been split over several calls.
      last.assign(line, static_cast<std::size_t>(n));
    }
    EXPECT_NE(last.find("hello"), std::string::npos) << "type " << +type;
  }
}

// text_end is exclusive, so offsets 1 to 3 give "bcd" and the line stops short of its LF at 6. The
// reader is moved by hand to the new text start, since the test sets that field directly.
TEST(DisplayLine, TextEndCutsTheLine) {
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  test::open_as(viewer.get(), drive, "abcdef\nghi", VIEWER_WORD);
  viewer->doc.text_start = 1;
  viewer->doc.text_end = 4;
  reader_move(&viewer->doc.reader, 1);
  EXPECT_EQ(join(test::read_lines(&viewer->doc)), "bcd");
}

// Multimate: blocks of 512 bytes whose text runs from offset 2 (0 in the
// first) to 510, read in the order of the block table, not the file's.
std::string multimate_file() {
  // Five blocks of 512 bytes, where block n starts at 512 * n: block 2 at 1024, block 3 at 1536
  // and block 4 at 2048. The first two blocks hold the table header, and the links below give the
  // reading order 2, 4, 3.
  std::string f(2560, '\0');
  f[0x1FC] = 1;             // one list entry
  f[0x200] = 2;             // starts with block 2
  f[0x302] = 4;             // 2 -> 4
  f[0x304] = 3;             // 4 -> 3
  f[0x303] = 1;             // 3 ends the chain
  // Overwrites as many bytes as it inserts, so the file keeps its 2560 bytes and the blocks stay
  // at their offsets.
  auto put = [&](std::size_t at, const std::string& s) { f.replace(at, s.size(), s); };
  // Block 2 at 1024: text from its offset 0, "hel" at offsets 508..510.
  put(1024, "first\xAE");
  // The word "hello" is split on purpose: "hel" ends at offset 510 of block 2 and "lo" starts at
  // offset 2 of block 4. It comes out whole just when the reader jumps from the one to the other.
  put(1024 + 508, "hel");
  put(1024 + 511, "#");     // offset 511 is never text
  // Block 3 at 1536 comes last; block 4 at 2048 second.
  put(1536, "##thi\xFFzr\x01" "d\xAE");  // FF and its operand, 01: dropped
  // The two '#' bytes stand at offsets 0 and 1, which are not text in a later block. AE ends a
  // line.
  put(2048, "##lo\xAEsecond\xAE");
  return f;
}

// Fills the table inside the document and returns the number of blocks. The caller has to store
// that in multimate_count, as the walk needs the table and its count.
int build_test_table(const std::string& f, Document* doc) {
  return build_multimate_table(reinterpret_cast<const std::uint8_t*>(f.data()),
                               static_cast<std::uint32_t>(f.size()), doc->multimate_table);
}

// The reader starts at 1024, in the first block of the table. Reading in file order would bring
// "third" before "second", so the order of the lines checks the table's use.
TEST(DisplayLine, MultimateWalksBlocksAcrossBoundaries) {
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  std::string f = multimate_file();
  test::open_as(viewer.get(), drive, f, VIEWER_MULTIMATE);
  Document* doc = &viewer->doc;
  doc->text_start = 1024;
  doc->multimate_count = build_test_table(f, doc);
  reader_move(&doc->reader, 1024);
  std::vector<std::string> lines = test::read_lines(doc, LINE_WIDTH_NOWRAP);
  // More lines than the five may follow, so the test asks for at least five and then checks those
  // by index.
  ASSERT_GE(lines.size(), 5u) << join(lines);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "hello");  // the zeros before "hel" are dropped
  EXPECT_EQ(lines[2], "second");
  EXPECT_EQ(lines[3], "");  // the zero padding up to offset 510 of block 4
  EXPECT_EQ(lines[4], "third");
  // The '#' bytes lie at offsets outside the text, so one in any line means the reader ran past a
  // block's end or started a later block too early.
  for (const std::string& l : lines) EXPECT_EQ(l.find('#'), std::string::npos) << join(lines);
}

TEST(DisplayLine, MultimateTabAtBlockEndStillWalks) {
  // A tab as the block's last text byte must not carry the reader into
  // the block's link bytes.
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  std::string f = multimate_file();
  // Offset 510 held the last l of "hel", so the line now ends block 2 with "he" and a tab. The
  // padding belongs to the line, not to the file: the reader may move on by one byte only, and
  // "lo" from block 4 must still follow in the same line.
  f.replace(1024 + 510, 1, "\t");
  test::open_as(viewer.get(), drive, f, VIEWER_MULTIMATE);
  Document* doc = &viewer->doc;
  doc->text_start = 1024;
  doc->multimate_count = build_test_table(f, doc);
  reader_move(&doc->reader, 1024);
  std::vector<std::string> lines = test::read_lines(doc, LINE_WIDTH_NOWRAP);
  ASSERT_GE(lines.size(), 2u);
  for (const std::string& l : lines) EXPECT_EQ(l.find('#'), std::string::npos) << join(lines);
  EXPECT_NE(lines[1].find("lo"), std::string::npos) << join(lines);
}

}  // namespace
}  // namespace docpeek
