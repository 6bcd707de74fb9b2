// BIOS keyboard (interrupt 16h) and the idle interrupt (28h).
//
// Keys arrive from the terminal as byte sequences and are decoded into
// BIOS key words (scan code in the high byte, ASCII in the low byte) by
// decode_input (dos/key_decode.h); the words queue up in a key
// buffer as in the BIOS data area. Mouse reports travel in the same input
// and update the mouse driver's state (dos/screen/mouse.h).
#pragma once
#include <cstdint>

namespace dos {

// The BIOS word of Ctrl-Break; it is never queued: the key runs the 1Bh
// handler instead (dos/interrupt.h).
constexpr std::uint16_t KEY_WORD_BREAK = 0x0000;

// 28h: gives up the processor for a moment (sleeps briefly for input
// instead of spinning).
void idle_interrupt();

// Sleeps until there is something to handle: a key waiting, a mouse
// report (press, release, motion, wheel), a size change of the screen
// (video_take_size_change) or a signal; or until `timeout_ms` passed (-1:
// no limit, 0: only what is already there). Returns true when something
// came, false on timeout. The memory screen takes one script item (see
// dos/screen/test_screen.h).
bool wait_for_input(int timeout_ms);

// Milliseconds of a monotonic clock, for paced repeats. The memory screen
// has a clock of its own that moves only with script_elapse.
std::uint64_t monotonic_ms();

// 16h/01h: whether a key is waiting; reads pending terminal input first
// and never blocks. *word_ret (if given) gets the waiting key, which stays
// in the buffer. While the screen is closed there is no keyboard: Esc
// waits (and 16h/00h returns it), so that no wait lasts forever.
bool bios_key_available(std::uint16_t* word_ret = nullptr);

// 16h/00h: waits for a key and takes it out of the buffer.
std::uint16_t bios_read_key();

// Empties the key buffer (DOS 0Ch with function 06h): keys typed ahead,
// including terminal input not yet read, are dropped.
void bios_flush_keys();

}  // namespace dos
