// The backward step: where the display line before the top line starts.
//
// Display lines are shaped by filters and wrap, so they cannot be read in
// reverse. The step scans back per format to a restart point, a line
// start that reading forwards surely reaches (at most DOC_BUFFER_SIZE
// bytes back), re-reads forwards from there and keeps the line starts in
// the LineStartIndex, so that further steps inside the paragraph read
// nothing:
//   hex             16 bytes back, not before the text start
//   Multimate       re-read from the text start (blocks are not in order)
//   the others      the restart follows a line end that is surely read
//                   as one (see restart_point in the .cpp)
// So Up always lands where Down came from, one display line at a time,
// and one step costs at most one backward scan of DOC_BUFFER_SIZE bytes
// and one paragraph re-read, whatever the size of the file. When a
// paragraph has more lines than the index holds, the index keeps the
// starts nearest the top line; the step after those re-reads the
// paragraph again.
#pragma once

#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

// Moves the reader (and block index) from the top line (viewer->top,
// viewer->top_block) to the start of the display line before it, or to
// the text start. Does not change top itself.
void line_up_step(Viewer* viewer);

// Whether the top line is the first of the text. Multimate blocks may lie
// anywhere in the file, so there only block 0 at the text start is.
bool top_at_text_start(const Viewer* viewer);

}  // namespace docpeek
