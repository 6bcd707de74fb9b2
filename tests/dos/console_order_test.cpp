// What a reader of standard output and error sees, in what order, when
// they are pipes: whatever the console holds back arrives before anything
// else written to either stream, before a key is waited for, and however
// the program ends (exit, return from main, Ctrl-Break, fatal signal).
#include "dos/console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/codepage.h"
#include "dos/file.h"
#include "dos/interrupt.h"
#include "dos/program.h"

namespace {

void out(const char* text) { (void)dos::console_write(text); }
void err(const char* text) { (void)dos::console_write_error(text, std::strlen(text)); }
void raw(dos::Handle h, const char* text) {
  std::uint32_t n = 0;
  (void)dos::write_file(h, text, static_cast<std::uint32_t>(std::strlen(text)), &n);
}

// Reads `fd` until it ends or `want` has arrived; gives up after a long
// wait so that output held back for good fails the test instead of
// hanging it.
std::string read_until(int fd, const std::string& want, bool* ended_ret = nullptr) {
  std::string got;
  if (ended_ret != nullptr) *ended_ret = false;
  while (want.empty() || got.find(want) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 20 * 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (ended_ret != nullptr) *ended_ret = true;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

struct ChildRun {
  std::string output;  // standard output and error, as they arrived in one pipe
  int status = 0;
};

// A child running `body` with standard output and error on one pipe and
// standard input on another; the parent holds the pipes' other ends.
struct Child {
  pid_t pid = -1;
  int output = -1;  // what the child writes
  int input = -1;   // what the child reads
};

Child start_child(void (*body)()) {
  Child child;
  int pipe_out[2], pipe_in[2];
  if (pipe(pipe_out) != 0 || pipe(pipe_in) != 0) return child;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_out[1], 1);
    dup2(pipe_out[1], 2);
    dup2(pipe_in[0], 0);
    close(pipe_out[0]);
    close(pipe_out[1]);
    close(pipe_in[0]);
    close(pipe_in[1]);
    setenv("LC_ALL", "C", 1);
    char a0[] = "t";
    char* argv[] = {a0, nullptr};
    dos::init_program(1, argv, dos::CODE_PAGE_866);
    body();
    _exit(99);  // bodies end the program themselves
  }
  close(pipe_out[1]);
  close(pipe_in[0]);
  child.pid = pid;
  child.output = pipe_out[0];
  child.input = pipe_in[1];
  return child;
}

// Runs `body` in a child whose standard input is an empty pipe; returns
// what arrived and how it ended.
ChildRun run_child(void (*body)()) {
  ChildRun run;
  Child child = start_child(body);
  if (child.pid < 0) return run;
  close(child.input);
  run.output = read_until(child.output, "");
  close(child.output);
  waitpid(child.pid, &run.status, 0);
  return run;
}

void break_handler_writes() { out("<break>"); }

TEST(ConsoleOrder, EveryWayOfWritingAndEndingKeepsTheOrder) {
  struct Case {
    const char* what;
    void (*body)();
    const char* expected;
    int exit_status;  // -N: killed by signal N
  } cases[] = {
      {"console output around error output",
       [] {
         out("one ");
         err("two ");
         out("three\r\n");
         dos::exit_program(0);
       },
       "one two three\n", 0},
      {"handle writes to output and error between console writes",
       [] {
         out("a");
         raw(dos::STDOUT_HANDLE, "b");
         out("c");
         raw(dos::STDERR_HANDLE, "d");
         out("e");
         dos::exit_program(3);
       },
       "abcde", 3},
      {"many lines, more than any buffer, with error output among them",
       [] {
         for (int i = 0; i < 3000; ++i) {
           char line[32];
           std::snprintf(line, sizeof line, "line %04d\r\n", i);
           out(line);
           if (i % 1000 == 999) err("!");
         }
         dos::exit_program(0);
       },
       nullptr, 0},
      {"return through std::exit, not exit_program",
       [] {
         out("before exit");
         std::exit(4);
       },
       "before exit", 4},
      {"fatal signal",
       [] {
         out("shown before the crash");
         raise(SIGQUIT);
       },
       "shown before the crash", -SIGQUIT},
      {"Ctrl-Break: the 23h handler writes, the run goes on",
       [] {
         dos::set_break_handler(break_handler_writes);
         out("x");
         raise(SIGINT);
         out("y");
         dos::exit_program(0);
       },
       "x<break>y", 0},
      {"termination signal taken like Ctrl-Break",
       [] {
         dos::end_on_termination_like_break();
         dos::set_break_handler(break_handler_writes);
         out("working");
         raise(SIGTERM);
         out("never");
         _exit(98);
       },
       "working<break>", 2},
  };
  for (const Case& c : cases) {
    ChildRun run = run_child(c.body);
    if (c.expected != nullptr) {
      EXPECT_EQ(run.output, c.expected) << c.what;
    } else {
      std::string want;
      for (int i = 0; i < 3000; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "line %04d\n", i);
        want += line;
        if (i % 1000 == 999) want += "!";
      }
      // Only where the two part, not 30 KB of lines.
      std::size_t at = 0;
      while (at < want.size() && at < run.output.size() && want[at] == run.output[at]) ++at;
      EXPECT_TRUE(run.output == want) << c.what << ": differs at byte " << at << ": \""
                                      << run.output.substr(at, 40) << "\" instead of \"" << want.substr(at, 40)
                                      << "\"";
    }
    if (c.exit_status >= 0) {
      EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == c.exit_status)
          << c.what << ": status " << run.status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == -c.exit_status)
          << c.what << ": status " << run.status;
    }
  }
}

// Asks a question and echoes the answer, read as a key or from handle 0.
void ask(bool by_handle) {
  out("Overwrite? ");
  std::uint8_t key = 0;
  if (by_handle) {
    std::uint32_t got = 0;
    if (dos::read_file(dos::STDIN_HANDLE, &key, 1, &got) != dos::DOS_OK || got != 1) _exit(10);
  } else if (dos::console_read_key(&key) != dos::DOS_OK) {
    _exit(11);
  }
  char echo[] = {static_cast<char>(key), '\r', '\n', 0};
  out(echo);
  dos::exit_program(0);
}

// A question written to a pipe reaches its reader before the program
// waits for the answer, whichever way the answer is read.
TEST(ConsoleOrder, AQuestionArrivesBeforeItsAnswerIsAwaited) {
  struct Case {
    const char* what;
    void (*body)();
  } cases[] = {{"key read", [] { ask(false); }}, {"read from handle 0", [] { ask(true); }}};
  for (const Case& c : cases) {
    Child child = start_child(c.body);
    ASSERT_GE(child.pid, 0) << c.what;
    std::string before = read_until(child.output, "Overwrite? ");
    EXPECT_EQ(before, "Overwrite? ") << c.what << ": the question was held back";
    ASSERT_EQ(write(child.input, "y", 1), 1);
    close(child.input);
    std::string after = read_until(child.output, "");
    close(child.output);
    EXPECT_EQ(before + after, "Overwrite? y\n") << c.what;
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
  }
}

}  // namespace
