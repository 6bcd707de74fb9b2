/*
 * Checks the services a program gets from the DOS layer against the real host: the command tail,
 * the executable's path, the environment, exit and signal hooks, and far calls by registered
 * number. Tests that need drives build a TempTree first, which maps C: to a fresh directory and
 * makes it the working directory, so that host names and DOS paths can be compared. The command
 * tail is state shared by the whole process: init_program and set_command_tail replace it, and
 * tail() reads it back. Tests that end the process do so inside EXPECT_EXIT, so their hooks run in
 * a child process.
 */
#include "dos/program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "dos/codepage.h"
#include "dos/farcall.h"
#include "dos/file.h"
#include "tests/dos/test_util.h"

namespace {

using dos_test::TempTree;

// The length comes back separately, so the string is built from pointer and count and does not
// depend on a terminator.
std::string tail() {
  std::size_t len = 0;
  const char* t = dos::command_tail(&len);
  return std::string(t, len);
}

// The major version is in the high byte and the minor in the low one: 06h and 16h, which is 22.
TEST(Program, VersionIs622) { EXPECT_EQ(dos::dos_version(), 0x0616); }

TEST(Program, CommandTailJoinsArgumentsInTheCodePage) {
  TempTree tree;
  tree.write("My Long Document.txt", "doc");
  tree.mkdir_host("sub dir");
  tree.write("sub dir/x.txt", "x");
  std::string absolute = tree.host("sub dir/x.txt");
  char a0[] = "zok", a1[] = "a", a2[] = "архив", a3[] = "My Long Document.txt", a4[] = "*.TXT",
       a5[] = "sub dir/x.txt";
  char* argv[] = {a0, a1, a2, a3, a4, a5, absolute.data(), nullptr};
  // The count of 7 takes in a0, which is left out of the tail, but not the closing nullptr.
  dos::init_program(7, argv, dos::CODE_PAGE_866);
  // Each Cyrillic letter becomes one byte of code page 866, and arguments with spaces are joined
  // without quotes. Without the fourth argument host paths pass through as given.
  EXPECT_EQ(tail(), "a \xA0\xE0\xE5\xA8\xA2 My Long Document.txt *.TXT sub dir/x.txt " + absolute);
  // docpeek: an argument naming an existing host file comes as its DOS
  // path, relative when it was given relative to the working directory.
  dos::init_program(7, argv, dos::CODE_PAGE_437, true);
  // Code page 437 has no Cyrillic, so five letters give five question marks. The pattern *.TXT
  // names no existing file and stays as it is.
  EXPECT_EQ(tail(), "a ????? MY~VGSYQ.TXT *.TXT SU~BP5TA\\X.TXT C:\\SU~BP5TA\\X.TXT");
  dos::set_command_tail("X", 1);
  EXPECT_EQ(tail(), "X");
  char* none[] = {a0, nullptr};
  dos::init_program(1, none, dos::CODE_PAGE_866);
  EXPECT_EQ(tail(), "");
}

TEST(Program, LongDosPathsOfArgumentsAreNotCut) {
  TempTree tree;
  std::string rel;
  // 45 names of 13 characters with 44 slashes make 629 characters. Each level is made before the
  // next because mkdir_host creates one directory only.
  for (int i = 0; i < 45; ++i) {
    rel += (i == 0 ? "" : "/") + std::string("dir.with.dots");
    tree.mkdir_host(rel);
  }
  rel += "/file.txt";
  tree.write(rel, "deep");
  std::string absolute = tree.host(rel);
  char a0[] = "docpeek";
  char* argv[] = {a0, absolute.data(), nullptr};
  dos::init_program(2, argv, dos::CODE_PAGE_437, true);
  std::string dos_path = tail();
  EXPECT_GT(dos_path.size(), 512u);
  EXPECT_EQ(dos_path.substr(0, 3), "C:\\") << dos_path;
  char host[8192];
  // Converting back proves that no component was lost: a cut path would lead to another place or
  // to none.
  ASSERT_EQ(dos::host_path(dos_path.c_str(), host, sizeof host), dos::DOS_OK) << dos_path;
  EXPECT_EQ(std::string(host), absolute);
}

TEST(Program, PathOfTheExecutableInDosForm) {
  TempTree tree;  // C: is the temporary tree, so the executable lies on no drive
  char path[256];
  ASSERT_EQ(dos::program_path(path, sizeof path), dos::DOS_OK);
  EXPECT_EQ(std::string(path).substr(0, 3), "Z:\\") << path;
  char host[4096];
  ASSERT_EQ(dos::host_path(path, host, sizeof host), dos::DOS_OK);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminator, which is why one byte of the buffer was kept back for it.
  exe[n] = '\0';
  EXPECT_STREQ(host, exe);
  // Without a confining mapping it is on C:.
  unsetenv("DOS_DRIVES");
  // The drive map is built again here, so the changed environment must be in place before this
  // call.
  dos::reset_drives();
  ASSERT_EQ(dos::program_path(path, sizeof path), dos::DOS_OK);
  EXPECT_EQ(std::string(path).substr(0, 3), "C:\\") << path;
}

TEST(Program, EnvironmentInTheCodePage) {
  // The expected bytes hold for code page 866 only, and another test may have left a different
  // page set.
  dos::set_code_page(dos::CODE_PAGE_866);
  setenv("ZD_TEST_VALUE", "ключ /m2", 1);
  const char* v = dos::get_environment("ZD_TEST_VALUE");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "\xAA\xAB\xEE\xE7 /m2");
  unsetenv("ZD_TEST_VALUE");
  EXPECT_EQ(dos::get_environment("ZD_TEST_VALUE"), nullptr);
}

