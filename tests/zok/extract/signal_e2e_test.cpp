// Termination signals end a run the way Ctrl-Break does: the old archive
// stays as it was and no unfinished copy is left; a closed output pipe is a
// write error, not a silent death.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/zok/extract/run_zok.h"

namespace zok_test {
namespace {

// Starts zok in `cwd` (C: mapped there) with its output in a pipe of one
// page, reads the output until `marker` appears, sends `sig`, then reads
// the rest and returns the raw wait status. With more output still to come
// after the marker than the pipe holds, the run cannot end before the
// signal is sent: it waits on its output until the test reads again.
int run_and_signal_at(const std::string& cwd, const std::vector<std::string>& args, int sig,
                      const std::string& marker, bool* marker_seen) {
  int out[2];
  if (pipe(out) != 0) return -1;
  // The pipe must hold far less than what follows the marker.
  if (fcntl(out[1], F_SETPIPE_SZ, 4096) < 0 || fcntl(out[1], F_GETPIPE_SZ) > 4096) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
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
    if (freopen("/dev/null", "r", stdin) == nullptr) _exit(127);
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  *marker_seen = false;
  bool signalled = false;
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (!signalled && text.find(marker) != std::string::npos) {
      *marker_seen = true;
      kill(pid, sig);
      signalled = true;
    }
  }
  close(out[0]);
  if (!signalled) kill(pid, sig);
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
  // Each added file is reported on a line of its own: far more output
  // follows the marker than the pipe holds.
  // 900 lines of some 30 bytes after the marker, in a pipe of 4 KiB.
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%04d.txt", i);
    write_file(dir + name, random_bytes(100 + i, 200, true), 1600000000);
  }
  ASSERT_EQ(run_zok(dir, {"a", "ARCH", "F0000.TXT"}, "", dir).status, 0);
  std::string before = read_file(dir + "/arch.zok");
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    bool seen = false;
    int status = run_and_signal_at(dir, {"a", "ARCH", "*.TXT"}, sig, "F0100.TXT", &seen);
    ASSERT_NE(status, -1) << "no pipe of one page here";
    EXPECT_TRUE(seen) << sig;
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
