// The program entry: what it lists, and that everything else reaches the
// viewer with the tail untouched and the screen never opened.
#include "docpeek/lister/lister_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "docpeek/lister/listing_text.h"
#include "dos/codepage.h"
#include "dos/file.h"
#include "dos/interrupt.h"
#include "dos/memory.h"
#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"
#include "dos/test_faults.h"
#include "tests/docpeek/lister/lister_test_util.h"

namespace {

// The viewer's entry as the lister sees it: records each hand-off.
struct ViewerCall {
  std::string tail;
  bool screen_open;
};
std::vector<ViewerCall> viewer_calls;

int record_viewer(const std::uint8_t* tail, std::size_t tail_len) {
  viewer_calls.push_back({std::string(reinterpret_cast<const char*>(tail), tail_len), dos::video_is_open()});
  return 0;
}

}  // namespace

namespace docpeek_test {
namespace {

int some_handler_calls = 0;
dos::CriticalAction some_handler(const dos::CriticalError&) {
  ++some_handler_calls;
  return dos::CRITICAL_FAIL;
}

class ListerMain : public ::testing::Test {
 protected:
  ScratchDir dir{"main"};
  void SetUp() override {
    viewer_calls.clear();
    dos::set_code_page(dos::CODE_PAGE_437);
    setenv("DOS_DRIVES", ("D=" + dir.path).c_str(), 1);
    dos::reset_drives();
    dos::use_memory_screen(25);
    (void)dos::set_critical_handler(some_handler);
    write_text(dir.file("doc.txt"), "Just a document.\n");
    write_text(dir.file("text.zip"), "Not an archive, whatever the name says.\n");
    // A small ZIP by hand: one stored member and the end record.
    std::vector<std::uint8_t> zip = {'P', 'K', 3, 4, 10, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x00,
                                     0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0};
    for (char c : std::string("A.TXTok")) zip.push_back(static_cast<std::uint8_t>(c));
    const std::vector<std::uint8_t> end = {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    zip.insert(zip.end(), end.begin(), end.end());
    write_bytes(dir.file("a.zip"), zip);
  }
  void TearDown() override {
    dos::set_memory_cap(0);
    (void)dos::set_critical_handler(nullptr);
    unsetenv("DOS_DRIVES");
    dos::reset_drives();
  }
  int run(const std::string& tail) {
    return docpeek::run_lister(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size(), record_viewer);
  }
};

std::string panel_block(std::uint8_t panel) {
  std::string b("Kelto\0\x1F\x01\x01\0\x01\0\x01\0", 14);
  b += std::string(1, static_cast<char>(panel));
  b += std::string(44 - b.size(), '\0');
  return b;
}

TEST_F(ListerMain, HandsEverythingElseToTheViewerUntouched) {
  const std::string cases[] = {
      "",                                       // banner, then the viewer's usage
      "D:\\DOC.TXT",
      "D:\\X.ZIPX",
      "ZIP",
      "D:\\TEXT.ZIP",                           // named like an archive, holds text
      "D:\\MISSING.ZIP",
      std::string("D:\\A.ZIP\0", 9) + panel_block(1),  // a host's panel
  };
  for (const std::string& tail : cases) {
    SCOPED_TRACE("tail [" + tail.substr(0, tail.find('\0')) + "]");
    viewer_calls.clear();
    const int updates = dos::screen_update_count();
    const std::uint32_t held = dos::paragraphs_in_use();
    EXPECT_EQ(run(tail), 0);
    ASSERT_EQ(viewer_calls.size(), 1u);
    EXPECT_EQ(viewer_calls[0].tail, tail);
    EXPECT_FALSE(viewer_calls[0].screen_open);
    EXPECT_EQ(dos::screen_update_count(), updates);  // nothing drawn
    EXPECT_EQ(dos::paragraphs_in_use(), held);
    // The critical-error handler is the one the viewer would have found.
    EXPECT_EQ(dos::set_critical_handler(some_handler), some_handler);
  }
}

TEST_F(ListerMain, ListsAnArchiveUntilQuit) {
  const char* tails[] = {"D:\\a.zip", " D:\\ A . Z I P "};
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    viewer_calls.clear();
    dos::use_memory_screen(25);
    dos::video_memory()[0] = 0x4158;  // the screen before the run
    dos::script_key(0x5000);
    dos::script_key(0x011B);
    const std::uint32_t held = dos::paragraphs_in_use();
    EXPECT_EQ(run(tail), 0);
    EXPECT_TRUE(viewer_calls.empty());
    EXPECT_FALSE(dos::video_is_open());
    EXPECT_EQ(dos::script_pending(), 0);
    EXPECT_EQ(dos::script_overruns(), 0);
    EXPECT_EQ(dos::screen_cell(0, 0), 0x4158);  // saved and restored
    EXPECT_EQ(dos::paragraphs_in_use(), held);
    EXPECT_EQ(dos::set_critical_handler(some_handler), some_handler);
  }
}

// Ctrl-Break (the terminal's Ctrl-\\) while the list shows neither ends the
// run at the next DOS call nor changes the exit status.
TEST_F(ListerMain, CtrlBreakWhileListingIsIgnored) {
  EXPECT_EXIT(
      {
        dos::script_bytes("\x1c");
        dos::script_key(0x011B);
        const int result = run("D:\\a.zip");
        std::exit(result == 0 && !dos::break_pending() && viewer_calls.empty() ? 42 : 43);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST_F(ListerMain, HostStartedStandAloneKeepsTheListOnScreen) {
  dos::use_memory_screen(50);
  dos::script_key(0x011B);
  EXPECT_EQ(run(std::string("D:\\A.ZIP\0", 9) + panel_block(0)), 0);
  EXPECT_TRUE(viewer_calls.empty());
  // No screen save with a launch block: the list stays, on all 50 rows.
  EXPECT_EQ(dos::screen_row_text(1).substr(docpeek::COL_NAME, 5), "A.TXT");
  EXPECT_EQ(dos::screen_row_text(0).substr(47 + 15, 8), "D:A.ZIP ");
  EXPECT_EQ(dos::screen_row_text(49).substr(72), "10Quit  ");
}

// Without colours (a black-and-white display, or a terminal that has
// none) the list takes the monochrome attributes, whose title and labels
// stand out in reverse video; in colour the colour set.
TEST_F(ListerMain, DisplayKindChoosesTheAttributes) {
  struct Case {
    std::uint8_t kind;
    std::uint8_t text, title;
  } cases[] = {
      {dos::DISPLAY_COLOUR, 0x1B, 0x30}, {dos::DISPLAY_BW, 0x07, 0x70}, {dos::DISPLAY_MONO, 0x07, 0x70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    dos::use_memory_screen(25, c.kind);
    dos::script_snapshot();
    dos::script_key(0x011B);
    EXPECT_EQ(run("D:\\A.ZIP"), 0);
    ASSERT_EQ(dos::snapshot_count(), 1);
    EXPECT_EQ(dos::snapshot_cell(docpeek::COL_NAME, 1), 0x41 | c.text << 8) << "member line";
    EXPECT_EQ(dos::snapshot_cell(2, 0) >> 8, c.title) << "title line";
    EXPECT_EQ(dos::snapshot_cell(74, 24) >> 8, c.title) << "key bar label";
  }
}

TEST_F(ListerMain, DiskErrorsHandTheFileToTheViewer) {
  struct Case {
    const char* what;
    dos::FaultPlan plan;
  } cases[] = {
      {"read error", [] { dos::FaultPlan p; p.read_fail = 1; return p; }()},
      {"seek error", [] { dos::FaultPlan p; p.seek_fail = 2; return p; }()},
      {"open error", [] { dos::FaultPlan p; p.open_fail = 1; return p; }()},
      {"critical error", [] { dos::FaultPlan p; p.critical_drive = 'D'; p.critical_code = 2; return p; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    viewer_calls.clear();
    some_handler_calls = 0;
    dos::set_fault_plan(c.plan);
    EXPECT_EQ(run("D:\\A.ZIP"), 0);
    dos::clear_faults();
    ASSERT_EQ(viewer_calls.size(), 1u);
    EXPECT_FALSE(viewer_calls[0].screen_open);
    // The lister's own handler answered the critical error, not the one
    // installed before it.
    EXPECT_EQ(some_handler_calls, 0);
  }
}

// The archive test reads the host name's own extension: an alias that
// happens to end in an archive's extension is no archive.
TEST_F(ListerMain, HostNamesExtensionDecides) {
  const std::vector<std::uint8_t> zip = read_bytes(dir.file("a.zip"));
  struct Case {
    const char* host;
    bool listed;
  } cases[] = {
      {"x.zipx", false},       {"archive.zip2", false}, {"two.zip~", false},
      {"Long Name.zip", true}, {"UPPER.ZIP", true},     {"mixed.Zip", true},
      {"a.zip.lzh", false},    // a ZIP inside, but named an LZH: not read as one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    write_bytes(dir.file(c.host), zip);
    char tail[128];
    ASSERT_EQ(dos::dos_path_for_host(dir.file(c.host).c_str(), tail, sizeof tail), dos::DOS_OK);
    viewer_calls.clear();
    dos::use_memory_screen(25);
    dos::script_key(0x011B);
    EXPECT_EQ(run(tail), 0) << tail;
    EXPECT_EQ(viewer_calls.empty(), c.listed) << tail;
  }
}

TEST_F(ListerMain, TooLittleMemoryHandsTheFileToTheViewer) {
  dos::set_memory_cap(std::uint64_t{dos::paragraphs_in_use()} * 16 + 1000 * 16);
  EXPECT_EQ(run("D:\\A.ZIP"), 0);
  EXPECT_EQ(viewer_calls.size(), 1u);
}

// The listing's memory grows with the archive: a thousand members, far
// more than one 64 KB segment of lines holds, are all listed.
TEST_F(ListerMain, ListsEveryMemberOfALargeArchive) {
  ASSERT_EQ(run_in(dir.path, "python3 -c \"import zipfile\n"
                             "with zipfile.ZipFile('big.zip','w') as f:\n"
                             " [f.writestr('f%05d.txt' % i, '') for i in range(1000)]\""),
            0);
  dos::script_key(0x4F00);  // End: the last lines
  dos::script_snapshot();
  dos::script_key(0x011B);
  const std::uint32_t held = dos::paragraphs_in_use();
  EXPECT_EQ(run("D:\\BIG.ZIP"), 0);
  EXPECT_TRUE(viewer_calls.empty());
  EXPECT_EQ(dos::paragraphs_in_use(), held) << "the listing's memory is given back";
  ASSERT_EQ(dos::snapshot_count(), 1);
  bool last_member = false, totals = false, more = false;
  for (int row = 1; row < 24; ++row) {
    const std::string text = dos::snapshot_row_text(row);
    last_member = last_member || text.find("f00999.txt") != std::string::npos;
    totals = totals || text.substr(docpeek::COL_COUNT, 8) == "    1000";
    more = more || text.find("More...") != std::string::npos;
  }
  EXPECT_TRUE(last_member);
  EXPECT_TRUE(totals);
  EXPECT_FALSE(more);
}

}  // namespace
}  // namespace docpeek_test
