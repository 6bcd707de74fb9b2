// Robustness of the update: whatever write fails, whenever the disk fills
// up and wherever Ctrl-Break comes, the old archive stays byte for byte as
// it was and the unfinished output file is gone.
#include <cstdio>
#include <sys/stat.h>

#include <map>

#include "tests/zok/update/update_test_fixture.h"

namespace update_test {
namespace {

class UpdateFaults : public UpdateTest {
 protected:
  // A multi-block archive (1 KiB blocks) plus files to add and replace.
  void make_scene() {
    for (int i = 0; i < 8; ++i) put("m" + std::to_string(i) + ".txt", make_bytes(40 + i, 1500 + 900 * i, true));
    put("r.bin", make_bytes(50, 6000, false));
    RunResult r = zok({"a", "ARC", "/u3"});
    ASSERT_EQ(r.status, 0) << r.out;
    ArchiveView v = view();
    ASSERT_GT(v.blocks.size(), 4u);
    put("m3.txt", make_bytes(60, 5000, true), BASE_TIME + 100);  // newer: replaced
    put("n1.dat", make_bytes(61, 7000, false));
    put("n2.dat", make_bytes(62, 3000, true));
    saved_archive = read_file(dir + "/arc.zok");
    saved_tree = read_tree(dir);
  }

  // After a run that did not finish: the tree is as before.
  void expect_untouched(const std::string& what) {
    EXPECT_TRUE(read_file(dir + "/arc.zok") == saved_archive) << what << ": the old archive changed";
    std::map<std::string, std::string> now = read_tree(dir);
    for (const auto& [name, data] : now) {
      EXPECT_EQ(saved_tree.count(name), 1u) << what << ": left behind " << name;
    }
    EXPECT_EQ(now.size(), saved_tree.size()) << what;
  }

  // After a run that finished: a valid archive with every file.
  void expect_complete(const std::string& what) {
    ArchiveView v = read_archive(dir + "/arc.zok");
    ASSERT_TRUE(v.ok) << what << ": " << v.error;
    EXPECT_EQ(v.records.size(), 11u) << what;
    const ViewRecord* m3 = v.find("M3.TXT");
    ASSERT_NE(m3, nullptr) << what;
    EXPECT_TRUE(m3->data == read_file(dir + "/m3.txt")) << what;
  }

  RunResult update_with(const std::string& faults) {
    RunOptions o;
    o.env = {"DOS_FAULTS=" + faults};
    return zok({"u", "ARC", "*.*"}, o);
  }

