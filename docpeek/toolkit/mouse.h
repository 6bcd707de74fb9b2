// The mouse as the toolkit uses it: presence, swap flag, its own show
// counter over the driver's, the state in cells, and waiting for input in
// boxes and menus (a key, a click, or both buttons as Esc).
#pragma once
#include <cstdint>

namespace docpeek {

constexpr int BUTTONS_NONE = 0;
constexpr int BUTTONS_LEFT = 1;
constexpr int BUTTONS_RIGHT = 2;
constexpr int BUTTONS_BOTH = 3;

// Text cursor masks: the normal inverted cell, and the "x" shown while
// both buttons are held.
constexpr std::uint16_t MOUSE_SCREEN_MASK = 0xFFFF;
constexpr std::uint16_t MOUSE_CURSOR_MASK = 0x7700;
constexpr std::uint16_t MOUSE_BOTH_SCREEN_MASK = 0x7F00;
constexpr std::uint16_t MOUSE_BOTH_CURSOR_MASK = 0x7778;

// A held button repeats its action as a held key does: once at the press,
// again after the delay, then at the rate (the monotonic clock of
// dos/screen/keyboard.h decides, not how often input is polled).
constexpr int MOUSE_REPEAT_DELAY_MS = 250;
constexpr int MOUSE_REPEAT_RATE_MS = 50;

struct MouseState {
  bool present = false;
  bool swap = false;     // buttons 1 and 2 exchanged
  int show_counter = 0;  // cursor visible while 1 or more
};

// Resets the driver (33h/00h). If present: installs the inverting text
// cursor, counter := 0, and on an EGA/VGA with more than 25 rows limits
// the vertical range to rows * 8 - 1. Returns whether a mouse is present.
bool mouse_reset();

// Takes over a host's mouse state (launch block): present, swap, counter.
void mouse_take_over(bool present, bool swap, int show_counter);

const MouseState& mouse_state_record();

// Counter + 1, showing the cursor when it reaches 1; counter - 1, hiding
// it at 0. Nothing without a mouse.
void mouse_show();
void mouse_hide();

// Current cell and buttons (0 none, 1 left, 2 right, 3 both; swapped with
// the swap flag). All zero without a mouse.
void mouse_state(int* column_ret, int* row_ret, int* buttons_ret);

// Waits until no button is held.
void mouse_wait_release();

// What wait_input returns for a click of one button; its cell and button
// are in *click_ret.
constexpr int INPUT_CLICK = -1;

struct MouseClick {
  int column = 0;
  int row = 0;
  int buttons = 0;   // 1 or 2
};

// Waits for a key or a mouse button. Returns a key code, INPUT_CLICK for a
// click of one button (taken at its press, completed at its release), or
// Esc when both buttons were pressed together (while both are held the
// cursor shows "x"; the normal cursor returns on release). Output is
// flushed and the mouse cursor shown while waiting.
int wait_input(MouseClick* click_ret);

}  // namespace docpeek
