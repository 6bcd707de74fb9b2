/*
 * Drives the box toolkit against a simulated 80 by 25 text screen and checks the resulting cells,
 * return codes and input use. The layout tests open a box directly, read characters and attributes
 * back, then close it and compare with what was there before. The blocking calls (message_box,
 * help_box, list_menu) cannot be inspected while they run, so keys, mouse events and snapshots are
 * queued first, in the order they should happen, and results are checked after the call returns.
 * Most of those tests also require that no more input was asked for than was queued.
 */
#include "docpeek/toolkit/box.h"

#include <cstring>

#include "docpeek/toolkit/keys.h"
#include "dos/screen/test_screen.h"
#include "tests/docpeek/toolkit/toolkit_fixture.h"

namespace docpeek {
namespace {

using BoxLayoutTest = ToolkitTest;

// Double-line frame characters of the PC character set (code page 437): four corners, horizontal
// and vertical.
constexpr std::uint8_t TL = 0xC9, TR = 0xBB, BL = 0xC8, BR = 0xBC, H = 0xCD, V = 0xBA;

// Works out one box by hand and checks every part of it. The expected rectangle is columns 33 to
// 46 and rows 5 to 10.
TEST_F(BoxLayoutTest, FrameTitleMarginsAndShadow) {
  fill_pattern();
  // One 16-bit word per cell, the character in the low byte and the attribute in the high byte. It
  // is copied after the pattern is drawn and before the box opens, so it is the reference for all
  // the "unchanged" checks below.
  std::uint16_t before[80 * 25];
  std::memcpy(before, dos::video_memory(), sizeof before);
  // The last entry ends the list and takes no row, which is why the height below counts two lines
  // of text.
  const char* lines[] = {"Hello", "World!", ""};
  BoxRecord record;
  record.centre_column = 40;
  record.top_row = 5;
  record.title = " T ";
  record.lines = lines;
  Box box;
  ASSERT_EQ(open_box(&box, record, nullptr, 0), 0);
  // Widest line 6 + 3 + 3 margin columns + 2 frame columns = 14, centred on 40.
  const int left = 40 - 14 / 2, right = left + 13, top = 5;
  const int bottom = top + (2 + 2 + 2) - 1;  // two lines, two margin rows, two frame rows
  EXPECT_EQ(box.left, left);
  EXPECT_EQ(box.right, right);
  EXPECT_EQ(box.bottom, bottom);
  EXPECT_EQ(ch(left, top), TL);
  EXPECT_EQ(ch(right, top), TR);
  EXPECT_EQ(ch(left, bottom), BL);
  EXPECT_EQ(ch(right, bottom), BR);
  for (int c = left + 1; c < right; ++c) {
    // The title is 3 wide in the 12 columns between the corners. (12 - 3) / 2 gives 4 columns
    // before it, so it covers left + 5 to left + 7, and the odd column falls on its right.
    if (c >= left + 5 && c < left + 8) continue;  // the title
    EXPECT_EQ(ch(c, top), H) << "top at " << c;
    EXPECT_EQ(ch(c, bottom), H) << "bottom at " << c;
  }
  for (int r = top + 1; r < bottom; ++r) {
    EXPECT_EQ(ch(left, r), V) << "left side row " << r;
    EXPECT_EQ(ch(right, r), V) << "right side row " << r;
  }
  EXPECT_EQ(slice(top, left + 5, left + 7), " T ") << "title centred on the top line";
  EXPECT_EQ(slice(top + 1, left + 1, right - 1), std::string(12, ' ')) << "blank row under the frame";
  // The text block is as wide as its widest line, 6. "Hello" gets 3 margin columns before it, then
  // one column of padding and 3 of margin after it.
  EXPECT_EQ(slice(top + 2, left + 1, right - 1), "   Hello    ");
  EXPECT_EQ(slice(top + 3, left + 1, right - 1), "   World!   ");
  EXPECT_EQ(slice(bottom - 1, left + 1, right - 1), std::string(12, ' ')) << "blank row above the frame";
  EXPECT_EQ(attr(left + 4, top + 2), 0x70) << "dialog set's normal";
  // Shadow: two columns right (from the second row) and the row below
  // (from the third column), attribute 07, characters kept.
  for (int r = top + 1; r <= bottom + 1; ++r)
    for (int c = right + 1; c <= right + 2; ++c) {
      // The shadow changes only the high byte of a cell, so the character is compared with the low
      // byte of the saved word at row * 80 + column.
      EXPECT_EQ(attr(c, r), 0x07) << c << "," << r;
      EXPECT_EQ(ch(c, r), before[r * 80 + c] & 0xFF) << c << "," << r;
    }
  for (int c = left + 2; c <= right + 2; ++c) EXPECT_EQ(attr(c, bottom + 1), 0x07) << "below at " << c;
  // The next three checks bound the shadow: the column right of the top row, the second column
  // below the box and the third column right of it must keep both character and attribute.
  EXPECT_EQ(dos::screen_cell(right + 1, top), before[top * 80 + right + 1]) << "no shadow beside the top row";
  EXPECT_EQ(dos::screen_cell(left + 1, bottom + 1), before[(bottom + 1) * 80 + left + 1]) << "shadow shifted right";
  EXPECT_EQ(dos::screen_cell(right + 3, top + 2), before[(top + 2) * 80 + right + 3]);
  close_box(&box);
  // Comparing the whole screen also covers the shadow cells, which lie outside the box's own
  // rectangle.
  EXPECT_EQ(std::memcmp(before, dos::video_memory(), sizeof before), 0) << "closing restores the screen";
}

// Lines are centred until a "#L" entry, which switches the lines after it to left alignment.
TEST_F(BoxLayoutTest, CentringFlagsAndLeftAlignment) {
  const char* lines[] = {"ab", "abcdef", "#L", "xy", ""};
  BoxRecord record;
  record.centre_column = 40;
  // Set only to show that it loses against BOX_CENTRE_VERTICAL.
  record.top_row = 2;
  record.flags = BOX_CENTRE_LINES | BOX_CENTRE_VERTICAL;
  record.lines = lines;
  Box box;
  ASSERT_EQ(open_box(&box, record, nullptr, 0), 0);
  // Three text rows plus two margin rows and two frame rows make 7, so the top is (25 - 7) / 2 =
  // 9.
  int height = 3 + 4;
  EXPECT_EQ(box.top, (25 - height) / 2) << "vertical centring ignores the top row";
  EXPECT_EQ(box.text_rows, 3) << "#L is no line of its own";
  // "ab" in a block 6 wide leaves 4 columns, 2 on each side. The slice includes both end columns.
  EXPECT_EQ(slice(box.text_top, box.text_left, box.text_left + 5), "  ab  ");
  // Row offset 2, not 3: the "#L" entry before "xy" is used up without taking a screen row.
  EXPECT_EQ(slice(box.text_top + 2, box.text_left, box.text_left + 5), "xy    ") << "left-aligned after #L";
  close_box(&box);
}

// A field is a percent sign, an optional width, a type letter and the number of its argument,
// counted from 1. A width both pads short text on the right and cuts long text: "text" becomes
// "text  " at 6 and "tex" at 3. A percent sign that starts no field is copied as it is.
TEST_F(BoxLayoutTest, FieldsInLines) {
  struct Case {
    const char* line;
    BoxArg arg;
    const char* shown;
  };
  char field[65] = "abc";
  const Case cases[] = {
      {"[%s1]", box_text("text"), "[text]"},
      {"[%6s1]", box_text("text"), "[text  ]"},
      {"[%3s1]", box_text("text"), "[tex]"},
      {"drive %c1:", box_char('B'), "drive B:"},
      {"%p1", box_text("C:\\SHORT\\NAME.TXT"), "C:\\SHORT\\NAME.TXT"},
      {"[%5t1]", box_field(field, sizeof field), "[abc  ]"},
      {"100%", box_text(""), "100%"},
  };
  for (const Case& c : cases) {
    char out[128];
    // The return value is the length of the expanded text without its terminating zero, so it can
    // be compared with strlen.
    int n = expand_box_line(c.line, &c.arg, 1, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.line;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.shown))) << c.line;
  }
  // The second argument is picked by its number.
  BoxArg two[] = {box_text("one"), box_text("two")};
  char out[32];
  // Using the arguments in reverse order shows that the number in the field decides, not the
  // position in the line.
  expand_box_line("%s2-%s1", two, 2, out, sizeof out);
  EXPECT_STREQ(out, "two-one");
}

