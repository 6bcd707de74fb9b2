#include "docpeek/toolkit/mouse.h"

#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/screen.h"
#include "docpeek/toolkit/toolkit_state.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/mouse.h"

namespace docpeek {
namespace {

MouseState& state() { return toolkit_state().mouse; }

// Sleeps until input comes. Wheel steps have no use in a box and are
// dropped; a size change is kept for the program after the box (either
// would end every wait at once).
void sleep_for_input() {
  (void)dos::mouse_take_wheel();
  hold_screen_size_change();
  (void)dos::wait_for_input(-1);
}

// Waits for the next input (mouse reports arrive with the keyboard's).
void pump() { sleep_for_input(); }

}  // namespace

bool mouse_reset() {
  MouseState& m = state();
  m = MouseState();
  m.present = dos::mouse_reset();
  if (!m.present) return false;
  dos::mouse_set_text_cursor(MOUSE_SCREEN_MASK, MOUSE_CURSOR_MASK);
  m.show_counter = 0;
  const VideoState& v = video_state();
  if (v.ega && v.rows > 25) dos::mouse_set_vertical_range(0, static_cast<std::uint16_t>(v.rows * 8 - 1));
  return true;
}

void mouse_take_over(bool present, bool swap, int show_counter) {
  MouseState& m = state();
  m.present = present;
  m.swap = swap;
  m.show_counter = show_counter;
}

const MouseState& mouse_state_record() { return state(); }

void mouse_show() {
  MouseState& m = state();
  if (!m.present) return;
  if (++m.show_counter == 1) dos::mouse_show();
}

void mouse_hide() {
  MouseState& m = state();
  if (!m.present) return;
  if (--m.show_counter == 0) dos::mouse_hide();
}

void mouse_state(int* column_ret, int* row_ret, int* buttons_ret) {
  const MouseState& m = state();
  if (!m.present) {
    *column_ret = *row_ret = *buttons_ret = 0;
    return;
  }
  std::uint16_t x, y, b;
  dos::mouse_get_state(&x, &y, &b);
  int buttons = b & 3;
  if (m.swap && (buttons == 1 || buttons == 2)) buttons ^= 3;
  *column_ret = x / 8;
  *row_ret = y / 8;
  *buttons_ret = buttons;
}

void mouse_wait_release() {
  if (!state().present) return;
  // The first reading may hold a press already released (the driver
  // keeps it for one query); the second says what is held now, and only
  // then is there a release to wait for.
  int c, r, b;
  mouse_state(&c, &r, &b);
  for (mouse_state(&c, &r, &b); b != 0; mouse_state(&c, &r, &b)) pump();
}

int wait_input(MouseClick* click_ret) {
  flush_output();
  mouse_show();
  int result = 0;
  for (;;) {
    if (key_available()) {
      result = read_key();
      break;
    }
    int column, row, buttons;
    mouse_state(&column, &row, &buttons);
    if (buttons == 0) {
      sleep_for_input();
      continue;
    }
    // Follow the press to its release: a second button joining makes it
    // the both-buttons gesture.
    int seen = buttons;
    bool cross = false;
    // The reading that found the press may hold one already released;
    // each next reading says what is held now, and the wait for more
    // input comes only while a button is (with the x shown from the moment
    // both are).
    for (;;) {
      seen |= buttons;
      if (seen == BUTTONS_BOTH && !cross) {
        dos::mouse_set_text_cursor(MOUSE_BOTH_SCREEN_MASK, MOUSE_BOTH_CURSOR_MASK);
        cross = true;
      }
      if (buttons == 0) break;
      int c, r;
      mouse_state(&c, &r, &buttons);
      if (buttons != 0 && (seen | buttons) == seen) pump();
    }
    if (cross) dos::mouse_set_text_cursor(MOUSE_SCREEN_MASK, MOUSE_CURSOR_MASK);
    if (seen == BUTTONS_BOTH) {
      result = KEY_ESC;
    } else {
      if (click_ret) *click_ret = MouseClick{column, row, seen};
      result = INPUT_CLICK;
    }
    break;
  }
  mouse_hide();
  return result;
}

}  // namespace docpeek
