// Archives committed with the sources (tests/zok/golden): every method,
// block sizes /u2 and /u3, a password and a set of two fragments, made
// from the files in golden/files with fixed dates. Each is listed and
// extracted and must give its committed listing and the original bytes;
// each is made again from the files and must come out byte for byte the
// same, but for the header's creation time and the check over it. A change
// that reads or writes the format differently fails here.
#include <sys/stat.h>

#include "tests/zok/update/update_test_fixture.h"

namespace update_test {
namespace {

const std::string GOLDEN = std::string(ZD_SOURCE_DIR) + "/tests/zok/golden";

// The committed source files and their modification times (UTC).
struct SourceFile {
  const char* path;
  long long mtime;
};
constexpr SourceFile SOURCES[] = {
    {"readme.txt", 1709634030},     // 2024-03-05 10:20:30
    {"data.bin", 1717747750},       // 2024-06-07 08:09:10
    {"sub/notes.txt", 1672628646},  // 2023-01-02 03:04:06
};

struct GoldenRow {
  const char* name;                 // archive name (lower case on disk)
  std::vector<std::string> switches;
  std::vector<std::string> files;   // its files: the archive, then further fragments
};

const GoldenRow ROWS[] = {
    {"gm1", {"/m1"}, {"gm1.zok"}},
    {"gm2", {"/m2"}, {"gm2.zok"}},
    {"gm3", {"/m3"}, {"gm3.zok"}},
    {"gm4", {"/m4"}, {"gm4.zok"}},
    {"gu2", {"/m2", "/u2"}, {"gu2.zok"}},
    {"gu3", {"/m3", "/u3"}, {"gu3.zok"}},
    {"gpw", {"/m2", "/gGOLDEN"}, {"gpw.zok"}},
    {"gfrag", {"/m2", "/f10", "/y"}, {"gfrag.zok", "gfrag.001"}},
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// Reading switches: the password, and no fragment question.
std::vector<std::string> reading_switches(const GoldenRow& row) {
  std::vector<std::string> s;
  for (const std::string& w : row.switches)
    if (w.rfind("/g", 0) == 0 || w == "/y") s.push_back(w);
  if (s.empty() || s.back() != "/y") s.push_back("/y");
  return s;
}

// The header without its creation time (bytes 10-13) and its check (22-23).
std::string without_time(std::string archive) {
  if (archive.size() >= 24) {
    for (int i : {10, 11, 12, 13, 22, 23}) archive[static_cast<std::size_t>(i)] = 0;
  }
  return archive;
}

class Golden : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    if (IsSkipped()) return;
    struct stat st {};
    if (stat((GOLDEN + "/archives").c_str(), &st) != 0) GTEST_SKIP() << "no golden archives at " << GOLDEN;
  }
  void put_sources(const std::string& folder) {
    for (const SourceFile& f : SOURCES) write_file(folder + "/" + f.path, read_file(GOLDEN + "/files/" + f.path), f.mtime);
  }
};

TEST_F(Golden, ListingsAreAsCommitted) {
  for (const GoldenRow& row : ROWS) {
    for (const std::string& f : row.files) write_file(dir + "/" + f, read_file(GOLDEN + "/archives/" + f));
    std::vector<std::string> args = {"v", upper(row.name)};
    for (const std::string& s : reading_switches(row)) args.push_back(s);
    RunResult r = zok(args);
    EXPECT_EQ(r.status, 0) << row.name << "\n" << r.out;
    std::string listing = r.out.substr(r.out.find('\n') + 1);  // past the banner
    EXPECT_EQ(listing, read_file(GOLDEN + "/listings/" + std::string(row.name) + ".txt")) << row.name;
  }
}

TEST_F(Golden, ExtractionGivesTheOriginalBytesAndDates) {
  for (const GoldenRow& row : ROWS) {
    for (const std::string& f : row.files) write_file(dir + "/" + f, read_file(GOLDEN + "/archives/" + f));
    const std::string out = "x" + std::string(row.name);  // an 8.3 name
    std::vector<std::string> args = {"x", upper(row.name), upper(out) + "\\"};
    for (const std::string& s : reading_switches(row)) args.push_back(s);
    RunResult r = zok(args);
    EXPECT_EQ(r.status, 0) << row.name << "\n" << r.out;
    std::map<std::string, std::string> got = read_tree(dir + "/" + out);
    EXPECT_EQ(got.size(), std::size(SOURCES)) << row.name;
    for (const SourceFile& f : SOURCES) {
      EXPECT_TRUE(got[f.path] == read_file(GOLDEN + "/files/" + f.path)) << row.name << ": " << f.path;
      EXPECT_EQ(file_mtime(dir + "/" + out + "/" + f.path), f.mtime) << row.name << ": " << f.path;
    }
  }
}

TEST_F(Golden, MadeAgainTheArchivesAreTheSame) {
  put_sources(dir + "/src");
  ASSERT_EQ(::mkdir((dir + "/out").c_str(), 0755), 0);
  RunOptions o;
  o.drives = "C=" + dir;
  for (const GoldenRow& row : ROWS) {
    std::vector<std::string> args = {"a", "..\\OUT\\" + upper(row.name), "/r"};
    for (const std::string& s : row.switches) args.push_back(s);
    RunResult r = run_zok(dir + "/src", args, o);
    EXPECT_EQ(r.status, 0) << row.name << "\n" << r.out;
    for (const std::string& f : row.files) {
      EXPECT_TRUE(without_time(read_file(dir + "/out/" + f)) == without_time(read_file(GOLDEN + "/archives/" + f)))
          << row.name << ": " << f << " is written differently";
    }
  }
}

}  // namespace
}  // namespace update_test
