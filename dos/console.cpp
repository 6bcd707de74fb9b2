// Console text output and key input over the host's standard streams.
#include "dos/console.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "dos/codepage.h"
#include "dos/console_codec.h"
#include "dos/host_call.h"
#include "dos/interrupt.h"

namespace dos {
namespace {

// How long a lone ESC waits for the rest of a terminal sequence.
constexpr int ESCAPE_WAIT_MS = 50;
// Output held for a standard output that is no terminal: one pipe page,
// so a reader of the pipe still sees progress while the run goes on.
constexpr std::size_t OUTPUT_BUFFER = 4096;

struct ConsoleState {
  bool locale_known = false;
  bool utf8 = false;
  OutputState out, err;
  // Input.
  KeyDecoder decoder;
  std::string pending;       // bytes read but not yet decoded
  bool have_scan = false;    // the second half of an extended key
  std::uint8_t scan = 0;
  bool input_ended = false;
  // Whether standard output and error are terminals (-1: not asked yet);
  // asked once a run instead of at every write.
  int out_terminal = -1, err_terminal = -1;
};

ConsoleState& console() {
  static ConsoleState s;
  return s;
}

// The terminal's mode before raw input; written only outside signals.
struct termios g_saved_mode;
volatile std::sig_atomic_t g_raw_active = 0;

// Standard output held back while it is not a terminal. A plain array, so
// that a fatal-signal handler can still send it: bytes [sent, held) are
// owed. `held` grows only after the bytes are in place; `sent` moves after
// each host write.
char g_held[OUTPUT_BUFFER];
volatile std::sig_atomic_t g_held_len = 0;
volatile std::sig_atomic_t g_held_sent = 0;

bool locale_is_utf8() {
  ConsoleState& s = console();
  if (!s.locale_known) {
    setlocale(LC_CTYPE, "");
    s.utf8 = codeset_is_utf8(nl_langinfo(CODESET));
    s.locale_known = true;
  }
  return s.utf8;
}

Error write_bytes(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(DOS_EWRITE_FAULT);
    done += static_cast<std::size_t>(n);
  }
  return DOS_OK;
}

bool is_terminal_cached(int fd) {
  ConsoleState& s = console();
  int* known = fd == STDERR_FILENO ? &s.err_terminal : &s.out_terminal;
  if (*known < 0) *known = isatty(fd) != 0 ? 1 : 0;
  return *known != 0;
}

// Writes the held output; the owed part stays held when the host fails.
Error send_held() {
  while (g_held_sent < g_held_len) {
    ssize_t n = write(STDOUT_FILENO, g_held + g_held_sent, static_cast<std::size_t>(g_held_len - g_held_sent));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A reader gone or a full disk: what cannot be written is dropped,
      // as an unheld write would have lost it.
      g_held_len = 0;
      g_held_sent = 0;
      return fail(DOS_EWRITE_FAULT);
    }
    g_held_sent = g_held_sent + static_cast<std::sig_atomic_t>(n);
  }
  g_held_len = 0;
  g_held_sent = 0;
  return DOS_OK;
}

// Standard output: held while it is no terminal, so that a run of short
// messages becomes few host writes. A terminal gets each write at once
// (a message line stays open until the next one, and the user must see it).
Error write_output(const std::string& bytes) {
  if (is_terminal_cached(STDOUT_FILENO)) return write_bytes(STDOUT_FILENO, bytes);
  if (static_cast<std::size_t>(g_held_len) + bytes.size() > OUTPUT_BUFFER) {
    Error e = send_held();
    if (e != DOS_OK) return e;
  }
  if (bytes.size() >= OUTPUT_BUFFER) return write_bytes(STDOUT_FILENO, bytes);
  std::memcpy(g_held + g_held_len, bytes.data(), bytes.size());
  g_held_len = g_held_len + static_cast<std::sig_atomic_t>(bytes.size());
  return DOS_OK;
}

Error write_text(int fd, OutputState* state, const char* text, std::size_t len) {
  enter_call();
  bool terminal = is_terminal_cached(fd);
  std::string bytes = encode_console_text(state, text, len, locale_is_utf8(), get_code_page(), !terminal);
  if (fd == STDOUT_FILENO) return write_output(bytes);
  // What was written to standard output before comes first.
  Error held = send_held();
  Error e = write_bytes(fd, bytes);
  return e != DOS_OK ? e : held;
}

// Raw mode for key input: no echo, no line editing, CR as typed; signals
// stay on so Ctrl-C still arrives as SIGINT.
void enter_raw_mode() {
  if (g_raw_active) return;
  struct termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
  g_saved_mode = mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  g_raw_active = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) g_raw_active = 0;
}