TEST_F(BoxLayoutTest, PathsShortenedTo64Columns) {
  std::string exact = "C:\\" + std::string(61, 'A');  // 64 characters
  // 7 + 70 + 9 = 86 characters, so 22 more than the limit.
  std::string longer = "D:\\DIR\\" + std::string(70, 'B') + "\\FILE.TXT";
  char out[128];
  EXPECT_EQ(shorten_path(exact.c_str(), 64, out, sizeof out), 64);
  EXPECT_EQ(std::string(out), exact) << "64 characters stay whole";
  EXPECT_EQ(shorten_path(longer.c_str(), 64, out, sizeof out), 64);
  std::string s(out);
  // A long path keeps its drive and root, followed by three dots. These take 6 columns and leave
  // 64 - 6 = 58 for the end of the path, which here starts in the middle of the long directory
  // name.
  EXPECT_EQ(s.substr(0, 6), "D:\\...");
  EXPECT_EQ(s.substr(6), longer.substr(longer.size() - 58)) << "the tail fills the rest";
  // A width in the field caps it further.
  BoxArg arg = box_text(longer.c_str());
  // The same rule with a limit of 20: 6 columns for the start and 14 for the tail, which still
  // holds the whole file name.
  int n = expand_box_line("%20p1", &arg, 1, out, sizeof out);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(std::string(out), "D:\\..." + longer.substr(longer.size() - 14));
  // A width above 64 neither raises the limit nor pads the result to 80.
  n = expand_box_line("%80p1", &arg, 1, out, sizeof out);
  EXPECT_EQ(n, 64) << "never wider than 64";
}

