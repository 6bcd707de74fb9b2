// Key codes and the keyboard as boxes, menus and the viewer read it.
//
// A key code is 16 bits: an ordinary key is its character (0-255); a key
// whose BIOS ASCII byte is 0 or E0h is 256 + its scan code. The gray plus
// and minus keys are always 256 + 4Eh and 256 + 4Ah.
#pragma once
#include <cstdint>

namespace docpeek {

constexpr int KEY_CTRL_A = 0x01;
constexpr int KEY_CTRL_C = 0x03;
constexpr int KEY_CTRL_D = 0x04;
constexpr int KEY_CTRL_E = 0x05;
constexpr int KEY_CTRL_F = 0x06;
constexpr int KEY_CTRL_G = 0x07;
constexpr int KEY_BACKSPACE = 0x08;  // also Ctrl-H
constexpr int KEY_TAB = 0x09;
constexpr int KEY_CTRL_K = 0x0B;
constexpr int KEY_ENTER = 0x0D;
constexpr int KEY_CTRL_P = 0x10;
constexpr int KEY_CTRL_Q = 0x11;
constexpr int KEY_CTRL_R = 0x12;
constexpr int KEY_CTRL_S = 0x13;
constexpr int KEY_CTRL_T = 0x14;
constexpr int KEY_CTRL_W = 0x17;
constexpr int KEY_CTRL_X = 0x18;
constexpr int KEY_CTRL_Y = 0x19;
constexpr int KEY_ESC = 0x1B;
constexpr int KEY_CTRL_BACKSPACE = 0x7F;

constexpr int KEY_SHIFT_TAB = 0x10F;
constexpr int KEY_F1 = 0x13B;
constexpr int KEY_F2 = 0x13C;
constexpr int KEY_F3 = 0x13D;
constexpr int KEY_F4 = 0x13E;
constexpr int KEY_F5 = 0x13F;
constexpr int KEY_F6 = 0x140;
constexpr int KEY_F7 = 0x141;
constexpr int KEY_F8 = 0x142;
constexpr int KEY_F9 = 0x143;
constexpr int KEY_F10 = 0x144;
constexpr int KEY_HOME = 0x147;
constexpr int KEY_UP = 0x148;
constexpr int KEY_PGUP = 0x149;
constexpr int KEY_GRAY_MINUS = 0x14A;
constexpr int KEY_LEFT = 0x14B;
constexpr int KEY_PAD5 = 0x14C;
constexpr int KEY_RIGHT = 0x14D;
constexpr int KEY_GRAY_PLUS = 0x14E;
constexpr int KEY_END = 0x14F;
constexpr int KEY_DOWN = 0x150;
constexpr int KEY_PGDN = 0x151;
constexpr int KEY_INS = 0x152;
constexpr int KEY_DEL = 0x153;
constexpr int KEY_SHIFT_F1 = 0x154;   // ... Shift-F10 = 0x15D
constexpr int KEY_SHIFT_F7 = 0x15A;
constexpr int KEY_SHIFT_F10 = 0x15D;
constexpr int KEY_CTRL_F1 = 0x15E;    // ... Ctrl-F10 = 0x167
constexpr int KEY_CTRL_LEFT = 0x173;
constexpr int KEY_CTRL_RIGHT = 0x174;
constexpr int KEY_CTRL_END = 0x175;
constexpr int KEY_CTRL_PGDN = 0x176;
constexpr int KEY_CTRL_HOME = 0x177;
constexpr int KEY_CTRL_PGUP = 0x184;

// The key code of a BIOS word (scan << 8 | ASCII).
int key_code_from_bios(std::uint16_t bios_word);

// Issues the idle interrupt, then asks the BIOS whether a key waits.
bool key_available();

// Waits for a key (output is flushed first) and returns its key code.
int read_key();

// Drops keys typed ahead.
void flush_keys();

}  // namespace docpeek
