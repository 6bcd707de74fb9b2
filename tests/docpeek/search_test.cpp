/*
 * Tests text search from its parts up: case folding, matching within one line, the column shift,
 * then whole searches in a running viewer, and last a random comparison of the skipping scan with
 * a line-by-line reading. The viewer tests share a fixture that writes a document, starts a viewer
 * on it and feeds the search from a script of polls, keys and mouse events. That script must be
 * filled before the search is called, because the call returns only when the search is over. A
 * found line becomes the top line, shown on screen row 1, and the next search starts below it.
 */
#include "docpeek/viewer/search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/screen.h"
#include "docpeek/viewer/display_line.h"
#include "dos/screen/test_screen.h"
#include "tests/docpeek/app_test_util.h"

namespace docpeek_test {
namespace {

using namespace docpeek;

TEST(CaseFolding, Code437Pairs) {
  // Upper case stands first, lower case second. The loop folds both ways and also checks that a
  // letter already in the wanted case stays as it is.
  const std::uint8_t pairs[][2] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                                   {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4},
                                   {'A', 'a'},   {'Z', 'z'}};
  for (const auto& p : pairs) {
    EXPECT_EQ(fold_lower(p[0]), p[1]) << std::hex << int(p[0]);
    EXPECT_EQ(fold_upper(p[1]), p[0]) << std::hex << int(p[1]);
    EXPECT_EQ(fold_lower(p[1]), p[1]) << std::hex << int(p[1]);
    EXPECT_EQ(fold_upper(p[0]), p[0]) << std::hex << int(p[0]);
  }
  // Bytes without a pair are their own case.
  const int lone[] = {0x00, '@', '[', '`', '{', 0x7F, 0x83, 0x85, 0x98, 0xA0, 0xA6, 0xE1, 0xFF};
  // '@', '[', '`' and '{' lie directly beside the ASCII letter ranges, so a range test that is off
  // by one would change them.
  for (int c : lone) {
    EXPECT_EQ(fold_lower(static_cast<std::uint8_t>(c)), c) << std::hex << c;
    EXPECT_EQ(fold_upper(static_cast<std::uint8_t>(c)), c) << std::hex << c;
  }
}

// The expected value is the zero-based column of the first match, or -1. The bracket case matters
// because '[' and '{' differ only in bit 0x20, just as 'X' and 'x' do, so folding by that bit
// alone would match them.
TEST(FindInLine, Cases) {
  struct Case {
    const char* line;
    const char* pattern;
    int expect;
  } cases[] = {
      {"the VIEWER here", "viewer", 4},
      {"a Viewer there", "viewer", 2},
      {"a viewer", "VIEWER", 2},
      {"caf\x8E!", "\x84", 3},      // a-umlaut finds A-umlaut
      {"\x99l", "\x94L", 0},        // o-umlaut pair, both directions
      {"Stra\x9A", "stra\x81", 0},
      {"vieweR", "viewers", -1},    // must lie wholly in the line
      {"viewe", "viewer", -1},
      {"vvviewer", "viewer", 2},    // a failed start does not skip the next
      {"abc", "", -1},
      {"", "a", -1},
      {"[x]", "{X}", -1},           // brackets are no letters
      {"41 42 43", "41 42", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_in_line(c.line, static_cast<int>(std::strlen(c.line)), c.pattern), c.expect)
        << "line \"" << c.line << "\" pattern \"" << c.pattern << "\"";
  }
  // Only `length` characters count.
  EXPECT_EQ(find_in_line("abc viewer", 6, "viewer"), -1);
}

// The shift is what must be added to the scroll column. A match at 76 of length 5 ends at 81, one
// past the 80 columns, so it needs 1; 101 + 6 - 80 gives 27. A negative column is itself the
// shift, and the left edge wins even when the match is too long to fit.
TEST(MatchShift, KeepsTheMatchOnTheScreen) {
  struct Case {
    int column, length, shift;
  } cases[] = {{0, 5, 0}, {75, 5, 0}, {76, 5, 1}, {101, 6, 27}, {-3, 5, -3}, {-3, 100, -3}};
  for (const Case& c : cases)
    EXPECT_EQ(match_shift(c.column, c.length), c.shift) << c.column << "," << c.length;
}

class Search : public ::testing::Test {
 protected:
  // ASSERT_EQ needs a function that returns void, and its failure leaves only this method, not the
  // test that called it.
  void open(const std::string& text) {
    dir.write("s.txt", text);
    started = start_on(tail_of("S.TXT"));
    ASSERT_EQ(started->start, START_RUN);
  }
  Viewer& viewer() { return *started->viewer; }
  // Passing true searches for the stored text without asking for it. The idle polls are a supply
  // for the scan; the unused ones are drained so that they do not come before the input of the
  // next step.
  SearchOutcome again(const char* text, int idle = 400) {
    std::snprintf(started->session->search.text, sizeof started->session->search.text, "%s", text);
    queue_idle(idle);
    SearchOutcome outcome = search(&viewer(), &started->session->search, true);
    drain_script();
    return outcome;
  }
  // The colour attribute is the high byte of the cell: 0x30 for the highlight, 0x1B for plain
  // text. Flushing first brings pending drawing to the screen that is read.
  int highlight_at(int column) const {
    flush_output();
    return dos::screen_cell(column, 1) >> 8;
  }

