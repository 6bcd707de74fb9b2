/*
 * Implements the text screen services on one shared ScreenState, leaving opening, drawing, the
 * bell and closing to the backend that state points to. Input and terminal size changes enter
 * through apply_input and apply_terminal_size, which update keys, mouse, wheel and row count for
 * later calls to read. Services that change cells or the cursor finish with the backend's draw,
 * which runs only while the screen is open. Code that writes cells through the video_memory
 * pointer must call video_update itself. Cells and cursor are not reset by video_open;
 * video_set_mode does that.
 */
#include "dos/screen/video.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "dos/interrupt.h"
#include "dos/screen/screen_state.h"

namespace dos {
namespace {

constexpr std::uint16_t BLANK = 0x0720;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

ScreenState& screen_state() {
  static ScreenState state;
  return state;
}

// Blanks the whole array, rows below the visible height included, and draws nothing, so
// video_set_mode follows it with video_update.
void clear_cells() {
  ScreenState& s = screen_state();
  std::fill(std::begin(s.cells), std::end(s.cells), BLANK);
}

void push_key_word(std::uint16_t word) {
  ScreenState& s = screen_state();
  // A full buffer drops the new key and keeps the older ones.
  if (s.key_count == KEY_BUFFER_SIZE) return;
  // The write slot is derived from the oldest key's index plus the count: head 3 and count 2 give
  // slot 5 before wrapping.
  s.keys[(s.key_head + s.key_count) % KEY_BUFFER_SIZE] = word;
  ++s.key_count;
}

void apply_input(const InputEvent& event) {
  ScreenState& s = screen_state();
  switch (event.kind) {
    case INPUT_KEY:
      push_key_word(event.key);
      break;
    case INPUT_MOUSE:
      s.mouse_x = clamp(event.column, 0, VIDEO_COLUMNS - 1) * 8;
      // The row is limited in driver units, 8 per cell, so that the range min_y to max_y applies,
      // then rounded down to a cell. On 25 rows, row 30 gives 240, is limited to 199 and becomes
      // 192, which is row 24.
      s.mouse_y = clamp(event.row * 8, s.min_y, s.max_y) / 8 * 8;
      if (event.button != 0) {
        if (event.pressed) {
          // A press that is released before the next query still counts once.
          s.mouse_buttons = static_cast<std::uint16_t>(s.mouse_buttons | event.button);
          s.mouse_latched = static_cast<std::uint16_t>(s.mouse_latched | event.button);
        }
        else {
          s.mouse_buttons = static_cast<std::uint16_t>(s.mouse_buttons & ~event.button);
        }
      }
      break;
    case INPUT_BREAK: {
      // The 1Bh handler runs when one is installed (it replaces DOS's,
      // which would only mark Ctrl-Break for the next DOS call).
      KeyBreakHandler handler = set_key_break_handler(nullptr);
      // The current handler can only be learned by swapping it out, so it is put back before it
      // runs and stays installed for the next break.
      set_key_break_handler(handler);
      if (handler)
        handler();
      else
        raise_break();
      break;
    }
    case INPUT_WHEEL:
      // Steps add up until they are taken, so opposite turns cancel out.
      s.wheel += event.wheel;
      break;
    case INPUT_NONE:
      break;
  }
}

void apply_terminal_size(int columns, int rows) {
  ScreenState& s = screen_state();
  s.terminal_columns = columns;
  s.terminal_rows = rows;
  // Rows, cells and cursor stay as they are, and no size change is reported until the terminal is
  // large enough again.
  if (columns < VIDEO_COLUMNS || rows < VIDEO_MIN_ROWS) {
    s.too_small = true;
    return;
  }
  const int new_rows = clamp(rows, VIDEO_MIN_ROWS, VIDEO_MAX_ROWS);
  // Leaving the too-small state counts as a change even at the same height: going from 25 rows to
  // 20 and back to 25 reports one.
  const bool changed = s.too_small || new_rows != s.rows;
  s.too_small = false;
  if (!changed) return;
  // Rows coming into view may still hold cells from when the screen was taller. Growing from 25 to
  // 30 rows blanks cells 2000 to 2399.
  if (new_rows > s.rows)
    std::fill(&s.cells[s.rows * VIDEO_COLUMNS], &s.cells[new_rows * VIDEO_COLUMNS], BLANK);
  s.rows = new_rows;
  // The driver's range follows the screen, as after a mode set.
  s.min_y = 0;
  s.max_y = s.rows * 8 - 1;
  if (s.mouse_y > s.max_y) s.mouse_y = s.max_y / 8 * 8;
  if (s.cursor_row >= s.rows) s.cursor_row = s.rows - 1;
  s.size_changed = true;
}

// Writes the message to `out`, which needs room for 81 bytes, and returns its length without the
// final zero. The text is cut to the terminal's width: at 30x20 its 40 characters become 30.
int too_small_text(int columns, int rows, char* out) {
  int n = std::snprintf(out, VIDEO_COLUMNS + 1, "Terminal %dx%d is too small: needs %dx%d", columns, rows,
                        VIDEO_COLUMNS, VIDEO_MIN_ROWS);
  // snprintf returns the length the full text would have, or a negative value on failure, so both
  // ends are limited before it is used as an index.
  if (n < 0) n = 0;
  if (n > VIDEO_COLUMNS) n = VIDEO_COLUMNS;
  if (columns >= 0 && n > columns) n = columns;
  out[n] = 0;
  return n;
}

// Gives the cell with the mouse cursor applied, leaving video memory unchanged. The cursor shows
// while its counter is 0 or more: with masks 77FF and 7700, cell 0741 becomes 7041. Column and row
// are not checked here.
std::uint16_t shown_cell(int column, int row) {
  const ScreenState& s = screen_state();
  std::uint16_t cell = s.cells[row * VIDEO_COLUMNS + column];
  if (s.mouse_present && s.mouse_counter >= 0 && s.mouse_x / 8 == column && s.mouse_y / 8 == row)
    cell = static_cast<std::uint16_t>((cell & s.screen_mask) ^ s.cursor_mask);
  return cell;
}

Error video_open() {
  ScreenState& s = screen_state();
  if (s.open) return DOS_OK;
  int rows = VIDEO_MIN_ROWS;
  DisplayKind kind = DISPLAY_COLOUR;
  // The backend gets defaults it may overwrite; on an error the state below is left untouched.
  Error err = s.backend->open(&rows, &kind);
  if (err != DOS_OK) return err;
  s.open = true;
  s.rows = clamp(rows, VIDEO_MIN_ROWS, VIDEO_MAX_ROWS);
  s.kind = kind;
  s.mode = kind == DISPLAY_MONO ? VIDEO_MODE_MONO80 : kind == DISPLAY_BW ? VIDEO_MODE_BW80 : VIDEO_MODE_COLOUR80;
  s.min_y = 0;
  s.max_y = s.rows * 8 - 1;
  s.key_head = s.key_count = 0;
  s.size_changed = false;
  s.too_small = false;
  s.terminal_columns = VIDEO_COLUMNS;
  s.terminal_rows = s.rows;
  s.wheel = 0;
  s.backend->draw();
  return DOS_OK;
}

void video_close() {
  ScreenState& s = screen_state();
  if (!s.open) return;
  // Cleared before the backend closes, so a nested call returns at once.
  s.open = false;
  s.backend->close();
}

bool video_is_open() { return screen_state().open; }

int video_rows() { return screen_state().rows; }

bool video_take_size_change() {
  ScreenState& s = screen_state();
  const bool changed = s.size_changed;
  s.size_changed = false;
  return changed;
}

std::uint16_t* video_memory() { return screen_state().cells; }

std::uint8_t video_get_mode(std::uint8_t* columns_ret, std::uint8_t* page_ret) {
  if (columns_ret) *columns_ret = VIDEO_COLUMNS;
  if (page_ret) *page_ret = 0;
  return screen_state().mode;
}

void video_set_mode(std::uint8_t mode) {
  ScreenState& s = screen_state();
  // An unsupported mode leaves the current one in place, but the screen and cursor are still
  // reset.
  if (mode == VIDEO_MODE_BW80 || mode == VIDEO_MODE_COLOUR80 || mode == VIDEO_MODE_MONO80) s.mode = mode;
  clear_cells();
  s.cursor_column = s.cursor_row = 0;
  s.cursor_shape = CURSOR_SHAPE_NORMAL;
  video_update();
}

void video_set_cursor(int column, int row) {
  ScreenState& s = screen_state();
  s.cursor_column = clamp(column, 0, VIDEO_COLUMNS - 1);
  s.cursor_row = clamp(row, 0, s.rows - 1);
  if (s.open) s.backend->draw();
}

void video_get_cursor(int* column_ret, int* row_ret, std::uint16_t* shape_ret) {
  const ScreenState& s = screen_state();
  if (column_ret) *column_ret = s.cursor_column;
  if (row_ret) *row_ret = s.cursor_row;
  if (shape_ret) *shape_ret = s.cursor_shape;
}

std::uint16_t video_crtc_cursor_address() {
  const ScreenState& s = screen_state();
  return static_cast<std::uint16_t>(s.cursor_row * VIDEO_COLUMNS + s.cursor_column);
}

void video_set_crtc_cursor_address(std::uint16_t address) {
  // Address 170 gives column 10, row 2; an address past the last row ends on the last row through
  // the clamp.
  video_set_cursor(address % VIDEO_COLUMNS, address / VIDEO_COLUMNS);
}

void video_set_cursor_shape(std::uint16_t shape) {
  ScreenState& s = screen_state();
  s.cursor_shape = shape;
  if (s.open) s.backend->draw();
}

namespace {

void scroll(bool up, int lines, int left, int top, int right, int bottom, std::uint8_t attribute) {
  ScreenState& s = screen_state();
  left = clamp(left, 0, VIDEO_COLUMNS - 1);
  right = clamp(right, 0, VIDEO_COLUMNS - 1);
  top = clamp(top, 0, s.rows - 1);
  bottom = clamp(bottom, 0, s.rows - 1);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  // Using the full height makes the copy loops below run zero times, so the whole window is
  // blanked.
  if (lines <= 0 || lines > height) lines = height;
  int width = right - left + 1;
  std::uint16_t blank = static_cast<std::uint16_t>(attribute << 8 | 0x20);
  if (up) {
    // Going from the top down reads each source row before it is overwritten. For rows 5 to 9 and
    // 2 lines, rows 7, 8 and 9 move to 5, 6 and 7, then 8 and 9 are blanked.
    for (int r = top; r + lines <= bottom; ++r)
      std::memmove(&s.cells[r * VIDEO_COLUMNS + left], &s.cells[(r + lines) * VIDEO_COLUMNS + left],
                   width * sizeof(std::uint16_t));
    for (int r = bottom - lines + 1; r <= bottom; ++r)
      std::fill_n(&s.cells[r * VIDEO_COLUMNS + left], width, blank);
  } else {
    // Scrolling down needs the opposite order, from the bottom up, for the same reason.
    for (int r = bottom; r - lines >= top; --r)
      std::memmove(&s.cells[r * VIDEO_COLUMNS + left], &s.cells[(r - lines) * VIDEO_COLUMNS + left],
                   width * sizeof(std::uint16_t));
    for (int r = top; r < top + lines; ++r)
      std::fill_n(&s.cells[r * VIDEO_COLUMNS + left], width, blank);
  }
  video_update();
}

}  // namespace

void video_scroll_up(int lines, int left, int top, int right, int bottom, std::uint8_t attribute) {
  scroll(true, lines, left, top, right, bottom, attribute);
}

void video_scroll_down(int lines, int left, int top, int right, int bottom, std::uint8_t attribute) {
  scroll(false, lines, left, top, right, bottom, attribute);
}

bool video_ega_present() { return true; }

int video_ega_rows() { return screen_state().rows; }

std::uint16_t video_shadow_buffer(std::uint16_t segment) {
  (void)segment;
  return VIDEO_SEGMENT_SHADOW;
}

void video_update() {
  ScreenState& s = screen_state();
  // Counted even while the screen is closed; scrolling and mode setting count too, as they end
  // here.
  ++s.update_count;
  if (s.open) s.backend->draw();
}

void video_beep() {
  ScreenState& s = screen_state();
  ++s.beep_count;
  if (s.open) s.backend->beep();
}

std::uint16_t equipment_word() {
  // Bit 0 (disk drives present) and two drives' worth of bits, as a PC says.
  std::uint16_t base = 0x0041;
  // Gives 0071 for monochrome and 0061 otherwise, black and white included.
  return static_cast<std::uint16_t>(base | (display_kind() == DISPLAY_MONO ? EQUIPMENT_VIDEO_MONO80
                                                                            : EQUIPMENT_VIDEO_COLOUR80));
}

DisplayKind display_kind() {
  ScreenState& s = screen_state();
  // An open screen or the memory backend has a settled kind; the environment is consulted only
  // before the terminal opens. There DOS_DISPLAY goes first, an unrecognised value falls through
  // to NO_COLOR, and an empty NO_COLOR counts as unset.
  if (s.open || s.backend == &MEMORY_BACKEND) return s.kind;
  const char* d = std::getenv("DOS_DISPLAY");
  if (d && std::strcmp(d, "mono") == 0) return DISPLAY_MONO;
  if (d && std::strcmp(d, "bw") == 0) return DISPLAY_BW;
  const char* nc = std::getenv("NO_COLOR");
  if (nc && nc[0] != 0) return DISPLAY_BW;
  return DISPLAY_COLOUR;
}

}  // namespace dos
