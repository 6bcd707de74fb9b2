// Decoding of terminal input bytes into BIOS key words and mouse reports.
// A pure function over bytes, so the whole table can be tested.
//
// Known forms: printable bytes and UTF-8 (as code-page-437 bytes), the
// control bytes (Ctrl letters with their scan codes, Enter, Tab,
// Backspace 7Fh, Esc), CSI and SS3 sequences of the arrows, Home, End,
// PgUp, PgDn, Ins, Del, F1-F10 with Shift and Ctrl (xterm modifier
// parameters 2 and 5), Shift-Tab, the keypad in application mode (gray
// plus and minus, Enter, digits, the keypad 5), the extended Ctrl-Backspace
// reports, the rxvt forms of the modified keys, and SGR (1006) and X10
// mouse reports (the wheel as buttons 64 and 65). Alt with a letter gives the BIOS
// Alt word (ASCII 0, the letter's scan code).
#pragma once
#include <cstddef>
#include <cstdint>

namespace dos {

enum InputKind : std::uint8_t {
  INPUT_NONE = 0,   // bytes used up without an event (unknown sequence)
  INPUT_KEY = 1,    // key: a BIOS word
  INPUT_MOUSE = 2,  // mouse report
  INPUT_BREAK = 3,  // Ctrl-Break (the terminal's Ctrl-\)
  INPUT_WHEEL = 4,  // mouse wheel step
};

// Mouse buttons in the driver's bit order.
constexpr std::uint8_t MOUSE_LEFT = 0x01;
constexpr std::uint8_t MOUSE_RIGHT = 0x02;
constexpr std::uint8_t MOUSE_MIDDLE = 0x04;

struct InputEvent {
  InputKind kind = INPUT_NONE;
  std::uint16_t key = 0;      // INPUT_KEY: scan code << 8 | ASCII
  std::uint8_t button = 0;    // INPUT_MOUSE: MOUSE_* of a press or release, 0 for motion
  bool pressed = false;       // INPUT_MOUSE: press (true) or release
  std::uint16_t column = 0;   // INPUT_MOUSE: cell, 0-based
  std::uint16_t row = 0;
  std::int8_t wheel = 0;      // INPUT_WHEEL: -1 up (button 64), +1 down (65)
};

// Decodes the first event of bytes[0..len). Returns the number of bytes
// it used (at least 1 when len > 0), or 0 when the bytes are the start of
// a longer sequence and more may follow (`at_end` false): the caller then
// waits briefly for more and calls again, with `at_end` true when nothing
// came, so that a lone Esc is Esc. With `utf8` the bytes above 7Fh are
// UTF-8 and map to the code page (437 unless given; a character without a
// byte there gives INPUT_NONE); without it each such byte is taken as it is.
std::size_t decode_input(const std::uint8_t* bytes, std::size_t len, bool at_end, bool utf8,
                         InputEvent* event_ret, std::uint16_t code_page = 437);

}  // namespace dos
