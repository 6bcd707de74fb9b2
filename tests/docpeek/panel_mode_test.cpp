// Panel mode driven by the host stand-in: every event kind, the result
// codes, the keys that belong to the host, zoom, and the no-document state.
#include <gtest/gtest.h>

#include "docpeek/toolkit/keys.h"
#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"
#include "tests/docpeek/app_test_util.h"
#include "tests/docpeek/host_standin.h"

namespace docpeek_test {
namespace {

using docpeek::EVENT_ACTIVE;
using docpeek::EVENT_INACTIVE;
using docpeek::EVENT_KEY;
using docpeek::EVENT_MOUSE;
using docpeek::EVENT_NEW_FILE;
using docpeek::EVENT_NONE;
using docpeek::EVENT_REDRAW;

HostStep key(int k) {
  HostStep s;
  s.kind = EVENT_KEY;
  s.key = k;
  return s;
}

HostStep event(std::uint16_t kind) {
  HostStep s;
  s.kind = kind;
  return s;
}

HostStep new_file(const std::string& name) {
  HostStep s;
  s.kind = EVENT_NEW_FILE;
  s.new_name = name;
  return s;
}

HostStep click(int column, int row, int buttons = 1) {
  HostStep s;
  s.kind = EVENT_MOUSE;
  s.mouse = {{column, row, buttons}, {column, row, 0}};
  return s;
}

const std::vector<std::string>& before(const HostRun& run, std::size_t i) {
  return i == 0 ? run.first_screen : run.screens[i - 1];
}

// Panel at column 0, row 1, height 20: text on rows 2-19, columns 1-38.
constexpr int TEXT_ROW = 2;

class PanelMode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("a.txt", numbered_lines(100));
    std::string second;
    for (int i = 0; i < 30; ++i) second += "Second document\r\n";
    dir.write("b.txt", second);
  }
  TempDir dir;
};

TEST_F(PanelMode, KeysThatNeedTheFullScreenAreLeftToTheHost) {
  const int host_keys[] = {docpeek::KEY_F1, docpeek::KEY_F2,       docpeek::KEY_F4, docpeek::KEY_F7,
                           docpeek::KEY_SHIFT_F7, docpeek::KEY_F8, docpeek::KEY_F10, docpeek::KEY_ESC,
                           docpeek::KEY_PAD5, 'q'};
  HostRun run;
  for (int k : host_keys) run.steps.push_back(key(k));
  const int overruns = dos::script_overruns();
  ASSERT_EQ(run_host(&run, "A.TXT"), 0);
  ASSERT_EQ(run.results.size(), std::size(host_keys));
  for (std::size_t i = 0; i < run.results.size(); ++i) {
    EXPECT_EQ(run.results[i], docpeek::RESULT_NOT_HANDLED) << "key 0x" << std::hex << host_keys[i];
    EXPECT_EQ(run.screens[i], before(run, i)) << "key 0x" << std::hex << host_keys[i];
  }
  // No help box, input box or menu waited for a key.
  EXPECT_EQ(dos::script_overruns(), overruns);
  EXPECT_EQ(run.first_screen[TEXT_ROW].substr(1, 8), "Line 001");
}

TEST_F(PanelMode, MovesAndGrayKeysWorkInThePanel) {
  HostRun run;
  run.steps = {key(docpeek::KEY_DOWN), key(docpeek::KEY_GRAY_PLUS), key(docpeek::KEY_GRAY_MINUS),
               key(docpeek::KEY_PGDN), key(docpeek::KEY_HOME)};
  ASSERT_EQ(run_host(&run, "A.TXT"), 0);
  ASSERT_EQ(run.results.size(), 5u);
  for (std::size_t i = 0; i < run.results.size(); ++i) EXPECT_EQ(run.results[i], docpeek::RESULT_HANDLED) << i;
  EXPECT_EQ(run.screens[0][TEXT_ROW].substr(1, 8), "Line 002");
  // Hex rows start at the top line; the panel shows their first 38 columns.
  EXPECT_EQ(run.screens[1][TEXT_ROW].substr(1, 9), "0002A  4C");
  // Back to text one line further up, at a line start.
  EXPECT_EQ(run.screens[2][TEXT_ROW].substr(1, 8), "Line 001");
  // 18 text rows: a page moves 16 lines.
  EXPECT_EQ(run.screens[3][TEXT_ROW].substr(1, 8), "Line 017");
  EXPECT_EQ(run.screens[4][TEXT_ROW].substr(1, 8), "Line 001");
  // The host's own columns stay as they were.
  for (std::size_t i = 0; i < run.screens.size(); ++i)
    EXPECT_EQ(run.screens[i][TEXT_ROW].substr(39), run.first_screen[TEXT_ROW].substr(39)) << i;
}

