/*
 * Exercises the emulated text screen, keyboard and mouse, mostly on a screen held in memory. The
 * script_ calls queue keys, raw terminal bytes, mouse actions, size changes and passing time, and
 * bios_key_available, bios_read_key and wait_for_input work through that queue in order. Results
 * are read at two levels: screen_cell gives video memory, while the screen_drawn_ calls give what
 * is shown, with the mouse cursor or the notice for a small terminal laid over it. A cell is a
 * 16-bit word with the attribute in the high byte and the character in the low one.
 */
#include "dos/screen/video.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dos/interrupt.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/mouse.h"
#include "dos/screen/test_screen.h"

namespace dos {
namespace {

// Gives each test an open 25-row screen and closes it afterwards. A test that needs another height
// calls use_memory_screen and video_open again itself.
class MemoryScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    use_memory_screen(25);
    ASSERT_EQ(video_open(), DOS_OK);
  }
  void TearDown() override { video_close(); }
  static void put(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
    // Stores straight into video memory, row by row: 'A' (41h) with attribute 1Eh becomes the word
    // 1E41h.
    video_memory()[row * VIDEO_COLUMNS + column] = static_cast<std::uint16_t>(attribute << 8 | ch);
  }
};

TEST_F(MemoryScreen, RowsAreClampedTo25Through50) {
  const int asked[] = {10, 25, 43, 50, 60};
  const int expect[] = {25, 25, 43, 50, 50};
  for (int i = 0; i < 5; ++i) {
    use_memory_screen(asked[i]);
    ASSERT_EQ(video_open(), DOS_OK);
    EXPECT_EQ(video_rows(), expect[i]) << "asked " << asked[i];
    EXPECT_EQ(video_ega_rows(), expect[i]);
  }
}

TEST_F(MemoryScreen, ScrollUpAndDownInsideWindow) {
  // Column 10 now holds A to E in rows 0 to 4.
  for (int r = 0; r < 5; ++r) put(10, r, static_cast<std::uint8_t>('A' + r), 0x1E);
  put(9, 1, '#', 0x07);  // outside the window: must stay
  // The arguments are lines, left, top, right, bottom and attribute, so the window is columns 10
  // to 12 of rows 1 to 3. C and D move up one row, B is lost, and A and E lie outside.
  video_scroll_up(1, 10, 1, 12, 3, 0x4F);
  EXPECT_EQ(screen_cell(10, 1), 0x1E43);
  EXPECT_EQ(screen_cell(10, 2), 0x1E44);
  EXPECT_EQ(screen_cell(10, 3), 0x4F20) << "new row in the given attribute";
  EXPECT_EQ(screen_cell(10, 0), 0x1E41);
  EXPECT_EQ(screen_cell(10, 4), 0x1E45);
  EXPECT_EQ(screen_cell(9, 1), 0x0723);
  // Rows 1 to 3 hold C, D and a blank here. Two lines down bring C to row 3, push D out and blank
  // rows 1 and 2 with the new attribute.
  video_scroll_down(2, 10, 1, 12, 3, 0x07);
  EXPECT_EQ(screen_cell(10, 1), 0x0720);
  EXPECT_EQ(screen_cell(10, 2), 0x0720);
  EXPECT_EQ(screen_cell(10, 3), 0x1E43);
  video_scroll_up(0, 0, 0, 79, 24, 0x30);
  EXPECT_EQ(screen_cell(10, 0), 0x3020) << "0 lines blanks the window";
  EXPECT_EQ(screen_cell(79, 24), 0x3020);
}

TEST_F(MemoryScreen, CursorIsClampedAndShapeKept) {
  video_set_cursor(100, 70);
  int c, r;
  std::uint16_t shape;
  video_get_cursor(&c, &r, &shape);
  EXPECT_EQ(c, 79);
  EXPECT_EQ(r, 24);
  video_set_cursor_shape(0x2000 | 0x0607);
  // Values that are not wanted may be passed as null.
  video_get_cursor(nullptr, nullptr, &shape);
  EXPECT_EQ(shape & CURSOR_HIDDEN_BIT, CURSOR_HIDDEN_BIT);
}

TEST_F(MemoryScreen, ShadowBufferDiffersAndUpdatesAreCounted) {
  EXPECT_NE(video_shadow_buffer(VIDEO_SEGMENT_COLOUR), VIDEO_SEGMENT_COLOUR);
  int before = screen_update_count();
  video_update();
  video_scroll_up(1, 0, 0, 79, 24, 0x07);
  // One update comes from video_update and one from the scroll, which counts without a separate
  // call.
  EXPECT_EQ(screen_update_count(), before + 2);
}

