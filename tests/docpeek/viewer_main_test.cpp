// Start-up and exit of the viewer as a whole program run in process.
#include "docpeek/viewer/viewer_main.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "docpeek/toolkit/keys.h"
#include "docpeek/viewer/help_screen.h"
#include "dos/console.h"
#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"
#include "dos/test_faults.h"
#include "tests/docpeek/app_test_util.h"
#include "tests/docpeek/host_standin.h"

namespace docpeek_test {
namespace {

using namespace docpeek;

// What the run wrote to standard output, including what the console still
// held (a run in process ends without the program's exit, which sends it).
std::string captured_stdout() {
  dos::console_flush_output();
  return testing::internal::GetCapturedStdout();
}

int run(const std::string& tail) {
  auto bytes = tail_of(tail);
  return run_viewer(bytes.data(), bytes.size());
}

TEST(ViewerStart, BlankTailPrintsTheUsageText) {
  TempDir dir;
  for (const char* tail : {"", "    "}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(tail), 2) << "tail \"" << tail << "\"";
    const std::string out = captured_stdout();
    EXPECT_EQ(out, std::string(VIEWER_COPYRIGHT) + "\n\nusage: docpeek filename\n") << "tail \"" << tail << "\"";
    // The terminal's screen is left alone.
    EXPECT_FALSE(dos::video_is_open());
  }
}

TEST(ViewerStart, MissingFileEndsAfterItsBox) {
  TempDir dir;
  const int overruns = dos::script_overruns();
  const int snapshots = dos::snapshot_count();
  dos::script_snapshot();
  queue_key(KEY_ENTER);
  testing::internal::CaptureStdout();
  auto started = start_on(tail_of("NOSUCH.TXT"));
  EXPECT_EQ(started->start, START_END);
  EXPECT_TRUE(started->viewer->no_document);
  // The box waited for its key, which closed it.
  ASSERT_EQ(dos::snapshot_count(), snapshots + 1);
  EXPECT_TRUE(snapshot_shows(" View "));
  EXPECT_TRUE(snapshot_shows("Can't find the file"));
  EXPECT_TRUE(snapshot_shows("\\NOSUCH.TXT"));
  EXPECT_EQ(dos::script_overruns(), overruns);
  EXPECT_EQ(dos::script_pending(), 0);
  EXPECT_EQ(started->finish(), 1);
  // The cause is told on the terminal's own screen, after the screen closed.
  const std::string out = captured_stdout();
  EXPECT_EQ(out.rfind("docpeek: C:\\", 0), 0u) << out;
  EXPECT_NE(out.find("\\NOSUCH.TXT: file not found\n"), std::string::npos) << out;
  EXPECT_FALSE(dos::video_is_open());
}

// Every stand-alone run that shows no document ends with status 1, after
// a box on the screen, with its cause printed on the terminal's screen.
TEST(ViewerStart, RunsThatShowNoDocumentEndWithStatus1) {
  struct FailCase {
    const char* name;
    std::string tail;
    const char* box;
    const char* cause;
    int open_fail = 0;         // the Nth open fails (access denied)
    int read_fail = 0;         // the Nth read fails (read fault)
    char critical_drive = 0;   // every call on the drive raises a critical error
    std::vector<int> keys = {KEY_ENTER};
  };
  const std::string too_long = "C:\\" + std::string(4200, 'A');
  const FailCase cases[] = {
      {"missing file", "NOSUCH.TXT", "Can't find the file", ": file not found"},
      {"missing folder", "NODIR\\A.TXT", "Can't find the file", ": path not found"},
      {"a directory", "SUB", "Can't open the file", ": is a directory"},
      {"no read permission", "A.TXT", "Can't open the file", ": access denied", 1},
      {"read error", "A.TXT", "Can't open the file", ": read error", 0, 1},
      {"unmapped drive", "Q:\\A.TXT", "Can't find the file", ": no such drive"},
      {"path too long", too_long, "Can't find the file", ": path too long"},
      {"abort in the critical-error box", "A.TXT", "Abort", ": aborted after a disk error", 0, 0, 'C',
       {KEY_RIGHT, KEY_ENTER}},
  };
  for (const FailCase& c : cases) {
    TempDir dir;
    dir.write("a.txt", numbered_lines(5));
    ASSERT_EQ(mkdir((dir.path() + "/sub").c_str(), 0755), 0);
    if (c.open_fail || c.read_fail || c.critical_drive) {
      dos::FaultPlan plan;
      plan.open_fail = static_cast<std::uint32_t>(c.open_fail);
      plan.read_fail = static_cast<std::uint32_t>(c.read_fail);
      plan.critical_drive = c.critical_drive;
      plan.critical_code = 2;  // drive not ready
      dos::set_fault_plan(plan);
    }
    dos::script_snapshot();
    for (int key : c.keys) queue_key(key);
    testing::internal::CaptureStdout();
    auto started = start_on(tail_of(c.tail));
    dos::clear_faults();
    EXPECT_EQ(started->start, START_END) << "row: " << c.name;
    EXPECT_TRUE(snapshot_shows(c.box)) << "row: " << c.name;
    EXPECT_EQ(started->finish(), 1) << "row: " << c.name;
    const std::string out = captured_stdout();
    EXPECT_EQ(out.rfind("docpeek: ", 0), 0u) << "row: " << c.name << ": " << out;
    EXPECT_NE(out.find(std::string(c.cause) + "\n"), std::string::npos) << "row: " << c.name << ": " << out;
    EXPECT_FALSE(dos::video_is_open()) << "row: " << c.name;
    drain_script();
  }
}

TEST(ViewerStart, NormalQuitEndsWithStatus0) {
  TempDir dir;
  dir.write("a.txt", numbered_lines(5));
  queue_key(KEY_F10);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run("A.TXT"), 0);
  EXPECT_EQ(captured_stdout(), std::string(VIEWER_COPYRIGHT) + "\n");
}