  TempDir dir;
  // Declared after dir and so destroyed before it: the viewer goes first, then the folder with its
  // document.
  std::unique_ptr<Started> started;
};

// The highlight marks the document's own characters, in their own case.
TEST_F(Search, FindsEveryCaseAndHighlightsTheDocumentsText) {
  // The literal is split after \x9A because a hex escape takes in every hex digit that follows,
  // here the "be" of "ben".
  open("first line\r\nnothing\r\nthe VIEWER here\r\nx\r\na Viewer there\r\n\x9A" "ben and \x8E" "rger\r\n");
  ASSERT_EQ(again("viewer"), SEARCH_FOUND);
  // "first line" takes 12 bytes with its line end and "nothing" 9, so the third line starts at 21.
  EXPECT_EQ(viewer().top, 21u);
  EXPECT_EQ(row(1).substr(0, 15), "the VIEWER here");
  EXPECT_EQ(highlight_at(4), 0x30);
  EXPECT_EQ(highlight_at(9), 0x30);
  // The match covers columns 4 to 9; column 10 is the first plain one again.
  EXPECT_EQ(highlight_at(10), 0x1B);
  ASSERT_EQ(again("viewer"), SEARCH_FOUND);
  EXPECT_EQ(row(1).substr(0, 14), "a Viewer there");
  ASSERT_EQ(again("\x81" "ben"), SEARCH_FOUND);
  EXPECT_EQ(row(1).substr(0, 14), "\x9A" "ben and \x8E" "rger");
  EXPECT_EQ(highlight_at(0), 0x30);
  EXPECT_EQ(highlight_at(3), 0x30);
  EXPECT_EQ(highlight_at(4), 0x1B);
  // Nothing after the last: the not-found box, and the view stays.
  const std::uint32_t top = viewer().top;
  const std::string screen = row(1);
  // The search is called directly here because the snapshots must stand at exact places between
  // the polls and the key.
  std::snprintf(started->session->search.text, sizeof started->session->search.text, "viewer");
  dos::script_snapshot();  // at the search's first poll
  queue_idle(1);
  dos::script_snapshot();  // in the box
  queue_key(KEY_ENTER);
  EXPECT_EQ(search(&viewer(), &started->session->search, true), SEARCH_NOT_FOUND);
  EXPECT_TRUE(snapshot_shows("Could not find the string"));
  EXPECT_TRUE(snapshot_shows("\"viewer\""));
  // An empty script shows that the poll and the Enter were both consumed.
  EXPECT_EQ(dos::script_pending(), 0);
  EXPECT_EQ(viewer().top, top);
  EXPECT_EQ(row(1), screen);
}

TEST_F(Search, SearchingBoxStandsWhileTheScanRuns) {
  open(numbered_lines(50));
  std::snprintf(started->session->search.text, sizeof started->session->search.text, "line 040");
  // The snapshot comes after five polls, so it catches the box while the scan is still under way.
  queue_idle(5);
  dos::script_snapshot();
  queue_idle(50);
  ASSERT_EQ(search(&viewer(), &started->session->search, true), SEARCH_FOUND);
  EXPECT_TRUE(snapshot_shows("Searching for"));
  EXPECT_TRUE(snapshot_shows("\"line 040\""));
  // Closed once found.
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r).find("Searching"), std::string::npos) << r;
  drain_script();
}

