// The scratch directory (drive C:) in which the update tests run zok.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zok/update/archive_view.h"
#include "tests/zok/update/zok_process.h"

namespace update_test {

// An even second, so that DOS times keep it exactly.
constexpr long long BASE_TIME = 1600000000;

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zok_binary_exists()) GTEST_SKIP() << "zok executable not built: " << zok_binary();
    dir = make_scratch();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    if (!dir.empty()) remove_tree(dir);
  }

  void put(const std::string& name, const std::string& data, long long mtime = BASE_TIME) {
    write_file(dir + "/" + name, data, mtime);
  }
  RunResult zok(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_zok(dir, args, options);
  }
  // Runs zok and expects exit status 0.
  void ok(const std::vector<std::string>& args, const RunOptions& options = {}) {
    RunResult r = zok(args, options);
    ASSERT_EQ(r.status, 0) << join(args) << "\n" << r.out;
  }
  ArchiveView view(const std::string& host_name = "arc.zok", const std::string& password = "") {
    ArchiveView v = read_archive(dir + "/" + host_name, password);
    EXPECT_TRUE(v.ok) << host_name << ": " << v.error;
    return v;
  }
  // Changes two stored bytes of a block so that its sum stays the same:
  // only a copy that never decodes the block carries the change unnoticed.
  // `at` (0 to 1) says where in the block: it must fall into compressed
  // text, as a stored stretch of random data comes out the same either way.
  // Returns the damaged stored bytes.
  std::string damage_keeping_sum(const std::string& host_name, const ViewBlock& b, double at = 0.9) {
    std::string file = read_file(dir + "/" + host_name);
    for (std::uint32_t p = b.offset + static_cast<std::uint32_t>(b.stored * at); p + 1 < b.offset + b.stored; ++p) {
      unsigned char x = static_cast<unsigned char>(file[p]), y = static_cast<unsigned char>(file[p + 1]);
      if (x == 255 || y == 0 || x + 1 == y) continue;
      file[p] = static_cast<char>(x + 1);
      file[p + 1] = static_cast<char>(y - 1);
      write_file(dir + "/" + host_name, file);
      return file.substr(b.offset, b.stored);
    }
    ADD_FAILURE() << "no byte pair to change";
    return {};
  }
  static std::string join(const std::vector<std::string>& args) {
    std::string s = "zok";
    for (const std::string& a : args) s += " " + a;
    return s;
  }

  std::string dir;
};

}  // namespace update_test