TEST(DisplayKind, EquipmentWordAndModeFollowTheDisplay) {
  struct Case {
    std::uint8_t kind;
    std::uint16_t equipment_video;
    std::uint8_t mode;
  };
  // The black-and-white display shares the equipment bits of the colour one, so only the video
  // mode tells them apart.
  const Case cases[] = {{DISPLAY_COLOUR, EQUIPMENT_VIDEO_COLOUR80, VIDEO_MODE_COLOUR80},
                        {DISPLAY_MONO, EQUIPMENT_VIDEO_MONO80, VIDEO_MODE_MONO80},
                        {DISPLAY_BW, EQUIPMENT_VIDEO_COLOUR80, VIDEO_MODE_BW80}};
  for (const Case& c : cases) {
    use_memory_screen(25, c.kind);
    ASSERT_EQ(video_open(), DOS_OK);
    EXPECT_EQ(equipment_word() & EQUIPMENT_VIDEO_MASK, c.equipment_video) << int(c.kind);
    EXPECT_EQ(video_get_mode(), c.mode) << int(c.kind);
    video_close();
  }
}

TEST_F(MemoryScreen, MouseCursorIsDrawnWithTheMasks) {
  put(5, 3, 'Q', 0x1E);
  ASSERT_TRUE(mouse_reset());
  // The counter starts at -1 and the cursor is drawn at 0, so a single mouse_show is enough.
  EXPECT_EQ(mouse_show_counter(), -1) << "hidden after reset";
  script_mouse(5, 3, 0);
  (void)bios_key_available();  // takes the mouse action from the script
  EXPECT_EQ(screen_drawn_cell(5, 3), 0x1E51) << "hidden cursor draws nothing";
  mouse_show();
  EXPECT_EQ(screen_drawn_cell(5, 3), 0x6951) << "attribute inverted (XOR 77h)";
  EXPECT_EQ(screen_cell(5, 3), 0x1E51) << "video memory itself is untouched";
  // The cell is ANDed with the first mask and XORed with the second: 1E51h AND 7F00h is 1E00h, and
  // XOR 7778h gives 6978h. The character is replaced and the attribute inverted.
  mouse_set_text_cursor(0x7F00, 0x7778);
  EXPECT_EQ(screen_drawn_cell(5, 3), 0x6978) << "the x cursor";
  mouse_show();  // stays at 0: the counter does not go above visible
  // One hide is enough after two shows, because the second show did not raise the counter.
  mouse_hide();
  EXPECT_EQ(screen_drawn_cell(5, 3), 0x1E51);
}

TEST_F(MemoryScreen, MouseReportsPixelsButtonsAndRange) {
  ASSERT_TRUE(mouse_reset());
  // A terminal mouse report holds button, column and row counted from 1, with M for a press and m
  // for a release. Column 11, row 6 is cell 10, 5, and at 8 pixels a cell that is 80, 40.
  script_bytes("\x1b[<0;11;6M");
  script_bytes("\x1b[<2;11;6M");
  script_bytes("\x1b[<0;11;6m");
  std::uint16_t x, y, b;
  (void)bios_key_available();
  mouse_get_state(&x, &y, &b);
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 40);
  // Each poll takes one report from the script, so the button bits go 1 (left), 3 (both) and 2
  // (right alone).
  EXPECT_EQ(b, 1);
  (void)bios_key_available();
  mouse_get_state(&x, &y, &b);
  EXPECT_EQ(b, 3) << "both buttons";
  (void)bios_key_available();
  mouse_get_state(&x, &y, &b);
  EXPECT_EQ(b, 2);
  // A press and release between two queries still shows once.
  script_bytes("\x1b[<0;2;2M\x1b[<0;2;2m");
  (void)bios_key_available();
  mouse_get_state(&x, &y, &b);
  // The press is remembered until a query has reported it. The second query then shows the
  // button's true state, released.
  EXPECT_EQ(b & 1, 1);
  mouse_get_state(&x, &y, &b);
  EXPECT_EQ(b & 1, 0);
  mouse_set_vertical_range(0, 10 * 8 - 1);
  script_mouse(3, 20, 0);
  (void)bios_key_available();
  mouse_get_state(&x, &y, &b);
  // Row 20 would be pixel 160. The range ends at 79, and the position is given as the start of its
  // cell, 9 * 8 = 72.
  EXPECT_EQ(y, 72) << "kept inside the vertical range";
}

