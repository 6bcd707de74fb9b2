// The program driver of zok: start-up, dispatch of the one command of the
// run, and the single way out of every run (finish_run and the fatal ends
// that lead to it).
//
// Exit status: 0 when the command ran to its end without reporting a
// problem; 1 when it ran to its end but reported a problem with a file,
// member, name or switch; 2 when the run ended early (fatal end,
// Ctrl-Break, the answer З, a missing or bad archive, help for a bad
// command line). The status is kept in g_run.exit_status.
#pragma once

namespace zok {

// The program entry: runs one command line (argv[0] is the program's own
// path) and never returns; every path ends in finish_run.
[[noreturn]] void zok_run(int argc, char** argv);

// main's entry: initialises the host layer for zok, then zok_run.
int zok_main(int argc, char** argv);

// Shows the help text and ends the run with `status` (EXIT_OK for /h and
// /?, EXIT_EARLY for a bad command line).
[[noreturn]] void help_and_end(unsigned status);

// Marks the start of a run for finish_run (zok_run calls it).
void begin_run();

// The common end of every run: deletes an unfinished archive copy after an
// abort, prints "Обработано %u файлов" for ADEFMUX when not aborted, clears
// the status line and exits with g_run.exit_status.
[[noreturn]] void finish_run();

// Ends the run early (exit status 2) through finish_run; used for the
// answer З and for ends that have reported their reason already.
[[noreturn]] void end_run_early();

// The fatal ends: print their message (35 with g_run.disk_full_drive, 40,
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
