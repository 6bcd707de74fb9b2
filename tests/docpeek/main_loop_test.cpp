// The key and mouse maps of a stand-alone viewer, driven through
// handle_key and the event dispatch on a 100-line document (25 rows:
// 23 text rows, lines of 40 characters).
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "docpeek/toolkit/keys.h"
#include "dos/screen/test_screen.h"
#include "tests/docpeek/app_test_util.h"

namespace docpeek_test {
namespace {

using namespace docpeek;

class StandAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("a.txt", numbered_lines(100));
    started = start_on(tail_of("A.TXT"));
    ASSERT_EQ(started->start, START_RUN);
  }
  Viewer& viewer() { return *started->viewer; }
  Session& session() { return *started->session; }
  int top_line() const { return static_cast<int>(started->viewer->top / line_start(2)) + 1; }
  void keys(const std::vector<int>& list) {
    for (int k : list) (void)handle_key(&session(), k);
  }
  // One mouse event as the event loop sees it: the script's press is
  // polled, the event read and dispatched.
  std::uint16_t mouse_event() {
    int key = 0;
    HostEventKind kind = next_event(&session(), &key);
    EXPECT_EQ(kind, EVENT_MOUSE);
    if (kind != EVENT_MOUSE) return 0xFFFF;
    EXPECT_TRUE(dispatch_event(&session(), kind, key) || session().quit);
    return session().result;
  }

  TempDir dir;
  std::unique_ptr<Started> started;
};

struct KeyCase {
  const char* name;
  std::vector<int> before;
  int key;
  std::uint16_t result;
  int top_line = -1;  // -1: not checked
  int scroll = -1;
  int hex = -1;
  int wrap = -1;
  bool quit = false;
};

