// Extraction and testing with blocks decoded on several threads: files,
// dates and console text must be those of one thread, for every block size,
// password, fragment set, damage, answer, full disk and memory shortage.
#include <algorithm>

#include "tests/zok/parallel_fixture.h"

namespace update_test {
namespace {

// A scratch directory's files (contents and times), but not the archive.
std::string tree_text(const std::string& root) {
  std::string text;
  for (const auto& [path, data] : read_tree(root)) {
    if (path.rfind("arc.", 0) == 0) continue;
    text += path + " " + std::to_string(data.size()) + " " + std::to_string(file_mtime(root + "/" + path)) + "\n";
    text += data;
  }
  return text;
}

class ParallelExtract : public UpdateTest {
 protected:
  static constexpr std::uint32_t SEED = 7;
  void tree(const std::string& where) { write_mixed_tree(where, SEED); }
  Files make_archive(const std::vector<std::string>& args) { return make_mixed_archive(args, SEED); }

  struct Outcome {
    int status;
    std::string out;
    std::string files;
  };

  // Runs `args` over a copy of the archive with ZOK_THREADS=threads; the
  // tree is put beside it first when `conflicts` is set (every file is
  // then asked about).
  Outcome run(const std::vector<std::pair<std::string, std::string>>& archive, const std::vector<std::string>& args,
              const std::string& threads, const RunOptions& options, bool conflicts) {
    std::string where = make_scratch();
    for (const auto& [name, data] : archive) write_file(where + "/" + name, data);
    if (conflicts) tree(where + "/out");
    RunOptions o = options;
    o.env.push_back("ZOK_THREADS=" + threads);
    RunResult r = run_zok(where, args, o);
    Outcome got{r.status, r.out, tree_text(where)};
    remove_tree(where);
    return got;
  }
};

// Flips one stored byte in the middle of block k.
std::string flip_in_block(const std::string& file, const ViewBlock& b) {
  std::string damaged = file;
  damaged[b.offset + b.stored / 2] = static_cast<char>(damaged[b.offset + b.stored / 2] ^ 0x41);
  return damaged;
}

TEST_F(ParallelExtract, FilesAndTextAreThoseOfOneThread) {
  struct Archive {
    const char* name;
    std::vector<std::string> args;
  } archives[] = {
      {"/u1", {"a", "/r", "ARC"}},
      {"/u2", {"a", "/r", "/u2", "ARC"}},
      {"/u3", {"a", "/r", "/u3", "ARC"}},
      {"/u2 with a password", {"a", "/r", "/u2", "/g=SECRET", "ARC"}},
      {"/u2 in fragments of 100 KB", {"a", "/r", "/u2", "/f100", "/y", "ARC"}},
      {"/u3 in fragments of 50 KB", {"a", "/r", "/u3", "/f50", "/y", "ARC"}},
  };
  struct Run {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> env;
    bool conflicts;
  } runs[] = {
      {"x", {"x", "ARC", "OUT\\"}, "", {}, false},
      {"e", {"e", "ARC", "OUT\\"}, "", {}, false},
      {"x of some members", {"x", "ARC", "OUT\\", "F1?.*", "F3*.TXT"}, "", {}, false},
      {"t", {"t", "ARC"}, "", {}, false},
      {"x over existing files, answered", {"x", "ARC", "OUT\\"}, "ДНДННДНДДДНННДДН", {}, true},
      {"x with a wrong password", {"x", "/gWRONG", "ARC", "OUT\\"}, "", {}, false},
      {"x onto a full disk", {"x", "ARC", "OUT\\"}, "", {"DOS_FAULTS=write-short-after=300000"}, false},
      {"x with the 5th write failing", {"x", "ARC", "OUT\\"}, "", {"DOS_FAULTS=write-fail=5"}, false},
      {"x in 400 KB of memory", {"x", "ARC", "OUT\\"}, "", {"DOS_MEMORY=400K"}, false},
      {"x in 2 MB of memory", {"x", "ARC", "OUT\\"}, "", {"DOS_MEMORY=2M"}, false},
  };
  for (const Archive& a : archives) {
    auto archive = make_archive(a.args);
    ASSERT_FALSE(archive.empty()) << a.name;
    const bool enciphered = std::string(a.name).find("password") != std::string::npos;
    const bool fragments = std::string(a.name).find("fragments") != std::string::npos;
    for (const Run& r : runs) {
      std::vector<std::string> args = r.args;
      // The archive's own password, unless the run gives a wrong one.
      if (enciphered && std::string(r.name).find("password") == std::string::npos) args.insert(args.begin() + 1, "/gSECRET");
      // The next fragments are read without a question.
      if (fragments) args.insert(args.begin() + 1, "/y");
      RunOptions o;
      o.input = r.input;
      o.env = r.env;
      Outcome one = run(archive, args, "1", o, r.conflicts);
      Outcome four = run(archive, args, "4", o, r.conflicts);
      const std::string what = std::string(a.name) + ", " + r.name;
      EXPECT_EQ(one.status, four.status) << what;
      EXPECT_EQ(one.out, four.out) << what;
      EXPECT_TRUE(one.files == four.files) << what << ": the files differ";
      if (r.args[0] == "x" && r.env.empty() && !r.conflicts && std::string(r.name).find("password") == std::string::npos) {
        EXPECT_EQ(one.status, 0) << what << "\n" << one.out;
      }
    }
  }
}

TEST_F(ParallelExtract, DamagedBlockGivesTheSameMessagesAndEarlierFiles) {
  auto archive = make_archive({"a", "/r", "/u2", "ARC"});
  ASSERT_EQ(archive.size(), 1u);
  std::string where = make_scratch();
  write_file(where + "/arc.zok", archive[0].second);
  ArchiveView v = read_archive(where + "/arc.zok");
  remove_tree(where);
  ASSERT_TRUE(v.ok) << v.error;
  ASSERT_GT(v.blocks.size(), 6u);
  const std::size_t ks[] = {0, 1, v.blocks.size() / 2, v.blocks.size() - 1};
  for (std::size_t k : ks) {
    // A flipped byte (the sum no longer matches, or the stream breaks) and
    // a change that keeps the sum.
    for (int keep_sum = 0; keep_sum < 2; ++keep_sum) {
      std::string damaged = archive[0].second;
      if (keep_sum) {
        std::string scratch = make_scratch();
        std::string saved = dir;
        dir = scratch;
        write_file(dir + "/arc.zok", damaged);
        (void)damage_keeping_sum("arc.zok", v.blocks[k], 0.3);
        damaged = read_file(dir + "/arc.zok");
        dir = saved;
        remove_tree(scratch);
      } else {
        damaged = flip_in_block(damaged, v.blocks[k]);
      }
      std::vector<std::pair<std::string, std::string>> files = {{"arc.zok", damaged}};
      for (const char* command : {"x", "t"}) {
        Outcome one = run(files, {command, "ARC", "OUT\\"}, "1", {}, false);
        Outcome four = run(files, {command, "ARC", "OUT\\"}, "4", {}, false);
        const std::string what = std::string(command) + ", block " + std::to_string(k) + (keep_sum ? ", sum kept" : "");
        if (!keep_sum) {
          EXPECT_NE(one.status, 0) << what << ": the damage went unnoticed\n" << one.out;
        }
        EXPECT_EQ(one.status, four.status) << what;
        EXPECT_EQ(one.out, four.out) << what;
        EXPECT_TRUE(one.files == four.files) << what << ": the files differ";
      }
    }
  }
}

}  // namespace
}  // namespace update_test
