// Boxes: the one layout that message, input, status and help boxes and
// the list menu share, and the dialogs built on it.
//
// A box record gives the centre column, the top row, flags, the title, the
// text lines (ended by an empty string), an optional button set and the
// colour set. Lines may hold fields "%" [width] letter [argument 1-9]:
//   %s  string argument (a width pads or cuts it to that many columns)
//   %c  character argument
//   %p  path: whole up to 64 columns, else drive, colon, "\..." and its
//       tail in 64 columns; a width caps it further
//   %t  text input field of `width` columns editing the argument's buffer
//   %r  the list of a list menu
// The line "#L" makes the lines after it left-aligned; the lines before it
// are centred when BOX_CENTRE_LINES is set.
//
// Layout: content width = the widest line (the last line with the buttons
// after its text, the whole button row centred when the line is blank);
// inside the double frame a margin of three columns left and right and one
// row above and below; centred on the centre column; BOX_CENTRE_VERTICAL
// centres it on the screen's rows instead of the top row. The screen under
// the box and its shadow (two columns right of it and one row below it,
// shifted two columns right, attribute 07, characters kept) is saved
// before drawing and restored when the box closes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/screen.h"

namespace docpeek {

constexpr std::uint8_t BOX_CENTRE_LINES = 0x01;
constexpr std::uint8_t BOX_BEEP = 0x02;
constexpr std::uint8_t BOX_FLUSH_KEYS = 0x04;
constexpr std::uint8_t BOX_CENTRE_VERTICAL = 0x20;

constexpr int BOX_MAX_LINES = 24;
constexpr int BOX_MAX_BUTTONS = 4;
constexpr int BOX_PATH_COLUMNS = 64;
constexpr int BOX_MARGIN_COLUMNS = 3;
constexpr std::uint8_t BOX_SHADOW_ATTRIBUTE = 0x07;

struct ButtonSet {
  const char* const* labels;  // "Retry", "Abort" ...; the first is the default
  int count;
};

// Rows of fixed width, not zero-ended, one after the other.
struct ListRecord {
  const char* rows;
  int row_width;
  int count;
  int visible_rows;  // rows shown at once (0: all, up to the screen)
};

// One argument of a box line's fields.
struct BoxArg {
  const char* text = nullptr;    // %s, %p
  char character = 0;            // %c
  char* field = nullptr;         // %t: zero-ended text, edited in place on Enter
  int field_capacity = 0;        //     bytes of the buffer (text at most capacity - 1)
  const ListRecord* list = nullptr;  // %r
};

BoxArg box_text(const char* text);
BoxArg box_char(char ch);
BoxArg box_field(char* buffer, int capacity);
BoxArg box_list(const ListRecord* list);

struct BoxRecord {
  int centre_column = 40;
  int top_row = 0;
  std::uint8_t flags = 0;
  const char* title = "";
  const char* const* lines = nullptr;  // ended by ""
  const ButtonSet* buttons = nullptr;
  ColourSetId colours = COLOURS_DIALOG;
};

// An open box: where it is, its fields and the screen it covers.
struct Box {
  bool open = false;
  int left = 0, top = 0, right = 0, bottom = 0;  // frame corners
  int text_left = 0, text_top = 0, text_width = 0, text_rows = 0;
  int button_row = -1;
  int button_column[BOX_MAX_BUTTONS] = {};
  int button_width[BOX_MAX_BUTTONS] = {};
  int button_count = 0;
  int field_row = -1, field_column = 0, field_width = 0, field_arg = -1;
  int list_row = -1, list_column = 0, list_arg = -1;
  int save_left = 0, save_top = 0, save_right = 0, save_bottom = 0;
  std::uint16_t saved[SCREEN_COLUMNS * 51] = {};
  int saved_cursor_column = 0, saved_cursor_row = 0;
};

// Expands one line's fields into `out` (at most out_size - 1 bytes, zero-
// ended); a %t field becomes its visible width of text, a %r field the
// list's rows are not expanded (its width is reserved). Returns the length.
int expand_box_line(const char* line, const BoxArg* args, int arg_count, char* out, int out_size);

// Shortens a path for a field of `width` columns (at most 64): whole when
// it fits, else drive and colon, "\..." and its tail. Returns the length.
int shorten_path(const char* path, int width, char* out, int out_size);

// Computes the layout, saves the screen, pushes the box's colour set and
// draws frame, title, lines, fields and buttons (the first one selected).
// Beeps and flushes keys first when the flags ask. Returns 0, or -1 when
// the box does not fit on the screen (nothing drawn then).
[[nodiscard]] int open_box(Box* box, const BoxRecord& record, const BoxArg* args, int arg_count);

// Redraws the buttons with `selected` highlighted (-1: none).
void draw_box_buttons(const Box& box, const BoxRecord& record, int selected);

// Restores the saved screen and the previous colour set.
void close_box(Box* box);

// Shows the box, waits for a choice and closes it. Tab, Shift-Tab and the
// arrows move between buttons; Enter or a click chooses. Returns 0x0D
// when the first button was chosen, 0x1B for any other button, Esc, F10 or
// both mouse buttons. Without buttons, Enter gives 0x0D.
int message_box(const BoxRecord& record, const BoxArg* args, int arg_count);

// Like message_box with one %t field, edited with the keys of
// text_field.h (a mouse click in the field moves the cursor). Returns
// 0x0D (Enter, or the first button) after storing the text in the
// argument, or 0x1B (Esc, F10, another button, both mouse buttons)
// leaving the argument as it was. With buttons, Tab, Shift-Tab, Up, Down,
// PgUp and PgDn move between the field and the buttons; without them the
// field stays in use.
int input_box(const BoxRecord& record, const BoxArg* args, int arg_count);

// Shows the box without waiting; it stays until close_box(box).
[[nodiscard]] int status_box(Box* box, const BoxRecord& record, const BoxArg* args, int arg_count);

// Shows the box in the help colour set until any key or mouse click.
// Returns the key code, or INPUT_CLICK for a click.
int help_box(const BoxRecord& record);

// A framed list in the list-menu colour set, the highlight starting at
// `initial_row`. Up, Down, Home, End, PgUp, PgDn move the highlight; Enter
// or a click on a row chooses it. Returns the row's index, or -1 for Esc,
// F10 or both mouse buttons. The record's lines stand above the list
// unless one of them is a %r field, which places it.
int list_menu(const BoxRecord& record, const ListRecord& list, int initial_row);

}  // namespace docpeek
