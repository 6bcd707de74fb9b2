// list_menu: a framed list of fixed-width rows with a moving highlight.
#include "docpeek/toolkit/box.h"
#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/mouse.h"

namespace docpeek {
namespace {

constexpr int LIST_LINES = BOX_MAX_LINES;

void draw_rows(const Box& box, const ListRecord& list, int first, int visible, int current) {
  const ColourSet& set = current_colours();
  for (int i = 0; i < visible; ++i) {
    int index = first + i;
    set_attribute(index == current ? set.highlight : set.normal);
    go_to(box.list_column, box.list_row + i);
    // Rows have no ending zero and are found by arithmetic: with a row_width of 12, row 3 starts
    // at byte 36.
    if (index < list.count) {
      for (int c = 0; c < list.row_width; ++c)
        put_repeat(static_cast<std::uint8_t>(list.rows[index * list.row_width + c]), 1);
    } else {
      put_blanks(list.row_width);
    }
  }
  set_attribute(set.normal);
  flush_output();
}

}  // namespace

// Gives open_box a %r line for each visible row so that it reserves the space, then fills that
// space through draw_rows on each turn of the loop.
int list_menu(const BoxRecord& record, const ListRecord& list, int initial_row) {
  if (list.count <= 0) return -1;
  int visible = list.visible_rows > 0 && list.visible_rows < list.count ? list.visible_rows : list.count;
  // On a 25-row screen a list of 40 rows with visible_rows 0 shows 19 at once.
  if (visible > screen_rows() - 6) visible = screen_rows() - 6;
  if (visible > LIST_LINES) visible = LIST_LINES;

  // Lines: the record's, with the list's rows where its %r line stands (or
  // after them).
  const char* lines[LIST_LINES + 1];
  int n = 0;
  bool placed = false;
  for (int i = 0; record.lines && record.lines[i] && record.lines[i][0] && n < LIST_LINES; ++i) {
    const char* line = record.lines[i];
    bool is_list = false;
    for (const char* p = line; *p; ++p)
      if (p[0] == '%' && (p[1] == 'r' || (p[1] >= '0' && p[1] <= '9'))) {
        const char* q = p + 1;
        while (*q >= '0' && *q <= '9') ++q;
        if (*q == 'r') is_list = true;
      }
    if (is_list && !placed) {
      // The first row keeps the record's own line, with any text around its field; the added rows
      // name argument 1, the list, which is the box's sole argument.
      for (int r = 0; r < visible && n < LIST_LINES; ++r) lines[n++] = r == 0 ? line : "%r1";
      placed = true;
    } else if (!is_list) {
      lines[n++] = line;
    }
  }
  if (!placed)
    for (int r = 0; r < visible && n < LIST_LINES; ++r) lines[n++] = "%r1";
  lines[n] = "";
  BoxRecord menu = record;
  menu.lines = lines;
  menu.colours = COLOURS_LIST_MENU;
  menu.buttons = nullptr;
  BoxArg arg = box_list(&list);
  Box box;
  if (open_box(&box, menu, &arg, 1) != 0 || box.list_row < 0) {
    close_box(&box);
    return -1;
  }
  int current = initial_row >= 0 && initial_row < list.count ? initial_row : 0;
  // Starts with the highlight in view: row 12 with 10 visible gives first = 3, showing rows 3 to
  // 12.
  int first = current >= visible ? current - visible + 1 : 0;
  int result = -1;
  for (;;) {
    // Scrolls just far enough to bring the highlight back into the window.
    if (current < first) first = current;
    if (current >= first + visible) first = current - visible + 1;
    draw_rows(box, list, first, visible, current);
    MouseClick click;
    int key = wait_input(&click);
    if (key == INPUT_CLICK) {
      int row = click.row - box.list_row;
      if (row >= 0 && row < visible && click.column >= box.list_column &&
          click.column < box.list_column + list.row_width && first + row < list.count) {
        result = first + row;
        break;
      }
      continue;
    }
    switch (key) {
      case KEY_UP: if (current > 0) --current; break;
      case KEY_DOWN: if (current < list.count - 1) ++current; break;
      case KEY_HOME: case KEY_CTRL_HOME: case KEY_CTRL_PGUP: current = 0; break;
      case KEY_END: case KEY_CTRL_END: case KEY_CTRL_PGDN: current = list.count - 1; break;
      // Moves by a whole window but stops at the top: with 10 visible, row 12 goes to 2 and row 5
      // to 0.
      case KEY_PGUP: current = current >= visible ? current - visible : 0; break;
      case KEY_PGDN: current = current + visible < list.count ? current + visible : list.count - 1; break;
      case KEY_ENTER: result = current; break;
      case KEY_ESC: case KEY_F10: result = -1; break;
      default: continue;
    }
    // A break inside the switch leaves just the switch, so the loop itself is ended here.
    if (key == KEY_ENTER || key == KEY_ESC || key == KEY_F10) break;
  }
  close_box(&box);
  return result;
}

}  // namespace docpeek
