// Test-only: the in-memory screen backend. The screen lives in memory,
// keys and mouse actions come from a script, and the screen can be read
// back as text and attributes, including the mouse cursor as drawn.
//
// Script items are taken one by one whenever the keyboard is polled or
// input is waited for: a key goes into the BIOS key buffer, a mouse action
// changes the driver's position and buttons, a resize changes the screen's
// size as a terminal's would, an elapse moves the screen's clock. When the
// script is empty, polling gets Esc (and counts an overrun), so that a
// test waiting for a missing key ends.
#pragma once
#include <cstdint>
#include <string>

namespace dos {

// Selects the memory backend for the next video_open (closing an open
// screen first) with `rows` rows (clamped to 25-50), and clears the script,
// the screen (blanks in 07), the cursor and the mouse. The display kind is
// given here instead of by the environment.
void use_memory_screen(int rows = 25, std::uint8_t display_kind = 0);

// Goes back to the terminal backend for the next video_open.
void use_terminal_screen();

// Queues a BIOS key word (scan << 8 | ASCII).
void script_key(std::uint16_t bios_word);

// Queues a mouse action at a cell with the buttons held afterwards
// (0 = all released, 1 left, 2 right, 3 both).
void script_mouse(int column, int row, std::uint16_t buttons);

// Queues a click: press with `buttons` at the cell, then release.
void script_click(int column, int row, std::uint16_t buttons = 1);

// Queues terminal input bytes, decoded as the terminal backend would.
void script_bytes(const std::string& bytes);

// Queues wheel steps: negative up, positive down (mouse_take_wheel).
void script_wheel(int steps);

// Queues a change of the terminal's size to `columns` x `rows`. From 80x25
// up the screen takes the new height (clamped to 50) and reports a size
// change; below it the screen shows its "too small" line and drops input
// until a later resize makes it large enough.
void script_resize(int columns, int rows);

// Resizes at once, as if the terminal had changed size before the next
// poll (same rules as script_resize).
void resize_memory_screen(int columns, int rows);

// Queues the passing of `ms` milliseconds on the screen's clock
// (monotonic_ms). A wait with a timeout uses up to its timeout of it and
// times out; a wait without limit uses all of it; the idle interrupt up to
// its moment (10 ms); a poll (bios_key_available) none, so that it finds
// nothing until the time has passed.
void script_elapse(int ms);

// Queues a snapshot: when the script reaches it, the screen as drawn
// (mouse cursor included) is copied aside; it is no input of its own. The
// last snapshot can be read back after the call that waited has returned.
void script_snapshot();
int snapshot_count();
std::string snapshot_row_text(int row);
std::uint16_t snapshot_cell(int column, int row);

// Script items left, and polls that found the script empty.
int script_pending();
int script_overruns();

// A row as the cells' characters (code page 437 bytes, 80 of them).
std::string screen_row_text(int row);

// A row as last drawn (code page 437 bytes, 80 of them): the cells, or the
// "too small" line while the screen is too small.
std::string screen_drawn_row_text(int row);

// A cell as stored in video memory (character low, attribute high), and
// as last drawn by the backend (with the mouse cursor applied).
std::uint16_t screen_cell(int column, int row);
std::uint16_t screen_drawn_cell(int column, int row);

// Times the program has asked the screen for input (polls, waits and idle
// interrupts) since use_memory_screen: a loop that sleeps until input asks
// once per input, one that polls asks again and again.
int screen_input_requests();

// Number of change reports (FFh) and bells so far.
int screen_update_count();
int screen_beep_count();

}  // namespace dos
