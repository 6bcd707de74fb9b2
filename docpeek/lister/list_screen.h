// The list screen: the listing text in a full-screen window that scrolls
// both ways, re-sorts its member lines on F3 to F6 and ends on Esc, F10
// or a click on "Quit". It writes straight into the text video memory,
// reads the keyboard through the BIOS and polls the mouse driver.
//
// Layout, R being the last row: row 0 the column heading and the title,
// rows 1 to R - 1 the listing, row R the key bar.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/listing_sort.h"
#include "docpeek/lister/listing_text.h"

namespace docpeek {

// Event codes of read_lister_event (characters from 32 up are themselves).
enum ListerEvent : int {
  EVENT_ENTER = 257,
  EVENT_LEFT = 258,
  EVENT_RIGHT = 259,
  EVENT_CTRL_LEFT = 260,
  EVENT_CTRL_RIGHT = 261,
  EVENT_UP = 262,
  EVENT_DOWN = 263,
  EVENT_PGUP = 272,
  EVENT_PGDN = 273,
  EVENT_HOME = 274,
  EVENT_END = 275,
  EVENT_CTRL_HOME = 276,
  EVENT_CTRL_END = 277,
  EVENT_CTRL_PGUP = 278,
  EVENT_CTRL_PGDN = 279,
  EVENT_HELP = 280,
  EVENT_SORT_NAME = 304,
  EVENT_SORT_EXTENSION = 305,
  EVENT_SORT_TIME = 306,
  EVENT_SORT_SIZE = 307,
  EVENT_QUIT = 327,
  // Events of the host's terminal, handled by run_list_screen itself.
  EVENT_RESIZE = 400,  // the screen changed size: lay out again
  EVENT_WHEEL = 401,   // wheel steps in ListScreen::wheel_steps
  EVENT_SELECT = 402,  // a click moved the selection: redraw
};

// Two presses on one row within this time are a double click (Enter).
constexpr std::uint64_t DOUBLE_CLICK_MS = 500;

// Lines the list moves for one step of the mouse wheel.
constexpr int WHEEL_LINES = 3;

constexpr int HORIZONTAL_MAX = 174;

struct ListerColours {
  std::uint8_t text;
  std::uint8_t title;
  std::uint8_t control;
};
constexpr ListerColours LISTER_COLOUR = {0x1B, 0x30, 0x28};
constexpr ListerColours LISTER_MONO = {0x07, 0x70, 0x70};
constexpr std::uint8_t SORT_LABEL_ATTRIBUTE = 0xBC;
constexpr std::uint8_t KEY_DIGIT_ATTRIBUTE = 0x07;

extern const char COLUMN_HEADING[];  // 57 characters
extern const char INFORMATION_LINE[];

struct ListScreen {
  std::uint8_t* text;       // the listing text, LINE_BYTES per line
  int lines;                // entries + 2
  const char* title;        // 65 characters
  ListerColours colours;
  int last_row;             // R: 24 to 49
  int top;                  // listing line (from 1) on row 1
  int previous_top;         // top of the last drawing, -1: none yet
  std::size_t top_offset;   // where the top line starts in the text
  int horizontal;           // 1 to 174: column shown at screen column 0, plus 1
  int marked_row;           // 1 to R - 2
  SortKey sort_key;
  LineCompare compare;
  bool sorting;
  // Ordinal (archive order) of the member on each member line, moved with
  // the lines by every sort; nullptr when the caller keeps none. With
  // ordinals the line that Enter opens is shown in the title colours on
  // `selected_row` (1 to R - 2): Up and Down scroll as without them, and
  // move the selection instead where the view cannot scroll.
  std::uint32_t* ordinals;
  int selected_row;
  // With ordinals, a press on a member row where it scrolls nothing (the
  // middle zone, or anywhere when the listing fits in the window) selects
  // that row; a second press on the same row within DOUBLE_CLICK_MS is
  // Enter.
  bool button_down;
  int click_row;
  std::uint64_t click_ms;
  // Input state: the event of the button held since its press (0: none)
  // and when it repeats next; wheel steps not yet scrolled; a size
  // change seen while the information line waited.
  int held_event;
  std::uint64_t repeat_due;
  int wheel_steps;
  bool resize_pending;
};

// Sets up the view of a listing: top 1, horizontal offset 1, marked row
// 1, archive order.
void init_list_screen(ListScreen* screen, const ListingText& listing, const char* title,
                      ListerColours colours, int last_row);

void draw_title_line(ListScreen& screen);
void draw_list_window(ListScreen& screen);
void draw_key_bar(ListScreen& screen);

// Sleeps until a key, a mouse button, a wheel step or a size change and
// returns its event code. A held button gives its event at the press,
// then again as a held key repeats (MOUSE_REPEAT_DELAY_MS, then every
// MOUSE_REPEAT_RATE_MS).
int read_lister_event(ListScreen& screen);

// Takes the screen's new height: the window, the key bar and the mouse
// zones follow it, the listing keeps its top line; redraws everything.
void lay_out_list_screen(ListScreen& screen, int last_row);

// Handles events until one it has no action for (Enter, characters, and
// EVENT_QUIT among them), which it returns.
int run_list_screen(ListScreen& screen);

// Re-orders the member lines by a key, showing the progress; the
// separator and totals lines stay last.
void sort_listing(ListScreen& screen, SortKey key);

// The listing line (from 0) of the selected row, or -1 when it shows no
// member line.
int selected_member_line(const ListScreen& screen);

// Copies the screen's cells aside and back (the caller decides whether
// both happen). The save area holds the largest screen.
struct ScreenSave {
  std::uint16_t cells[80 * 50];
  int count;
};
void save_screen(ScreenSave* save);
void restore_screen(const ScreenSave& save);

}  // namespace docpeek
