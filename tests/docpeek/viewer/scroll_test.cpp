// Scrolling against the in-memory screen.
#include "docpeek/viewer/scroll.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/open_document.h"
#include "docpeek/viewer/view_screen.h"
#include "dos/test_faults.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

std::string numbered_lines(int count, const char* end = "\r\n") {
  std::string s;
  char line[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "line %03d%s", i, end);
    s += line;
  }
  return s;
}

std::string row_start(const std::string& row, std::size_t n = 8) { return row.substr(0, n); }

// Puts a document on a memory screen and draws it once from its first byte, so a test can go
// straight to the moves. The file lives in `drive`, which is declared first and therefore
// destroyed last, after the viewer that reads it.
struct ScreenDoc {
  test::TempDrive drive;
  std::unique_ptr<Viewer> viewer;
  ScreenDoc(const std::string& bytes, ViewerType type, int rows = 25) {
    viewer = test::make_screen_viewer(rows);
    test::open_as(viewer.get(), drive, bytes, type);
    viewer->top = viewer->doc.text_start;
    std::snprintf(viewer->path, sizeof viewer->path, "T:\\DOC.TXT");
    draw_whole_view(viewer.get());
  }
  // The body runs before the members are destroyed, so the reader is closed while its file still
  // exists.
  ~ScreenDoc() {
    reader_close(&viewer->doc.reader);
    test::end_screen();
  }
  Viewer* v() { return viewer.get(); }
  // What a fresh redraw from the current top shows.
  std::vector<std::string> fresh() {
    std::vector<std::string> now = test::text_area(v());
    // The redraw rebuilds the line starts, which would repair any drift the moves had caused. They
    // are put back afterwards, along with the index count, so that an error made by one move is
    // carried into the next instead of being hidden by the check. `end` and `end_block` are not
    // put back: they have to come out the same.
    auto saved_lines = v()->lines;
    std::uint32_t end = v()->end;
    int end_block = v()->end_block;
    int index_count = v()->doc.line_index.count;
    reposition_and_redraw(v());
    std::vector<std::string> again = test::text_area(v());
    EXPECT_EQ(v()->end, end);
    EXPECT_EQ(v()->end_block, end_block);
    v()->lines = saved_lines;
    v()->doc.line_index.count = index_count;
    return again;
  }
};

TEST(Scroll, PageDownMovesTwoLinesShortOfAScreen) {
  // The text area is the screen less the title row and the key bar, so 25 rows leave 23 lines and
  // a page moves 21; 43 rows leave 41 and a page moves 39. The last two lines of the old screen
  // stay in view at the top.
  const std::pair<int, const char*> cases[] = {{25, "line 021"}, {43, "line 039"}};
  for (auto [rows, first] : cases) {
    ScreenDoc d(numbered_lines(200), VIEWER_TEXT, rows);
    EXPECT_EQ(row_start(test::screen_text(1)), "line 000") << rows;
    page_down(d.v());
    EXPECT_EQ(row_start(test::screen_text(1)), first) << rows;
    EXPECT_EQ(test::text_area(d.v()), d.fresh()) << rows;
  }
}

TEST(Scroll, PageUpAtAndNearTheTop) {
  ScreenDoc d(numbered_lines(200), VIEWER_TEXT);
  std::vector<std::string> top_screen = test::text_area(d.v());
  page_up(d.v());
  EXPECT_EQ(test::text_area(d.v()), top_screen);
  EXPECT_EQ(d.v()->top, 0u);
  // Five lines are fewer than the 21 a page goes back, so the page up below has to stop at the
  // first line.
  for (int i = 0; i < 5; ++i) line_down(d.v());
  EXPECT_EQ(row_start(test::screen_text(1)), "line 005");
  page_up(d.v());
  EXPECT_EQ(d.v()->top, 0u);
  EXPECT_EQ(test::text_area(d.v()), top_screen);
  // The line table still names what the rows show.
  EXPECT_EQ(d.fresh(), top_screen);
  line_down(d.v());
  EXPECT_EQ(row_start(test::screen_text(23)), "line 023");
}

