// A stand-in for the file manager that runs the viewer in one of its
// panels: it draws a panel frame, starts the viewer with a command tail
// holding a LaunchBlock whose callback is registered with the far-call
// service, sends a table of events through that callback and records the
// viewer's answer to each, with the screen as it stood at that moment.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "docpeek/viewer/launch.h"

namespace docpeek_test {

struct MouseStep {
  int column, row, buttons;  // buttons held after the step (0: released)
};

struct HostStep {
  std::uint16_t kind = docpeek::EVENT_NONE;
  int key = 0;                   // EVENT_KEY
  std::string new_name;          // EVENT_NEW_FILE
  std::vector<MouseStep> mouse;  // EVENT_MOUSE: the press first, then the rest
};

struct HostRun {
  // The panel and what the block says.
  int panel_x = 0, panel_y = 1, panel_height = 20;
  bool active = true, status = true;
  std::uint16_t panel_flag = 1;
  std::uint16_t version = docpeek::LAUNCH_VERSION;
  std::vector<HostStep> steps;  // then a quit event
  // Called before each step is sent (index of the step), e.g. to look at
  // the screen or change the panel the next event reports.
  std::function<void(int)> before_step;

  // Filled by the run.
  std::vector<std::uint16_t> results;            // the answer to each step
  std::vector<std::vector<std::string>> screens;  // rows after each step
  std::vector<std::string> first_screen;          // rows at the first call
  int calls = 0;
};

// The screen's rows as text.
std::vector<std::string> screen_rows_text();

// Draws the panel's frame (40 columns, rows y .. y + h + 1) in 1Bh.
void draw_panel_frame(int x, int y, int h);

// Opens the screen if needed, draws the frame, runs the viewer on `name`
// with the block, and returns its exit code. The callback is unregistered
// afterwards.
int run_host(HostRun* run, const std::string& name);

}  // namespace docpeek_test
