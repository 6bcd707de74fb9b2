#include "docpeek/viewer/search.h"

#include <cstring>

#include "docpeek/toolkit/box.h"
#include "docpeek/toolkit/break_flag.h"
#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/viewer/display_line.h"
#include "docpeek/viewer/scroll.h"
#include "docpeek/viewer/view_output.h"
#include "dos/screen/keyboard.h"

namespace docpeek {
namespace {

constexpr int FOLD_FIRST = 0x80;
constexpr int FOLD_LAST = 0xA5;
constexpr int SCREEN_RIGHT_EDGE = 80;

// Indexed by byte - 0x80 for 0x80 .. 0xA5; bytes without a pair map to
// themselves.
constexpr std::uint8_t LOWER_PAIRS[][2] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82},
                                           {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4}};

struct FoldTables {
  std::uint8_t lower[FOLD_LAST - FOLD_FIRST + 1];
  std::uint8_t upper[FOLD_LAST - FOLD_FIRST + 1];
};

constexpr FoldTables make_tables() {
  FoldTables t{};
  for (int i = 0; i <= FOLD_LAST - FOLD_FIRST; ++i) {
    t.lower[i] = static_cast<std::uint8_t>(FOLD_FIRST + i);
    t.upper[i] = static_cast<std::uint8_t>(FOLD_FIRST + i);
  }
  for (const auto& pair : LOWER_PAIRS) {
    t.lower[pair[0] - FOLD_FIRST] = pair[1];
    t.upper[pair[1] - FOLD_FIRST] = pair[0];
  }
  return t;
}

constexpr FoldTables FOLD = make_tables();

const char* const INPUT_LINES[] = {"Search for the string", "%64t1", ""};
const char* const SEARCHING_LINES[] = {"Searching for", "\"%s1\"", ""};
const char* const NOT_FOUND_LINES[] = {"Could not find the string", "\"%s1\"", " ", ""};
const char* const OK_LABELS[] = {"Ok"};
const ButtonSet OK_BUTTON = {OK_LABELS, 1};

BoxRecord view_box(int top_row, const char* const* lines) {
  BoxRecord record;
  record.centre_column = 40;
  record.top_row = top_row;
  record.flags = BOX_CENTRE_LINES;
  record.title = " View ";
  record.lines = lines;
  return record;
}

// Whether the user asks to stop: a pending Ctrl-Break, both buttons held
// (waited out), or an Esc among the keys typed ahead (the others are
// dropped). The keyboard is asked without the idle call, which would
// slow every line of the scan.
bool user_interrupts() {
  if (test_and_clear_break()) return true;
  int column = 0, row = 0, buttons = 0;
  mouse_state(&column, &row, &buttons);
  if (buttons == BUTTONS_BOTH) {
    mouse_wait_release();
    return true;
  }
  while (dos::bios_key_available()) {
    if (read_key() == KEY_ESC) {
      flush_keys();
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint8_t fold_lower(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c + 0x20);
  if (c >= FOLD_FIRST && c <= FOLD_LAST) return FOLD.lower[c - FOLD_FIRST];
  return c;
}

std::uint8_t fold_upper(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 0x20);
  if (c >= FOLD_FIRST && c <= FOLD_LAST) return FOLD.upper[c - FOLD_FIRST];
  return c;
}

int find_in_line(const char* line, int length, const char* pattern) {
  const auto* text = reinterpret_cast<const std::uint8_t*>(line);
  const auto* pat = reinterpret_cast<const std::uint8_t*>(pattern);
  const int plen = static_cast<int>(std::strlen(pattern));
  if (plen == 0) return -1;
  const std::uint8_t first_upper = fold_upper(pat[0]);
  const std::uint8_t first_lower = fold_lower(pat[0]);
  for (int i = 0; i + plen <= length; ++i) {
    if (text[i] != first_upper && text[i] != first_lower) continue;
    int k = 1;
    while (k < plen && fold_lower(text[i + k]) == fold_lower(pat[k])) ++k;
    if (k == plen) return i;
  }
  return -1;
}

int match_shift(int column, int length) {
  if (column < 0) return column;
  if (column + length > SCREEN_RIGHT_EDGE) return column + length - SCREEN_RIGHT_EDGE;
  return 0;
}

SearchOutcome search(Viewer* viewer, SearchState* state, bool continue_search) {
  if (!continue_search) {
    BoxRecord ask = view_box(8, INPUT_LINES);
    BoxArg field = box_field(state->text, static_cast<int>(sizeof state->text));
    if (input_box(ask, &field, 1) != KEY_ENTER) return SEARCH_CANCELLED;
  }
  if (state->text[0] == '\0') return SEARCH_CANCELLED;
  (void)test_and_clear_break();
  BoxArg shown = box_text(state->text);
  Box searching;
  const bool box_up = status_box(&searching, view_box(8, SEARCHING_LINES), &shown, 1) == 0;

  Document* doc = &viewer->doc;
  char line[LINE_BUFFER_SIZE];
  reader_move(&doc->reader, viewer->top);
  doc->block_index = viewer->top_block;
  // The top line is passed over, so that searching again moves on.
  (void)read_display_line(doc, line, doc->line_width);
  std::uint32_t p = reader_tell(&doc->reader);
  int p_block = doc->block_index;
  int match = -1;
  SearchOutcome outcome = SEARCH_NOT_FOUND;
  for (;;) {
    int n = read_display_line(doc, line, doc->line_width);
    if (n < 0) break;
    if (user_interrupts()) {
      outcome = SEARCH_INTERRUPTED;
      break;
    }
    match = find_in_line(line, n, state->text);
    if (match >= 0) {
      outcome = SEARCH_FOUND;
      break;
    }
    p = reader_tell(&doc->reader);
    p_block = doc->block_index;
  }
  if (outcome == SEARCH_NOT_FOUND) {
    BoxRecord missing = view_box(10, NOT_FOUND_LINES);
    missing.buttons = &OK_BUTTON;
    (void)message_box(missing, &shown, 1);
  }
  if (box_up) close_box(&searching);
  if (outcome != SEARCH_FOUND) return outcome;

  // The match's line becomes the top line; its own start (position and
  // block) is the restart point, even when reading it crossed a block.
  viewer->top = p;
  viewer->top_block = p_block;
  const int length = static_cast<int>(std::strlen(state->text));
  int column = viewer->window.left - viewer->scroll_column + match;
  const int shift = match_shift(column, length);
  viewer->scroll_column += shift;
  column -= shift;
  reposition_and_redraw(viewer);
  // The document's own characters are marked, as the line shows them.
  out_text(column, viewer->window.top, line + match, length, ROLE_HIGHLIGHT);
  return SEARCH_FOUND;
}

}  // namespace docpeek
