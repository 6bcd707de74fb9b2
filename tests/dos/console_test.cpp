#include "dos/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dos/codepage.h"
#include "dos/interrupt.h"
#include "dos/program.h"

namespace {

// Puts a pipe holding `input` on standard input for one test, with a locale.
class PipedConsole : public ::testing::Test {
 protected:
  void use_input(const std::string& input, const char* locale) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    saved_stdin_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    setenv("LC_ALL", locale, 1);
    dos::set_code_page(dos::CODE_PAGE_866);
    dos::console_reset();
  }
  void TearDown() override {
    if (saved_stdin_ >= 0) {
      dup2(saved_stdin_, 0);
      close(saved_stdin_);
    }
    unsetenv("LC_ALL");
    dos::console_reset();
  }
  std::vector<int> read_keys() {
    std::vector<int> keys;
    std::uint8_t k;
    dos::Error e;
    while ((e = dos::console_read_key(&k)) == dos::DOS_OK) keys.push_back(k);
    keys.push_back(-static_cast<int>(e));
    return keys;
  }
  int saved_stdin_ = -1;
};

TEST_F(PipedConsole, KeysFromAPipeInAUtf8Locale) {
  use_input("Да\r\nx\x1b[A\n", "C.UTF-8");
  EXPECT_TRUE(dos::console_key_available());
  EXPECT_EQ(read_keys(), (std::vector<int>{0x84, 0xA0, 0x0D, 'x', 0, 0x48, 0x0D, -dos::DOS_EEND_OF_INPUT}));
  std::uint8_t k;
  EXPECT_EQ(dos::console_read_key(&k), dos::DOS_EEND_OF_INPUT);  // and it stays ended
  EXPECT_FALSE(dos::console_key_available());
}

TEST_F(PipedConsole, KeysFromAPipeInAPlainLocaleAreCodePageBytes) {
  use_input("\x84\xA0\r", "C");
  EXPECT_EQ(read_keys(), (std::vector<int>{0x84, 0xA0, 0x0D, -dos::DOS_EEND_OF_INPUT}));
}

TEST_F(PipedConsole, FlushKeepsScriptedAnswers) {
  use_input("yn", "C");
  dos::console_flush_input();
  EXPECT_EQ(read_keys(), (std::vector<int>{'y', 'n', -dos::DOS_EEND_OF_INPUT}));
}

// Runs console_write with standard output on a pipe; returns what arrived.
std::string captured_output(const char* locale, const std::string& text) {
  setenv("LC_ALL", locale, 1);
  dos::set_code_page(dos::CODE_PAGE_866);
  dos::console_reset();
  int fds[2];
  if (pipe(fds) != 0) return "<pipe>";
  fflush(stdout);
  int saved = dup(1);
  dup2(fds[1], 1);
  close(fds[1]);
  bool console = dos::stdout_is_console();
  dos::Error e = dos::console_write(text.data(), text.size());
  dos::console_flush_output();
  dup2(saved, 1);
  close(saved);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  unsetenv("LC_ALL");
  dos::console_reset();
  if (console) return "<console?>";
  if (e != dos::DOS_OK) return "<error>";
  return out;
}

