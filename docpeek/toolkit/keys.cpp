#include "docpeek/toolkit/keys.h"

#include "docpeek/toolkit/screen.h"
#include "dos/screen/keyboard.h"

namespace docpeek {

int key_code_from_bios(std::uint16_t bios_word) {
  int ascii = bios_word & 0xFF;
  int scan = bios_word >> 8;
  // Keypad plus and minus count as the gray keys, whatever scan code the
  // keyboard gave them.
  if (ascii == '+' && (scan == 0x4E || scan == 0x55)) return KEY_GRAY_PLUS;
  if (ascii == '-' && (scan == 0x4A || scan == 0x53)) return KEY_GRAY_MINUS;
  if (ascii == 0 || (ascii == 0xE0 && scan != 0)) return 0x100 + scan;
  return ascii;
}

bool key_available() {
  dos::idle_interrupt();
  return dos::bios_key_available();
}

int read_key() {
  flush_output();
  return key_code_from_bios(dos::bios_read_key());
}

void flush_keys() { dos::bios_flush_keys(); }

}  // namespace docpeek
