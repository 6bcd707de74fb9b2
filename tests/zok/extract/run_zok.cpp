#include "tests/zok/extract/run_zok.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zok_test {

std::string zok_binary() { return std::string(ZD_BINARY_DIR) + "/zok/zok"; }

bool zok_binary_exists() { return access(zok_binary().c_str(), X_OK) == 0; }

RunResult run_zok(const std::string& cwd, const std::vector<std::string>& args,
                  const std::string& input, const std::string& drive_c,
                  const std::vector<std::string>& env) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return {-1, "pipe failed"};
  std::string bin = zok_binary();
  std::string bin_dir = bin.substr(0, bin.rfind('/'));
  std::string drives = "E=" + bin_dir;
  if (!drive_c.empty()) drives = "C=" + drive_c + ";" + drives;
  std::vector<std::string> envs = {"DOS_DRIVES=" + drives, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                   "TZ=UTC", "PATH=/usr/bin:/bin"};
  for (const std::string& e : env) envs.push_back(e);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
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
  close(out_pipe[1]);
  // Small inputs fit the pipe; write them all, then read everything.
  std::size_t off = 0;
  while (off < input.size()) {
    ssize_t n = write(in_pipe[1], input.data() + off, input.size() - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  close(in_pipe[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {code, out};
}

std::string make_scratch() {
  char tmpl[] = "/tmp/zoktest.XXXXXX";
  char* dir = mkdtemp(tmpl);
  return dir != nullptr ? std::string(dir) : std::string();
}

void remove_tree(const std::string& path) {
  if (path.rfind("/tmp/zoktest.", 0) != 0) return;
  std::string cmd = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) return;
}

namespace {

void walk(const std::string& root, const std::string& rel, std::vector<TreeFile>* out) {
  DIR* d = opendir((root + "/" + rel).c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string r = rel.empty() ? n : rel + "/" + n;
    std::string full = root + "/" + r;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out->push_back({r, "", false, 0, true});
      walk(root, r, out);
    } else {
      out->push_back({r, read_file(full), (st.st_mode & S_IWUSR) == 0,
                      static_cast<long long>(st.st_mtime), false});
    }
  }
}

}  // namespace

std::vector<TreeFile> read_tree(const std::string& root) {
  std::vector<TreeFile> out;
  walk(root, "", &out);
  return out;
}

void write_file(const std::string& path, const std::string& data, long long mtime, bool read_only) {
  std::string::size_type slash = path.rfind('/');
  if (slash != std::string::npos) {
    std::string cmd = "mkdir -p '" + path.substr(0, slash) + "'";
    if (std::system(cmd.c_str()) != 0) return;
  }
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
  }
  if (mtime != 0) {
    struct utimbuf t {};
    t.actime = mtime;
    t.modtime = mtime;
    utime(path.c_str(), &t);
  }
  if (read_only) chmod(path.c_str(), 0444);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string random_bytes(std::uint32_t seed, std::size_t n, bool text) {
  static const char words[][12] = {"the ", "archive ", "file ", "of ", "data ", "block ", "and ",
                                  "zok ", "\n", "123 "};
  std::string s;
  s.reserve(n);
  std::uint32_t x = seed * 2654435761u + 1;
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
  s.resize(n);
  return s;
}

}  // namespace zok_test
