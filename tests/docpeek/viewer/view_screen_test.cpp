// Title, status fields and key bar, stand-alone and in a panel.
#include "docpeek/viewer/view_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "docpeek/toolkit/colours.h"
#include "docpeek/viewer/open_document.h"
#include "dos/screen/test_screen.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

TEST(ViewScreen, PathFieldFitsExactly) {
  struct Case {
    const char* path;
    int width;
    const char* want;
  } cases[] = {
      {"C:\\A.TXT", 12, "C:\\A.TXT    "},
      {"C:\\DIR\\FILE.TXT", 15, "C:\\DIR\\FILE.TXT"},
      {"C:\\LONGDIR\\SUBDIR\\FILE.TXT", 20, "C:\\...UBDIR\\FILE.TXT"},
      {"D:\\X\\Y\\Z\\VERYLONG.DOC", 10, "D:\\....DOC"},
  };
  // A path that fits is padded with spaces to the width. A longer one keeps its first three
  // characters, then gets three dots, then as much of its end as there is room for: 3 + 3 + 14
  // characters in a width of 20. A width of 10 leaves four, so the extension's own dot follows the
  // three.
  for (const Case& c : cases) {
    char out[64];
    fit_path_field(c.path, c.width, out);
    EXPECT_EQ(std::string(out), c.want) << "row: " << c.path;
    EXPECT_EQ(static_cast<int>(std::strlen(out)), c.width) << "row: " << c.path;
  }
}

TEST(ViewScreen, NumbersAndPercentages) {
  struct Long {
    std::uint32_t value;
    const char* want;
  } longs[] = {{0, "          0"}, {999, "        999"}, {1000, "      1,000"},
               {1234567, "  1,234,567"}, {999999999, "999,999,999"}, {4294967295u, "???????????"}};
  // 999,999,999 fills the 11 columns exactly. 4294967295 would need 13 with its separators, so the
  // field is filled with question marks and not with a cut number.
  for (const Long& c : longs) {
    char out[16];
    format_long(c.value, 11, ',', out);
    EXPECT_EQ(std::string(out), c.want) << "row: " << c.value;
  }
  struct Pct {
    std::uint32_t top, end, start, text_end;
    int want;
  } pcts[] = {
      {0, 500, 0, 1000, 0},       {16, 500, 16, 1000, 0},   {500, 600, 0, 1000, 50},
      {10, 1000, 0, 1000, 100},   {0, 0, 0, 0, 100},        {999, 999, 0, 1000, 99},
      {3000000000u, 3100000000u, 0, 4000000000u, 75},        {1, 2, 0, 3, 33},
  };
  // The result is the top's distance from the start as a share of the text's length, rounded down:
  // 1 of 3 gives 33, and 999 of 1000 gives 99. Once the end is in view it is 100 whatever the top,
  // as with a top of 10. The row with 3,000,000,000 is there because that value times 100 does not
  // fit in 32 bits.
  for (const Pct& c : pcts)
    EXPECT_EQ(view_percentage(c.top, c.end, c.start, c.text_end), c.want)
        << "row: top " << c.top << " end " << c.end << " of " << c.text_end;
}

// Opens the document but draws nothing, so a test can change the size, the column or the window
// first. `path` is just what the title shows; the bytes are in a file on the temporary drive.
struct TitleDoc {
  test::TempDrive drive;
  std::unique_ptr<Viewer> viewer;
  TitleDoc(const std::string& bytes, ViewerType type, const char* path) {
    viewer = test::make_screen_viewer(25);
    test::open_as(viewer.get(), drive, bytes, type);
    std::snprintf(viewer->path, sizeof viewer->path, "%s", path);
  }
  // The reader is closed here, before `drive` deletes the file under it.
  ~TitleDoc() {
    reader_close(&viewer->doc.reader);
    test::end_screen();
  }
};

TEST(ViewScreen, StandAloneTitleRow) {
  TitleDoc d(std::string(12345, 'a'), VIEWER_TEXT, "t:\\doc.txt");
  draw_whole_view(d.viewer.get());
  std::string row = test::screen_text(0);
  // Heading and path share 36 columns, here 11 and 25, and the path is shown in capitals.
  EXPECT_EQ(row.substr(0, 36), "Text View: T:\\DOC.TXT               ");
  EXPECT_EQ(row.substr(40, 9), "Col 0    ");
  EXPECT_EQ(row.substr(50, 17), "     12,345 Bytes");
  EXPECT_EQ(row.substr(75, 4), "  0%");
  const std::uint8_t highlight = colour_set(DISPLAY_MODE_COLOUR, COLOURS_VIEWER).highlight;
  // The high byte of a cell is its colour; both ends are checked because the highlight runs across
  // the whole row.
  EXPECT_EQ(dos::screen_cell(0, 0) >> 8, highlight);
  EXPECT_EQ(dos::screen_cell(79, 0) >> 8, highlight);
  EXPECT_EQ(test::screen_text(24),
            "1Help   2Unwrap 3       4Hex    5       6       7Search 8Viewer 9       10Quit  ");
  d.viewer->scroll_column = 123;
  draw_status(d.viewer.get());
  EXPECT_EQ(test::screen_text(0).substr(40, 9), "Col 123  ");
  // Going from three digits to one, the padding has to wipe out the old digits, since only the
  // status is redrawn.
  d.viewer->scroll_column = 4;
  draw_status(d.viewer.get());
  EXPECT_EQ(test::screen_text(0).substr(40, 9), "Col 4    ");
}