TEST_F(Search, AccentedLettersFold) {
  open("top\r\nM\x8E" "DCHEN\r\n");
  ASSERT_EQ(again("m\x84" "dchen"), SEARCH_FOUND);
  EXPECT_EQ(viewer().top, 5u);
}

TEST_F(Search, TheTopLineIsSkipped) {
  open("target on top\r\nnone\r\nnone\r\n");
  // The only match is in the top line. Skipping that line is what lets a repeated search move on
  // instead of finding the same place again.
  EXPECT_EQ(again("target"), SEARCH_NOT_FOUND);
  EXPECT_EQ(viewer().top, 0u);
  // Below the top line it is found.
  dir.write("t.txt", "head\r\ntarget below\r\n");
  // Destroys the old viewer first; assignment alone would start the new one while the old one
  // still existed.
  started.reset();
  started = start_on(tail_of("T.TXT"));
  ASSERT_EQ(again("target"), SEARCH_FOUND);
  EXPECT_EQ(viewer().top, 6u);
}

TEST_F(Search, WordsSplitByWrapAreFoundOnlyUnwrapped) {
  // With wrap the line breaks between "alpha" and "beta".
  open("header\r\n" + std::string(70, 'x') + " alpha beta gamma\r\nend\r\n");
  // 70 + 1 + 5 puts the end of "alpha" at 76; " beta" would reach 81 and goes to the next display
  // line, and a match must lie within one line.
  EXPECT_EQ(again("alpha beta"), SEARCH_NOT_FOUND);
  EXPECT_EQ(viewer().top, 0u);
  (void)handle_key(started->session.get(), KEY_F2);
  ASSERT_EQ(again("alpha beta"), SEARCH_FOUND);
  EXPECT_EQ(viewer().top, 8u);
  // Column 71, ten long: one column of shift puts its end at the edge.
  EXPECT_EQ(viewer().scroll_column, 1);
  EXPECT_EQ(row(1).substr(70, 10), "alpha beta");
}

TEST_F(Search, MatchBeyondColumn80ShiftsTheView) {
  open("header\r\n" + std::string(100, 'x') + " needle\r\n");
  (void)handle_key(started->session.get(), KEY_F2);
  ASSERT_EQ(again("needle"), SEARCH_FOUND);
  // The needle starts at column 101 and ends at 107, 27 past the edge, so it lands on columns 74
  // to 79.
  EXPECT_EQ(viewer().scroll_column, 27);
  EXPECT_EQ(row(1).substr(74, 6), "needle");
  EXPECT_EQ(highlight_at(74), 0x30);
  EXPECT_EQ(highlight_at(79), 0x30);
  EXPECT_EQ(row(1)[0], '\x11');  // scrolled: the left marker
}

