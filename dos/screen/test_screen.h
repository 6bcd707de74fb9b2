// Test-only: the in-memory screen backend. The screen lives in memory,
// keys and mouse actions come from a script, and the screen can be read
// back as text and attributes, including the mouse cursor as drawn.
//
// Script items are taken one by one whenever the keyboard is polled: a key
// goes into the BIOS key buffer, a mouse action changes the driver's
// position and buttons. When the script is empty, polling gets Esc (and
// counts an overrun), so that a test waiting for a missing key ends.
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

// A cell as stored in video memory (character low, attribute high), and
// as last drawn by the backend (with the mouse cursor applied).
std::uint16_t screen_cell(int column, int row);
std::uint16_t screen_drawn_cell(int column, int row);

// Number of change reports (FFh) and bells so far.
int screen_update_count();
int screen_beep_count();

}  // namespace dos
