// Drives the toolkit demo in a real terminal under tmux: keys and a mouse
// click go in with send-keys, the screen comes back with capture-pane -e,
// and the frame glyphs and colours are read from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs a command through the shell and returns its standard output; error output is included only
// if the command redirects it. If the pipe cannot be opened the result is empty and *status_ret is
// left alone, which is why callers set it to a failing value first.
std::string run(const std::string& command, int* status_ret = nullptr) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // This is the raw wait status, not the exit code: exit code 1 arrives as 256. Zero still means
  // success, and that is what callers compare with.
  int status = ::pclose(p);
  if (status_ret) *status_ret = status;
  return out;
}

// A missing program makes the shell itself end with a non-zero status, so no separate search of
// the path is needed.
bool have_tmux() {
  int status = -1;
  run("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}

// Minus one keeps the terminal's default colour apart from black, which is 0.
struct Cell {
  std::string glyph;  // UTF-8
  int fg = -1, bg = -1;  // terminal colour numbers (4 blue, 6 cyan ...); -1: default
  bool bold = false, reverse = false;
};

// Terminal colour numbers of the PC colours the toolkit uses.
constexpr int BLACK = 0, BLUE = 4, MAGENTA = 5, CYAN = 6, WHITE = 7;

using Screen = std::vector<std::vector<Cell>>;

// A position outside the capture gives an empty cell, so a row that is too short fails an
// expectation instead of reading past the vector. The cell is static because a reference to it is
// returned.
const Cell& at(const Screen& s, int row, int column) {
  static const Cell none;
  if (row < 0 || row >= static_cast<int>(s.size())) return none;
  if (column < 0 || column >= static_cast<int>(s[row].size())) return none;
  return s[row][column];
}

// Parses capture-pane -e output into cells, following the SGR sequences.
Screen parse_screen(const std::string& text) {
  std::vector<std::vector<Cell>> rows(1);
  // Colours and attributes set by one sequence hold for all following characters, across line ends
  // too, until another sequence changes them.
  Cell pen;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      // Looks for the final byte of the sequence, 40h to 7Eh. Only those ending in m change the
      // pen; others are skipped whole, so that their parameters do not become cells.
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      if (j < text.size() && text[j] == 'm') {
        std::vector<int> params;
        std::stringstream ss(text.substr(i + 2, j - i - 2));
        std::string item;
        while (std::getline(ss, item, ';')) params.push_back(item.empty() ? 0 : std::stoi(item));
        // A sequence without parameters means the same as 0, a full reset.
        if (params.empty()) params.push_back(0);
        // Parameters act from left to right. For "1;36;44" the pen becomes bold, then foreground
        // 6, then background 4; a 0 among them clears what stood before it.
        for (std::size_t k = 0; k < params.size(); ++k) {
          int p = params[k];
          if (p == 0) pen = Cell();
          else if (p == 1) pen.bold = true;
          else if (p == 22) pen.bold = false;
          else if (p == 7) pen.reverse = true;
          else if (p == 27) pen.reverse = false;
          else if (p >= 30 && p <= 37) pen.fg = p - 30;
          else if (p == 39) pen.fg = -1;
          else if (p >= 40 && p <= 47) pen.bg = p - 40;
          else if (p == 49) pen.bg = -1;
          else if (p >= 90 && p <= 97) pen.fg = p - 90 + 8;
          else if (p >= 100 && p <= 107) pen.bg = p - 100 + 8;
          else if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            (p == 38 ? pen.fg : pen.bg) = params[k + 2];
            // The form 38;5;n uses three parameters. Without the skip, 5 and n would be taken as
            // settings of their own.
            k += 2;
          }
        }
      }
      // For a sequence cut off by the end of the text this goes one past the size, which ends the
      // loop as well.
      i = j + 1;
      continue;
    }
    // The length of a UTF-8 character follows from its first byte: the corner U+2554 starts with
    // E2h and takes three bytes. Each character makes one cell, so an index equals a screen column
    // only while characters are one column wide.
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    Cell cell = pen;
    cell.glyph = text.substr(i, len);
    rows.back().push_back(cell);
    i += len;
  }
  return rows;
}

