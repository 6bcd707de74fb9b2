/*
 * Answers DOS critical errors and carries an aborted one back to the code that made the DOS call.
 * The handler runs inside that call, so it leaves the error in the shared state record;
 * finish_dos_call picks it up afterwards and puts it in place of the call's own result. Without
 * that step after the call the ignore flag would stay set, and later errors would be ignored
 * without asking.
 */
#include "docpeek/toolkit/critical.h"

#include <cstring>

#include "docpeek/toolkit/toolkit_state.h"
#include "dos/program.h"

namespace docpeek {
namespace {

// Major version times 256 plus minor: 3 * 256 + 20 = 788 = 0314h.
constexpr std::uint16_t DOS_3_20 = 0x0314;

CriticalState& critical() { return toolkit_state().critical; }

dos::CriticalAction abort_call(std::uint8_t code, std::uint16_t dos_version) {
  CriticalState& c = critical();
  c.ignore = true;
  c.error_happened = true;
  c.error_code = static_cast<std::uint16_t>(dos::DOS_CRITICAL_BASE + code);
  // Before 3.20 DOS knows no Fail; Ignore then, and the wrapper reports
  // the recorded error instead of the call's apparent success.
  return dos_version >= DOS_3_20 ? dos::CRITICAL_FAIL : dos::CRITICAL_IGNORE;
}

}  // namespace

dos::CriticalAction critical_decide(const dos::CriticalError& error, std::uint16_t dos_version) {
  CriticalState& c = critical();
  if (c.ignore) return dos::CRITICAL_IGNORE;
  if (dos_version >= 0x0300) {
    c.error_class = error.error_class;
    c.locus = error.locus;
  }
  // A critical error while the callback's own box is up is not asked about
  // again: the callback may not nest.
  if (c.callback && c.nesting == 0) {
    // The ninth byte holds the ending zero after an 8-character name; for a drive the name stays
    // empty.
    char device[9] = {};
    if (error.character_device) {
      std::memcpy(device, error.device_name, 8);
      device[8] = 0;
    }
    ++c.nesting;
    int answer = c.callback(error.drive, error.code, device);
    --c.nesting;
    if (answer != CRITICAL_CALLBACK_ABORT) return dos::CRITICAL_RETRY;
  }
  // Reached without a callback, on an error raised inside the callback, or on its Abort answer.
  return abort_call(error.code, dos_version);
}

dos::CriticalAction critical_handler(const dos::CriticalError& error) {
  return critical_decide(error, dos::dos_version());
}

void install_critical_handler(CriticalCallback callback) {
  CriticalState& c = critical();
  c.callback = callback;
  c.ignore = false;
  c.error_happened = false;
  // A second install just swaps the callback; hooking again would save this handler as its own
  // predecessor.
  if (c.installed) return;
  c.previous = dos::set_critical_handler(critical_handler);
  c.installed = true;
}

void remove_critical_handler() {
  CriticalState& c = critical();
  if (!c.installed) return;
  dos::set_critical_handler(c.previous);
  c.previous = nullptr;
  c.installed = false;
  c.callback = nullptr;
}

const CriticalState& critical_state() { return critical(); }

std::uint16_t last_error() { return critical().last_error; }

void set_last_error(std::uint16_t code) { critical().last_error = code; }

dos::Error finish_dos_call(dos::Error result) {
  CriticalState& c = critical();
  c.ignore = false;
  if (c.error_happened) {
    c.error_happened = false;
    result = c.error_code;
  }
  c.last_error = result;
  return result;
}

}  // namespace docpeek
