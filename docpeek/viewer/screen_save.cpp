/*
 * Keeps one copy of the screen and cursor in the viewer's saved_screen, whose valid flag lets a
 * restore happen once per save.
 */
#include "docpeek/viewer/screen_save.h"

#include "docpeek/toolkit/screen.h"

namespace docpeek {
namespace {
constexpr std::uint16_t CURSOR_HIDDEN = 0x2000;
}

void save_screen(Viewer* viewer) {
  SavedScreen& s = viewer->saved_screen;
  // The row count is cut to the buffer limit and the real screen: a height of 50 on a 25-row
  // screen saves at most 25.
  int rows = viewer->window.height;
  if (rows > MAX_SCREEN_ROWS) rows = MAX_SCREEN_ROWS;
  if (rows > screen_rows()) rows = screen_rows();
  if (rows < 1) rows = 1;
  flush_output();
  s.rows = rows;
  save_area(0, 0, SCREEN_COLUMNS - 1, rows - 1, s.cells);
  s.cursor_column = cursor_column();
  s.cursor_row = cursor_row();
  s.cursor_shape = cursor_shape();
  s.valid = true;
  // Hidden only after the shape was read, or the restore would bring back a hidden cursor.
  set_cursor_shape(s.cursor_shape | CURSOR_HIDDEN);
}

void restore_screen(Viewer* viewer) {
  SavedScreen& s = viewer->saved_screen;
  if (!s.valid) return;
  flush_output();
  // The screen may have shrunk since: its rows come back, the rest is gone.
  const int rows = s.rows < screen_rows() ? s.rows : screen_rows();
  restore_area(0, 0, SCREEN_COLUMNS - 1, rows - 1, s.cells);
  go_to(s.cursor_column, s.cursor_row);
  set_cursor_shape(s.cursor_shape);
  s.valid = false;
}

}  // namespace docpeek
