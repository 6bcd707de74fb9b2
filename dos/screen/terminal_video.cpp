// The terminal backend: ncursesw draws the cells in the alternate screen,
// input bytes are read from standard input and decoded here.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/codepage.h"
#include "dos/host_call.h"
#include "dos/screen/screen_state.h"

// Curses last: its terminfo header defines macros with common names.
#include <curses.h>
#include <term.h>
#undef lines
#undef columns

namespace dos {
namespace {

// Sequences that switch the terminal's mouse reports (buttons, drag and
// every motion, so the mouse cursor follows the pointer; SGR form) and
// keypad application mode on and off.
constexpr char INPUT_MODES_ON[] = "\033[?1000h\033[?1002h\033[?1003h\033[?1006h\033=";
constexpr char INPUT_MODES_OFF[] = "\033[?1006l\033[?1003l\033[?1002l\033[?1000l\033>";

// Wait for the rest of an escape sequence; a lone Esc is Esc after this.
constexpr int ESCAPE_WAIT_MS = 25;

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int SIGNAL_COUNT = sizeof(FATAL_SIGNALS) / sizeof(FATAL_SIGNALS[0]);

// PC colour number to curses colour number.
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Terminal {
  SCREEN* screen = nullptr;
  bool utf8 = true;
  bool colour = false;
  bool bright_colours = false;  // 16 foreground colours available
  short pairs[8][16] = {};       // colour pair of a background and foreground; 0: none
  int rows = VIDEO_MIN_ROWS;
  std::int32_t drawn[VIDEO_COLUMNS * VIDEO_MAX_ROWS];
  int cursor_look = 1;  // curs_set value in force
  struct termios saved_termios;
  bool termios_saved = false;
  char restore[256] = {};  // written by the signal handler
  std::size_t restore_len = 0;
  struct sigaction old_actions[SIGNAL_COUNT];
  struct sigaction old_winch;
  struct sigaction old_tstp;
  bool tstp_installed = false;
  bool signals_installed = false;
  bool exit_hook = false;
  std::uint8_t pending[256];
  std::size_t pending_len = 0;
  int wake_pipe[2] = {-1, -1};  // written by the size-change handler
};

Terminal& term() {
  static Terminal t;
  return t;
}

void write_all(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void append_restore(const char* s) {
  Terminal& t = term();
  if (!s || s == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (t.restore_len + n >= sizeof t.restore) return;
  std::memcpy(t.restore + t.restore_len, s, n);
  t.restore_len += n;
}

// Async-signal-safe: puts the terminal back without curses.
void restore_from_signal(int sig) {
  Terminal& t = term();
  if (t.screen) {
    write_all(t.restore, t.restore_len);
    if (t.termios_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &t.saved_termios);
  }
  for (int i = 0; i < SIGNAL_COUNT; ++i) {
    if (FATAL_SIGNALS[i] == sig) sigaction(sig, &t.old_actions[i], nullptr);
  }
  raise(sig);
}

// Set when the terminal changed size; the next poll reads the new size
// (handle_resize). This handler takes the place of curses' own; a byte in
// the wake pipe ends a wait that the signal might otherwise miss.
volatile sig_atomic_t terminal_resized = 0;

void note_resize(int) {
  const int saved_errno = errno;
  terminal_resized = 1;
  const int fd = term().wake_pipe[1];
  if (fd >= 0) {
    const char byte = 1;
    (void)!::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// Stopped from outside: curses' own handler leaves the screen and returns
// once the program is resumed; around it the mouse reports and keypad mode
// go off for the shell and come back for the program.
void stop_from_signal(int sig) {
  const int saved_errno = errno;
  const struct sigaction& curses = term().old_tstp;
  write_all(INPUT_MODES_OFF, sizeof INPUT_MODES_OFF - 1);
  if (curses.sa_flags & SA_SIGINFO) curses.sa_sigaction(sig, nullptr, nullptr);
  else curses.sa_handler(sig);
  write_all(INPUT_MODES_ON, sizeof INPUT_MODES_ON - 1);
  errno = saved_errno;
}

void install_signals() {
  Terminal& t = term();
  if (t.signals_installed) return;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = restore_from_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(FATAL_SIGNALS[i], &sa, &t.old_actions[i]);
  struct sigaction winch;
  std::memset(&winch, 0, sizeof winch);
  winch.sa_handler = note_resize;
  sigemptyset(&winch.sa_mask);
  if (t.wake_pipe[0] < 0 && pipe2(t.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) t.wake_pipe[0] = t.wake_pipe[1] = -1;
  sigaction(SIGWINCH, &winch, &t.old_winch);
  terminal_resized = 0;
  // Only where curses handles stops itself (not when they are ignored).
  t.tstp_installed = false;
  if (sigaction(SIGTSTP, nullptr, &t.old_tstp) == 0) {
    const bool function = (t.old_tstp.sa_flags & SA_SIGINFO) ||
                          (t.old_tstp.sa_handler != SIG_DFL && t.old_tstp.sa_handler != SIG_IGN);
    if (function) {
      struct sigaction tstp;
      std::memset(&tstp, 0, sizeof tstp);
      tstp.sa_handler = stop_from_signal;
      sigemptyset(&tstp.sa_mask);
      tstp.sa_flags = SA_RESTART;
      t.tstp_installed = sigaction(SIGTSTP, &tstp, nullptr) == 0;
    }
  }
  t.signals_installed = true;
}

void remove_signals() {
  Terminal& t = term();
  if (!t.signals_installed) return;
  for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(FATAL_SIGNALS[i], &t.old_actions[i], nullptr);
  sigaction(SIGWINCH, &t.old_winch, nullptr);
  for (int& fd : t.wake_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (t.tstp_installed) sigaction(SIGTSTP, &t.old_tstp, nullptr);
  t.tstp_installed = false;
  t.signals_installed = false;
}

void close_at_exit() { video_close(); }

void init_colours() {
  Terminal& t = term();
  t.colour = has_colors();
  if (!t.colour) return;
  start_color();
  if (COLORS < 8 || COLOR_PAIRS < 1 + 8 * 8 - 6) {  // too few for the PC's combinations
    t.colour = false;
    return;
  }
  t.bright_colours = COLORS >= 16 && COLOR_PAIRS >= 129;
  int fgs = t.bright_colours ? 16 : 8;
  // Eight-colour terminals often have 63 pairs for 64 combinations: text
  // in its own background colour is invisible anyway, so those few pairs
  // are left out and drawn as hidden text on that background.
  bool short_of_pairs = COLOR_PAIRS < 1 + 8 * fgs;
  short next = 1;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < fgs; ++fg) {
      t.pairs[bg][fg] = 0;
      if (short_of_pairs && fg == bg && fg != 0 && fg != 7) continue;
      if (next >= COLOR_PAIRS) continue;
      short cfg = static_cast<short>(PC_TO_CURSES[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(next, cfg, PC_TO_CURSES[bg]);
      t.pairs[bg][fg] = next++;
    }
  }
}

// Curses attributes and colour pair of a PC attribute byte.
void render_attribute(std::uint8_t a, attr_t* attrs_ret, short* pair_ret) {
  const Terminal& t = term();
  attr_t attrs = A_NORMAL;
  short pair = 0;
  int fg = a & 0x0F, bg = (a >> 4) & 0x07;
  if (a & 0x80) attrs |= A_BLINK;
  DisplayKind kind = screen_state().kind;
  if (kind == DISPLAY_COLOUR && t.colour) {
    int f = t.bright_colours ? fg : fg & 7;
    if (!t.bright_colours && (fg & 8)) attrs |= A_BOLD;
    pair = t.pairs[bg][f];
    if (pair == 0) {  // left out: hidden text on the background
      pair = t.pairs[bg][0];
      attrs |= A_INVIS;
    }
  } else {
    // Monochrome rules: a light background with a dark foreground is
    // reverse video, bit 3 is intensity, foreground 1 underlines (mono).
    if (bg != 0 && (fg & 7) == 0) attrs |= A_REVERSE;
    else if (bg != 0 && kind == DISPLAY_BW) attrs |= A_REVERSE;
    if (fg & 8) attrs |= A_BOLD;
    if (kind == DISPLAY_MONO && (a & 0x77) == 0x01) attrs |= A_UNDERLINE;
    if ((a & 0x77) == 0) attrs |= A_INVIS;
  }
  *attrs_ret = attrs;
  *pair_ret = pair;
}

// Without UTF-8 the terminal's own line-drawing set stands in for the
// PC's frames (single lines only), and ASCII for the rest.
chtype narrow_glyph(std::uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return b;
  switch (b) {
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: return ACS_BLOCK;
    case 0x10: case 0x1A: return ACS_RARROW;
    case 0x11: case 0x1B: return ACS_LARROW;
    case 0x18: case 0x1E: return ACS_UARROW;
    case 0x19: case 0x1F: return ACS_DARROW;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0xFE: case 0x07: case 0xF9: case 0xFA: return ACS_BULLET;
    case 0x00: case 0xFF: return ' ';
    default: return '?';
  }
}

Error terminal_open(int* rows_ret, DisplayKind* kind_ret) {
  Terminal& t = term();
  // Console text held for a redirected output comes before the reasons below.
  (void)console_send_held();
  struct winsize ws;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) {
    std::fprintf(stderr, "The screen needs a terminal: standard input and output must both be one.\n");
    return VIDEO_ENOT_TERMINAL;
  }
  if (ws.ws_col < VIDEO_COLUMNS || ws.ws_row < VIDEO_MIN_ROWS) {
    std::fprintf(stderr,
                 "The screen needs a terminal of at least %d columns and %d rows; this one has %d columns and %d rows.\n",
                 VIDEO_COLUMNS, VIDEO_MIN_ROWS, ws.ws_col, ws.ws_row);
    return VIDEO_ETOO_SMALL;
  }
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  t.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
  t.termios_saved = tcgetattr(STDIN_FILENO, &t.saved_termios) == 0;
  t.screen = newterm(nullptr, stdout, stdin);
  if (!t.screen) {
    const char* name = std::getenv("TERM");
    std::fprintf(stderr, "The screen cannot be opened: the terminal type \"%s\" is unknown.\n", name ? name : "");
    return VIDEO_ENOT_TERMINAL;
  }
  set_term(t.screen);
  // Every cell is drawn at its place; a terminal that cannot move the
  // cursor would get the rows run together.
  const char* cup = tigetstr(const_cast<char*>("cup"));
  if (!cup || cup == reinterpret_cast<char*>(-1)) {
    endwin();
    delscreen(t.screen);
    t.screen = nullptr;
    if (t.termios_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &t.saved_termios);
    const char* name = std::getenv("TERM");
    std::fprintf(stderr, "The screen cannot be opened: the terminal type \"%s\" cannot place the cursor.\n",
                 name ? name : "");
    return VIDEO_ENOT_TERMINAL;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  init_colours();
  t.rows = ws.ws_row > VIDEO_MAX_ROWS ? VIDEO_MAX_ROWS : ws.ws_row;
  for (auto& d : t.drawn) d = -1;
  t.cursor_look = 1;
  t.pending_len = 0;

  t.restore_len = 0;
  append_restore(INPUT_MODES_OFF);
  append_restore(tigetstr(const_cast<char*>("sgr0")));
  append_restore(tigetstr(const_cast<char*>("cnorm")));
  append_restore(tigetstr(const_cast<char*>("rmcup")));
  install_signals();
  if (!t.exit_hook) {
    std::atexit(close_at_exit);
    t.exit_hook = true;
  }
  erase();
  refresh();
  std::fflush(stdout);
  write_all(INPUT_MODES_ON, sizeof INPUT_MODES_ON - 1);
  *rows_ret = t.rows;
  // A terminal without colours shows the PC's colours as one: the program
  // gets a black-and-white display, whose sets mark highlights and
  // selections in reverse video.
  *kind_ret = display_kind();
  if (*kind_ret == DISPLAY_COLOUR && !t.colour) *kind_ret = DISPLAY_BW;
  return DOS_OK;
}

void terminal_close() {
  Terminal& t = term();
  if (!t.screen) return;
  std::fflush(stdout);
  write_all(INPUT_MODES_OFF, sizeof INPUT_MODES_OFF - 1);
  curs_set(1);
  endwin();
  delscreen(t.screen);
  t.screen = nullptr;
  if (t.termios_saved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &t.saved_termios);
  remove_signals();
}

// Instead of the cells: one centred line saying that the terminal is too
// small, the cursor hidden.
void draw_too_small() {
  Terminal& t = term();
  const ScreenState& s = screen_state();
  char text[VIDEO_COLUMNS + 1];
  const int n = too_small_text(s.terminal_columns, s.terminal_rows, text);
  erase();
  mvaddnstr(s.terminal_rows / 2, (s.terminal_columns - n) / 2, text, n);
  curs_set(0);
  t.cursor_look = 0;
  for (auto& d : t.drawn) d = -1;  // the cells go back in full afterwards
  refresh();
}

void terminal_draw() {
  Terminal& t = term();
  if (!t.screen) return;
  ScreenState& s = screen_state();
  s.dirty = false;
  if (s.too_small) {
    draw_too_small();
    return;
  }
  int rows = s.rows < t.rows ? s.rows : t.rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < VIDEO_COLUMNS; ++c) {
      std::uint16_t cell = shown_cell(c, r);
      std::int32_t& d = t.drawn[r * VIDEO_COLUMNS + c];
      if (d == cell) continue;
      d = cell;
      attr_t attrs;
      short pair;
      render_attribute(static_cast<std::uint8_t>(cell >> 8), &attrs, &pair);
      if (!t.utf8) {
        mvaddch(r, c, narrow_glyph(static_cast<std::uint8_t>(cell & 0xFF)) | attrs | COLOR_PAIR(pair));
        continue;
      }
      wchar_t wch[2] = {static_cast<wchar_t>(glyph_to_unicode(CODE_PAGE_437, static_cast<std::uint8_t>(cell & 0xFF))), 0};
      cchar_t cc;
      setcchar(&cc, wch, attrs, pair, nullptr);
      mvadd_wch(r, c, &cc);
    }
  }
  // Hidden with bit 5 of the start line; a shape starting at the top
  // lines is a block, shown as the terminal's very visible cursor.
  int start = (s.cursor_shape >> 8) & 0x1F;
  int look = (s.cursor_shape & CURSOR_HIDDEN_BIT) ? 0 : start <= 2 ? 2 : 1;
  if (look != t.cursor_look) {
    curs_set(look);
    t.cursor_look = look;
  }
  move(s.cursor_row, s.cursor_column);
  refresh();
}

// What ended a wait.
enum Wake { WAKE_TIMEOUT, WAKE_INPUT, WAKE_RESIZE, WAKE_SIGNAL };

Wake wait_readable(int timeout_ms) {
  Terminal& t = term();
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {t.wake_pipe[0], POLLIN, 0}};
  const nfds_t count = t.wake_pipe[0] >= 0 ? 2 : 1;
  const int r = ::poll(fds, count, timeout_ms);
  if (r < 0) return terminal_resized ? WAKE_RESIZE : errno == EINTR ? WAKE_SIGNAL : WAKE_TIMEOUT;
  if (count == 2 && (fds[1].revents & POLLIN)) {
    char drain[16];
    while (::read(t.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (terminal_resized) return WAKE_RESIZE;
  // A closed or broken input counts as input: reading it finds the end.
  if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return WAKE_INPUT;
  return WAKE_TIMEOUT;
}

// Takes the terminal's size as it is now; true when it could be read.
bool read_terminal_size() {
  terminal_resized = 0;
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return false;
  apply_terminal_size(ws.ws_col, ws.ws_row);
  resizeterm(ws.ws_row, ws.ws_col);
  term().rows = ws.ws_row > VIDEO_MAX_ROWS ? VIDEO_MAX_ROWS : ws.ws_row;
  return true;
}

bool read_more() {
  Terminal& t = term();
  if (t.pending_len == sizeof t.pending) return false;
  ssize_t n = ::read(STDIN_FILENO, t.pending + t.pending_len, sizeof t.pending - t.pending_len);
  if (n <= 0) return false;
  t.pending_len += static_cast<std::size_t>(n);
  return true;
}

// End of input (the terminal went away): Esc, so that no wait for a key
// lasts forever.
void input_ended() { push_key_word(0x011B); }

// While the terminal is too small: the line shows, typed input is dropped,
// until the terminal is large enough again (or its input ends).
void wait_while_too_small() {
  Terminal& t = term();
  t.pending_len = 0;
  while (screen_state().too_small) {
    draw_too_small();
    const Wake wake = wait_readable(-1);
    if (wake == WAKE_RESIZE) {
      (void)read_terminal_size();
    } else if (wake == WAKE_INPUT) {
      std::uint8_t dropped[256];
      const ssize_t n = ::read(STDIN_FILENO, dropped, sizeof dropped);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        input_ended();
        return;
      }
    }
  }
}

// The terminal changed size: take the new one and draw everything again.
void handle_resize() {
  Terminal& t = term();
  if (!read_terminal_size()) return;
  for (auto& d : t.drawn) d = -1;
  clearok(curscr, TRUE);
  if (screen_state().too_small) wait_while_too_small();
  if (!screen_state().too_small) {
    clearok(curscr, TRUE);
    terminal_draw();
  }
}

bool terminal_poll(int timeout_ms) {
  Terminal& t = term();
  if (!t.screen) return false;
  if (terminal_resized) {
    handle_resize();
    return true;
  }
  if (screen_state().dirty) terminal_draw();
  if (t.pending_len == 0) {
    const Wake wake = wait_readable(timeout_ms);
    if (wake == WAKE_RESIZE) {
      handle_resize();
      return true;
    }
    if (wake == WAKE_SIGNAL) return true;
    if (wake == WAKE_TIMEOUT) return false;
    if (!read_more()) {
      if (timeout_ms < 0) input_ended();
      return timeout_ms < 0;
    }
  }
  bool any = false;
  // Input beyond a full key buffer waits here, so a paste is not cut off.
  while (t.pending_len > 0 && screen_state().key_count < KEY_BUFFER_SIZE) {
    InputEvent ev;
    std::size_t used = decode_input(t.pending, t.pending_len, false, t.utf8, &ev);
    if (used == 0) {
      if (wait_readable(ESCAPE_WAIT_MS) == WAKE_INPUT && read_more()) continue;
      used = decode_input(t.pending, t.pending_len, true, t.utf8, &ev);
    }
    apply_input(ev);
    any = true;
    std::memmove(t.pending, t.pending + used, t.pending_len - used);
    t.pending_len -= used;
  }
  if (any) terminal_draw();  // the mouse cursor follows the pointer
  return any;
}

void terminal_beep() {
  if (term().screen) beep();
}

std::uint64_t terminal_clock() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void terminal_idle(int ms) { (void)terminal_poll(ms); }

}  // namespace

const ScreenBackend TERMINAL_BACKEND = {terminal_open, terminal_close, terminal_draw, terminal_poll,
                                        terminal_beep, terminal_clock, terminal_idle};

}  // namespace dos
