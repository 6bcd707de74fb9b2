// The main flow of zok: start-up, the one command of the run, the end.
#include <cstring>

#include "dos/codepage.h"
#include "dos/file.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "zok/cmdline.h"
#include "zok/commands.h"
#include "zok/language.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/select.h"

namespace zok {

namespace {

bool is_one_of(char letter, const char* set) { return letter != 0 && std::strchr(set, letter) != nullptr; }

}  // namespace

void help_and_end(unsigned status) {
  if (g_run.exit_status < status) g_run.exit_status = static_cast<std::uint8_t>(status);
  show_help();
  g_run.aborted = true;
  finish_run();
}

void zok_run(int argc, char** argv) {
  reset_run_state();
  begin_run();
  dos::set_break_handler(on_ctrl_break);
  if (dos::program_path(g_run.program_path, sizeof g_run.program_path) != dos::DOS_OK) {
    g_run.program_path[0] = 0;
    if (argc > 0 && argv[0] != nullptr) {
      std::strncpy(g_run.program_path, argv[0], sizeof g_run.program_path - 1);
    }
  }
  std::uint16_t info = 0;
  if (dos::get_device_info(dos::STDOUT_HANDLE, &info) == dos::DOS_OK && (info & dos::DEVICE_IS_CHAR)) {
    g_run.console = true;
  } else {
    g_run.console = false;
    g_run.no_pause = true;
  }
  print_out("%s", "ZOK  Архиватор файлов  Версия 1.0\n"_tr);
  g_run.progress.name = g_run.current_name;
  g_run.screen_lines = 1;

  parse_command_line(argc, argv);

  char c = g_run.command;
  if (is_one_of(c, "AFUM")) merge_with_catalog();
  if (g_run.modifying) update_archive();
  if (is_one_of(c, "EX")) extract_members();
  if (c == 'T') test_archive();
  if (is_one_of(c, "LV")) list_archive();
  finish_run();
}

int zok_main(int argc, char** argv) {
  dos::init_program(argc, argv, dos::CODE_PAGE_866);
  // A terminated run cleans up as after Ctrl-Break: no half-written archive.
  dos::end_on_termination_like_break();
  zok_run(argc, argv);
}

}  // namespace zok
