// Pure conversions of the console: code-page text to the bytes written to
// the host, and host input bytes to DOS keys. console.cpp does the I/O.
//
// Keys: a DOS key is a code-page byte, or an extended key (ascii 0 and a
// BIOS scan code). The bytes (UTF-8 in a UTF-8 locale, else code-page
// bytes) and the terminal's sequences are read by the one terminal
// decoder of key_decode.h; the console adds that CR, LF and CR LF are
// each one Enter (CR), that Esc before an ordinary key is Esc, and that a
// key with an ASCII byte carries no scan code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dos {

// Scan codes of the extended keys.
constexpr std::uint8_t SCAN_F1 = 0x3B;   // .. F10 = 0x44
constexpr std::uint8_t SCAN_HOME = 0x47;
constexpr std::uint8_t SCAN_UP = 0x48;
constexpr std::uint8_t SCAN_PGUP = 0x49;
constexpr std::uint8_t SCAN_LEFT = 0x4B;
constexpr std::uint8_t SCAN_RIGHT = 0x4D;
constexpr std::uint8_t SCAN_END = 0x4F;
constexpr std::uint8_t SCAN_DOWN = 0x50;
constexpr std::uint8_t SCAN_PGDN = 0x51;
constexpr std::uint8_t SCAN_INS = 0x52;
constexpr std::uint8_t SCAN_DEL = 0x53;
constexpr std::uint8_t SCAN_SHIFT_F1 = 0x54;  // .. Shift-F10 = 0x5D
constexpr std::uint8_t SCAN_CTRL_F1 = 0x5E;   // .. Ctrl-F10 = 0x67
constexpr std::uint8_t SCAN_F11 = 0x85;
constexpr std::uint8_t SCAN_F12 = 0x86;

struct KeyEvent {
  std::uint8_t ascii;  // 0 for an extended key
  std::uint8_t scan;   // its scan code (0 for an ordinary key)
};

enum KeyStatus : std::uint8_t {
  KEY_DONE,       // *key_ret holds a key; *used_ret bytes were taken
  KEY_NEED_MORE,  // the bytes start a sequence that is not complete yet
  KEY_SKIP,       // *used_ret bytes make no key (unknown sequence, a
                  // character the code page lacks, the LF of CR LF)
};

// State carried between calls (the CR whose LF is to be dropped).
struct KeyDecoder {
  bool after_cr = false;
};

// Decodes the first key of bytes[0..len). With more_may_come false an
// incomplete sequence is decided now (a lone ESC is the Esc key; a cut
// UTF-8 character is skipped), so the result is never KEY_NEED_MORE
// unless len is 0.
KeyStatus decode_key(KeyDecoder* state, const unsigned char* bytes, std::size_t len, bool more_may_come,
                     bool utf8, std::uint16_t code_page, std::size_t* used_ret, KeyEvent* key_ret);

// Output state of one stream (a CR held back to see whether LF follows).
struct OutputState {
  bool held_cr = false;
};

// Bytes to write for code-page text: converted to UTF-8 when utf8, and
// with drop_cr (a file or pipe) a CR before LF left out, also across
// calls. A held CR that no LF follows is written before the next text or
// by console_flush_output_state.
std::string encode_console_text(OutputState* state, const char* text, std::size_t len, bool utf8,
                                std::uint16_t code_page, bool drop_cr);
std::string console_flush_output_state(OutputState* state);

// Whether a locale's character set (nl_langinfo(CODESET)) is UTF-8.
bool codeset_is_utf8(const char* codeset);

}  // namespace dos
