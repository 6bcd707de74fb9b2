/*
 * Adapts the helpers of update_test to the simpler interface used by the extraction tests. Most
 * functions pass straight through; run_zok also builds the drive map, and read_tree gathers a
 * directory tree into a flat list through the recursive walk.
 */
#include "tests/zok/extract/run_zok.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/zok/update/zok_process.h"

namespace zok_test {

std::string zok_binary() { return update_test::zok_binary(); }

bool zok_binary_exists() { return update_test::zok_binary_exists(); }

RunResult run_zok(const std::string& cwd, const std::vector<std::string>& args,
                  const std::string& input, const std::string& drive_c,
                  const std::vector<std::string>& env) {
  std::string bin = zok_binary();
  update_test::RunOptions options;
  options.input = input;
  options.env = env;
  // E: is the executable's directory, its path cut at the last slash. For /b/zok and a drive_c of
  // /s the map becomes C=/s;E=/b.
  options.drives = "E=" + bin.substr(0, bin.rfind('/'));
  if (!drive_c.empty()) options.drives = "C=" + drive_c + ";" + options.drives;
  update_test::RunResult r = update_test::run_zok(cwd, args, options);
  return {r.status, r.out};
}

std::string make_scratch() { return update_test::make_scratch(); }

void remove_tree(const std::string& path) { update_test::remove_tree(path); }

namespace {

// Appends a directory's entries depth first, each directory before its contents. Names are sorted
// because readdir promises no order, and the handle is closed before descending. A directory that
// cannot be opened adds nothing.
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
    // lstat does not follow symbolic links, so a link to a directory is never descended into.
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
  update_test::write_file(path, data, mtime);
  // Write permission is removed only after the data is in place.
  if (read_only) chmod(path.c_str(), 0444);
}

std::string read_file(const std::string& path) { return update_test::read_file(path); }

bool file_exists(const std::string& path) { return update_test::file_exists(path); }

std::string random_bytes(std::uint32_t seed, std::size_t n, bool text) {
  return update_test::make_bytes(seed, n, text);
}

}  // namespace zok_test
