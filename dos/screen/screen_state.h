// Internal: the state that the screen services share with their two
// backends (terminal and memory), and the backend record that is chosen
// once when the screen opens.
#pragma once
#include <cstdint>

#include "dos/error.h"
#include "dos/key_decode.h"
#include "dos/screen/video.h"

namespace dos {

// Operations of a backend, chosen without virtual calls.
struct ScreenBackend {
  // Takes the screen; *rows_ret := rows (25-50); *kind_ret := display kind.
  Error (*open)(int* rows_ret, DisplayKind* kind_ret);
  void (*close)();
  // Draws the cells that changed (the mouse cursor applied) and the cursor.
  void (*draw)();
  // Reads pending input for at most timeout_ms (-1: until something
  // comes) and feeds it to apply_input. Returns whether anything came.
  // A signal or a size change ends the wait too (true).
  bool (*poll)(int timeout_ms);
  void (*beep)();
  // Milliseconds of the backend's monotonic clock.
  std::uint64_t (*clock)();
  // Gives up the processor for about `ms` milliseconds (input that comes
  // meanwhile is read as by poll).
  void (*idle)(int ms);
};

extern const ScreenBackend TERMINAL_BACKEND;
extern const ScreenBackend MEMORY_BACKEND;

constexpr int KEY_BUFFER_SIZE = 16;

struct ScreenState {
  const ScreenBackend* backend = &TERMINAL_BACKEND;
  bool open = false;
  int rows = VIDEO_MIN_ROWS;
  DisplayKind kind = DISPLAY_COLOUR;
  std::uint8_t mode = VIDEO_MODE_COLOUR80;
  std::uint16_t cells[VIDEO_COLUMNS * VIDEO_MAX_ROWS] = {};
  int cursor_column = 0, cursor_row = 0;
  std::uint16_t cursor_shape = CURSOR_SHAPE_NORMAL;

  std::uint16_t keys[KEY_BUFFER_SIZE] = {};
  int key_head = 0, key_count = 0;

  // Mouse driver.
  bool mouse_present = false;
  int mouse_counter = -1;
  int mouse_x = 0, mouse_y = 0;  // pixels
  std::uint16_t mouse_buttons = 0;
  std::uint16_t mouse_latched = 0;  // pressed since the last state query
  std::uint16_t screen_mask = 0xFFFF, cursor_mask = 0x7700;
  int min_y = 0, max_y = VIDEO_MIN_ROWS * 8 - 1;

  bool size_changed = false;  // not yet taken by video_take_size_change
  bool too_small = false;     // the terminal is below 80x25: the line shows
  int terminal_columns = VIDEO_COLUMNS, terminal_rows = VIDEO_MIN_ROWS;
  int wheel = 0;              // steps not yet taken by mouse_take_wheel

  bool dirty = false;  // the mouse cursor changed: draw at the next poll
  int update_count = 0;
  int input_requests = 0;  // calls of the backend's poll and idle
  int beep_count = 0;
};

ScreenState& screen_state();

// Feeds one decoded event into the key buffer, the mouse or Ctrl-Break.
void apply_input(const InputEvent& event);

// Adds a key word to the buffer (dropped when full, as the BIOS does).
void push_key_word(std::uint16_t word);

// A cell as the backend should show it: the mouse cursor applied.
std::uint16_t shown_cell(int column, int row);

// Blanks every cell in attribute 07.
void clear_cells();

// The terminal is now `columns` x `rows`. From 80x25 up the screen takes
// the height (clamped to 25-50; new rows blank), keeps the mouse and the
// cursor inside and notes a size change when the rows differ or the
// screen was too small; below it the screen is too small (too_small set,
// cells untouched). The backend draws everything again either way.
void apply_terminal_size(int columns, int rows);

// The line shown while the terminal is too small, cut to `columns`
// (zero-ended in out, which holds at least 81 bytes); returns its length.
int too_small_text(int columns, int rows, char* out);

}  // namespace dos
