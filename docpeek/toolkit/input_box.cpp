// input_box: a box with one text field and optional buttons.
#include <cstring>

#include "docpeek/toolkit/box.h"
#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/toolkit/text_field.h"
#include "dos/screen/video.h"

namespace docpeek {
namespace {

// Focus is a button's index from 0, or this value for the text field.
constexpr int FOCUS_FIELD = -1;

bool is_focus_key(int key) {
  return key == KEY_TAB || key == KEY_SHIFT_TAB || key == KEY_UP || key == KEY_DOWN || key == KEY_PGUP ||
         key == KEY_PGDN;
}

// Left matters here just when a button has the focus; in the field it is no focus key and goes to
// field_key.
bool is_backward(int key) { return key == KEY_SHIFT_TAB || key == KEY_UP || key == KEY_PGUP || key == KEY_LEFT; }

}  // namespace

// Edits a working copy in `field` and writes it to the caller's buffer just for KEY_ENTER, so
// cancelling leaves the argument untouched.
int input_box(const BoxRecord& record, const BoxArg* args, int arg_count) {
  Box box;
  if (open_box(&box, record, args, arg_count) != 0) return KEY_ESC;
  if (box.field_row < 0 || box.field_arg < 0 || box.field_arg >= arg_count || !args[box.field_arg].field) {
    close_box(&box);
    return KEY_ESC;
  }
  const BoxArg& arg = args[box.field_arg];  // its buffer is the caller's to edit
  TextField field;
  // One byte of the buffer is held back for the ending zero.
  field_start(&field, arg.field, arg.field_capacity - 1, box.field_width);
  std::uint16_t old_shape = cursor_shape();
  set_cursor_shape(dos::CURSOR_SHAPE_NORMAL);
  const ColourSet& set = current_colours();
  int focus = FOCUS_FIELD;
  int result = KEY_ESC;
  // open_box draws the first button selected, but the field has the focus at the start.
  if (box.button_count > 0) draw_box_buttons(box, record, -1);
  for (;;) {
    field_draw(field, box.field_column, box.field_row, set.highlight);
    // Done after field_draw so that the cursor ends up on the focused button, one column in from
    // its left edge.
    if (focus != FOCUS_FIELD) go_to(box.button_column[focus] + 1, box.button_row);
    MouseClick click;
    int key = wait_input(&click);
    if (key == INPUT_CLICK) {
      if (click.row == box.field_row && click.column >= box.field_column &&
          click.column < box.field_column + box.field_width) {
        field_click(&field, click.column - box.field_column);
        if (focus != FOCUS_FIELD) draw_box_buttons(box, record, -1);
        focus = FOCUS_FIELD;
        continue;
      }
      int chosen = -1;
      for (int b = 0; b < box.button_count; ++b)
        if (click.row == box.button_row && click.column >= box.button_column[b] &&
            click.column < box.button_column[b] + box.button_width[b])
          chosen = b;
      if (chosen < 0) continue;
      result = chosen == 0 ? KEY_ENTER : KEY_ESC;
      break;
    }
    if (key == KEY_ESC || key == KEY_F10) {
      result = KEY_ESC;
      break;
    }
    if (focus == FOCUS_FIELD) {
      if (key == KEY_ENTER) {
        result = KEY_ENTER;
        break;
      }
      if (is_focus_key(key)) {
        if (box.button_count == 0) continue;  // the field is the box's only stop
        focus = is_backward(key) ? box.button_count - 1 : 0;
        draw_box_buttons(box, record, focus);
        continue;
      }
      if (field_key(&field, key) == FIELD_REJECTED) beep();
      continue;
    }
    // Focus on a button.
    if (key == KEY_ENTER) {
      result = focus == 0 ? KEY_ENTER : KEY_ESC;
      break;
    }
    if (is_focus_key(key) || key == KEY_LEFT || key == KEY_RIGHT) {
      // Field and buttons form a ring: with two buttons, forward from button 1 gives 2 and
      // backward from button 0 gives -1; both are out of range and lead back to the field.
      int next = focus + (is_backward(key) ? -1 : 1);
      focus = next < 0 || next >= box.button_count ? FOCUS_FIELD : next;
      draw_box_buttons(box, record, focus == FOCUS_FIELD ? -1 : focus);
    }
  }
  if (result == KEY_ENTER) {
    // The extra byte is the ending zero; the limit given to field_start leaves room for it in the
    // caller's buffer.
    std::memcpy(arg.field, field.text, field.length + 1);
  }
  set_cursor_shape(old_shape);
  close_box(&box);
  return result;
}

}  // namespace docpeek
