// The selected line of a list screen whose member lines can be opened:
// Up and Down move it where the view cannot scroll, a click selects a
// line and a double click opens it, and every sort keeps each line's
// ordinal beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "docpeek/lister/list_screen.h"
#include "dos/screen/mouse.h"
#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"

namespace docpeek {
namespace {

constexpr std::uint16_t K_UP = 0x4800, K_DOWN = 0x5000, K_ESC = 0x011B, K_F6 = 0x4000,
                        K_END = 0x4F00;
const char TITLE[] = "                                               C:TEST.ZIP       ";

// `n` members FILEnnn.TXT of growing size, with ordinals kept as Enter needs them.
struct Selection {
  std::vector<std::uint8_t> text;
  std::vector<std::uint32_t> ordinals;
  ListingText listing{};
  ListScreen screen{};
  Selection(int n, int rows = 25) {
    text.assign(static_cast<std::size_t>(n + 2) * LINE_BYTES, 0);
    for (int i = 0; i < n; ++i) {
      char name[16];
      const int len = std::snprintf(name, sizeof name, "FILE%03d.TXT", i);
      format_member_line(MemberLine{" Stored ", static_cast<std::uint64_t>(100 + i), 1, 0x2021, 0,
                                    reinterpret_cast<const std::uint8_t*>(name), static_cast<std::size_t>(len)},
                         text.data() + static_cast<std::size_t>(i) * LINE_BYTES);
    }
    format_separator_line(false, text.data() + static_cast<std::size_t>(n) * LINE_BYTES);
    format_totals_line(0, 0, static_cast<std::uint32_t>(n), text.data() + static_cast<std::size_t>(n + 1) * LINE_BYTES);
    listing = ListingText{text.data(), text.size(), text.size(), static_cast<std::uint32_t>(n + 2),
                          static_cast<std::uint32_t>(n), false};
    ordinals.resize(static_cast<std::size_t>(n));
    std::iota(ordinals.begin(), ordinals.end(), 0u);
    dos::use_memory_screen(rows);
    EXPECT_EQ(dos::video_open(), 0);
    dos::mouse_reset();
    init_list_screen(&screen, listing, TITLE, LISTER_COLOUR, dos::video_rows() - 1);
    screen.ordinals = ordinals.data();
    draw_list_window(screen);
  }
  ~Selection() { dos::video_close(); }
  // The member (by its ordinal) that Enter would open now, -1 for none.
  int opened() const {
    const int line = selected_member_line(screen);
    return line < 0 ? -1 : static_cast<int>(ordinals[static_cast<std::size_t>(line)]);
  }
};

TEST(ListSelection, KeysMoveTheSelectionWhereTheViewCannotScroll) {
  struct Case {
    const char* what;
    int members;
    std::vector<std::uint16_t> keys;
    int top;
    int opened;
  } cases[] = {
      {"short list: Down selects the next", 5, {K_DOWN, K_DOWN}, 1, 2},
      {"short list: Down stops at the last member", 5, std::vector<std::uint16_t>(9, K_DOWN), 1, 4},
      {"short list: Up stops at the first", 5, {K_DOWN, K_UP, K_UP, K_UP}, 1, 0},
      {"long list: Down scrolls with the selection on its row", 40, {K_DOWN, K_DOWN, K_DOWN}, 4, 3},
      {"long list: past the scroll the selection goes on to the last", 40,
       std::vector<std::uint16_t>(60, K_DOWN), 42 - 21, 39},
      {"long list: End keeps the selection on a member", 40, {K_END}, 42 - 21, 20 + 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Selection s(c.members);
    for (std::uint16_t k : c.keys) dos::script_key(k);
    dos::script_key(K_ESC);
    EXPECT_EQ(run_list_screen(s.screen), EVENT_QUIT);
    EXPECT_EQ(s.screen.top, c.top);
    EXPECT_EQ(s.opened(), c.opened);
    // The selected row is drawn in the title colours, the others not.
    const int row = s.screen.selected_row;
    EXPECT_EQ(dos::screen_cell(60, row) >> 8, LISTER_COLOUR.title);
    EXPECT_EQ(dos::screen_cell(60, row == 1 ? 2 : 1) >> 8, LISTER_COLOUR.text);
  }
}

TEST(ListSelection, AClickSelectsAndADoubleClickOpens) {
  struct Case {
    const char* what;
    int first_row, pause_ms, second_row;
    int result;  // what run_list_screen returns (EVENT_QUIT: it went on to Esc)
    int opened;
  } cases[] = {
      {"double click", 3, 100, 3, EVENT_ENTER, 2},
      {"two clicks too slow", 3, 900, 3, EVENT_QUIT, 2},
      {"two clicks on two rows", 3, 100, 4, EVENT_QUIT, 3},
      {"a click below the members", 3, 100, 12, EVENT_QUIT, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Selection s(6);
    dos::script_click(60, c.first_row);
    dos::script_elapse(c.pause_ms);
    dos::script_click(60, c.second_row);
    dos::script_key(K_ESC);
    EXPECT_EQ(run_list_screen(s.screen), c.result);
    EXPECT_EQ(s.opened(), c.opened);
  }
}

TEST(ListSelection, SortsKeepEachLinesOrdinal) {
  Selection s(30);
  dos::script_key(K_F6);  // by size, largest first: the archive order reversed
  dos::script_key(K_ESC);
  EXPECT_EQ(run_list_screen(s.screen), EVENT_QUIT);
  for (std::size_t i = 0; i < 30; ++i) {
    const std::string name(reinterpret_cast<const char*>(s.text.data()) + i * LINE_BYTES + COL_NAME, 11);
    char expected[16];
    std::snprintf(expected, sizeof expected, "FILE%03u.TXT", s.ordinals[i]);
    EXPECT_EQ(name, expected) << "line " << i;
  }
  EXPECT_EQ(s.opened(), 29);
}

}  // namespace
}  // namespace docpeek
