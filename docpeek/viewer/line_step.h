// The backward step: where the display line before the top line starts.
//
// Display lines are shaped by filters and wrap, so they cannot be read in
// reverse. The step scans back per format to a restart point and, where
// needed, re-reads forwards:
//   hex             16 bytes back, not before the text start
//   WordStar        back over at most one line width to a line end
//   WordPerfect     back to the previous CR or LF, skipping codes whole,
//                   at most DOC_BUFFER_SIZE bytes
//   the others      back to the previous LF (at most DOC_BUFFER_SIZE
//                   bytes), then the paragraph is re-read and its line
//                   starts kept in the LineStartIndex, so that further
//                   steps inside it read nothing
//   Multimate       re-read from the text start (blocks are not in order),
//                   its line starts and blocks kept in the index likewise
// So one step costs at most one backward scan of DOC_BUFFER_SIZE bytes and
// one paragraph re-read, whatever the size of the file. When a paragraph
// has more lines than the index holds, the index keeps the starts nearest
// the top line; the step after those re-reads the paragraph again.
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

// Whether one backward step may cover several display lines: WordPerfect
// with wrap on steps back a whole paragraph.
bool step_covers_paragraphs(const Document* doc);

// Moves viewer->top back by up to `lines` display lines (exactly, where
// paragraphs are whole: the steps go back paragraph by paragraph, then the
// surplus lines are skipped forwards). Returns the number of lines moved;
// the reader is left at the new top.
int move_top_back_lines(Viewer* viewer, int lines);

}  // namespace docpeek