TEST(Scroll, PercentageAtTheEndAndForEmptyDocuments) {
  {
    // Thirty lines do not fit in 23 rows, so the end is not in view and a top at byte 0 gives 0%.
    // After the page down the end is in view, and the status says 100% although the top is only at
    // byte 210 of 300.
    ScreenDoc d(numbered_lines(30), VIEWER_TEXT);
    draw_status(d.v());
    EXPECT_EQ(test::screen_text(0).substr(75, 4), "  0%");
    page_down(d.v());
    draw_status(d.v());
    EXPECT_EQ(d.v()->end, d.v()->doc.text_end);
    EXPECT_EQ(test::screen_text(0).substr(75, 4), "100%");
  }
  {
    ScreenDoc d("", VIEWER_TEXT);
    draw_status(d.v());
    EXPECT_EQ(test::screen_text(0).substr(75, 4), "100%");
  }
  {
    // One page down puts the top at byte 210 of 1000 with the end still out of view, hence 21%.
    ScreenDoc d(numbered_lines(100), VIEWER_TEXT);
    page_down(d.v());
    draw_status(d.v());
    EXPECT_EQ(test::screen_text(0).substr(75, 4), " 21%");
  }
}

TEST(Scroll, HorizontalScrollTriangles) {
  std::string longline;
  // The characters repeat only after 90, more than a row holds, so a row drawn a few columns off
  // cannot match by chance.
  for (int i = 0; i < 150; ++i) longline += static_cast<char>('!' + i % 90);
  ScreenDoc d(longline + "\r\nshort\r\n", VIEWER_TEXT);
  d.v()->doc.wrap = false;
  d.v()->doc.line_width = LINE_WIDTH_NOWRAP;
  reposition_and_redraw(d.v());
  std::string row = test::screen_text(1);
  EXPECT_EQ(row.substr(0, 79), longline.substr(0, 79));
  EXPECT_EQ(row[79], '\x10');
  // The character at index 10 falls under the left triangle, so the first one visible is index 11.
  // The line of 150 still runs past the right edge, and the right triangle stays.
  scroll_columns(d.v(), 10);
  row = test::screen_text(1);
  EXPECT_EQ(row[0], '\x11');
  EXPECT_EQ(row.substr(1, 78), longline.substr(11, 78));  // from its 12th character
  EXPECT_EQ(row[79], '\x10');
  std::string second = test::screen_text(2);
  EXPECT_EQ(second[0], '\x11');
  EXPECT_EQ(second.substr(1), std::string(79, ' '));  // "short" is scrolled away
  // Both limits are overshot in one call: the column has to stop at the limit, not refuse the
  // move.
  scroll_columns(d.v(), 1000);
  EXPECT_EQ(d.v()->scroll_column, MAX_SCROLL_COLUMN);
  scroll_columns(d.v(), -1000);
  EXPECT_EQ(d.v()->scroll_column, 0);
  // A scroll column past the limit (set by search) draws nothing outside.
  d.v()->scroll_column = 100000;
  reposition_and_redraw(d.v());
  EXPECT_EQ(test::screen_text(1), "\x11" + std::string(79, ' '));
}

