// Runs the built zok executable in a scratch directory, for end-to-end tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zok_test {

struct RunResult {
  int status;        // exit status, or 128 + signal
  std::string out;   // standard output and standard error (UTF-8)
};

// Path of the zok executable under test.
std::string zok_binary();
bool zok_binary_exists();

// Runs zok with `args` in directory `cwd`, feeding `input` on standard
// input (then end of input). DOS_DRIVES maps C: to `drive_c` when given,
// and the build directory holding the executable to E:. Extra environment
// entries are "NAME=VALUE".
RunResult run_zok(const std::string& cwd, const std::vector<std::string>& args,
                  const std::string& input = "", const std::string& drive_c = "",
                  const std::vector<std::string>& env = {});

// A fresh scratch directory (removed by remove_tree).
std::string make_scratch();
void remove_tree(const std::string& path);

// Files of a tree: relative path -> contents, with the read-only bit and
// the modification time (seconds).
struct TreeFile {
  std::string path;
  std::string data;
  bool read_only;
  long long mtime;
  bool is_dir;
};
std::vector<TreeFile> read_tree(const std::string& root);
void write_file(const std::string& path, const std::string& data, long long mtime = 0,
                bool read_only = false);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Pseudo-random bytes (deterministic for a seed); text-like when `text`.
std::string random_bytes(std::uint32_t seed, std::size_t n, bool text);

}  // namespace zok_test
