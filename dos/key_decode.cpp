#include "dos/key_decode.h"

#include "dos/codepage.h"

namespace dos {
namespace {

constexpr std::uint8_t ESC = 0x1B;

// Scan codes of the main keyboard for ASCII 20h-7Eh (US layout), so that
// typed characters carry the scan codes the PC would give.
constexpr std::uint8_t ASCII_SCAN[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  // space ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0-7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A-G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P-W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a-g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p-w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29};       // x y z { | } ~

std::uint16_t word(std::uint8_t scan, std::uint8_t ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

std::uint8_t letter_scan(std::uint8_t letter) {  // 'a'..'z'
  return ASCII_SCAN[letter - 0x20];
}

// Modifier of an xterm parameter (1 + shift 1, alt 2, ctrl 4).
enum Mod { PLAIN, SHIFT, CTRL, ALT };

Mod modifier(int param) {
  if (param < 2) return PLAIN;
  int bits = param - 1;
  if (bits & 4) return CTRL;
  if (bits & 2) return ALT;
  return SHIFT;
}

// Editing and cursor keys: plain, Ctrl and Alt scan codes (Shift gives the
// plain key, as the BIOS does).
enum Edit { E_UP, E_DOWN, E_RIGHT, E_LEFT, E_HOME, E_END, E_PGUP, E_PGDN, E_INS, E_DEL, E_PAD5 };
constexpr std::uint8_t EDIT_SCAN[11][3] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4D, 0x74, 0x9D}, {0x4B, 0x73, 0x9B},
    {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3}, {0x4C, 0x8F, 0x00}};

std::uint16_t edit_key(Edit e, Mod m) {
  int col = m == CTRL ? 1 : m == ALT ? 2 : 0;
  std::uint8_t scan = EDIT_SCAN[e][col];
  if (scan == 0) scan = EDIT_SCAN[e][0];
  return word(scan, 0);
}

// Function keys 1-12 with a modifier.
std::uint16_t function_key(int n, Mod m) {
  if (n >= 1 && n <= 10) {
    int base = m == SHIFT ? 0x54 : m == CTRL ? 0x5E : m == ALT ? 0x68 : 0x3B;
    return word(static_cast<std::uint8_t>(base + n - 1), 0);
  }
  int base = m == SHIFT ? 0x87 : m == CTRL ? 0x89 : m == ALT ? 0x8B : 0x85;
  return word(static_cast<std::uint8_t>(base + n - 11), 0);
}

bool set_key(InputEvent* ev, std::uint16_t key) {
  ev->kind = INPUT_KEY;
  ev->key = key;
  return true;
}

// Letter finals of CSI and SS3 (arrows, Home, End, F1-F4, keypad 5).
bool letter_final(std::uint8_t final, Mod m, InputEvent* ev) {
  switch (final) {
    case 'A': return set_key(ev, edit_key(E_UP, m));
    case 'B': return set_key(ev, edit_key(E_DOWN, m));
    case 'C': return set_key(ev, edit_key(E_RIGHT, m));
    case 'D': return set_key(ev, edit_key(E_LEFT, m));
    case 'H': return set_key(ev, edit_key(E_HOME, m));
    case 'F': return set_key(ev, edit_key(E_END, m));
    case 'E':
    case 'G': return set_key(ev, edit_key(E_PAD5, m));
    case 'P': return set_key(ev, function_key(1, m));
    case 'Q': return set_key(ev, function_key(2, m));
    case 'R': return set_key(ev, function_key(3, m));
    case 'S': return set_key(ev, function_key(4, m));
    case 'Z': return set_key(ev, word(0x0F, 0));  // Shift-Tab
    default: return false;
  }
}

// CSI n [; mod] ~
bool tilde_final(int n, Mod m, InputEvent* ev) {
  switch (n) {
    case 1: case 7: return set_key(ev, edit_key(E_HOME, m));
    case 2: return set_key(ev, edit_key(E_INS, m));
    case 3: return set_key(ev, edit_key(E_DEL, m));
    case 4: case 8: return set_key(ev, edit_key(E_END, m));
    case 5: return set_key(ev, edit_key(E_PGUP, m));
    case 6: return set_key(ev, edit_key(E_PGDN, m));
    case 11: case 12: case 13: case 14: case 15:
      return set_key(ev, function_key(n - 10, m));
    case 17: case 18: case 19: case 20: case 21:
      return set_key(ev, function_key(n - 11, m));
    case 23: case 24:
      return set_key(ev, function_key(n - 12, m));
    default: return false;
  }
}

// Keypad in application mode (SS3 j-y, M).
bool keypad_final(std::uint8_t final, InputEvent* ev) {
  static constexpr std::uint8_t DIGIT_SCAN[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                  0x4C, 0x4D, 0x47, 0x48, 0x49};
  switch (final) {
    case 'k': return set_key(ev, word(0x4E, '+'));
    case 'm': return set_key(ev, word(0x4A, '-'));
    case 'j': return set_key(ev, word(0x37, '*'));
    case 'o': return set_key(ev, word(0xE0, '/'));
    case 'M': return set_key(ev, word(0xE0, 0x0D));
    case 'n': return set_key(ev, word(0x53, '.'));
    case 'l': return set_key(ev, word(0x33, ','));
    default:
      if (final >= 'p' && final <= 'y') {
        int d = final - 'p';
        return set_key(ev, word(DIGIT_SCAN[d], static_cast<std::uint8_t>('0' + d)));
      }
      return false;
  }
}

// Parameters of a CSI body: up to 4 numbers, missing ones 0.
struct Params {
  int value[4] = {0, 0, 0, 0};
  int count = 0;
  bool private_lt = false;  // "<" prefix (SGR mouse)
  bool other = false;       // other private or intermediate bytes
};

void parse_params(const std::uint8_t* p, std::size_t n, Params* out) {
  std::size_t i = 0;
  if (n > 0 && p[0] == '<') {
    out->private_lt = true;
    i = 1;
  }
  int cur = 0;
  bool any = false;
  for (; i < n; ++i) {
    std::uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (cur < 100000) cur = cur * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      if (out->count < 4) out->value[out->count] = cur;
      ++out->count;
      cur = 0;
      any = true;
    } else {
      out->other = true;
    }
  }
  if (any) {
    if (out->count < 4) out->value[out->count] = cur;
    ++out->count;
  }
}

// Buttons 64 and 65 are the wheel turned up and down (a press only; 66
// and 67, the horizontal wheel, have no use here).
bool wheel_event(int button, bool press, InputEvent* ev) {
  const int which = button & 3;
  if (!press || which > 1) return false;
  ev->kind = INPUT_WHEEL;
  ev->wheel = static_cast<std::int8_t>(which == 0 ? -1 : 1);
  return true;
}

bool csi_event(const Params& prm, std::uint8_t final, InputEvent* ev) {
  if (prm.private_lt) {
    if ((final != 'M' && final != 'm') || prm.count < 3) return false;
    int b = prm.value[0];
    if (b & 64) return wheel_event(b, final == 'M', ev);
    ev->kind = INPUT_MOUSE;
    ev->column = static_cast<std::uint16_t>(prm.value[1] > 0 ? prm.value[1] - 1 : 0);
    ev->row = static_cast<std::uint16_t>(prm.value[2] > 0 ? prm.value[2] - 1 : 0);
    int which = b & 3;
    if ((b & 32) || which == 3) {
      ev->button = 0;  // motion
      ev->pressed = false;
    } else {
      ev->button = which == 0 ? MOUSE_LEFT : which == 1 ? MOUSE_MIDDLE : MOUSE_RIGHT;
      ev->pressed = final == 'M';
    }
    return true;
  }
  if (prm.other) return false;
  Mod m = prm.count >= 2 ? modifier(prm.value[1]) : PLAIN;
  if (final == '~') return prm.count >= 1 && tilde_final(prm.value[0], m, ev);
  // rxvt: "^" Ctrl, "$" Shift, "@" Ctrl-Shift after the number; a-d are
  // the shifted arrows.
  if (final == '^' || final == '@') return prm.count >= 1 && tilde_final(prm.value[0], CTRL, ev);
  if (final == '$') return prm.count >= 1 && tilde_final(prm.value[0], SHIFT, ev);
  if (final >= 'a' && final <= 'd') return letter_final(static_cast<std::uint8_t>(final - 'a' + 'A'), SHIFT, ev);
  if (final == 'u') {
    // Extended key reports: codepoint;modifier.
    if ((prm.value[0] == 127 || prm.value[0] == 8) && m == CTRL) return set_key(ev, word(0x0E, 0x7F));
    return false;
  }
  return letter_final(final, m, ev);
}

// xterm's modifyOtherKeys form: CSI 27 ; mod ; code ~
bool modify_other_keys(const Params& prm, InputEvent* ev) {
  if (prm.count != 3 || prm.value[0] != 27) return false;
  Mod m = modifier(prm.value[1]);
  int code = prm.value[2];
  if ((code == 127 || code == 8) && m == CTRL) return set_key(ev, word(0x0E, 0x7F));
  if (code == 9 && m == SHIFT) return set_key(ev, word(0x0F, 0));
  if (code == 13) return set_key(ev, word(0x1C, m == CTRL ? 0x0A : 0x0D));
  return false;
}

// A byte below 80h that is not Esc.
void plain_byte(std::uint8_t b, InputEvent* ev) {
  if (b >= 0x20 && b < 0x7F) {
    set_key(ev, word(ASCII_SCAN[b - 0x20], b));
    return;
  }
  switch (b) {
    case 0x00: set_key(ev, word(0x03, 0)); return;      // Ctrl-@
    case 0x08: set_key(ev, word(0x23, 0x08)); return;   // Ctrl-H
    case 0x09: set_key(ev, word(0x0F, 0x09)); return;   // Tab
    case 0x0A: set_key(ev, word(0x1C, 0x0A)); return;   // Ctrl-Enter
    case 0x0D: set_key(ev, word(0x1C, 0x0D)); return;   // Enter
    case 0x1C: ev->kind = INPUT_BREAK; return;          // Ctrl-\ stands for Ctrl-Break
    case 0x1D: set_key(ev, word(0x1B, 0x1D)); return;
    case 0x1E: set_key(ev, word(0x07, 0x1E)); return;
    case 0x1F: set_key(ev, word(0x0C, 0x1F)); return;
    case 0x7F: set_key(ev, word(0x0E, 0x08)); return;   // Backspace
    default:
      // Ctrl letters 01h-1Ah carry the letter's scan code.
      set_key(ev, word(letter_scan(static_cast<std::uint8_t>(b + 0x60)), b));
      return;
  }
}

// One UTF-8 character as its code-page byte; a malformed byte is passed
// over alone, a character the code page lacks gives no key.
std::size_t take_utf8(const std::uint8_t* p, std::size_t len, bool at_end, std::uint16_t code_page, InputEvent* ev) {
  char32_t ch;
  const int n = decode_utf8(p, len, &ch);
  if (n == 0) return at_end ? len : 0;
  if (n < 0) return 1;
  std::uint8_t byte;
  if (unicode_to_code_page(code_page, ch, &byte) && byte >= 0x80) set_key(ev, word(0, byte));
  return static_cast<std::size_t>(n);
}

}  // namespace

