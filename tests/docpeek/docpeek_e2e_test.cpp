// docpeek end to end in a real terminal: tmux runs the built program on a
// sample document, keys are sent as a user types them, and the pane's
// text is read back. A private tmux server keeps the runs apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

class Tmux {
 public:
  // A server of its own for each object, so that one going down never
  // meets the next one starting.
  Tmux() : socket_("dpvm" + std::to_string(getpid()) + "_" + std::to_string(next_id_++)) {}
  ~Tmux() { (void)run_command(tmux() + " kill-server 2>/dev/null"); }

  // Starts `command` in an 80x25 pane; the shell stays after it ends.
  void start(const std::string& command, const std::string& locale = "C.UTF-8") {
    (void)run_command(tmux() + " -u new-session -d -s t -x 80 -y 25 " +
                      shell_quote("env LC_ALL=" + locale + " TERM=screen sh -c " + shell_quote(command + "; sleep 60")));
  }
  void resize(int columns, int rows) {
    (void)run_command(tmux() + " resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  // A format such as "#{mouse_any_flag}" for the pane.
  std::string pane_flags(const std::string& format) {
    std::string out = run_command(tmux() + " display-message -p -t t " + shell_quote(format));
    return out.substr(0, out.find('\n'));
  }
  void keys(const std::string& names) { (void)run_command(tmux() + " send-keys -t t " + names); }
  void text(const std::string& literal) { (void)run_command(tmux() + " send-keys -t t -l " + shell_quote(literal)); }
  std::vector<std::string> pane(std::size_t height = 25) {
    std::vector<std::string> rows;
    std::istringstream in(run_command(tmux() + " capture-pane -p -t t"));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    rows.resize(height);
    return rows;
  }
  // Waits until row `r` of the pane begins with `what` (up to ten seconds).
  bool wait_for_row(std::size_t r, const std::string& what) {
    for (int i = 0; i < 200; ++i) {
      std::vector<std::string> rows = pane(r + 1);
      if (rows[r].rfind(what, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string pane_text() {
    std::string all;
    for (const std::string& r : pane()) all += r + "\n";
    return all;
  }
  // Waits until the pane shows `what` (up to ten seconds).
  bool wait_for(const std::string& what) {
    for (int i = 0; i < 200; ++i) {
      if (pane_text().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux() const { return std::string(ZD_TMUX) + " -L " + socket_; }
  std::string socket_;
  static inline int next_id_ = 0;
};

// The tests' own document: numbered lines, and a tab and a word to search
// for on line STORY_TAB_LINE.
constexpr int STORY_LINES = 60;
constexpr int STORY_TAB_LINE = 30;
const char STORY_TAB_TEXT[] = "Here is a tab:\tand a needle after it.";

std::string story_line(int i) {
  return i == STORY_TAB_LINE ? STORY_TAB_TEXT : "Story line " + std::to_string(i) + ".";
}

std::string story() {
  std::string s;
  for (int i = 1; i <= STORY_LINES; ++i) s += story_line(i) + "\r\n";
  return s;
}

// Where line i of the story starts.
std::size_t story_offset(int i) {
  std::size_t at = 0;
  for (int k = 1; k < i; ++k) at += story_line(k).size() + 2;
  return at;
}

// A count as the title row shows it, with thousands separated by commas.
std::string with_commas(std::size_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

class DocpeekE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dpe2e_XXXXXX";
    const char* made = mkdtemp(tmpl);
    ASSERT_NE(made, nullptr);
    dir = made;
    write("story.txt", story());
    std::ifstream in(std::string(ZD_SHARED_DIR) + "/samples/docs/works/wps_Works200A_DOS_VARIOUS.WPS",
                     std::ios::binary);
    have_sample = in.good();
    if (!have_sample) return;
    std::ofstream out(dir + "/various.wps", std::ios::binary);
    out << in.rdbuf();
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << bytes;
  }
  void TearDown() override { (void)run_command("rm -rf " + shell_quote(dir)); }
  std::string docpeek_in_dir(const std::string& args) {
    return "cd " + shell_quote(dir) + " && printf 'BEFORE-DOCPEEK\\n' && " + shell_quote(ZD_DOCPEEK) + " " + args +
           "; echo EXIT=$?";
  }
  std::string dir;
  bool have_sample = false;
};

// Tests whose point is the real Works sample (its filter, its content)
// need the shared samples beside the tree; the others use story.txt.
#define NEED_SAMPLE()                                                                 \
  if (!have_sample) GTEST_SKIP() << "needs " ZD_SHARED_DIR "/samples (absent here)"

TEST_F(DocpeekE2E, BrowseSearchToggleAndQuit) {
  NEED_SAMPLE();
  Tmux t;
  t.start(docpeek_in_dir("various.wps"));
  ASSERT_TRUE(t.wait_for("Word View: ")) << t.pane_text();
  // The title comes first; the key bar ends the first screen.
  ASSERT_TRUE(t.wait_for_row(24, "1Help")) << t.pane_text();
  auto rows = t.pane();
  EXPECT_EQ(rows[1].rfind("This document was created in Microsoft Works", 0), 0u) << t.pane_text();
  EXPECT_NE(rows[24].find("1Help"), std::string::npos);
  EXPECT_NE(rows[24].find("10Quit"), std::string::npos);

  t.keys("NPage");
  ASSERT_TRUE(t.wait_for("22%")) << t.pane_text();
  EXPECT_EQ(t.pane()[1], "This paragraph is double spaced.");

  t.keys("F7");
  ASSERT_TRUE(t.wait_for("Search for the string")) << t.pane_text();
  t.text("tab");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("33%")) << t.pane_text();
  EXPECT_EQ(t.pane()[1].rfind("Here's a tab:", 0), 0u) << t.pane_text();

  t.keys("F2");
  ASSERT_TRUE(t.wait_for("2Wrap")) << t.pane_text();
  t.keys("F4");
  ASSERT_TRUE(t.wait_for("4ASCII")) << t.pane_text();
  rows = t.pane();
  EXPECT_EQ(rows[1].substr(0, 11), "00585  48 6") << t.pane_text();

  t.keys("F10");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.pane_text();
  // The terminal's own screen is back: what was there before, then what
  // the program printed after it left the full screen.
  const std::string after = t.pane_text();
  EXPECT_NE(after.find("BEFORE-DOCPEEK\nCopyright (C) 2026 the docpeek developers\nEXIT=0"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("Word View"), std::string::npos) << after;
}

// The same walk through a document the test makes itself: page down,
// search, wrap toggle, hex view and quit.
TEST_F(DocpeekE2E, BrowseSearchToggleAndQuitOwnDocument) {
  Tmux t;
  t.start(docpeek_in_dir("story.txt"));
  ASSERT_TRUE(t.wait_for("Text View: ")) << t.pane_text();
  // The title comes first; the key bar ends the first screen.
  ASSERT_TRUE(t.wait_for_row(24, "1Help")) << t.pane_text();
  auto rows = t.pane();
  EXPECT_EQ(rows[1], story_line(1)) << t.pane_text();
  EXPECT_EQ(rows[23], story_line(23)) << t.pane_text();
  EXPECT_NE(rows[24].find("1Help"), std::string::npos);
  EXPECT_NE(rows[24].find("10Quit"), std::string::npos);

  // 23 text rows: a page is 21 lines.
  t.keys("NPage");
  ASSERT_TRUE(t.wait_for_row(1, story_line(22))) << t.pane_text();

  t.keys("F7");
  ASSERT_TRUE(t.wait_for("Search for the string")) << t.pane_text();
  t.text("needle");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for_row(1, "Here is a tab:")) << t.pane_text();
  EXPECT_EQ(t.pane()[1], "Here is a tab:  and a needle after it.") << t.pane_text();
  EXPECT_EQ(t.pane()[2], story_line(STORY_TAB_LINE + 1)) << t.pane_text();

  t.keys("F2");
  ASSERT_TRUE(t.wait_for("2Wrap")) << t.pane_text();
  t.keys("F4");
  ASSERT_TRUE(t.wait_for("4ASCII")) << t.pane_text();
  char offset[16];
  std::snprintf(offset, sizeof offset, "%05zX  48 65", story_offset(STORY_TAB_LINE));
  EXPECT_EQ(t.pane()[1].substr(0, 12), offset) << t.pane_text();

  t.keys("F10");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.pane_text();
  const std::string after = t.pane_text();
  EXPECT_NE(after.find("BEFORE-DOCPEEK\nCopyright (C) 2026 the docpeek developers\nEXIT=0"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("Text View"), std::string::npos) << after;
}

// Plain UTF-8 text keeps its empty lines and shows its letters, and Up
// retraces Down over them.
TEST_F(DocpeekE2E, Utf8TextKeepsEmptyLines) {
  std::string text = "para one\n\npara two\r\n\r\ncaf\xC3\xA9 three\n";
  for (int i = 1; i <= 40; ++i) text += "more " + std::to_string(i) + "\n\n";
  write("paras.txt", text);
  Tmux t;
  t.start(docpeek_in_dir("paras.txt"));
  ASSERT_TRUE(t.wait_for("Text View: ")) << t.pane_text();
  auto rows = t.pane();
  const std::vector<std::string> want = {"para one", "", "para two", "", "caf\xC3\xA9 three", "more 1", "",
                                         "more 2"};
  for (std::size_t r = 0; r < want.size(); ++r) EXPECT_EQ(rows[r + 1], want[r]) << "row " << r + 1 << "\n" << t.pane_text();
  t.keys("Down");
  ASSERT_TRUE(t.wait_for_row(3, "")) << t.pane_text();
  ASSERT_TRUE(t.wait_for_row(2, "para two")) << t.pane_text();
  t.keys("Down");
  ASSERT_TRUE(t.wait_for_row(1, "para two")) << t.pane_text();
  t.keys("Up");
  ASSERT_TRUE(t.wait_for_row(2, "para two")) << t.pane_text();
  EXPECT_EQ(t.pane()[1], "") << t.pane_text();
  t.keys("End");
  ASSERT_TRUE(t.wait_for_row(22, "more 40")) << t.pane_text();
  EXPECT_EQ(t.pane()[23], "") << t.pane_text();
  EXPECT_EQ(t.pane()[21], "") << t.pane_text();
  EXPECT_EQ(t.pane()[20], "more 39") << t.pane_text();
  t.keys("F10");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.pane_text();
}

// Without UTF-8 the help's arrows come from the terminal's line-drawing
// set (",", "+", "-" and "." there, shifted in), never as "?".
TEST_F(DocpeekE2E, HelpArrowsWithoutUtf8) {
  Tmux t;
  t.start(docpeek_in_dir("story.txt"), "C");
  ASSERT_TRUE(t.wait_for("Text View: ")) << t.pane_text();
  t.keys("F1");
  ASSERT_TRUE(t.wait_for("CURSOR MOVEMENT:")) << t.pane_text();
  const struct {
    const char* label;
    char arrow;
  } rows[] = {{"Char Left   ^S  or  ", ','}, {"Char right  ^D  or  ", '+'}, {"Line up     ^E  or  ", '-'},
              {"Line down   ^X  or  ", '.'}};
  const std::string screen = t.pane_text();
  for (const auto& row : rows) {
    std::size_t at = screen.find(row.label);
    ASSERT_NE(at, std::string::npos) << row.label << "\n" << screen;
    EXPECT_EQ(screen[at + std::string(row.label).size()], row.arrow) << row.label << "\n" << screen;
  }
  t.keys("Escape");
  t.keys("F10");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.pane_text();
}

// A terminal made smaller and then large again loses what it showed; the
// whole screen is drawn anew, not only the cells that changed since.
TEST_F(DocpeekE2E, ScreenComesBackAfterTheTerminalShrankAndGrew) {
  Tmux t;
  t.start(docpeek_in_dir("story.txt"));
  ASSERT_TRUE(t.wait_for("Text View: ")) << t.pane_text();
  t.resize(60, 20);
  ASSERT_TRUE(t.wait_for("is too small")) << t.pane_text();
  t.resize(80, 25);
  // (Cells the small layout left alone may still hold the old key bar.)
  ASSERT_TRUE(t.wait_for_row(0, "Text View: ")) << t.pane_text();
  ASSERT_TRUE(t.wait_for_row(24, "1Help")) << t.pane_text();
  auto rows = t.pane();
  EXPECT_NE(rows[24].find("10Quit"), std::string::npos) << t.pane_text();
  EXPECT_NE(rows[0].find(with_commas(story().size()) + " Bytes"), std::string::npos) << t.pane_text();
  EXPECT_EQ(rows[1], story_line(1)) << t.pane_text();
  EXPECT_EQ(rows[23], story_line(23)) << t.pane_text();
  t.keys("F10");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.pane_text();
}

// The terminal's size is followed: the layout fills the new height (the
// key bar on the last row, the page step two lines short of the text
// rows), a terminal below 80x25 gets one line saying so, and the document
// stays where it was.
TEST_F(DocpeekE2E, LayoutFollowsTheTerminalSize) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(1000 + i) + "\n";
  write("lines.txt", text);
  Tmux t;
  t.start(docpeek_in_dir("lines.txt"));
  ASSERT_TRUE(t.wait_for("Text View: ")) << t.pane_text();
  t.resize(80, 43);
  ASSERT_TRUE(t.wait_for_row(42, "1Help")) << t.pane_text();
  EXPECT_EQ(t.pane(43)[41], "line 1041");
  t.keys("NPage");
  ASSERT_TRUE(t.wait_for_row(1, "line 1040")) << t.pane_text();  // 39 lines on
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_row(24, "1Help")) << t.pane_text();
  EXPECT_EQ(t.pane()[1], "line 1040");
  EXPECT_EQ(t.pane()[23], "line 1062");
  t.keys("NPage");
  ASSERT_TRUE(t.wait_for_row(1, "line 1061")) << t.pane_text();  // 21 lines on
  t.resize(70, 20);
  ASSERT_TRUE(t.wait_for("is too small")) << t.pane_text();
  t.resize(80, 30);
  ASSERT_TRUE(t.wait_for_row(29, "1Help")) << t.pane_text();
  auto rows = t.pane(30);
  EXPECT_EQ(rows[1], "line 1061") << t.pane_text();
  EXPECT_EQ(rows[28], "line 1088") << t.pane_text();
  EXPECT_EQ(rows[0].rfind("Text View: ", 0), 0u) << t.pane_text();
  t.keys("F10");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.pane_text();
}

// A terminal that cannot place the cursor cannot show the screen: it is
// refused with a message instead of being filled with misplaced rows.
TEST_F(DocpeekE2E, TerminalWithoutCursorAddressingIsRefused) {
  Tmux t;
  t.start("cd " + shell_quote(dir) + " && TERM=dumb " + shell_quote(ZD_DOCPEEK) + " story.txt; echo EXIT=$?");
  ASSERT_TRUE(t.wait_for("EXIT=")) << t.pane_text();
  const std::string screen = t.pane_text();
  EXPECT_NE(screen.find("The screen cannot be opened: the terminal type \"dumb\" cannot place the cursor."),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Help"), std::string::npos) << screen;
}

// Stopped from outside, the program leaves the terminal's mouse reports
// and keypad mode off for the shell; resumed, it turns them on again, so
// the mouse and the gray keys keep working.
TEST_F(DocpeekE2E, StopAndContinueSwitchTheInputModes) {
  Tmux t;
  // A shell with job control, so that the stop really stops the program.
  t.start("cd " + shell_quote(dir) + " && bash --norc --noprofile -i");
  t.text("echo $$ > shell.pid && " + shell_quote(ZD_DOCPEEK) + " story.txt; echo EXIT=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Text View: ")) << t.pane_text();
  const std::string modes = "#{mouse_any_flag} #{keypad_flag}";
  ASSERT_EQ(t.pane_flags(modes), "1 1");
  std::ifstream shell_pid(dir + "/shell.pid");
  std::string shell;
  std::getline(shell_pid, shell);
  const int pid = std::atoi(run_command("ps -o pid= --ppid " + shell).c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  std::string flags;
  for (int i = 0; i < 100 && (flags = t.pane_flags(modes)) != "0 0"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(flags, "0 0") << "while stopped";
  t.text("fg");
  t.keys("Enter");
  for (int i = 0; i < 100 && (flags = t.pane_flags(modes)) != "1 1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(flags, "1 1") << "after the resume";
  t.keys("KP+");
  EXPECT_TRUE(t.wait_for("4ASCII")) << t.pane_text();
  t.keys("F10");
  // (the shell drops the rest of a command line whose job was stopped)
  EXPECT_TRUE(t.wait_for("Copyright (C) 2026 the docpeek developers")) << t.pane_text();
}

TEST_F(DocpeekE2E, MouseScrollsAndClicksTheKeyBar) {
  Tmux t;
  t.start(docpeek_in_dir("story.txt"));
  ASSERT_TRUE(t.wait_for("Text View: ")) << t.pane_text();
  // SGR mouse reports as the terminal sends them (1-based cells): a click
  // in the lower third is one line down.
  t.text("\x1b[<0;11;21M");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  t.text("\x1b[<0;11;21m");
  ASSERT_TRUE(t.wait_for_row(1, story_line(2))) << t.pane_text();
  EXPECT_EQ(t.pane()[1], story_line(2)) << t.pane_text();
  EXPECT_EQ(t.pane()[23], story_line(24)) << t.pane_text();
  // The F2 cell, pressed and released inside it.
  t.text("\x1b[<0;10;25M");
  t.text("\x1b[<0;15;25m");
  ASSERT_TRUE(t.wait_for("2Wrap")) << t.pane_text();
  // Released outside its cell: nothing.
  t.text("\x1b[<0;10;25M");
  t.text("\x1b[<0;20;25m");
  t.keys("F4");
  ASSERT_TRUE(t.wait_for("4ASCII")) << t.pane_text();
  EXPECT_NE(t.pane()[24].find("2Wrap"), std::string::npos) << t.pane_text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("EXIT=0")) << t.pane_text();
}

TEST_F(DocpeekE2E, MissingFileShowsItsBox) {
  Tmux t;
  t.start(docpeek_in_dir("nosuch.txt"));
  ASSERT_TRUE(t.wait_for("Can't find the file")) << t.pane_text();
  EXPECT_NE(t.pane_text().find("NOSUCH.TXT"), std::string::npos) << t.pane_text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("EXIT=1")) << t.pane_text();
  EXPECT_EQ(t.pane_text().find("Can't find"), std::string::npos);
  EXPECT_NE(t.pane_text().find("NOSUCH.TXT: file not found\nEXIT=1"), std::string::npos) << t.pane_text();
}

// The exit status tells what happened; the cause of a failure stays on
// the terminal's screen after the box.
TEST_F(DocpeekE2E, ExitStatusSaysWhatHappened) {
  write("plain.txt", "a plain line\n");
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
  struct StatusCase {
    const char* name;
    std::string args;
    const char* box;  // nullptr: none expected
    const char* printed;
    const char* status;
  };
  const StatusCase cases[] = {
      {"no argument", "", nullptr, "usage: docpeek filename", "EXIT=2"},
      {"missing file", "gone.txt", "Can't find the file", "GONE.TXT: file not found", "EXIT=1"},
      {"a directory", "folder", "Can't open the file", "FOLDER: is a directory", "EXIT=1"},
      {"no read permission", "plain.txt", "Can't open the file", "PLAIN.TXT: access denied", "EXIT=1"},
      {"unmapped drive", "Q:/x.txt", "Can't find the file", "Q:/x.txt: no such drive", "EXIT=1"},
      {"normal quit", "plain.txt", nullptr, "Copyright (C) 2026 the docpeek developers", "EXIT=0"},
  };
  for (const StatusCase& c : cases) {
    Tmux t;
    // As root a missing read permission does not stop reading: a failed
    // open stands in for it. The lister's archive header check opens the
    // file first, so the viewer's open is the second.
    const std::string faults = std::string(c.name) == "no read permission" ? "DOS_FAULTS=open-fail=2 " : "";
    t.start("cd " + shell_quote(dir) + " && " + faults + shell_quote(ZD_DOCPEEK) + " " + c.args + "; echo EXIT=$?");
    if (c.box) {
      ASSERT_TRUE(t.wait_for(c.box)) << c.name << "\n" << t.pane_text();
      t.keys("Enter");
    } else if (std::string(c.status) == "EXIT=0") {
      ASSERT_TRUE(t.wait_for("Text View: ")) << c.name << "\n" << t.pane_text();
      t.keys("F10");
    }
    ASSERT_TRUE(t.wait_for("EXIT=")) << c.name << "\n" << t.pane_text();
    const std::string screen = t.pane_text();
    EXPECT_NE(screen.find(std::string(c.printed) + "\n" + c.status), std::string::npos) << c.name << "\n" << screen;
  }
}

// A path far longer than DOS's 127 bytes opens, in DOS names (8.3
// folders, 16 of them) and in long host names; the title keeps its end.
TEST_F(DocpeekE2E, LongPathOpens) {
  std::string sub;
  for (int i = 0; i < 16; ++i) {
    sub += "folder" + std::to_string(10 + i) + "/";
    ASSERT_EQ(mkdir((dir + "/" + sub).c_str(), 0755), 0);
  }
  sub += "a_rather_long_folder_name/";
  ASSERT_EQ(mkdir((dir + "/" + sub).c_str(), 0755), 0);
  const std::string file = sub + "a document with a long name.txt";
  ASSERT_GT(16u * 9u, 127u);
  write(file, "the text of the long path\n");
  Tmux t;
  t.start(docpeek_in_dir(shell_quote(file)));
  ASSERT_TRUE(t.wait_for("the text of the long path")) << t.pane_text();
  const std::string title = t.pane()[0];
  EXPECT_EQ(title.rfind("Text View: C:\\...", 0), 0u) << title;
  EXPECT_NE(title.find(".TXT"), std::string::npos) << title;
  t.keys("F10");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.pane_text();
}

TEST_F(DocpeekE2E, AnswersHelpAndVersionItself) {
  EXPECT_EQ(run_command(shell_quote(ZD_DOCPEEK) + " --version"), "docpeek 1.0.0\n");
  EXPECT_EQ(run_command(shell_quote(ZD_DOCPEEK) + " --help").rfind("usage: docpeek FILE\n", 0), 0u);
}

}  // namespace

namespace {

// Without a terminal (or with one too small) the screen says why once, and
// the run ends with status 1, for a document and for an archive alike: the
// lister does not hand an archive it cannot show to the viewer, which
// would only fail the same way again.
TEST_F(DocpeekE2E, NoScreenIsReportedOnceWithStatus1) {
  {
    std::ofstream zip(dir + "/empty.zip", std::ios::binary);
    const char end_record[22] = {'P', 'K', 5, 6};
    zip.write(end_record, sizeof end_record);
  }
  const char* const files[] = {"story.txt", "empty.zip"};
  for (const char* file : files) {
    const std::string out = run_command("cd " + shell_quote(dir) + " && " + shell_quote(ZD_DOCPEEK) + " " + file +
                                        " </dev/null 2>&1 >/dev/null; echo EXIT=$?");
    EXPECT_EQ(out, "The screen needs a terminal: standard input and output must both be one.\nEXIT=1\n") << file;
  }
}

}  // namespace
