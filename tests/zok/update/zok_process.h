// Runs the built zok executable in a scratch directory, for the update
// tests: files in, exit status and output out.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace update_test {

struct RunResult {
  int status;       // exit status, or 128 + signal
  std::string out;  // standard output and error (UTF-8)
};

struct RunOptions {
  std::string input;                // standard input, then end of input
  std::vector<std::string> env;     // extra "NAME=VALUE" entries
  std::string drives;               // DOS_DRIVES; default "C=<cwd>"
  int break_after_ms = -1;          // send SIGINT this long after the start
  std::string break_at;             // send SIGINT once the output shows this (input stays open)
  std::string stdout_path;          // when set, standard output goes to this file (e.g. /dev/null)
};

std::string zok_binary();
bool zok_binary_exists();

// Runs zok with `args` in `cwd` (C: is `cwd` unless options.drives says
// otherwise).
RunResult run_zok(const std::string& cwd, const std::vector<std::string>& args,
                  const RunOptions& options = {});

// Scratch directories under /tmp, removed by remove_tree.
std::string make_scratch();
void remove_tree(const std::string& path);

void write_file(const std::string& path, const std::string& data, long long mtime = 0);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
long long file_mtime(const std::string& path);
void set_mtime(const std::string& path, long long mtime);

// Every regular file below root: relative path -> contents.
std::map<std::string, std::string> read_tree(const std::string& root);

// Deterministic bytes: compressible text or random binary.
std::string make_bytes(std::uint32_t seed, std::size_t n, bool text);

// Names of the entries of `dir` that begin with `prefix`, sorted.
std::vector<std::string> files_named(const std::string& dir, const std::string& prefix);

// Names of the entries of `dir` that are temporary archive copies
// ("zokt..."), sorted.
std::vector<std::string> temporary_copies(const std::string& dir);

// Output with the UTF-8 sequences kept (for searching messages).
bool contains(const std::string& haystack, const std::string& needle);

}  // namespace update_test