TEST(Scroll, HexRowsAndUpBySixteenBytes) {
  std::string bytes = "ABCD0123456789xyz!";  // 18 bytes
  bytes += std::string(1000, 'q');
  ScreenDoc d(bytes, VIEWER_TEXT);
  d.v()->doc.hex = true;
  reposition_and_redraw(d.v());
  EXPECT_EQ(test::screen_text(1).substr(0, 21), "00000  41 42 43 44 \xB3 ");
  EXPECT_EQ(test::screen_text(1).substr(63, 16), "ABCD0123456789xy");
  // Hex rows hold 16 bytes each and their offsets are printed in hexadecimal, so two rows down is
  // byte 32, shown as 00020.
  line_down(d.v());
  line_down(d.v());
  EXPECT_EQ(row_start(test::screen_text(1), 5), "00020");
  line_up(d.v());
  EXPECT_EQ(row_start(test::screen_text(1), 5), "00010");
  EXPECT_EQ(test::text_area(d.v()), d.fresh());
  // Not before the text start.
  d.v()->doc.text_start = 5;
  d.v()->top = 12;
  reposition_and_redraw(d.v());
  // Sixteen bytes back from 12 would lie before the text start, so the top stops at 5 and the rows
  // no longer begin on multiples of 16.
  line_up(d.v());
  EXPECT_EQ(d.v()->top, 5u);
  EXPECT_EQ(row_start(test::screen_text(1), 5), "00005");
}

TEST(Scroll, UpThroughALongWordParagraphReadsItOnce) {
  std::string lead;
  while (lead.size() < 40000) lead += "short line\r\n";
  std::string para;
  // This makes 7,090 bytes without a line end, which wrap into more than fifty display lines.
  for (int i = 0; i < 900; ++i) para += "word" + std::to_string(i) + " ";
  ScreenDoc d(lead + para + "\r\n" + numbered_lines(40), VIEWER_WORD);
  Viewer* v = d.v();
  // Put the top line just after the paragraph.
  v->top = static_cast<std::uint32_t>(lead.size() + para.size() + 2);
  reposition_and_redraw(v);
  EXPECT_EQ(row_start(test::screen_text(1)), "line 000");
  dos::clear_faults();
  // Where the paragraph's last display line starts depends on how the lines before it wrapped. The
  // first Up therefore has to lay the paragraph out from its beginning, and it keeps the line
  // starts in `line_index` for the Ups that follow.
  line_up(v);
  const std::uint32_t first_reads = dos::fault_counters().reads;
  EXPECT_LE(first_reads, 6u);
  int indexed = v->doc.line_index.count;
  EXPECT_GT(indexed, 50);
  for (int i = 0; i < indexed; ++i) {
    line_up(v);
    // Each Up must use up exactly one stored start; a count that jumped would mean the paragraph
    // had been laid out again.
    ASSERT_EQ(v->doc.line_index.count, indexed - 1 - i) << "step " << i;
  }
  // All the later Ups together may add two reads at most. When the index is used up, the top
  // stands on the paragraph's first byte.
  EXPECT_LE(dos::fault_counters().reads, first_reads + 2);
  EXPECT_EQ(test::text_area(v), d.fresh());
  EXPECT_EQ(v->top, lead.size());
}

TEST(Scroll, EndOnMultimateDoesNothing) {
  std::string f(2048, '\0');
  f[0x1FC] = 1;
  f[0x200] = 2;
  f[0x302] = 1;
  f.replace(1024, 10, "mm text\xAE");
  ScreenDoc d(f, VIEWER_MULTIMATE);
  // open_as() takes the whole file as text and fills no Multimate table, so the start and the
  // table are set by hand before the redraw that uses them.
  d.v()->doc.text_start = 1024;
  d.v()->doc.multimate_count = build_multimate_table(
      reinterpret_cast<const std::uint8_t*>(f.data()), 2048, d.v()->doc.multimate_table);
  d.v()->top = 1024;
  reposition_and_redraw(d.v());
  std::vector<std::string> before = test::text_area(d.v());
  EXPECT_EQ(row_start(before[0], 7), "mm text");
  std::uint32_t top = d.v()->top;
  go_end(d.v());
  EXPECT_EQ(d.v()->top, top);
  EXPECT_EQ(test::text_area(d.v()), before);
}