TEST_F(StandAlone, KeyMap) {
  const KeyCase cases[] = {
      {"Down", {}, KEY_DOWN, 1, 2},
      {"Ctrl-X", {}, KEY_CTRL_X, 1, 2},
      {"Up", {KEY_DOWN, KEY_DOWN}, KEY_UP, 1, 2},
      {"Ctrl-E", {KEY_DOWN}, KEY_CTRL_E, 1, 1},
      {"Up at the top", {}, KEY_UP, 1, 1},
      {"PgDn moves 21 lines", {}, KEY_PGDN, 1, 22},
      {"Ctrl-C", {}, KEY_CTRL_C, 1, 22},
      {"PgUp", {KEY_PGDN, KEY_PGDN}, KEY_PGUP, 1, 22},
      {"Ctrl-R", {KEY_PGDN}, KEY_CTRL_R, 1, 1},
      {"PgUp five lines down moves five", {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}, KEY_PGUP, 1, 1},
      {"End", {}, KEY_END, 1, 78},
      {"Ctrl-End", {}, KEY_CTRL_END, 1, 78},
      {"Ctrl-PgDn", {}, KEY_CTRL_PGDN, 1, 78},
      {"Home", {KEY_END}, KEY_HOME, 1, 1},
      {"Ctrl-Home", {KEY_PGDN}, KEY_CTRL_HOME, 1, 1},
      {"Ctrl-PgUp", {KEY_PGDN, KEY_RIGHT}, KEY_CTRL_PGUP, 1, 1, 0},
      {"Right", {}, KEY_RIGHT, 1, 1, 1},
      {"Ctrl-D", {KEY_RIGHT}, KEY_CTRL_D, 1, 1, 2},
      {"Left", {KEY_RIGHT, KEY_RIGHT}, KEY_LEFT, 1, 1, 1},
      {"Ctrl-S at column 0", {}, KEY_CTRL_S, 1, 1, 0},
      {"Ctrl-Right", {}, KEY_CTRL_RIGHT, 1, 1, 40},
      {"Ctrl-F stops at 176", {KEY_CTRL_F, KEY_CTRL_F, KEY_CTRL_F, KEY_CTRL_F}, KEY_CTRL_F, 1, 1, 176},
      {"Right stops at 176", {KEY_CTRL_F, KEY_CTRL_F, KEY_CTRL_F, KEY_CTRL_F, KEY_CTRL_F}, KEY_RIGHT, 1, 1, 176},
      {"Ctrl-Left", {KEY_CTRL_RIGHT, KEY_RIGHT}, KEY_CTRL_LEFT, 1, 1, 1},
      {"Ctrl-A stops at 0", {KEY_RIGHT}, KEY_CTRL_A, 1, 1, 0},
      {"F2 unwraps", {}, KEY_F2, 1, 1, 0, 0, 0},
      {"F2 again wraps", {KEY_F2}, KEY_F2, 1, 1, 0, 0, 1},
      {"F4 shows hex", {KEY_DOWN}, KEY_F4, 1, 2, 0, 1},
      {"gray plus", {}, KEY_GRAY_PLUS, 1, 1, 0, 1},
      {"gray minus", {KEY_F4}, KEY_GRAY_MINUS, 1, 1, 0, 0},
      {"leaving hex steps back a text line", {KEY_DOWN, KEY_DOWN, KEY_F4}, KEY_F4, 1, 2, 0, 0},
      {"F3 does nothing stand-alone", {KEY_DOWN}, KEY_F3, 0, 2, 0, 0, 1},
      {"keypad 5", {}, KEY_PAD5, 0, 1},
      {"a letter", {}, 'x', 0, 1},
      {"F10 quits", {}, KEY_F10, 1, -1, -1, -1, -1, true},
      {"Esc quits", {}, KEY_ESC, 1, -1, -1, -1, -1, true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from a freshly opened document.
    started.reset();
    started = start_on(tail_of("A.TXT"));
    ASSERT_EQ(started->start, START_RUN);
    keys(c.before);
    EXPECT_EQ(handle_key(&session(), c.key), c.result);
    if (c.top_line >= 0) {
      EXPECT_EQ(top_line(), c.top_line);
    }
    if (c.scroll >= 0) {
      EXPECT_EQ(viewer().scroll_column, c.scroll);
    }
    if (c.hex >= 0) {
      EXPECT_EQ(viewer().doc.hex, c.hex == 1);
    }
    if (c.wrap >= 0) {
      EXPECT_EQ(viewer().doc.wrap, c.wrap == 1);
    }
    EXPECT_EQ(session().quit, c.quit);
    if (c.top_line >= 0 && !viewer().doc.hex && viewer().scroll_column == 0) {
      // The screen follows the state.
      char expect[16];
      std::snprintf(expect, sizeof expect, "Line %03d", c.top_line);
      EXPECT_EQ(row(1).substr(0, 8), expect);
    }
    if (viewer().doc.hex) {
      EXPECT_EQ(row(1).substr(7, 2), "4C");
    }
  }
}

TEST_F(StandAlone, ScreenFollowsTheKeys) {
  keys({KEY_PGDN});
  EXPECT_EQ(row(1).substr(0, 8), "Line 022");
  EXPECT_EQ(row(0).substr(75, 4), " 20%");  // 100 * (882 >> 4) / (4200 >> 4)
  keys({KEY_F2, KEY_F4});
  EXPECT_EQ(row(24).substr(8, 8), "2Wrap   ");
  EXPECT_EQ(row(24).substr(24, 8), "4ASCII  ");
  EXPECT_EQ(row(1).substr(0, 9), "00372  4C");
  keys({KEY_F4, KEY_CTRL_RIGHT});
  EXPECT_EQ(row(0).substr(40, 6), "Col 40");
  EXPECT_EQ(row(24).substr(24, 8), "4Hex    ");
}

TEST_F(StandAlone, HelpWaitsForAKeyAndLeavesTheView) {
  const auto screen = row(1) + row(12);
  dos::script_snapshot();
  queue_key('x');
  EXPECT_EQ(handle_key(&session(), KEY_F1), RESULT_HANDLED);
  EXPECT_EQ(dos::script_pending(), 0);  // it waited for the key
  EXPECT_EQ(row(1) + row(12), screen);
  // The box as it stood: its title at row 4, the centred heading, and the
  // key lines left-aligned under each other with their exact spacing.
  EXPECT_NE(dos::snapshot_row_text(2).find(" Help "), std::string::npos);
  EXPECT_TRUE(snapshot_shows("The Tolvane Word Processer Viewer, Version 3.0"));
  const char* const left_lines[] = {
      " CURSOR MOVEMENT:             FUNCTION KEYS:",
      "  Char Left   ^S  or  \x1B        F1   Help",
      "  Char right  ^D  or  \x1A        F2   Toggle Wrap Mode",
      "  Line up     ^E  or  \x18        F4   Toggle Hex/ASCII Mode",
      "  Line down   ^X  or  \x19        F8   Change Viewer type",
      "  Page down   ^C  or  Pg Dn    Shft-F7  Continue Search",
      "  Top of file  Home            F10  Quit (or Esc)",
      "  End of file  End",
      "  40 columns   Ctrl-\x1B  Ctrl-\x1A  (or ^A  ^F)",
      " MOUSE: a click in the top or bottom third scrolls a line, at the",
      "  sides a column; the wheel scrolls 3 lines; click the key bar.",
  };
  std::size_t column = std::string::npos;
  for (const char* line : left_lines) {
    std::size_t found = std::string::npos;
    for (int r = 0; r < 25 && found == std::string::npos; ++r) found = dos::snapshot_row_text(r).find(line);
    ASSERT_NE(found, std::string::npos) << line;
    if (column == std::string::npos) column = found;
    EXPECT_EQ(found, column) << line;
  }
}

struct MouseCase {
  const char* name;
  int column, row, buttons;
  int release_column;  // where the button comes up (same row)
  std::uint16_t result;
  int top_line;
  int scroll;
  int wrap;
  bool quit;
};

TEST_F(StandAlone, MouseMap) {
  // From top line 3 and scroll column 2. 25 rows: rows after 16 are line
  // down, rows before 8 line up; the middle column is 39; row 24 the key bar.
  const MouseCase cases[] = {
      {"line down zone", 10, 20, 1, 10, 1, 4, 2, 1, false},
      {"first row of the down zone", 10, 17, 1, 10, 1, 4, 2, 1, false},
      {"line up zone", 10, 7, 1, 10, 1, 2, 2, 1, false},
      {"left zone", 10, 8, 1, 10, 1, 3, 1, 1, false},
      {"left zone ends before the middle", 38, 16, 1, 38, 1, 3, 1, 1, false},
      {"dead middle column", 39, 12, 1, 39, 1, 3, 2, 1, false},
      {"right zone", 40, 12, 1, 40, 1, 3, 3, 1, false},
      {"right zone at the edge", 79, 12, 2, 79, 1, 3, 3, 1, false},
      {"key bar F2 released inside", 8, 24, 1, 15, 1, 3, 2, 0, false},
      {"key bar F2 released outside", 9, 24, 1, 17, 1, 3, 2, 1, false},
      {"key bar F2 with both buttons", 9, 24, 3, 9, 1, 3, 2, 1, false},
      {"key bar right button is Shift-F2", 9, 24, 2, 9, 0, 3, 2, 1, false},
      {"key bar F3 stand-alone", 20, 24, 1, 20, 0, 3, 2, 1, false},
      {"key bar F10", 79, 24, 1, 72, 1, 3, 2, 1, true},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.name);
    started.reset();
    started = start_on(tail_of("A.TXT"));
    ASSERT_EQ(started->start, START_RUN);
    keys({KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_RIGHT});
    dos::script_mouse(c.column, c.row, static_cast<std::uint16_t>(c.buttons));
    dos::script_mouse(c.release_column, c.row, 0);
    EXPECT_EQ(mouse_event(), c.result);
    EXPECT_EQ(top_line(), c.top_line);
    EXPECT_EQ(viewer().scroll_column, c.scroll);
    EXPECT_EQ(viewer().doc.wrap, c.wrap == 1);
    EXPECT_EQ(session().quit, c.quit);
  }
}

