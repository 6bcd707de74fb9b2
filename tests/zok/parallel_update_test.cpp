// Updates whose old blocks are decoded on several threads: the archive's
// bytes, the console text and the status must be those of one thread, for
// every rewrite, deletion, replacement, password, fragment set, damage,
// full disk and memory shortage.
#include <algorithm>

#include "tests/zok/parallel_fixture.h"

namespace update_test {
namespace {

// Every file of a scratch directory with its time, archives included
// (their clock fields and file times left out).
std::string all_files_text(const std::string& root) {
  std::string text;
  for (const auto& [path, data] : read_tree(root)) {
    const bool archive = path.rfind("arc.", 0) == 0;
    text += path + " " + std::to_string(data.size());
    if (!archive) text += " " + std::to_string(file_mtime(root + "/" + path));
    text += "\n";
    text += archive ? without_clock(data) : data;
  }
  return text;
}

class ParallelUpdate : public UpdateTest {
 protected:
  static constexpr std::uint32_t SEED = 11;
  void tree(const std::string& where) { write_mixed_tree(where, SEED); }

  // A member in the middle of the tree, changed and newer than its copy.
  void change_member(const std::string& where) {
    write_file(where + "/one/f13.txt", make_bytes(99, 20000, true), BASE_TIME + 1000);
  }

  Files make_archive(const std::vector<std::string>& args) { return make_mixed_archive(args, SEED); }

  struct Outcome {
    int status;
    std::string out;
    std::string files;
  };

  // Runs `args` over a copy of the archive with ZOK_THREADS=threads, with
  // the tree beside it (changed in one member when `changed`). The same
  // directory name for both runs: the console shows the archive's path.
  Outcome run(const Files& archive, const std::vector<std::string>& args, const std::string& threads,
              const RunOptions& options, bool changed) {
    std::string where = make_scratch() + "/run";
    // The other fragments beside the tree are files an update may add: their
    // times are fixed too.
    for (const auto& [name, data] : archive) write_file(where + "/" + name, data, BASE_TIME);
    tree(where);
    if (changed) change_member(where);
    RunOptions o = options;
    o.env.push_back("ZOK_THREADS=" + threads);
    RunResult r = run_zok(where, args, o);
    Outcome got{r.status, r.out, all_files_text(where)};
    remove_tree(where.substr(0, where.size() - 4));
    return got;
  }