// Text of 80 columns leaves no room for margins and frame. Opening must fail before anything is
// drawn, and the box must not count as open, so there is nothing to close.
TEST_F(BoxLayoutTest, TooWideBoxIsRefused) {
  std::string wide(80, 'w');
  const char* lines[] = {wide.c_str(), ""};
  BoxRecord record;
  record.lines = lines;
  fill_pattern();
  std::uint16_t before = dos::screen_cell(0, 0);
  Box box;
  EXPECT_EQ(open_box(&box, record, nullptr, 0), -1);
  EXPECT_FALSE(box.open);
  EXPECT_EQ(dos::screen_cell(0, 0), before);
}

// ---- message_box ---------------------------------------------------

class MessageBoxTest : public ToolkitTest {
 protected:
  // The record holds pointers to the fixture's own arrays and button set, so these are members
  // that live as long as the test. The base SetUp has to run first because a box is opened on the
  // screen here.
  void SetUp() override {
    ToolkitTest::SetUp();
    record.centre_column = 40;
    record.top_row = 8;
    record.title = " View ";
    record.lines = lines;
    record.buttons = &buttons;
    // Where the buttons will be: the same layout, opened once.
    Box box;
    ASSERT_EQ(open_box(&box, record, nullptr, 0), 0);
    // One column into each button. The tests click on these cells and also read their attributes,
    // so the trial box must have the same layout as the one message_box opens from this record.
    first = {box.button_column[0] + 1, box.button_row};
    second = {box.button_column[1] + 1, box.button_row};
    close_box(&box);
  }
  struct Cell {
    int column, row;
  };
  const char* lines[3] = {"Can't find the file", " ", ""};
  const char* labels[2] = {"Ok", "Cancel"};
  ButtonSet buttons = {labels, 2};
  BoxRecord record;
  Cell first{}, second{};
};

