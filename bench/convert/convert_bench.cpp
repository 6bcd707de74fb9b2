// Throughput of `docpeek --text` beside cat and iconv on the same files:
// plain text (CR LF lines of words), in ASCII and in code page 437, and WordPerfect-like data (a 5.x
// prefix, then paragraphs with soft returns, fixed and variable-length
// codes and hyphens). Every program writes to /dev/null. Prints figures;
// judges nothing. Plain ASCII is UTF-8 text, which docpeek copies; the
// code-page-437 text goes through the viewer's text filter.
//
//   docpeek_convert_bench [size_mb] [runs]    (defaults 100 and 3)
//
// Files are generated in a temporary directory and removed at the end.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/doc_data.h"

namespace {

using bench::text_chunk;
using bench::write_repeated;

using Clock = std::chrono::steady_clock;

// The same with code-page-437 letters (not UTF-8): the filter's path.
std::string cp437_text_chunk(std::mt19937* rng) {
  std::string s = text_chunk(rng);
  for (std::size_t i = 0; i < s.size(); i += 23)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = "\x82\x84\x94\x81\x87"[(*rng)() % 5];
  return s;
}

std::string wordperfect_chunk(std::mt19937* rng) { return bench::wordperfect_text(rng, true); }

// Best of `runs` wall-clock times of a shell command, in seconds; < 0
// when the command failed.
double best_time(const std::string& command, int runs) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    int rc = std::system(command.c_str());
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (rc != 0) return -1;
    if (best < 0 || s < best) best = s;
  }
  return best;
}

void compare(const char* what, const std::string& path, std::uint64_t size, int runs) {
  struct Peer {
    const char* name;
    std::string command;
  };
  const std::string quoted = "'" + path + "'";
  const Peer peers[] = {
      {"docpeek --text", std::string("'") + ZD_DOCPEEK + "' --text " + quoted + " >/dev/null"},
      {"docpeek --text --wrap", std::string("'") + ZD_DOCPEEK + "' --text --wrap " + quoted + " >/dev/null"},
      {"cat", "cat " + quoted + " >/dev/null"},
      {"iconv -f CP437 -t UTF-8", "iconv -f CP437 -t UTF-8 " + quoted + " >/dev/null"},
  };
  std::printf("%s, %.0f MB:\n", what, static_cast<double>(size) / 1e6);
  for (const Peer& p : peers) {
    double s = best_time(p.command, runs);
    if (s < 0) {
      std::printf("  %-26s failed\n", p.name);
      continue;
    }
    std::printf("  %-26s %8.3f s  %9.1f MB/s\n", p.name, s, static_cast<double>(size) / 1e6 / s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::uint64_t size = mb << 20;
  char templ[] = "/tmp/dpcbXXXXXX";
  if (mkdtemp(templ) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = templ;
  const std::string text = dir + "/text.txt";
  const std::string cp437 = dir + "/cp437.txt";
  const std::string wp = dir + "/wp.doc";
  write_repeated(text, "", size, text_chunk);
  write_repeated(cp437, "", size, cp437_text_chunk);
  // A WordPerfect 5 prefix of 16 bytes: signature, text start 16.
  write_repeated(wp, std::string("\xFF" "WPC\x10\x00\x00\x00\x01\x0A\x00\x00\x00\x00\x00\x00", 16), size,
             wordperfect_chunk);
  compare("plain ASCII text (CR LF)", text, size, runs);
  compare("code-page-437 text (CR LF)", cp437, size, runs);
  compare("WordPerfect-like data", wp, size, runs);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
