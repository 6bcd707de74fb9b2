/*
 * Puts characters and attributes on the screen through one pending run of cells that starts at the
 * cursor. add_cell appends to the run, and flush_output copies it to video memory and moves the
 * column past it. The real position is therefore column plus count until a flush, and code that
 * changes the position or touches video memory directly has to flush first. The state lives in the
 * toolkit's shared record, which video_start fills before output begins. Writers hide the mouse
 * cursor around their changes and report them when a shadow buffer is in use.
 */
#include "docpeek/toolkit/screen.h"

#include <cstring>

#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/toolkit/toolkit_state.h"
#include "dos/screen/video.h"

namespace docpeek {
namespace {

using Output = ScreenOutput;

Output& out() { return toolkit_state().output; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The screen's height, which follows the terminal's while the screen is
// open (dos::video_rows after a size change).
int rows() {
  // The stored height is refreshed at each call, so bounds checks use the present size; once the
  // screen is closed the last value stays.
  Output& o = out();
  if (dos::video_is_open()) o.video.rows = dos::video_rows();
  return o.video.rows;
}

std::uint16_t* cells() {
  // All segments name the host's one cell array; the page offset is in bytes.
  return dos::video_memory() + out().video.page_offset / 2;
}

// Copies words into video memory. On a CGA each word would wait for the
// horizontal retrace first; the host has no retrace to wait for, so the
// snow flag only chooses the word-by-word path.
void write_words(int offset, const std::uint16_t* words, int n) {
  std::uint16_t* dst = cells() + offset;
  if (out().video.snow) {
    for (int i = 0; i < n; ++i) dst[i] = words[i];
  } else {
    std::memcpy(dst, words, n * sizeof(std::uint16_t));
  }
}

void report_change() {
  if (out().video.shadow) dos::video_update();
}

// Moves down and keeps the column; a caller that wants the row's start sets column to 0
// beforehand, after its own flush. The >= also catches a row left below the last one when the
// screen has shrunk.
void new_line() {
  Output& o = out();
  flush_output();
  int last = rows() - 1;
  if (o.row >= last) {
    dos::video_scroll_up(1, 0, 0, SCREEN_COLUMNS - 1, last, current_attribute());
    o.row = last;
  } else {
    ++o.row;
  }
  dos::video_set_cursor(o.column, o.row);
}

// Adds a glyph cell at the cursor, wrapping at the end of the row.
void add_cell(std::uint8_t ch) {
  Output& o = out();
  // The wrap is made before a cell is added, not after the 80th, so filling the bottom row does
  // not scroll until another glyph comes. It also keeps count within the buffer: column 75 with 5
  // pending cells makes 80, so the run is flushed and the glyph starts the next row.
  if (o.column + o.count >= SCREEN_COLUMNS) {
    flush_output();
    o.column = 0;
    new_line();
  }
  // The attribute is stored with each cell, so a later colour change leaves the pending cells as
  // they were.
  o.buffer[o.count++] = static_cast<std::uint16_t>(current_attribute() << 8 | ch);
}

}  // namespace

bool snow_needed(bool ega, const std::uint8_t* rom_e000, std::size_t rom_len, std::uint8_t model_byte) {
  if (ega) return false;
  if (model_byte == 0xFD) return false;
  static const char NAME[] = "COMPAQ";
  std::size_t n = rom_len < 256 ? rom_len : 256;
  // The search ends where six bytes still fit in the first 256, so the last start tried is 250. A
  // null ROM skips it.
  for (std::size_t i = 0; rom_e000 && i + 6 <= n; ++i) {
    if (std::memcmp(rom_e000 + i, NAME, 6) == 0) return false;
  }
  return true;
}

dos::Error video_start() {
  dos::Error err = dos::video_open();
  if (err != dos::DOS_OK) return err;
  // The set-up is built in a local and stored at the end; when opening fails, the earlier state is
  // untouched.
  Output& o = out();
  VideoState v;
  bool mono = (dos::equipment_word() & dos::EQUIPMENT_VIDEO_MASK) == dos::EQUIPMENT_VIDEO_MONO80;
  v.segment = mono ? dos::VIDEO_SEGMENT_MONO : dos::VIDEO_SEGMENT_COLOUR;
  v.ega = dos::video_ega_present();
  v.rows = dos::VIDEO_MIN_ROWS;
  if (v.ega) {
    int rows = dos::video_ega_rows();
    v.rows = rows > dos::VIDEO_MAX_ROWS ? dos::VIDEO_MAX_ROWS : rows < dos::VIDEO_MIN_ROWS ? dos::VIDEO_MIN_ROWS : rows;
  } else if (!mono) {
    // No ROM to look at on this host: a plain CGA is what snow needs.
    v.snow = snow_needed(false, nullptr, 0, 0);
  }
  v.page_offset = 0;
  std::uint16_t shadow = dos::video_shadow_buffer(v.segment);
  // A different segment means writes go to a shadow buffer: there is no retrace to avoid there,
  // but report_change must announce every change.
  if (shadow != v.segment) {
    v.segment = shadow;
    v.page_offset = 0;
    v.snow = false;
    v.shadow = true;
  }
  o.video = v;
  o.count = 0;
  dos::video_get_cursor(&o.column, &o.row);
  set_attribute(current_colours().normal);
  return dos::DOS_OK;
}

void video_stop() {
  flush_output();
  dos::video_close();
}

const VideoState& video_state() {
  (void)rows();
  return out().video;
}

int screen_rows() { return rows(); }

bool take_screen_size_change() {
  Output& o = out();
  // A change held during a box and a new one from the layer merge into a single true.
  const bool changed = dos::video_take_size_change() || o.size_changed;
  o.size_changed = false;
  (void)rows();
  return changed;
}

void hold_screen_size_change() {
  // Only ever sets the flag, so a change already held survives later calls that find nothing new.
  if (dos::video_take_size_change()) out().size_changed = true;
}

void flush_output() {
  Output& o = out();
  if (o.count == 0) return;
  int n = o.count;
  // The count is cleared before any other call, so a flush reached from one of them would find
  // nothing to write twice.
  o.count = 0;
  // The driver keeps the cell under its cursor and puts it back on hiding, so writing beneath a
  // visible cursor would be undone or leave a stray mark.
  mouse_hide();
  write_words(o.row * SCREEN_COLUMNS + o.column, o.buffer, n);
  mouse_show();
  report_change();
  // The column may become 80 after a full row; add_cell wraps when the next glyph comes.
  o.column += n;
  dos::video_set_cursor(o.column, o.row);
}

void go_to(int column, int row) {
  Output& o = out();
  // Pending cells are placed by column and row, so they must be written before either changes.
  flush_output();
  o.column = clamp(column, 0, SCREEN_COLUMNS - 1);
  o.row = clamp(row, 0, rows() - 1);
  dos::video_set_cursor(o.column, o.row);
}

int cursor_column() { return out().column + out().count; }
int cursor_row() { return out().row; }

void put_char(std::uint8_t ch) {
  Output& o = out();
  switch (ch) {
    case '\r':
      flush_output();
      o.column = 0;
      dos::video_set_cursor(o.column, o.row);
      return;
    case '\n':
      new_line();
      return;
    case '\t': {
      int col = o.column + o.count;
      // From column 10 the next stop is 16, so six blanks are written. The stop is capped at 80,
      // so a tab never wraps; at column 80 it writes nothing.
      int next = (col / TAB_WIDTH + 1) * TAB_WIDTH;
      if (next > SCREEN_COLUMNS) next = SCREEN_COLUMNS;
      for (; col < next; ++col) add_cell(' ');
      return;
    }
    case 0x07:
      return;
    default:
      add_cell(ch);
  }
}

void put_string(const char* text) {
  for (; *text; ++text) put_char(static_cast<std::uint8_t>(*text));
}

// Counts columns in the expanded line from its start, including skipped ones, because tab stops
// depend on them. A tab may straddle the left edge: with skip 4, a tab at column 0 yields blanks
// for columns 4 to 7 only.
const char* put_field(const char* text, int skip, int width) {
  int col = 0;      // column in the expanded line
  int written = 0;  // columns written
  const char* p = text;
  while (*p && written < width) {
    auto ch = static_cast<std::uint8_t>(*p);
    if (ch == '\t') {
      int next = (col / TAB_WIDTH + 1) * TAB_WIDTH;
      while (col < next && written < width) {
        if (col >= skip) {
          add_cell(' ');
          ++written;
        }
        ++col;
      }
      // The returned pointer stays on a tab that was only partly shown.
      if (col < next) break;  // the tab goes on past the field
    } else {
      if (col >= skip) {
        add_cell(ch);
        ++written;
      }
      ++col;
    }
    ++p;
  }
  for (; written < width; ++written) add_cell(' ');
  return p;
}

void put_repeat(std::uint8_t ch, int n) {
  for (int i = 0; i < n; ++i) add_cell(ch);
}

void put_blanks(int n) { put_repeat(' ', n); }

void put_number(unsigned n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) add_cell(static_cast<std::uint8_t>(digits[--len]));
}

// Builds the digits from the lowest up and writes them in reverse; the longest result, ten digits
// and three separators, fits the buffer. 1234567 with ',' takes 9 columns: width 10 puts one blank
// in front, width 8 gives eight "?".
void put_long(std::uint32_t value, int width, char separator) {
  char text[16];
  int len = 0;
  int group = 0;
  do {
    if (group == 3 && separator) {
      text[len++] = separator;
      group = 0;
    }
    text[len++] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++group;
  } while (value > 0);
  if (len > width) {
    put_repeat('?', width);
    return;
  }
  put_blanks(width - len);
  while (len > 0) add_cell(static_cast<std::uint8_t>(text[--len]));
}

void clear_area(int left, int top, int right, int bottom) {
  flush_output();
  // A scroll count of 0 blanks the whole rectangle, as in the BIOS call.
  dos::video_scroll_up(0, left, top, right, bottom, current_attribute());
}

void scroll_up(int n, int left, int top, int right, int bottom) {
  flush_output();
  // Zero must stop here, since passing it on would clear the area instead of leaving it alone.
  if (n <= 0) return;
  dos::video_scroll_up(n, left, top, right, bottom, current_attribute());
}

void scroll_down(int n, int left, int top, int right, int bottom) {
  flush_output();
  if (n <= 0) return;
  dos::video_scroll_down(n, left, top, right, bottom, current_attribute());
}

void clear_to_end_of_row() {
  flush_output();
  Output& o = out();
  // After a full row the column can stand at 80, where nothing is left to blank.
  if (o.column < SCREEN_COLUMNS)
    dos::video_scroll_up(0, o.column, o.row, SCREEN_COLUMNS - 1, o.row, current_attribute());
}

void save_area(int left, int top, int right, int bottom, std::uint16_t* saved) {
  flush_output();
  int width = right - left + 1;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      // A skipped cell still keeps its slot, because the index is counted from the rectangle's
      // corner. With left 78 and right 81, columns 80 and 81 are left out and the next row still
      // starts at slot 4.
      if (r < 0 || r >= rows() || c < 0 || c >= SCREEN_COLUMNS) continue;
      saved[(r - top) * width + (c - left)] = cells()[r * SCREEN_COLUMNS + c];
    }
  }
}

