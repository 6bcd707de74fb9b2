// The editing of a text input field, apart from drawing so that every key
// can be tested on its own.
//
// Keys: the first key, if it is a character (20h-FFh), clears the old text
// first; characters are inserted at the cursor while the text is shorter
// than its capacity, else a beep. Left/Ctrl-S, Right/Ctrl-D: a character;
// Ctrl-Left/Ctrl-A, Ctrl-Right/Ctrl-F: a word; Home/Ctrl-Home: start;
// End/Ctrl-End: end of text. Backspace (Ctrl-H): delete left; Del/Ctrl-G:
// at the cursor; Ctrl-T: the word to the right; Ctrl-W/Ctrl-Backspace: the
// word to the left; Ctrl-K: to the end; Ctrl-Y: all. Enter, Esc, F10, Tab,
// Shift-Tab, Up, Down, PgUp and PgDn end the field. The visible part
// scrolls in steps of 16 columns to keep the cursor in view.
#pragma once

namespace docpeek {

constexpr int FIELD_MAX_TEXT = 255;
constexpr int FIELD_SCROLL_STEP = 16;

struct TextField {
  char text[FIELD_MAX_TEXT + 1] = {};
  int length = 0;
  int max_length = 0;   // longest text (the argument's capacity - 1)
  int width = 0;        // visible columns
  int cursor = 0;       // 0..length
  int scroll = 0;       // first visible text column, a multiple of 16
  bool first_key = true;
};

enum FieldAction {
  FIELD_EDITED = 0,   // key used (or ignored)
  FIELD_REJECTED = 1, // no room: the caller beeps
  FIELD_ENDS = 2,     // the key ends the field
};

// Starts editing `text` (cut to max_length) with the cursor at its end.
void field_start(TextField* field, const char* text, int max_length, int width);

// Applies one key code.
FieldAction field_key(TextField* field, int key);

// A click at visible column `offset` (0-based from the field's left end)
// moves the cursor there, at most to the end of the text.
void field_click(TextField* field, int offset);

// Draws the visible part at (column, row) in the attribute, blanks after
// the text, and sets the hardware cursor at the cursor.
void field_draw(const TextField& field, int column, int row, unsigned char attribute);

}  // namespace docpeek
