// The help's page pause in English on a real terminal (tmux): the keys
// typed at "Continue? [Y/AY/Q]" in English and in the original.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/zok/update/zok_process.h"

namespace {

std::string shell(const std::string& cmd) {
  std::string out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

class EnglishPager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!update_test::zok_binary_exists()) GTEST_SKIP() << "zok executable not built";
    if (shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    // A new server each time: one just killed may still hold its socket.
    static int sessions = 0;
    socket = "zokenhelp" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    std::string bin = update_test::zok_binary();
    std::string run = "env -i PATH=/usr/bin:/bin TERM=screen LC_ALL=C.UTF-8 LANGUAGE=en DOS_DRIVES=E=" +
                      bin.substr(0, bin.rfind('/')) + " " + bin + " /?; echo EXIT=$?; sleep 30";
    shell("tmux -L " + socket + " new-session -d -s h -x 100 -y 40 '" + run + "'");
  }
  void TearDown() override {
    if (!socket.empty()) shell("tmux -L " + socket + " kill-server 2>/dev/null");
  }
  std::string pane() { return shell("tmux -L " + socket + " capture-pane -p -t h"); }
  void keys(const std::string& k) { shell("tmux -L " + socket + " send-keys -t h " + k); }
  // Waits until the pane shows `text`; gives up after about ten seconds.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string socket;
};

TEST_F(EnglishPager, KeysAtThePause) {
  struct Case {
    const char* keys;  // as tmux sends them
    const char* shows;
    const char* exit;
  } cases[] = {
      {"Enter", "u1: slow update", nullptr},   // Enter takes the first answer, Y
      {"AY", "20. ZOK /? > ZOK.HLP", "EXIT=0"},  // always yes: the rest at once
  };
  ASSERT_TRUE(wait_for("Continue? [Y/AY/Q]")) << pane();
  std::string first = pane();
  EXPECT_NE(first.find("     Usage"), std::string::npos) << first;
  EXPECT_EQ(first.find("     Examples"), std::string::npos) << first;
  for (const Case& c : cases) {
    keys(c.keys);
    ASSERT_TRUE(wait_for(c.shows)) << c.keys << "\n" << pane();
    if (c.exit != nullptr) {
      EXPECT_TRUE(wait_for(c.exit)) << c.keys << "\n" << pane();
    }
  }
}

TEST_F(EnglishPager, QuitInEitherLanguageEndsTheRun) {
  for (const char* quit : {"Q", "'З'"}) {
    TearDown();
    SetUp();
    ASSERT_TRUE(wait_for("Continue? [Y/AY/Q]")) << pane();
    keys(quit);
    ASSERT_TRUE(wait_for("EXIT=2")) << quit << "\n" << pane();
    EXPECT_EQ(pane().find("Examples"), std::string::npos) << quit << "\n" << pane();
  }
}

}  // namespace
