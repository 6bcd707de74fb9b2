/*
 * Runs the zok binary as a child process and hands back its output with one number for how it
 * ended, and supplies the files that such runs work on. The runner forks with two pipes, may send
 * SIGINT after a delay or when a given text appears, reads until the output closes and only then
 * reaps the child. The other helpers create, write, snapshot and delete directory trees, so that a
 * caller can compare a tree before and after a run. No state is kept here between calls except the
 * ignored SIGPIPE.
 */
#include "tests/zok/update/zok_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace update_test {

std::string zok_binary() { return std::string(ZD_BINARY_DIR) + "/zok/zok"; }

bool zok_binary_exists() { return access(zok_binary().c_str(), X_OK) == 0; }

RunResult run_zok(const std::string& cwd, const std::vector<std::string>& args,
                  const RunOptions& options) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0) return {-1, "pipe failed"};
  if (pipe(out_pipe) != 0) return {-1, "pipe failed"};
  std::string bin = zok_binary();
  // This is the child's whole environment, as execve passes nothing on from the caller: locale and
  // time zone are the same on every host.
  std::vector<std::string> envs = {"DOS_DRIVES=" + (options.drives.empty() ? "C=" + cwd : options.drives),
                                   "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TZ=UTC", "PATH=/usr/bin:/bin"};
  for (const std::string& e : options.env) envs.push_back(e);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    // Only descriptor 1 moves to the file. Descriptor 2 already points to the pipe, so error
    // output is still collected.
    if (!options.stdout_path.empty()) {
      int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      close(fd);
    }
    // The child must drop its copy of the input's write end, or its own standard input would never
    // reach the end.
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(bin.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(bin.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // While the parent held this end, the read loop below would never see the end of output.
  close(out_pipe[1]);
  std::thread breaker;
  if (options.break_after_ms >= 0) {
    // A separate thread waits out the delay, so input and output keep flowing meanwhile.
    breaker = std::thread([pid, ms = options.break_after_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      kill(pid, SIGINT);
    });
  }
  std::size_t off = 0;
  // If the child exits without reading its input, write then returns an error and ends the loop
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  while (off < options.input.size()) {
    ssize_t n = write(in_pipe[1], options.input.data() + off, options.input.size() - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  // With a break planned, input stays open so that a question waits for it.
  const bool break_planned = options.break_after_ms >= 0 || !options.break_at.empty();
  if (!break_planned) close(in_pipe[1]);
  bool broke = false;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // The search covers all output so far, not just the last chunk, so a text split between two
    // reads is still found. The flag limits this to one signal.
    if (!broke && !options.break_at.empty() && out.find(options.break_at) != std::string::npos) {
      kill(pid, SIGINT);
      broke = true;
    }
  }
  close(out_pipe[0]);
  if (break_planned) close(in_pipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (breaker.joinable()) breaker.join();
  // A child killed by SIGINT (2) gives 130; one that handles the signal gives its own exit status.
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, out};
}

std::string make_scratch() {
  char tmpl[] = "/tmp/zokupdate.XXXXXX";
  char* dir = mkdtemp(tmpl);
  return dir != nullptr ? std::string(dir) : std::string();
}

void remove_tree(const std::string& path) {
  // Guards the rm -rf below: a path without the make_scratch prefix, including an empty one, is
  // left alone.
  if (path.rfind("/tmp/zokupdate.", 0) != 0) return;
  std::string cmd = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) return;
}

void write_file(const std::string& path, const std::string& data, long long mtime) {
  std::string::size_type slash = path.rfind('/');
  if (slash != std::string::npos) {
    std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
    if (std::system(cmd.c_str()) != 0) return;
  }
  {
    // The inner block closes the stream before the time is set, as a later flush would overwrite
    // that time.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
  }
  if (mtime != 0) set_mtime(path, mtime);
}

void set_mtime(const std::string& path, long long mtime) {
  struct utimbuf t {};
  t.actime = mtime;
  t.modtime = mtime;
  utime(path.c_str(), &t);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

long long file_mtime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtime);
}

namespace {

// Names are gathered and the directory closed before descending, so nesting doesn't pile up open
// descriptors. lstat keeps links to directories from being followed; empty directories leave no
// entry.
void walk(const std::string& root, const std::string& rel, std::map<std::string, std::string>* out) {
  DIR* d = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  for (const std::string& n : names) {
    std::string r = rel.empty() ? n : rel + "/" + n;
    std::string full = root + "/" + r;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      walk(root, r, out);
    } else {
      (*out)[r] = read_file(full);
    }
  }
}

}  // namespace

std::map<std::string, std::string> read_tree(const std::string& root) {
  std::map<std::string, std::string> out;
  walk(root, "", &out);
  return out;
}

std::string make_bytes(std::uint32_t seed, std::size_t n, bool text) {
  static const char* const words[] = {"block ", "member ", "archive ", "of ", "the ", "fragment ",
                                      "data ", "\n", "42 ", "catalog "};
  std::string s;
  s.reserve(n + 16);
  // Adding 12345 keeps seed 0 from giving state 0, which the shifts below could never leave.
  std::uint32_t x = seed * 2654435761u + 12345;
  while (s.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (text) {
      s += words[x % 10];
    } else {
      s.push_back(static_cast<char>(x >> 24));
    }
  }
  // The last word may overshoot: for n = 10, two words of 9 bytes make 18, cut back to 10.
  s.resize(n);
  return s;
}

std::vector<std::string> files_named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind(prefix, 0) == 0) names.push_back(n);
  }
  closedir(d);
  // readdir promises no order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> temporary_copies(const std::string& dir) { return files_named(dir, "zokt"); }

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace update_test
