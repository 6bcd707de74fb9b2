#include "docpeek/viewer/search.h"

#include <cstring>
#include <memory>

#include "docpeek/toolkit/box.h"
#include "docpeek/toolkit/break_flag.h"
#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/viewer/byte_scan.h"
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

// How a Text document's raw bytes can be skipped for a pattern: by a
// piece of it that stands in the raw bytes as it is shown.
struct Skipper {
  bool active = false;
  FoldedPattern piece;
};

bool raw_as_shown(std::uint8_t c) { return c >= 0x21 && c <= 0x7E; }

// In a Text document every display character comes from raw bytes: a
// printable ASCII character other than the blank only from the same byte
// (blanks also come from tabs, NUL and FF; decoded UTF-8 is never ASCII),
// and consecutive characters of one line from consecutive bytes, since
// Text drops no byte. So the longest run of such characters in the
// pattern can only be where its raw bytes stand.
Skipper make_skipper(const Document* doc, const char* pattern) {
  Skipper s;
  if (doc->type != VIEWER_TEXT || doc->hex) return s;
  std::size_t best_at = 0, best_length = 0;
  for (std::size_t i = 0; pattern[i];) {
    if (!raw_as_shown(static_cast<std::uint8_t>(pattern[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (pattern[j] && raw_as_shown(static_cast<std::uint8_t>(pattern[j]))) ++j;
    if (j - i > best_length) {
      best_at = i;
      best_length = j - i;
    }
    i = j;
  }
  char piece[SEARCH_MAX_TEXT + 1] = {};
  if (best_length == 0 || best_length > SEARCH_MAX_TEXT) return s;
  std::memcpy(piece, pattern + best_at, best_length);
  s.active = make_folded_pattern(piece, &s.piece);
  return s;
}

bool text_line_end(std::uint8_t c) { return c == CHAR_CR || c == CHAR_LF || c == CHAR_VT; }

// The last line start in data[0 .. limit) (file offset base) that reading
// Text forwards from base surely reaches: after a line end whose byte
// before is no line end (so it is read as a line end, never swallowed as
// a pair), and after the LF, soft LF or Ctrl-Z it swallows. Only bytes in
// data[0 .. avail) are looked at. Returns false when there is none.
bool last_text_line_start(const std::uint8_t* data, std::uint32_t limit, std::uint32_t avail,
                          std::uint32_t base, std::uint32_t* start_ret) {
  for (std::uint32_t q = limit; q-- > 1;) {
    if (!text_line_end(data[q]) || text_line_end(data[q - 1])) continue;
    if (q + 1 >= avail) continue;  // the byte it may swallow is not here
    std::uint32_t start = q + 1;
    const std::uint8_t next = data[start];
    if (next == CHAR_LF || next == 0x8A || next == 0x1A) ++start;
    if (start > limit) continue;
    *start_ret = base + start;
    return true;
  }
  return false;
}

// The same for UTF-8 text, where every line end is read as one: after the
// last LF or VT, or after a CR and the LF it takes.
bool last_utf8_line_start(const std::uint8_t* data, std::uint32_t limit, std::uint32_t avail,
                          std::uint32_t base, std::uint32_t* start_ret) {
  for (std::uint32_t q = limit; q-- > 0;) {
    std::uint32_t start = q + 1;
    if (data[q] == CHAR_CR) {
      if (start >= avail) continue;  // whether an LF follows is not known here
      if (data[start] == CHAR_LF) ++start;
      if (start > limit) continue;
    } else if (data[q] != CHAR_LF && data[q] != CHAR_VT) {
      continue;
    }
    *start_ret = base + start;
    return true;
  }
  return false;
}

enum SkipResult { SKIP_FOUND, SKIP_NONE_LEFT, SKIP_INTERRUPTED };

// From the line start `from`, the first raw place the pattern's piece
// stands (*candidate_ret) and a line start at or before it (*start_ret):
// the line holding a match holds its piece.
SkipResult skip_ahead(Document* doc, const Skipper& skip, std::uint32_t from, InterruptCheck interrupted,
                      std::uint32_t* start_ret, std::uint32_t* candidate_ret) {
  DocReader* reader = &doc->reader;
  const auto need = static_cast<std::uint32_t>(skip.piece.length);
  const auto last_line_start = utf8_lines(doc) ? last_utf8_line_start : last_text_line_start;
  std::uint32_t position = from;
  std::uint32_t line_start = from;
  for (;;) {
    if (position >= doc->text_end) return SKIP_NONE_LEFT;
    if (reader_window_at(reader, position, need) != dos::DOS_OK) return SKIP_NONE_LEFT;
    const std::uint8_t* data = reader->buffer + reader->index;
    std::uint32_t avail = reader->valid - reader->index;
    if (avail > doc->text_end - position) avail = doc->text_end - position;
    if (avail == 0) return SKIP_NONE_LEFT;
    const std::size_t k = find_folded(data, avail, skip.piece);
    if (k < avail) {
      const auto at = static_cast<std::uint32_t>(k);
      std::uint32_t start = 0;
      if (last_line_start(data, at, avail, position, &start)) line_start = start;
      *start_ret = line_start;
      *candidate_ret = position + at;
      return SKIP_FOUND;
    }
    const bool at_end = position + avail >= doc->text_end;
    if (at_end) return SKIP_NONE_LEFT;
    // A match may begin in the last need - 1 bytes and cross the window.
    const std::uint32_t done = avail >= need ? avail - (need - 1) : 0;
    if (done == 0) return SKIP_NONE_LEFT;  // a window shorter than the pattern: the file ended
    std::uint32_t start = 0;
    if (last_line_start(data, done, avail, position, &start)) line_start = start;
    position += done;
    if (interrupted && interrupted()) return SKIP_INTERRUPTED;
  }
}

}  // namespace

SearchOutcome find_next(Document* doc, std::uint32_t from, int from_block, const char* pattern,
                        InterruptCheck interrupted, SearchHit* hit) {
  reader_move(&doc->reader, from);
  doc->block_index = from_block;
  // The line at `from` is passed over, so that searching again moves on.
  (void)read_display_line(doc, hit->line, doc->line_width);
  const Skipper skip = make_skipper(doc, pattern);
  std::uint32_t p = reader_tell(&doc->reader);
  int p_block = doc->block_index;
  // Lines are built one by one until the reader has passed this place.
  std::uint32_t built_until = p;
  for (;;) {
    if (skip.active && p >= built_until) {
      std::uint32_t start = 0, candidate = 0;
      const SkipResult r = skip_ahead(doc, skip, p, interrupted, &start, &candidate);
      if (r == SKIP_INTERRUPTED) return SEARCH_INTERRUPTED;
      if (r == SKIP_NONE_LEFT) return SEARCH_NOT_FOUND;
      p = start;
      built_until = candidate + 1;
      reader_move(&doc->reader, p);
    }
    const int n = read_display_line(doc, hit->line, doc->line_width);
    if (n < 0) return SEARCH_NOT_FOUND;
    if (interrupted && interrupted()) return SEARCH_INTERRUPTED;
    const int match = find_in_line(hit->line, n, pattern);
    if (match >= 0) {
      hit->position = p;
      hit->block = p_block;
      hit->column = match;
      hit->length = n;
      return SEARCH_FOUND;
    }
    p = reader_tell(&doc->reader);
    p_block = doc->block_index;
  }
}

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

  auto hit = std::make_unique<SearchHit>();
  const SearchOutcome outcome =
      find_next(&viewer->doc, viewer->top, viewer->top_block, state->text, user_interrupts, hit.get());
  if (outcome == SEARCH_NOT_FOUND) {
    BoxRecord missing = view_box(10, NOT_FOUND_LINES);
    missing.buttons = &OK_BUTTON;
    (void)message_box(missing, &shown, 1);
  }
  if (box_up) close_box(&searching);
  if (outcome != SEARCH_FOUND) return outcome;

  // The match's line becomes the top line; its own start (position and
  // block) is the restart point, even when reading it crossed a block.
  viewer->top = hit->position;
  viewer->top_block = hit->block;
  const int length = static_cast<int>(std::strlen(state->text));
  int column = viewer->window.left - viewer->scroll_column + hit->column;
  const int shift = match_shift(column, length);
  viewer->scroll_column += shift;
  column -= shift;
  reposition_and_redraw(viewer);
  // The document's own characters are marked, as the line shows them.
  out_text(column, viewer->window.top, hit->line + hit->column, length, ROLE_HIGHLIGHT);
  return SEARCH_FOUND;
}

}  // namespace docpeek