TEST(ViewerStart, DisplayModeFollowsTheScreen) {
  struct Case {
    std::uint8_t kind;
    int mode;
    int title_attribute;
    int text_attribute;
  } cases[] = {
      {dos::DISPLAY_COLOUR, 2, 0x30, 0x1B},
      {dos::DISPLAY_BW, 1, 0x70, 0x07},
      {dos::DISPLAY_MONO, 0, 0x70, 0x07},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dos::use_memory_screen(25, c.kind);
    dir.write("a.txt", numbered_lines(5));
    auto started = start_on(tail_of("A.TXT"));
    ASSERT_EQ(started->start, START_RUN) << int(c.kind);
    EXPECT_EQ(started->viewer->display_mode, c.mode) << int(c.kind);
    EXPECT_EQ(dos::screen_cell(0, 0) >> 8, c.title_attribute) << int(c.kind);
    EXPECT_EQ(dos::screen_cell(0, 1) >> 8, c.text_attribute) << int(c.kind);
  }
}

TEST(ViewerStart, WrongBlockVersionRunsStandAlone) {
  TempDir dir;
  dir.write("a.txt", numbered_lines(50));
  HostRun host;
  host.version = 0x0120;
  host.steps = {HostStep{}};
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_host(&host, "A.TXT"), 0);
  const std::string out = captured_stdout();
  // The host was never called; the run was a stand-alone one, ended by
  // the Esc of the empty script, and said goodbye as one does.
  EXPECT_EQ(host.calls, 0);
  EXPECT_EQ(out, std::string(VIEWER_COPYRIGHT) + "\n");
  // The host's screen is back.
  EXPECT_EQ(dos::screen_row_text(1)[0], '\xC9');
}

TEST(ViewerStart, PanelFlagZeroRunsStandAloneUnderTheHost) {
  TempDir dir;
  dir.write("a.txt", numbered_lines(50));
  HostRun host;
  host.panel_flag = 0;
  host.steps = {HostStep{}};
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_host(&host, "A.TXT"), 0);
  EXPECT_EQ(captured_stdout(), "");  // a host started it: no line
  EXPECT_EQ(host.calls, 0);
  EXPECT_EQ(dos::screen_row_text(1)[0], '\xC9');
}

TEST(ViewerExit, ScreenAndCursorComeBack) {
  TempDir dir;
  dir.write("a.txt", numbered_lines(100));
  ASSERT_EQ(dos::video_open(), dos::DOS_OK);
  std::uint16_t* cells = dos::video_memory();
  for (int i = 0; i < 80 * 25; ++i) cells[i] = static_cast<std::uint16_t>(0x0700 | ('A' + i % 26));
  dos::video_update();
  dos::video_set_cursor(7, 12);
  std::uint16_t shape = 0;
  int column = 0, line = 0;
  dos::video_get_cursor(&column, &line, &shape);
  const std::string before0 = dos::screen_row_text(0), before24 = dos::screen_row_text(24);
  queue_key(KEY_PGDN);
  queue_key(KEY_F2);
  queue_key(KEY_F10);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run("A.TXT"), 0);
  EXPECT_EQ(captured_stdout(), std::string(VIEWER_COPYRIGHT) + "\n");
  EXPECT_EQ(dos::script_pending(), 0);
  EXPECT_EQ(dos::screen_row_text(0), before0);
  EXPECT_EQ(dos::screen_row_text(24), before24);
  int column_after = 0, line_after = 0;
  std::uint16_t shape_after = 0;
  dos::video_get_cursor(&column_after, &line_after, &shape_after);
  EXPECT_EQ(column_after, 7);
  EXPECT_EQ(line_after, 12);
  EXPECT_EQ(shape_after, shape);
}

}  // namespace
}  // namespace docpeek_test
