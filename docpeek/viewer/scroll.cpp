/*
 * Moves the view through the text and keeps the line table in step with the screen. The table is a
 * ring: base is the entry of the top row, so scrolling by n lines shifts base and rewrites only
 * the n entries that come into view. A line start is a position together with a block index; top
 * holds the one of the first row, end the one just below the window. Moves down read on from end,
 * moves up go through line_up_step, and jumps refill the table with redraw.
 */
#include "docpeek/viewer/scroll.h"

#include <cstring>

#include "docpeek/viewer/display_line.h"
#include "docpeek/viewer/line_step.h"
#include "docpeek/viewer/view_output.h"

namespace docpeek {
namespace {

constexpr char LEFT_TRIANGLE = 0x11;
constexpr char RIGHT_TRIANGLE = 0x10;

int rows_of(const Viewer* viewer) { return viewer->text_rows; }

// With 23 rows and base 22, row 0 is entry 22 and row 1 is entry 0.
int entry_of(const Viewer* viewer, int row) {
  return (viewer->lines.base + row) % rows_of(viewer);
}

// Both halves of a line start are set together; moving only the reader would leave the block index
// of the place it came from.
void seek_line(Viewer* viewer, std::uint32_t position, int block) {
  reader_move(&viewer->doc.reader, position);
  viewer->doc.block_index = block;
}

int read_line(Viewer* viewer, char* line) {
  return read_display_line(&viewer->doc, line, viewer->doc.line_width);
}

std::uint32_t tell(const Viewer* viewer) { return reader_tell(&viewer->doc.reader); }

void clear_text_row(const Viewer* viewer, int row) {
  const Window& w = viewer->window;
  out_repeat(w.left, w.top + row, ' ', w.right - w.left + 1, ROLE_NORMAL);
}

void set_top_from_table(Viewer* viewer) {
  int e = entry_of(viewer, 0);
  viewer->top = viewer->lines.position[e];
  viewer->top_block = viewer->lines.block[e];
}

void set_end_from_reader(Viewer* viewer) {
  viewer->end = tell(viewer);
  viewer->end_block = viewer->doc.block_index;
}

}  // namespace

void draw_text_row(const Viewer* viewer, int row, const char* line, int length) {
  const Window& w = viewer->window;
  const int width = w.right - w.left + 1;
  const int screen_row = w.top + row;
  int s = viewer->scroll_column < 0 ? 0 : viewer->scroll_column;
  int column = w.left;
  int room = width;
  int first = 0;
  // The marker takes the cell of the character at the scroll column, so the text goes on one
  // further. With s = 5 and 80 columns, the first cell is the marker and the other 79 show
  // characters 6 to 84.
  if (s > 0) {
    out_repeat(column, screen_row, LEFT_TRIANGLE, 1, ROLE_MARKER);
    ++column;
    --room;
    first = s + 1;
  }
  int shown = 0;
  if (first < length) {
    shown = length - first < room ? length - first : room;
    out_text(column, screen_row, line + first, shown, ROLE_NORMAL);
  }
  if (shown < room) out_repeat(column + shown, screen_row, ' ', room - shown, ROLE_NORMAL);
  // Drawn last because it covers the last character shown. In a line of 100 characters scrolled by
  // 5, 6 + 79 = 85 is less than 100, so the marker appears.
  if (first + shown < length) out_repeat(w.right, screen_row, RIGHT_TRIANGLE, 1, ROLE_MARKER);
}

// Starts wherever the reader stands, so the caller must first put it on a line start. Entries are
// filled by plain row number, which is right only because base goes back to 0 before top is taken
// from the table.
void redraw(Viewer* viewer) {
  const int rows = rows_of(viewer);
  char line[LINE_BUFFER_SIZE];
  int r = 0;
  for (; r < rows; ++r) {
    viewer->lines.position[r] = tell(viewer);
    viewer->lines.block[r] = viewer->doc.block_index;
    int n = read_line(viewer, line);
    if (n < 0) break;
    draw_text_row(viewer, r, line, n);
  }
  for (; r < rows; ++r) {
    // Rows below the last line get text_end, so that a later move up finds a valid end in their
    // entries.
    viewer->lines.position[r] = viewer->doc.text_end;
    viewer->lines.block[r] = viewer->doc.block_index;
    clear_text_row(viewer, r);
  }
  set_end_from_reader(viewer);
  viewer->lines.base = 0;
  set_top_from_table(viewer);
}

void reposition_and_redraw(Viewer* viewer) {
  seek_line(viewer, viewer->top, viewer->top_block);
  redraw(viewer);
}

void line_down(Viewer* viewer) {
  invalidate_line_index(viewer);
  if (viewer->end >= viewer->doc.text_end) return;
  seek_line(viewer, viewer->end, viewer->end_block);
  char line[LINE_BUFFER_SIZE];
  // The line is read before anything scrolls, so a failed read leaves the screen and the table as
  // they were.
  int n = read_line(viewer, line);
  if (n < 0) return;
  const int rows = rows_of(viewer);
  out_scroll_up(viewer, 1);
  // The old top row's entry becomes the bottom one: with 23 rows, base 0 goes to 1 and row 22 is
  // entry (1 + 22) % 23 = 0.
  viewer->lines.base = (viewer->lines.base + 1) % rows;
  int e = entry_of(viewer, rows - 1);
  viewer->lines.position[e] = viewer->end;
  viewer->lines.block[e] = viewer->end_block;
  draw_text_row(viewer, rows - 1, line, n);
  set_top_from_table(viewer);
  set_end_from_reader(viewer);
}

void line_up(Viewer* viewer) {
  Document* doc = &viewer->doc;
  if (top_at_text_start(viewer)) return;
  line_up_step(viewer);
  viewer->top = tell(viewer);
  viewer->top_block = doc->block_index;
  // Drawing the new top line must not drop the starts still indexed
  // above it, or every step up would re-read the paragraph.
  char line[LINE_BUFFER_SIZE];
  bool was_rebuilding = doc->rebuilding;
  doc->rebuilding = true;
  int n = read_line(viewer, line);
  doc->rebuilding = was_rebuilding;
  if (n < 0) return;
  const int rows = rows_of(viewer);
  out_scroll_down(viewer, 1);
  // Stepping base back lands on the entry of the old bottom row, whose line is now the first below
  // the window. Its start has to go into end before the new top overwrites it.
  viewer->lines.base = (viewer->lines.base + rows - 1) % rows;
  int e = viewer->lines.base;
  viewer->end = viewer->lines.position[e];
  viewer->end_block = viewer->lines.block[e];
  viewer->lines.position[e] = viewer->top;
  viewer->lines.block[e] = viewer->top_block;
  draw_text_row(viewer, 0, line, n);
}

void page_down(Viewer* viewer) {
  invalidate_line_index(viewer);
  if (viewer->end >= viewer->doc.text_end) return;
  const int rows = rows_of(viewer);
  const int limit = rows > 2 ? rows - 2 : 1;
  char line[LINE_BUFFER_SIZE];
  seek_line(viewer, viewer->end, viewer->end_block);
  // The first pass only counts, because the scroll distance must be known before drawing; the
  // second reads the same lines again. With 23 rows the limit is 21, which keeps two old rows in
  // view. If only 5 lines are left, rows 18 to 22 are drawn.
  int n = 0;
  while (n < limit && read_line(viewer, line) >= 0) ++n;
  if (n == 0) return;
  out_scroll_up(viewer, n);
  viewer->lines.base = (viewer->lines.base + n) % rows;
  viewer->top_block = viewer->end_block;
  seek_line(viewer, viewer->end, viewer->end_block);
  for (int r = rows - n; r < rows; ++r) {
    int e = entry_of(viewer, r);
    viewer->lines.position[e] = tell(viewer);
    viewer->lines.block[e] = viewer->doc.block_index;
    int len = read_line(viewer, line);
    if (len < 0) break;
    draw_text_row(viewer, r, line, len);
  }
  set_top_from_table(viewer);
  set_end_from_reader(viewer);
}

void page_up(Viewer* viewer) {
  const int rows = rows_of(viewer);
  const int limit = rows > 2 ? rows - 2 : 1;
  int n = 0;
  while (n < limit && !top_at_text_start(viewer)) {
    std::uint32_t old_top = viewer->top;
    int old_block = viewer->top_block;
    line_up_step(viewer);
    viewer->top = tell(viewer);
    viewer->top_block = viewer->doc.block_index;
    if (viewer->top == old_top && viewer->top_block == old_block) break;  // no progress
    ++n;
  }
  if (n == 0) return;
  out_scroll_down(viewer, n);
  // Adding rows keeps the left side of % from going negative: with 23 rows, base 3 and n = 21 the
  // new base is 5. That entry held old row 2, the first one pushed out, so end is taken from it
  // before the loop below overwrites it.
  viewer->lines.base = (viewer->lines.base - n + rows) % rows;
  viewer->end = viewer->lines.position[viewer->lines.base];
  viewer->end_block = viewer->lines.block[viewer->lines.base];
  seek_line(viewer, viewer->top, viewer->top_block);
  char line[LINE_BUFFER_SIZE];
  for (int r = 0; r < n; ++r) {
    int e = entry_of(viewer, r);
    viewer->lines.position[e] = tell(viewer);
    viewer->lines.block[e] = viewer->doc.block_index;
    int len = read_line(viewer, line);
    if (len < 0) break;
    draw_text_row(viewer, r, line, len);
  }
}

void go_top(Viewer* viewer) {
  invalidate_line_index(viewer);
  if (top_at_text_start(viewer) && viewer->scroll_column == 0) return;
  viewer->scroll_column = 0;
  seek_line(viewer, viewer->doc.text_start, 0);
  out_clear_text(viewer);
  redraw(viewer);
}

void go_end(Viewer* viewer) {
  invalidate_line_index(viewer);
  Document* doc = &viewer->doc;
  if (doc->type == VIEWER_MULTIMATE) return;
  if (viewer->end == doc->text_end && viewer->scroll_column == 0) return;
  viewer->scroll_column = 0;
  viewer->top = doc->text_end;
  // Walks back one line for each row, so that a long enough text ends on the bottom row. The last
  // step leaves the reader on the new top, which is where redraw begins.
  for (int i = 0; i < rows_of(viewer); ++i) {
    line_up_step(viewer);
    viewer->top = tell(viewer);
    viewer->top_block = doc->block_index;
  }
  out_clear_text(viewer);
  redraw(viewer);
}

void scroll_columns(Viewer* viewer, int delta) {
  int column = viewer->scroll_column + delta;
  if (column < 0) column = 0;
  if (column > MAX_SCROLL_COLUMN) column = MAX_SCROLL_COLUMN;
  // Compared after the limits are applied, so a step left at column 0 redraws nothing.
  if (column == viewer->scroll_column) return;
  viewer->scroll_column = column;
  reposition_and_redraw(viewer);
}

}  // namespace docpeek
