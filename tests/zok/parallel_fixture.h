// What the tests that compare one thread with several share: the tree
// they archive and the archive made from it on one thread.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/zok/update/update_test_fixture.h"

namespace update_test {

using Files = std::vector<std::pair<std::string, std::string>>;

// The archive files of a directory (arc.zok and its fragments), sorted.
inline std::vector<std::string> archive_files(const std::string& dir) { return files_named(dir, "arc."); }

// An archive file without its creation time and date (and the header check
// over them), which come from the clock.
inline std::string without_clock(const std::string& file) {
  if (file.size() < 24) return file;
  return file.substr(0, 10) + file.substr(14, 8) + file.substr(24);
}

// Text and binary files of many sizes, some empty, some above 100 KB, in
// two folders; `seed` picks their bytes.
inline void write_mixed_tree(const std::string& where, std::uint32_t seed) {
  for (int i = 0; i < 40; ++i) {
    std::size_t n = (i % 9 == 0) ? 0 : (i % 7 == 0) ? 140000 + 1013 * i : 500 + 2311 * (i % 19);
    std::string folder = i % 2 ? "one" : "two";
    write_file(where + "/" + folder + "/f" + std::to_string(i) + (i % 3 ? ".txt" : ".bin"),
               make_bytes(seed++, n, i % 3 != 0), BASE_TIME + 2 * i);
  }
}

// Makes the archive (arc.zok and its fragments) of that tree on one thread
// in a fresh directory and returns their host names and contents.
inline Files make_mixed_archive(const std::vector<std::string>& args, std::uint32_t seed) {
  std::string where = make_scratch();
  write_mixed_tree(where, seed);
  RunOptions o;
  o.env = {"ZOK_THREADS=1"};
  RunResult r = run_zok(where, args, o);
  std::string line;
  for (const std::string& a : args) line += " " + a;
  EXPECT_EQ(r.status, 0) << line << "\n" << r.out;
  Files files;
  for (const std::string& n : archive_files(where)) files.push_back({n, read_file(where + "/" + n)});
  remove_tree(where);
  return files;
}

}  // namespace update_test
