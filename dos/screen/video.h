// Text video memory and the BIOS video services (interrupts 10h and 11h).
//
// Video memory is an array of cells, 80 columns by 25 to 50 rows (the
// terminal's height, clamped). A cell is the PC's video word: the
// character in the low byte, the attribute in the high byte. The memory
// behaves like a multitasker's shadow buffer: a program writes cells and
// then reports the change (video_update), and the backend draws what
// changed. The real backend is the terminal (ncursesw, alternate screen);
// tests select the in-memory one through dos/screen/test_screen.h.
//
// The terminal's own screen is saved when the screen opens and restored
// when it closes, at exit and on fatal signals.
//
// The terminal may change size while the screen is open. The backend
// notices it at the next input poll or wait: the rows become the new
// height (clamped to 25-50), rows kept keep their cells, new rows are
// blank in 07, everything is drawn again, and video_take_size_change
// reports it once so that the program lays out and repaints. While the
// terminal is smaller than 80x25 the backend shows one centred line that
// says so instead of the cells, and input waits (keys typed meanwhile are
// dropped) until the terminal is large enough again; the cells are
// untouched, and the change is reported then.
#pragma once
#include <cstdint>

#include "dos/error.h"

namespace dos {

constexpr int VIDEO_COLUMNS = 80;
constexpr int VIDEO_MIN_ROWS = 25;
constexpr int VIDEO_MAX_ROWS = 50;

// Segments a program may name; all of them address the one cell array.
constexpr std::uint16_t VIDEO_SEGMENT_COLOUR = 0xB800;
constexpr std::uint16_t VIDEO_SEGMENT_MONO = 0xB000;
constexpr std::uint16_t VIDEO_SEGMENT_SHADOW = 0xB900;  // returned by FEh

// Text modes (AL of function 00h / 0Fh).
constexpr std::uint8_t VIDEO_MODE_BW80 = 2;
constexpr std::uint8_t VIDEO_MODE_COLOUR80 = 3;
constexpr std::uint8_t VIDEO_MODE_MONO80 = 7;

// Equipment word bits 4-5: initial video mode.
constexpr std::uint16_t EQUIPMENT_VIDEO_MASK = 0x0030;
constexpr std::uint16_t EQUIPMENT_VIDEO_COLOUR80 = 0x0020;
constexpr std::uint16_t EQUIPMENT_VIDEO_MONO80 = 0x0030;

// Cursor shape: start line in the high byte, end line in the low byte;
// bit 5 of the start line hides the cursor.
constexpr std::uint16_t CURSOR_HIDDEN_BIT = 0x2000;
constexpr std::uint16_t CURSOR_SHAPE_NORMAL = 0x0607;

// Errors of video_open.
constexpr Error VIDEO_ENOT_TERMINAL = 0x50;  // standard output is no terminal
constexpr Error VIDEO_ETOO_SMALL = 0x51;     // terminal smaller than 80x25

// Opens the screen: the terminal backend (unless a test chose the memory
// one) saves the terminal's screen and switches to the alternate one.
// The display kind comes from DOS_DISPLAY ("mono", "bw") and NO_COLOR; a
// terminal without colours makes a colour display black and white.
// A terminal below 80x25 gets a message on standard error and
// VIDEO_ETOO_SMALL; no terminal (or an unknown terminal type) a message
// and VIDEO_ENOT_TERMINAL; nothing is drawn then. Opening an open screen
// is 0. Close the screen before writing to standard output.
[[nodiscard]] Error video_open();

// Restores the terminal's own screen and modes. Safe to call when closed;
// also run at exit and on fatal signals.
void video_close();

bool video_is_open();

// Number of rows of the screen (25-50); 25 before the screen is open.
// Follows the terminal's height after a size change.
int video_rows();

// Whether the screen's size changed since the last call: true once per
// change (after video_rows() took the new height), then false.
bool video_take_size_change();

// The cell array for a segment (B800, B000 or the shadow segment; any
// page offset is the caller's): rows * 80 words, row-major. It holds
// VIDEO_MAX_ROWS rows, so the pointer stays valid across size changes.
std::uint16_t* video_memory();

// ---- 10h ---------------------------------------------------------------

// 0Fh: current mode; *columns_ret := 80, *page_ret := 0.
std::uint8_t video_get_mode(std::uint8_t* columns_ret = nullptr, std::uint8_t* page_ret = nullptr);

// 00h: sets a text mode (2, 3 or 7) and clears the screen to blanks in 07.
void video_set_mode(std::uint8_t mode);

// 02h / 03h: cursor position (clamped to the screen) and shape.
void video_set_cursor(int column, int row);
void video_get_cursor(int* column_ret, int* row_ret, std::uint16_t* shape_ret = nullptr);

// The CRT controller's cursor address (registers 0Eh/0Fh): row * 80 +
// column of the hardware cursor; setting it moves the cursor as 02h does.
std::uint16_t video_crtc_cursor_address();
void video_set_crtc_cursor_address(std::uint16_t address);

// 01h: cursor shape; bit 5 of the start line (CURSOR_HIDDEN_BIT) hides it.
void video_set_cursor_shape(std::uint16_t shape);

// 06h (up) / 07h (down): scrolls the window from (left, top) to (right,
// bottom) by `lines` rows, filling the new rows with blanks in `attribute`;
// lines 0 (or at least the window's height) blanks the whole window.
// Coordinates are clamped to the screen. Reports the change itself.
void video_scroll_up(int lines, int left, int top, int right, int bottom, std::uint8_t attribute);
void video_scroll_down(int lines, int left, int top, int right, int bottom, std::uint8_t attribute);

// 12h/10h: whether an EGA/VGA answers (always so on this host).
bool video_ega_present();

// 11h/30h: the character generator's row count (DL + 1).
int video_ega_rows();

// FEh: the shadow buffer's segment for a video segment (always the
// shadow segment here, so callers use it and report changes).
std::uint16_t video_shadow_buffer(std::uint16_t segment);

// FFh: reports that video memory changed; the backend draws the changed
// cells and the cursors.
void video_update();

// 0Eh with BEL: sounds the bell.
void video_beep();

// 11h: equipment word; bits 4-5 say 80x25 colour (10b) or monochrome
// (11b, with DOS_DISPLAY=mono).
std::uint16_t equipment_word();

// The display kinds a program can find: colour, monochrome adapter, or a
// colour adapter in black-and-white mode (DOS_DISPLAY=bw or NO_COLOR, or
// once the screen is open, a terminal without colours).
enum DisplayKind : std::uint8_t { DISPLAY_COLOUR = 0, DISPLAY_MONO = 1, DISPLAY_BW = 2 };
DisplayKind display_kind();

}  // namespace dos
