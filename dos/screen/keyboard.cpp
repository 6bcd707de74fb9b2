#include "dos/screen/keyboard.h"

#include "dos/screen/screen_state.h"

namespace dos {
namespace {

constexpr int IDLE_MS = 10;
constexpr std::uint16_t ESC_WORD = 0x011B;
constexpr int FLUSH_ROUNDS = 64;  // bound on draining input that keeps coming

}  // namespace

void idle_interrupt() {
  ScreenState& s = screen_state();
  if (!s.open || s.key_count != 0) return;
  ++s.input_requests;
  s.backend->idle(IDLE_MS);
}

bool wait_for_input(int timeout_ms) {
  ScreenState& s = screen_state();
  if (!s.open) return true;  // no keyboard: Esc waits (bios_key_available)
  if (s.key_count > 0 || s.size_changed || s.wheel != 0) return true;
  ++s.input_requests;
  return s.backend->poll(timeout_ms);
}

std::uint64_t monotonic_ms() { return screen_state().backend->clock(); }

bool bios_key_available(std::uint16_t* word_ret) {
  ScreenState& s = screen_state();
  if (!s.open && s.key_count == 0) {
    // No keyboard without a screen: Esc, so that no wait lasts forever.
    if (word_ret) *word_ret = ESC_WORD;
    return true;
  }
  if (s.key_count == 0) {
    ++s.input_requests;
    s.backend->poll(0);
  }
  if (s.key_count == 0) return false;
  if (word_ret) *word_ret = s.keys[s.key_head];
  return true;
}

std::uint16_t bios_read_key() {
  ScreenState& s = screen_state();
  while (s.key_count == 0) {
    if (!s.open) return ESC_WORD;
    ++s.input_requests;
    s.backend->poll(-1);
  }
  std::uint16_t word = s.keys[s.key_head];
  s.key_head = (s.key_head + 1) % KEY_BUFFER_SIZE;
  --s.key_count;
  return word;
}

void bios_flush_keys() {
  ScreenState& s = screen_state();
  s.key_head = s.key_count = 0;
  // Whatever the terminal has sent is typed ahead too. The memory
  // backend's script is not typed until it is polled, so it stays.
  if (!s.open || s.backend != &TERMINAL_BACKEND) return;
  for (int i = 0; i < FLUSH_ROUNDS && s.backend->poll(0); ++i) s.key_head = s.key_count = 0;
  s.key_head = s.key_count = 0;
}

}  // namespace dos
