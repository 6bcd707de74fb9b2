// The in-memory backend: the screen stays in memory, input comes from a
// script. Used by tests through dos/screen/test_screen.h.
#include <algorithm>
#include <deque>
#include <iterator>
#include <string>

#include "dos/screen/screen_state.h"
#include "dos/screen/test_screen.h"

namespace dos {
namespace {

struct ScriptItem {
  enum Kind { KEY, MOUSE, BYTES, SNAPSHOT, WHEEL, RESIZE, ELAPSE } kind = KEY;
  std::uint16_t key = 0;
  int column = 0, row = 0;  // MOUSE: cell; RESIZE: the terminal's size
  int amount = 0;           // WHEEL: steps; ELAPSE: milliseconds
  std::uint16_t buttons = 0;
  std::string bytes;
};

// What the backend keeps apart from ScreenState, so it survives the fresh ScreenState that
// use_memory_screen assigns. snapshot is a copy of drawn from the latest snapshot item; earlier
// ones are overwritten and only counted.
struct MemoryScreen {
  int rows = VIDEO_MIN_ROWS;
  DisplayKind kind = DISPLAY_COLOUR;
  std::deque<ScriptItem> script;
  int overruns = 0;
  std::uint16_t drawn[VIDEO_COLUMNS * VIDEO_MAX_ROWS] = {};
  std::uint16_t snapshot[VIDEO_COLUMNS * VIDEO_MAX_ROWS] = {};
  int snapshots = 0;
  std::uint64_t clock = 0;
};

MemoryScreen& memory() {
  static MemoryScreen m;
  return m;
}

Error memory_open(int* rows_ret, DisplayKind* kind_ret) {
  *rows_ret = memory().rows;
  *kind_ret = memory().kind;
  return DOS_OK;
}

void memory_close() {}

void memory_draw() {
  const ScreenState& s = screen_state();
  MemoryScreen& m = memory();
  if (s.too_small) {
    std::fill(std::begin(m.drawn), std::end(m.drawn), std::uint16_t{0x0720});
    char text[VIDEO_COLUMNS + 1];
    const int n = too_small_text(s.terminal_columns, s.terminal_rows, text);
    const int width = s.terminal_columns < VIDEO_COLUMNS ? s.terminal_columns : VIDEO_COLUMNS;
    // A terminal can be too small by width alone, so its middle row may lie past the grid: 60
    // columns by 120 rows gives row 60, which is cut to 49.
    const int row = s.terminal_rows / 2 < VIDEO_MAX_ROWS ? s.terminal_rows / 2 : VIDEO_MAX_ROWS - 1;
    const int left = (width - n) / 2;
    for (int i = 0; i < n; ++i)
      m.drawn[row * VIDEO_COLUMNS + left + i] = static_cast<std::uint16_t>(0x0700 | static_cast<std::uint8_t>(text[i]));
    return;
  }
  for (int r = 0; r < s.rows; ++r)
    for (int c = 0; c < VIDEO_COLUMNS; ++c) m.drawn[r * VIDEO_COLUMNS + c] = shown_cell(c, r);
}

void take_snapshot() {
  MemoryScreen& m = memory();
  // Draws first, so that cells written since the last poll are in the picture.
  memory_draw();
  std::copy(std::begin(m.drawn), std::end(m.drawn), std::begin(m.snapshot));
  ++m.snapshots;
}

void apply_mouse(int column, int row, std::uint16_t buttons) {
  ScreenState& s = screen_state();
  InputEvent ev;
  ev.kind = INPUT_MOUSE;
  ev.column = static_cast<std::uint16_t>(column);
  ev.row = static_cast<std::uint16_t>(row);
  apply_input(ev);  // position
  // A press counts once even when released before the next query, as
  // with the terminal's reports.
  s.mouse_latched = static_cast<std::uint16_t>(s.mouse_latched | (buttons & ~s.mouse_buttons));
  // Replaced only after the latch has compared old with new: with 1 held and 3 arriving, 3 & ~1
  // latches 2.
  s.mouse_buttons = buttons;
}

// Decodes all the bytes of one item in a single poll. Nothing here stops at a full key buffer, so
// key words beyond its 16 places are dropped by push_key_word.
void apply_bytes(const std::string& bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t len = bytes.size();
  while (len > 0) {
    InputEvent ev;
    // The terminal backend passes true here once its wait for the rest of a sequence is over; a
    // script item has no rest to wait for. Each round must use up at least one byte, or the loop
    // would not end.
    std::size_t used = decode_input(p, len, true, true, &ev);
    apply_input(ev);
    p += used;
    len -= used;
  }
}

// Applies one input item (not a snapshot, resize or elapse).
void apply_item(const ScriptItem& item) {
  switch (item.kind) {
    case ScriptItem::KEY:
      push_key_word(item.key);
      break;
    case ScriptItem::MOUSE:
      apply_mouse(item.column, item.row, item.buttons);
      break;
    case ScriptItem::BYTES:
      apply_bytes(item.bytes);
      break;
    case ScriptItem::WHEEL:
      // Adds to the steps not yet taken, so two items of 1 are read as 2 by one mouse_take_wheel.
      screen_state().wheel += item.amount;
      break;
    case ScriptItem::SNAPSHOT:
    case ScriptItem::RESIZE:
    case ScriptItem::ELAPSE:
      break;
  }
}

// Runs when input is asked of an empty script. The Esc ends a wait for a key that would otherwise
// go on forever, and the count shows a test that its script was too short.
void overrun() {
  ++memory().overruns;
  screen_state().mouse_buttons = 0;  // nothing stays held past the script
  push_key_word(0x011B);
}

void memory_resize(int columns, int rows) {
  apply_terminal_size(columns, rows);
  if (!screen_state().too_small) memory().rows = screen_state().rows;
  memory_draw();
}

// While the terminal is too small the screen takes the script's items and
// drops every input until a resize makes it large enough again.
void wait_while_too_small() {
  MemoryScreen& m = memory();
  while (screen_state().too_small) {
    // Returns with too_small still set: with no resize left nothing could end the loop, and the
    // Esc gives the caller a key.
    if (m.script.empty()) {
      overrun();
      return;
    }
    ScriptItem item = m.script.front();
    m.script.pop_front();
    // Keys, mouse, bytes and wheel match no branch and are lost. Elapse items pass in full here,
    // whatever timeout the poll was given.
    if (item.kind == ScriptItem::SNAPSHOT) take_snapshot();
    else if (item.kind == ScriptItem::RESIZE) memory_resize(item.column, item.row);
    else if (item.kind == ScriptItem::ELAPSE) m.clock += static_cast<std::uint64_t>(item.amount);
  }
}

// Lets the elapse items at the front of the script pass, up to `ms`
// milliseconds (-1: all of them). Returns the time left: 0 when `ms` ran
// out, -1 for no limit.
int pass_time(int ms) {
  MemoryScreen& m = memory();
  while (!m.script.empty() && m.script.front().kind == ScriptItem::ELAPSE) {
    ScriptItem& front = m.script.front();
    // Equality belongs here, so that a used-up item is removed. With ms 50 and items of 30 and 40,
    // the first goes whole, the second is cut to 20, the clock gains 50 and the result is 0.
    if (ms >= 0 && front.amount >= ms) {
      front.amount -= ms;
      m.clock += static_cast<std::uint64_t>(ms);
      if (front.amount == 0) m.script.pop_front();
      return 0;
    }
    m.clock += static_cast<std::uint64_t>(front.amount);
    if (ms >= 0) ms -= front.amount;
    m.script.pop_front();
  }
  return ms;
}

// While the terminal is large enough, a call handles at most one input item, so the program can
// react between items; snapshots and elapsed time ahead of it are worked off on the way.
bool memory_poll(int timeout_ms) {
  MemoryScreen& m = memory();
  if (screen_state().too_small) {
    wait_while_too_small();
    return true;
  }
  for (;;) {
    // Snapshots are taken as they come up and are no input of their own.
    while (!m.script.empty() && m.script.front().kind == ScriptItem::SNAPSHOT) {
      take_snapshot();
      m.script.pop_front();
    }
    // Holds for a timeout of 0 too: asking an empty script for keys counts as an overrun and
    // yields Esc.
    if (m.script.empty()) {
      overrun();
      return true;
    }
    if (m.script.front().kind == ScriptItem::ELAPSE) {
      // Only a wait lets time pass; a poll finds nothing yet.
      if (timeout_ms == 0) return false;
      // The remainder replaces the timeout, so later elapse items count against the same wait; -1
      // stays -1 and does not time out.
      timeout_ms = pass_time(timeout_ms);
      if (timeout_ms == 0) return false;
      continue;
    }
    ScriptItem item = m.script.front();
    m.script.pop_front();
    if (item.kind == ScriptItem::RESIZE) {
      memory_resize(item.column, item.row);
      if (screen_state().too_small) wait_while_too_small();
      return true;
    }
    apply_item(item);
    memory_draw();
    return true;
  }
}

// Only time passes here; keys and other input items stay queued for the next poll.
void memory_idle(int ms) {
  if (!memory().script.empty() && memory().script.front().kind == ScriptItem::ELAPSE) (void)pass_time(ms);
}

std::uint64_t memory_clock() { return memory().clock; }

void memory_beep() {}

}  // namespace

const ScreenBackend MEMORY_BACKEND = {memory_open, memory_close, memory_draw, memory_poll, memory_beep,
                                      memory_clock, memory_idle};

void use_memory_screen(int rows, std::uint8_t display_kind) {
  video_close();
  ScreenState& s = screen_state();
  // Comes after video_close, while the old backend and its open flag were still recorded. Queued
  // keys, mouse state and counters start afresh.
  s = ScreenState();
  s.backend = &MEMORY_BACKEND;
  MemoryScreen& m = memory();
  m.rows = rows < VIDEO_MIN_ROWS ? VIDEO_MIN_ROWS : rows > VIDEO_MAX_ROWS ? VIDEO_MAX_ROWS : rows;
  m.kind = display_kind <= DISPLAY_BW ? static_cast<DisplayKind>(display_kind) : DISPLAY_COLOUR;
  s.rows = m.rows;
  s.kind = m.kind;
  m.script.clear();
  m.overruns = 0;
  m.snapshots = 0;
  m.clock = 0;
  s.terminal_columns = VIDEO_COLUMNS;
  s.terminal_rows = m.rows;
  // A fresh ScreenState has cells of 0, not blanks in attribute 07.
  clear_cells();
  memory_draw();
}

void use_terminal_screen() {
  video_close();
  screen_state().backend = &TERMINAL_BACKEND;
}

void script_key(std::uint16_t bios_word) {
  ScriptItem item;
  item.kind = ScriptItem::KEY;
  item.key = bios_word;
  memory().script.push_back(item);
}

void script_mouse(int column, int row, std::uint16_t buttons) {
  ScriptItem item;
  item.kind = ScriptItem::MOUSE;
  item.column = column;
  item.row = row;
  item.buttons = buttons;
  memory().script.push_back(item);
}

// Press and release are two items, so they take two polls; the latch keeps the press visible if
// both pass before a state query.
void script_click(int column, int row, std::uint16_t buttons) {
  script_mouse(column, row, buttons);
  script_mouse(column, row, 0);
}

void script_bytes(const std::string& bytes) {
  ScriptItem item;
  item.kind = ScriptItem::BYTES;
  item.bytes = bytes;
  memory().script.push_back(item);
}

void script_wheel(int steps) {
  ScriptItem item;
  item.kind = ScriptItem::WHEEL;
  item.amount = steps;
  memory().script.push_back(item);
}

void script_resize(int columns, int rows) {
  ScriptItem item;
  item.kind = ScriptItem::RESIZE;
  item.column = columns;
  item.row = rows;
  memory().script.push_back(item);
}

void resize_memory_screen(int columns, int rows) {
  // Kept in range even when the terminal is smaller, so 20 rows store 25 for the next open.
  memory().rows = rows < VIDEO_MIN_ROWS ? VIDEO_MIN_ROWS : rows > VIDEO_MAX_ROWS ? VIDEO_MAX_ROWS : rows;
  if (screen_state().open) memory_resize(columns, rows);
  else apply_terminal_size(columns, rows);
}

void script_elapse(int ms) {
  ScriptItem item;
  item.kind = ScriptItem::ELAPSE;
  item.amount = ms < 0 ? 0 : ms;
  memory().script.push_back(item);
}

void script_snapshot() {
  ScriptItem item;
  item.kind = ScriptItem::SNAPSHOT;
  memory().script.push_back(item);
}

int snapshot_count() { return memory().snapshots; }

std::string snapshot_row_text(int row) {
  std::string text;
  if (row < 0 || row >= VIDEO_MAX_ROWS) return text;
  for (int c = 0; c < VIDEO_COLUMNS; ++c) text.push_back(static_cast<char>(memory().snapshot[row * VIDEO_COLUMNS + c] & 0xFF));
  return text;
}

// Unlike snapshot_row_text this checks nothing: column and row must lie inside the grid.
std::uint16_t snapshot_cell(int column, int row) { return memory().snapshot[row * VIDEO_COLUMNS + column]; }

int script_pending() { return static_cast<int>(memory().script.size()); }
int script_overruns() { return memory().overruns; }

std::string screen_row_text(int row) {
  std::string text;
  const ScreenState& s = screen_state();
  if (row < 0 || row >= s.rows) return text;
  for (int c = 0; c < VIDEO_COLUMNS; ++c) text.push_back(static_cast<char>(s.cells[row * VIDEO_COLUMNS + c] & 0xFF));
  return text;
}

std::string screen_drawn_row_text(int row) {
  std::string text;
  if (row < 0 || row >= VIDEO_MAX_ROWS) return text;
  // Redraws first, so the text is current and is the too-small line when that shows.
  memory_draw();
  for (int c = 0; c < VIDEO_COLUMNS; ++c) text.push_back(static_cast<char>(memory().drawn[row * VIDEO_COLUMNS + c] & 0xFF));
  return text;
}

std::uint16_t screen_cell(int column, int row) {
  return screen_state().cells[row * VIDEO_COLUMNS + column];
}

std::uint16_t screen_drawn_cell(int column, int row) {
  // The memory screen shows every change at once.
  return shown_cell(column, row);
}

int screen_input_requests() { return screen_state().input_requests; }

int screen_update_count() { return screen_state().update_count; }
int screen_beep_count() { return screen_state().beep_count; }

}  // namespace dos
