// Search: the next occurrence of a string in the document as displayed.
//
// The search reads display lines from the filter, so it sees what the
// user sees (codes removed, tabs expanded, lines wrapped; hex rows in hex
// mode). It starts with the line after the top line, so a repeated search
// finds the next occurrence, and compares without regard to case, folding
// ASCII letters and the accented pairs of code page 437.
#pragma once
#include <cstdint>

#include "docpeek/viewer/display_line.h"
#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

constexpr int SEARCH_MAX_TEXT = 64;

// The search string, kept for the whole run (initially empty).
struct SearchState {
  char text[SEARCH_MAX_TEXT + 1] = {};
};

// Case folding in code page 437: ASCII letters by 0x20, and the pairs
// 80/87, 8E/84, 8F/86, 90/82, 92/91, 99/94, 9A/81, A5/A4.
std::uint8_t fold_lower(std::uint8_t c);
std::uint8_t fold_upper(std::uint8_t c);

// Column of the first case-insensitive match of `pattern` lying wholly in
// line[0 .. length), or -1. An empty pattern matches nothing.
int find_in_line(const char* line, int length, const char* pattern);

// What a search ended with.
enum SearchOutcome {
  SEARCH_CANCELLED = 0,    // Esc in the input box, or an empty string
  SEARCH_FOUND = 1,
  SEARCH_NOT_FOUND = 2,
  SEARCH_INTERRUPTED = 3,  // Ctrl-Break, both mouse buttons or Esc
};

// Where a match was found: the start (position, block) of the display line
// that holds it, the match's index in the line, and the line as shown.
struct SearchHit {
  std::uint32_t position = 0;
  int block = 0;
  int column = 0;
  int length = 0;
  char line[LINE_BUFFER_SIZE] = {};
};

// Asked now and then while a search runs; true stops it.
using InterruptCheck = bool (*)();

// The search itself: the first display line after the one starting at
// (from, from_block) that holds `pattern` (find_in_line). In a Text
// document (not hex) the bytes are first scanned raw for the pattern's
// longest run of printable ASCII without blanks, and display lines are
// built only from a line start just before where it stands; the lines
// found are exactly those of reading every line. The
// reader is left anywhere. `interrupted` (may be null) is asked for every
// line built and for every window of bytes scanned.
SearchOutcome find_next(Document* doc, std::uint32_t from, int from_block, const char* pattern,
                        InterruptCheck interrupted, SearchHit* hit);

// F7 (continue_search false): asks for the string in the " View " box,
// then searches. Shift-F7: searches again with the kept string. On a match
// the line becomes the top line, the view shifts sideways to show the
// match whole, and the match is highlighted; otherwise the view is left
// as it was (the not-found box is shown for a miss).
SearchOutcome search(Viewer* viewer, SearchState* state, bool continue_search);

// The horizontal shift that brings a match at screen column `column` of
// length `length` inside the 80 columns: the excess past the right edge,
// or the (negative) column when it lies left of the screen.
int match_shift(int column, int length);

}  // namespace docpeek
