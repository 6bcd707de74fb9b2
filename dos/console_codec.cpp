#include "dos/console_codec.h"

#include <strings.h>

#include <cstring>

#include "dos/codepage.h"
#include "dos/key_decode.h"

namespace dos {
namespace {

constexpr unsigned char ESC = 0x1B;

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
  // Esc before an ordinary key is Esc, not the terminal's Alt prefix: an
  // answer typed or piped after Esc stays an answer.
  if (c == ESC && len >= 2 && bytes[1] != '[' && bytes[1] != 'O') {
    *used_ret = 1;
    *key_ret = KeyEvent{ESC, 0};
    return KEY_DONE;
  }
  // Everything else is the terminal decoder's, in the console's code page;
  // the console has no mouse, and a key with an ASCII byte has no scan code.
  InputEvent event;
  const std::size_t used = decode_input(bytes, len, !more_may_come, utf8, &event, code_page);
  if (used == 0) {
    state->after_cr = after_cr;
    return KEY_NEED_MORE;
  }
  *used_ret = used;
  if (event.kind == INPUT_BREAK) {  // Ctrl-\ is a key of its own here
    *key_ret = KeyEvent{0x1C, 0};
    return KEY_DONE;
  }
  if (event.kind != INPUT_KEY) return KEY_SKIP;
  const std::uint8_t ascii = static_cast<std::uint8_t>(event.key & 0xFF);
  *key_ret = KeyEvent{ascii, ascii == 0 ? static_cast<std::uint8_t>(event.key >> 8) : std::uint8_t{0}};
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
