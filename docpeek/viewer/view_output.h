// The few drawing primitives the viewer's screen needs, in window terms.
// They are the only place that calls the screen toolkit, so layout and
// scrolling logic stay independent of how cells reach the screen.
#pragma once

#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

// Colour roles of the viewer's colour set.
enum ViewRole : int {
  ROLE_NORMAL = 0,
  ROLE_HIGHLIGHT = 1,
  ROLE_MARKER = 2,
  ROLE_KEYBAR_NUMBER = 3,  // the key bar's own colours
  ROLE_KEYBAR_LABEL = 4,
};

// Writes `length` bytes as glyphs at (column, row) in a role, clipped to
// the screen's 80 columns.
void out_text(int column, int row, const char* text, int length, ViewRole role);
// Writes `count` copies of a character.
void out_repeat(int column, int row, char ch, int count, ViewRole role);
// Scrolls the window's text rows up or down by n rows, blanking the rows
// that come free in the normal role.
void out_scroll_up(const Viewer* viewer, int n);
void out_scroll_down(const Viewer* viewer, int n);
// Blanks the window's text area.
void out_clear_text(const Viewer* viewer);
// Sends pending output to the screen.
void out_flush();

}  // namespace docpeek
