// The main flow of zok: start-up, the one command of the run, the end.
#include <cstring>

#include "dos/codepage.h"
#include "dos/file.h"
#include "dos/interrupt.h"
#include "dos/program.h"
#include "zok/archive/fragment.h"
#include "zok/archive_open.h"
#include "zok/cmdline.h"
#include "zok/commands.h"
#include "zok/language.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/select.h"
#include "zok/update_file.h"

namespace zok {

namespace {

// Opens the archive named on the command line, settles what depends on it
// and builds the selection (scanning the disks for the adding commands).
void open_and_select(const CommandLine& line) {
  // The directories are compared by address, not by text, so two separate copies of one path count
  // as different directories.
  bool other_output = line.output_dir_full != nullptr && line.output_dir_full != g_options.archive_dir_full;
  int opened = open_archive();
  if (opened == OPEN_OK) {
    g_options.archive_state =
        more_fragments_follow(&g_archive.file) ? ARCHIVE_FRAGMENT : ARCHIVE_EXISTS;
    g_options.rewrite_in_place = true;
    // One below the number of the opened fragment: a header with fragment 3 gives 2, fragment 1
    // gives 0.
    g_output.fragment = static_cast<std::int16_t>(g_archive.file.header.fragment - 1);
  } else if (opened == OPEN_MISSING && command_has(g_driver.command, COMMAND_CREATES_ARCHIVE)) {
    g_options.archive_state = ARCHIVE_NEW;
  } else {
    end_run_early();
  }
  // A new archive goes to the archive's own directory even when the line named another for output.
  // For an existing archive, another output directory takes back the rewrite_in_place set above.
  if (g_options.archive_state == ARCHIVE_NEW || !other_output) {
    g_options.output_dir_typed = g_options.archive_dir_typed;
    g_options.output_dir_full = g_options.archive_dir_full;
  } else {
    g_options.output_dir_typed = line.output_dir_typed;
    g_options.output_dir_full = line.output_dir_full;
    g_options.rewrite_in_place = false;
  }
  settle_archive_options(&g_options, &g_archive.file);
  // build_selection turns the name lists of g_selection into patterns, so the names are settled
  // before it; scan_disk comes last because it uses up those patterns and frees them.
  settle_file_names(&g_selection, g_driver.command);
  build_selection();
  if (command_has(g_driver.command, COMMAND_READS_DISK)) scan_disk();
}

}  // namespace

// Works through the notices in list order, so a password prompt appears in its place among the
// messages. An ending noted in line->end is acted on only after all of them are out.
void report_command_line(CommandLine* line) {
  for (const LineNotice& notice : line->notices) {
    if (notice.message == MSG_ENTER_PASSWORD) {
      ask_password(notice.message, line->password.old_text);
    } else if (notice.message == MSG_NEW_PASSWORD) {
      ask_password(notice.message, line->password.new_text);
    } else {
      show_message(notice.message, MSG_LINE, notice.text.c_str());
    }
  }
  // The prompts above may still fill old_text and new_text, so the passwords are taken only after
  // the loop.
  take_passwords(&line->password);
  if (line->end == LINE_HELP) help_and_end(EXIT_OK);
  if (line->end == LINE_BAD_HELP) help_and_end(EXIT_EARLY);
  if (line->end == LINE_END_EARLY) end_run_early();
}

void help_and_end(unsigned status) {
  // The status is only ever raised: with 2 already recorded, a call with 1 leaves it at 2.
  if (g_driver.exit_status < status) g_driver.exit_status = static_cast<std::uint8_t>(status);
  show_help();
  g_driver.aborted = true;
  finish_run();
}

void zok_run(int argc, char** argv) {
  // Has to come first: the steps below store into g_driver and g_console, and a later reset would
  // wipe that.
  reset_run_state();
  begin_run();
  dos::set_break_handler(on_ctrl_break);
  if (dos::program_path(g_driver.program_path, sizeof g_driver.program_path) != dos::DOS_OK) {
    g_driver.program_path[0] = 0;
    if (argc > 0 && argv[0] != nullptr) {
      std::strncpy(g_driver.program_path, argv[0], sizeof g_driver.program_path - 1);
    }
  }
  std::uint16_t info = 0;
  // A screen is the console device; /dev/null is a character device too,
  // but nobody reads a pager there.
  constexpr std::uint16_t DEVICE_CONSOLE_OUTPUT = 0x02;
  if (dos::get_device_info(dos::STDOUT_HANDLE, &info) == dos::DOS_OK && (info & dos::DEVICE_IS_CHAR) &&
      (info & DEVICE_CONSOLE_OUTPUT)) {
    g_console.screen = true;
  } else {
    // A failed device query counts as no screen too.
    g_console.screen = false;
    g_console.no_pause = true;
  }
  print_out("%s", "ZOK  Архиватор файлов  Версия 1.0\n"_tr);
  g_console.progress.name = g_console.current_name;
  g_console.screen_lines = 1;

  CommandLine line = parse_command_line(argc, argv);
  report_command_line(&line);
  open_and_select(line);
  // The result is used directly, so g_driver.command must name a known command by now.
  find_command(g_driver.command)->run();
  finish_run();
}

int zok_main(int argc, char** argv) {
  dos::init_program(argc, argv, dos::CODE_PAGE_866);
  // A terminated run cleans up as after Ctrl-Break: no half-written archive.
  dos::end_on_termination_like_break();
  zok_run(argc, argv);
}

}  // namespace zok
