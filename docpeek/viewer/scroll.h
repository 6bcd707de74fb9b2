// Display and scrolling: the text rows, and moving through the document.
//
// Moving forwards reads the next display line; moving backwards uses the
// backward step of line_step.h. The ScreenLineTable remembers where each
// text row's line starts, so single-row and page moves scroll the screen
// and draw only the rows that come new.
#pragma once
#include <cstdint>

#include "docpeek/viewer/line_step.h"
#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

// Draws one text row r (0-based) of the window with a display line,
// honouring the horizontal scroll and the triangles.
void draw_text_row(const Viewer* viewer, int row, const char* line, int length);

// Fills the text area from the reader position and block index and sets
// the line table, top and end.
void redraw(Viewer* viewer);
// Moves the reader to the top line and redraws (after column moves,
// toggles, the menu).
void reposition_and_redraw(Viewer* viewer);

void line_down(Viewer* viewer);
void line_up(Viewer* viewer);
void page_down(Viewer* viewer);
void page_up(Viewer* viewer);
void go_top(Viewer* viewer);
void go_end(Viewer* viewer);
// Moves the horizontal scroll by delta within 0 .. MAX_SCROLL_COLUMN and
// redraws when it changed.
void scroll_columns(Viewer* viewer, int delta);

// Empties the LineStartIndex.
inline void invalidate_line_index(Viewer* viewer) { viewer->doc.line_index.count = 0; }

}  // namespace docpeek
