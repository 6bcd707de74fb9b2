/*
 * Draws the listing into text video memory and turns keys, mouse and size changes into moves of
 * one shared ListScreen. run_list_screen takes an event from read_lister_event, changes the view
 * or the selection in that state and redraws from it. init_list_screen must come first, and
 * ordinals be set after it, since it clears them. Screen rows and listing lines are tied by one
 * formula, line = top - 1 + row - 1 counted from 0, which drawing, clicking and selecting must
 * share.
 */
#include "docpeek/lister/list_screen.h"

#include <cstring>

#include "docpeek/toolkit/mouse.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/mouse.h"
#include "dos/screen/video.h"

namespace docpeek {

const char COLUMN_HEADING[] = "  Metod     Length      Size Ratio   Date    Time   Name ";
const char INFORMATION_LINE[] = "  The ZIP, ARC, LZH, ICE, ARJ  Viewer,  Version 1.2  ";

namespace {

constexpr int COLUMNS = dos::VIDEO_COLUMNS;
constexpr std::size_t HEADING_LENGTH = sizeof COLUMN_HEADING - 1;
static_assert(HEADING_LENGTH == 57);
constexpr std::size_t TITLE_COLUMN = 15;
constexpr int INFORMATION_COLUMN = 12;

constexpr std::uint8_t CTRL_K = 0x0B;
constexpr std::uint8_t CTRL_P = 0x10;
constexpr std::uint8_t CTRL_Q = 0x11;

const char* const KEY_LABELS[9] = {"Help  ", "      ", "Name  ", "Ext   ", "Time  ",
                                   "Size  ", "      ", "      ", "      "};

void put_cell(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
  dos::video_memory()[row * COLUMNS + column] = static_cast<std::uint16_t>(attribute << 8 | ch);
}

void put_text(int column, int row, const char* text, std::size_t n, std::uint8_t attribute) {
  for (std::size_t i = 0; i < n && column + static_cast<int>(i) < COLUMNS; ++i) {
    put_cell(column + static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), attribute);
  }
}

// The key bar cell of a sort key (F3 to F6: cells 3 to 6).
int label_cell(SortKey key) { return static_cast<int>(key) + 2; }

// Keys of the event table: (character, scan code) and event, in the order
// they are looked up.
struct KeyEvent {
  std::uint8_t ascii;
  std::uint8_t scan;
  int event;
};
// A row gives either a character or a scan code, the other being 0; read_lister_event brings a key
// into that form before the lookup.
constexpr KeyEvent KEY_TABLE[] = {
    {13, 0, EVENT_ENTER},         {0, 0x4B, EVENT_LEFT},       {0, 0x4D, EVENT_RIGHT},
    {0, 0x73, EVENT_CTRL_LEFT},   {0, 0x74, EVENT_CTRL_RIGHT}, {0, 0x48, EVENT_UP},
    {0, 0x50, EVENT_DOWN},        {0, 0x49, EVENT_PGUP},       {0, 0x51, EVENT_PGDN},
    {0, 0x47, EVENT_HOME},        {0, 0x4F, EVENT_END},        {0, 0x77, EVENT_CTRL_HOME},
    {0, 0x75, EVENT_CTRL_END},    {0, 0x84, EVENT_CTRL_PGUP},  {0, 0x76, EVENT_CTRL_PGDN},
    {0, 0x3B, EVENT_HELP},        {27, 0, EVENT_QUIT},         {0, 0x44, EVENT_QUIT},
    {0, 0x3D, EVENT_SORT_NAME},   {0, 0x3E, EVENT_SORT_EXTENSION},
    {0, 0x3F, EVENT_SORT_TIME},   {0, 0x40, EVENT_SORT_SIZE},
};

// Key bar zones of the mouse: columns and event.
struct Zone {
  int from, to;
  int event;
};
// Both ends count. The zones follow the cells of draw_key_bar: cell 3 starts at column 16 with its
// digit, so its label fills 17 to 22.
constexpr Zone KEY_BAR_ZONES[] = {
    {0, 6, EVENT_HELP},        {17, 22, EVENT_SORT_NAME}, {25, 30, EVENT_SORT_EXTENSION},
    {33, 38, EVENT_SORT_TIME}, {41, 46, EVENT_SORT_SIZE}, {74, 79, EVENT_QUIT},
};

// The event of a held button at a text cell, or 0 for none.
int mouse_event(const ListScreen& s, int column, int row) {
  // With last_row 24 a third is 8: rows 0 to 8 give Up, 16 to 23 Down, and 9 to 15 Left, nothing
  // or Right by column.
  const int third = s.last_row / 3;
  if (row >= s.last_row) {
    for (const Zone& z : KEY_BAR_ZONES) {
      if (column >= z.from && column <= z.to) return z.event;
    }
    return 0;
  }
  if (row <= third) return EVENT_UP;
  if (row >= 2 * third) return EVENT_DOWN;
  if (column < 25) return EVENT_LEFT;
  if (column >= 55) return EVENT_RIGHT;
  return 0;
}

void show_prefix(const ListScreen& s, std::uint8_t letter) {
  put_cell(0, 0, '^', s.colours.text);
  put_cell(1, 0, letter, s.colours.text);
  dos::video_update();
}

void remove_prefix(const ListScreen& s) {
  put_cell(0, 0, ' ', s.colours.title);
  put_cell(1, 0, ' ', s.colours.title);
  dos::video_update();
}

void show_information(ListScreen& s) {
  dos::mouse_hide();
  put_text(INFORMATION_COLUMN, (s.last_row - 3) / 2, INFORMATION_LINE, sizeof INFORMATION_LINE - 1,
           s.colours.title);
  dos::video_update();
  dos::mouse_show();
  // Mouse reports arrive with the keyboard's input, so polling the
  // keyboard is what lets a release be seen.
  // A size change or a wheel step ends the wait too (a wait would not
  // sleep while either is pending); the list lays out or scrolls next.
  std::uint16_t x, y, buttons;
  dos::mouse_get_state(&x, &y, &buttons);
  // Whatever these calls take is kept in s, where read_lister_event finds it on its next call.
  auto other_input = [&s] {
    if (dos::video_take_size_change()) s.resize_pending = true;
    s.wheel_steps += dos::mouse_take_wheel();
    return s.resize_pending || s.wheel_steps != 0;
  };
  // The click that asked for this line may still be held; its release has to come first, or the
  // second loop would take it for the closing press.
  while (buttons != 0 && !other_input()) {
    (void)dos::bios_key_available();
    dos::mouse_get_state(&x, &y, &buttons);
    if (buttons != 0 && !other_input()) (void)dos::wait_for_input(-1);
  }
  // The key that closes the line stays in the buffer: it is the next event.
  while (!other_input()) {
    if (dos::bios_key_available()) break;
    dos::mouse_get_state(&x, &y, &buttons);
    if (buttons != 0) break;
    if (!other_input()) (void)dos::wait_for_input(-1);
  }
  draw_list_window(s);
}

void sort_progress(void* context, std::size_t pass) {
  ListScreen& s = *static_cast<ListScreen*>(context);
  // Later passes draw nothing, which bounds the time spent on drawing however many passes the sort
  // needs.
  if (pass < static_cast<std::size_t>(s.last_row)) {
    draw_list_window(s);
    dos::bios_flush_keys();  // keys typed while sorting are dropped
  }
}

}  // namespace