TEST_F(MemoryScreen, KeyBufferTakesScriptInOrder) {
  script_key(0x1E61);
  // The Up arrow arrives as an escape sequence and becomes scan code 48h with a zero character
  // byte.
  script_bytes("\x1b[A");
  EXPECT_EQ(bios_read_key(), 0x1E61);
  std::uint16_t w = 0;
  ASSERT_TRUE(bios_key_available(&w));
  EXPECT_EQ(w, 0x4800);
  EXPECT_EQ(bios_read_key(), 0x4800) << "available does not take the key";
  EXPECT_EQ(script_overruns(), 0);
  // Reading past the script's end returns Esc and counts an overrun instead of waiting for input
  // that cannot come.
  EXPECT_EQ(bios_read_key(), 0x011B) << "an empty script gives Esc";
  EXPECT_EQ(script_overruns(), 1);
}

TEST(DisplayKind, FromTheEnvironment) {
  struct Case {
    const char* display;  // DOS_DISPLAY, nullptr: unset
    const char* no_color;
    DisplayKind kind;
  };
  // DOS_DISPLAY wins over NO_COLOR, as the row with both shows, and an empty NO_COLOR counts as
  // not set.
  const Case cases[] = {
      {nullptr, nullptr, DISPLAY_COLOUR}, {"mono", nullptr, DISPLAY_MONO}, {"bw", nullptr, DISPLAY_BW},
      {nullptr, "1", DISPLAY_BW},         {nullptr, "", DISPLAY_COLOUR},  {"mono", "1", DISPLAY_MONO},
      {"colour", nullptr, DISPLAY_COLOUR},
  };
  use_terminal_screen();
  for (const Case& c : cases) {
    if (c.display) ::setenv("DOS_DISPLAY", c.display, 1); else ::unsetenv("DOS_DISPLAY");
    if (c.no_color) ::setenv("NO_COLOR", c.no_color, 1); else ::unsetenv("NO_COLOR");
    EXPECT_EQ(display_kind(), c.kind) << (c.display ? c.display : "-") << " / " << (c.no_color ? c.no_color : "-");
    EXPECT_EQ(equipment_word() & EQUIPMENT_VIDEO_MASK,
              c.kind == DISPLAY_MONO ? EQUIPMENT_VIDEO_MONO80 : EQUIPMENT_VIDEO_COLOUR80);
  }
  ::unsetenv("DOS_DISPLAY");
  ::unsetenv("NO_COLOR");
}

TEST(ClosedScreen, KeyboardGivesEsc) {
  // The screen is chosen but not opened. A key is then reported as present and is Esc, so a loop
  // that waits for input gets an answer.
  use_memory_screen(25);
  std::uint16_t w = 0;
  EXPECT_TRUE(bios_key_available(&w));
  EXPECT_EQ(w, 0x011B);
  EXPECT_EQ(bios_read_key(), 0x011B);
}

int g_key_breaks = 0;
void count_key_break() { ++g_key_breaks; }

TEST_F(MemoryScreen, CtrlBreakRunsThe1BhHandler) {
  KeyBreakHandler old = set_key_break_handler(count_key_break);
  g_key_breaks = 0;
  // Byte 1Ch stands for Ctrl-Break. The handler runs while bios_read_key goes on to the next real
  // key.
  script_bytes("\x1c");
  script_key(0x1E61);
  EXPECT_EQ(bios_read_key(), 0x1E61) << "Ctrl-Break is no key";
  EXPECT_EQ(g_key_breaks, 1);
  set_key_break_handler(nullptr);
  script_bytes("\x1c");
  (void)bios_key_available();
  EXPECT_TRUE(break_pending()) << "without a 1Bh handler DOS gets the break";
  // The pending break and the handler are shared state, so both are put back for the tests that
  // follow.
  clear_break();
  set_key_break_handler(old);
}

