// The program driver of zok: start-up, dispatch of the one command of the
// run, and the single way out of every run (finish_run and the fatal ends
// that lead to it).
//
// Exit status: 0 when the command ran to its end without reporting a
// problem; 1 when it ran to its end but reported a problem with a file,
// member, name or switch; 2 when the run ended early (fatal end,
// Ctrl-Break, the answer З, a missing or bad archive, help for a bad
// command line). The status is kept in g_driver.exit_status.
#pragma once
#include <cstdint>

#include "dos/file.h"

namespace zok {

// Exit statuses (the run's worst outcome so far).
constexpr std::uint8_t EXIT_OK = 0;        // ran to its end, no problem reported
constexpr std::uint8_t EXIT_PROBLEM = 1;   // ran to its end, a file/member/name/switch problem
constexpr std::uint8_t EXIT_EARLY = 2;     // ended early (fatal end, break, З, bad archive, help)

// What the driver knows of the run as a whole.
struct DriverState {
  char program_path[dos::MAX_DOS_PATH];  // DOS path of the running program
  char command;                 // upper-cased command letter, 0 until parsed
  bool modifying;               // the command writes the archive
  bool aborted;                 // break, fatal end or help: no summary, temp deleted
  std::uint8_t exit_status;     // EXIT_*; raise it with note_problem / the ends
  std::uint32_t processed;      // members handled, shown by finish_run
  char disk_full_drive;         // drive letter named by fail_disk_full
};
extern DriverState g_driver;

// Start values: no command, status EXIT_OK, nothing processed.
void reset_driver();

// Records that a problem with a file, member, name or switch was reported:
// the exit status becomes at least EXIT_PROBLEM. show_message does it for
// messages 3, 9, 14, 15, 16, 38 and 39 with a count above 0.
void note_problem();

// The program entry: runs one command line (argv[0] is the program's own
// path) and never returns; every path ends in finish_run.
[[noreturn]] void zok_run(int argc, char** argv);

// main's entry: initialises the host layer for zok, then zok_run.
int zok_main(int argc, char** argv);

struct CommandLine;

// Shows the notices of a parsed command line and asks its password
// questions, in the order of the line, and takes the passwords; then ends
// the run as line->end says (the help, or an early end) or returns.
void report_command_line(CommandLine* line);

// Shows the help text and ends the run with `status` (EXIT_OK for /h and
// /?, EXIT_EARLY for a bad command line).
[[noreturn]] void help_and_end(unsigned status);

// Marks the start of a run for finish_run (zok_run calls it).
void begin_run();

// The common end of every run: deletes an unfinished archive copy after an
// abort, prints "Обработано %u файлов" for ADEFMUX when not aborted, clears
// the status line and exits with g_driver.exit_status.
[[noreturn]] void finish_run();

// Ends the run early (exit status 2) through finish_run; used for the
// answer З and for ends that have reported their reason already.
[[noreturn]] void end_run_early();

// The fatal ends: print their message (35 with g_driver.disk_full_drive, 40,
// 42, 41), set the aborted flag and finish the run with status 2.
[[noreturn]] void fail_disk_full();
[[noreturn]] void fail_io();
[[noreturn]] void fail_format();
[[noreturn]] void fail_memory();

// The Ctrl-Break handler: message 27, aborted, finish_run.
void on_ctrl_break();

// Deletes a file; a read-only file is made writable and deleted again,
// and fail_io ends the run if that fails. Other failures are ignored.
void remove_file(const char* path);

// Tests: instead of ending the process, finish_run hands the exit status to
// this hook, which must not return (it may throw or longjmp). nullptr
// restores the normal exit.
using RunEndHook = void (*)(int status);
void set_run_end_hook(RunEndHook hook);

}  // namespace zok