void init_list_screen(ListScreen* s, const ListingText& listing, const char* title,
                      ListerColours colours, int last_row) {
  // The text and the title are borrowed, not copied, so both must outlive the screen.
  s->text = listing.text;
  s->lines = static_cast<int>(listing.lines);
  s->title = title;
  s->colours = colours;
  s->last_row = last_row;
  s->top = 1;
  s->previous_top = -1;
  s->top_offset = 0;
  s->horizontal = 1;
  s->marked_row = 1;
  s->sort_key = SORT_ARCHIVE;
  s->compare = nullptr;
  s->sorting = false;
  s->ordinals = nullptr;
  s->selected_row = 1;
  s->button_down = false;
  s->click_row = 0;
  s->click_ms = 0;
  s->held_event = 0;
  s->repeat_due = 0;
  s->wheel_steps = 0;
  s->resize_pending = false;
}

void lay_out_list_screen(ListScreen& s, int last_row) {
  s.last_row = last_row;
  // The marked row stays inside the smaller window.
  if (s.marked_row > last_row - 2) s.marked_row = last_row - 2;
  if (s.selected_row > last_row - 2) s.selected_row = last_row - 2;
  dos::mouse_hide();
  for (int i = 0; i < (last_row + 1) * COLUMNS; ++i) dos::video_memory()[i] = 0x0720;
  draw_title_line(s);
  draw_list_window(s);
  draw_key_bar(s);
  dos::mouse_show();
}

