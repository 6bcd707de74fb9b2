// The help text's page pause on a real terminal (tmux): Enter shows the
// next page, ВД the rest without pauses, З ends the run at once.
#include <gtest/gtest.h>

#include <string>

#include "tests/zok/update/help_pane.h"
#include "tests/zok/update/zok_process.h"

namespace zok_test {
namespace {

class HelpPager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!update_test::zok_binary_exists()) GTEST_SKIP() << "zok executable not built";
    if (!update_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    help.start("LANG=C.UTF-8 LC_ALL=C.UTF-8");
  }
  std::string pane() { return help.text(); }
  void keys(const std::string& k) { help.keys(k); }
  bool wait_for(const std::string& text) { return help.wait_for(text); }
  update_test::HelpPane help;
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