// Each case queues its whole input, runs the box once and compares the result: 0x0D for the first
// button, 0x1B for the second, for Esc and F10, and for both mouse buttons together.
TEST_F(MessageBoxTest, KeysAndClicksChooseTheResult) {
  struct Step {
    enum { KEY, CLICK_FIRST, CLICK_SECOND, CLICK_ELSEWHERE, BOTH } kind;
    std::uint16_t word;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int result;
  };
  // Key words as the PC BIOS gives them: scan code in the high byte, ASCII in the low byte. Tab
  // and Shift-Tab share scan code 0F and differ only in the low byte; the arrows and F10 have 0
  // there.
  const std::uint16_t ENTER = 0x1C0D, TAB = 0x0F09, SHIFT_TAB = 0x0F00, LEFT = 0x4B00, RIGHT = 0x4D00,
                      UP = 0x4800, DOWN = 0x5000, ESC = 0x011B, F10 = 0x4400;
  const Case cases[] = {
      {"Enter on the default", {{Step::KEY, ENTER}}, 0x0D},
      {"Tab then Enter", {{Step::KEY, TAB}, {Step::KEY, ENTER}}, 0x1B},
      {"Tab Shift-Tab Enter", {{Step::KEY, TAB}, {Step::KEY, SHIFT_TAB}, {Step::KEY, ENTER}}, 0x0D},
      {"Right Enter", {{Step::KEY, RIGHT}, {Step::KEY, ENTER}}, 0x1B},
      {"Left wraps to the last", {{Step::KEY, LEFT}, {Step::KEY, ENTER}}, 0x1B},
      {"Down Up Enter", {{Step::KEY, DOWN}, {Step::KEY, UP}, {Step::KEY, ENTER}}, 0x0D},
      {"Tab Tab wraps to the first", {{Step::KEY, TAB}, {Step::KEY, TAB}, {Step::KEY, ENTER}}, 0x0D},
      {"Esc", {{Step::KEY, ESC}}, 0x1B},
      {"F10", {{Step::KEY, F10}}, 0x1B},
      {"other keys are ignored", {{Step::KEY, 0x1E61}, {Step::KEY, ENTER}}, 0x0D},
      {"click on the first", {{Step::CLICK_FIRST, 0}}, 0x0D},
      {"click on the second", {{Step::CLICK_SECOND, 0}}, 0x1B},
      {"click elsewhere is ignored", {{Step::CLICK_ELSEWHERE, 0}, {Step::KEY, ENTER}}, 0x0D},
      {"both buttons", {{Step::BOTH, 0}}, 0x1B},
  };
  for (const Case& c : cases) {
    fill_pattern();
    // This cell lies inside the first button, so it is certainly overwritten while the box is up
    // and shows afterwards whether the screen came back.
    std::uint16_t corner = dos::screen_cell(first.column, first.row);
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::KEY: dos::script_key(s.word); break;
        case Step::CLICK_FIRST: dos::script_click(first.column, first.row); break;
        case Step::CLICK_SECOND: dos::script_click(second.column, second.row, 2); break;
        case Step::CLICK_ELSEWHERE: dos::script_click(1, 1); break;
        case Step::BOTH:
          // Button masks: one button down, then both, then none. The release is part of the script
          // so that the pressed state does not carry over into a later case.
          dos::script_mouse(second.column, second.row, 1);
          dos::script_mouse(second.column, second.row, 3);
          dos::script_mouse(second.column, second.row, 0);
          break;
      }
    }
    EXPECT_EQ(message_box(record, nullptr, 0), c.result) << c.name;
    // Nothing may be left in the queue, or it would be read by the next case.
    EXPECT_EQ(dos::script_pending(), 0) << c.name;
    EXPECT_EQ(dos::script_overruns(), 0) << c.name << ": waited for more input than scripted";
    EXPECT_EQ(dos::screen_cell(first.column, first.row), corner) << c.name << ": screen restored";
  }
}