TEST(Console, OutputIsConvertedForTheLocale) {
  EXPECT_EQ(captured_output("C.UTF-8", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n"), "Привет\n");
  EXPECT_EQ(captured_output("C", "\x8F\xE0\r\n"), "\x8F\xE0\n");
}

// A child reads a key from a pseudo-terminal (raw mode on) and ends in
// one of several ways; the terminal must be back in its old mode after.
TEST(ConsoleTerminal, ModeIsRestoredOnExitAndOnSignals) {
  struct Case {
    const char* how;
    int signal;  // 0: exit_program
  } cases[] = {{"exit", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}};
  for (const auto& c : cases) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << c.how;
    struct termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(slave, 0);
      close(master);
      char a0[] = "t";
      char* argv[] = {a0, nullptr};
      setenv("LC_ALL", "C", 1);
      dos::init_program(1, argv, dos::CODE_PAGE_866);
      std::uint8_t key = 0;
      if (dos::console_read_key(&key) != dos::DOS_OK || key != 'a') _exit(10);
      struct termios raw;
      if (tcgetattr(0, &raw) != 0 || (raw.c_lflag & (ECHO | ICANON)) != 0) _exit(11);
      if (c.signal == 0) dos::exit_program(0);
      raise(c.signal);
      _exit(12);
    }
    ASSERT_EQ(write(master, "a", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.how << " status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.how << " status " << status;
    }
    struct termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON)) << c.how;
    EXPECT_EQ(after.c_iflag & ICRNL, before.c_iflag & ICRNL) << c.how;
    close(master);
    close(slave);
  }
}

bool g_break_seen = false;

// Ctrl-Break while a key read waits on a terminal runs the 23h handler,
// and the read then goes on to take the key.
TEST(ConsoleTerminal, CtrlBreakDuringAKeyWait) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int sync[2];
  ASSERT_EQ(pipe(sync), 0);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(slave, 0);
    close(master);
    char a0[] = "t";
    char* argv[] = {a0, nullptr};
    setenv("LC_ALL", "C", 1);
    dos::init_program(1, argv, dos::CODE_PAGE_866);
    dos::set_break_handler([] { g_break_seen = true; });
    if (write(sync[1], "r", 1) != 1) _exit(13);
    std::uint8_t key = 0;
    if (dos::console_read_key(&key) != dos::DOS_OK || key != 'k') _exit(10);
    _exit(g_break_seen ? 0 : 11);
  }
  char ready;
  ASSERT_EQ(read(sync[0], &ready, 1), 1);
  usleep(50 * 1000);  // let the child block in its read (either way the break is seen)
  ASSERT_EQ(kill(pid, SIGINT), 0);
  usleep(50 * 1000);
  ASSERT_EQ(write(master, "k", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(sync[0]);
  close(sync[1]);
  close(master);
  close(slave);
}

// Ctrl-Break sent the moment a question reaches the reader (the console
// sends held output just before it waits for a key) is never lost to the
// wait: every round the 23h handler runs while no key is there yet.
TEST(ConsoleTerminal, CtrlBreakRightAfterTheQuestionIsNeverLost) {
  constexpr int ROUNDS = 200;
  int in[2], out[2], seen[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(seen), 0);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    static int seen_fd = seen[1];
    char a0[] = "t";
    char* argv[] = {a0, nullptr};
    setenv("LC_ALL", "C", 1);
    dos::init_program(1, argv, dos::CODE_PAGE_866);
    dos::set_break_handler([] { (void)!write(seen_fd, "!", 1); });
    for (int i = 0; i < ROUNDS; ++i) {
      if (dos::console_write("?", 1) != dos::DOS_OK) _exit(12);
      std::uint8_t key = 0;
      if (dos::console_read_key(&key) != dos::DOS_OK || key != 'k') _exit(10);
    }
    _exit(0);
  }
  close(in[0]);
  close(out[1]);
  close(seen[1]);
  // A lost break leaves the child waiting for a key forever; ten seconds
  // is far beyond any scheduling delay.
  auto wait_byte = [](int fd, char want) {
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    return poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1 && c == want;
  };
  int lost_at = -1;
  for (int i = 0; i < ROUNDS && lost_at < 0; ++i) {
    if (!wait_byte(out[0], '?')) {
      lost_at = i;
      break;
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    if (!wait_byte(seen[0], '!')) lost_at = i;
    ASSERT_EQ(write(in[1], "k", 1), 1);
  }
  EXPECT_EQ(lost_at, -1) << "the break of round " << lost_at << " was lost";
  if (lost_at >= 0) kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (lost_at < 0) {
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  close(in[1]);
  close(out[0]);
  close(seen[0]);
}

}  // namespace
