#include "docpeek/toolkit/break_flag.h"

#include <csignal>

#include "dos/interrupt.h"

namespace docpeek {
namespace {

volatile std::sig_atomic_t break_seen = 0;
bool installed = false;
dos::KeyBreakHandler previous = nullptr;

}  // namespace

void break_handler() { break_seen = 1; }

void install_break_handler() {
  if (installed) return;
  previous = dos::set_key_break_handler(break_handler);
  installed = true;
}

void remove_break_handler() {
  if (!installed) return;
  dos::set_key_break_handler(previous);
  previous = nullptr;
  installed = false;
}

bool test_and_clear_break() {
  bool seen = break_seen != 0;
  break_seen = 0;
  return seen;
}

}  // namespace docpeek