// The pointer is on the first button, whose own result is 0x0D, so the 0x1B can only come from
// both buttons being taken as Esc.
TEST_F(MessageBoxTest, BothButtonsShowX) {
  dos::script_mouse(first.column, first.row, 1);
  dos::script_mouse(first.column, first.row, 3);
  // Queued between press and release, so the picture is taken while both buttons are still down.
  dos::script_snapshot();
  dos::script_mouse(first.column, first.row, 0);
  EXPECT_EQ(message_box(record, nullptr, 0), 0x1B);
  EXPECT_EQ(dos::snapshot_count(), 1);
  // Both held: the cursor is an x, attribute inverted without blink.
  std::uint16_t cell = dos::snapshot_cell(first.column, first.row);
  EXPECT_EQ(cell & 0xFF, 'x');
  // The first button is selected and has attribute 0x30. Masking with 0x7F clears the blink bit,
  // and the exclusive or with 0x77 swaps the colours: 0x30 becomes 0x47.
  EXPECT_EQ(cell >> 8, (0x30 & 0x7F) ^ 0x77);
  // Released: the normal cursor is back.
  dos::script_snapshot();
  dos::script_key(0x011B);
  EXPECT_EQ(message_box(record, nullptr, 0), 0x1B);
  EXPECT_NE(dos::snapshot_cell(first.column, first.row) & 0xFF, 'x');
}

TEST_F(MessageBoxTest, HighlightFollowsTab) {
  dos::script_snapshot();
  dos::script_key(0x0F09);
  dos::script_snapshot();
  dos::script_key(0x011B);
  // The snapshot taken first is overwritten by the second; check the second.
  EXPECT_EQ(message_box(record, nullptr, 0), 0x1B);
  // Tab must change two buttons: the new one gets the highlight 0x30 and the old one goes back to
  // 0x70. Esc is queued after the snapshot so the box is still open when it is taken.
  EXPECT_EQ(dos::snapshot_cell(second.column, second.row) >> 8, 0x30) << "second selected: highlight";
  EXPECT_EQ(dos::snapshot_cell(first.column, first.row) >> 8, 0x70) << "first back to normal";
}

TEST_F(ToolkitTest, BoxBeepsAndFlushesWhenAsked) {
  const char* lines[] = {"x", ""};
  BoxRecord record;
  record.lines = lines;
  record.flags = BOX_BEEP | BOX_FLUSH_KEYS;
  // The order matters. The first key is queued and then pulled in by key_available, so it is
  // waiting when the box opens and flushes. Enter is queued only afterwards and must still reach
  // the box.
  dos::script_key(0x1E61);
  (void)key_available();  // 'a' is typed ahead
  dos::script_key(0x1C0D);
  // The counter is not reset here, so only the difference is checked.
  int beeps = dos::screen_beep_count();
  EXPECT_EQ(message_box(record, nullptr, 0), 0x0D) << "the typed-ahead key was dropped";
  EXPECT_EQ(dos::screen_beep_count(), beeps + 1);
}

// status_box draws and returns at once, leaving the box on the screen until the caller closes it.
// No input is queued, so any wait would show up as an overrun.
TEST_F(ToolkitTest, StatusBoxStaysUntilClosed) {
  fill_pattern();
  std::uint16_t before = dos::screen_cell(40, 9);
  const char* lines[] = {"Reading the file", "%p1", ""};
  BoxArg arg = box_text("C:\\DOC.TXT");
  BoxRecord record;
  record.top_row = 8;
  record.flags = BOX_CENTRE_LINES;
  record.title = " View ";
  record.lines = lines;
  Box box;
  ASSERT_EQ(status_box(&box, record, &arg, 1), 0);
  EXPECT_TRUE(find("Reading the file"));
  EXPECT_TRUE(find("C:\\DOC.TXT"));
  EXPECT_EQ(dos::script_overruns(), 0) << "no wait for input";
  close_box(&box);
  EXPECT_FALSE(find("Reading the file"));
  EXPECT_EQ(dos::screen_cell(40, 9), before);
}

