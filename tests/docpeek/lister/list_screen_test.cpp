// The list screen driven by scripted keys and mouse actions against the
// in-memory screen.
#include "docpeek/lister/list_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos/screen/mouse.h"
#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"

namespace docpeek {
namespace {

// Runs the list screen over a listing text built in memory, with scripted keys, mouse actions,
// resizes and time in place of a terminal. A fixture formats the lines, opens the in-memory screen
// and draws it once; a test then queues its input, calls run_list_screen until an event ends it,
// and compares the returned event, the ListScreen fields and the screen cells. Input must be
// queued before the run, since an empty script reads as Esc and is counted as an overrun. An
// overrun count of zero therefore shows that the scripted input itself ended the run. Key words
// hold the scan code in the high byte and the character in the low byte, which is 0 for extended
// keys.
constexpr std::uint16_t K_UP = 0x4800, K_DOWN = 0x5000, K_LEFT = 0x4B00, K_RIGHT = 0x4D00,
                        K_PGUP = 0x4900, K_PGDN = 0x5100, K_HOME = 0x4700, K_END = 0x4F00,
                        K_CTRL_RIGHT = 0x7400, K_CTRL_LEFT = 0x7300, K_CTRL_END = 0x7500,
                        K_F1 = 0x3B00, K_F3 = 0x3D00, K_F4 = 0x3E00, K_F5 = 0x3F00,
                        K_F6 = 0x4000, K_F10 = 0x4400, K_ESC = 0x011B, K_CTRL_P = 0x1910,
                        K_CTRL_K = 0x250B;

// HeadingScrollsWithTheList expects C:TEST.ZIP at columns 62 to 71 of the title row, so changing
// the blanks here can break it.
const char TITLE[] = "                                               C:TEST.ZIP       ";

// One archive member as a test states it. The date and time are in packed DOS form, and the packed
// size is not given because Fixture writes half of size for it.
struct Member {
  std::uint64_t size;
  std::uint16_t date;
  std::uint16_t time;
  std::string name;
};

// Packs the year since 1980 into bits 9 and up, the month into bits 5 to 8 and the day into bits 0
// to 4, so later dates compare as larger numbers. 1995-01-01 gives 15 << 9 | 1 << 5 | 1 = 0x1E21.
// Years before 1980 do not fit.
std::uint16_t dos_date(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// A listing text as the readers write it.
struct Fixture {
  // The listing points into this buffer, so it must not be resized once the constructor has set
  // the listing up.
  std::vector<std::uint8_t> text;
  ListingText listing;
  ListScreen screen;

  explicit Fixture(const std::vector<Member>& members, int rows = 25) {
    // Two lines more than there are members: the separator and the totals line. A listing of 30
    // members is therefore 32 lines long, which is where the totals such as 32, 62 and 102 in the
    // expected tops come from.
    text.assign((members.size() + 2) * LINE_BYTES, 0);
    std::uint8_t* out = text.data();
    for (const Member& m : members) {
      format_member_line(MemberLine{" Stored ", m.size, m.size / 2, m.date, m.time,
                                    reinterpret_cast<const std::uint8_t*>(m.name.data()), m.name.size()},
                         out);
      out += LINE_BYTES;
    }
    format_separator_line(false, out);
    format_totals_line(0, 0, static_cast<std::uint16_t>(members.size()), out + LINE_BYTES);
    // The line count includes the separator and totals, while the entry count covers the members
    // alone; sorting has to leave those last two lines in place.
    listing = ListingText{text.data(), text.size(), text.size(),
                          static_cast<std::uint16_t>(members.size() + 2),
                          static_cast<std::uint16_t>(members.size()), false};
    // The memory screen has to be chosen before the video is opened, and the video has to be open
    // before its row count is used below for the key bar's row.
    dos::use_memory_screen(rows);
    EXPECT_EQ(dos::video_open(), 0);
    dos::mouse_reset();
    init_list_screen(&screen, listing, TITLE, LISTER_COLOUR, dos::video_rows() - 1);
    // The first drawing is done here because several tests read the screen, or its update count,
    // before they run the list.
    draw_title_line(screen);
    draw_list_window(screen);
    draw_key_bar(screen);
  }
  ~Fixture() { dos::video_close(); }

  // Queues the whole script first and then runs the list until an event ends it. The screen state
  // is kept between calls, so a second run goes on from where the first one stopped.
  int run(const std::vector<std::uint16_t>& keys) {
    for (std::uint16_t k : keys) dos::script_key(k);
    return run_list_screen(screen);
  }
  // Reads the name from the listing text, not from the screen; `line` counts from 0 while
  // ListScreen's top counts from 1. The name is cut at its first blank, so this suits only names
  // without blanks, of up to 12 characters.
  std::string name(std::size_t line) const {
    std::string n(reinterpret_cast<const char*>(text.data()) + line * LINE_BYTES + COL_NAME, 12);
    return n.substr(0, n.find(' '));
  }
};

// n copies of a key, then Esc.
std::vector<std::uint16_t> repeated(std::uint16_t key, int n) {
  std::vector<std::uint16_t> keys(static_cast<std::size_t>(n), key);
  keys.push_back(K_ESC);
  return keys;
}

// Names run from FILE001.TXT, so line i holds number i + 1. Up to 999 members they are 11
// characters long, the width the tests compare on the screen.
std::vector<Member> numbered(int n) {
  std::vector<Member> m;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%03d.TXT", i + 1);
    m.push_back({static_cast<std::uint64_t>(1000 + i), dos_date(1995, 1, 1), 0, name});
  }
  return m;
}

// Right past the line's end (offset 151), then Ctrl-Right: back to 121.
std::vector<std::uint16_t> beyond_line_end() {
  std::vector<std::uint16_t> keys(150, K_RIGHT);
  keys.push_back(K_CTRL_RIGHT);
  return keys;
}

// Ctrl-End (marked row 22), then more Downs than can move.
std::vector<std::uint16_t> ctrl_end_then_down() {
  std::vector<std::uint16_t> keys(1, K_CTRL_END);
  keys.insert(keys.end(), 40, K_DOWN);
  return keys;
}

TEST(ListScreen, Navigation) {
  struct Case {
    const char* what;
    int rows;
    int entries;
    std::vector<std::uint16_t> keys;
    int top;
    int horizontal;
    int marked_row;
  } cases[] = {
      {"PgDn with fewer lines than the window", 25, 5, {K_PGDN, K_PGDN}, 1, 1, 1},
      {"End with fewer lines than the window", 25, 5, {K_END}, 1, 1, 1},
      {"Down with few lines", 25, 5, {K_DOWN, K_DOWN}, 1, 1, 1},
      {"Down stops with the last line on the second-last row", 25, 30,
       std::vector<std::uint16_t>(40, K_DOWN), 32 - 21, 1, 1},
      {"Up stops at the first line", 25, 30, {K_DOWN, K_DOWN, K_UP, K_UP, K_UP}, 1, 1, 1},
      {"PgDn moves a page", 25, 100, {K_PGDN}, 1 + 22, 1, 1},
      {"PgUp goes back a page", 25, 100, {K_PGDN, K_PGDN, K_PGUP}, 1 + 22, 1, 1},
      {"PgUp near the start goes to the top", 25, 100, {K_DOWN, K_DOWN, K_PGUP}, 1, 1, 1},
      {"End shows the last lines", 25, 100, {K_END}, 102 - 21, 1, 1},
      {"Home goes back to the start", 25, 100, {K_END, K_RIGHT, K_HOME}, 1, 1, 1},
      {"Right stops at 174", 25, 10, std::vector<std::uint16_t>(200, K_RIGHT), 1, 174, 1},
      {"Left stops at 1", 25, 10, {K_RIGHT, K_LEFT, K_LEFT}, 1, 1, 1},
      {"Ctrl-Right shows the line's end", 25, 10, {K_CTRL_RIGHT}, 1, 120 - 77, 1},
      {"Ctrl-Right beyond the line's end", 25, 10, beyond_line_end(), 1, 121, 1},
      {"Ctrl-Left", 25, 10, {K_RIGHT, K_RIGHT, K_CTRL_LEFT}, 1, 1, 1},
      {"Ctrl-End marks the last row", 25, 100, {K_CTRL_END}, 1, 1, 22},
      {"Ctrl-End with few lines marks the last line", 25, 5, {K_CTRL_END}, 1, 1, 7},
      {"Down stops earlier with a lower marked row", 25, 60, ctrl_end_then_down(), 62 - 21 - 21, 1, 22},
      {"End on 50 rows", 50, 100, {K_END}, 102 - 46, 1, 1},
      {"Down on 43 rows", 43, 60, std::vector<std::uint16_t>(80, K_DOWN), 62 - 39, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(numbered(c.entries), c.rows);
    std::vector<std::uint16_t> keys = c.keys;
    keys.push_back(K_ESC);
    EXPECT_EQ(f.run(keys), EVENT_QUIT);
    EXPECT_EQ(f.screen.top, c.top);
    EXPECT_EQ(f.screen.horizontal, c.horizontal);
    EXPECT_EQ(f.screen.marked_row, c.marked_row);
    EXPECT_EQ(dos::script_overruns(), 0);
    // The window shows the listing from the top line on.
    const std::string row1 = dos::screen_row_text(1);
    // Once the list is scrolled sideways the name no longer starts at COL_NAME on the screen, so
    // the comparison holds only at horizontal 1.
    if (f.screen.horizontal == 1) {
      EXPECT_EQ(row1.substr(COL_NAME, 11), f.name(static_cast<std::size_t>(f.screen.top - 1)));
    }
  }
}

TEST(ListScreen, LastLineOnSecondLastRowAndKeyBarOnLastRow) {
  for (int rows : {25, 43, 50}) {
    SCOPED_TRACE(rows);
    Fixture f(numbered(60), rows);
    // 62 lines need at most 41 Downs to reach the limit on 25 rows and fewer on taller screens, so
    // 100 presses also check that the surplus ones do nothing.
    EXPECT_EQ(f.run(repeated(K_DOWN, 100)), EVENT_QUIT);
    const int R = rows - 1;
    // The totals line (count 60 at column 50) on row R - 2, row R - 1 blank.
    EXPECT_EQ(dos::screen_row_text(R - 2).substr(COL_COUNT, 8), "      60");
    EXPECT_EQ(dos::screen_row_text(R - 1), std::string(80, ' '));
    EXPECT_EQ(dos::screen_row_text(R).substr(0, 25), "1Help   2       3Name   4");
    EXPECT_EQ(dos::screen_row_text(R).substr(72), "10Quit  ");
    // A cell holds the attribute in its high byte and the character in its low byte. Column 0 is
    // the digit of the first key label and column 1 the start of its word, which are coloured
    // differently.
    EXPECT_EQ(dos::screen_cell(0, R) >> 8, KEY_DIGIT_ATTRIBUTE);
    EXPECT_EQ(dos::screen_cell(1, R) >> 8, LISTER_COLOUR.title);
    EXPECT_EQ(dos::screen_cell(0, 1) >> 8, LISTER_COLOUR.text);
  }
}

TEST(ListScreen, HeadingScrollsWithTheList) {
  Fixture f(numbered(3));
  const std::string heading = COLUMN_HEADING;
  EXPECT_EQ(dos::screen_row_text(0).substr(0, heading.size()), heading);
  EXPECT_EQ(dos::screen_row_text(0).substr(62, 10), "C:TEST.ZIP");
  // Five Rights take horizontal from 1 to 6, so column 0 shows offset 5. In the member line that
  // is the "ed" of " Stored ", followed by the first digit of the size 1000.
  EXPECT_EQ(f.run({K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_ESC}), EVENT_QUIT);
  EXPECT_EQ(dos::screen_row_text(0).substr(0, heading.size() - 5), heading.substr(5));
  EXPECT_EQ(dos::screen_row_text(1).substr(0, 10), "ed       1");
  // This goes on from horizontal 6 and ends at 106, far enough for the heading to have left the
  // first 15 columns; the blank cells must still have the title colour.
  EXPECT_EQ(f.run(repeated(K_RIGHT, 100)), EVENT_QUIT);
  EXPECT_EQ(dos::screen_row_text(0).substr(0, 15), std::string(15, ' '));
  EXPECT_EQ(dos::screen_cell(0, 0) >> 8, LISTER_COLOUR.title);
}

TEST(ListScreen, ControlCharactersInNames) {
  // The literal is split after \x01 because the C would otherwise be read as a further hex digit
  // of the escape.
  Fixture f({{10, dos_date(1995, 1, 1), 0, std::string("A\rB\x01" "C", 5)}});
  const std::string row = dos::screen_row_text(1);
  // A control character shows as the letter 0x40 above it, in the control colour: 0x0D becomes M
  // and 0x01 becomes A.
  EXPECT_EQ(row.substr(COL_NAME, 5), "AMBAC");
  EXPECT_EQ(dos::screen_cell(COL_NAME + 1, 1) >> 8, LISTER_COLOUR.control);
  EXPECT_EQ(dos::screen_cell(COL_NAME, 1) >> 8, LISTER_COLOUR.text);
  // The line is not cut at the carriage return: the rest of it is there.
  EXPECT_EQ(row.substr(COL_NAME + 2, 3), "BAC");
}

TEST(ListScreen, SortOrders) {
  // The data holds the awkward cases. A nine-digit size must rank above an eight-digit one that
  // starts with a higher digit, two members share a date and differ only in the hour (the time's
  // top five bits), and dir.x\f has a dot in its directory but no extension, so it sorts with "c"
  // ahead of the .arj name.
  const std::vector<Member> members = {
      {500, dos_date(1991, 5, 15), 12 << 11, "b.doc"},
      {123456789, dos_date(2000, 1, 1), 0, "a.txt"},
      {99999999, dos_date(2026, 12, 23), 11 << 11, "c"},
      {700, dos_date(1999, 12, 31), 23 << 11, "sub\\e.arj"},
      {7, dos_date(2026, 12, 23), 10 << 11, "d.txt"},
      {0, dos_date(1980, 1, 1), 0, "dir.x\\f"},
  };
  struct Case {
    const char* what;
    std::vector<std::uint16_t> keys;
    std::vector<std::string> order;
    SortKey key;
  } cases[] = {
      {"name", {K_F3}, {"a.txt", "b.doc", "c", "d.txt", "dir.x\\f", "sub\\e.arj"}, SORT_NAME},
      {"extension", {K_F4}, {"c", "dir.x\\f", "sub\\e.arj", "b.doc", "a.txt", "d.txt"}, SORT_EXTENSION},
      {"time, newest first", {K_F5}, {"c", "d.txt", "a.txt", "sub\\e.arj", "b.doc", "dir.x\\f"}, SORT_TIME},
      {"size, largest first", {K_F6}, {"a.txt", "c", "sub\\e.arj", "b.doc", "d.txt", "dir.x\\f"}, SORT_SIZE},
      {"name after size", {K_F6, K_F3}, {"a.txt", "b.doc", "c", "d.txt", "dir.x\\f", "sub\\e.arj"}, SORT_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A sort rearranges the lines inside the text buffer, so each case needs a fresh fixture to
    // start from archive order.
    Fixture f(members);
    std::vector<std::uint16_t> keys = c.keys;
    keys.push_back(K_ESC);
    EXPECT_EQ(f.run(keys), EVENT_QUIT);
    EXPECT_EQ(f.screen.sort_key, c.key);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      // Checks the buffer and the screen separately, as a sort could reorder the text and leave
      // old rows showing. The top is still 1, so line i is on row i + 1.
      std::string n(reinterpret_cast<const char*>(f.text.data()) + i * LINE_BYTES + COL_NAME, 12);
      n = n.substr(0, n.find(' '));
      EXPECT_EQ(n, c.order[i]) << "line " << i;
      EXPECT_EQ(dos::screen_row_text(static_cast<int>(i) + 1).substr(COL_NAME, n.size()), n) << "row " << i + 1;
    }
    // Separator and totals stay last; the key bar label is back to normal.
    EXPECT_EQ(f.text[6 * LINE_BYTES + 9], 0xC4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.text.data()) + 7 * LINE_BYTES + COL_COUNT, 8), "       6");
    // Column 17 is the first letter of the Name label, on the key bar's row 24.
    EXPECT_EQ(dos::screen_cell(17, 24) >> 8, LISTER_COLOUR.title);
  }
}

TEST(ListScreen, SameSortKeyTwiceSortsOnce) {
  // A sort redraws the window for each of its first passes; count the
  // screen updates of a second F3 against those of a real second sort.
  auto updates = [](const std::vector<std::uint16_t>& keys) {
    // The count starts after the fixture has drawn its screen, so only the updates made during the
    // run are measured. The members are already in name order, and the first sort must still
    // redraw.
    Fixture f(numbered(40));
    const int before = dos::screen_update_count();
    EXPECT_EQ(f.run(keys), EVENT_QUIT);
    return dos::screen_update_count() - before;
  };
  const int once = updates({K_F3, K_ESC});
  const int twice = updates({K_F3, K_F3, K_ESC});
  const int other = updates({K_F3, K_F4, K_ESC});
  EXPECT_GT(once, 20);
  // The repeated F3 may cost a few updates but not a sort's worth, while F4 after F3 must cost a
  // full second sort. The limits are loose so that small changes in drawing do not break the test.
  EXPECT_LT(twice - once, 5);
  EXPECT_GT(other - once, 20);
}

TEST(ListScreen, InformationLineThenEscQuits) {
  Fixture f(numbered(30));
  // The information line appears in the middle of the window: with the key bar on row 24 this is
  // row 10.
  const int row = (24 - 3) / 2;
  const std::string before = dos::screen_row_text(row);
  // One Esc both closes the information line and quits. No overrun and nothing pending prove that
  // this single key did both.
  EXPECT_EQ(f.run({K_F1, K_ESC}), EVENT_QUIT);
  EXPECT_EQ(dos::screen_row_text(row), before);  // closed again
  EXPECT_EQ(dos::script_overruns(), 0);
  EXPECT_EQ(dos::script_pending(), 0);

  // While it is open, the information line is on the screen.
  Fixture g(numbered(30));
  dos::script_key(K_F1);
  dos::script_mouse(0, 0, 0);  // one poll that leaves the line open
  dos::script_key('x');
  // The key that closes the line is not swallowed: it is handled as usual, and 'x' comes back as
  // the result.
  EXPECT_EQ(run_list_screen(g.screen), 'x');
  // `before` was read from the first fixture, which works here because both list the same 30
  // members from the top.
  EXPECT_EQ(dos::screen_row_text(row), before);
}

// The wheel turned while the information line shows closes it, as a key
// would, and then scrolls.
TEST(ListScreen, WheelClosesTheInformationLine) {
  Fixture f(numbered(30));
  const int row = (24 - 3) / 2;
  const std::string before = dos::screen_row_text(row);
  dos::script_key(K_F1);
  dos::script_wheel(1);
  dos::script_elapse(60000);  // nothing more for a minute
  dos::script_key(K_ESC);
  const int requests = dos::screen_input_requests();
  EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
  // A minute of scripted time passes after the wheel step, so a loop that kept polling would go
  // far over this limit.
  EXPECT_LE(dos::screen_input_requests() - requests, 10);
  EXPECT_EQ(f.screen.top, 1 + 3);
  EXPECT_EQ(dos::script_overruns(), 0);
  EXPECT_EQ(dos::screen_row_text(row).find("Version"), std::string::npos);
}

// The prefix cases differ in what becomes of the next key. After Ctrl-P, Esc comes back as the
// character 27 and does not quit, while F1 is dropped and the 'a' after it counts. After Ctrl-K
// the Esc is consumed as the second key of the pair, so the 's' that follows is the result.
TEST(ListScreen, PrefixesAndEventCodes) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> keys;
    int result;
  } cases[] = {
      {"Esc", {K_ESC}, EVENT_QUIT},
      {"F10", {K_F10}, EVENT_QUIT},
      {"Enter", {0x1C0D}, EVENT_ENTER},
      {"a character", {0x1E61}, 'a'},
      {"Ctrl-P passes a control character", {K_CTRL_P, 0x011B}, 27},
      {"Ctrl-P ignores an extended key", {K_CTRL_P, K_F1, 0x1E61}, 'a'},
      {"Ctrl-K takes one more key", {K_CTRL_K, K_ESC, 0x1F73}, 's'},
      {"unknown keys are ignored", {0x0F09, 0x3C00, 0x1E61}, 'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(numbered(3));
    EXPECT_EQ(f.run(c.keys), c.result);
    // The title row starts with two blanks, so anything else there would be an indicator that was
    // not erased.
    EXPECT_EQ(dos::screen_row_text(0).substr(0, 2), "  ");  // no prefix indicator left
    EXPECT_EQ(dos::script_overruns(), 0);
  }
}