// Each test gets its own tmux server on a private socket. The flow is start, wait_for a text,
// capture or keys, and finally wait_file for the exit line in the errors file, after which the
// result file can be read.
class TmuxDemo : public ::testing::Test {
 protected:
  // A skip here also skips the test body, and started stays false, so TearDown has no server to
  // stop.
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    // A socket of our own (short path: sockets have a length limit), removed afterwards.
    socket = (std::filesystem::temp_directory_path() / ("toolkit-tmux-" + std::to_string(::getpid()))).string();
    // The process number keeps test processes that run at the same time from sharing files.
    result = std::string(ZD_BINARY_DIR) + "/toolkit-demo-result-" + std::to_string(::getpid());
    errors = result + ".err";
    // Old files must go first, or wait_file could find an exit line left by an earlier run and
    // return too soon.
    std::remove(result.c_str());
    std::remove(errors.c_str());
  }
  // Starts the demo in a pane of the given size with extra environment.
  void start(int columns, int rows, const std::string& env = "") {
    // The extra environment follows the defaults, so a TERM or LANG given there wins. The errors
    // file gets the demo's error output and then the exit line. The backslash before $? leaves it
    // to the shell inside the pane, and remain-on-exit keeps the pane readable after the demo has
    // ended.
    std::string cmd = tmux() + " new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                      " -s demo \"env -u NO_COLOR -u DOS_DISPLAY TERM=screen LANG=C.UTF-8 LC_ALL=C.UTF-8 " + env +
                      " " + std::string(TOOLKIT_DEMO) + " " + result + " 2>" + errors +
                      "; echo exit=\\$? >>" + errors + "\" \\; set-option -g remain-on-exit on";
    int status = -1;
    run(cmd + " 2>&1", &status);
    ASSERT_EQ(status, 0) << cmd;
    // Reached only if tmux accepted the command, so TearDown stops a server only when one was
    // started.
    started = true;
  }
  // A file that does not exist yet reads as empty, which lets wait_file poll before the demo has
  // created it.
  std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Waits (bounded) until a file has a line containing `text`.
  bool wait_file(const std::string& path, const std::string& text) {
    // 200 tries with 50 ms between them allow about ten seconds, plus the time spent reading.
    for (int i = 0; i < 200; ++i) {
      if (read_file(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void TearDown() override {
    // The server must be stopped before its socket is removed, since tmux reaches it only through
    // that path.
    if (started) run(tmux() + " kill-server >/dev/null 2>&1");
    std::remove(socket.c_str());
    std::remove(result.c_str());
    std::remove(errors.c_str());
  }
  // Every tmux command has to start with this, or it would talk to the user's own server. The
  // empty configuration keeps personal settings from changing keys or colours.
  std::string tmux() const { return "tmux -S " + socket + " -f /dev/null"; }
  // -N keeps trailing blanks, so every row has its 80 cells.
  std::string capture(bool escapes) { return run(tmux() + " capture-pane -p -N -t demo" + (escapes ? " -e" : "")); }
  // The string goes into a shell command as it stands, so the caller does any quoting. Words such
  // as Tab are key names; after -l the text is sent literally.
  void keys(const std::string& k) { run(tmux() + " send-keys -t demo " + k); }
  // Waits (bounded) until the pane shows the text.
  bool wait_for(const std::string& text) {
    // Keys and drawing run in another process, so the screen has to be polled: send-keys returns
    // without waiting for the demo to react.
    for (int i = 0; i < 200; ++i) {
      if (capture(false).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Gives the topmost match, and the leftmost within its row. *col and *row are written only when
  // the text is found.
  static bool find(const Screen& rows, const std::string& text, int* col, int* row) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      std::string line;
      // Byte offset at which each cell starts. Frame glyphs take three bytes, so a byte position
      // is not a column: after two of them the third cell starts at byte 6, and the lookup below
      // turns 6 back into column 2.
      std::vector<int> starts;
      for (const Cell& c : rows[r]) {
        starts.push_back(static_cast<int>(line.size()));
        line += c.glyph;
      }
      std::size_t at = line.find(text);
      if (at == std::string::npos) continue;
      for (std::size_t k = 0; k < starts.size(); ++k)
        if (starts[k] == static_cast<int>(at)) {
          *col = static_cast<int>(k);
          *row = static_cast<int>(r);
          return true;
        }
    }
    return false;
  }
  std::string socket, result, errors;
  bool started = false;
};

TEST_F(TmuxDemo, BoxAndMenuInARealTerminal) {
  start(80, 25);
  ASSERT_TRUE(wait_for(" Demo ")) << capture(false);
  Screen screen = parse_screen(capture(true));
  int tcol = 0, trow = 0;
  ASSERT_TRUE(find(screen, "\u2550 Demo \u2550", &tcol, &trow)) << capture(false);
  EXPECT_EQ(trow, 3) << "the box's top row";
  int left = -1, right = -1;
  // The corners are searched for rather than assumed, so the checks that follow are relative to
  // the box and do not depend on its width.
  for (int c = 0; c < 80; ++c) {
    if (at(screen, trow, c).glyph == "\u2554") left = c;
    if (at(screen, trow, c).glyph == "\u2557") right = c;
  }
  ASSERT_GE(left, 0) << "top-left corner";
  ASSERT_GT(right, left) << "top-right corner";
  EXPECT_EQ(at(screen, trow + 1, left).glyph, "\u2551") << "double vertical side";
  EXPECT_EQ(at(screen, trow + 1, right).glyph, "\u2551");
  int bottom = trow + 1;
  while (bottom < 24 && at(screen, bottom, left).glyph != "\u255a") ++bottom;
  EXPECT_EQ(at(screen, bottom, right).glyph, "\u255d") << "bottom-right corner";
  EXPECT_EQ(at(screen, bottom, left + 1).glyph, "\u2550");
  // Dialog colours: black on light grey (70h).
  EXPECT_EQ(at(screen, trow, left).fg, BLACK);
  EXPECT_EQ(at(screen, trow, left).bg, WHITE);
  // Shadow right of the box and below it: light grey on black (07h); the
  // screen around keeps the viewer's blue (1Bh).
  EXPECT_EQ(at(screen, trow + 2, right + 1).bg, BLACK);
  // The shadow is two columns wide at the side, matching its start two columns in at the bottom.
  EXPECT_EQ(at(screen, trow + 2, right + 2).fg, WHITE);
  EXPECT_EQ(at(screen, bottom + 1, left + 2).bg, BLACK);
  EXPECT_EQ(at(screen, bottom + 1, left + 1).bg, BLUE) << "the shadow below starts two columns in";
  EXPECT_EQ(at(screen, trow, right + 1).bg, BLUE) << "no shadow beside the top row";
  // The default button is highlighted (30h: black on cyan).
  int bcol = 0, brow = 0;
  ASSERT_TRUE(find(screen, "[Ok]", &bcol, &brow));
  EXPECT_EQ(at(screen, brow, bcol).bg, CYAN);
  ASSERT_TRUE(find(screen, "[Cancel]", &bcol, &brow));
  EXPECT_EQ(at(screen, brow, bcol).bg, WHITE);

  // Every attribute's colours, on an eight-colour terminal: PC colour
  // numbers to terminal ones, intensity as bold.
  const int PC_TO_TERMINAL[8] = {BLACK, BLUE, 2, CYAN, 1, MAGENTA, 3, WHITE};
  // The attributes 00h to 7Fh stand 80 to a row from row 1 on: 50h is at row 2, column 0, and the
  // last at column 47. They end above the box, whose top is row 3.
  for (int a = 0; a < 0x80; ++a) {
    // Bits 0 to 2 are the foreground, bit 3 the intensity and bits 4 to 6 the background. 1Eh
    // gives foreground 6, terminal colour 3, on background 1, terminal colour 4, in bold.
    int fg = a & 7, bg = a >> 4 & 7;
    if (fg == bg && fg != 0 && fg != 7) continue;  // hidden text on its own colour
    const Cell& cell = at(screen, 1 + a / 80, a % 80);
    EXPECT_EQ(cell.glyph, "A") << std::hex << a;
    EXPECT_EQ(cell.fg, PC_TO_TERMINAL[fg]) << "attribute " << std::hex << a;
    EXPECT_EQ(cell.bg, PC_TO_TERMINAL[bg]) << "attribute " << std::hex << a;
    EXPECT_EQ(cell.bold, (a & 8) != 0) << "attribute " << std::hex << a;
  }

  // Tab moves from Ok to Cancel, so Enter ends the message box with 27, as the result line
  // confirms.
  keys("Tab");
  keys("Enter");
  ASSERT_TRUE(wait_for(" Menu ")) << capture(false);
  // A parsed screen is a copy of one moment and must be captured again once the demo has drawn
  // something new.
  screen = parse_screen(capture(true));
  int mcol = 0, mrow = 0;
  ASSERT_TRUE(find(screen, "First", &mcol, &mrow)) << capture(false);
  EXPECT_EQ(at(screen, mrow, mcol).bg, BLACK) << "highlighted row: 0Fh";
  int scol = 0, srow = 0;
  ASSERT_TRUE(find(screen, "Second", &scol, &srow));
  EXPECT_EQ(srow, mrow + 1);
  EXPECT_EQ(at(screen, srow, scol).bg, MAGENTA) << "list-menu rows: 5Fh";
  EXPECT_TRUE(at(screen, srow, scol).bold || at(screen, srow, scol).fg == 15) << "bright white";
  EXPECT_EQ(at(screen, mrow - 2, scol - 7).glyph, "\u2554") << "menu frame corner";

  // A click on "Third" (an SGR mouse report, 1-based) chooses it.
  std::string cell = std::to_string(scol + 2) + ";" + std::to_string(srow + 2);
  // The M report is the press and the m report below is the release. One of the two added to each
  // number makes it 1-based; the other moves one row down from "Second" and one column into the
  // word.
  keys("-l \"$(printf '\\033[<0;" + cell + "M')\"");
  keys("-l \"$(printf '\\033[<0;" + cell + "m')\"");

  // Typed in one go, longer than the key buffer: nothing is lost. The
  // first character replaces the old text; Left and Backspace edit it.
  ASSERT_TRUE(wait_for("Search for the string")) << capture(false);
  keys("-l abcdefghijklmnopqrstuvwxyz0123456789");
  // Left and BSpace remove the 8 in front of the 9, and Home and Delete remove the a, which gives
  // the text expected below.
  keys("Left BSpace Home Delete");
  keys("Enter");
  // The exit line is written after the demo has ended, so from here on the result file is
  // complete.
  ASSERT_TRUE(wait_file(errors, "exit=")) << capture(false);
  // The menu counts from 0, so 2 is the third entry; 13 is Enter in the input box.
  EXPECT_EQ(read_file(result), "message=27 menu=2 input=13 text=bcdefghijklmnopqrstuvwxyz012345679\n");
  // Comparing the whole file also shows that the demo wrote nothing to its error output.
  EXPECT_EQ(read_file(errors), "exit=0\n");
  EXPECT_EQ(capture(false).find("\u2554"), std::string::npos) << "the terminal's own screen is back";
}

TEST_F(TmuxDemo, SmallTerminalGetsAMessageAndNoScreen) {
  // Both dimensions are below the minimum, and the message has to name the actual size as well as
  // the required one.
  start(70, 20);
  ASSERT_TRUE(wait_file(errors, "exit=")) << capture(false);
  std::string err = read_file(errors);
  EXPECT_NE(err.find("at least 80 columns and 25 rows"), std::string::npos) << err;
  EXPECT_NE(err.find("70 columns and 20 rows"), std::string::npos) << err;
  EXPECT_NE(err.find("exit=1"), std::string::npos) << err;
  EXPECT_EQ(capture(false).find("\u2554"), std::string::npos);
}

TEST_F(TmuxDemo, MonochromeDrawsWithoutColours) {
  start(80, 30, "DOS_DISPLAY=mono");
  ASSERT_TRUE(wait_for(" Demo ")) << capture(false);
  Screen screen = parse_screen(capture(true));
  int col = 0, row = 0;
  ASSERT_TRUE(find(screen, "[Ok]", &col, &row));
  EXPECT_TRUE(at(screen, row, col).reverse) << "the selected button (70h) in reverse video";
  ASSERT_TRUE(find(screen, "A message box", &col, &row));
  EXPECT_FALSE(at(screen, row, col).reverse) << "dialog text (07h) plain";
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 80; ++c) {
      const Cell& cell = at(screen, r, c);
      // Leaves at the first coloured cell, since a wrong mode could otherwise report up to 2400 of
      // them.
      if ((cell.fg > WHITE) || (cell.bg > BLACK && cell.bg != -1)) {
        ADD_FAILURE() << "colour at " << c << "," << r;
        return;
      }
    }
  keys("Escape");
  ASSERT_TRUE(wait_for(" Menu ")) << capture(false);
  keys("Escape");
  ASSERT_TRUE(wait_for("Search for the string")) << capture(false);
  // The x changes the field before Escape, so the text "old" in the result shows that the edit was
  // dropped.
  keys("x Escape");
  ASSERT_TRUE(wait_file(errors, "exit=")) << capture(false);
  EXPECT_EQ(read_file(result), "message=27 menu=-1 input=27 text=old\n");
}

// How a cell looks on a terminal without colours.
std::string look(const Cell& c) { return std::string(c.reverse ? "reverse" : "plain") + (c.bold ? "+bold" : ""); }

TEST_F(TmuxDemo, TerminalWithoutColoursShowsEverySelection) {
  // This TERM replaces the default one, because it comes later on the env command line.
  start(80, 25, "TERM=vt100");
  ASSERT_TRUE(wait_for(" Demo ")) << capture(false);
  Screen screen = parse_screen(capture(true));
  int ok_col = 0, ok_row = 0, cancel_col = 0, cancel_row = 0;
  ASSERT_TRUE(find(screen, "[Ok]", &ok_col, &ok_row)) << capture(false);
  ASSERT_TRUE(find(screen, "[Cancel]", &cancel_col, &cancel_row));
  EXPECT_TRUE(at(screen, ok_row, ok_col).reverse) << "the selected button in reverse video";
  // Only a difference is asked for, since bold or reverse can both mark a selection on such a
  // terminal.
  EXPECT_NE(look(at(screen, ok_row, ok_col)), look(at(screen, cancel_row, cancel_col)))
      << "the selected button looks unlike the other";
  keys("Escape");
  ASSERT_TRUE(wait_for(" Menu ")) << capture(false);
  screen = parse_screen(capture(true));
  int first_col = 0, first_row = 0, second_col = 0, second_row = 0;
  ASSERT_TRUE(find(screen, "First", &first_col, &first_row)) << capture(false);
  ASSERT_TRUE(find(screen, "Second", &second_col, &second_row));
  EXPECT_NE(look(at(screen, first_row, first_col)), look(at(screen, second_row, second_col)))
      << "the selected menu row looks unlike the others";
  // Down moves the selection: wait (bounded) until the second row shows it.
  const std::string unselected = look(at(screen, second_row, second_col));
  keys("Down");
  // Down takes effect some time after send-keys returns, so the screen is captured until the
  // second row looks different. Running out of tries is no failure here; the expectations below
  // decide.
  for (int i = 0; i < 200 && look(at(screen, second_row, second_col)) == unselected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = parse_screen(capture(true));
  }
  EXPECT_NE(look(at(screen, second_row, second_col)), look(at(screen, first_row, first_col)))
      << "the selection moved to the second row";
  // The row below must look different too, which shows that the highlight sits on the second row
  // alone and not on everything from there down.
  EXPECT_NE(look(at(screen, second_row, second_col)), look(at(screen, second_row + 1, second_col)));
  keys("Escape");
  ASSERT_TRUE(wait_for("Search for the string")) << capture(false);
  keys("Escape");
  ASSERT_TRUE(wait_file(errors, "exit=")) << capture(false);
  EXPECT_EQ(read_file(result), "message=27 menu=-1 input=27 text=old\n");
}

TEST_F(TmuxDemo, WithoutUtf8FramesUseTheLineDrawingSet) {
  start(80, 25, "LANG=C LC_ALL=C");
  ASSERT_TRUE(wait_for(" Demo ")) << capture(false);
  // The terminal's line-drawing set: l, q and k are the corner, the line
  // and the other corner there (switched in with SO).
  EXPECT_NE(capture(false).find("lqqqqqqq Demo qqqqqqqk"), std::string::npos) << capture(false);
  // With escapes the capture keeps the SO byte, 0Eh, in front of the letters; this proves that
  // they are meant as line drawing and are not plain text.
  EXPECT_NE(capture(true).find("\x0elqqqqqqq"), std::string::npos);
  keys("Escape");
  ASSERT_TRUE(wait_for(" Menu ")) << capture(false);
  keys("Escape");
  ASSERT_TRUE(wait_for("Search for the string")) << capture(false);
  keys("Escape");
  ASSERT_TRUE(wait_file(errors, "exit=0")) << capture(false);
}

TEST_F(TmuxDemo, TerminalIsRestoredWhenKilled) {
  start(80, 25);
  ASSERT_TRUE(wait_for(" Demo ")) << capture(false);
  run(tmux() + " send-keys -t demo -l x");  // still running
  // The pane runs a shell around the demo: signal the demo, its child.
  std::string shell = run(tmux() + " display-message -p -t demo '#{pane_pid}'");
  std::string child = run("ps -o pid= --ppid " + shell.substr(0, shell.find('\n')));
  int pid = std::atoi(child.c_str());
  // This check must come before kill: atoi gives 0 for empty output, and signalling process 0
  // would hit the test's own process group.
  ASSERT_GT(pid, 0) << child;
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(wait_file(errors, "exit=")) << capture(false);
  // A shell reports death by a signal as 128 plus its number, and SIGTERM is 15.
  EXPECT_NE(read_file(errors).find("exit=143"), std::string::npos) << "ended by the signal";
  EXPECT_EQ(capture(false).find("\u2554"), std::string::npos) << "the alternate screen was left";
}

}  // namespace

namespace {

// Needs no tmux: input comes from /dev/null and both outputs go into a pipe, so the demo has no
// terminal at all. The status of the pipeline is that of cat, so the test looks at the text
// instead.
TEST(TerminalScreen, NoTerminalGetsAMessage) {
  int status = -1;
  std::string out = run(std::string(TOOLKIT_DEMO) + " /dev/null </dev/null 2>&1 | cat", &status);
  EXPECT_NE(out.find("The screen needs a terminal"), std::string::npos) << out;
  EXPECT_EQ(out.find("\033["), std::string::npos) << "nothing drawn";
}

}  // namespace
