// End to end: the built docpeek under tmux lists a ZIP written by zip and
// sorts it by size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/docpeek/lister/lister_test_util.h"

namespace docpeek_test {
namespace {

const std::string DOCPEEK = std::string(ZD_BINARY_DIR) + "/docpeek/docpeek";

class TmuxSession {
 public:
  TmuxSession(const std::string& dir, const std::string& command)
      : name_("lister-e2e-" + std::to_string(getpid())) {
    started_ = run_in(dir, "tmux new-session -d -x 80 -y 25 -s " + name_ + " '" + command +
                               "; sleep 30'") == 0;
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

}  // namespace
}  // namespace docpeek_test
