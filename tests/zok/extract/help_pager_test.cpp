// The help text's page pause on a real terminal (tmux): Enter shows the
// next page, ВД the rest without pauses, З ends the run at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/zok/extract/run_zok.h"

namespace zok_test {
namespace {

std::string shell(const std::string& cmd) {
  std::string out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class HelpPager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zok_binary_exists()) GTEST_SKIP() << "zok executable not built";
    if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    socket = "zokhelp" + std::to_string(getpid());
    std::string bin = zok_binary();
    std::string bin_dir = bin.substr(0, bin.rfind('/'));
    std::string run = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 DOS_DRIVES=E=" + bin_dir + " " + bin +
                      " /?; echo EXIT=$?; sleep 30";
    shell("tmux -L " + socket + " new-session -d -s h -x 100 -y 40 '" + run + "'");
  }
  void TearDown() override {
    if (!socket.empty()) shell("tmux -L " + socket + " kill-server 2>/dev/null");
  }
  std::string pane() { return shell("tmux -L " + socket + " capture-pane -p -t h"); }
  void keys(const std::string& k) { shell("tmux -L " + socket + " send-keys -t h " + k); }
  // Waits until the pane shows `text` (or gives up after a few seconds).
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string socket;
};

TEST_F(HelpPager, EnterShowsAPageAndAlwaysYesTheRest) {
  ASSERT_TRUE(wait_for("Продолжить?")) << pane();
  std::string first = pane();
  EXPECT_NE(first.find("     Вызов"), std::string::npos) << first;
  EXPECT_EQ(first.find("     Примеры"), std::string::npos) << first;
  keys("Enter");
  ASSERT_TRUE(wait_for("u1: медленное обновление")) << pane();
  keys("'ВД'");
  ASSERT_TRUE(wait_for("EXIT=0")) << pane();
  EXPECT_NE(pane().find("20. ZOK /? > ZOK.HLP"), std::string::npos) << pane();
}

TEST_F(HelpPager, QuitEndsTheRunAtThePause) {
  ASSERT_TRUE(wait_for("Продолжить?")) << pane();
  keys("'З'");
  ASSERT_TRUE(wait_for("EXIT=2")) << pane();
  EXPECT_EQ(pane().find("Примеры"), std::string::npos) << pane();
}

}  // namespace
}  // namespace zok_test