// Sizes of 1 GB and more are shown whole; the fields around them stay.
TEST(ViewScreen, GigabyteSizesFitTheTitleAndThePanel) {
  struct SizeCase {
    std::uint32_t size;
    const char* shown;  // 13 columns
  };
  const SizeCase cases[] = {{999999999u, "  999,999,999"},
                            {1073741824u, "1,073,741,824"},
                            {4294967295u, "4,294,967,295"}};
  for (const SizeCase& c : cases) {
    TitleDoc d("abc", VIEWER_TEXT, "C:\\BIG.TXT");
    Viewer* v = d.viewer.get();
    // Only the text end is raised; the file stays at three bytes, so no huge file is needed.
    v->doc.text_end = c.size;
    v->scroll_column = 176;
    draw_title_frame(v);
    draw_status(v);
    std::string row = test::screen_text(0);
    EXPECT_EQ(row.substr(0, 22), "Text View: C:\\BIG.TXT ") << c.size;
    EXPECT_EQ(row.substr(40, 8), "Col 176 ") << c.size;
    // A size of 13 columns starts at column 48, two before the 11-column one, which leaves the
    // column field 8 characters instead of 9.
    EXPECT_EQ(row.substr(48, 19), std::string(c.shown) + " Bytes") << c.size;
    EXPECT_EQ(row.substr(67, 8), std::string(8, ' ')) << c.size;
    EXPECT_EQ(row.substr(75, 4), "  0%") << c.size;

    v->panel = true;
    set_panel_window(v, 40, 0, 20);
    // This call alone has to fill the panel's information row, percentage included.
    draw_title_frame(v);
    std::string info = test::screen_text(20);
    EXPECT_EQ(info.substr(41, 8), "BIG.TXT ") << c.size;
    EXPECT_EQ(info.substr(53, 13), c.shown) << c.size;
    EXPECT_EQ(info.substr(74, 4), "  0%") << c.size;
  }
}

TEST(ViewScreen, LongPathAndMultimateTitle) {
  std::string f(1100, 'a');
  TitleDoc d(f, VIEWER_MULTIMATE, "C:\\SOMEWHERE\\DEEPER\\STILL\\REPORT.DOC");
  draw_title_frame(d.viewer.get());
  draw_status(d.viewer.get());
  std::string row = test::screen_text(0);
  // The longer heading takes 16 of the 36 columns and leaves 20 for the path.
  EXPECT_EQ(row.substr(0, 36), "Multimate View: C:\\...ILL\\REPORT.DOC");
  EXPECT_EQ(row.substr(50), std::string(30, ' '));  // no byte count, no percentage
}

TEST(ViewScreen, PanelTitleAndInformationRow) {
  TitleDoc d(std::string(5000, 'a'), VIEWER_WORDSTAR, "C:\\DOCS\\LETTER.WS");
  Viewer* v = d.viewer.get();
  v->panel = true;
  set_panel_window(v, 40, 0, 20);
  v->active = true;
  draw_title_frame(v);
  draw_status(v);
  std::string top = test::screen_text(0);
  // " WordStar View " centred on the panel: 41 + 37 / 2 - 13 / 2.
  EXPECT_EQ(top.substr(53, 15), " WordStar View ");
  const ColourSet& set = colour_set(DISPLAY_MODE_COLOUR, COLOURS_VIEWER);
  // Column 54 holds the title's first letter, after the leading space; the same cell must turn to
  // the normal colour once the panel is inactive.
  EXPECT_EQ(dos::screen_cell(54, 0) >> 8, set.highlight);
  std::string info = test::screen_text(20);
  EXPECT_EQ(info.substr(41, 10), "LETTER.WS ");
  EXPECT_EQ(info.substr(55, 11), "      5,000");
  EXPECT_EQ(info.substr(74, 4), "  0%");
  v->active = false;
  draw_title_frame(v);
  EXPECT_EQ(dos::screen_cell(54, 0) >> 8, set.normal);
  // The column field belongs to the full screen only.
  EXPECT_EQ(top.find("Col "), std::string::npos);
}

}  // namespace
}  // namespace docpeek