TEST(Program, ExitRunsHooksLastFirstThenEnds) {
  // The matched text shows the order: exit hooks in reverse, then the restore hook, although that
  // was added last.
  EXPECT_EXIT(
      {
        dos::add_exit_hook([] { std::fputs("first\n", stderr); });
        dos::add_exit_hook([] { std::fputs("second\n", stderr); });
        dos::add_restore_hook([] { std::fputs("restore\n", stderr); });
        dos::exit_program(7);
      },
      ::testing::ExitedWithCode(7), "second\nfirst\nrestore");
}

void start_and_die() {
  char a0[] = "x";
  char* argv[] = {a0, nullptr};
  dos::init_program(1, argv, dos::CODE_PAGE_866);
  // The hook runs while a signal is being handled, so it uses write, which is allowed there, and
  // not stdio.
  dos::add_restore_hook([] { (void)!write(2, "restored\n", 9); });
  raise(SIGTERM);
}

TEST(Program, FatalSignalsRestoreTheTerminal) {
  // The process must still die by SIGTERM itself after the hook, so that its parent sees the true
  // cause.
  EXPECT_EXIT(start_and_die(), ::testing::KilledBySignal(SIGTERM), "restored");
}

// ---- Far calls ---------------------------------------------------------

int g_calls = 0;
// The count lets a test prove that a refused call did not get here, which the result alone would
// not show.
std::uint16_t entry(void* context, void* a, void* b) {
  ++g_calls;
  return static_cast<std::uint16_t>(*static_cast<int*>(context) + *static_cast<int*>(a) + *static_cast<int*>(b));
}

// A worker thread takes none of the signals that must wake the main
// thread; the thread that made it keeps them.
TEST(Program, WorkerThreadsKeepOutOfCtrlBreak) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  bool blocked_in_worker[4] = {};
  std::thread worker([&] {
    dos::keep_signals_from_this_thread();
    sigset_t now;
    // With no new set given, pthread_sigmask changes nothing and only reports the thread's current
    // mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    for (int i = 0; i < 4; ++i) blocked_in_worker[i] = sigismember(&now, signals[i]) == 1;
  });
  worker.join();
  sigset_t main_set;
  pthread_sigmask(SIG_BLOCK, nullptr, &main_set);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(blocked_in_worker[i]) << strsignal(signals[i]);
    EXPECT_FALSE(sigismember(&main_set, signals[i])) << strsignal(signals[i]);
  }
}

TEST(FarCall, OnlyRegisteredEntriesAreCalled) {
  int context = 100, a = 20, b = 3;
  std::uint32_t far = dos::register_far_entry(entry, &context);
  EXPECT_NE(far, 0u);
  // The same function and context registered twice must give two numbers, so that each can be
  // released by itself.
  std::uint32_t other = dos::register_far_entry(entry, &context);
  EXPECT_NE(other, far);
  std::uint16_t result = 0;
  ASSERT_EQ(dos::far_call(far, &a, &b, &result), dos::DOS_OK);
  EXPECT_EQ(result, 123);
  EXPECT_EQ(g_calls, 1);
  // The second entry is registered by now, so refusing far + 1 also shows that the two numbers do
  // not follow each other.
  for (std::uint32_t bad : {0u, far + 1, 0x12345678u, 0xFFFFFFFFu}) {
    EXPECT_EQ(dos::far_call(bad, &a, &b, &result), dos::DOS_EINVAL_FUNCTION) << bad;
  }
  dos::unregister_far_entry(far);
  EXPECT_EQ(dos::far_call(far, &a, &b, &result), dos::DOS_EINVAL_FUNCTION);
  EXPECT_EQ(g_calls, 1);
  ASSERT_EQ(dos::far_call(other, &a, &b, &result), dos::DOS_OK);
  dos::unregister_far_entry(other);
}

}  // namespace