TEST(Scroll, EndAndHomeShowTheLastAndFirstScreens) {
  ScreenDoc d(numbered_lines(100), VIEWER_TEXT);
  // The last line goes on the bottom text row, so the top is 22 lines above it: 99 - 22 = 77.
  go_end(d.v());
  EXPECT_EQ(row_start(test::screen_text(23)), "line 099");
  EXPECT_EQ(row_start(test::screen_text(1)), "line 077");
  EXPECT_EQ(d.v()->end, d.v()->doc.text_end);
  go_top(d.v());
  EXPECT_EQ(row_start(test::screen_text(1)), "line 000");
}

TEST(Scroll, WrappedWordPerfectEndAndPageUpGoByDisplayLines) {
  std::string doc;
  for (int p = 0; p < 30; ++p) {
    // Each paragraph has at least 240 characters and takes several rows, so counting paragraphs
    // instead of display lines would give a different screen.
    for (int w = 0; w < 40; ++w) doc += "para" + std::to_string(p) + " ";
    doc += "\x0A";
  }
  doc += "the very end";
  ScreenDoc d(doc, VIEWER_WORDPERFECT5);
  go_end(d.v());
  EXPECT_EQ(test::screen_text(23).substr(0, 12), "the very end");
  EXPECT_EQ(d.v()->end, d.v()->doc.text_end);
  std::vector<std::string> last = test::text_area(d.v());
  page_up(d.v());
  std::vector<std::string> up = test::text_area(d.v());
  // 21 lines up: the old top two rows are now the last two.
  EXPECT_EQ(up[21], last[0]);
  EXPECT_EQ(up[22], last[1]);
  EXPECT_EQ(up, d.fresh());
}

// Lines with every line end a type knows, empty lines among them, and
// wrapped paragraphs: line k ends with ends[k % ends.size()], every third
// line is empty, every seventh a paragraph longer than the screen.
std::string mixed_lines(int count, const std::vector<std::string>& ends) {
  std::string s;
  char line[32];
  for (int i = 0; i < count; ++i) {
    if (i % 3 == 2) {
      // empty
    } else if (i % 7 == 6) {
      for (int w = 0; w < 30; ++w) s += "word" + std::to_string(w) + " ";
    } else {
      std::snprintf(line, sizeof line, "line %03d", i);
      s += line;
    }
    s += ends[static_cast<std::size_t>(i) % ends.size()];
  }
  return s;
}

