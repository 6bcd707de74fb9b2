// Termination signals end a run the way Ctrl-Break does: the old archive
// stays as it was and no unfinished copy is left; a closed output pipe is a
// write error, not a silent death.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/zok/extract/run_zok.h"

namespace zok_test {
namespace {

// Starts zok in `cwd` (C: mapped there), sends `sig` after `delay_ms`, and
// returns the raw wait status.
int run_and_signal(const std::string& cwd, const std::vector<std::string>& args, int sig,
                   int delay_ms) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::string drives = "DOS_DRIVES=C=" + cwd;
    std::vector<std::string> env = {drives, "LANG=C.UTF-8", "TZ=UTC"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = zok_binary();
    std::vector<char*> argv = {bin.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

bool has_leftovers(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("zokt", 0) == 0) found = true;
  closedir(d);
  return found;
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zok_binary_exists()) GTEST_SKIP() << "zok executable not built";
    dir = make_scratch();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { remove_tree(dir); }
  std::string dir;
};

TEST_F(Signals, TerminationDuringAnUpdateLeavesTheOldArchive) {
  for (int i = 0; i < 12; ++i)
    write_file(dir + "/f" + std::to_string(i) + ".bin", random_bytes(100 + i, 1 << 20, true),
               1600000000);
  ASSERT_EQ(run_zok(dir, {"a", "/m3", "ARCH", "*.BIN"}, "", dir).status, 0);
  std::string before = read_file(dir + "/arch.zok");
  for (int sig : {SIGTERM, SIGHUP}) {
    // Rewriting every block with the slowest method takes long enough.
    int status = run_and_signal(dir, {"y", "/m1", "ARCH"}, sig, 150);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 2) << sig;
    EXPECT_TRUE(read_file(dir + "/arch.zok") == before) << sig;
    EXPECT_FALSE(has_leftovers(dir)) << sig;
  }
}

TEST_F(Signals, ClosedOutputPipeIsAnErrorNotASignalDeath) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody reads
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    std::string bin = zok_binary();
    char* argv[] = {bin.data(), const_cast<char*>("/?"), nullptr};
    char lang[] = "LANG=C.UTF-8";
    char* envp[] = {lang, nullptr};
    execve(bin.c_str(), argv, envp);
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
}

}  // namespace
}  // namespace zok_test
