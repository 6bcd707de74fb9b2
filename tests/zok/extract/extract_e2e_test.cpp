// End-to-end: the built zok archives, tests and extracts real trees.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/zok/extract/run_zok.h"

namespace zok_test {
namespace {

constexpr long long BASE_TIME = 1600000000;  // an even second

class ZokE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zok_binary_exists()) GTEST_SKIP() << "zok executable not built: " << zok_binary();
    dir = make_scratch();
    ASSERT_FALSE(dir.empty());
    src = dir + "/src";
  }
  void TearDown() override { remove_tree(dir); }

  // A tree with text, binary, empty, nested and read-only files.
  void make_source_tree() {
    write_file(src + "/a.txt", random_bytes(1, 5000, true), BASE_TIME);
    write_file(src + "/b.bin", random_bytes(2, 70000, false), BASE_TIME + 2);
    write_file(src + "/empty.dat", "", BASE_TIME + 4);
    write_file(src + "/sub/c.txt", random_bytes(3, 120000, true), BASE_TIME + 6);
    write_file(src + "/sub/deep/d.bin", random_bytes(4, 3000, false), BASE_TIME + 8, true);
    write_file(src + "/sub/deep/e.txt", random_bytes(5, 40000, true), BASE_TIME + 10);
  }

  RunResult zok(const std::string& cwd, const std::vector<std::string>& args,
                const std::string& input = "") {
    return run_zok(cwd, args, input);
  }

  std::string dir, src;
};