TEST_F(PanelMode, ZoomAndUnzoom) {
  HostRun run;
  run.steps = {key(docpeek::KEY_F3), key(docpeek::KEY_F2), key(docpeek::KEY_F10),
               key(docpeek::KEY_F3), key(docpeek::KEY_F3), key(docpeek::KEY_ESC)};
  ASSERT_EQ(run_host(&run, "A.TXT"), 0);
  ASSERT_EQ(run.results.size(), 6u);
  EXPECT_EQ(run.results[0], docpeek::RESULT_HANDLED);
  EXPECT_EQ(run.screens[0][0].substr(0, 11), "Text View: ");
  EXPECT_EQ(run.screens[0][24].substr(16, 8), "3Unzoom ");
  EXPECT_EQ(run.screens[0][1].substr(0, 8), "Line 001");
  // Zoomed, the full-screen keys work.
  EXPECT_EQ(run.results[1], docpeek::RESULT_HANDLED);
  EXPECT_EQ(run.screens[1][24].substr(8, 8), "2Wrap   ");
  // F10 while zoomed unzooms and answers 3; the panel is back.
  EXPECT_EQ(run.results[2], docpeek::RESULT_UNZOOMED);
  for (int r = 0; r < 25; ++r) {
    if (r >= TEXT_ROW && r <= 19) continue;  // text rows (now unwrapped)
    if (r == 1 || r == 21) continue;         // title border and information row
    EXPECT_EQ(run.screens[2][r], run.first_screen[r]) << "row " << r;
  }
  EXPECT_EQ(run.screens[2][TEXT_ROW].substr(1, 8), "Line 001");
  EXPECT_NE(run.screens[2][1].find(" Text View "), std::string::npos);
  EXPECT_EQ(run.screens[2][1][1], '\xCD');  // border redrawn with the status flag
  // F3 zooms again and, zoomed, unzooms with 3; Esc unzoomed is the host's.
  EXPECT_EQ(run.results[3], docpeek::RESULT_HANDLED);
  EXPECT_EQ(run.results[4], docpeek::RESULT_UNZOOMED);
  EXPECT_EQ(run.results[5], docpeek::RESULT_NOT_HANDLED);
}

TEST_F(PanelMode, NewFileWhileZoomedKeepsTheHostsScreenForTheUnzoom) {
  HostRun run;
  run.steps = {key(docpeek::KEY_F3), new_file("B.TXT"), key(docpeek::KEY_F10)};
  ASSERT_EQ(run_host(&run, "A.TXT"), 0);
  ASSERT_EQ(run.results.size(), 3u);
  EXPECT_EQ(run.results[1], docpeek::RESULT_HANDLED);
  EXPECT_EQ(run.screens[1][1].substr(0, 15), "Second document");  // zoomed
  EXPECT_EQ(run.results[2], docpeek::RESULT_UNZOOMED);
  // Outside the panel's text the host's screen is as it was.
  EXPECT_EQ(run.screens[2][0], run.first_screen[0]);
  EXPECT_EQ(run.screens[2][22], run.first_screen[22]);
  EXPECT_EQ(run.screens[2][24], run.first_screen[24]);
  EXPECT_EQ(run.screens[2][TEXT_ROW].substr(39), run.first_screen[TEXT_ROW].substr(39));
  EXPECT_EQ(run.screens[2][TEXT_ROW].substr(1, 15), "Second document");
}

TEST_F(PanelMode, HostEventsAndTheirResults) {
  HostRun run;
  run.steps = {key(docpeek::KEY_DOWN), event(EVENT_INACTIVE), event(EVENT_ACTIVE), event(EVENT_NONE),
               event(EVENT_REDRAW),    event(9),              new_file("B.TXT"),   key(docpeek::KEY_DOWN)};
  // The host moves the panel before the redraw.
  run.before_step = [&run](int i) {
    if (i == 4) {
      run.panel_x = 40;
      draw_panel_frame(40, run.panel_y, run.panel_height);
    }
  };
  ASSERT_EQ(run_host(&run, "A.TXT"), 0);
  ASSERT_EQ(run.results.size(), 8u);
  const std::uint16_t expect[] = {1, 1, 1, 0, 1, 0, 1, 1};  // 6 and 7 leave the last answer
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(run.results[i], expect[i]) << "step " << i;
  // The title stands centred on the panel's border (column 1 + 18 - 4),
  // highlighted while the panel is active (it is at the end, at x = 40).
  EXPECT_EQ(run.screens[1][1].substr(15, 11), " Text View ");
  EXPECT_EQ(dos::screen_cell(56, 1) >> 8, 0x30);
  // The redraw drew the text in the moved panel, from the top line.
  EXPECT_EQ(run.screens[4][TEXT_ROW].substr(41, 8), "Line 002");
  // The new file replaces the document.
  EXPECT_EQ(run.screens[6][TEXT_ROW].substr(41, 15), "Second document");
  EXPECT_EQ(run.screens[6][21].substr(41, 5), "B.TXT");
}