TEST_F(StandAlone, QuickClicksReportedTogetherStillAct) {
  // Press and release in one terminal read: only the driver's latch
  // tells of the press.
  dos::script_bytes("\x1b[<0;11;21M\x1b[<0;11;21m");
  queue_idle(1);  // for the poll after the action
  EXPECT_EQ(mouse_event(), RESULT_HANDLED);
  EXPECT_EQ(top_line(), 2);
  dos::script_bytes("\x1b[<0;10;25M\x1b[<0;12;25m");  // the F2 cell
  dos::script_mouse(11, 24, 0);                          // the reading after it
  EXPECT_EQ(mouse_event(), RESULT_HANDLED);
  EXPECT_FALSE(viewer().doc.wrap);
}

// A held button acts at once, again after a pause and then at a steady
// pace of the clock; readings that come meanwhile (motion) add nothing.
TEST_F(StandAlone, HeldButtonRepeatsAtThePaceOfTheClock) {
  struct HoldCase {
    const char* name;
    std::vector<int> elapses;  // ms between the press and the release; -1: one more held reading
    int top_line;
  };
  const HoldCase cases[] = {
      {"a click acts once", {}, 2},
      {"readings without time add nothing", {-1, -1, -1, -1, -1}, 2},
      {"held short of the pause", {249}, 2},
      {"held through the pause", {250}, 3},
      {"the pause and two repeats", {250, 50, 50}, 5},
      {"the pause and two repeats in one", {350}, 5},
      {"readings meanwhile keep the pace", {100, -1, 150, -1, 50}, 4},
  };
  for (const HoldCase& c : cases) {
    (void)handle_key(&session(), KEY_HOME);
    dos::script_mouse(10, 20, 1);
    for (int ms : c.elapses) {
      if (ms < 0) dos::script_mouse(11, 20, 1);
      else dos::script_elapse(ms);
    }
    dos::script_mouse(10, 20, 0);
    EXPECT_EQ(mouse_event(), RESULT_HANDLED) << "row: " << c.name;
    EXPECT_EQ(top_line(), c.top_line) << "row: " << c.name;
    EXPECT_EQ(dos::script_pending(), 0) << "row: " << c.name;
    drain_script();
  }
}