  std::string saved_archive;
  std::map<std::string, std::string> saved_tree;
};

TEST_F(UpdateFaults, EveryFailedWriteLeavesTheOldArchive) {
  make_scene();
  int n = 1;
  for (; n < 2000; ++n) {
    RunResult r = update_with("write-fail=" + std::to_string(n));
    if (r.status == 0) break;
    SCOPED_TRACE("write-fail=" + std::to_string(n));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(contains(r.out, "Ошибка ввода-вывода")) << r.out;
    expect_untouched("write-fail=" + std::to_string(n));
    if (HasFailure()) return;
  }
  EXPECT_GT(n, 3);  // the sweep went through real writes
  expect_complete("after the sweep");
}

TEST_F(UpdateFaults, FullDiskAtAnyByteLeavesTheOldArchive) {
  make_scene();
  const std::uint32_t size = static_cast<std::uint32_t>(saved_archive.size());
  const std::uint32_t step = size / 60 + 1;
  bool finished = false;
  for (std::uint32_t bytes = 0; bytes < size * 3 && !finished; bytes += step) {
    std::string plan = "write-short-after=" + std::to_string(bytes);
    RunResult r = update_with(plan);
    if (r.status == 0) {
      finished = true;
      expect_complete(plan);
      break;
    }
    SCOPED_TRACE(plan);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(contains(r.out, "Диск C переполнен") || contains(r.out, "Ошибка ввода-вывода")) << r.out;
    expect_untouched(plan);
    if (HasFailure()) return;
  }
  EXPECT_TRUE(finished);
}

TEST_F(UpdateFaults, FailedReadOfTheOldArchiveLeavesIt) {
  make_scene();
  int successes = 0;
  for (int n = 1; n < 400 && successes < 3; ++n) {
    std::string plan = "read-fail=" + std::to_string(n);
    RunResult r = update_with(plan);
    SCOPED_TRACE(plan);
    if (r.status == 0) {
      // This read was not needed for the result; start again from the old archive.
      ++successes;
      expect_complete(plan);
      write_file(dir + "/arc.zok", saved_archive);
      continue;
    }
    successes = 0;
    EXPECT_EQ(r.status, 2) << r.out;
    expect_untouched(plan);
    if (HasFailure()) return;
  }
}

// A rebuild into several fragments: a failure leaves none of the run's
// temporary fragments, finished or not, and the old archive as it was.
TEST_F(UpdateFaults, FailedWriteInAFragmentedRebuildLeavesNoTemporaryFile) {
  for (int i = 0; i < 6; ++i) put("m" + std::to_string(i) + ".txt", make_bytes(110 + i, 9000, i % 2 == 0));
  ok({"a", "ARC", "/u3"});
  saved_archive = read_file(dir + "/arc.zok");
  saved_tree = read_tree(dir);
  bool finished = false;
  int later_fragment_failures = 0;
  for (int n = 1; n < 3000 && !finished; ++n) {
    std::string plan = "write-fail=" + std::to_string(n);
    RunOptions o;
    o.env = {"DOS_FAULTS=" + plan};
    RunResult r = zok({"y", "ARC", "/f10", "/y"}, o);
    SCOPED_TRACE(plan);
    if (r.status == 0) {
      finished = true;
      break;
    }
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(read_file(dir + "/arc.zok") == saved_archive);
    for (const auto& [name, data] : read_tree(dir)) {
      EXPECT_EQ(saved_tree.count(name), 1u) << "left behind " << name;
    }
    if (contains(r.out, "ZOKT0000.001")) ++later_fragment_failures;
    if (HasFailure()) return;
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(later_fragment_failures, 0);  // the sweep reached the later fragments
}

// A file that cannot be opened when its turn comes ends the run (message
// 3); so does an output file that cannot be created.
TEST_F(UpdateFaults, FailedOpenOrCreateLeavesTheOldArchive) {
  make_scene();
  for (const char* kind : {"open-fail=", "create-fail="}) {
    for (int n = 1; n < 40; ++n) {
      std::string plan = kind + std::to_string(n);
      RunResult r = update_with(plan);
      SCOPED_TRACE(plan);
      if (r.status == 0) {
        expect_complete(plan);
        write_file(dir + "/arc.zok", saved_archive);
        break;
      }
      EXPECT_EQ(r.status, 2) << r.out;
      expect_untouched(plan);
      if (HasFailure()) return;
    }
  }
}

TEST_F(UpdateFaults, CtrlBreakAnywhereLeavesTheOldArchive) {
  // Blocks of 100 KB (coded ahead on worker threads, joined before the
  // loop goes on), and one stream (searched by a job that may still run
  // when the break ends the program).
  struct Row {
    const char* name;
    std::vector<std::string> make;
    std::vector<std::string> env;
    std::size_t file_bytes;
  } rows[] = {
      {"/u2", {"a", "ARC", "/u2"}, {}, 300000},
      // Rounds of several megabytes, so that breaks land while a job runs.
      {"/u1 on 4 threads", {"a", "ARC"}, {"ZOK_THREADS=4"}, 2000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Enough data that a break at a few milliseconds lands inside the work.
    for (int i = 0; i < 8; ++i) put("m" + std::to_string(i) + ".txt", make_bytes(70 + i, row.file_bytes, true));
    RunOptions make;
    make.env = row.env;
    ok(row.make, make);
    for (int i = 0; i < 8; ++i) put("m" + std::to_string(i) + ".txt", make_bytes(80 + i, row.file_bytes, true), BASE_TIME + 50);
    saved_archive = read_file(dir + "/arc.zok");
    saved_tree = read_tree(dir);
    int broke = 0;
    for (int ms : {0, 2, 5, 10, 20, 40, 80, 160, 250, 400}) {
      RunOptions o;
      o.env = row.env;
      o.break_after_ms = ms;
      RunResult r = zok({"u", "ARC", "/m1"}, o);
      SCOPED_TRACE("break after " + std::to_string(ms) + " ms");
      if (r.status == 0) {
        // Too late: the update ran to its end. Start again from the saved state.
        ArchiveView v = view();
        EXPECT_EQ(v.method_number(), 1);
        write_file(dir + "/arc.zok", saved_archive);
        continue;
      }
      // 130: the signal came before the program had set up its handler.
      if (r.status != 130) ++broke;
      EXPECT_TRUE(r.status == 2 || r.status == 130) << r.status << "\n" << r.out;
      expect_untouched("break after " + std::to_string(ms) + " ms");
      if (HasFailure()) return;
    }
    EXPECT_GT(broke, 0);
    std::remove((dir + "/arc.zok").c_str());
  }
}

TEST_F(UpdateFaults, CtrlBreakAtTheFragmentQuestionKeepsTheFinishedFragment) {
  put("big.bin", make_bytes(90, 30000, false));
  RunOptions o;
  o.break_at = "Cоздать следующий фрагмент";  // input stays open: the question waits
  RunResult r = zok({"a", "ARC", "/f10"}, o);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(contains(r.out, "Завершение по CTRL-BREAK")) << r.out;
  ArchiveView first = view();
  EXPECT_TRUE(first.more_fragments());
  EXPECT_FALSE(file_exists(dir + "/arc.001"));
}

}  // namespace
}  // namespace update_test

namespace update_test {
namespace {

// The work directory on another drive: the finished copy is brought to the
// archive's drive before the old archive goes, so failing to copy it (disk
// full, a write error) leaves the old archive as it was.
TEST_F(UpdateTest, FailedCopyToTheArchiveDriveKeepsTheOldArchive) {
  std::string work = dir + "/work";
  ASSERT_EQ(::mkdir(work.c_str(), 0777), 0);
  std::string numbers;
  for (int i = 1; i <= 20000; ++i) numbers += std::to_string(i) + "\n";
  put("n.txt", numbers);
  ok({"a", "ARC", "N.TXT"});
  std::string saved = read_file(dir + "/arc.zok");
  put("b.txt", "more\n");
  RunOptions o;
  o.drives = "C=" + dir + ";D=" + work;
  auto expect_kept = [&](const std::string& what, const RunResult& r) {
    EXPECT_EQ(r.status, 2) << what << "\n" << r.out;
    EXPECT_TRUE(read_file(dir + "/arc.zok") == saved) << what << ": the old archive changed";
    EXPECT_TRUE(temporary_copies(dir).empty()) << what;
  };
  // The copy is written after the archive copy in the work directory: the
  // disk fills up during the copy.
  o.env = {"DOS_FAULTS=write-short-after=" + std::to_string(saved.size() + saved.size() / 2)};
  expect_kept("disk full while copying", zok({"a", "ARC", "/wD:", "B.TXT"}, o));
  int n = 1;
  for (; n < 100; ++n) {
    o.env = {"DOS_FAULTS=write-fail=" + std::to_string(n)};
    RunResult r = zok({"a", "ARC", "/wD:", "B.TXT"}, o);
    if (r.status == 0) break;
    expect_kept("write-fail=" + std::to_string(n), r);
    if (HasFailure()) return;
  }
  EXPECT_GT(n, 3);
  ArchiveView v = view();
  ASSERT_NE(v.find("B.TXT"), nullptr);
  EXPECT_TRUE(temporary_copies(work).empty());
  EXPECT_TRUE(temporary_copies(dir).empty());
}

}  // namespace
}  // namespace update_test
