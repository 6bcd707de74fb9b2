#include "zok/driver.h"

#include <cstdio>
#include <cstring>

#include "dos/file.h"
#include "dos/program.h"
#include "zok/cmdline.h"
#include "zok/commands.h"
#include "zok/extract.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/update_file.h"

namespace zok {

DriverState g_driver;

void reset_driver() { g_driver = DriverState{}; }

namespace {

RunEndHook g_end_hook = nullptr;
// finish_run has begun: a second entry (a fatal end while deleting the
// copy, a break while closing) must not start the cleanup again.
bool g_finishing = false;

[[noreturn]] void leave(int status) {
  if (g_end_hook != nullptr) g_end_hook(status);
  dos::exit_program(status);
}

void raise_status(std::uint8_t status) {
  if (g_driver.exit_status < status) g_driver.exit_status = status;
}

}  // namespace

void note_problem() { raise_status(EXIT_PROBLEM); }

void set_run_end_hook(RunEndHook hook) { g_end_hook = hook; }

void begin_run() { g_finishing = false; }

void finish_run() {
  if (g_finishing) leave(g_driver.exit_status);
  g_finishing = true;
  if (g_driver.aborted) discard_unfinished_output();
  if (g_driver.modifying && g_driver.aborted) {
    if (g_output.handle != 0) {
      (void)dos::close_file(g_output.handle);
      g_output.handle = 0;
    }
    // The run's own temporary copies, and nothing else.
    for (char* temp : g_output.temp_paths) {
      if (temp[0] == 0) continue;
      remove_file(temp);  // cannot end the run again (see g_finishing)
      temp[0] = 0;
    }
    if (g_output.name[0] != 0 && !g_options.rewrite_in_place) {
      const char* dir = g_options.output_dir_full;
      char path[dos::MAX_DOS_PATH * 2];
      std::snprintf(path, sizeof path, "%s%s", dir != nullptr ? dir : "", g_output.name);
      // A failure here cannot end the run a second time (see g_finishing).
      remove_file(path);
    }
  }
  if (!g_driver.aborted && command_has(g_driver.command, COMMAND_SHOWS_COUNT)) {
    show_message(MSG_PROCESSED, MSG_LINE, static_cast<unsigned>(g_driver.processed));
  }
  show_message(MSG_TEXT, MSG_STATUS, "");
  leave(g_driver.exit_status);
}

void end_run_early() {
  raise_status(EXIT_EARLY);
  finish_run();
}

namespace {

[[noreturn]] void fatal_end() {
  g_driver.aborted = true;
  raise_status(EXIT_EARLY);
  finish_run();
}

}  // namespace

void fail_disk_full() {
  char drive[2] = {g_driver.disk_full_drive, 0};
  show_message(MSG_DISK_FULL, MSG_LINE, drive);
  fatal_end();
}

void fail_io() {
  show_message(MSG_IO_ERROR, MSG_LINE);
  fatal_end();
}

void fail_format() {
  show_message(MSG_FORMAT_ERROR, MSG_LINE);
  fatal_end();
}

void fail_memory() {
  show_message(MSG_NO_MEMORY, MSG_LINE);
  fatal_end();
}

void on_ctrl_break() {
  if (g_finishing) return;  // the run is ending already
  show_message(MSG_BREAK, MSG_PROMPT);
  fatal_end();
}

void remove_file(const char* path) {
  dos::Error error = dos::delete_file(path);
  if (error != dos::DOS_EACCESS) return;
  if (dos::set_attributes(path, 0) != dos::DOS_OK || dos::delete_file(path) != dos::DOS_OK) {
    if (g_finishing) return;
    fail_io();
  }
}

}  // namespace zok