TEST_F(MemoryScreen, SizeChangesFollowTheTerminal) {
  struct ResizeCase {
    int from_rows;
    int columns, rows;  // the terminal's new size
    int rows_after;
    bool reported;
  };
  // Heights above 50 rows end at 50, so going from 50 to 55 is no change. A change of width alone
  // is not reported either.
  const ResizeCase cases[] = {
      {25, 80, 43, 43, true},  {43, 80, 25, 25, true},  {25, 120, 60, 50, true},
      {50, 100, 55, 50, false}, {30, 81, 30, 30, false}, {25, 80, 25, 25, false},
  };
  for (const ResizeCase& c : cases) {
    use_memory_screen(c.from_rows);
    ASSERT_EQ(video_open(), DOS_OK);
    put(3, 0, 'K', 0x1E);  // kept across the change
    put(3, c.from_rows - 1, 'L', 0x1E);
    script_resize(c.columns, c.rows);
    // Reading this key makes the layer work through the size change queued before it.
    script_key(0x1E61);
    EXPECT_EQ(bios_read_key(), 0x1E61) << c.columns << "x" << c.rows;
    EXPECT_EQ(video_rows(), c.rows_after) << c.columns << "x" << c.rows;
    EXPECT_EQ(video_ega_rows(), c.rows_after);
    EXPECT_EQ(video_take_size_change(), c.reported) << c.columns << "x" << c.rows;
    EXPECT_FALSE(video_take_size_change()) << "reported once";
    EXPECT_EQ(screen_cell(3, 0), 0x1E4B);
    const int last = c.rows_after < c.from_rows ? c.rows_after : c.from_rows;
    // The mark in the old bottom row can be checked only if that row still exists: going from 43
    // to 25 rows cuts it off.
    if (last == c.from_rows) {
      EXPECT_EQ(screen_cell(3, c.from_rows - 1), 0x1E4C);
    }
    for (int r = c.from_rows; r < c.rows_after; ++r)
      EXPECT_EQ(screen_cell(3, r), 0x0720) << "new row " << r << " is blank";
    // Row 99 is out of range at each height, so the row that comes back shows the limit in force
    // now.
    video_set_cursor(0, 99);
    int column, row;
    video_get_cursor(&column, &row);
    EXPECT_EQ(row, c.rows_after - 1) << "the cursor stays on the screen";
    video_close();
  }
}

TEST_F(MemoryScreen, MouseRangeFollowsANewHeight) {
  ASSERT_TRUE(mouse_reset());
  script_mouse(10, 24, 0);
  script_resize(80, 40);
  script_mouse(10, 39, 0);
  script_resize(80, 30);
  // Each wait below takes one entry of the script: the move to row 24, the growth to 40 rows, the
  // move to row 39, then the shrink to 30.
  std::uint16_t x, y, b;
  (void)wait_for_input(-1);
  (void)wait_for_input(-1);
  EXPECT_TRUE(video_take_size_change());
  (void)wait_for_input(-1);
  mouse_get_state(&x, &y, &b);
  // With the range of the old 25 rows this would stop at 24 * 8 = 192 and not reach 312.
  EXPECT_EQ(y, 39 * 8) << "the pointer reaches the new rows";
  (void)wait_for_input(-1);
  EXPECT_TRUE(video_take_size_change());
  mouse_get_state(&x, &y, &b);
  EXPECT_EQ(y, 29 * 8) << "and stays inside a smaller screen";
}

TEST_F(MemoryScreen, TooSmallTerminalShowsALineAndHoldsInput) {
  put(0, 0, 'Z', 0x1E);
  script_resize(60, 20);
  script_key(0x1E61);  // typed blind: dropped
  script_snapshot();
  // Enough rows but one column short of 80, so the notice stays and the next key is dropped too.
  script_resize(79, 30);
  script_bytes("b");
  script_snapshot();
  script_resize(80, 28);
  script_key(0x2E63);
  EXPECT_EQ(bios_read_key(), 0x2E63) << "only the key after the terminal is large enough";
  EXPECT_EQ(snapshot_count(), 2);
  // The notice stands in the middle row, 30 / 2 = 15, and names the size the terminal has now.
  EXPECT_NE(snapshot_row_text(15).find("Terminal 79x30 is too small"), std::string::npos) << snapshot_row_text(15);
  EXPECT_EQ(screen_cell(0, 0), 0x1E5A) << "the cells are untouched";
  EXPECT_EQ(screen_drawn_row_text(0)[0], 'Z') << "and drawn again";
  EXPECT_EQ(video_rows(), 28);
  EXPECT_TRUE(video_take_size_change());
  // Dropped keys are taken from the script as usual and leave no overrun behind.
  EXPECT_EQ(script_overruns(), 0);
}