void restore_area(int left, int top, int right, int bottom, const std::uint16_t* saved) {
  flush_output();
  int width = right - left + 1;
  mouse_hide();
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      if (r < 0 || r >= rows() || c < 0 || c >= SCREEN_COLUMNS) continue;
      cells()[r * SCREEN_COLUMNS + c] = saved[(r - top) * width + (c - left)];
    }
  }
  mouse_show();
  report_change();
}

std::uint16_t read_cell(int column, int row) {
  flush_output();
  if (row < 0 || row >= rows() || column < 0 || column >= SCREEN_COLUMNS) return 0;
  return cells()[row * SCREEN_COLUMNS + column];
}

void set_cell_attributes(int column, int row, int n, std::uint8_t attribute) {
  flush_output();
  if (row < 0 || row >= rows()) return;
  mouse_hide();
  for (int c = column; c < column + n; ++c) {
    // Cells are checked one by one, so a run that crosses a screen edge is cut there and its
    // visible part still changes.
    if (c < 0 || c >= SCREEN_COLUMNS) continue;
    std::uint16_t& cell = cells()[row * SCREEN_COLUMNS + c];
    cell = static_cast<std::uint16_t>(attribute << 8 | (cell & 0xFF));
  }
  mouse_show();
  report_change();
}

void set_cursor_shape(std::uint16_t shape) {
  flush_output();
  dos::video_set_cursor_shape(shape);
}

std::uint16_t cursor_shape() {
  std::uint16_t shape = 0;
  dos::video_get_cursor(nullptr, nullptr, &shape);
  return shape;
}

void beep() { dos::video_beep(); }

}  // namespace docpeek
