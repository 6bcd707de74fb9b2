// Layer-internal: the common steps of every DOS call of the layer.
// Entry (Ctrl-Break check), the DOS error of a host errno, critical errors
// through the installed 24h handler, and the extended error record.
#pragma once
#include <cstdint>

#include "dos/error.h"

namespace dos {

// Internal results of host_error and raise_critical, never returned to a
// program: the handler asked to retry the call, or to ignore the failure.
constexpr Error HOST_RETRY = 0xFFFE;
constexpr Error HOST_IGNORED = 0xFFFD;

// Runs one attempt of a call (a callable returning Error) again for as
// long as it returns HOST_RETRY, the 24h handler's answer "retry"; returns
// the first other result. Every attempt starts from scratch (resolves its
// path again), as DOS repeats the whole call.
template <typename Attempt>
Error retrying(Attempt attempt) {
  for (;;) {
    Error e = attempt();
    if (e != HOST_RETRY) return e;
  }
}

// First step of every file and console call: runs a pending Ctrl-Break.
void enter_call();

// From a signal handler: a termination asked for like Ctrl-Break (see
// end_on_termination_like_break); returns false when one is pending
// already.
bool request_termination();

// Records `code` as the extended error (59h) and returns it.
Error fail(Error code);

// The DOS error for a host errno of an operation on `drive` (0 = A:).
// Errors DOS raises as critical errors go to the 24h handler first; then
// the result is HOST_RETRY, HOST_IGNORED (only with ignore_allowed; else
// ignore counts as fail), DOS_CRITICAL_BASE + code when the handler
// failed the call, or the plain DOS error (19 + code) without a handler.
Error host_error(int err, std::uint8_t drive, bool writing, bool ignore_allowed);

// Raises a critical error (code, class, locus as in CriticalError) on a
// drive; the result is as for host_error.
Error raise_critical(std::uint8_t drive, std::uint8_t code, bool writing, std::uint8_t error_class,
                     std::uint8_t locus, bool ignore_allowed);

// The injected critical error of DOS_FAULTS / set_fault_plan for a drive,
// raised as raise_critical does; 0 when none is planned.
Error injected_critical(std::uint8_t drive, bool writing, bool ignore_allowed);

// Whether a host errno is one that DOS raises as a critical error, and
// its critical-error code, class and locus.
bool critical_of_errno(int err, bool writing, std::uint8_t* code_ret, std::uint8_t* class_ret,
                       std::uint8_t* locus_ret);

// Forgets whether standard output and error are terminals, so the next
// write asks again (console.cpp; at the start of each program run).
void console_forget_terminals();

// Restores the terminal's mode if the console changed it (console.cpp);
// async-signal-safe.
void restore_console_mode();

// Writes the standard output that the console holds back while it is not
// a terminal (console.cpp). Called before anything else reaches the
// standard handles or the terminal, and before input is waited for, so
// the order a reader sees never changes.
Error console_send_held();

// The same from a fatal-signal handler (async-signal-safe; errors ignored).
void console_send_held_from_signal();

}  // namespace dos
