#include "docpeek/toolkit/break_flag.h"

#include <csignal>

#include "dos/interrupt.h"

namespace docpeek {
namespace {

volatile std::sig_atomic_t break_seen = 0;
bool installed = false;
dos::KeyBreakHandler previous = nullptr;
dos::BreakHandler previous_dos = nullptr;

// With 1Bh taken over, a break never reaches DOS's own Ctrl-C handling;
// the host delivers it to both vectors, so 23h just lets the program go on.
void continue_after_break() {}

}  // namespace

void break_handler() { break_seen = 1; }

void install_break_handler() {
  if (installed) return;
  previous = dos::set_key_break_handler(break_handler);
  previous_dos = dos::set_break_handler(continue_after_break);
  installed = true;
}

void remove_break_handler() {
  if (!installed) return;
  dos::set_key_break_handler(previous);
  dos::set_break_handler(previous_dos);
  previous = nullptr;
  previous_dos = nullptr;
  installed = false;
}

bool test_and_clear_break() {
  bool seen = break_seen != 0;
  break_seen = 0;
  return seen;
}

}  // namespace docpeek
