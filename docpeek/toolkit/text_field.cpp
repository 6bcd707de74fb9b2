/*
 * Edits one line of text held in a TextField. field_start loads it, field_key and field_click
 * change the text or cursor and then adjust the scroll, and field_draw only shows the result. The
 * text keeps its zero byte at text[length], and each insertion or deletion moves that byte along
 * with the tail.
 */
#include "docpeek/toolkit/text_field.h"

#include <cstring>

#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/screen.h"

namespace docpeek {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Passes the rest of the current word, then the blanks after it, so it lands on the next word's
// start: in "one two" the cursor goes from 1 to 4. Ctrl-T deletes up to here and so takes those
// blanks too.
int word_right(const TextField& f) {
  int i = f.cursor;
  while (i < f.length && !is_blank(f.text[i])) ++i;
  while (i < f.length && is_blank(f.text[i])) ++i;
  return i;
}

int word_left(const TextField& f) {
  int i = f.cursor;
  while (i > 0 && is_blank(f.text[i - 1])) --i;
  while (i > 0 && !is_blank(f.text[i - 1])) --i;
  return i;
}

// Removes from..to-1 and leaves the cursor at the gap. An empty range does nothing, so callers
// such as Ctrl-K at the end need no test. Cutting 2 to 4 from "abcdef" moves three bytes, "ef" and
// the zero.
void erase(TextField* f, int from, int to) {
  if (from >= to) return;
  std::memmove(f->text + from, f->text + to, f->length - to + 1);
  f->length -= to - from;
  f->cursor = from;
}

// Keeps the cursor inside the visible part, moving it by whole steps.
void follow_cursor(TextField* f) {
  if (f->width <= 0) return;
  while (f->cursor < f->scroll) f->scroll -= FIELD_SCROLL_STEP;
  while (f->cursor >= f->scroll + f->width) f->scroll += FIELD_SCROLL_STEP;
  if (f->scroll < 0) f->scroll = 0;
}

}  // namespace

void field_start(TextField* field, const char* text, int max_length, int width) {
  *field = TextField();
  // The buffer has one byte more than this limit, for the ending zero.
  if (max_length > FIELD_MAX_TEXT) max_length = FIELD_MAX_TEXT;
  if (max_length < 0) max_length = 0;
  field->max_length = max_length;
  field->width = width;
  int n = text ? static_cast<int>(std::strlen(text)) : 0;
  if (n > max_length) n = max_length;
  if (n > 0) std::memcpy(field->text, text, n);
  field->text[n] = 0;
  field->length = n;
  field->cursor = n;
  follow_cursor(field);
}

FieldAction field_key(TextField* f, int key) {
  bool first = f->first_key;
  f->first_key = false;
  FieldAction action = FIELD_EDITED;
  switch (key) {
    case KEY_ENTER: case KEY_ESC: case KEY_F10: case KEY_TAB: case KEY_SHIFT_TAB:
    case KEY_UP: case KEY_DOWN: case KEY_PGUP: case KEY_PGDN:
      // A key that ends the field gives the flag back, so if editing resumes, the first character
      // still replaces the old text.
      f->first_key = first;
      return FIELD_ENDS;
    case KEY_LEFT: case KEY_CTRL_S:
      if (f->cursor > 0) --f->cursor;
      break;
    case KEY_RIGHT: case KEY_CTRL_D:
      if (f->cursor < f->length) ++f->cursor;
      break;
    case KEY_CTRL_LEFT: case KEY_CTRL_A:
      f->cursor = word_left(*f);
      break;
    case KEY_CTRL_RIGHT: case KEY_CTRL_F:
      f->cursor = word_right(*f);
      break;
    case KEY_HOME: case KEY_CTRL_HOME:
      f->cursor = 0;
      break;
    case KEY_END: case KEY_CTRL_END:
      f->cursor = f->length;
      break;
    case KEY_BACKSPACE:
      if (f->cursor > 0) erase(f, f->cursor - 1, f->cursor);
      break;
    case KEY_DEL: case KEY_CTRL_G:
      if (f->cursor < f->length) erase(f, f->cursor, f->cursor + 1);
      break;
    case KEY_CTRL_T:
      erase(f, f->cursor, word_right(*f));
      break;
    case KEY_CTRL_W: case KEY_CTRL_BACKSPACE:
      erase(f, word_left(*f), f->cursor);
      break;
    case KEY_CTRL_K:
      erase(f, f->cursor, f->length);
      break;
    case KEY_CTRL_Y:
      erase(f, 0, f->length);
      break;
    default:
      if (key >= 0x20 && key <= 0xFF) {
        // Clearing comes before the capacity test, so a full field still accepts its first
        // character.
        if (first) erase(f, 0, f->length);
        if (f->length >= f->max_length) {
          action = FIELD_REJECTED;
          break;
        }
        // The tail moves with its zero byte: inserting at cursor 2 in "abd" shifts two bytes.
        std::memmove(f->text + f->cursor + 1, f->text + f->cursor, f->length - f->cursor + 1);
        f->text[f->cursor++] = static_cast<char>(key);
        ++f->length;
      }
      break;
  }
  follow_cursor(f);
  return action;
}

void field_click(TextField* field, int offset) {
  // A click counts as a first action, so typing afterwards inserts into the old text. With scroll
  // 16, offset 5 means position 21, cut to the length if that is less.
  field->first_key = false;
  int pos = field->scroll + (offset < 0 ? 0 : offset);
  field->cursor = pos > field->length ? field->length : pos;
  follow_cursor(field);
}

void field_draw(const TextField& field, int column, int row, unsigned char attribute) {
  set_attribute(attribute);
  go_to(column, row);
  for (int i = 0; i < field.width; ++i) {
    int at = field.scroll + i;
    // put_repeat writes each byte as its glyph; put_char would act on a tab or line feed in the
    // text.
    put_repeat(at < field.length ? static_cast<std::uint8_t>(field.text[at]) : ' ', 1);
  }
  go_to(column + field.cursor - field.scroll, row);
}

}  // namespace docpeek