// Same files, contents, times and read-only bits (directories by name).
void expect_same_tree(const std::string& want_root, const std::string& got_root,
                      const std::string& what) {
  std::vector<TreeFile> want = read_tree(want_root), got = read_tree(got_root);
  ASSERT_EQ(want.size(), got.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].path, got[i].path) << what;
    EXPECT_EQ(want[i].is_dir, got[i].is_dir) << what << " " << want[i].path;
    if (want[i].is_dir) continue;
    EXPECT_TRUE(want[i].data == got[i].data) << what << " " << want[i].path;
    EXPECT_EQ(want[i].mtime, got[i].mtime) << what << " " << want[i].path;
    EXPECT_EQ(want[i].read_only, got[i].read_only) << what << " " << want[i].path;
  }
}

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s) {
    if (c == ' ') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// Runs zok with `arguments` on a terminal (script(1)) in `cwd`, C: mapped
// there, and returns the overall shares its progress line showed, in order.
std::vector<int> progress_totals(const std::string& cwd, const std::string& arguments,
                                 std::string* out) {
  std::string cmd = "cd '" + cwd + "' && LANG=C.UTF-8 LC_ALL=C.UTF-8 DOS_DRIVES=C=. script -q -c \"" +
                    zok_binary() + " " + arguments + "\" /dev/null </dev/null";
  if (std::FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    pclose(p);
  }
  std::vector<int> totals;
  const std::string label = "Всего: ";
  for (std::size_t at = out->find(label); at != std::string::npos; at = out->find(label, at + 1))
    totals.push_back(std::atoi(out->c_str() + at + label.size()));
  return totals;
}

TEST_F(ZokE2E, RoundTripsEveryMethodBlockSizePasswordAndFragments) {
  make_source_tree();
  struct Case {
    const char* add;      // switches for A
    const char* extract;  // switches for X
  } cases[] = {
      {"", ""},
      {"/m1", ""},
      {"/m3", ""},
      {"/m4", ""},
      {"/u2", ""},
      {"/m3 /u3", ""},
      {"/m1 /u3", ""},
      {"/gSecret", "/gSecret"},
      {"/m4 /gSecret", "/gSecret"},
      {"/f10 /y", "/y"},
      {"/m4 /f10 /y", "/y"},
      {"/u2 /f10 /y /gLongPassword1234567890abcdefXYZ", "/y /gLongPassword1234567890abcdefXYZ"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string arch = "R" + std::to_string(n);
    std::string out = "o" + std::to_string(n);  // created in lower case
    ++n;
    std::vector<std::string> add = {"a", "/r"};
    for (const std::string& w : split_words(c.add)) add.push_back(w);
    add.push_back("..\\" + arch);
    RunResult r = zok(src, add);
    ASSERT_EQ(r.status, 0) << c.add << "\n" << r.out;
    std::vector<std::string> x = {"x"};
    for (const std::string& w : split_words(c.extract)) x.push_back(w);
    x.push_back(arch);
    x.push_back(out + "\\");
    r = zok(dir, x);
    ASSERT_EQ(r.status, 0) << c.add << "\n" << r.out;
    expect_same_tree(src, dir + "/" + out, c.add);
    std::vector<std::string> t = {"t"};
    for (const std::string& w : split_words(c.extract)) t.push_back(w);
    t.push_back(arch);
    r = zok(dir, t);
    EXPECT_EQ(r.status, 0) << c.add << "\n" << r.out;
    EXPECT_NE(r.out.find("0 ошибочных файлов"), std::string::npos) << c.add << "\n" << r.out;
  }
}

TEST_F(ZokE2E, UpdateFreshenDeleteAndRewriteThenExtract) {
  make_source_tree();
  ASSERT_EQ(zok(src, {"a", "/r", "..\\ARCH"}).status, 0);
  // A newer a.txt, a new file, then U; D of b.bin; Y with new options.
  write_file(src + "/a.txt", "changed\n", BASE_TIME + 100);
  write_file(src + "/new.txt", random_bytes(9, 20000, true), BASE_TIME + 102);
  RunResult r = zok(src, {"u", "/r", "..\\ARCH"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = zok(dir, {"d", "ARCH", "B.BIN"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = zok(dir, {"y", "/m3", "/u3", "/gNew", "ARCH"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = zok(dir, {"x", "/gNew", "ARCH", "OUT\\"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string want = dir + "/want";
  ASSERT_EQ(std::system(("cp -a '" + src + "' '" + want + "' && chmod u+w '" + want +
                         "/b.bin' && rm '" + want + "/b.bin'")
                            .c_str()),
            0);
  expect_same_tree(want, dir + "/out", "after U, D, Y");
}

TEST_F(ZokE2E, ExtractWithBaseDirectoryDropsStoredDirectories) {
  make_source_tree();
  ASSERT_EQ(zok(src, {"a", "/r", "..\\ARCH"}).status, 0);
  RunResult r = zok(dir, {"e", "ARCH", "FLAT\\"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* name : {"a.txt", "b.bin", "empty.dat", "c.txt", "d.bin", "e.txt"})
    EXPECT_TRUE(file_exists(dir + "/flat/" + name)) << name << "\n" << r.out;
  EXPECT_FALSE(file_exists(dir + "/flat/sub"));
  EXPECT_EQ(read_file(dir + "/flat/c.txt"), read_file(src + "/sub/c.txt"));
}

TEST_F(ZokE2E, ExtractsOneMemberOfABlock) {
  make_source_tree();
  ASSERT_EQ(zok(src, {"a", "..\\ARCH", "A.TXT", "B.BIN", "EMPTY.DAT"}).status, 0);
  struct Case {
    const char* member;
    const char* file;
  } cases[] = {{"A.TXT", "a.txt"}, {"B.BIN", "b.bin"}, {"EMPTY.DAT", "empty.dat"}};
  int n = 0;
  for (const Case& c : cases) {
    std::string out = "one" + std::to_string(n++);
    RunResult r = zok(dir, {"e", "ARCH", out + "\\", c.member});
    ASSERT_EQ(r.status, 0) << c.member << "\n" << r.out;
    std::vector<TreeFile> got = read_tree(dir + "/" + out);
    ASSERT_EQ(got.size(), 1u) << c.member;
    EXPECT_EQ(got[0].path, c.file);
    EXPECT_TRUE(got[0].data == read_file(src + "/" + c.file)) << c.member;
    EXPECT_EQ(r.out.find("контрольную сумму"), std::string::npos) << c.member << "\n" << r.out;
  }
}

TEST_F(ZokE2E, AlwaysNoAtTheOverwriteQuestionSkipsEveryConflict) {
  make_source_tree();
  ASSERT_EQ(zok(src, {"a", "..\\ARCH", "A.TXT", "B.BIN"}).status, 0);
  write_file(dir + "/out/a.txt", "mine a", BASE_TIME);
  write_file(dir + "/out/b.bin", "mine b", BASE_TIME);
  // ВН at the overwrite question, then ВН at the other-directory question:
  // the second conflict asks nothing more.
  RunResult r = zok(dir, {"e", "ARCH", "OUT\\"}, "ВНВН");
  EXPECT_EQ(read_file(dir + "/out/a.txt"), "mine a") << r.out;
  EXPECT_EQ(read_file(dir + "/out/b.bin"), "mine b") << r.out;
  EXPECT_NE(r.out.find("OUT\\A.TXT уже существует"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OUT\\B.BIN уже существует"), std::string::npos) << r.out;
  std::size_t first = r.out.find("Перезаписать?");
  EXPECT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Перезаписать?", first + 1), std::string::npos) << r.out;
}

TEST_F(ZokE2E, TestCountsEveryMemberOfABadBlock) {
  for (int i = 0; i < 10; ++i)
    write_file(src + "/f" + std::to_string(i) + ".txt", random_bytes(20 + i, 2000, true),
               BASE_TIME);
  ASSERT_EQ(zok(src, {"a", "..\\ARCH"}).status, 0);
  std::string path = dir + "/arch.zok";
  std::string bytes = read_file(path);
  ASSERT_GT(bytes.size(), 200u);
  bytes[100] = static_cast<char>(bytes[100] ^ 0x55);
  write_file(path, bytes);
  RunResult r = zok(dir, {"t", "ARCH"});
  EXPECT_NE(r.out.find("10 ошибочных файлов"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1) << r.out;
}

TEST_F(ZokE2E, TestOfAnEncipheredArchiveNeedsThePassword) {
  make_source_tree();
  ASSERT_EQ(zok(src, {"a", "/gRight", "..\\ARCH", "A.TXT"}).status, 0);
  // A wrong password is refused and asked again; the typed one then works.
  RunResult r = zok(dir, {"t", "/gWrong", "ARCH"}, "\nRight\n");
  EXPECT_NE(r.out.find("Недействительный пароль"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 ошибочных файлов"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(ZokE2E, ReadOnlyMemberIsCreatedReadOnly) {
  make_source_tree();
  ASSERT_EQ(zok(src, {"a", "/r", "..\\ARCH", "D.BIN"}).status, 0);
  RunResult r = zok(dir, {"e", "ARCH", "RO\\"});
  ASSERT_EQ(r.status, 0) << r.out;
  struct stat st {};
  ASSERT_EQ(stat((dir + "/ro/d.bin").c_str(), &st), 0) << r.out;
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

// Offsets of the pieces of `member` in the listing of `arch` (from its first
// fragment on): piece offset -> index of the fragment that holds it.
std::vector<std::pair<long, int>> piece_offsets(const std::string& listing,
                                                const std::string& member) {
  std::vector<std::pair<long, int>> pieces;
  int fragment = -1;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (line.rfind("Архив   :", 0) == 0 || line.rfind("Фрагмент:", 0) == 0) ++fragment;
    if (line.rfind(member, 0) != 0) continue;
    long offset = 0;
    if (line.size() > member.size() && line[member.size()] == '(')
      offset = std::stol(line.substr(member.size() + 1));
    pieces.push_back({offset, fragment});
  }
  return pieces;
}

// A failed extraction (write error, full disk) leaves only complete files:
// the file being written is deleted, or, when it held the pieces of earlier
// fragments, cut back to exactly those, so that going on from the fragment
// that failed finishes it.
TEST_F(ZokE2E, FailedExtractionLeavesNoUnfinishedFile) {
  write_file(src + "/big.bin", random_bytes(40, 30000, false), BASE_TIME);
  write_file(src + "/small.txt", random_bytes(41, 3000, true), BASE_TIME + 2);
  write_file(src + "/text.txt", random_bytes(42, 60000, true), BASE_TIME + 4, true);
  ASSERT_EQ(zok(src, {"a", "/f10", "/y", "..\\ARCH"}).status, 0);
  RunResult list = zok(dir, {"l", "/y", "ARCH"});
  ASSERT_GE(piece_offsets(list.out, "BIG.BIN").size(), 2u) << "big.bin must span fragments\n"
                                                           << list.out;

  int failures = 0;
  for (const char* fault : {"write-fail=", "write-short-after="}) {
    for (long n : {1L, 2L, 3L, 5L, 8L, 13L, 4000L, 9000L, 20000L, 31000L, 45000L, 70000L}) {
      std::string what = fault + std::to_string(n);
      std::string out = "out" + std::to_string(failures);
      RunResult r = run_zok(dir, {"x", "/y", "ARCH", out + "\\"}, "", "", {"DOS_FAULTS=" + what});
      if (r.status == 0) continue;
      ++failures;
      EXPECT_EQ(r.status, 2) << what << "\n" << r.out;
      for (const TreeFile& f : read_tree(dir + "/" + out)) {
        if (f.is_dir) continue;
        std::string want = read_file(src + "/" + f.path);
        struct stat st {};
        ASSERT_EQ(stat((src + "/" + f.path).c_str(), &st), 0) << what << " " << f.path;
        EXPECT_EQ(f.mtime, st.st_mtime) << what << " " << f.path;
        if (f.data == want) continue;
        // Only a split file may be cut, and only to the start of one of its
        // pieces (never to nothing: then it is not left at all).
        std::string member = f.path;
        for (char& c : member) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::vector<std::pair<long, int>> pieces = piece_offsets(list.out, member);
        auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const auto& p) {
          return p.first == static_cast<long>(f.data.size()) && p.first != 0;
        });
        ASSERT_NE(piece, pieces.end()) << what << ": " << f.path << " left unfinished with "
                                       << f.data.size() << " bytes\n" << r.out;
        EXPECT_EQ(f.data, want.substr(0, f.data.size())) << what;
        // Going on from the fragment that holds the next piece finishes it.
        char ext[8];
        std::snprintf(ext, sizeof ext, ".%03d", piece->second);
        RunResult more = zok(dir, {"x", "/y", std::string("ARCH") + ext, out + "\\", member});
        EXPECT_EQ(more.status, 0) << what << "\n" << more.out;
        EXPECT_EQ(read_file(dir + "/" + out + "/" + f.path), want) << what << "\n" << more.out;
      }
    }
  }
  EXPECT_GT(failures, 0) << "no fault was met";
}

// On a terminal the progress line's overall share grows with the members
// extracted: it starts below 100% and ends at 100%.
TEST_F(ZokE2E, ProgressTotalGrowsOverTheExtraction) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  for (int i = 0; i < 4; ++i)
    write_file(src + "/f" + std::to_string(i) + ".bin", random_bytes(60 + i, 300000, false), BASE_TIME);
  ASSERT_EQ(zok(src, {"a", "/m4", "..\\ARCH"}).status, 0);
  std::string out;
  std::vector<int> totals = progress_totals(dir, "e ARCH 'OUT\\\\'", &out);
  ASSERT_FALSE(totals.empty()) << out;
  EXPECT_LT(totals.front(), 100) << out;
  EXPECT_EQ(totals.back(), 100) << out;
  EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end())) << out;
  EXPECT_EQ(read_file(dir + "/out/f3.bin"), read_file(src + "/f3.bin"));
}

// The same for an update: adding four files, the overall share grows.
TEST_F(ZokE2E, ProgressTotalGrowsOverAnUpdate) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  for (int i = 0; i < 4; ++i)
    write_file(src + "/f" + std::to_string(i) + ".bin", random_bytes(70 + i, 300000, false), BASE_TIME);
  std::string out;
  std::vector<int> totals = progress_totals(src, "a /m4 ARCH '*.BIN'", &out);
  ASSERT_FALSE(totals.empty()) << out;
  EXPECT_LT(totals.front(), 100) << out;
  EXPECT_EQ(totals.back(), 100) << out;
  EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end())) << out;
}

// A member that bears the name of the archive being read is never written
// over that archive, not even with "always overwrite": the other-directory
// question offers another place instead.
TEST_F(ZokE2E, ExtractionNeverWritesOverTheArchiveItReads) {
  write_file(src + "/inner/i.txt", "inner member", BASE_TIME);
  ASSERT_EQ(zok(src + "/inner", {"a", "ARCH", "I.TXT"}).status, 0);
  write_file(src + "/z.txt", "outer member", BASE_TIME);
  ASSERT_EQ(zok(src, {"a", "..\\ARCH", "Z.TXT", "INNER\\ARCH.ZOK"}).status, 0);
  std::string before = read_file(dir + "/arch.zok");
  RunResult r = zok(dir, {"e", "/y", "ARCH"}, "ДELSE\n");
  EXPECT_EQ(read_file(dir + "/arch.zok"), before) << r.out;
  EXPECT_EQ(read_file(dir + "/else/arch.zok"), read_file(src + "/inner/arch.zok")) << r.out;
  EXPECT_EQ(read_file(dir + "/z.txt"), "outer member") << r.out;
  EXPECT_NE(r.out.find("Ошибка при создании файла"), std::string::npos) << r.out;
}

// A read-only file cut into pieces across fragments is made writable while
// its later pieces are written, and read-only again with its last piece.
TEST_F(ZokE2E, ReadOnlyFileSplitOverFragmentsEndsReadOnly) {
  write_file(src + "/big.bin", random_bytes(70, 30000, false), BASE_TIME, true);
  ASSERT_EQ(zok(src, {"a", "/f10", "/y", "..\\ARCH", "BIG.BIN"}).status, 0);
  ASSERT_TRUE(file_exists(dir + "/arch.001")) << "the file must span fragments";
  RunResult r = zok(dir, {"x", "/y", "ARCH", "OUT\\"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_same_tree(src, dir + "/out", "split read-only file");
}

// A long output path is shown cut at its front, so that the line still
// names the file (and its piece) that was written.
TEST_F(ZokE2E, LongPathsAreShownWithTheirEnd) {
  std::string deep = "/level1/level2/level3/level4/level5/level6/level7";
  write_file(src + deep + "/lastname.txt", "deep", BASE_TIME);
  ASSERT_EQ(run_zok(src, {"a", "/r", "..\\ARCH", "LASTNAME.TXT"}, "", dir).status, 0);
  // 76 characters of path below C:, which DOS can still create.
  RunResult r = run_zok(dir, {"x", "ARCH", "OUTDIR\\OUTDIR2\\"}, "", dir);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("LEVEL7\\LASTNAME.TXT\n"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(dir + "/outdir/outdir2" + deep + "/lastname.txt"), "deep");
}

TEST_F(ZokE2E, HelpRedirectedIsTheWholeTextWithoutPauses) {
  RunResult r = zok(dir, {"/?"});
  std::string help = read_file(std::string(ZD_SOURCE_DIR) + "/zok/helptext/help.txt");
  ASSERT_FALSE(help.empty());
  // The text and nothing after it (the redirected file is the help file).
  ASSERT_GE(r.out.size(), help.size()) << r.out;
  EXPECT_TRUE(r.out.compare(r.out.size() - help.size(), help.size(), help) == 0)
      << "the help text must end the output";
  EXPECT_EQ(r.out.find("Продолжить?"), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace zok_test