// The title is drawn first and the heading over it. At horizontal 1 the heading hides the title up
// to column 56; at 43 only 57 - 42 = 15 heading characters remain, and the title shows whole from
// column 15.
void draw_title_line(ListScreen& s) {
  put_text(0, 0, "               ", TITLE_COLUMN, s.colours.title);
  put_text(static_cast<int>(TITLE_COLUMN), 0, s.title, std::strlen(s.title), s.colours.title);
  std::size_t from = static_cast<std::size_t>(s.horizontal - 1);
  if (from >= HEADING_LENGTH) from = HEADING_LENGTH - 1;  // only its closing blank
  put_text(0, 0, COLUMN_HEADING + from, HEADING_LENGTH - from, s.colours.title);
  dos::video_update();
}

void draw_list_window(ListScreen& s) {
  dos::mouse_hide();
  // Lines are fixed records, so the top line's position follows from its
  // number; the text need not be searched for line ends.
  s.top_offset = static_cast<std::size_t>(s.top - 1) * LINE_BYTES;
  // The selection stays on a member line when the view moved past them.
  const int last_member_row = s.lines - 2 - (s.top - 1);
  // With 12 lines and top 8, 12 - 2 - 7 = 3 member rows are left. When none is left the row
  // becomes 1, and the test on the line number below keeps it from being highlighted.
  if (s.selected_row > last_member_row) s.selected_row = last_member_row < 1 ? 1 : last_member_row;
  s.previous_top = s.top;
  const std::size_t skip = static_cast<std::size_t>(s.horizontal - 1);
  for (int row = 1; row < s.last_row; ++row) {
    const int line = s.top - 1 + row - 1;
    const std::uint8_t* text = line < s.lines ? s.text + static_cast<std::size_t>(line) * LINE_BYTES : nullptr;
    const bool selected = s.ordinals != nullptr && row == s.selected_row && line < s.lines - 2;
    for (int col = 0; col < COLUMNS; ++col) {
      const std::size_t at = skip + static_cast<std::size_t>(col);
      if (text == nullptr || at >= LINE_WIDTH) {
        put_cell(col, row, ' ', s.colours.text);
        continue;
      }
      const std::uint8_t ch = text[at];
      // Control bytes show as the character 64 higher, 1 as 'A': here in the title colours, on
      // other lines in the control colour.
      if (selected) {
        put_cell(col, row, ch < 32 ? static_cast<std::uint8_t>(ch + 64) : ch, s.colours.title);
      } else if (ch < 32) {
        put_cell(col, row, static_cast<std::uint8_t>(ch + 64), s.colours.control);
      } else {
        put_cell(col, row, ch, s.colours.text);
      }
    }
  }
  dos::video_update();
  if (!s.sorting) draw_title_line(s);
  dos::mouse_show();
}

