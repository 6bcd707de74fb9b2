#include "docpeek/toolkit/critical.h"

#include <cstring>

#include "dos/program.h"

namespace docpeek {
namespace {

constexpr std::uint16_t DOS_3_20 = 0x0314;

CriticalState state;
std::uint16_t last_error_word = 0;
bool installed = false;
dos::CriticalHandler previous = nullptr;

dos::CriticalAction abort_call(std::uint8_t code, std::uint16_t dos_version) {
  state.ignore = true;
  state.error_happened = true;
  state.error_code = static_cast<std::uint16_t>(dos::DOS_CRITICAL_BASE + code);
  // Before 3.20 DOS knows no Fail; Ignore then, and the wrapper reports
  // the recorded error instead of the call's apparent success.
  return dos_version >= DOS_3_20 ? dos::CRITICAL_FAIL : dos::CRITICAL_IGNORE;
}

}  // namespace

dos::CriticalAction critical_decide(const dos::CriticalError& error, std::uint16_t dos_version) {
  if (state.ignore) return dos::CRITICAL_IGNORE;
  if (dos_version >= 0x0300) {
    state.error_class = error.error_class;
    state.locus = error.locus;
  }
  // A critical error while the callback's own box is up is not asked about
  // again: the callback may not nest.
  if (state.callback && state.nesting == 0) {
    char device[9] = {};
    if (error.character_device) {
      std::memcpy(device, error.device_name, 8);
      device[8] = 0;
    }
    ++state.nesting;
    int answer = state.callback(error.drive, error.code, device);
    --state.nesting;
    if (answer != CRITICAL_CALLBACK_ABORT) return dos::CRITICAL_RETRY;
  }
  return abort_call(error.code, dos_version);
}

dos::CriticalAction critical_handler(const dos::CriticalError& error) {
  return critical_decide(error, dos::dos_version());
}

void install_critical_handler(CriticalCallback callback) {
  state.callback = callback;
  state.ignore = false;
  state.error_happened = false;
  if (installed) return;
  previous = dos::set_critical_handler(critical_handler);
  installed = true;
}

void remove_critical_handler() {
  if (!installed) return;
  dos::set_critical_handler(previous);
  previous = nullptr;
  installed = false;
  state.callback = nullptr;
}

const CriticalState& critical_state() { return state; }

std::uint16_t last_error() { return last_error_word; }

void set_last_error(std::uint16_t code) { last_error_word = code; }

dos::Error finish_dos_call(dos::Error result) {
  state.ignore = false;
  if (state.error_happened) {
    state.error_happened = false;
    result = state.error_code;
  }
  last_error_word = result;
  return result;
}

}  // namespace docpeek