// Random walks: after every move the rows show what a fresh redraw from
// the top would, so the ring of line starts never drifts from the screen;
// and every Down is undone by an Up to the very same top line.
TEST(Scroll, MovesKeepTheScreenAndTheLineTableInStep) {
  std::string wrapped;
  for (int p = 0; p < 30; ++p) {
    // Steps of 7 modulo 40 give thirty different lengths from 1 to 40 words, so paragraphs of one
    // row are mixed with ones of several.
    for (int w = 0; w < (p * 7) % 40 + 1; ++w) wrapped += "para" + std::to_string(p) + " ";
    wrapped += "\r\n";
  }
  std::string wrapped_wp;
  for (int p = 0; p < 40; ++p) {
    for (int w = 0; w < (p * 11) % 50 + 1; ++w) wrapped_wp += "wp" + std::to_string(p) + " ";
    wrapped_wp += p % 3 ? "\x0A" : "\x0D";
  }
  struct Doc {
    const char* name;
    std::string bytes;
    ViewerType type;
    bool wrap;
    bool utf8 = false;
  };
  const Doc docs[] = {
      {"text lines", numbered_lines(120), VIEWER_TEXT, true},
      {"word wrapped", wrapped, VIEWER_WORD, true},
      {"wordstar", numbered_lines(90), VIEWER_WORDSTAR, false},
      {"wordperfect unwrapped", numbered_lines(80, "\r"), VIEWER_WORDPERFECT5, false},
      {"wordperfect short lines wrapped", numbered_lines(80, "\n"), VIEWER_WORDPERFECT4, true},
      {"wordperfect paragraphs wrapped", wrapped_wp, VIEWER_WORDPERFECT5, true},
      {"text empty lines, every end", mixed_lines(90, {"\r\n", "\n", "\r", "\x0b", "\n\n", "\r\r"}),
       VIEWER_TEXT, true},
      {"text empty lines unwrapped", mixed_lines(90, {"\n", "\n\n\n", "\r\n\r\n"}), VIEWER_TEXT, false},
      {"word empty lines", mixed_lines(90, {"\r\n", "\n", "\r\n\r\n", "\r"}), VIEWER_WORD, true},
      {"xywrite empty lines", mixed_lines(90, {"\r\n", "\r\n\r\n", "\n"}), VIEWER_XYWRITE, true},
      {"wordstar empty lines", mixed_lines(90, {"\r\n", "\x8d\x8a", "\r\n\r\n", "\n\n"}), VIEWER_WORDSTAR,
       false},
      {"wordstar empty lines wrapped", mixed_lines(90, {"\r\n", "\r\n\r\n", "\x0b"}), VIEWER_WORDSTAR, true},
      {"wordstar2000 empty lines", mixed_lines(90, {"\r", "\r\n", "\n", "\x0b"}), VIEWER_WORDSTAR2000, true},
      {"wordperfect5 empty lines", mixed_lines(90, {"\r", "\n", "\r\n", "\x0c", "\r\r"}),
       VIEWER_WORDPERFECT5, false},
      {"wordperfect5 empty lines wrapped", mixed_lines(90, {"\r", "\n\n", "\r\n", "\x0b"}),
       VIEWER_WORDPERFECT5, true},
      {"wordperfect4 empty lines", mixed_lines(90, {"\n", "\n\n", "\r", "\x8c"}), VIEWER_WORDPERFECT4, false},
      {"wordperfect4 empty lines wrapped", mixed_lines(90, {"\n", "\r\r", "\xae"}), VIEWER_WORDPERFECT4, true},
      {"utf8 empty lines, every end", mixed_lines(90, {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\r\r", "\n\r"}),
       VIEWER_TEXT, true, true},
      {"utf8 empty lines unwrapped", mixed_lines(90, {"\n\n", "\n", "\n\n\n", "\r\n\n"}) + "\x1A", VIEWER_TEXT,
       false, true},
  };
  for (const Doc& doc : docs) {
    ScreenDoc d(doc.bytes, doc.type);
    d.v()->doc.utf8 = doc.utf8;
    d.v()->doc.wrap = doc.wrap;
    d.v()->doc.line_width = doc.wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
    reposition_and_redraw(d.v());
    // The seed is set anew for each document, so they all get the same series of moves and a
    // failing step can be repeated.
    std::mt19937 rng(7);
    for (int step = 0; step < 400; ++step) {
      // Values 0 to 5 are single-line moves, so these outnumber the pages and the jumps to either
      // end.
      int move = static_cast<int>(rng() % 10);
      switch (move) {
        case 0: case 1: case 2: {
          const std::uint32_t before = d.v()->top;
          line_down(d.v());
          // When a Down leaves the top where it is, an Up would be a move of its own and not the
          // undoing of one.
          if (d.v()->top != before) {
            const std::uint32_t below = d.v()->top;
            line_up(d.v());
            ASSERT_EQ(d.v()->top, before) << doc.name << " step " << step << ": Up after Down";
            ASSERT_EQ(test::text_area(d.v()), d.fresh()) << doc.name << " step " << step << ": Up after Down";
            // Going down again leaves the walk one line further on, and shows that the Up left the
            // line table fit for more moves.
            line_down(d.v());
            ASSERT_EQ(d.v()->top, below) << doc.name << " step " << step << ": Down again";
          }
          break;
        }
        case 3: case 4: case 5: line_up(d.v()); break;
        case 6: page_down(d.v()); break;
        case 7: page_up(d.v()); break;
        case 8: go_end(d.v()); break;
        case 9: go_top(d.v()); break;
      }
      ASSERT_EQ(test::text_area(d.v()), d.fresh()) << doc.name << " step " << step << " move " << move;
    }
  }
}

}  // namespace
}  // namespace docpeek