TEST(ListScreen, Mouse) {
  {
    SCOPED_TRACE("holding the left button in the upper zone repeats Up");
    Fixture f(numbered(100));
    dos::script_key(K_PGDN);  // top 23
    dos::script_mouse(10, 2, 1);
    // The press moves at once, then repeats come at 250, 300 and so on up to 750 ms, which makes
    // 11. The top goes from 23 to 23 - 12 = 11.
    dos::script_elapse(760);  // the press, then 11 repeats
    dos::script_mouse(10, 2, 0);
    dos::script_key(K_ESC);
    EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
    EXPECT_EQ(f.screen.top, 23 - 12);
  }
  {
    SCOPED_TRACE("a click on Help opens the information line until a key");
    Fixture f(numbered(30));
    dos::script_click(3, 24);
    dos::script_key(K_ESC);
    EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
    EXPECT_EQ(dos::script_overruns(), 0);
    EXPECT_EQ(dos::screen_row_text((24 - 3) / 2).find("Version"), std::string::npos);
  }
  {
    SCOPED_TRACE("a click on Quit");
    Fixture f(numbered(30));
    dos::script_click(76, 24);
    // No key is queued after the click, so if Quit did nothing the run would still end through the
    // empty script; the overrun check tells the two apart.
    EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
    EXPECT_EQ(dos::script_overruns(), 0);
  }
  struct Case {
    const char* what;
    int column, row;
    int result;  // event of the click, seen through its effect or return
  } zones[] = {
      {"lower zone", 40, 20, EVENT_DOWN},  {"upper zone", 40, 8, EVENT_UP},
      {"middle left", 10, 12, EVENT_LEFT}, {"middle right", 60, 12, EVENT_RIGHT},
      {"Quit label", 76, 24, EVENT_QUIT},  {"Name label", 18, 24, EVENT_SORT_NAME},
      {"Help label", 3, 24, EVENT_HELP},   {"middle nothing", 40, 12, 0},
      {"key bar gap", 10, 24, 0},
  };
  for (const Case& z : zones) {
    SCOPED_TRACE(z.what);
    Fixture f(numbered(3));
    dos::script_mouse(z.column, z.row, 1);
    // Reads one event directly, because run_list_screen would carry out a move and go on without
    // returning it, and three members leave nothing to scroll.
    const int event = read_lister_event(f.screen);
    // A zone without an event keeps polling and finds the script empty (Esc).
    EXPECT_EQ(event, z.result == 0 ? EVENT_QUIT : z.result);
    EXPECT_EQ(dos::script_overruns() > 0, z.result == 0);
  }
}

