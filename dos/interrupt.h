// Interrupt vectors that the programs install: 23h and 1Bh (Ctrl-Break)
// and 24h (critical error).
//
// Ctrl-C (SIGINT) only sets a flag; the next DOS call of the layer (file
// or console) runs the installed 23h handler, as DOS does with Ctrl-Break
// checking on, and the 1Bh handler right away from a safe point. Host
// failures that DOS raises as critical errors go to the 24h handler, whose
// answer is carried out; with no handler the call fails.
#pragma once
#include <cstdint>

#include "dos/error.h"

namespace dos {

// Ctrl-Break handler (23h): returning continues the interrupted program.
using BreakHandler = void (*)();
// Keyboard break handler (1Bh): called when Ctrl-Break is seen.
using KeyBreakHandler = void (*)();

// What a critical-error handler is told (AH, AL, DI and the device header
// of DOS's 24h call, plus the extended error's class and locus).
struct CriticalError {
  std::uint8_t drive;        // 0 = A:
  std::uint8_t code;         // 0 write-protect, 2 not ready, 0x0A write fault,
                             // 0x0B read fault, 0x0C general failure ...
  bool writing;              // the failed operation was a write
  bool character_device;     // the error is a device's, not a drive's
  char device_name[9];       // the device's 8-character name, zero-ended
  std::uint8_t error_class;  // of the extended error (3 = sharing ...)
  std::uint8_t locus;        // 1 unknown, 2 block device, 3 network ...
};

enum CriticalAction : std::uint8_t {
  CRITICAL_IGNORE = 0,  // the call reports success, as if done
  CRITICAL_RETRY = 1,   // the call is tried again (and may fail again)
  CRITICAL_ABORT = 2,   // the program ends (exit status 2)
  CRITICAL_FAIL = 3,    // the call fails with DOS_CRITICAL_BASE + code
};

using CriticalHandler = CriticalAction (*)(const CriticalError& error);

// Installs a handler and returns the previous one (nullptr: none).
BreakHandler set_break_handler(BreakHandler handler);
KeyBreakHandler set_key_break_handler(KeyBreakHandler handler);
CriticalHandler set_critical_handler(CriticalHandler handler);

// Runs the 23h handler now if Ctrl-Break is pending (every DOS call does
// this first). Without a handler a pending break ends the program with
// exit status 2, as DOS's default handler does.
void check_break();

// Whether Ctrl-Break is pending, without handling it; and clearing it.
bool break_pending();
void clear_break();

// Raises Ctrl-Break as SIGINT would (for tests and the keyboard backend).
void raise_break();

// Extended error information of the last failed call (59h).
struct ExtendedError {
  Error code;
  std::uint8_t error_class;
  std::uint8_t action;
  std::uint8_t locus;
};
ExtendedError get_extended_error();

}  // namespace dos
