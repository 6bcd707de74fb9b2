/*
 * Plays the host side of a viewer launch inside the test process. run_host draws the frame,
 * registers host_entry with the HostRun as its context, and gives run_viewer a command tail made
 * of the name, a NUL and the encoded block. The viewer then calls back into host_entry, which
 * first records the outcome of the previous event and then hands out the next one, so answers lag
 * one call behind the steps. Panel position and flags are read from the HostRun at each event, so
 * before_step can change them in mid-run.
 */
#include "tests/docpeek/host_standin.h"

#include <cstring>

#include "docpeek/viewer/viewer_main.h"
#include "dos/farcall.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/mouse.h"
#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"

namespace docpeek_test {
namespace {

constexpr std::uint16_t FRAME = 0x1B00;

// Cells outside the screen are dropped, so a panel that is partly off screen is clipped and never
// writes beyond video memory.
void put(int column, int row, std::uint8_t ch) {
  if (column < 0 || column >= dos::VIDEO_COLUMNS || row < 0 || row >= dos::video_rows()) return;
  dos::video_memory()[row * dos::VIDEO_COLUMNS + column] = static_cast<std::uint16_t>(FRAME | ch);
}

std::uint16_t host_entry(void* context, void* arg1, void* arg2) {
  auto* run = static_cast<HostRun*>(context);
  auto* word = static_cast<std::uint16_t*>(arg1);
  auto* event = static_cast<docpeek::HostEvent*>(arg2);
  const int i = run->calls++;
  if (i == 0) {
    run->first_screen = screen_rows_text();
  } else {
    run->results.push_back(*word);
    run->screens.push_back(screen_rows_text());
  }
  // With two steps, calls 0 and 1 send them, and call 2 stores the second answer before it returns
  // the quit event.
  if (i >= static_cast<int>(run->steps.size())) return docpeek::EVENT_QUIT;
  if (run->before_step) run->before_step(i);
  const HostStep& step = run->steps[static_cast<std::size_t>(i)];
  event->panel_x = static_cast<std::uint16_t>(run->panel_x);
  event->panel_y = static_cast<std::uint16_t>(run->panel_y);
  event->panel_height = static_cast<std::uint16_t>(run->panel_height);
  event->active = run->active ? 1 : 0;
  event->status = run->status ? 1 : 0;
  // A name that fills the whole field is left without a NUL; a shorter one is padded with zeros.
  std::memset(event->new_name, 0, sizeof event->new_name);
  std::memcpy(event->new_name, step.new_name.data(),
              step.new_name.size() < sizeof event->new_name ? step.new_name.size() : sizeof event->new_name);
  // The same word carries the key to the viewer now and the viewer's answer back at the next call.
  if (step.kind == docpeek::EVENT_KEY) *word = static_cast<std::uint16_t>(step.key);
  if (step.kind == docpeek::EVENT_MOUSE && !step.mouse.empty()) {
    for (const MouseStep& m : step.mouse) dos::script_mouse(m.column, m.row, static_cast<std::uint16_t>(m.buttons));
    // The press has happened when the host reports it.
    (void)dos::bios_key_available();
  }
  return step.kind;
}

}  // namespace

std::vector<std::string> screen_rows_text() {
  std::vector<std::string> rows;
  for (int r = 0; r < dos::video_rows(); ++r) rows.push_back(dos::screen_row_text(r));
  return rows;
}

void draw_panel_frame(int x, int y, int h) {
  const int right = x + 39;
  // With y = 1 and h = 20 the bottom border is on row 22 and the inner divider on row 20.
  const int bottom = y + h + 1;
  for (int r = y; r <= bottom; ++r)
    for (int c = x; c <= right; ++c) put(c, r, ' ');
  for (int c = x + 1; c < right; ++c) {
    put(c, y, 0xCD);
    put(c, bottom, 0xCD);
    put(c, y + h - 1, 0xC4);
  }
  for (int r = y + 1; r < bottom; ++r) {
    put(x, r, 0xBA);
    put(right, r, 0xBA);
  }
  put(x, y, 0xC9);
  put(right, y, 0xBB);
  put(x, bottom, 0xC8);
  put(right, bottom, 0xBC);
  dos::video_update();
}

// Use a fresh HostRun for each run: calls, results and screens are not cleared here.
int run_host(HostRun* run, const std::string& name) {
  if (!dos::video_is_open() && dos::video_open() != dos::DOS_OK) return -1;
  draw_panel_frame(run->panel_x, run->panel_y, run->panel_height);
  // The host owns the mouse driver and leaves its cursor shown.
  (void)dos::mouse_reset();
  dos::mouse_show();
  const std::uint32_t callback = dos::register_far_entry(host_entry, run);
  docpeek::LaunchBlock block;
  block.version = run->version;
  block.host_display_mode = 1;
  block.mouse_present = 1;
  block.mouse_counter = 1;
  block.panel = run->panel_flag;
  block.panel_x = static_cast<std::uint16_t>(run->panel_x);
  block.panel_y = static_cast<std::uint16_t>(run->panel_y);
  block.panel_height = static_cast<std::uint16_t>(run->panel_height);
  block.active = run->active ? 1 : 0;
  block.status = run->status ? 1 : 0;
  block.callback = callback;
  std::vector<std::uint8_t> tail(name.begin(), name.end());
  tail.push_back(0);
  std::uint8_t wire[docpeek::LAUNCH_BLOCK_SIZE];
  docpeek::encode_launch_block(block, wire);
  tail.insert(tail.end(), wire, wire + sizeof wire);
  const int code = docpeek::run_viewer(tail.data(), tail.size());
  dos::unregister_far_entry(callback);
  return code;
}

}  // namespace docpeek_test
