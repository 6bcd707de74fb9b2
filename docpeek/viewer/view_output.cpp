/*
 * Turns the viewer's drawing requests into calls on the screen toolkit. Text and repeated
 * characters are first clipped to the screen's width, then the cursor and the role's colour are
 * set, then the cells are put. Scrolling and clearing act on the rectangle from the window's left
 * to its right column over its text rows, with the normal colour set beforehand. Colours are
 * looked up for each call, so a change of display mode shows with the next drawing.
 */
#include "docpeek/viewer/view_output.h"

#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/screen.h"

namespace docpeek {
namespace {

std::uint8_t attribute_of(ViewRole role) {
  const int mode = display_mode();
  switch (role) {
    case ROLE_HIGHLIGHT: return colour_set(mode, COLOURS_VIEWER).highlight;
    case ROLE_MARKER: return colour_set(mode, COLOURS_VIEWER).marker;
    case ROLE_KEYBAR_NUMBER: return colour_set(mode, COLOURS_KEY_BAR).normal;
    case ROLE_KEYBAR_LABEL: return colour_set(mode, COLOURS_KEY_BAR).highlight;
    case ROLE_NORMAL: break;
  }
  return colour_set(mode, COLOURS_VIEWER).normal;
}

// Characters that would run past the screen's right edge are dropped.
int clip(int column, int count) {
  // A start left of column 0 draws nothing at all; the part that would reach the screen is not
  // kept. With 80 columns, 10 characters at column 75 are cut to 5.
  if (column < 0 || column >= SCREEN_COLUMNS || count <= 0) return 0;
  return count < SCREEN_COLUMNS - column ? count : SCREEN_COLUMNS - column;
}

// Both rows are inclusive, hence the minus one: a window top of 1 with 23 text rows gives rows 1
// to 23.
void text_rows(const Viewer* viewer, int* top, int* bottom) {
  *top = viewer->window.top;
  *bottom = viewer->window.top + viewer->text_rows - 1;
}

}  // namespace

void out_text(int column, int row, const char* text, int length, ViewRole role) {
  int n = clip(column, length);
  if (n == 0) return;
  go_to(column, row);
  set_attribute(attribute_of(role));
  // Every byte is a glyph here, zero and control codes included.
  for (int i = 0; i < n; ++i) put_repeat(static_cast<std::uint8_t>(text[i]), 1);
}

void out_repeat(int column, int row, char ch, int count, ViewRole role) {
  int n = clip(column, count);
  if (n == 0) return;
  go_to(column, row);
  set_attribute(attribute_of(role));
  put_repeat(static_cast<std::uint8_t>(ch), n);
}

void out_scroll_up(const Viewer* viewer, int n) {
  int top, bottom;
  text_rows(viewer, &top, &bottom);
  set_attribute(attribute_of(ROLE_NORMAL));
  scroll_up(n, viewer->window.left, top, viewer->window.right, bottom);
}

void out_scroll_down(const Viewer* viewer, int n) {
  int top, bottom;
  text_rows(viewer, &top, &bottom);
  set_attribute(attribute_of(ROLE_NORMAL));
  scroll_down(n, viewer->window.left, top, viewer->window.right, bottom);
}

void out_clear_text(const Viewer* viewer) {
  int top, bottom;
  text_rows(viewer, &top, &bottom);
  set_attribute(attribute_of(ROLE_NORMAL));
  clear_area(viewer->window.left, top, viewer->window.right, bottom);
}

void out_flush() { flush_output(); }

}  // namespace docpeek
