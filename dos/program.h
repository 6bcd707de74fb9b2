// The running program as DOS describes it: version, program path, command
// tail, environment and exit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/error.h"

namespace dos {

// Called once by main before anything else: records the host arguments,
// sets the program's code page, installs the signal handlers that restore
// the terminal and turn SIGINT into Ctrl-Break, and reads DOS_FAULTS and
// DOS_DRIVES. With `dos_names_for_files` an argument that names an
// existing host file is passed in the tail as its DOS path (docpeek).
void init_program(int argc, char** argv, std::uint16_t code_page, bool dos_names_for_files = false);

// Makes SIGTERM and SIGHUP end the program the way Ctrl-Break does: the
// next DOS call runs the installed 23h handler, and when that returns
// (or none is installed) the program ends with exit status 2. A second
// such signal before that ends it at once. SIGPIPE is ignored, so a write
// to a closed pipe fails with a write fault instead of killing the
// program. For programs that must clean up their output (zok); without
// this call those signals restore the terminal and end the program.
void end_on_termination_like_break();

// For a worker thread of the program, which makes no DOS call but memory:
// Ctrl-Break and the termination signals go to the other threads, so that
// they wake the main thread's blocked reads.
void keep_signals_from_this_thread();

// Processors the program may run on (its affinity mask, which taskset and
// CPU sets narrow), at least 1.
unsigned usable_processors();

// DOS version as major * 256 + minor (6.22).
std::uint16_t dos_version();

// Path of the running executable in DOS form ("C:\USR\BIN\ZOK"), zero-ended.
[[nodiscard]] Error program_path(char* buffer, std::size_t size);

// The command tail: the host arguments after the program name joined by
// single blanks, converted to the code page (at most 126 bytes in DOS; the
// layer keeps the whole tail). Not zero-ended; *len_ret gets its length.
const char* command_tail(std::size_t* len_ret);

// Replaces the command tail (tests and in-process runs).
void set_command_tail(const char* tail, std::size_t len);

// Value of an environment variable in the code page, or nullptr.
const char* get_environment(const char* name);

// Functions run by exit_program before the process ends (last added runs
// first); the layer's own restoring of the terminal runs after them.
using ExitHook = void (*)();
void add_exit_hook(ExitHook hook);

// Functions that give the terminal back (the screen backend's): run on
// exit, on fatal signals (SIGTERM, SIGHUP, SIGSEGV, SIGABRT ...) and when
// the process ends without exit_program, last added first, before the
// console's own mode is restored. They must be safe to run from a signal
// handler and more than once. At most 32.
void add_restore_hook(ExitHook hook);

// Ends the program with an exit status (4Ch).
[[noreturn]] void exit_program(int status);

}  // namespace dos
