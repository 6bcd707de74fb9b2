/*
 * Draws everything around the document text: the title with path and byte count, the changing
 * column and percentage, and the key bar. The title frame writes a row once, with "  0%" as a
 * start value, and the status drawing later overwrites just its own fields, so the frame has to
 * come first. Both choose between the full-screen row 0 and the panel's border and information row
 * by the same test. Fixed-width formatting helpers make each new value cover the old one
 * completely.
 */
#include "docpeek/viewer/view_screen.h"

#include <cstdio>
#include <cstring>

#include "docpeek/viewer/view_output.h"

namespace docpeek {
namespace {

constexpr int TITLE_FIELD = 36;
constexpr int COLUMN_FIELD_AT = 40;
// Room for every 32-bit size, 4,294,967,295; numbers below 1 GB end
// where they always did, and the column field keeps its eight columns.
constexpr int BYTES_AT = 48;
// The largest size has 10 digits and 3 separators, which is exactly 13 characters. The count thus
// ends at column 60 and " Bytes" at 66, clear of the percentage at 75.
constexpr int BYTES_WIDTH = 13;
constexpr int PANEL_BYTES_AT = 12;
constexpr int COLUMN_FIELD_MAX = 9999;
constexpr int PERCENT_AT = 75;
constexpr int KEY_CELLS = 10;
constexpr int KEY_CELL_WIDTH = 8;
constexpr int KEY_LABEL_WIDTH = 6;

void text_at(int column, int row, const char* text, ViewRole role) {
  out_text(column, row, text, static_cast<int>(std::strlen(text)), role);
}

// Last component of a DOS path.
const char* base_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  return name;
}

// Cuts the text to size - 1 characters and terminates it, so size must be at least 1. Only a to z
// are changed; accented letters pass as they are.
void upper_copy(const char* in, char* out, std::size_t size) {
  std::size_t i = 0;
  for (; in[i] && i + 1 < size; ++i) {
    char c = in[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out[i] = '\0';
}

// The number is padded to three places, so the field is four cells wide from "  0%" to "100%" and
// leaves no old digit behind.
void draw_percentage(const Viewer* viewer, int column, int row, ViewRole role) {
  const Document& doc = viewer->doc;
  int p = view_percentage(viewer->top, viewer->end, doc.text_start, doc.text_end);
  char text[8];
  std::snprintf(text, sizeof text, "%3d%%", p);
  text_at(column, row, text, role);
}

int info_row(const Viewer* viewer) { return viewer->panel_y + viewer->panel_height; }

}  // namespace

// Each title ends in ": ". The panel branch of draw_title_frame cuts off exactly those two
// characters, so a new title must end the same way.
const char* viewer_title(ViewerType type) {
  switch (type) {
    case VIEWER_TEXT: return "Text View: ";
    case VIEWER_WORDPERFECT5: return "WordPerfect View: ";
    case VIEWER_WORDPERFECT4: return "WordPerfect View: ";
    case VIEWER_WORDSTAR: return "WordStar View: ";
    case VIEWER_MULTIMATE: return "Multimate View: ";
    case VIEWER_XYWRITE: return "XyWrite View: ";
    case VIEWER_WORD: return "Word View: ";
    case VIEWER_WORDSTAR2000: return "WordStar 2000 View: ";
  }
  return "Text View: ";
}

void fit_path_field(const char* path, int width, char* out) {
  if (width < 0) width = 0;
  int len = static_cast<int>(std::strlen(path));
  if (len <= width) {
    std::memcpy(out, path, len);
    // The drive form needs 6 columns for "C:\..." and at least one for the tail, hence the minimum
    // of 7. In 20 columns, C:\DOCS\LETTERS\REPORT.TXT keeps its last 14 characters and becomes
    // C:\...ERS\REPORT.TXT.
    std::memset(out + len, ' ', width - len);
  } else if (width >= 7 && len >= 2 && path[1] == ':') {
    out[0] = path[0];
    out[1] = ':';
    std::memcpy(out + 2, "\\...", 4);
    int tail = width - 6;
    std::memcpy(out + 6, path + len - tail, tail);
  } else {
    // Without a drive, or in a very narrow field, just the last characters are kept, since the
    // file name stands there.
    std::memcpy(out, path + len - width, width);
  }
  out[width] = '\0';
}

// Digits are collected lowest first and written back from the right edge. 1234567 in 13 columns
// gives 9 characters after 4 blanks. The loop runs at least once, so zero shows as "0".
void format_long(std::uint32_t value, int width, char separator, char* out) {
  char digits[32];
  int n = 0, group = 0;
  do {
    if (group == 3) {
      digits[n++] = separator;
      group = 0;
    }
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++group;
  } while (value != 0);
  if (n > width) {
    std::memset(out, '?', width);
  } else {
    std::memset(out, ' ', width - n);
    for (int i = 0; i < n; ++i) out[width - 1 - i] = digits[i];
  }
  out[width] = '\0';
}

int view_percentage(std::uint32_t top, std::uint32_t end, std::uint32_t text_start,
                    std::uint32_t text_end) {
  // The end is tested before the start, so a document that fits the view completely shows 100
  // although its top is also its first line.
  if (end >= text_end || text_end == 0) return 100;
  if (top <= text_start) return 0;
  int bits = 0;
  for (std::uint32_t v = text_end; v != 0; v >>= 1) ++bits;
  // Keeping at most 9 bits holds the product within 16 bits: 100 * 511 is 51,100. For a text end
  // of 100,000 (17 bits) k is 8, so a top of 50,000 gives 100 * 195 / 390 = 50. The divisor cannot
  // be zero, because the highest set bit of the text end survives the shift.
  int k = bits > 9 ? bits - 9 : 0;
  std::uint16_t scaled_top = static_cast<std::uint16_t>(top >> k);
  std::uint16_t scaled_end = static_cast<std::uint16_t>(text_end >> k);
  return static_cast<std::uint16_t>(100 * scaled_top) / scaled_end;
}

void draw_title_frame(const Viewer* viewer) {
  const Document& doc = viewer->doc;
  const char* title = viewer_title(doc.type);
  char count[BYTES_WIDTH + 1];
  format_long(doc.text_end, BYTES_WIDTH, ',', count);
  if (full_screen(viewer)) {
    out_repeat(0, 0, ' ', SCREEN_COLUMNS, ROLE_HIGHLIGHT);
    text_at(0, 0, title, ROLE_HIGHLIGHT);
    int title_len = static_cast<int>(std::strlen(title));
    char path[MAX_PATH_TEXT];
    upper_copy(viewer->path, path, sizeof path);
    char field[TITLE_FIELD + 1];
    // Title and path share the 36 columns: "Text View: " takes 11 and leaves 25 for the path,
    // which keeps it clear of the column field at 40.
    fit_path_field(path, TITLE_FIELD - title_len, field);
    text_at(title_len, 0, field, ROLE_HIGHLIGHT);
    if (doc.type != VIEWER_MULTIMATE) {
      text_at(BYTES_AT, 0, count, ROLE_HIGHLIGHT);
      text_at(BYTES_AT + BYTES_WIDTH, 0, " Bytes", ROLE_HIGHLIGHT);
      text_at(PERCENT_AT, 0, "  0%", ROLE_HIGHLIGHT);
    }
    return;
  }
  const Window& w = viewer->window;
  // Panel: the title without its ": " centred on the top border.
  char short_title[32];
  int n = static_cast<int>(std::strlen(title)) - 2;
  std::snprintf(short_title, sizeof short_title, " %.*s ", n, title);
  // The middle is reckoned on the title without its two surrounding blanks. For columns 40 to 79,
  // "Text View" has n = 9 and starts at 40 + 19 - 4 = 55.
  int column = w.left + (w.right - w.left) / 2 - n / 2;
  text_at(column, viewer->panel_y, short_title, viewer->active ? ROLE_HIGHLIGHT : ROLE_NORMAL);
  // Information row: name, byte count, percentage.
  int row = info_row(viewer);
  out_repeat(w.left, row, ' ', w.right - w.left, ROLE_NORMAL);
  // Twelve characters hold an 8.3 name, and a longer one is cut there. The name therefore ends
  // just before the byte count at PANEL_BYTES_AT.
  char name[13];
  upper_copy(base_name(viewer->path), name, sizeof name);
  text_at(w.left, row, name, ROLE_NORMAL);
  if (doc.type != VIEWER_MULTIMATE) {
    text_at(w.left + PANEL_BYTES_AT, row, count, ROLE_NORMAL);
    text_at(w.right - 4, row, "  0%", ROLE_NORMAL);
  }
}

void draw_status(const Viewer* viewer) {
  if (full_screen(viewer)) {
    char field[24];
    // The cap keeps "Col " and the number within eight cells; a fifth digit would overwrite the
    // first column of the byte count at 48.
    const int column = viewer->scroll_column < COLUMN_FIELD_MAX ? viewer->scroll_column : COLUMN_FIELD_MAX;
    std::snprintf(field, sizeof field, "Col %-4d", column);
    text_at(COLUMN_FIELD_AT, 0, field, ROLE_HIGHLIGHT);
  }
  // The title frame draws neither byte count nor percentage for this type, so there is no
  // percentage field to update.
  if (viewer->doc.type == VIEWER_MULTIMATE) return;
  if (full_screen(viewer)) {
    draw_percentage(viewer, PERCENT_AT, 0, ROLE_HIGHLIGHT);
  } else if (viewer->status_flag) {
    draw_percentage(viewer, viewer->window.right - 4, info_row(viewer), ROLE_NORMAL);
  }
}

void draw_key_bar(const Viewer* viewer) {
  if (!full_screen(viewer)) return;
  static const char* const fixed[KEY_CELLS] = {"Help", nullptr, nullptr, nullptr, "", "",
                                              "Search", "Viewer", "", "Quit"};
  const int row = viewer->screen_rows - 1;
  for (int i = 0; i < KEY_CELLS; ++i) {
    const char* label = fixed[i];
    // The labels of F2 to F4 come from the viewer and may be null, which shows as a blank label.
    if (i == 1) label = viewer->f2_label;
    if (i == 2) label = viewer->f3_label;
    if (i == 3) label = viewer->f4_label;
    int column = i * KEY_CELL_WIDTH;
    char number[4];
    std::snprintf(number, sizeof number, "%d", i + 1);
    text_at(column, row, number, ROLE_KEYBAR_NUMBER);
    int nlen = static_cast<int>(std::strlen(number));
    char padded[KEY_LABEL_WIDTH + 1];
    std::snprintf(padded, sizeof padded, "%-6.6s", label ? label : "");
    text_at(column + nlen, row, padded, ROLE_KEYBAR_LABEL);
    // Cells 1 to 9 use one digit, six label columns and this blank. The tenth starts at 72 and its
    // two digits plus label already reach the last column, 79.
    if (i + 1 < KEY_CELLS) out_repeat(column + nlen + KEY_LABEL_WIDTH, row, ' ', 1, ROLE_KEYBAR_NUMBER);
  }
}

}  // namespace docpeek