std::size_t decode_input(const std::uint8_t* bytes, std::size_t len, bool at_end, bool utf8,
                         InputEvent* event_ret, std::uint16_t code_page) {
  InputEvent ev;
  *event_ret = ev;
  if (len == 0) return 0;
  std::uint8_t b = bytes[0];
  if (b >= 0x80) {
    if (!utf8) {
      set_key(event_ret, word(0, b));
      return 1;
    }
    return take_utf8(bytes, len, at_end, code_page, event_ret);
  }
  if (b != ESC) {
    plain_byte(b, event_ret);
    return 1;
  }
  if (len == 1) {
    if (!at_end) return 0;
    set_key(event_ret, word(0x01, ESC));
    return 1;
  }
  std::uint8_t c = bytes[1];
  if (c == '[') {
    // Linux console F1-F5: ESC [ [ A-E.
    if (len >= 3 && bytes[2] == '[') {
      if (len < 4) return at_end ? len : 0;
      if (bytes[3] >= 'A' && bytes[3] <= 'E') set_key(event_ret, function_key(bytes[3] - 'A' + 1, PLAIN));
      return 4;
    }
    // X10 mouse report for terminals without the SGR form: ESC [ M and
    // three bytes (button + 32, column + 33, row + 33).
    if (len >= 3 && bytes[2] == 'M') {
      if (len < 6) return at_end ? len : 0;
      int b = bytes[3] - 32;
      if (b & 64) {
        wheel_event(b, true, event_ret);
        return 6;
      }
      event_ret->kind = INPUT_MOUSE;
      event_ret->column = static_cast<std::uint16_t>(bytes[4] >= 33 ? bytes[4] - 33 : 0);
      event_ret->row = static_cast<std::uint16_t>(bytes[5] >= 33 ? bytes[5] - 33 : 0);
      int which = b & 3;
      if (b & 32) {
        event_ret->button = 0;  // motion
      } else if (which == 3) {
        event_ret->button = MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE;  // a release names no button
        event_ret->pressed = false;
      } else {
        event_ret->button = which == 0 ? MOUSE_LEFT : which == 1 ? MOUSE_MIDDLE : MOUSE_RIGHT;
        event_ret->pressed = true;
      }
      return 6;
    }
    std::size_t i = 2;
    while (i < len && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;
    if (i == len) return at_end ? len : 0;
    std::uint8_t final = bytes[i];
    if (final < 0x40 || final > 0x7E) return i;  // broken sequence: drop it
    Params prm;
    parse_params(bytes + 2, i - 2, &prm);
    if (final == '~' && prm.count == 3 && prm.value[0] == 27) {
      modify_other_keys(prm, event_ret);
    } else {
      csi_event(prm, final, event_ret);
    }
    return i + 1;
  }
  if (c == 'O') {
    if (len < 3) return at_end ? len : 0;
    std::size_t i = 2;
    Mod m = PLAIN;
    if (bytes[2] >= '0' && bytes[2] <= '9') {  // ESC O 2 P (old Shift-F1)
      if (len < 4) return at_end ? len : 0;
      m = modifier(bytes[2] - '0');
      i = 3;
    }
    std::uint8_t final = bytes[i];
    if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl with the arrows
      letter_final(static_cast<std::uint8_t>(final - 'a' + 'A'), CTRL, event_ret);
    } else if (!letter_final(final, m, event_ret)) {
      keypad_final(final, event_ret);
    }
    return i + 1;
  }
  if (c == ESC) {  // Esc typed twice: the first one alone
    set_key(event_ret, word(0x01, ESC));
    return 1;
  }
  if (c >= 'a' && c <= 'z') {  // Alt with a letter
    set_key(event_ret, word(letter_scan(c), 0));
    return 2;
  }
  if (c >= 'A' && c <= 'Z') {
    set_key(event_ret, word(letter_scan(static_cast<std::uint8_t>(c + 0x20)), 0));
    return 2;
  }
  if (c == 0x7F) {
    set_key(event_ret, word(0x0E, 0));  // Alt-Backspace
    return 2;
  }
  set_key(event_ret, word(0x01, ESC));
  return 1;
}

}  // namespace dos
