// End to end: the built docpeek under tmux lists a ZIP written by zip and
// sorts it by size, follows the terminal's size, and scrolls at a held
// button's pace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/docpeek/lister/lister_test_util.h"

namespace docpeek_test {
namespace {

const std::string DOCPEEK = std::string(ZD_BINARY_DIR) + "/docpeek/docpeek";

class TmuxSession {
 public:
  TmuxSession(const std::string& dir, const std::string& command, int columns = 80, int rows = 25)
      : name_("lister-e2e-" + std::to_string(getpid())) {
    started_ = run_in(dir, "tmux new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                               " -s " + name_ + " '" + command + "; sleep 30'") == 0;
  }
  ~TmuxSession() { run_in("/", "tmux kill-session -t " + name_); }
  bool started() const { return started_; }
  std::string screen() {
    std::string out;
    run_in("/", "tmux capture-pane -p -t " + name_, &out);
    return out;
  }
  // Waits (up to some seconds) until the screen shows `text`.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      usleep(100 * 1000);
    }
    return false;
  }
  void keys(const std::string& keys) { run_in("/", "tmux send-keys -t " + name_ + " " + keys); }
  // Bytes as the terminal would send them (mouse reports).
  void bytes(const std::string& printf_text) {
    run_in("/", "tmux send-keys -t " + name_ + " -l \"$(printf '" + printf_text + "')\"");
  }
  void resize(int columns, int rows) {
    run_in("/", "tmux resize-window -t " + name_ + " -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    std::stringstream ss(screen());
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
  }
  // Waits (up to some seconds) until `done` holds for the screen's rows.
  template <typename Check>
  bool wait_until(Check done) {
    for (int i = 0; i < 100; ++i) {
      if (done(rows())) return true;
      usleep(100 * 1000);
    }
    return false;
  }

 private:
  std::string name_;
  bool started_;
};

TEST(ListerEndToEnd, ListsAndSortsARealZip) {
  if (access(DOCPEEK.c_str(), X_OK) != 0) GTEST_SKIP() << DOCPEEK << " is not built yet";
  if (!have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
  if (!have_tool("zip")) GTEST_SKIP() << "zip is not installed";
  ScratchDir dir("e2e");
  write_text(dir.file("small.txt"), "hi\n");
  write_text(dir.file("large.txt"), std::string(50000, 'z'));
  write_text(dir.file("medium.txt"), std::string(3000, 'm'));
  ASSERT_EQ(run_in(dir.path, "zip -q -0 a.zip small.txt large.txt medium.txt"), 0);

  TmuxSession tmux(dir.path, "TERM=xterm-256color " + DOCPEEK + " a.zip");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for("Metod")) << tmux.screen();
  std::string screen = tmux.screen();
  EXPECT_NE(screen.find("A.ZIP"), std::string::npos) << screen;
  const std::size_t small = screen.find("small.txt"), large = screen.find("large.txt");
  ASSERT_NE(small, std::string::npos) << screen;
  ASSERT_NE(large, std::string::npos) << screen;
  EXPECT_LT(small, large) << "archive order first";
  EXPECT_NE(screen.find("   50000"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Quit"), std::string::npos) << screen;

  tmux.keys("F6");  // by size, largest first
  for (int i = 0; i < 100; ++i) {
    screen = tmux.screen();
    if (screen.find("large.txt") < screen.find("medium.txt") &&
        screen.find("medium.txt") < screen.find("small.txt"))
      break;
    usleep(100 * 1000);
  }
  EXPECT_LT(screen.find("large.txt"), screen.find("medium.txt")) << screen;
  EXPECT_LT(screen.find("medium.txt"), screen.find("small.txt")) << screen;

  tmux.keys("Escape");
  EXPECT_TRUE(tmux.wait_for("archive lister")) << "the banner after the list: " << tmux.screen();
}

// A zip of `count` empty members m00000.txt, m00001.txt ...
void write_numbered_zip(const ScratchDir& dir, int count) {
  ASSERT_EQ(run_in(dir.path, "python3 -c \"import zipfile\n"
                             "with zipfile.ZipFile('n.zip','w') as f:\n"
                             " [f.writestr('m%05d.txt' % i, '') for i in range(" + std::to_string(count) + ")]\""),
            0);
}

// The member number shown on a row, or -1.
int member_on(const std::string& row) {
  const std::size_t at = row.find(" m0");
  return at == std::string::npos ? -1 : std::stoi(row.substr(at + 2, 5));
}

// The row whose text holds the key bar's Quit, or -1.
int key_bar_row(const std::vector<std::string>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (rows[r].find("10Quit") != std::string::npos) return static_cast<int>(r);
  return -1;
}

TEST(ListerEndToEnd, FollowsTheTerminalsSize) {
  if (access(DOCPEEK.c_str(), X_OK) != 0) GTEST_SKIP() << DOCPEEK << " is not built yet";
  if (!have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
  if (!have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir dir("e2e-size");
  write_numbered_zip(dir, 200);
  TmuxSession tmux(dir.path, "TERM=xterm-256color " + DOCPEEK + " n.zip", 80, 43);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return key_bar_row(r) == 42; }))
      << tmux.screen();
  tmux.keys("Down Down Down Down Down");
  ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r.size() > 1 && member_on(r[1]) == 5; }))
      << tmux.screen();