TEST_F(PanelMode, InactiveTitleIsDrawnInTheNormalColour) {
  HostRun run;
  run.steps = {event(EVENT_INACTIVE)};
  ASSERT_EQ(run_host(&run, "A.TXT"), 0);
  EXPECT_EQ(run.screens[0][1].substr(15, 11), " Text View ");
  EXPECT_EQ(dos::screen_cell(16, 1) >> 8, 0x1B);
}

TEST_F(PanelMode, MouseInThePanel) {
  HostRun run;
  // Height 20: rows after 12 move down, rows before 6 up; row 19 is the
  // key-bar row, which a panel has not; the middle column is 19.
  run.steps = {click(10, 15), click(10, 15), click(10, 3), click(10, 19), click(30, 10)};
  ASSERT_EQ(run_host(&run, "A.TXT"), 0);
  ASSERT_EQ(run.results.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(run.results[i], docpeek::RESULT_HANDLED) << i;
  EXPECT_EQ(run.screens[0][TEXT_ROW].substr(1, 8), "Line 002");
  EXPECT_EQ(run.screens[1][TEXT_ROW].substr(1, 8), "Line 003");
  EXPECT_EQ(run.screens[2][TEXT_ROW].substr(1, 8), "Line 002");
  EXPECT_EQ(run.screens[3], run.screens[2]);
  // Right of the middle column: one column further.
  EXPECT_EQ(run.screens[4][TEXT_ROW][1], '\x11');
  EXPECT_EQ(run.screens[4][TEXT_ROW].substr(2, 7), "ne 002.");
}

TEST_F(PanelMode, NoDocumentUntilANewFileOpens) {
  HostRun run;
  run.steps = {key(docpeek::KEY_DOWN), click(10, 15),        event(EVENT_REDRAW), new_file("NONE.TXT"),
               key(docpeek::KEY_DOWN), new_file("B.TXT"),    key(docpeek::KEY_DOWN)};
  ASSERT_EQ(run_host(&run, "MISSING.TXT"), 0);
  ASSERT_EQ(run.results.size(), 7u);
  const std::uint16_t expect[] = {0, 0, 0, 1, 0, 1, 1};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(run.results[i], expect[i]) << "step " << i;
  EXPECT_EQ(run.screens[5][TEXT_ROW].substr(1, 15), "Second document");
}

TEST_F(PanelMode, PanelGeometryOffTheScreenStaysInBounds) {
  // A host's block and events are input: a panel partly or wholly off
  // the screen, or of no height, must not draw or index outside it.
  struct Case {
    int x, y, h;
  } cases[] = {{60, 10, 20}, {0, 30, 60}, {300, 200, 2}, {0, 0, 0}, {0, 0, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.h);
    dos::use_memory_screen(25, 0);
    HostRun run;
    run.panel_x = c.x;
    run.panel_y = c.y;
    run.panel_height = c.h;
    run.steps = {key(docpeek::KEY_DOWN),   key(docpeek::KEY_PGDN), key(docpeek::KEY_UP), key(docpeek::KEY_END),
                 key(docpeek::KEY_GRAY_PLUS), event(EVENT_REDRAW), key(docpeek::KEY_F3), key(docpeek::KEY_F3),
                 click(5, 5)};
    EXPECT_EQ(run_host(&run, "A.TXT"), 0);
    EXPECT_EQ(run.results.size(), run.steps.size());
  }
}

TEST_F(PanelMode, UnknownCallbackPointerIsNeverCalled) {
  // A block whose callback names no registered entry: the viewer is
  // refused at its first call and ends.
  std::vector<std::uint8_t> tail = tail_of("A.TXT");
  tail.push_back(0);
  docpeek::LaunchBlock block;
  block.panel = 1;
  block.panel_y = 1;
  block.panel_height = 20;
  block.callback = 0xDEAD0010;
  std::uint8_t wire[docpeek::LAUNCH_BLOCK_SIZE];
  docpeek::encode_launch_block(block, wire);
  tail.insert(tail.end(), wire, wire + sizeof wire);
  ASSERT_EQ(dos::video_open(), dos::DOS_OK);
  EXPECT_EQ(docpeek::run_viewer(tail.data(), tail.size()), 0);
}

}  // namespace
}  // namespace docpeek_test
