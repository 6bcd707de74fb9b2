/*
 * Keeps a viewer's window rectangle and its text row count in step, and resets how lines are built
 * and labelled.
 */
#include "docpeek/viewer/viewer_state.h"

namespace docpeek {
namespace {

int clamp_rows(int rows) {
  if (rows < 1) return 1;
  if (rows > MAX_TEXT_ROWS) return MAX_TEXT_ROWS;
  return rows;
}

}  // namespace

void set_full_window(Viewer* viewer) {
  Window& w = viewer->window;
  w.left = 0;
  w.top = 1;
  w.right = SCREEN_COLUMNS - 1;
  w.height = viewer->screen_rows;
  // Height 25 gives 23 text rows, so last_row is 1 + 23 - 1 = 23.
  viewer->text_rows = clamp_rows(text_rows_for(w.height));
  w.last_row = w.top + viewer->text_rows - 1;
}

void set_panel_window(Viewer* viewer, int panel_x, int panel_y, int panel_height) {
  viewer->panel_x = panel_x;
  viewer->panel_y = panel_y;
  viewer->panel_height = panel_height;
  Window& w = viewer->window;
  w.left = panel_x + 1;
  w.top = panel_y + 1;
  w.right = panel_x + 38;
  w.height = panel_height;
  // Clamping comes before last_row is worked out, so a panel of height 2 still has one row, with
  // last_row equal to top.
  viewer->text_rows = clamp_rows(text_rows_for(panel_height));
  w.last_row = w.top + viewer->text_rows - 1;
}

void reset_view_flags(Viewer* viewer) {
  Document& doc = viewer->doc;
  doc.hex = false;
  doc.wrap = true;
  doc.line_width = LINE_WIDTH_WRAP;
  doc.tab_width = TAB_WIDTH;
  // Each label names the state its key leads to, so it must change along with wrap and hex.
  viewer->f2_label = "Unwrap";
  viewer->f4_label = "Hex";
}

}  // namespace docpeek