TEST_F(StandAlone, WheelScrollsThreeLinesAStep) {
  struct WheelCase {
    int steps;
    int top_line;
  };
  const WheelCase cases[] = {{1, 4}, {2, 10}, {-1, 7}, {-3, 1}, {-1, 1}, {40, 78}};
  for (const WheelCase& c : cases) {
    dos::script_wheel(c.steps);
    EXPECT_EQ(mouse_event(), RESULT_HANDLED) << "steps " << c.steps;
    EXPECT_EQ(top_line(), c.top_line) << "steps " << c.steps;
  }
}

// A new terminal size lays the screen out again: the text rows, the key
// bar on the last row and the page step follow; the top line stays.
TEST_F(StandAlone, SizeChangeLaysTheScreenOutAgain) {
  keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN});
  ASSERT_EQ(top_line(), 6);
  struct SizeCase {
    int rows;          // the terminal's new height
    int screen_rows;   // what the screen takes (clamped to 50)
    int page_step;
  };
  const SizeCase cases[] = {{43, 43, 39}, {25, 25, 21}, {60, 50, 46}, {30, 30, 26}};
  int top = 6;
  for (const SizeCase& c : cases) {
    dos::resize_memory_screen(80, c.rows);
    int key = 0;
    (void)dispatch_event(&session(), next_event(&session(), &key), key);
    EXPECT_EQ(viewer().screen_rows, c.screen_rows) << c.rows;
    EXPECT_EQ(viewer().text_rows, c.screen_rows - 2) << c.rows;
    EXPECT_EQ(top_line(), top) << c.rows;
    EXPECT_EQ(row(1).substr(0, 8), "Line " + std::string(top < 10 ? "00" : "0") + std::to_string(top)) << c.rows;
    EXPECT_EQ(row(c.screen_rows - 1).substr(0, 5), "1Help") << c.rows;
    EXPECT_EQ(row(0).substr(0, 11), "Text View: ") << c.rows;
    (void)handle_key(&session(), KEY_PGDN);
    top += c.page_step;
    EXPECT_EQ(top_line(), top) << c.rows;
    (void)handle_key(&session(), KEY_PGUP);
    top -= c.page_step;
    EXPECT_EQ(top_line(), top) << c.rows;
  }
}

// Below 80x25 the layer shows its line and waits; the viewer lays out for
// the size the terminal has when it is large enough again.
TEST_F(StandAlone, TooSmallTerminalWaitsThenLaysOut) {
  keys({KEY_PGDN});
  const int top = top_line();
  dos::script_resize(70, 20);
  dos::script_key(0x5000);  // Down while too small: dropped
  dos::script_resize(80, 40);
  int key = 0;
  HostEventKind kind = next_event(&session(), &key);
  for (int i = 0; i < 3 && kind == EVENT_NONE && viewer().screen_rows != 40; ++i)
    kind = next_event(&session(), &key);
  EXPECT_EQ(viewer().screen_rows, 40);
  EXPECT_EQ(top_line(), top);
  EXPECT_EQ(row(39).substr(0, 5), "1Help");
}

TEST_F(StandAlone, RightClickOnSearchContinuesTheSearch) {
  std::snprintf(session().search.text, sizeof session().search.text, "line 050");
  dos::script_mouse(50, 24, 2);
  dos::script_mouse(52, 24, 0);
  queue_idle(100);  // the search polls the keyboard once per line
  EXPECT_EQ(mouse_event(), RESULT_HANDLED);
  EXPECT_EQ(top_line(), 50);
  drain_script();
  // Again: the next match is searched from the line after the top line.
  dos::script_mouse(50, 24, 2);
  dos::script_mouse(50, 24, 0);
  queue_idle(100);
  EXPECT_EQ(mouse_event(), RESULT_HANDLED);
  EXPECT_EQ(top_line(), 50);  // no second match: the view stays
}

}  // namespace
}  // namespace docpeek_test
