#include "docpeek/viewer/main_loop.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "docpeek/toolkit/keys.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/toolkit/screen.h"
#include "docpeek/viewer/help_screen.h"
#include "docpeek/viewer/open_document.h"
#include "docpeek/viewer/screen_save.h"
#include "docpeek/viewer/line_step.h"
#include "docpeek/viewer/scroll.h"
#include "docpeek/viewer/view_output.h"
#include "docpeek/viewer/view_screen.h"
#include "dos/farcall.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/mouse.h"

namespace docpeek {
namespace {

constexpr int KEY_CELL_WIDTH = 8;
constexpr int COLUMN_STEP = 40;
constexpr int PANEL_BORDER_WIDTH = 38;
constexpr char DOUBLE_LINE = static_cast<char>(0xCD);

// Keys that need the full screen answer 0 in a panel without zoom.
bool limited(const Viewer* viewer) { return viewer->panel && !viewer->zoomed; }

void toggle_wrap(Viewer* viewer) {
  Document& doc = viewer->doc;
  doc.wrap = !doc.wrap;
  doc.line_width = doc.wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
  viewer->f2_label = doc.wrap ? "Unwrap" : "Wrap";
  // Line starts kept for the old width would be wrong for the new one.
  invalidate_line_index(viewer);
  reposition_and_redraw(viewer);
  draw_key_bar(viewer);
}

void toggle_hex(Viewer* viewer) {
  Document& doc = viewer->doc;
  if (doc.hex) {
    doc.hex = false;
    viewer->f4_label = "Hex";
    invalidate_line_index(viewer);
    // Text starts at a line start: one text-mode step back from the row.
    line_up_step(viewer);
    viewer->top = reader_tell(&doc.reader);
    viewer->top_block = doc.block_index;
    redraw(viewer);
  } else {
    doc.hex = true;
    viewer->f4_label = "ASCII";
    reposition_and_redraw(viewer);
  }
  draw_key_bar(viewer);
}

// The panel's geometry as the host last gave it.
void reread_window(Session* session) {
  Viewer* viewer = session->viewer;
  const LaunchParams& p = session->params;
  viewer->active = p.active;
  viewer->status_flag = p.status;
  if (viewer->zoomed) {
    // Kept for the unzoom; the full screen stays.
    viewer->panel_x = p.panel_x;
    viewer->panel_y = p.panel_y;
    viewer->panel_height = p.panel_height;
  } else if (viewer->panel) {
    set_panel_window(viewer, p.panel_x, p.panel_y, p.panel_height);
  }
}

// Polls the input so that the mouse driver sees the terminal's reports.
void poll_input() { (void)key_available(); }

// A held button repeats its action like a key: after a pause at first,
// then steadily, by the clock. Reports that come meanwhile (motion) only
// update the position, so the pace is the same whatever the terminal
// sends, and the wait sleeps until the release or the next repeat.
constexpr int REPEAT_DELAY_MS = 250;
constexpr int REPEAT_RATE_MS = 50;
constexpr int WHEEL_LINES = 3;

// Waits for the next repeat; false when the buttons were released first.
bool pace_repeat(bool first) {
  const std::uint64_t due = dos::monotonic_ms() + (first ? REPEAT_DELAY_MS : REPEAT_RATE_MS);
  for (;;) {
    int column = 0, row = 0, buttons = 0;
    mouse_state(&column, &row, &buttons);
    if (buttons == BUTTONS_NONE) return false;
    const std::uint64_t now = dos::monotonic_ms();
    if (now >= due) return true;
    (void)dos::wait_for_input(static_cast<int>(due - now));
  }
}

// The screen's size changed: stand-alone (or zoomed) the viewer fills the
// new height, from the same top line, so the page step follows. In a
// host's panel the host lays out.
void follow_screen_size(Session* session) {
  Viewer* viewer = session->viewer;
  viewer->screen_rows = screen_rows();
  if (!full_screen(viewer)) return;
  set_full_window(viewer);
  if (viewer->no_document) return;
  draw_whole_view(viewer);
}

// Wheel steps: three lines each, up or down.
void turn_wheel(Session* session, int steps) {
  const int key = steps < 0 ? KEY_UP : KEY_DOWN;
  const int lines = (steps < 0 ? -steps : steps) * WHEEL_LINES;
  for (int i = 0; i < lines; ++i) (void)handle_key(session, key);
}

// Follows a press on the key bar until release: the key of the cell when
// it is released inside the same cell with one button only.
std::uint16_t key_bar_click(Session* session, int cell, int first_buttons) {
  const Viewer* viewer = session->viewer;
  int seen = first_buttons;
  int column = 0, row = 0, buttons = 0;
  for (;;) {
    poll_input();
    mouse_state(&column, &row, &buttons);
    if (buttons == BUTTONS_NONE) break;
    seen |= buttons;
  }
  if (row != viewer->window.height - 1 || column / KEY_CELL_WIDTH != cell) return RESULT_HANDLED;
  if (seen == BUTTONS_LEFT) return handle_key(session, KEY_F1 + cell);
  if (seen == BUTTONS_RIGHT) return handle_key(session, KEY_SHIFT_F1 + cell);
  return RESULT_HANDLED;
}

}  // namespace

void zoom(Session* session) {
  Viewer* viewer = session->viewer;
  viewer->saved_window = viewer->window;
  viewer->zoomed = true;
  set_full_window(viewer);
  viewer->f3_label = "Unzoom";
  save_screen(viewer);
  draw_whole_view(viewer);
}

void unzoom(Session* session) {
  Viewer* viewer = session->viewer;
  restore_screen(viewer);
  viewer->zoomed = false;
  set_panel_window(viewer, viewer->panel_x, viewer->panel_y, viewer->panel_height);
  if (viewer->status_flag)
    out_repeat(viewer->window.left, viewer->panel_y, DOUBLE_LINE, PANEL_BORDER_WIDTH, ROLE_NORMAL);
  viewer->f3_label = "";
  draw_title_frame(viewer);
  reposition_and_redraw(viewer);
  draw_status(viewer);
}

std::uint16_t handle_key(Session* session, int key) {
  Viewer* viewer = session->viewer;
  switch (key) {
    case KEY_UP:
    case KEY_CTRL_E:
      line_up(viewer);
      break;
    case KEY_DOWN:
    case KEY_CTRL_X:
      invalidate_line_index(viewer);
      line_down(viewer);
      break;
    case KEY_PGUP:
    case KEY_CTRL_R:
      page_up(viewer);
      break;
    case KEY_PGDN:
    case KEY_CTRL_C:
      invalidate_line_index(viewer);
      page_down(viewer);
      break;
    case KEY_HOME:
    case KEY_CTRL_HOME:
    case KEY_CTRL_PGUP:
      invalidate_line_index(viewer);
      go_top(viewer);
      break;
    case KEY_END:
    case KEY_CTRL_END:
    case KEY_CTRL_PGDN:
      invalidate_line_index(viewer);
      go_end(viewer);
      break;
    case KEY_LEFT:
    case KEY_CTRL_S:
      scroll_columns(viewer, -1);
      break;
    case KEY_RIGHT:
    case KEY_CTRL_D:
      scroll_columns(viewer, 1);
      break;
    case KEY_CTRL_LEFT:
    case KEY_CTRL_A:
      scroll_columns(viewer, -COLUMN_STEP);
      break;
    case KEY_CTRL_RIGHT:
    case KEY_CTRL_F:
      scroll_columns(viewer, COLUMN_STEP);
      break;
    case KEY_F1:
      if (limited(viewer)) return RESULT_NOT_HANDLED;
      show_help();
      break;
    case KEY_F2:
      if (limited(viewer)) return RESULT_NOT_HANDLED;
      toggle_wrap(viewer);
      break;
    case KEY_F3:
      if (!viewer->panel) return RESULT_NOT_HANDLED;
      if (viewer->zoomed) {
        unzoom(session);
        return RESULT_UNZOOMED;
      }
      zoom(session);
      break;
    case KEY_F4:
      if (limited(viewer)) return RESULT_NOT_HANDLED;
      toggle_hex(viewer);
      break;
    case KEY_GRAY_PLUS:
    case KEY_GRAY_MINUS:
      toggle_hex(viewer);
      break;
    case KEY_F7:
    case KEY_SHIFT_F7:
      if (limited(viewer)) return RESULT_NOT_HANDLED;
      (void)search(viewer, &session->search, key == KEY_SHIFT_F7);
      break;
    case KEY_F8:
      if (limited(viewer)) return RESULT_NOT_HANDLED;
      viewer_menu(viewer);
      viewer->f4_label = viewer->doc.hex ? "ASCII" : "Hex";
      draw_key_bar(viewer);
      break;
    case KEY_F10:
    case KEY_ESC:
      if (limited(viewer)) return RESULT_NOT_HANDLED;
      if (viewer->zoomed) {
        unzoom(session);
        return RESULT_UNZOOMED;
      }
      session->quit = true;
      return RESULT_HANDLED;
    default:
      return RESULT_NOT_HANDLED;
  }
  draw_status(viewer);
  return RESULT_HANDLED;
}

std::uint16_t handle_mouse(Session* session) {
  Viewer* viewer = session->viewer;
  const Window& w = viewer->window;
  int column = 0, row = 0, buttons = 0;
  if (session->have_reading) {
    column = session->reading_column;
    row = session->reading_row;
    buttons = session->reading_buttons;
    session->have_reading = false;
  } else {
    mouse_state(&column, &row, &buttons);
  }
  if (session->wheel != 0) {
    const int steps = session->wheel;
    session->wheel = 0;
    turn_wheel(session, steps);
    if (buttons == BUTTONS_NONE) return RESULT_HANDLED;
  }
  bool first = true;
  while (buttons != BUTTONS_NONE) {
    const int height = w.height;
    if (row == height - 1) {
      if (!limited(viewer)) return key_bar_click(session, column / KEY_CELL_WIDTH, buttons);
    } else if (row > 2 * (height / 3)) {
      (void)handle_key(session, KEY_DOWN);
    } else if (row < height / 3) {
      (void)handle_key(session, KEY_UP);
    } else {
      const int mid = w.left + (w.right - w.left) / 2;
      if (column >= w.left && column <= mid - 1) (void)handle_key(session, KEY_LEFT);
      else if (column >= mid + 1 && column <= w.right) (void)handle_key(session, KEY_RIGHT);
    }
    out_flush();
    if (session->quit) break;
    if (!pace_repeat(first)) break;
    first = false;
    mouse_state(&column, &row, &buttons);
  }
  return RESULT_HANDLED;
}

HostEventKind next_event(Session* session, int* key_ret) {
  *key_ret = 0;
  if (session->viewer->panel) {
    std::uint16_t word = session->result;
    std::uint16_t kind = EVENT_NONE;
    if (dos::far_call(session->params.callback, &word, &session->event, &kind) != dos::DOS_OK) {
      // A pointer that names no entry of ours is never jumped to; without
      // a host there is nothing left to do.
      session->host_refused = true;
      return EVENT_QUIT;
    }
    take_host_event(session->event, &session->params);
    if (kind == EVENT_KEY) *key_ret = word;
    return static_cast<HostEventKind>(kind);
  }
  int column = 0, row = 0, buttons = 0;
  // Look, and with nothing to do sleep until input, a size change or a
  // signal, then look once more.
  for (int look = 0;; ++look) {
    if (take_screen_size_change()) {
      follow_screen_size(session);
      return EVENT_NONE;
    }
    if (key_available()) {
      *key_ret = read_key();
      return EVENT_KEY;
    }
    session->wheel += dos::mouse_take_wheel();
    mouse_state(&column, &row, &buttons);
    if (buttons != BUTTONS_NONE || session->wheel != 0) break;
    if (look == 1) return EVENT_NONE;
    (void)dos::wait_for_input(-1);
  }
  session->have_reading = true;
  session->reading_column = column;
  session->reading_row = row;
  session->reading_buttons = buttons;
  return EVENT_MOUSE;
}

int open_session_document(Session* session) {
  Viewer* viewer = session->viewer;
  char path[MAX_PATH_TEXT];
  const dos::Error err = build_full_path(session->params.file_name, path, sizeof path);
  if (err != dos::DOS_OK) {
    std::snprintf(viewer->path, sizeof viewer->path, "%s", session->params.file_name);
    viewer->open_error = err;
    viewer->path_unformed = true;
    viewer->no_document = true;
    tell_open_failure(viewer->path, err == dos::DOS_EBAD_DRIVE ? err : dos::DOS_EPATH_NOT_FOUND);
    return -1;
  }
  std::memcpy(viewer->path, path, sizeof path);
  if (open_document(viewer, path) != 0) {
    viewer->no_document = true;
    return -1;
  }
  viewer->no_document = false;
  return 0;
}

bool dispatch_event(Session* session, HostEventKind kind, int key) {
  Viewer* viewer = session->viewer;
  if (viewer->no_document && kind != EVENT_NEW_FILE) {
    session->result = RESULT_NOT_HANDLED;
    return kind != EVENT_QUIT;
  }
  switch (kind) {
    case EVENT_NONE:
      session->result = RESULT_NOT_HANDLED;
      break;
    case EVENT_KEY:
      session->result = handle_key(session, key);
      break;
    case EVENT_QUIT:
      return false;
    case EVENT_MOUSE:
      session->result = handle_mouse(session);
      break;
    case EVENT_NEW_FILE: {
      reread_window(session);
      // Opening full-screen saves the screen under the viewer; zoomed,
      // that would replace the host's screen kept for the unzoom.
      std::unique_ptr<SavedScreen> host_screen;
      if (viewer->zoomed) host_screen = std::make_unique<SavedScreen>(viewer->saved_screen);
      close_document(viewer);
      viewer->f4_label = "Hex";
      (void)open_session_document(session);
      if (host_screen) viewer->saved_screen = *host_screen;
      session->result = RESULT_HANDLED;
      break;
    }
    case EVENT_REDRAW:
      reread_window(session);
      draw_title_frame(viewer);
      reposition_and_redraw(viewer);
      draw_status(viewer);
      session->result = RESULT_HANDLED;
      break;
    case EVENT_ACTIVE:
    case EVENT_INACTIVE:
      viewer->active = kind == EVENT_ACTIVE;
      session->params.active = viewer->active;
      draw_title_frame(viewer);
      break;
    default:
      session->result = RESULT_NOT_HANDLED;
      break;
  }
  return !session->quit;
}

void run_event_loop(Session* session) {
  for (;;) {
    out_flush();
    int key = 0;
    HostEventKind kind = next_event(session, &key);
    if (!dispatch_event(session, kind, key)) break;
  }
}

}  // namespace docpeek
