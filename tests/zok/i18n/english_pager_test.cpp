// The help's page pause in English on a real terminal (tmux): the keys
// typed at "Continue? [Y/AY/Q]" in English and in the original.
#include <gtest/gtest.h>

#include <string>

#include "tests/zok/update/help_pane.h"
#include "tests/zok/update/zok_process.h"

namespace {

class EnglishPager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!update_test::zok_binary_exists()) GTEST_SKIP() << "zok executable not built";
    if (!update_test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    help.start("LC_ALL=C.UTF-8 LANGUAGE=en");
  }
  std::string pane() { return help.text(); }
  void keys(const std::string& k) { help.keys(k); }
  bool wait_for(const std::string& text) { return help.wait_for(text); }
  update_test::HelpPane help;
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
    help.start("LC_ALL=C.UTF-8 LANGUAGE=en");
    ASSERT_TRUE(wait_for("Continue? [Y/AY/Q]")) << pane();
    keys(quit);
    ASSERT_TRUE(wait_for("EXIT=2")) << quit << "\n" << pane();
    EXPECT_EQ(pane().find("Examples"), std::string::npos) << quit << "\n" << pane();
  }
}

}  // namespace
