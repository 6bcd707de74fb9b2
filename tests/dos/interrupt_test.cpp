/*
 * Checks that a break, raised by code or by SIGINT, stays a pending flag until the next DOS call,
 * which clears the flag, runs the installed handler and then finishes its own work. The fixture
 * installs a counting handler before a test and puts the previous one back afterwards. Handlers
 * take no argument here, so their results travel through the file-level counters.
 */
#include "dos/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "dos/console.h"
#include "dos/file.h"
#include "dos/program.h"
#include "tests/dos/test_util.h"

namespace {

using dos_test::TempTree;

int g_breaks = 0;
int g_key_breaks = 0;
// Starts true, so the later EXPECT_FALSE holds only if the handler ran and found the flag already
// cleared.
bool g_pending_seen_in_handler = true;

void on_break() {
  ++g_breaks;
  g_pending_seen_in_handler = dos::break_pending();
}
void on_key_break() { ++g_key_breaks; }

class CtrlBreak : public ::testing::Test {
 protected:
  void SetUp() override {
    g_breaks = g_key_breaks = 0;
    old_ = dos::set_break_handler(on_break);
  }
  void TearDown() override {
    dos::set_break_handler(old_);
    dos::set_key_break_handler(nullptr);
    dos::clear_break();
  }
  TempTree tree;
  dos::BreakHandler old_ = nullptr;
};

TEST_F(CtrlBreak, ReachesTheHandlerAtTheNextCall) {
  tree.write("f", "x");
  dos::raise_break();
  EXPECT_TRUE(dos::break_pending());
  EXPECT_EQ(g_breaks, 0);  // nothing runs before a DOS call
  std::uint8_t a;
  EXPECT_EQ(dos::get_attributes("F", &a), dos::DOS_OK);  // the call goes on after the handler
  EXPECT_EQ(g_breaks, 1);
  EXPECT_FALSE(g_pending_seen_in_handler);
  EXPECT_FALSE(dos::break_pending());
  EXPECT_EQ(dos::get_attributes("F", &a), dos::DOS_OK);
  EXPECT_EQ(g_breaks, 1);  // once per break
}

TEST_F(CtrlBreak, SigintIsABreakForFileAndConsoleCalls) {
  char prog[] = "test";
  char* argv[] = {prog, nullptr};
  dos::init_program(1, argv, dos::CODE_PAGE_866);
  dos::set_key_break_handler(on_key_break);
  ASSERT_EQ(kill(getpid(), SIGINT), 0);  // only sets the flag
  EXPECT_TRUE(dos::break_pending());
  EXPECT_EQ(dos::console_write("", 0), dos::DOS_OK);
  EXPECT_EQ(g_breaks, 1);
  EXPECT_EQ(g_key_breaks, 1);
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  dos::Handle h;
  // The file does not exist, so getting DOS_ENOT_FOUND along with a second break shows that the
  // call still reached its real result.
  EXPECT_EQ(dos::open_file("NONE", 0, &h), dos::DOS_ENOT_FOUND);
  EXPECT_EQ(g_breaks, 2);
}

TEST_F(CtrlBreak, ClearedBreakRunsNothing) {
  dos::raise_break();
  dos::clear_break();
  dos::check_break();
  EXPECT_EQ(g_breaks, 0);
}

TEST(CtrlBreakDefault, WithoutAHandlerTheProgramEnds) {
  // The statement runs in a child process, so neither its exit nor the removed handler touches the
  // other tests.
  EXPECT_EXIT(
      {
        dos::set_break_handler(nullptr);
        dos::raise_break();
        std::uint8_t a;
        (void)dos::get_attributes("X", &a);
      },
      ::testing::ExitedWithCode(2), "");
}

TEST(Handlers, InstallingReturnsThePrevious) {
  // The unary plus turns the lambda into a plain function pointer, which can be compared with what
  // the setter returns.
  auto h1 = +[]() {};
  EXPECT_EQ(dos::set_break_handler(h1), nullptr);
  EXPECT_EQ(dos::set_break_handler(nullptr), h1);
  auto c1 = +[](const dos::CriticalError&) { return dos::CRITICAL_FAIL; };
  EXPECT_EQ(dos::set_critical_handler(c1), nullptr);
  EXPECT_EQ(dos::set_critical_handler(nullptr), c1);
}

}  // namespace
