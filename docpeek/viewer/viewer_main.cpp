/*
 * Runs one viewer session from the command tail to the exit code: start, event loop, finish.
 * Starting reads the parameters, opens the screen, sets the window, mouse and handlers, and then
 * opens the document; it may end early at several points. Finishing runs in either case, and flags
 * in the session tell it what was really set up and must be undone. A launch block replaces the
 * local detection of display mode and mouse, and a panel keeps running even without a document.
 */
#include "docpeek/viewer/viewer_main.h"

#include <memory>

#include "docpeek/toolkit/break_flag.h"
#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/critical.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/toolkit/retry_box.h"
#include "docpeek/toolkit/screen.h"
#include "docpeek/viewer/help_screen.h"
#include "docpeek/viewer/main_loop.h"
#include "docpeek/viewer/open_document.h"
#include "docpeek/viewer/screen_save.h"
#include "docpeek/viewer/view_screen.h"
#include "dos/console.h"
#include "dos/program.h"
#include "dos/screen/video.h"

namespace docpeek {
namespace {

// The major version is in the high byte, so every 1.x value compares lower.
constexpr std::uint16_t DOS_2 = 0x0200;

void write_line(const char* text) {
  (void)dos::console_write(text);
  (void)dos::console_write("\r\n");
}

void print_usage() {
  write_line(VIEWER_COPYRIGHT);
  write_line("");
  write_line("usage: docpeek filename");
}

// The flag lets this be called twice: start_viewer hides the pointer on its failure paths and
// finish_viewer calls it again. With a launch block the flag is not set here, so the pointer is
// left alone.
void hide_mouse(Session* session) {
  if (!session->mouse_shown) return;
  mouse_hide();
  session->mouse_shown = false;
}

// The display mode without a launch block: from the adapter and mode.
int local_display_mode(bool mono_adapter) {
  if (mono_adapter) return DISPLAY_MODE_MONO;
  if (dos::video_get_mode() == dos::VIDEO_MODE_BW80) return DISPLAY_MODE_BW;
  return DISPLAY_MODE_COLOUR;
}

// The host's record starts out as the block described the panel, so a
// host that fills only what changed keeps the rest.
void seed_host_event(Session* session) {
  const LaunchParams& p = session->params;
  HostEvent& e = session->event;
  // Clearing the record first leaves zero in the fields that have no counterpart in the launch
  // parameters.
  e = HostEvent{};
  e.panel_x = static_cast<std::uint16_t>(p.panel_x);
  e.panel_y = static_cast<std::uint16_t>(p.panel_y);
  e.panel_height = static_cast<std::uint16_t>(p.panel_height);
  e.active = p.active ? 1 : 0;
  e.status = p.status ? 1 : 0;
}

}  // namespace

StartResult start_viewer(Session* session, const std::uint8_t* tail, std::size_t tail_len) {
  if (dos::dos_version() < DOS_2) {
    write_line("This program will not run under DOS 1.x");
    return START_END;
  }
  const bool mono_adapter =
      (dos::equipment_word() & dos::EQUIPMENT_VIDEO_MASK) == dos::EQUIPMENT_VIDEO_MONO80;
  LaunchParams& p = session->params;
  parse_tail(tail, tail_len, mono_adapter, &p);
  Viewer* viewer = session->viewer;
  viewer->panel = p.panel;
  // Stand-alone runs that end before a document is shown leave the
  // terminal's screen alone, so the usage text stays readable.
  if (!p.panel && p.file_name[0] == '\0') {
    print_usage();
    session->exit_code = EXIT_USAGE;
    return START_END;
  }

  // Must be asked before video_start. A screen that was already open belongs to the caller, and
  // finish_viewer then does not stop it.
  session->screen_open = !dos::video_is_open();
  const dos::Error screen = video_start();
  if (screen != dos::DOS_OK) {
    session->screen_open = false;
    // The screen itself has said why (no terminal, too small, unknown type).
    session->exit_code = EXIT_NO_DOCUMENT;
    return START_END;
  }
  // The current mode is known once the screen is open.
  if (!p.block_present) p.display_mode = local_display_mode(mono_adapter);
  viewer->screen_rows = screen_rows();
  viewer->display_mode = p.display_mode;
  select_display_mode(p.display_mode);
  viewer->active = p.active;
  viewer->status_flag = p.status;
  if (p.panel) set_panel_window(viewer, p.panel_x, p.panel_y, p.panel_height);
  else set_full_window(viewer);

  if (!p.block_present) {
    // If the reset reports no mouse, nothing is shown and mouse_shown stays false. With a launch
    // block the state it passes is taken over without a reset.
    if (mouse_reset()) {
      mouse_show();
      session->mouse_shown = true;
    }
  } else {
    mouse_take_over(p.mouse_present, p.swap_buttons, p.mouse_counter);
  }
  install_critical_handler(retry_abort_callback);
  install_break_handler();
  session->handlers = true;
  seed_host_event(session);

  // Only a panel can get here without a file name, since the stand-alone case has ended above. It
  // still enters the event loop, marked as having no document.
  if (p.file_name[0] == '\0') {
    print_usage();
    hide_mouse(session);
    viewer->no_document = true;
    return START_RUN;
  }
  if (open_session_document(session) != 0) {
    hide_mouse(session);
    // A failed open ends a stand-alone run with its own exit code, while a panel goes on into the
    // event loop.
    if (p.panel) return START_RUN;
    session->exit_code = EXIT_NO_DOCUMENT;
    return START_END;
  }
  if (p.panel) draw_title_frame(viewer);
  return START_RUN;
}

int finish_viewer(Session* session) {
  Viewer* viewer = session->viewer;
  hide_mouse(session);
  const bool quit_by_user = session->quit;
  if (viewer->doc.open) close_document(viewer);
  restore_screen(viewer);
  // Pending output has to go out while the screen is still open, so this comes before video_stop.
  flush_output();
  if (session->screen_open) {
    video_stop();
    session->screen_open = false;
  }
  if (session->handlers) {
    remove_critical_handler();
    remove_break_handler();
    session->handlers = false;
  }
  // Written after video_stop so that it lands on the terminal's own screen. A run started with a
  // launch block prints no such line.
  if (quit_by_user && !session->params.block_present) write_line(VIEWER_COPYRIGHT);
  // EXIT_NO_DOCUMENT is also set when the screen could not be opened, so the open error is tested
  // as well before a path and cause are named.
  if (session->exit_code == EXIT_NO_DOCUMENT && viewer->open_error != 0) {
    // Said again on the terminal's own screen, which outlasts the box.
    (void)dos::console_write("docpeek: ");
    (void)dos::console_write(viewer->path);
    (void)dos::console_write(": ");
    write_line(open_failure_cause(viewer, viewer->path));
  }
  return session->exit_code;
}

int run_viewer(const std::uint8_t* tail, std::size_t tail_len) {
  // The session holds a plain pointer to the viewer. The viewer is declared first and so destroyed
  // last, which keeps that pointer valid for the session's whole life.
  auto viewer = std::make_unique<Viewer>();
  auto session = std::make_unique<Session>();
  session->viewer = viewer.get();
  if (start_viewer(session.get(), tail, tail_len) == START_RUN) run_event_loop(session.get());
  return finish_viewer(session.get());
}

}  // namespace docpeek
