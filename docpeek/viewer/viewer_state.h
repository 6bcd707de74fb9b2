// The viewer's state: the open document with the values its filter needs,
// the window it is drawn in, and the tables that let it scroll back.
//
// One Viewer record holds everything a running viewer has; every display
// and scrolling operation takes it explicitly, so tests can run several.
// All capacities are fixed here; no value read from a document can grow
// any of them.
#pragma once
#include <cstdint>

#include "docpeek/toolkit/screen.h"
#include "docpeek/viewer/doc_reader.h"

namespace docpeek {

// Document types; the numbers are only internal.
enum ViewerType : std::uint8_t {
  VIEWER_TEXT = 0,
  VIEWER_WORDPERFECT5 = 1,
  VIEWER_WORDPERFECT4 = 2,
  VIEWER_WORDSTAR = 3,
  VIEWER_MULTIMATE = 4,
  VIEWER_XYWRITE = 5,
  VIEWER_WORD = 6,
  VIEWER_WORDSTAR2000 = 7,
};
constexpr int VIEWER_TYPE_COUNT = 8;

constexpr std::uint32_t DOC_BUFFER_SIZE = 12000;
constexpr int LINE_WIDTH_WRAP = 80;
constexpr int LINE_WIDTH_NOWRAP = 255;
// A line of the widest width plus a tab's padding past it, and the NUL.
constexpr int LINE_BUFFER_SIZE = LINE_WIDTH_NOWRAP + TAB_WIDTH + 1;
constexpr int MAX_TEXT_ROWS = 50;
constexpr int LINE_INDEX_CAPACITY = 300;
constexpr int MULTIMATE_TABLE_SIZE = 256;
constexpr int MAX_SCROLL_COLUMN = 176;
// Bytes one display line may read one by one (codes and dropped bytes
// included), so that every line costs bounded time whatever the file.
constexpr std::uint32_t LINE_SCAN_LIMIT = 65536;
constexpr int MAX_SCREEN_ROWS = 50;

// Start positions of re-wrapped display lines before the top line, filled
// by the backward step and consumed one per line up. count <= 0: empty.
struct LineStartIndex {
  std::uint32_t position[LINE_INDEX_CAPACITY];
  int block[LINE_INDEX_CAPACITY];  // Multimate block index at each start
  int count = 0;
};

// What the filters read and keep between lines.
struct Document {
  DocReader reader;
  std::uint8_t buffer[DOC_BUFFER_SIZE];
  bool open = false;
  ViewerType type = VIEWER_TEXT;
  // Text shown decoded from UTF-8, each character in one cell.
  bool utf8 = false;
  std::uint32_t file_size = 0;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  // As detected at open, for the viewer menu.
  ViewerType detected_type = VIEWER_TEXT;
  std::uint32_t detected_start = 0;
  std::uint32_t detected_end = 0;
  bool detected_utf8 = false;
  // Physical 512-byte blocks in reading order (Multimate only).
  std::uint8_t multimate_table[MULTIMATE_TABLE_SIZE] = {};
  int multimate_count = 0;
  int block_index = 0;
  bool multimate_line_end = false;  // a block ended the line being built
  std::uint32_t scan_budget = 0;    // bytes the line being built may still read
  // Line building.
  bool hex = false;
  bool wrap = true;
  int line_width = LINE_WIDTH_WRAP;
  int tab_width = TAB_WIDTH;
  bool rebuilding = false;  // set while the backward step rebuilds the index
  LineStartIndex line_index;
};

// Screen coordinates, 0-based; the text area has height - 2 rows.
struct Window {
  int left = 0;
  int top = 1;
  int right = 79;
  int last_row = 23;
  int height = 25;
};

// The line shown on each text row, as a ring: row r uses entry
// (base + r) mod rows.
struct ScreenLineTable {
  std::uint32_t position[MAX_TEXT_ROWS] = {};
  int block[MAX_TEXT_ROWS] = {};
  int base = 0;
};

// A full DOS path with its NUL: as long as a host path may be, so that any
// file the host can open opens.
constexpr int MAX_PATH_TEXT = 4096;

// The screen under the viewer, kept from when a document is first shown
// (or the viewer zooms) until it ends (or unzooms).
struct SavedScreen {
  std::uint16_t cells[SCREEN_COLUMNS * MAX_SCREEN_ROWS] = {};
  int rows = 0;
  int cursor_column = 0;
  int cursor_row = 0;
  std::uint16_t cursor_shape = 0;
  bool valid = false;
};

struct Viewer {
  Document doc;
  // Mode and window.
  bool panel = false;          // drawn inside a host's 40-column panel
  bool zoomed = false;
  bool active = true;          // panel mode: the host's active panel
  bool status_flag = true;     // panel mode: update the percentage
  bool no_document = false;
  // Why the last document did not open: its DOS error (0 when it opened),
  // and whether its full path could not even be formed.
  std::uint16_t open_error = 0;
  bool path_unformed = false;
  int display_mode = 2;        // 0 monochrome, 1 black and white, 2 colour
  int screen_rows = 25;
  Window window;
  Window saved_window;         // panel window while zoomed
  int panel_x = 0, panel_y = 0, panel_height = 0;
  int text_rows = 23;
  int scroll_column = 0;       // 0 .. MAX_SCROLL_COLUMN (search may pass it)
  // Where the first text row starts and where the line after the last starts.
  std::uint32_t top = 0;
  int top_block = 0;
  std::uint32_t end = 0;
  int end_block = 0;
  ScreenLineTable lines;
  // Full DOS path of the document (title) and its 8.3 name (panel).
  char path[MAX_PATH_TEXT] = {};
  SavedScreen saved_screen;
  // Key-bar labels that change.
  const char* f2_label = "Unwrap";
  const char* f3_label = "";
  const char* f4_label = "Hex";
};

// Rows of text for a window height.
inline int text_rows_for(int height) { return height - 2; }

// Sets the window to the full screen (stand-alone or zoomed) or to the
// panel given by its corner and height, and the text rows to match
// (clamped to 1 .. MAX_TEXT_ROWS).
void set_full_window(Viewer* viewer);
void set_panel_window(Viewer* viewer, int panel_x, int panel_y, int panel_height);

// Back to the state after start: no document, wrap on, hex off, width 80.
void reset_view_flags(Viewer* viewer);

}  // namespace docpeek