  struct Step {
    int columns, rows;
    int key_bar;  // row of the key bar, -1: the too-small line instead
  } steps[] = {{80, 25, 24}, {80, 50, 49}, {70, 20, -1}, {80, 30, 29}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.columns) + "x" + std::to_string(step.rows));
    tmux.resize(step.columns, step.rows);
    if (step.key_bar < 0) {
      ASSERT_TRUE(tmux.wait_for("is too small")) << tmux.screen();
      EXPECT_EQ(tmux.screen().find("Quit"), std::string::npos) << tmux.screen();
      tmux.keys("Escape");  // typed while too small: dropped
      continue;
    }
    const int bar = step.key_bar;
    ASSERT_TRUE(tmux.wait_until([bar](const std::vector<std::string>& r) { return key_bar_row(r) == bar; }))
        << tmux.screen();
    const std::vector<std::string> rows = tmux.rows();
    EXPECT_EQ(member_on(rows[1]), 5) << "the list keeps its place";
    EXPECT_EQ(member_on(rows[bar - 1]), 5 + bar - 2) << "the window reaches the key bar";
    EXPECT_NE(rows[0].find("Metod"), std::string::npos) << "title line";
  }
  // PgDn moves by the new window's height (R - 2 lines).
  tmux.keys("PgDn");
  EXPECT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r.size() > 1 && member_on(r[1]) == 5 + 27; }))
      << tmux.screen();
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.wait_for("archive lister")) << "still running after the dropped Esc: " << tmux.screen();
}

// Held on the upper part of the window, the left button scrolls up a line
// at a time at a held key's pace (a pause, then 20 lines a second); it
// used to scroll as fast as input was polled.
TEST(ListerEndToEnd, HeldButtonScrollsAtAKeysPace) {
  if (access(DOCPEEK.c_str(), X_OK) != 0) GTEST_SKIP() << DOCPEEK << " is not built yet";
  if (!have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
  if (!have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir dir("e2e-hold");
  write_numbered_zip(dir, 2000);
  TmuxSession tmux(dir.path, "TERM=xterm-256color " + DOCPEEK + " n.zip");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for("Quit")) << tmux.screen();
  tmux.keys("End");
  ASSERT_TRUE(tmux.wait_until([](const std::vector<std::string>& r) { return r.size() > 1 && member_on(r[1]) > 1900; }))
      << tmux.screen();
  const int start = member_on(tmux.rows()[1]);
  const auto pressed = std::chrono::steady_clock::now();
  tmux.bytes("\\033[<0;10;3M");  // press on row 2
  // Wait until it has repeated a few times, then release.
  ASSERT_TRUE(tmux.wait_until([start](const std::vector<std::string>& r) { return member_on(r[1]) <= start - 3; }))
      << tmux.screen();
  tmux.bytes("\\033[<0;10;3m");
  const double held_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
  // Once released it stays; however long the press lasted, the list moved
  // at most one line per 50 ms after the first 250 ms (and a few lines of
  // slack for the release's way through tmux).
  int last = -1;
  ASSERT_TRUE(tmux.wait_until([&last](const std::vector<std::string>& r) {
    const int now = member_on(r[1]);
    const bool still = now == last;
    last = now;
    return still;
  }));
  const int moved = start - last;
  EXPECT_GE(moved, 3);
  EXPECT_LE(moved, 2 + static_cast<int>((held_ms + 500) / 50)) << "held " << held_ms << " ms";
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.wait_for("archive lister")) << tmux.screen();
}

}  // namespace
}  // namespace docpeek_test