// The terminal changes size while the list shows: the list lays out for
// the new height and keeps its place.
TEST(ListScreen, LaysOutAgainForANewHeight) {
  struct Case {
    const char* what;
    int rows;                          // at start
    std::vector<std::pair<int, int>> sizes;  // the terminal's sizes in turn
    int last_row;                      // R afterwards
    std::vector<std::uint16_t> after;  // keys after the change
    int top;
  } cases[] = {
      {"grows", 25, {{80, 43}}, 42, {}, 23},
      {"shrinks", 43, {{80, 25}}, 24, {}, 23},
      {"grows past 50", 25, {{100, 60}}, 49, {}, 23},
      {"too small, then large again", 30, {{60, 20}, {80, 26}}, 25, {}, 23},
      {"PgDn follows the new height", 25, {{80, 43}}, 42, {K_PGDN}, 23 + 40},
      {"End follows the new height", 25, {{80, 43}}, 42, {K_END}, 102 - 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(numbered(100), c.rows);
    dos::script_key(K_PGDN);
    // PgDn moves a different distance at each starting height, so Home and 22 Downs are used to
    // reach top 23 whatever the height.
    dos::script_key(K_HOME);
    for (int i = 0; i < 22; ++i) dos::script_key(K_DOWN);  // top 23
    for (const auto& size : c.sizes) dos::script_resize(size.first, size.second);
    for (std::uint16_t k : c.after) dos::script_key(k);
    dos::script_key(K_ESC);
    EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
    EXPECT_EQ(dos::script_overruns(), 0);
    // The layout uses at most 50 rows, so a terminal of 60 rows still has its key bar on row 49.
    const int R = c.last_row;
    EXPECT_EQ(f.screen.last_row, R);
    EXPECT_EQ(f.screen.top, c.top);
    EXPECT_EQ(dos::screen_row_text(R).substr(72), "10Quit  ") << "key bar on the last row";
    EXPECT_EQ(dos::screen_row_text(R).substr(0, 7), "1Help  ");
    EXPECT_EQ(dos::screen_row_text(0).substr(0, 8), "  Metod ") << "title line";
    EXPECT_EQ(dos::screen_row_text(1).substr(COL_NAME, 11), f.name(static_cast<std::size_t>(f.screen.top - 1)));
    // Counted from 0: row 1 shows line top - 1, and row R - 1 is R - 2 lines further on. After
    // PgDn or End on 43 rows this is 62 + 40 = 102, past the last line, so that row is blank and
    // the check is skipped.
    const int last_line = f.screen.top - 1 + R - 2;  // listing line on row R - 1
    if (last_line < 102) {
      EXPECT_EQ(dos::screen_row_text(R - 1).substr(COL_NAME, 11), f.name(static_cast<std::size_t>(last_line)))
          << "the window fills every row up to the key bar";
    }
    // Rows below the key bar must be gone after shrinking; an existing blank row would read as 80
    // blanks, not as an empty string.
    for (int row = R + 1; row < 50; ++row) EXPECT_EQ(dos::screen_row_text(row), "") << "no row " << row;
  }
}

TEST(ListScreen, WheelScrollsThreeLinesAStep) {
  struct Case {
    const char* what;
    std::vector<int> steps;  // wheel steps in turn (negative: up)
    int top;
  } cases[] = {
      {"down", {1}, 1 + 3},
      {"down twice in one report", {2}, 1 + 6},
      {"down then up", {3, -1}, 1 + 9 - 3},
      {"up at the top stays", {-2}, 1},
      {"down stops where Down stops", {40}, 102 - 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(numbered(100));
    // Steps are queued as separate reports, so {2} is one report of two steps. Scrolling stops at
    // the same limits as the keys: 40 steps ask for 120 lines and end at top 81.
    for (int step : c.steps) dos::script_wheel(step);
    dos::script_key(K_ESC);
    EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
    EXPECT_EQ(f.screen.top, c.top);
    EXPECT_EQ(dos::screen_row_text(1).substr(COL_NAME, 11), f.name(static_cast<std::size_t>(c.top - 1)));
  }
}

// A held button repeats as a held key does: once at the press, again
// after a pause, then steadily; how long it is held decides, not how
// often the input is polled.
TEST(ListScreen, HeldButtonRepeatsAtAKeysPace) {
  struct Case {
    int held_ms;
    // One for the press, one at 250 ms and one for each further 50 ms. At 1001 ms that is 1 + 1 +
    // 15 = 17. The times lie 1 ms to either side of a repeat, so a shift in the pace shows up.
    int ups;
  } cases[] = {{0, 1}, {249, 1}, {251, 2}, {299, 2}, {301, 3}, {1001, 17}, {2001, 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held_ms);
    Fixture f(numbered(100));
    dos::script_key(K_END);  // top 81
    dos::script_mouse(10, 2, 1);
    dos::script_elapse(c.held_ms);
    dos::script_mouse(10, 2, 0);
    dos::script_key(K_ESC);
    EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
    EXPECT_EQ(f.screen.top, 81 - c.ups);
    EXPECT_EQ(dos::script_overruns(), 0);
  }
  // Mouse reports while the button is held (the pointer moving in the same
  // zone) do not make it repeat faster.
  Fixture f(numbered(100));
  dos::script_key(K_END);
  dos::script_mouse(10, 2, 1);
  // No scripted time passes between these reports, so only the press may count, however many of
  // them arrive.
  for (int i = 0; i < 50; ++i) dos::script_mouse(10 + i % 3, 2, 1);
  dos::script_mouse(10, 2, 0);
  dos::script_key(K_ESC);
  EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
  EXPECT_EQ(f.screen.top, 81 - 1);
}

// Waiting for the next event sleeps until input comes instead of asking
// the screen again and again.
TEST(ListScreen, IdleWaitSleepsUntilInput) {
  Fixture f(numbered(30));
  const int before = dos::screen_input_requests();
  dos::script_elapse(60000);  // a minute without input
  dos::script_key(K_DOWN);
  dos::script_elapse(60000);
  dos::script_key(K_ESC);
  EXPECT_EQ(run_list_screen(f.screen), EVENT_QUIT);
  EXPECT_EQ(f.screen.top, 2);
  // Two waits of a minute and two keys may cost only a handful of requests; the limit allows some
  // slack but rules out polling at intervals.
  EXPECT_LE(dos::screen_input_requests() - before, 8);
  EXPECT_EQ(dos::script_overruns(), 0);
}

TEST(ListScreen, SaveAndRestore) {
  dos::use_memory_screen(25);
  ASSERT_EQ(dos::video_open(), 0);
  // Video memory is one word per cell in row order, so index 5 is column 5 of row 0, the cell read
  // back below.
  dos::video_memory()[5] = 0x4141;
  static ScreenSave saved;
  save_screen(&saved);
  // Overwrites the cell after the save, so the old value can only come back through
  // restore_screen.
  dos::video_memory()[5] = 0x0720;
  restore_screen(saved);
  EXPECT_EQ(dos::screen_cell(5, 0), 0x4141);
  dos::video_close();
}

}  // namespace
}  // namespace docpeek