TEST_F(MemoryScreen, TooSmallLineIsCentredAndCut) {
  struct LineCase {
    int columns, rows;
    std::string text;  // as drawn, from its first column
    int column, row;
  };
  const std::string full = "Terminal 79x24 is too small: needs 80x25";
  // The full line has 40 characters, so at 79 columns it starts at (79 - 40) / 2 = 19. At 30
  // columns it is cut to fit. At 120 it is centred within the first 80 columns, which gives 20.
  // The row is half the height, rounded down.
  const LineCase cases[] = {
      {79, 24, full, (79 - static_cast<int>(full.size())) / 2, 12},
      {30, 10, "Terminal 30x10 is too small: n", 0, 5},
      {120, 7, "Terminal 120x7 is too small: needs 80x25", 20, 3},
  };
  for (const LineCase& c : cases) {
    resize_memory_screen(c.columns, c.rows);
    const std::string row = screen_drawn_row_text(c.row);
    EXPECT_EQ(row.find_first_not_of(' '), static_cast<std::size_t>(c.column)) << c.columns << "x" << c.rows << ": " << row;
    EXPECT_EQ(row.substr(c.column, c.text.size()), c.text) << c.columns << "x" << c.rows;
    // The last character's column is checked as well, so text running on past the expected end
    // would fail.
    EXPECT_EQ(row.find_last_not_of(' '), c.column + c.text.size() - 1) << c.columns << "x" << c.rows;
  }
  resize_memory_screen(80, 25);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(screen_drawn_row_text(r).find("Terminal"), std::string::npos) << r;
  // The end of a too-small spell is reported as a change, although the height is 25 rows as
  // before.
  EXPECT_TRUE(video_take_size_change());
}

TEST_F(MemoryScreen, WaitTimesOutOnTheScreensClock) {
  script_elapse(100);
  script_key(0x1E61);
  const std::uint64_t start = monotonic_ms();
  // The clock moves only as the script allows. The waits of 30 and 70 ms use up the 100 ms, and
  // the key then comes without further time passing.
  EXPECT_FALSE(wait_for_input(30));
  EXPECT_EQ(monotonic_ms() - start, 30u);
  EXPECT_FALSE(wait_for_input(70));
  EXPECT_EQ(monotonic_ms() - start, 100u);
  EXPECT_TRUE(wait_for_input(50)) << "the key comes after the time passed";
  EXPECT_EQ(monotonic_ms() - start, 100u);
  EXPECT_TRUE(wait_for_input(50)) << "a waiting key ends a wait at once";
  EXPECT_EQ(bios_read_key(), 0x1E61);
  script_elapse(500);
  script_key(0x3062);
  EXPECT_TRUE(wait_for_input(-1)) << "no limit: the time passes and the key comes";
  EXPECT_EQ(monotonic_ms() - start, 600u);
  EXPECT_EQ(bios_read_key(), 0x3062);
  // A poll lets no time pass; the idle interrupt lets its moment pass.
  script_elapse(25);
  script_key(0x2064);
  EXPECT_FALSE(bios_key_available());
  EXPECT_FALSE(bios_key_available());
  EXPECT_EQ(monotonic_ms() - start, 600u);
  // Each idle call lets at most 10 ms pass: two calls bring 600 to 620, and the third finds only 5
  // of the 25 ms left. The key becomes available only after that.
  idle_interrupt();
  idle_interrupt();
  EXPECT_EQ(monotonic_ms() - start, 620u);
  EXPECT_FALSE(bios_key_available());
  idle_interrupt();
  EXPECT_EQ(monotonic_ms() - start, 625u);
  EXPECT_TRUE(bios_key_available());
  EXPECT_EQ(bios_read_key(), 0x2064);
  EXPECT_EQ(script_overruns(), 0);
}

TEST_F(MemoryScreen, WheelStepsAreCountedAndTaken) {
  script_wheel(-2);
  // Button code 65 is a wheel step down and counts as positive, so three reports in one piece add
  // up to 3.
  script_bytes("\x1b[<65;3;3M\x1b[<65;3;3M\x1b[<65;3;3M");
  EXPECT_TRUE(wait_for_input(-1));
  EXPECT_EQ(mouse_take_wheel(), -2);
  EXPECT_EQ(mouse_take_wheel(), 0) << "taken out";
  EXPECT_TRUE(wait_for_input(-1));
  EXPECT_TRUE(wait_for_input(0)) << "steps not taken keep the wait short";
  EXPECT_EQ(mouse_take_wheel(), 3);
  script_wheel(1);
  script_key(0x1E61);
  EXPECT_EQ(bios_read_key(), 0x1E61) << "a wheel step is no key";
  // The step met on the way to the key is kept for mouse_take_wheel and is not lost.
  EXPECT_EQ(mouse_take_wheel(), 1);
}

}  // namespace
}  // namespace dos