  void expect_same(const Files& archive, const std::vector<std::string>& args, const RunOptions& options,
                   bool changed, const std::string& what, bool must_succeed) {
    Outcome one = run(archive, args, "1", options, changed);
    Outcome four = run(archive, args, "4", options, changed);
    EXPECT_EQ(one.status, four.status) << what;
    EXPECT_EQ(one.out, four.out) << what;
    EXPECT_TRUE(one.files == four.files) << what << ": the archive or the files differ";
    if (must_succeed) {
      EXPECT_EQ(one.status, 0) << what << "\n" << one.out;
    }
  }
};

TEST_F(ParallelUpdate, ArchiveAndTextAreThoseOfOneThread) {
  struct Archive {
    const char* name;
    std::vector<std::string> args;
    const char* password;  // "" when none
  } archives[] = {
      {"/u2", {"a", "/r", "/u2", "ARC"}, ""},
      {"/u3", {"a", "/r", "/u3", "ARC"}, ""},
      {"/u2 /m3", {"a", "/r", "/u2", "/m3", "ARC"}, ""},
      {"/u2 with a password", {"a", "/r", "/u2", "/g=SECRET", "ARC"}, "SECRET"},
      {"/u2 in fragments of 300 KB", {"a", "/r", "/u2", "/f300", "/y", "ARC"}, ""},
  };
  struct Run {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool changed;        // a member of the tree is newer than its copy
    bool must_succeed;
  } runs[] = {
      {"y /m1", {"y", "/m1", "ARC"}, {}, false, true},
      {"y /m3", {"y", "/m3", "ARC"}, {}, false, true},
      {"y /u3", {"y", "/u3", "ARC"}, {}, false, true},
      {"y /u1", {"y", "/u1", "ARC"}, {}, false, true},
      {"y /g=NEW", {"y", "/g=NEW", "ARC"}, {}, false, true},
      {"y /m1 /g=NEW", {"y", "/m1", "/g=NEW", "ARC"}, {}, false, true},
      {"d of a member in the middle", {"d", "ARC", "ONE\\F13.TXT"}, {}, false, true},
      {"d of several members", {"d", "ARC", "ONE\\F1?.*", "TWO\\F2*.BIN"}, {}, false, true},
      {"u replacing a member", {"u", "ARC"}, {}, true, true},
      {"f replacing a member", {"f", "ARC"}, {}, true, true},
      {"a /m1 replacing a member", {"a", "/m1", "/r", "ARC"}, {}, true, true},
      {"y /m1 onto a full disk", {"y", "/m1", "ARC"}, {"DOS_FAULTS=write-short-after=300000"}, false, false},
      {"d with the 5th write failing", {"d", "ARC", "ONE\\F13.TXT"}, {"DOS_FAULTS=write-fail=5"}, false, false},
      {"y /m1 in 400 KB of memory", {"y", "/m1", "ARC"}, {"DOS_MEMORY=400K"}, false, false},
      {"y /m1 in 2 MB of memory", {"y", "/m1", "ARC"}, {"DOS_MEMORY=2M"}, false, false},
  };
  for (const Archive& a : archives) {
    Files archive = make_archive(a.args);
    ASSERT_FALSE(archive.empty()) << a.name;
    const bool fragments = std::string(a.name).find("fragments") != std::string::npos;
    for (const Run& r : runs) {
      std::vector<std::string> args = r.args;
      // The archive's own password, as the old one where a new one is given.
      if (a.password[0] != 0) {
        auto given = std::find(args.begin(), args.end(), "/g=NEW");
        if (given != args.end()) {
          *given = std::string("/g") + a.password + "=NEW";
        } else {
          args.insert(args.begin() + 1, std::string("/g") + a.password);
        }
      }
      if (fragments) args.insert(args.begin() + 1, "/y");
      RunOptions o;
      o.env = r.env;
      // A fragment's update names members of other fragments too (status 1).
      expect_same(archive, args, o, r.changed, std::string(a.name) + ", " + r.name, r.must_succeed && !fragments);
    }
  }
}

// Flips one stored byte in the middle of a block.
std::string flip_in_block(const std::string& file, const ViewBlock& b) {
  std::string damaged = file;
  damaged[b.offset + b.stored / 2] = static_cast<char>(damaged[b.offset + b.stored / 2] ^ 0x41);
  return damaged;
}

TEST_F(ParallelUpdate, DamagedOldBlockGivesTheSameMessagesAndArchive) {
  Files archive = make_archive({"a", "/r", "/u2", "ARC"});
  ASSERT_EQ(archive.size(), 1u);
  write_file(dir + "/arc.zok", archive[0].second);
  ArchiveView v = read_archive(dir + "/arc.zok");
  ASSERT_TRUE(v.ok) << v.error;
  ASSERT_GT(v.blocks.size(), 6u);
  const std::size_t ks[] = {0, 1, v.blocks.size() / 2, v.blocks.size() - 1};
  for (std::size_t k : ks) {
    // A flipped byte (the sum no longer matches, or the stream breaks) and
    // a change that keeps the sum.
    for (int keep_sum = 0; keep_sum < 2; ++keep_sum) {
      write_file(dir + "/arc.zok", archive[0].second);
      if (keep_sum) {
        (void)damage_keeping_sum("arc.zok", v.blocks[k], 0.3);
      } else {
        write_file(dir + "/arc.zok", flip_in_block(archive[0].second, v.blocks[k]));
      }
      Files damaged = {{"arc.zok", read_file(dir + "/arc.zok")}};
      struct {
        const char* name;
        std::vector<std::string> args;
        bool changed;
      } commands[] = {
          {"y /m1", {"y", "/m1", "ARC"}, false},
          {"d", {"d", "ARC", "ONE\\F13.TXT"}, false},
          {"u", {"u", "ARC"}, true},
      };
      for (const auto& c : commands) {
        const std::string what =
            std::string(c.name) + ", block " + std::to_string(k) + (keep_sum ? ", sum kept" : "");
        // Answers for the pause that follows a bad sum.
        RunOptions o;
        o.input = "\n\n\n";
        expect_same(damaged, c.args, o, c.changed, what, false);
      }
    }
  }
}

}  // namespace
}  // namespace update_test