void draw_key_bar(ListScreen& s) {
  const int row = s.last_row;
  if (!s.sorting) {
    for (int col = 0; col < COLUMNS; ++col) put_cell(col, row, ' ', KEY_DIGIT_ATTRIBUTE);
  }
  for (int k = 1; k <= 9; ++k) {
    put_cell(8 * (k - 1), row, static_cast<std::uint8_t>('0' + k), KEY_DIGIT_ATTRIBUTE);
    put_text(8 * (k - 1) + 1, row, KEY_LABELS[k - 1], 6, s.colours.title);
  }
  put_text(72, row, "10", 2, KEY_DIGIT_ATTRIBUTE);
  put_text(74, row, "Quit  ", 6, s.colours.title);
  dos::video_update();
}

int read_lister_event(ListScreen& s) {
  for (;;) {
    dos::mouse_show();
    // A size change goes before the mouse, because a click is judged against last_row, which is
    // out of date until the list is laid out again.
    if (s.resize_pending || dos::video_take_size_change()) {
      s.resize_pending = false;
      s.held_event = 0;
      return EVENT_RESIZE;
    }
    s.wheel_steps += dos::mouse_take_wheel();
    // The steps stay in s; the caller must set them to 0, as run_list_screen does, or this event
    // would return on each call.
    if (s.wheel_steps != 0) return EVENT_WHEEL;
    if (!dos::bios_key_available()) {
      std::uint16_t x, y, buttons;
      dos::mouse_get_state(&x, &y, &buttons);
      // The mouse position counts 8 units to a cell: x 200 is column 25.
      const int event = buttons != 0 ? mouse_event(s, x / 8, y / 8) : 0;
      const bool press = buttons != 0 && !s.button_down;
      s.button_down = buttons != 0;
      // Where a press scrolls nothing: the middle zone, or anywhere when
      // the whole listing fits in the window.
      const bool fits = s.lines <= s.last_row - 1;
      if ((event == 0 || fits) && press && s.ordinals != nullptr && y / 8 >= 1 && y / 8 < s.last_row &&
          s.top - 1 + y / 8 - 1 < s.lines - 2) {
        const int row = y / 8;
        const std::uint64_t now = dos::monotonic_ms();
        const bool second = row == s.click_row && now - s.click_ms <= DOUBLE_CLICK_MS;
        // Forgetting the row after a double click makes a third quick press count as a first one;
        // rows start at 1, so 0 matches none.
        s.click_row = second ? 0 : row;
        s.click_ms = now;
        s.selected_row = row;
        s.held_event = 0;
        return second ? EVENT_ENTER : EVENT_SELECT;
      }
      if (event == 0) {
        s.held_event = 0;
        (void)dos::wait_for_input(-1);
        continue;
      }
      const std::uint64_t now = dos::monotonic_ms();
      if (event != s.held_event) {  // a press, or the pointer moved to another zone
        s.held_event = event;
        s.repeat_due = now + MOUSE_REPEAT_DELAY_MS;
        return event;
      }
      if (now >= s.repeat_due) {
        s.repeat_due += MOUSE_REPEAT_RATE_MS;
        // After a slow redraw several repeats may be overdue; starting again from now drops them
        // instead of returning them in a burst.
        if (s.repeat_due <= now) s.repeat_due = now + MOUSE_REPEAT_RATE_MS;
        return event;
      }
      (void)dos::wait_for_input(static_cast<int>(s.repeat_due - now));
      continue;
    }
    s.held_event = 0;
    const std::uint16_t word = dos::bios_read_key();
    std::uint8_t ascii = static_cast<std::uint8_t>(word & 0xFF);
    std::uint8_t scan = static_cast<std::uint8_t>(word >> 8);
    // Grey Up arrives as 0x48E0; with the character cleared it matches the same table row as the
    // keypad's 0x4800.
    if (ascii == 0xE0 && scan != 0) ascii = 0;  // the grey keys of enhanced keyboards
    if (ascii >= 32) return ascii;
    if (ascii == CTRL_P) {
      show_prefix(s, 'P');
      const std::uint16_t next = dos::bios_read_key();
      remove_prefix(s);
      const std::uint8_t ch = static_cast<std::uint8_t>(next & 0xFF);
      // The character after Ctrl-P is returned as itself, even below 32: Enter then gives 13, not
      // EVENT_ENTER. A key without a character is dropped.
      if (ch != 0 && !(ch == 0xE0 && (next >> 8) != 0)) return ch;
      continue;
    }
    if (ascii == CTRL_K || ascii == CTRL_Q) {
      show_prefix(s, ascii == CTRL_K ? 'K' : 'Q');
      (void)dos::bios_read_key();  // no prefixed pair has an action
      remove_prefix(s);
      continue;
    }
    // Enter arrives as 0x1C0D but is listed as {13, 0}, so the scan code has to go. A key that
    // matches no row is ignored and the outer loop goes on.
    if (ascii != 0) scan = 0;
    for (const KeyEvent& k : KEY_TABLE) {
      if (k.ascii == ascii && k.scan == scan) return k.event;
    }
  }
}