TEST_F(ToolkitTest, HelpBoxInHelpColoursClosesOnAnyKeyOrClick) {
  const char* lines[] = {" ", "centred", "#L", "left", " ", ""};
  BoxRecord record;
  record.top_row = 4;
  record.flags = BOX_CENTRE_LINES;
  record.title = " Help ";
  record.lines = lines;
  dos::script_snapshot();
  dos::script_key(0x1E61);
  // The key that closes the box is returned, here as its ASCII code: the low byte of 0x1E61 is
  // 'a'.
  EXPECT_EQ(help_box(record), 'a');
  int column = 0, row;
  // Looks the line up instead of computing its place. The row is declared outside the loop because
  // reaching 25 means that the text was not found.
  for (row = 0; row < 25; ++row) {
    std::size_t at = dos::snapshot_row_text(row).find("centred");
    if (at != std::string::npos) {
      column = static_cast<int>(at);
      break;
    }
  }
  ASSERT_LT(row, 25);
  EXPECT_EQ(dos::snapshot_cell(column, row) >> 8, 0x30) << "help set's normal";
  // Row 3 is above the box, which starts at row 4: a click need not hit the box to close it.
  dos::script_click(3, 3);
  EXPECT_EQ(help_box(record), INPUT_CLICK);
  EXPECT_EQ(dos::script_overruns(), 0);
}

// ---- list_menu -----------------------------------------------------

class ListMenuTest : public ToolkitTest {
 protected:
  // One string without separators. Each row is padded to exactly 20 characters, so row n starts at
  // 20 * n and "Hex" at 120; a changed row must keep that length.
  static constexpr const char* ROWS =
      "WordPerfect         "
      "WordStar            "
      "Word, Works or Write"
      "WordStar 2000       "
      "XyWrite             "
      "Text View           "
      "Hex                 ";
  // Row text, row width, number of rows and the height of the window; with 0 the window shows all
  // rows, while the scrolling test passes 3.
  ListRecord list{ROWS, 20, 7, 0};
  BoxRecord record;
  void SetUp() override {
    ToolkitTest::SetUp();
    record.title = " Select Viewer ";
    record.flags = BOX_CENTRE_VERTICAL;
    record.lines = no_lines;
  }
  const char* no_lines[1] = {""};
};

TEST_F(ListMenuTest, MovesAndChoices) {
  struct Case {
    const char* name;
    int initial;
    std::vector<std::uint16_t> keys;
    int result;
  };
  const std::uint16_t ENTER = 0x1C0D, UP = 0x4800, DOWN = 0x5000, HOME = 0x4700, END = 0x4F00,
                      PGUP = 0x4900, PGDN = 0x5100, ESC = 0x011B, F10 = 0x4400;
  // Unlike the buttons of a message box, the list does not wrap: two Ups from row 0 stay at 0, and
  // three Downs from row 5 stop at 6. Leaving with Esc or F10 gives -1 even after a move.
  const Case cases[] = {
      {"Enter on the initial row", 3, {ENTER}, 3},
      {"Down Down", 0, {DOWN, DOWN, ENTER}, 2},
      {"Up", 3, {UP, ENTER}, 2},
      {"Up stops at the top", 0, {UP, UP, ENTER}, 0},
      {"Down stops at the bottom", 5, {DOWN, DOWN, DOWN, ENTER}, 6},
      {"Home", 5, {HOME, ENTER}, 0},
      {"End", 1, {END, ENTER}, 6},
      {"PgDn goes to the last when all fit", 1, {PGDN, ENTER}, 6},
      {"PgUp goes to the first", 4, {PGUP, ENTER}, 0},
      {"initial out of range starts at 0", 9, {ENTER}, 0},
      {"Esc", 2, {DOWN, ESC}, -1},
      {"F10", 2, {F10}, -1},
  };
  for (const Case& c : cases) {
    for (std::uint16_t k : c.keys) dos::script_key(k);
    EXPECT_EQ(list_menu(record, list, c.initial), c.result) << c.name;
    EXPECT_EQ(dos::script_overruns(), 0) << c.name;
  }
}

