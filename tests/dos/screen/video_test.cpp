#include "dos/screen/video.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "dos/interrupt.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/mouse.h"
#include "dos/screen/test_screen.h"

namespace dos {
namespace {

class MemoryScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    use_memory_screen(25);
    ASSERT_EQ(video_open(), DOS_OK);
  }
  void TearDown() override { video_close(); }
  static void put(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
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
  for (int r = 0; r < 5; ++r) put(10, r, static_cast<std::uint8_t>('A' + r), 0x1E);
  put(9, 1, '#', 0x07);  // outside the window: must stay
  video_scroll_up(1, 10, 1, 12, 3, 0x4F);
  EXPECT_EQ(screen_cell(10, 1), 0x1E43);
  EXPECT_EQ(screen_cell(10, 2), 0x1E44);
  EXPECT_EQ(screen_cell(10, 3), 0x4F20) << "new row in the given attribute";
  EXPECT_EQ(screen_cell(10, 0), 0x1E41);
  EXPECT_EQ(screen_cell(10, 4), 0x1E45);
  EXPECT_EQ(screen_cell(9, 1), 0x0723);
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
  video_get_cursor(nullptr, nullptr, &shape);
  EXPECT_EQ(shape & CURSOR_HIDDEN_BIT, CURSOR_HIDDEN_BIT);
}

TEST_F(MemoryScreen, ShadowBufferDiffersAndUpdatesAreCounted) {
  EXPECT_NE(video_shadow_buffer(VIDEO_SEGMENT_COLOUR), VIDEO_SEGMENT_COLOUR);
  int before = screen_update_count();
  video_update();
  video_scroll_up(1, 0, 0, 79, 24, 0x07);
  EXPECT_EQ(screen_update_count(), before + 2);
}

TEST(DisplayKind, EquipmentWordAndModeFollowTheDisplay) {
  struct Case {
    std::uint8_t kind;
    std::uint16_t equipment_video;
    std::uint8_t mode;
  };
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
  EXPECT_EQ(mouse_show_counter(), -1) << "hidden after reset";
  script_mouse(5, 3, 0);
  (void)bios_key_available();  // takes the mouse action from the script
  EXPECT_EQ(screen_drawn_cell(5, 3), 0x1E51) << "hidden cursor draws nothing";
  mouse_show();
  EXPECT_EQ(screen_drawn_cell(5, 3), 0x6951) << "attribute inverted (XOR 77h)";
  EXPECT_EQ(screen_cell(5, 3), 0x1E51) << "video memory itself is untouched";
  mouse_set_text_cursor(0x7F00, 0x7778);
  EXPECT_EQ(screen_drawn_cell(5, 3), 0x6978) << "the x cursor";
  mouse_show();  // stays at 0: the counter does not go above visible
  mouse_hide();
  EXPECT_EQ(screen_drawn_cell(5, 3), 0x1E51);
}

TEST_F(MemoryScreen, MouseReportsPixelsButtonsAndRange) {
  ASSERT_TRUE(mouse_reset());
  script_bytes("\x1b[<0;11;6M");
  script_bytes("\x1b[<2;11;6M");
  script_bytes("\x1b[<0;11;6m");
  std::uint16_t x, y, b;
  (void)bios_key_available();
  mouse_get_state(&x, &y, &b);
  EXPECT_EQ(x, 80);
  EXPECT_EQ(y, 40);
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
  EXPECT_EQ(b & 1, 1);
  mouse_get_state(&x, &y, &b);
  EXPECT_EQ(b & 1, 0);
  mouse_set_vertical_range(0, 10 * 8 - 1);
  script_mouse(3, 20, 0);
  (void)bios_key_available();
  mouse_get_state(&x, &y, &b);
  EXPECT_EQ(y, 72) << "kept inside the vertical range";
}

TEST_F(MemoryScreen, KeyBufferTakesScriptInOrder) {
  script_key(0x1E61);
  script_bytes("\x1b[A");
  EXPECT_EQ(bios_read_key(), 0x1E61);
  std::uint16_t w = 0;
  ASSERT_TRUE(bios_key_available(&w));
  EXPECT_EQ(w, 0x4800);
  EXPECT_EQ(bios_read_key(), 0x4800) << "available does not take the key";
  EXPECT_EQ(script_overruns(), 0);
  EXPECT_EQ(bios_read_key(), 0x011B) << "an empty script gives Esc";
  EXPECT_EQ(script_overruns(), 1);
}

TEST(DisplayKind, FromTheEnvironment) {
  struct Case {
    const char* display;  // DOS_DISPLAY, nullptr: unset
    const char* no_color;
    DisplayKind kind;
  };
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
  script_bytes("\x1c");
  script_key(0x1E61);
  EXPECT_EQ(bios_read_key(), 0x1E61) << "Ctrl-Break is no key";
  EXPECT_EQ(g_key_breaks, 1);
  set_key_break_handler(nullptr);
  script_bytes("\x1c");
  (void)bios_key_available();
  EXPECT_TRUE(break_pending()) << "without a 1Bh handler DOS gets the break";
  clear_break();
  set_key_break_handler(old);
}

}  // namespace
}  // namespace dos
