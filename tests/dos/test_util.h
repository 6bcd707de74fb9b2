// Helpers for the host layer's tests: a temporary host tree that the
// drives point into, and small host-side file utilities.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "dos/codepage.h"
#include "dos/file.h"
#include "dos/test_faults.h"

namespace dos_test {

// A fresh directory under $TMPDIR (or /tmp), removed at the end. Drive C:
// is mapped to it (and D: to its subdirectory "d" when asked), the
// working directory is its root, TZ is fixed, and faults are cleared.
class TempTree {
 public:
  explicit TempTree(bool with_d = false, std::uint16_t code_page = dos::CODE_PAGE_866) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/dostest.XXXXXX";
    char* made = mkdtemp(tmpl.data());
    root_ = made != nullptr ? made : "";
    char real[4096];
    if (realpath(root_.c_str(), real) != nullptr) root_ = real;
    if (getcwd(real, sizeof real) != nullptr) old_cwd_ = real;
    if (chdir(root_.c_str()) != 0) root_.clear();
    std::string drives = "C=" + root_;
    if (with_d) {
      mkdir((root_ + "/d").c_str(), 0777);
      drives += ";D=" + root_ + "/d";
    }
    setenv("DOS_DRIVES", drives.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    dos::set_code_page(code_page);
    dos::clear_faults();
    dos::reset_drives();
  }
  ~TempTree() {
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {}
    if (!root_.empty()) {
      std::string cmd = "chmod -R u+w '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
      if (std::system(cmd.c_str()) != 0) {}
    }
    unsetenv("DOS_DRIVES");
    dos::reset_drives();
  }
  const std::string& root() const { return root_; }
  std::string host(const std::string& rel) const { return root_ + "/" + rel; }

  // Host-side helpers (not through the layer).
  void write(const std::string& rel, const std::string& data) const {
    FILE* f = std::fopen(host(rel).c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
  }
  std::string read(const std::string& rel) const {
    std::string out;
    FILE* f = std::fopen(host(rel).c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  void mkdir_host(const std::string& rel) const { ::mkdir(host(rel).c_str(), 0777); }
  bool exists(const std::string& rel) const {
    struct stat st{};
    return lstat(host(rel).c_str(), &st) == 0;
  }

 private:
  std::string root_;
  std::string old_cwd_;
};

// A file's bytes read through the layer ("<open failed>" when it cannot
// be opened).
inline std::string read_all(const std::string& dos_path) {
  dos::Handle h;
  if (dos::open_file(dos_path.c_str(), dos::OPEN_READ, &h) != dos::DOS_OK) return "<open failed>";
  std::string out;
  char buf[100];
  std::uint32_t n = 0;
  while (dos::read_file(h, buf, sizeof buf, &n) == dos::DOS_OK && n > 0) out.append(buf, n);
  (void)dos::close_file(h);
  return out;
}

}  // namespace dos_test
