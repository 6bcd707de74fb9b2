/*
 * Answers mouse driver calls from the shared ScreenState: input handling fills in position,
 * buttons and wheel steps, and the functions here read, take or limit them. Changes to the cursor
 * only mark the screen dirty; the terminal backend draws them at its next poll. Buttons read as 0
 * until mouse_present is set, which mouse_reset does when the screen is open.
 */
#include "dos/screen/mouse.h"

#include "dos/screen/screen_state.h"

namespace dos {
namespace {

// The cursor's new look is drawn with the next screen change or input
// poll, so that hiding it around a write and showing it again does not
// make the cell flicker.
void redraw() { screen_state().dirty = true; }

}  // namespace

bool mouse_reset(std::uint16_t* buttons_ret) {
  ScreenState& s = screen_state();
  s.mouse_present = s.open;
  s.mouse_counter = -1;
  // Divides before multiplying, so the position is a cell's corner: 25 rows give 25 / 2 * 8 = 96.
  s.mouse_x = VIDEO_COLUMNS / 2 * 8;
  s.mouse_y = s.rows / 2 * 8;
  s.screen_mask = 0xFFFF;
  s.cursor_mask = 0x7700;
  s.min_y = 0;
  s.max_y = s.rows * 8 - 1;
  if (buttons_ret) *buttons_ret = 2;
  redraw();
  return s.mouse_present;
}

void mouse_show() {
  ScreenState& s = screen_state();
  // Stops at 0, so surplus shows do not add up and one hide still hides.
  if (s.mouse_counter < 0) ++s.mouse_counter;
  redraw();
}

void mouse_hide() {
  ScreenState& s = screen_state();
  --s.mouse_counter;
  redraw();
}

void mouse_get_state(std::uint16_t* x_ret, std::uint16_t* y_ret, std::uint16_t* buttons_ret) {
  ScreenState& s = screen_state();
  if (x_ret) *x_ret = static_cast<std::uint16_t>(s.mouse_x);
  if (y_ret) *y_ret = static_cast<std::uint16_t>(s.mouse_y);
  if (buttons_ret) *buttons_ret = s.mouse_present ? static_cast<std::uint16_t>(s.mouse_buttons | s.mouse_latched) : 0;
  // A click made and released between two queries is thus reported once.
  s.mouse_latched = 0;
}

void mouse_set_vertical_range(std::uint16_t min_y, std::uint16_t max_y) {
  ScreenState& s = screen_state();
  if (min_y > max_y) {
    std::uint16_t t = min_y;
    min_y = max_y;
    max_y = t;
  }
  s.min_y = min_y;
  s.max_y = max_y;
  if (s.mouse_y < s.min_y) s.mouse_y = s.min_y / 8 * 8;
  // Rounds down to the cell's top: a limit of 199 gives 192, row 24.
  if (s.mouse_y > s.max_y) s.mouse_y = s.max_y / 8 * 8;
  redraw();
}

void mouse_set_text_cursor(std::uint16_t screen_mask, std::uint16_t cursor_mask) {
  ScreenState& s = screen_state();
  s.screen_mask = screen_mask;
  s.cursor_mask = cursor_mask;
  redraw();
}

int mouse_take_wheel() {
  ScreenState& s = screen_state();
  const int steps = s.wheel;
  s.wheel = 0;
  return steps;
}

int mouse_show_counter() { return screen_state().mouse_counter; }

}  // namespace dos