namespace {

// Up and Down by one line, as far as they go; whether the list moved.
bool line_up(ListScreen& s) {
  if (s.top < 2) return false;
  --s.top;
  return true;
}

bool line_down(ListScreen& s) {
  const int S = s.last_row - 3;
  // With last_row 24, marked_row 1 and 30 lines, this stops at top 9 (1 + 9 + 21 - 1 = 30), where
  // the last line stands on row 22. A larger marked_row stops it sooner.
  if (s.marked_row + s.top + S - 1 >= s.lines) return false;
  ++s.top;
  return true;
}

// The selection moves where the view does not scroll: within the window
// and the member lines.
bool select_up(ListScreen& s) {
  if (s.ordinals == nullptr || s.selected_row <= 1) return false;
  --s.selected_row;
  return true;
}

bool select_down(ListScreen& s) {
  // top - 1 + selected_row is already the number of the next line, counted from 0, so it must lie
  // below the count of member lines.
  if (s.ordinals == nullptr || s.selected_row >= s.last_row - 2 || s.top - 1 + s.selected_row >= s.lines - 2)
    return false;
  ++s.selected_row;
  return true;
}

}  // namespace

int run_list_screen(ListScreen& s) {
  for (;;) {
    const int event = read_lister_event(s);
    // The height may have changed since the last event.
    const int R = s.last_row, S = R - 3, P = R - 2;
    dos::mouse_hide();
    switch (event) {
      case EVENT_RESIZE:
        lay_out_list_screen(s, dos::video_rows() - 1);
        break;
      case EVENT_WHEEL: {
        bool moved = false;
        // All steps are applied before one redraw: two steps down try 6 lines.
        for (int i = 0; i < WHEEL_LINES * (s.wheel_steps < 0 ? -s.wheel_steps : s.wheel_steps); ++i)
          moved = (s.wheel_steps < 0 ? line_up(s) : line_down(s)) || moved;
        s.wheel_steps = 0;
        if (moved) draw_list_window(s);
        break;
      }
      case EVENT_SELECT:
        draw_list_window(s);
        break;
      case EVENT_UP:
        if (line_up(s) || select_up(s)) draw_list_window(s);
        break;
      case EVENT_DOWN:
        if (line_down(s) || select_down(s)) draw_list_window(s);
        break;
      case EVENT_PGUP:
        // P is R - 2, so top stays at least 1: with R 24, top 23 goes to 1. Below that less than a
        // page is left, and the next branch goes to the start.
        if (s.top >= R - 1) {
          s.top -= P;
          draw_list_window(s);
        } else if (s.top > 1) {
          s.top = 1;
          draw_list_window(s);
        }
        s.marked_row = 1;
        break;
      case EVENT_PGDN:
        // With R 24, marked_row 1 and 100 lines, top 1 goes to 23 and 77 to 99, while 78 stays. A
        // step thus ends at lines - marked_row at most, which can be past the point where Down
        // stops.
        if (s.lines >= S && s.marked_row + s.top < s.lines - S) s.top += P;
        draw_list_window(s);
        break;
      case EVENT_HOME:
      case EVENT_CTRL_PGUP:
        s.top = 1;
        s.horizontal = 1;
        s.marked_row = 1;
        s.previous_top = -1;
        draw_title_line(s);
        draw_list_window(s);
        break;
      case EVENT_END:
      case EVENT_CTRL_PGDN:
        // With R 24 and 100 lines top becomes 79, which puts the last line on row 22. The test
        // amounts to top <= lines - S, so End does not move the view back.
        if (s.lines - s.top + 1 >= P) s.top = s.lines - S;
        draw_list_window(s);
        s.marked_row = 1;
        break;
      case EVENT_CTRL_HOME:
        s.marked_row = 1;
        break;
      case EVENT_CTRL_END:
        // Row P when the listing reaches that far, else the row of its last line: 10 lines from
        // top 1 give row 10. marked_row is not drawn; it limits Down and Page Down.
        s.marked_row = s.lines - s.top >= S ? P : s.lines - s.top + 1;
        break;
      case EVENT_LEFT:
        if (s.horizontal >= 2) {
          --s.horizontal;
          draw_list_window(s);
        }
        break;
      case EVENT_RIGHT:
        if (s.horizontal < HORIZONTAL_MAX) {
          ++s.horizontal;
          draw_list_window(s);
        }
        break;
      case EVENT_CTRL_LEFT:
        s.horizontal = 1;
        draw_list_window(s);
        break;
      case EVENT_CTRL_RIGHT: {
        const int L = static_cast<int>(LINE_WIDTH);  // every line is that long
        if (L + 1 < s.horizontal) {
          s.horizontal = L + 1;
        } else if (L + 1 - s.horizontal >= 79) {
          // Puts the last character of the lines at screen column 77, with two blank columns after
          // it.
          s.horizontal = L - 77;
        }
        draw_list_window(s);
        break;
      }
      case EVENT_HELP:
        show_information(s);
        break;
      case EVENT_SORT_NAME:
      case EVENT_SORT_EXTENSION:
      case EVENT_SORT_TIME:
      case EVENT_SORT_SIZE: {
        // Needs the sort events and the SortKey values to run in the same order, from name to
        // size.
        const SortKey key = static_cast<SortKey>(event - EVENT_SORT_NAME + SORT_NAME);
        if (key != s.sort_key) sort_listing(s, key);
        break;
      }
      default:
        // The mouse was hidden before the switch, and this way out skips the call after it.
        dos::mouse_show();
        return event;
    }
    dos::mouse_show();
  }
}