TEST_F(Search, MatchLeftOfTheScreenShiftsBack) {
  open("header\r\nneedle " + std::string(100, 'x') + "\r\n");
  (void)handle_key(started->session.get(), KEY_F2);
  (void)handle_key(started->session.get(), KEY_CTRL_RIGHT);
  // The view was scrolled right, so the match has a negative column, and the negative shift brings
  // the scroll back to 0.
  ASSERT_EQ(again("needle"), SEARCH_FOUND);
  EXPECT_EQ(viewer().scroll_column, 0);
  EXPECT_EQ(row(1).substr(0, 6), "needle");
}

TEST_F(Search, HexModeSearchesTheHexDigits) {
  open("0123456789abcdefAB and more text");
  (void)handle_key(started->session.get(), KEY_F4);
  // The pattern is compared with the digits as shown, not with the bytes: 'A' and 'B' appear as 41
  // 42. Sixteen bytes fill the first row, so they open the row at offset 16, whose digits start at
  // column 7.
  ASSERT_EQ(again("41 42"), SEARCH_FOUND);
  EXPECT_EQ(viewer().top, 16u);
  EXPECT_EQ(row(1).substr(0, 12), "00010  41 42");
  EXPECT_EQ(highlight_at(7), 0x30);
  EXPECT_EQ(highlight_at(11), 0x30);
}