// Reads what is there (a terminal) or one byte (a pipe or file). With
// wait_ms >= 0 gives up after that long; returns false when nothing came.
bool read_input(bool terminal, int wait_ms) {
  ConsoleState& s = console();
  for (;;) {
    // Ctrl-Break arriving between the flag test and the wait would be lost
    // to a blocking read: the wait is made with SIGINT blocked up to ppoll,
    // which lets it in atomically.
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &before);
    if (break_pending()) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      check_break();
      continue;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    timespec wait{wait_ms / 1000, static_cast<long>(wait_ms % 1000) * 1000000L};
    int r = ppoll(&p, 1, wait_ms >= 0 ? &wait : nullptr, &before);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (r < 0 && errno == EINTR) {
      check_break();
      continue;
    }
    if (r <= 0) return false;
    unsigned char buf[64];
    ssize_t n = read(STDIN_FILENO, buf, terminal ? sizeof buf : 1);
    if (n < 0 && errno == EINTR) {
      check_break();
      continue;
    }
    if (n <= 0) {
      s.input_ended = true;
      return false;
    }
    s.pending.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    return true;
  }
}

// Decodes a key from the pending bytes; true when one is ready.
bool take_key(bool more_may_come, KeyEvent* key) {
  ConsoleState& s = console();
  while (!s.pending.empty()) {
    std::size_t used = 0;
    KeyStatus st = decode_key(&s.decoder, reinterpret_cast<const unsigned char*>(s.pending.data()),
                              s.pending.size(), more_may_come, locale_is_utf8(), get_code_page(), &used, key);
    if (st == KEY_NEED_MORE) return false;
    s.pending.erase(0, used);
    if (st == KEY_DONE) return true;
  }
  return false;
}

}  // namespace

void restore_console_mode() {
  if (g_raw_active) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    g_raw_active = 0;
  }
}

Error console_send_held() { return send_held(); }

void console_send_held_from_signal() {
  while (g_held_sent < g_held_len) {
    ssize_t n = write(STDOUT_FILENO, g_held + g_held_sent, static_cast<std::size_t>(g_held_len - g_held_sent));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_held_sent = g_held_sent + static_cast<std::sig_atomic_t>(n);
  }
}

bool stdout_is_console() { return isatty(STDOUT_FILENO) != 0; }

Error console_write(const char* text, std::size_t len) {
  return write_text(STDOUT_FILENO, &console().out, text, len);
}

Error console_write(const char* text) { return console_write(text, std::strlen(text)); }

Error console_write_error(const char* text, std::size_t len) {
  return write_text(STDERR_FILENO, &console().err, text, len);
}

Error console_read_key(std::uint8_t* key_ret) {
  enter_call();
  // The question must be seen before its answer is waited for.
  (void)send_held();
  ConsoleState& s = console();
  if (s.have_scan) {
    s.have_scan = false;
    *key_ret = s.scan;
    return DOS_OK;
  }
  bool terminal = isatty(STDIN_FILENO) != 0;
  if (terminal) enter_raw_mode();
  KeyEvent key{};
  for (;;) {
    if (take_key(!s.input_ended, &key)) break;
    if (s.input_ended) {
      if (take_key(false, &key)) break;
      return fail(DOS_EEND_OF_INPUT);
    }
    // An incomplete sequence from a terminal waits only briefly (a lone Esc).
    bool partial = !s.pending.empty();
    if (!read_input(terminal, partial && terminal ? ESCAPE_WAIT_MS : -1) && partial && terminal) {
      if (take_key(false, &key)) break;
    }
  }
  if (key.ascii == 0) {
    s.have_scan = true;
    s.scan = key.scan;
  }
  *key_ret = key.ascii;
  return DOS_OK;
}

bool console_key_available() {
  check_break();
  (void)send_held();
  ConsoleState& s = console();
  if (s.have_scan) return true;
  bool terminal = isatty(STDIN_FILENO) != 0;
  if (terminal) enter_raw_mode();
  KeyEvent key{};
  for (;;) {
    // Peek: decode on a copy so nothing is taken.
    KeyDecoder probe = s.decoder;
    std::string bytes = s.pending;
    while (!bytes.empty()) {
      std::size_t used = 0;
      KeyStatus st = decode_key(&probe, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                !s.input_ended, locale_is_utf8(), get_code_page(), &used, &key);
      if (st == KEY_DONE) return true;
      if (st == KEY_NEED_MORE) break;
      bytes.erase(0, used);
    }
    if (s.input_ended) return false;
    if (!read_input(terminal, 0)) return false;
  }
}

void console_flush_input() {
  ConsoleState& s = console();
  s.have_scan = false;
  // Scripted answers in a pipe or file are kept: only a terminal's
  // type-ahead is dropped.
  if (isatty(STDIN_FILENO)) {
    s.pending.clear();
    s.decoder = KeyDecoder{};
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
}

void console_flush_output() {
  ConsoleState& s = console();
  std::string out = console_flush_output_state(&s.out);
  if (!out.empty()) (void)write_output(out);
  (void)send_held();
  std::string err = console_flush_output_state(&s.err);
  if (!err.empty()) (void)write_bytes(STDERR_FILENO, err);
}

void console_forget_terminals() {
  (void)send_held();
  console().out_terminal = -1;
  console().err_terminal = -1;
}

void console_reset() {
  // Held output goes where it was written to, before any redirection.
  (void)send_held();
  ConsoleState& s = console();
  s = ConsoleState{};
}

}  // namespace dos