void sort_listing(ListScreen& s, SortKey key) {
  const int cell = label_cell(key);
  put_text(8 * (cell - 1) + 1, s.last_row, KEY_LABELS[cell - 1], 6, SORT_LABEL_ATTRIBUTE);
  dos::video_update();
  s.compare = sort_comparison(key);
  s.sort_key = key;
  s.sorting = true;
  const int entries = s.lines - 2;
  if (entries >= 2) {
    // The ordinals go along so that each stays with its member's line; Enter finds the member
    // through them.
    sort_lines(s.text, static_cast<std::size_t>(entries), s.compare, sort_progress, &s, s.ordinals);
  }
  draw_list_window(s);
  draw_key_bar(s);
  // Cleared only after both drawings: while it is set they leave the title line alone and do not
  // blank the key bar first.
  s.sorting = false;
}

int selected_member_line(const ListScreen& s) {
  const int line = s.top - 1 + s.selected_row - 1;
  return line >= 0 && line < s.lines - 2 ? line : -1;
}

void save_screen(ScreenSave* save) {
  save->count = dos::video_rows() * COLUMNS;
  if (save->count > 80 * 50) save->count = 80 * 50;
  std::memcpy(save->cells, dos::video_memory(), static_cast<std::size_t>(save->count) * 2);
}

void restore_screen(const ScreenSave& save) {
  int count = dos::video_rows() * COLUMNS;
  // The screen may have changed size since the save; the smaller count keeps the copy inside both
  // the saved cells and the present screen.
  if (count > save.count) count = save.count;
  std::memcpy(dos::video_memory(), save.cells, static_cast<std::size_t>(count) * 2);
  dos::video_update();
}

}  // namespace docpeek