TEST_F(Search, InterruptStopsWithoutAMessage) {
  // Long enough that the raw scan, which asks once per window of bytes,
  // asks more than twenty times before the needle.
  std::string text = numbered_lines(9000) + "needle\r\n";
  // Lambdas without captures convert to plain function pointers, so each row can carry its own
  // input. Twenty idle polls precede each interruption, which therefore arrives in the middle of
  // the scan.
  struct Case {
    const char* name;
    void (*queue)();
    SearchOutcome outcome;
  } cases[] = {
      {"nothing pressed", [] { queue_idle(3100); }, SEARCH_FOUND},
      {"Esc", [] { queue_idle(20); queue_key(KEY_ESC); }, SEARCH_INTERRUPTED},
      {"both buttons", [] { queue_idle(20); dos::script_mouse(0, 5, 3); dos::script_mouse(0, 5, 0); }, SEARCH_INTERRUPTED},
      {"Ctrl-Break", [] { queue_idle(20); dos::script_bytes("\x1c"); }, SEARCH_INTERRUPTED},
      {"other keys are dropped", [] { queue_key('a'); queue_key('b'); queue_idle(3100); }, SEARCH_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    started.reset();
    open(text);
    std::snprintf(started->session->search.text, sizeof started->session->search.text, "needle");
    // Queued only after open, so that starting the viewer cannot use up input meant for the
    // search.
    c.queue();
    // The overrun count runs on across cases, so it is compared with its value before the search.
    const int overruns = dos::script_overruns();
    EXPECT_EQ(search(&viewer(), &started->session->search, true), c.outcome);
    // No box waited for a key after the search.
    EXPECT_EQ(dos::script_overruns(), overruns);
    EXPECT_EQ(viewer().top, c.outcome == SEARCH_FOUND ? line_start(9001) : 0u);
    drain_script();
  }
}

TEST_F(Search, F7AsksForTheString) {
  open("first line\r\nnothing\r\nthe VIEWER here\r\n");
  Session& s = *started->session;
  std::snprintf(s.search.text, sizeof s.search.text, "old text");
  // The box holds the old string; the first character typed replaces it.
  dos::script_snapshot();
  queue_text("viewer");
  queue_key(KEY_ENTER);
  // These polls follow the Enter because the same call goes on from the box to the scan.
  queue_idle(10);
  EXPECT_EQ(search(&viewer(), &s.search, false), SEARCH_FOUND);
  EXPECT_TRUE(snapshot_shows("Search for the string"));
  EXPECT_TRUE(snapshot_shows(" View "));
  EXPECT_TRUE(snapshot_shows("old text"));
  EXPECT_STREQ(s.search.text, "viewer");
  EXPECT_EQ(viewer().top, 21u);
  drain_script();
  // Esc in the box keeps the string and the view.
  queue_text("zzz");
  queue_key(KEY_ESC);
  EXPECT_EQ(search(&viewer(), &s.search, false), SEARCH_CANCELLED);
  EXPECT_STREQ(s.search.text, "viewer");
  EXPECT_EQ(viewer().top, 21u);
  // An empty string searches nothing.
  s.search.text[0] = '\0';
  EXPECT_EQ(search(&viewer(), &s.search, true), SEARCH_CANCELLED);
}

// The raw scan that skips ahead must find exactly the lines that building
// every display line finds: random Text documents with every line end,
// pairs, tabs, NUL, FF, UTF-8 and long wrapped lines, over several windows.
TEST_F(Search, SkippingFindsTheSameLinesAsReadingEveryLine) {
  // The NUL piece is built with a length, since a plain "\0" literal would convert to an empty
  // string.
  const std::vector<std::string> pieces = {"ab", "AB", "a", "b", "x", " ", "  ", "\t", "\r", "\n", "\r\n",
                                           "\n\n", "\x0b", std::string(1, '\0'), "\xFF", "\x8A", "\x1A",
                                           "\xC3\xA9", "\xC3\x89", "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"};
  // The last letter of "\x90\x61" is written as an escape because a plain 'a' would be read as a
  // further hex digit.
  const char* const patterns[] = {"ab", "aB", "b", "a b", " a", "ba\x82", "\x82", "\x90\x61", "yyab", "abab"};
  // The fixed seed gives the same documents on every run, so a reported round can be repeated.
  std::mt19937 rng(5);
  open("placeholder");
  Document* doc = &viewer().doc;
  for (int round = 0; round < 12; ++round) {
    std::string text;
    while (text.size() < 30000) text += pieces[rng() % pieces.size()];
    dir.write("r.txt", text);
    started.reset();
    open(text);
    // The old pointer led into the viewer just destroyed, so it must be fetched again after each
    // open.
    doc = &viewer().doc;
    // Even rounds read UTF-8 and every third round is unwrapped, so the twelve rounds cover all
    // four combinations: round 0 is UTF-8 unwrapped, round 1 neither, round 2 both, round 3
    // unwrapped only.
    doc->utf8 = round % 2 == 0;
    doc->wrap = round % 3 != 0;
    doc->line_width = doc->wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
    // Every line start, and the lines that hold each pattern.
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    reader_move(&doc->reader, 0);
    char line[LINE_BUFFER_SIZE];
    for (;;) {
      // Noted before the read, which moves the reader on to the next line.
      const std::uint32_t start = reader_tell(&doc->reader);
      const int n = read_display_line(doc, line, doc->line_width);
      // Only a negative length ends the document; 0 is an empty line and is kept.
      if (n < 0) break;
      lines.push_back({start, std::string(line, static_cast<std::size_t>(n))});
    }
    for (const char* pattern : patterns) {
      std::vector<std::uint32_t> want;
      // Starts at the second line because find_next, given position 0, skips the line there.
      for (std::size_t i = 1; i < lines.size(); ++i)
        if (find_in_line(lines[i].second.data(), static_cast<int>(lines[i].second.size()), pattern) >= 0)
          want.push_back(lines[i].first);
      std::vector<std::uint32_t> got;
      auto hit = std::make_unique<SearchHit>();
      std::uint32_t from = 0;
      while (find_next(doc, from, 0, pattern, nullptr, hit.get()) == SEARCH_FOUND) {
        got.push_back(hit->position);
        from = hit->position;
        // One hit too many already proves a mismatch, and stopping there keeps a scan that returns
        // the same position again from looping forever.
        if (got.size() > want.size()) break;
      }
      EXPECT_EQ(got, want) << "round " << round << " pattern \"" << pattern << "\"";
    }
  }
}

}  // namespace
}  // namespace docpeek_test
