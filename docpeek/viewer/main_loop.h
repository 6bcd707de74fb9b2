// The viewer's event loop: where events come from (the host's callback in
// panel mode, the keyboard and mouse otherwise), and the key and mouse
// maps that act on them.
//
// Every event gets a result that goes back to the host with the next
// call: 1 handled, 0 not handled (the host acts on the key itself), 3 the
// viewer has just left zoomed mode. In panel mode without zoom the keys
// that need the full screen (F1, F2, F4, F7, Shift-F7, F8, F10, Esc)
// answer 0 and change nothing.
#pragma once
#include <cstdint>

#include "docpeek/viewer/launch.h"
#include "docpeek/viewer/search.h"
#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

// One run of the viewer.
struct Session {
  Viewer* viewer = nullptr;
  LaunchParams params;
  SearchState search;
  HostEvent event{};          // the record the host's callback fills
  std::uint16_t result = 0;   // answer to the previous event
  bool quit = false;          // stand-alone: F10 or Esc asked to end
  bool host_refused = false;  // the callback pointer named no registered entry
  // The mouse reading that made a local mouse event, which the mouse map
  // acts on first: a press and release that came in together are seen
  // only by that one reading.
  bool have_reading = false;
  int reading_column = 0, reading_row = 0, reading_buttons = 0;
  int wheel = 0;              // wheel steps taken and not yet acted on
  // What start-up set up, so that the end undoes exactly that.
  bool screen_open = false;   // this run opened the screen
  bool mouse_shown = false;
  bool handlers = false;
  int exit_code = 0;
};

// Runs the key map for one key code and returns its result.
std::uint16_t handle_key(Session* session, int key);

// Runs the mouse map: wheel steps (three lines each), then while a button
// is held its zone (key bar, lines up and down, columns left and right),
// repeated after 250 ms and then every 50 ms of the clock. Returns the
// key's result for a key-bar click, else 1.
std::uint16_t handle_mouse(Session* session);

// Panel mode: to the full screen and back.
void zoom(Session* session);
void unzoom(Session* session);

// Waits for the next event: calls the host (panel mode), or stand-alone
// takes a size change of the screen (laying out again), a key, wheel steps
// or a held button, and with none of them sleeps until input comes (then
// EVENT_NONE). *key_ret gets a key event's code.
HostEventKind next_event(Session* session, int* key_ret);

// Acts on one event and sets session->result. Returns false when the loop
// ends (a quit event, or F10/Esc stand-alone).
bool dispatch_event(Session* session, HostEventKind kind, int key);

// Flush, wait, dispatch, until the loop ends.
void run_event_loop(Session* session);

// Builds the full path of the parameters' file name and opens it (the
// failure boxes are shown by the opening). Returns 0, or -1 after
// entering the no-document state.
[[nodiscard]] int open_session_document(Session* session);

}  // namespace docpeek
