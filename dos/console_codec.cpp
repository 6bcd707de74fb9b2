#include "dos/console_codec.h"

#include <strings.h>

#include <cstring>

#include "dos/codepage.h"

namespace dos {
namespace {

constexpr std::uint8_t ESC = 0x1B;

KeyEvent extended(std::uint8_t scan) { return KeyEvent{0, scan}; }

// Scan code of a function key 1-12 with a modifier (xterm: 2 Shift, 5 Ctrl).
std::uint8_t function_scan(int n, int modifier) {
  if (n == 11) return SCAN_F11;
  if (n == 12) return SCAN_F12;
  std::uint8_t i = static_cast<std::uint8_t>(n - 1);
  if (modifier == 2) return static_cast<std::uint8_t>(SCAN_SHIFT_F1 + i);
  if (modifier == 5) return static_cast<std::uint8_t>(SCAN_CTRL_F1 + i);
  return static_cast<std::uint8_t>(SCAN_F1 + i);
}

// Ctrl forms of the cursor keys that the PC BIOS reports.
std::uint8_t ctrl_scan(std::uint8_t scan) {
  switch (scan) {
    case SCAN_LEFT: return 0x73;
    case SCAN_RIGHT: return 0x74;
    case SCAN_END: return 0x75;
    case SCAN_PGDN: return 0x76;
    case SCAN_HOME: return 0x77;
    case SCAN_PGUP: return 0x84;
    case SCAN_UP: return 0x8D;
    case SCAN_DOWN: return 0x91;
    case SCAN_INS: return 0x92;
    case SCAN_DEL: return 0x93;
    default: return scan;
  }
}

std::uint8_t letter_scan(char final) {
  switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    case 'P': return SCAN_F1;
    case 'Q': return SCAN_F1 + 1;
    case 'R': return SCAN_F1 + 2;
    case 'S': return SCAN_F1 + 3;
    default: return 0;
  }
}

std::uint8_t tilde_scan(int code, int modifier) {
  switch (code) {
    case 1: case 7: return SCAN_HOME;
    case 2: return SCAN_INS;
    case 3: return SCAN_DEL;
    case 4: case 8: return SCAN_END;
    case 5: return SCAN_PGUP;
    case 6: return SCAN_PGDN;
    case 11: case 12: case 13: case 14: case 15: return function_scan(code - 10, modifier);
    case 17: case 18: case 19: case 20: case 21: return function_scan(code - 11, modifier);
    case 23: case 24: return function_scan(code - 12, modifier);
    default: return 0;
  }
}

// An escape sequence at bytes[0] == ESC.
KeyStatus decode_escape(const unsigned char* b, std::size_t len, bool more, std::size_t* used, KeyEvent* key) {
  if (len == 1) {
    if (more) return KEY_NEED_MORE;
    *used = 1;
    *key = KeyEvent{ESC, 0};
    return KEY_DONE;
  }
  if (b[1] != '[' && b[1] != 'O') {  // Esc, then an ordinary key
    *used = 1;
    *key = KeyEvent{ESC, 0};
    return KEY_DONE;
  }
  // The Linux console's F1-F5: ESC [ [ A .. E.
  if (b[1] == '[' && len >= 3 && b[2] == '[') {
    if (len < 4) {
      if (more) return KEY_NEED_MORE;
      *used = 3;
      return KEY_SKIP;
    }
    *used = 4;
    if (b[3] >= 'A' && b[3] <= 'E') {
      *key = extended(static_cast<std::uint8_t>(SCAN_F1 + (b[3] - 'A')));
      return KEY_DONE;
    }
    return KEY_SKIP;
  }
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  std::size_t i = 2;
  for (; i < len; ++i) {
    unsigned char c = b[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (count <= 4 && params[count - 1] < 1000) params[count - 1] = params[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      count = count == 0 ? 2 : count + 1;
    } else {
      break;
    }
  }
  if (i >= len) {
    if (more) return KEY_NEED_MORE;
    *used = len;
    return KEY_SKIP;
  }
  unsigned char final = b[i];
  *used = i + 1;
  if (final < 0x40 || final > 0x7E) return KEY_SKIP;
  int modifier = count >= 2 ? params[1] : (b[1] == 'O' && count == 1 ? params[0] : 0);
  std::uint8_t scan = 0;
  if (final == '~') {
    scan = tilde_scan(params[0], modifier);
    if (modifier == 5 && scan >= SCAN_HOME && scan <= SCAN_DEL) scan = ctrl_scan(scan);
  } else {
    scan = letter_scan(static_cast<char>(final));
    if (scan >= SCAN_F1 && scan <= SCAN_F1 + 3) scan = function_scan(scan - SCAN_F1 + 1, modifier);
    else if (modifier == 5) scan = ctrl_scan(scan);
  }
  if (scan == 0) return KEY_SKIP;
  *key = extended(scan);
  return KEY_DONE;
}

void append_bytes(std::string* out, std::uint16_t code_page, bool utf8, const char* text, std::size_t len) {
  if (utf8) out->append(code_page_to_utf8(code_page, text, len));
  else out->append(text, len);
}

}  // namespace

KeyStatus decode_key(KeyDecoder* state, const unsigned char* bytes, std::size_t len, bool more_may_come,
                     bool utf8, std::uint16_t code_page, std::size_t* used_ret, KeyEvent* key_ret) {
  if (len == 0) return KEY_NEED_MORE;
  unsigned char c = bytes[0];
  bool after_cr = state->after_cr;
  state->after_cr = false;
  if (c == '\n' && after_cr) {
    *used_ret = 1;
    return KEY_SKIP;
  }
  if (c == '\r' || c == '\n') {
    state->after_cr = c == '\r';
    *used_ret = 1;
    *key_ret = KeyEvent{'\r', 0};
    return KEY_DONE;
  }
  if (c == ESC) {
    KeyStatus s = decode_escape(bytes, len, more_may_come, used_ret, key_ret);
    if (s == KEY_NEED_MORE) state->after_cr = after_cr;
    return s;
  }
  if (c == 0x7F) {  // the terminal's Backspace
    *used_ret = 1;
    *key_ret = KeyEvent{0x08, 0};
    return KEY_DONE;
  }
  if (c < 0x80 || !utf8) {
    *used_ret = 1;
    *key_ret = KeyEvent{c, 0};
    return KEY_DONE;
  }
  char32_t ch;
  int n = decode_utf8(bytes, len, &ch);
  if (n == 0) {
    if (more_may_come) {
      state->after_cr = after_cr;
      return KEY_NEED_MORE;
    }
    *used_ret = len;
    return KEY_SKIP;
  }
  if (n < 0) {
    *used_ret = 1;
    return KEY_SKIP;
  }
  *used_ret = static_cast<std::size_t>(n);
  std::uint8_t b;
  if (!unicode_to_code_page(code_page, ch, &b)) return KEY_SKIP;
  *key_ret = KeyEvent{b, 0};
  return KEY_DONE;
}

std::string encode_console_text(OutputState* state, const char* text, std::size_t len, bool utf8,
                                std::uint16_t code_page, bool drop_cr) {
  std::string out;
  std::size_t start = 0;
  if (state->held_cr) {
    state->held_cr = false;
    if (len == 0) {
      state->held_cr = true;
      return out;
    }
    if (text[0] != '\n') out.push_back('\r');
  }
  if (!drop_cr) {
    append_bytes(&out, code_page, utf8, text, len);
    return out;
  }
  for (std::size_t i = 0; i < len; ++i) {
    if (text[i] != '\r') continue;
    if (i + 1 < len && text[i + 1] != '\n') continue;
    append_bytes(&out, code_page, utf8, text + start, i - start);
    start = i + 1;
    if (i + 1 == len) state->held_cr = true;  // the LF may come next
  }
  append_bytes(&out, code_page, utf8, text + start, len - start);
  return out;
}

std::string console_flush_output_state(OutputState* state) {
  if (!state->held_cr) return std::string();
  state->held_cr = false;
  return "\r";
}

bool codeset_is_utf8(const char* codeset) {
  if (codeset == nullptr) return false;
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

}  // namespace dos
