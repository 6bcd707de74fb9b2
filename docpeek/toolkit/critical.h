// The critical-error handler (24h) with a callback, the DOS-call wrapper
// and the program-wide last-error word.
//
// Algorithm of the handler:
//  1. With the ignore flag set (an error of this DOS call was already
//     answered with Abort) answer Ignore.
//  2. Store the extended error's class and locus.
//  3. With a callback: device name := the device's 8-character name for a
//     character device, else empty; call it with drive, code and name. A
//     result of 2 aborts; any other result answers Retry.
//  4. Abort: set the ignore flag; record the error (256 + the code's low
//     byte); answer Fail on DOS 3.20 or later, else Ignore.
// After each DOS call finish_dos_call clears the ignore flag and, when an
// error was recorded, reports failure with that code; no second message
// is shown for it.
#pragma once
#include <cstdint>

#include "dos/error.h"
#include "dos/interrupt.h"

namespace docpeek {

constexpr int CRITICAL_CALLBACK_RETRY = 1;
constexpr int CRITICAL_CALLBACK_ABORT = 2;

// drive 0 = A:, code the critical-error code, device "" for a drive.
using CriticalCallback = int (*)(int drive, int code, const char* device);

struct CriticalState {
  CriticalCallback callback = nullptr;
  bool ignore = false;
  bool error_happened = false;
  std::uint16_t error_code = 0;  // 256 + code when error_happened
  std::uint8_t error_class = 0;
  std::uint8_t locus = 0;
  int nesting = 0;               // handler runs in progress
  std::uint16_t last_error = 0;  // the last-error word
  bool installed = false;        // the handler is on 24h
  dos::CriticalHandler previous = nullptr;  // the handler it replaced
};

// Installs the handler on 24h with a callback (nullptr: every error is
// aborted at once), keeping the previous handler.
void install_critical_handler(CriticalCallback callback);

// Puts the previous 24h handler back; no-op when not installed.
void remove_critical_handler();

const CriticalState& critical_state();

// The handler itself (installed through dos::set_critical_handler; public
// for tests). `dos_version` is major * 256 + minor.
dos::CriticalAction critical_handler(const dos::CriticalError& error);
dos::CriticalAction critical_decide(const dos::CriticalError& error, std::uint16_t dos_version);

// The last-error word: 0, a DOS error, or 256 + a critical-error code.
std::uint16_t last_error();
void set_last_error(std::uint16_t code);

// Call after every DOS call with its result: clears the ignore flag; a
// recorded critical error replaces the result with 256 + code. Sets the
// last-error word and returns 0 or the error.
[[nodiscard]] dos::Error finish_dos_call(dos::Error result);

}  // namespace docpeek
