// Display and scrolling: the text rows, and moving through the document.
//
// Moving forwards reads the next display line. Moving backwards cannot
// re-read lines in reverse (filters and wrap shape them), so the backward
// step scans back per format to a restart point and re-reads forwards:
//   WordStar        back over at most one line width to a line end
//   WordPerfect     back to the previous CR or LF, skipping codes whole
//   the others      back to the previous LF (at most 12000 bytes), then the
//                   paragraph is re-read and its line starts kept in the
//                   LineStartIndex, so further steps in it read nothing
//   Multimate       re-read from the text start (blocks are not in order)
// Each backward step thus costs at most one scan of DOC_BUFFER_SIZE bytes
// and one paragraph re-read, whatever the size of the file.
//
// The ScreenLineTable remembers where each text row's line starts, so
// single-row and page moves scroll the screen and draw only new rows.
#pragma once
#include <cstdint>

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

// Moves the reader (and block index) to the start of the display line
// before the top line, or to the text start.
void line_up_step(Viewer* viewer);

// Empties the LineStartIndex.
inline void invalidate_line_index(Viewer* viewer) { viewer->doc.line_index.count = 0; }

}  // namespace docpeek
