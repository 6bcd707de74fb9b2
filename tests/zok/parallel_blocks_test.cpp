// Blocks compressed on several threads: the archive must be the one a single
// thread writes, for every block size, method, password, fragment split and
// memory shortage.
#include <algorithm>

#include "tests/zok/parallel_fixture.h"

namespace update_test {
namespace {

class ParallelBlocks : public UpdateTest {
 protected:
  // Text and binary files of many sizes, some empty, some above 100 KB,
  // in two folders.
  void tree() {
    std::uint32_t seed = 1;
    for (int i = 0; i < 60; ++i) {
      std::size_t n = (i % 7 == 0) ? 0 : (i % 11 == 0) ? 150000 + 977 * i : 300 + 1733 * (i % 23);
      std::string folder = i % 2 ? "one" : "two";
      put(folder + "/f" + std::to_string(i) + (i % 3 ? ".txt" : ".bin"), make_bytes(seed++, n, i % 3 != 0));
    }
    if (large) {
      // Blocks of their own whose match search is split into parts.
      put("big/text.txt", make_bytes(900, 2600000, true));
      put("big/data.bin", make_bytes(901, 2200000, false));
      std::string runs = make_bytes(902, 300000, true) + std::string(1500000, 'z') + make_bytes(903, 800000, true);
      put("big/runs.txt", runs);
    }
  }
  bool large = false;

  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool twice;  // run again after more files came
  };
  // The archive files on 4 threads must be those of one thread.
  void expect_one_thread_archive(const Row& row) {
    auto one = archive(row.args, "1", row.env, row.twice);
    auto four = archive(row.args, "4", row.env, row.twice);
    ASSERT_FALSE(one.empty()) << row.name;
    ASSERT_EQ(one.size(), four.size()) << row.name;
    for (std::size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(one[i].first, four[i].first) << row.name;
      EXPECT_TRUE(one[i].second == four[i].second) << row.name << ": " << one[i].first << " differs";
    }
  }
  // Runs `args` with ZOK_THREADS=threads in a fresh copy of the tree and
  // returns the archive files, by name, without their clock fields.
  std::vector<std::pair<std::string, std::string>> archive(const std::vector<std::string>& args,
                                                           const std::string& threads,
                                                           const std::vector<std::string>& env,
                                                           bool twice) {
    std::string saved = dir;
    dir = make_scratch();
    tree();
    RunOptions o;
    o.env = env;
    o.env.push_back("ZOK_THREADS=" + threads);
    ok(args, o);
    if (twice) {
      // A second run adds to the archive: the old blocks are copied, then
      // the new files follow.
      for (int i = 0; i < 20; ++i) put("three/g" + std::to_string(i) + ".txt", make_bytes(500 + i, 9000 + 4099 * i, true));
      ok(args, o);
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& n : archive_files(dir)) files.push_back({n, without_clock(read_file(dir + "/" + n))});
    remove_tree(dir);
    dir = saved;
    return files;
  }
};

TEST_F(ParallelBlocks, ArchiveIsTheOneOneThreadWrites) {
  const Row rows[] = {
      {"/u2", {"a", "/r", "/u2", "ARC"}, {}, false},
      {"/u3", {"a", "/r", "/u3", "ARC"}, {}, false},
      {"/u2 /m1", {"a", "/r", "/u2", "/m1", "ARC"}, {}, false},
      {"/u2 /m3", {"a", "/r", "/u2", "/m3", "ARC"}, {}, false},
      {"/u2 with a password", {"a", "/r", "/u2", "/g=SECRET", "ARC"}, {}, false},
      {"/u2 in fragments of 100 KB", {"a", "/r", "/u2", "/f100", "/y", "ARC"}, {}, false},
      {"/u3 in fragments of 50 KB", {"a", "/r", "/u3", "/f50", "/y", "ARC"}, {}, false},
      {"/u2, then more files", {"a", "/r", "/u2", "ARC"}, {}, true},
      {"/u2 in 400 KB of memory", {"a", "/r", "/u2", "ARC"}, {"DOS_MEMORY=400K"}, false},
      {"/u2 in 1 MB of memory", {"a", "/r", "/u2", "ARC"}, {"DOS_MEMORY=1M"}, false},
      // Enough to read a few blocks ahead beside the live path, not all.
      {"/u2 in 3 MB of memory", {"a", "/r", "/u2", "ARC"}, {"DOS_MEMORY=3M"}, false},
  };
  for (const Row& row : rows) expect_one_thread_archive(row);
}

TEST_F(ParallelBlocks, LargeFilesGiveTheOneThreadArchive) {
  large = true;
  const Row rows[] = {
      // One stream (/u1), searched on every core as it is read ahead.
      {"/u1", {"a", "/r", "ARC"}, {}, false},
      {"/u1 /m1 with a password", {"a", "/r", "/m1", "/g=SECRET", "ARC"}, {}, false},
      {"/u1, then more files (the old stream is coded again)", {"a", "/r", "ARC"}, {}, true},
      {"/u1 in 3 MB of memory", {"a", "/r", "ARC"}, {"DOS_MEMORY=3M"}, false},
      {"/u1 in fragments of 1000 KB", {"a", "/r", "/f1000", "/y", "ARC"}, {}, false},
      {"/u2", {"a", "/r", "/u2", "ARC"}, {}, false},
      {"/u2 /m1", {"a", "/r", "/u2", "/m1", "ARC"}, {}, false},
      {"/u3 /m3 with a password", {"a", "/r", "/u3", "/m3", "/g=SECRET", "ARC"}, {}, false},
      {"/u2 with a password", {"a", "/r", "/u2", "/g=SECRET", "ARC"}, {}, false},
      {"/u2 in fragments of 1000 KB", {"a", "/r", "/u2", "/f1000", "/y", "ARC"}, {}, false},
      {"/u2 in 12 MB of memory", {"a", "/r", "/u2", "ARC"}, {"DOS_MEMORY=12M"}, false},
  };
  for (const Row& row : rows) expect_one_thread_archive(row);
}

TEST_F(ParallelBlocks, ArchiveOfManyThreadsExtractsToTheTree) {
  large = true;
  tree();
  RunOptions o;
  o.env = {"ZOK_THREADS=8"};
  ok({"a", "/r", "/u2", "ARC"}, o);
  ArchiveView v = view();
  ASSERT_TRUE(v.ok);
  EXPECT_GT(v.blocks.size(), 3u);
  std::map<std::string, std::string> files = read_tree(dir);
  for (const ViewRecord& r : v.records) {
    std::string host = r.path;
    std::transform(host.begin(), host.end(), host.begin(), [](char c) { return c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    ASSERT_TRUE(files.count(host)) << host;
    EXPECT_TRUE(r.data == files[host]) << host;
  }
}

}  // namespace
}  // namespace update_test