TEST_F(ListMenuTest, FrameRowsHighlightAndClicks) {
  fill_pattern();
  std::uint16_t before = dos::screen_cell(40, 12);
  dos::script_snapshot();
  dos::script_key(0x1C0D);
  EXPECT_EQ(list_menu(record, list, 2), 2);
  int column = -1, row = -1;
  for (int r = 0; r < 25 && row < 0; ++r) {
    // The position of the first row is taken from the snapshot and used as the origin for every
    // check and click below.
    std::size_t at = dos::snapshot_row_text(r).find("WordPerfect         ");
    if (at != std::string::npos) {
      column = static_cast<int>(at);
      row = r;
    }
  }
  ASSERT_GE(row, 0);
  EXPECT_EQ(dos::snapshot_row_text(row + 6).substr(column, 20), "Hex                 ");
  EXPECT_EQ(dos::snapshot_cell(column, row) >> 8, 0x5F) << "list-menu normal";
  EXPECT_EQ(dos::snapshot_cell(column, row + 2) >> 8, 0x0F) << "highlighted row";
  // Three margin columns and the frame column to the left, one margin row and the frame row above.
  EXPECT_EQ(dos::snapshot_cell(column - 4, row - 2) & 0xFF, 0xC9) << "frame corner";
  EXPECT_EQ(dos::screen_cell(40, 12), before) << "restored";

  // The click alone ends the menu; no Enter is queued after it.
  dos::script_click(column + 5, row + 4);
  EXPECT_EQ(list_menu(record, list, 0), 4) << "a click chooses its row";
  // One row above the first entry is the blank margin row. The following Enter must then return
  // the initial row 1, unchanged by the click.
  dos::script_click(column + 5, row - 1);
  dos::script_key(0x1C0D);
  EXPECT_EQ(list_menu(record, list, 1), 1) << "a click outside the rows is ignored";
  // Here the other button goes down first (2, then 3), while the message box tests start with 1.
  dos::script_mouse(column, row, 2);
  dos::script_mouse(column, row, 3);
  dos::script_mouse(column, row, 0);
  EXPECT_EQ(list_menu(record, list, 1), -1) << "both buttons";
  EXPECT_EQ(dos::script_overruns(), 0);
}

// With a window of 3 rows, three Downs from row 0 reach row 3, which is outside the first window
// of rows 0 to 2. The list must scroll, and row 0 must be gone from the whole screen.
TEST_F(ListMenuTest, ScrollsWhenRowsDoNotFit) {
  ListRecord tall{ROWS, 20, 7, 3};
  const std::uint16_t DOWN = 0x5000, PGDN = 0x5100, ENTER = 0x1C0D;
  for (std::uint16_t k : {DOWN, DOWN, DOWN}) dos::script_key(k);
  dos::script_snapshot();
  dos::script_key(ENTER);
  EXPECT_EQ(list_menu(record, tall, 0), 3);
  EXPECT_FALSE(dos::snapshot_row_text(0).empty());
  int found = 0;
  for (int r = 0; r < 25; ++r) {
    std::string t = dos::snapshot_row_text(r);
    if (t.find("WordStar 2000") != std::string::npos) ++found;
    EXPECT_EQ(t.find("WordPerfect"), std::string::npos) << "scrolled out, row " << r;
  }
  EXPECT_EQ(found, 1);
  // From row 0 PgDn goes to row 3, not to the last row 6 as it does when all rows fit.
  dos::script_key(PGDN);
  dos::script_key(ENTER);
  EXPECT_EQ(list_menu(record, tall, 0), 3) << "PgDn moves a window's height";
}

}  // namespace
}  // namespace docpeek
