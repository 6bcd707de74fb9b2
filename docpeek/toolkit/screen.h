// The toolkit's video: start-up, the row buffer, output at the cursor,
// scrolling, clearing and saving areas.
//
// Output collects characters in an 80-cell row buffer at the cursor; the
// buffer is flushed to video memory (with the mouse cursor hidden, and the
// change reported) before any cursor move, scroll, key read or screen
// read, and then the cursor stands after the written cells.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/error.h"

namespace docpeek {

constexpr int SCREEN_COLUMNS = 80;
constexpr int TAB_WIDTH = 8;

struct VideoState {
  std::uint16_t segment = 0xB800;   // B000 for a monochrome start-up mode
  int rows = 25;                    // 25, or the EGA/VGA row count up to 50
  std::uint16_t page_offset = 0;    // byte offset of the active page
  bool snow = false;                // wait for retrace before each word
  bool shadow = false;              // shadow buffer in use: report changes
  bool ega = false;
};

// The output state: the video set-up, the cursor and the row buffer of
// cells collected at it (part of the toolkit's record, toolkit_state.h).
struct ScreenOutput {
  VideoState video;
  int column = 0, row = 0;             // cursor
  std::uint16_t buffer[SCREEN_COLUMNS] = {};
  int count = 0;                       // cells collected from (column, row)
  bool size_changed = false;           // taken from the layer, not yet by the program
};

// Opens the host screen and sets up the video state as the adapter
// reports it: segment, rows, snow avoidance, shadow buffer. Current
// attribute := normal of the current set. Errors of dos::video_open.
[[nodiscard]] dos::Error video_start();

// Closes the host screen (the terminal gets its own screen back).
void video_stop();

// The video state; its rows, like screen_rows(), follow the terminal's
// height while the screen is open.
const VideoState& video_state();
int screen_rows();

// True once after each change of the screen's size (see dos/screen/video.h):
// the caller lays out again for screen_rows() and repaints everything.
bool take_screen_size_change();

// Takes a size change from the layer and keeps it for
// take_screen_size_change: a wait inside a box, which cannot lay out
// again, leaves it to the program and can still sleep.
void hold_screen_size_change();

// Whether snow avoidance is needed for a CGA: not with an EGA/VGA, not on
// a machine whose ROM names "COMPAQ" in its first 256 bytes at F000:E000
// or whose model byte is FDh.
bool snow_needed(bool ega, const std::uint8_t* rom_e000, std::size_t rom_len, std::uint8_t model_byte);

// Writes any collected output to video memory now.
void flush_output();

// Moves the cursor (after a flush); rows beyond the last are clamped.
void go_to(int column, int row);
int cursor_column();
int cursor_row();

// Writes one character at the cursor in the current attribute. CR goes to
// column 0, LF to the next row (scrolling up at the last row), TAB writes
// blanks to the next multiple of 8, BEL is ignored; others are glyphs.
void put_char(std::uint8_t ch);

// put_char for each byte of a zero-ended string.
void put_string(const char* text);

// Writes a document line: skips its first `skip` columns (TAB expanded to
// the next multiple of 8), writes at most `width` columns, fills the rest
// with blanks; every other byte is its glyph. A zero byte ends the line.
// Returns the part of the line after what was written.
const char* put_field(const char* text, int skip, int width);

// `n` copies of a byte as its glyph; n blanks.
void put_repeat(std::uint8_t ch, int n);
void put_blanks(int n);

// An unsigned number in decimal without padding.
void put_number(unsigned n);

// A 32-bit value right-aligned in `width` columns with `separator`
// between thousands (0 for none); `width` "?" when it does not fit.
void put_long(std::uint32_t value, int width, char separator);

// Blanks the rectangle (inclusive corners) in the current attribute.
void clear_area(int left, int top, int right, int bottom);

// Scrolls the rectangle up or down by n rows (BIOS 06h/07h); new rows are
// blank in the current attribute.
void scroll_up(int n, int left, int top, int right, int bottom);
void scroll_down(int n, int left, int top, int right, int bottom);

// Blanks from the cursor to the end of its row (cursor stays).
void clear_to_end_of_row();

// Copies the rectangle's cells into `cells` (width * height words) and
// back. The caller's buffer must hold that many; parts off the screen are
// skipped consistently by both.
void save_area(int left, int top, int right, int bottom, std::uint16_t* cells);
void restore_area(int left, int top, int right, int bottom, const std::uint16_t* cells);

// Cell at a position, after a flush (character low, attribute high).
std::uint16_t read_cell(int column, int row);

// Sets only the attribute of n cells from a position (shadows, highlights).
void set_cell_attributes(int column, int row, int n, std::uint8_t attribute);

// Hardware cursor shape (BIOS 01h/03h).
void set_cursor_shape(std::uint16_t shape);
std::uint16_t cursor_shape();

// Sounds the bell.
void beep();

}  // namespace docpeek
