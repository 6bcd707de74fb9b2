/*
 * Draws framed text boxes described by a BoxRecord and runs the simple dialogs built on them.
 * open_box expands and measures the lines, places the box on the screen, saves the cells and
 * cursor, pushes a colour set and then draws. The positions it works out are kept in Box, where
 * draw_box_buttons, button_at and close_box find them later. message_box and help_box open, wait
 * and close by themselves; after open_box or status_box the caller must call close_box, which puts
 * the cells back and pops the colours.
 */
#include "docpeek/toolkit/box.h"

#include <cstring>

#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/mouse.h"

namespace docpeek {
namespace {

constexpr std::uint8_t FRAME_TOP_LEFT = 0xC9;
constexpr std::uint8_t FRAME_TOP_RIGHT = 0xBB;
constexpr std::uint8_t FRAME_BOTTOM_LEFT = 0xC8;
constexpr std::uint8_t FRAME_BOTTOM_RIGHT = 0xBC;
constexpr std::uint8_t FRAME_HORIZONTAL = 0xCD;
constexpr std::uint8_t FRAME_VERTICAL = 0xBA;
constexpr int BUTTON_GAP = 2;
constexpr int LINE_MAX = 256;

// A null string counts as empty, so missing titles and labels measure 0.
int str_len(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// One "%" [width] letter [argument] field at p (p[0] == '%'), or false.
struct Field {
  int width = 0;    // 0: none given
  char letter = 0;
  int arg = -1;     // 0-based
  int length = 0;   // characters the field takes in the line
};

// Reads a field without changing *f when it isn't one. "%12s3" gives width 12, letter 's', arg 2
// (the digit is 1-based in the text) and length 5. With no digit after the letter the first
// argument is meant, so "%s" and "%s1" are the same.
bool parse_field(const char* p, Field* f) {
  int i = 1;
  int width = 0;
  while (p[i] >= '0' && p[i] <= '9') width = width * 10 + (p[i++] - '0');
  char letter = p[i];
  if (letter != 's' && letter != 'c' && letter != 'p' && letter != 't' && letter != 'r') return false;
  ++i;
  int arg = 0;
  if (p[i] >= '1' && p[i] <= '9') arg = p[i++] - '1';
  f->width = width;
  f->letter = letter;
  f->arg = arg;
  f->length = i;
  return true;
}

// Stops one short of out_size, so there is room for the closing zero the callers add. Text that
// doesn't fit is cut silently.
void append(char* out, int out_size, int* len, const char* text, int n) {
  for (int i = 0; i < n && *len < out_size - 1; ++i) out[(*len)++] = text[i];
}

void append_blanks(char* out, int out_size, int* len, int n) {
  for (int i = 0; i < n && *len < out_size - 1; ++i) out[(*len)++] = ' ';
}

// An empty string counts as blank too. open_box uses this to see whether the buttons can have the
// last line to themselves.
bool line_is_blank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

// Each label takes two more columns for its brackets, with BUTTON_GAP between buttons. "OK" and
// "Cancel" need 4 + 8 + 2 = 14.
int buttons_width(const ButtonSet* buttons) {
  if (!buttons || buttons->count <= 0) return 0;
  int width = 0;
  int n = buttons->count < BOX_MAX_BUTTONS ? buttons->count : BOX_MAX_BUTTONS;
  for (int i = 0; i < n; ++i) width += str_len(buttons->labels[i]) + 2;
  return width + BUTTON_GAP * (n - 1);
}

// Where a line's %t and %r fields ended up after expansion.
struct LineFields {
  // Columns count from the start of the expanded line, not the screen; -1 means the line has no
  // such field. open_box adds the line's own screen column.
  int field_column = -1, field_width = 0, field_arg = -1;
  int list_column = -1, list_arg = -1;
};

// Builds one line from left to right and returns its length. Several fields of one kind are all
// expanded, but lf remembers the last %t and the last %r. lf may be null when the caller wants
// just the text.
int expand_line(const char* line, const BoxArg* args, int arg_count, char* out, int out_size, LineFields* lf) {
  int len = 0;
  for (const char* p = line; *p;) {
    Field f;
    // A '%' that starts no known field is copied as an ordinary character, so "100%" needs no
    // escape.
    if (*p != '%' || !parse_field(p, &f)) {
      append(out, out_size, &len, p, 1);
      ++p;
      continue;
    }
    p += f.length;
    // An argument number beyond the list gives null, and each case below then falls back to empty
    // text or blanks.
    const BoxArg* a = f.arg < arg_count && args ? &args[f.arg] : nullptr;
    switch (f.letter) {
      case 's': {
        const char* text = a && a->text ? a->text : "";
        int n = str_len(text);
        // With a width the text is cut or padded to exactly that many columns: "%5s" turns "abc"
        // into "abc" and two blanks. Without one it takes its own length.
        if (f.width > 0) {
          append(out, out_size, &len, text, n < f.width ? n : f.width);
          if (n < f.width) append_blanks(out, out_size, &len, f.width - n);
        } else {
          append(out, out_size, &len, text, n);
        }
        break;
      }
      case 'c': {
        char ch = a ? a->character : ' ';
        append(out, out_size, &len, &ch, 1);
        break;
      }
      case 'p': {
        char path[LINE_MAX];
        int width = f.width > 0 && f.width < BOX_PATH_COLUMNS ? f.width : BOX_PATH_COLUMNS;
        int n = shorten_path(a && a->text ? a->text : "", width, path, sizeof path);
        append(out, out_size, &len, path, n);
        break;
      }
      case 't': {
        int width = f.width > 0 ? f.width : BOX_PATH_COLUMNS;
        if (lf) {
          // Noted before the text is appended, so it is the field's first column.
          lf->field_column = len;
          lf->field_width = width;
          lf->field_arg = f.arg;
        }
        const char* text = a && a->field ? a->field : "";
        int n = str_len(text);
        append(out, out_size, &len, text, n < width ? n : width);
        if (n < width) append_blanks(out, out_size, &len, width - n);
        break;
      }
      case 'r': {
        // The list itself knows its row width, which wins over a width in the line. Only blanks
        // are laid down here, reserving the place for the rows.
        int width = a && a->list ? a->list->row_width : f.width;
        if (lf) {
          lf->list_column = len;
          lf->list_arg = f.arg;
        }
        append_blanks(out, out_size, &len, width);
        break;
      }
    }
  }
  out[len] = 0;
  return len;
}

void draw_text(int column, int row, const char* text, int n, std::uint8_t attribute) {
  set_attribute(attribute);
  go_to(column, row);
  for (int i = 0; i < n; ++i) put_repeat(static_cast<std::uint8_t>(text[i]), 1);
}

}  // namespace

// The four makers below set one kind of value and leave the rest at BoxArg's defaults. They keep
// the caller's pointers, so what these point to must last as long as the argument is used.
BoxArg box_text(const char* text) {
  BoxArg a;
  a.text = text;
  return a;
}

BoxArg box_char(char ch) {
  BoxArg a;
  a.character = ch;
  return a;
}

BoxArg box_field(char* buffer, int capacity) {
  BoxArg a;
  a.field = buffer;
  a.field_capacity = capacity;
  return a;
}

BoxArg box_list(const ListRecord* list) {
  BoxArg a;
  a.list = list;
  return a;
}

// Writes the path, shortened if needed, and returns its length. With width 12,
// "C:\DOCS\LETTERS\MAY.TXT" keeps "C:", adds "\..." and fills the other 6 columns from the end:
// "C:\...AY.TXT". A width below 7 leaves no useful room for that start, so just the tail is kept.
int shorten_path(const char* path, int width, char* out, int out_size) {
  if (width > BOX_PATH_COLUMNS || width <= 0) width = BOX_PATH_COLUMNS;
  // The width must leave a place for the closing zero, as the memcpy below has no check of its
  // own.
  if (width > out_size - 1) width = out_size - 1;
  int n = str_len(path);
  if (n <= width) {
    std::memcpy(out, path, n);
    out[n] = 0;
    return n;
  }
  // Drive and colon, "\...", and as much of the tail as fills the width.
  int len = 0;
  if (width >= 7) {
    append(out, out_size, &len, path, 2);
    append(out, out_size, &len, "\\...", 4);
  }
  int tail = width - len;
  append(out, out_size, &len, path + n - tail, tail);
  out[len] = 0;
  return len;
}

int expand_box_line(const char* line, const BoxArg* args, int arg_count, char* out, int out_size) {
  return expand_line(line, args, arg_count, out, out_size, nullptr);
}

// Returns 0 with the box drawn, or -1 if it doesn't fit. The size test comes before anything on
// the screen or the colour stack is touched, so after -1 there is nothing to undo.
int open_box(Box* box, const BoxRecord& record, const BoxArg* args, int arg_count) {
  *box = Box();
  // Expand the lines and measure them.
  char text[BOX_MAX_LINES][LINE_MAX];
  int widths[BOX_MAX_LINES];
  bool centred[BOX_MAX_LINES];
  LineFields fields[BOX_MAX_LINES];
  int count = 0;
  bool centre = (record.flags & BOX_CENTRE_LINES) != 0;
  // An empty string ends the list just as a null does, so a blank row has to be given as a line of
  // blanks.
  for (int i = 0; record.lines && record.lines[i] && record.lines[i][0] && count < BOX_MAX_LINES; ++i) {
    // "#L" takes no row itself; it turns centring off for the lines after it.
    if (std::strcmp(record.lines[i], "#L") == 0) {
      centre = false;
      continue;
    }
    fields[count] = LineFields();
    widths[count] = expand_line(record.lines[i], args, arg_count, text[count], LINE_MAX, &fields[count]);
    centred[count] = centre;
    ++count;
  }
  int bw = buttons_width(record.buttons);
  // A blank last line is given over to the buttons. Otherwise they stand after its text and the
  // box must be wide enough for both: 10 columns of text and 14 of buttons need 26.
  bool own_button_row = count == 0 || line_is_blank(text[count - 1]);
  int width = 0;
  for (int i = 0; i < count; ++i) width = widths[i] > width ? widths[i] : width;
  if (bw > 0) {
    int last = own_button_row ? bw : widths[count - 1] + BUTTON_GAP + bw;
    width = last > width ? last : width;
  }
  // A box with buttons but no text still needs one row to hold them.
  int rows_needed = count == 0 && bw > 0 ? 1 : count;
  // The 2 is the frame's sides. In the height the 4 is the two frame rows and a blank row inside
  // each, which is why text starts at top + 2.
  int outer_width = width + 2 * BOX_MARGIN_COLUMNS + 2;
  int outer_height = rows_needed + 4;
  int screen = screen_rows();
  if (outer_width > SCREEN_COLUMNS || outer_height > screen) return -1;
  // Centred on the record's column, then pushed back inside the screen. An outer width of 30
  // around column 40 gives left 25 and right 54. As the size was tested above, the later clamp
  // can't make left negative.
  int left = record.centre_column - outer_width / 2;
  if (left < 0) left = 0;
  if (left + outer_width > SCREEN_COLUMNS) left = SCREEN_COLUMNS - outer_width;
  int top = (record.flags & BOX_CENTRE_VERTICAL) ? (screen - outer_height) / 2 : record.top_row;
  if (top < 0) top = 0;
  if (top + outer_height > screen) top = screen - outer_height;

  box->left = left;
  box->top = top;
  box->right = left + outer_width - 1;
  box->bottom = top + outer_height - 1;
  box->text_left = left + 1 + BOX_MARGIN_COLUMNS;
  box->text_top = top + 2;
  box->text_width = width;
  box->text_rows = rows_needed;

  if (record.flags & BOX_BEEP) beep();
  if (record.flags & BOX_FLUSH_KEYS) flush_keys();

  flush_output();
  box->saved_cursor_column = cursor_column();
  box->saved_cursor_row = cursor_row();
  box->save_left = box->left;
  box->save_top = box->top;
  // The saved area also covers the shadow, two columns to the right and one row below, or closing
  // would leave it behind. It is cut at the screen's edges.
  box->save_right = box->right + 2 < SCREEN_COLUMNS ? box->right + 2 : SCREEN_COLUMNS - 1;
  box->save_bottom = box->bottom + 1 < screen ? box->bottom + 1 : screen - 1;
  save_area(box->save_left, box->save_top, box->save_right, box->save_bottom, box->saved);
  box->open = true;

  // The colours are pushed before the current set is read, so everything drawn below uses the
  // record's own. close_box pops them again.
  push_colours(record.colours);
  const ColourSet& set = current_colours();
  set_attribute(set.normal);
  clear_area(box->left, box->top, box->right, box->bottom);

  // Frame and title.
  go_to(box->left, box->top);
  put_repeat(FRAME_TOP_LEFT, 1);
  put_repeat(FRAME_HORIZONTAL, outer_width - 2);
  put_repeat(FRAME_TOP_RIGHT, 1);
  for (int r = box->top + 1; r < box->bottom; ++r) {
    go_to(box->left, r);
    put_repeat(FRAME_VERTICAL, 1);
    go_to(box->right, r);
    put_repeat(FRAME_VERTICAL, 1);
  }
  go_to(box->left, box->bottom);
  put_repeat(FRAME_BOTTOM_LEFT, 1);
  put_repeat(FRAME_HORIZONTAL, outer_width - 2);
  put_repeat(FRAME_BOTTOM_RIGHT, 1);
  int title_len = str_len(record.title);
  // A title longer than the top edge is cut so that both corners stay visible.
  if (title_len > outer_width - 2) title_len = outer_width - 2;
  if (title_len > 0) draw_text(box->left + (outer_width - title_len) / 2, box->top, record.title, title_len, set.normal);

  // Lines with their fields.
  for (int i = 0; i < count; ++i) {
    int column = box->text_left + (centred[i] ? (width - widths[i]) / 2 : 0);
    int row = box->text_top + i;
    draw_text(column, row, text[i], widths[i], set.normal);
    // The first line with a %t gives the box its input field; those on later lines are drawn as
    // plain text. The field is drawn a second time in the highlight colour, over its normal copy.
    if (fields[i].field_column >= 0 && box->field_row < 0) {
      box->field_row = row;
      box->field_column = column + fields[i].field_column;
      box->field_width = fields[i].field_width;
      box->field_arg = fields[i].field_arg;
      draw_text(box->field_column, row, text[i] + fields[i].field_column, fields[i].field_width, set.highlight);
    }
    if (fields[i].list_column >= 0 && box->list_row < 0) {
      box->list_row = row;
      box->list_column = column + fields[i].list_column;
      box->list_arg = fields[i].list_arg;
    }
  }

  // Buttons on the last line: centred on a blank line, else after its text.
  if (bw > 0) {
    int row = box->text_top + rows_needed - 1;
    int column;
    if (own_button_row) {
      column = box->text_left + (width - bw) / 2;
    } else {
      int i = count - 1;
      // Text, gap and buttons are centred as one group. With width 30, 10 columns of text and 14
      // of buttons, 4 columns are left over, so text starts at 2 and buttons at 14.
      column = box->text_left + (centred[i] ? (width - widths[i] - BUTTON_GAP - bw) / 2 : 0) + widths[i] + BUTTON_GAP;
      // The line's text moves left with it when centred.
      if (centred[i]) {
        set_attribute(set.normal);
        go_to(box->text_left, row);
        // The text was first centred alone, at column 10 in the same example, so its row is wiped
        // before it is drawn again at column 2.
        put_blanks(width);
        draw_text(column - BUTTON_GAP - widths[i], row, text[i], widths[i], set.normal);
      }
    }
    box->button_row = row;
    int n = record.buttons->count < BOX_MAX_BUTTONS ? record.buttons->count : BOX_MAX_BUTTONS;
    box->button_count = n;
    for (int b = 0; b < n; ++b) {
      // Both values are kept for button_at, so a click is tested against the very cells the button
      // was drawn in, brackets included.
      box->button_column[b] = column;
      box->button_width[b] = str_len(record.buttons->labels[b]) + 2;
      column += box->button_width[b] + BUTTON_GAP;
    }
    draw_box_buttons(*box, record, 0);
  }

  // Shadow: attribute 07 under the cells right of the box and below it.
  for (int r = box->top + 1; r <= box->bottom; ++r) set_cell_attributes(box->right + 1, r, 2, BOX_SHADOW_ATTRIBUTE);
  // The row below starts 2 columns in and is as long as the box is wide, so it ends at right + 2,
  // under the side shadow. On the screen's last row there is no place for it.
  if (box->bottom + 1 < screen)
    set_cell_attributes(box->left + 2, box->bottom + 1, outer_width, BOX_SHADOW_ATTRIBUTE);
  flush_output();
  return 0;
}

// Redraws the whole row, since moving the selection changes two buttons. The record must be the
// one the box was opened with, as Box keeps positions but not labels. The cursor ends on the
// selected button's first letter.
void draw_box_buttons(const Box& box, const BoxRecord& record, int selected) {
  const ColourSet& set = current_colours();
  for (int b = 0; b < box.button_count; ++b) {
    set_attribute(b == selected ? set.highlight : set.normal);
    go_to(box.button_column[b], box.button_row);
    put_repeat('[', 1);
    put_string(record.buttons->labels[b]);
    put_repeat(']', 1);
  }
  set_attribute(set.normal);
  if (selected >= 0 && selected < box.button_count) go_to(box.button_column[selected] + 1, box.button_row);
  flush_output();
}

void close_box(Box* box) {
  // Makes a second close harmless; otherwise the colours would be popped twice.
  if (!box->open) return;
  flush_output();
  restore_area(box->save_left, box->save_top, box->save_right, box->save_bottom, box->saved);
  pop_colours();
  go_to(box->saved_cursor_column, box->saved_cursor_row);
  box->open = false;
}

int status_box(Box* box, const BoxRecord& record, const BoxArg* args, int arg_count) {
  return open_box(box, record, args, arg_count);
}

namespace {

// Returns the index of the button under the click, or -1. The gaps between buttons belong to
// neither.
int button_at(const Box& box, const MouseClick& click) {
  if (click.row != box.button_row) return -1;
  for (int b = 0; b < box.button_count; ++b)
    if (click.column >= box.button_column[b] && click.column < box.button_column[b] + box.button_width[b]) return b;
  return -1;
}

}  // namespace

// Returns KEY_ENTER only for the first button; any other choice is KEY_ESC, and so is a box that
// didn't fit, so an unseen question is never taken as agreed.
int message_box(const BoxRecord& record, const BoxArg* args, int arg_count) {
  Box box;
  if (open_box(&box, record, args, arg_count) != 0) return KEY_ESC;
  int selected = 0;
  int result = KEY_ESC;
  for (;;) {
    MouseClick click;
    int key = wait_input(&click);
    if (key == INPUT_CLICK) {
      int b = button_at(box, click);
      // Clicks outside the buttons are ignored, and the box stays open.
      if (b < 0) continue;
      result = b == 0 ? KEY_ENTER : KEY_ESC;
      break;
    }
    if (key == KEY_ENTER) {
      result = selected == 0 ? KEY_ENTER : KEY_ESC;
      break;
    }
    if (key == KEY_ESC || key == KEY_F10) {
      result = KEY_ESC;
      break;
    }
    // Without buttons there is nothing to select, and the modulo below would divide by zero.
    if (box.button_count == 0) continue;
    if (key == KEY_TAB || key == KEY_RIGHT || key == KEY_DOWN) {
      selected = (selected + 1) % box.button_count;
    } else if (key == KEY_SHIFT_TAB || key == KEY_LEFT || key == KEY_UP) {
      // Adding the count first keeps the value from going negative: from button 0 of 3, (0 + 3 -
      // 1) % 3 is 2.
      selected = (selected + box.button_count - 1) % box.button_count;
    } else {
      continue;
    }
    draw_box_buttons(box, record, selected);
  }
  close_box(&box);
  return result;
}

// Works on a copy so that the caller's record keeps its own colours. The first key or click closes
// the box and is returned, so the caller can act on it.
int help_box(const BoxRecord& record) {
  Box box;
  BoxRecord help = record;
  help.colours = COLOURS_HELP;
  if (open_box(&box, help, nullptr, 0) != 0) return KEY_ESC;
  MouseClick click;
  int key = wait_input(&click);
  close_box(&box);
  return key;
}

}  // namespace docpeek
