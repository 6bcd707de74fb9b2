// zok on ordinary host trees: host paths after "--", two runs at once in
// one folder, a read-only archive, output that is not a screen.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/zok/update/update_test_fixture.h"

namespace update_test {
namespace {

std::string upper_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

class HostTree : public UpdateTest {
 protected:
  // home/ is the working directory; C: is the scratch directory above it.
  void make_home() {
    put("home/notes/long-name-one.txt", make_bytes(1, 5000, true));
    put("home/notes/b.txt", make_bytes(2, 700, true));
    put("home/file-with-dash.c", make_bytes(3, 300, true));
    put("home/-m3", make_bytes(4, 200, false));
    ASSERT_EQ(::mkdir((dir + "/backup").c_str(), 0755), 0);
  }
  RunResult in_home(const std::vector<std::string>& args, const RunOptions& options = {}) {
    RunOptions o = options;
    if (o.drives.empty()) o.drives = "C=" + dir;
    return run_zok(dir + "/home", args, o);
  }
  // Contents of every member of an archive (host path), sorted.
  std::multiset<std::string> member_data(const std::string& archive) {
    std::multiset<std::string> data;
    ArchiveView v = read_archive(archive);
    EXPECT_TRUE(v.ok) << archive << ": " << v.error;
    for (const ViewRecord& r : v.records) data.insert(r.data);
    return data;
  }
  std::multiset<std::string> host_data(const std::vector<std::string>& files) {
    std::multiset<std::string> data;
    for (const std::string& f : files) data.insert(read_file(dir + "/" + f));
    return data;
  }
};

// Every later argument is a host path: archive, names, patterns and base
// folders, relative, absolute, with "..", a trailing slash or not there yet.
TEST_F(HostTree, HostPathsAfterTheDoubleDash) {
  make_home();
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string archive;              // host path below dir of the archive written
    std::vector<std::string> stored;  // host files (below dir) it must hold
  };
  const std::string abs = dir;
  const Row rows[] = {
      {"relative archive with .., a pattern", {"a", "--", "../backup/docs.zok", "notes/*.txt"},
       "backup/docs.zok", {"home/notes/long-name-one.txt", "home/notes/b.txt"}},
      {"names as the shell expands them", {"a", "--", "../backup/e.zok", "notes/long-name-one.txt", "notes/b.txt"},
       "backup/e.zok", {"home/notes/long-name-one.txt", "home/notes/b.txt"}},
      {"absolute paths", {"a", "--", abs + "/backup/abs.zok", abs + "/home/notes/b.txt"},
       "backup/abs.zok", {"home/notes/b.txt"}},
      {"names that start with a dash", {"a", "--", "dash", "file-with-dash.c", "-m3"},
       "home/dash.zok", {"home/file-with-dash.c", "home/-m3"}},
      {"a base folder with a trailing slash", {"a", "--", "./base.zok", "notes/"},
       "home/base.zok", {"home/notes/long-name-one.txt", "home/notes/b.txt"}},
      {"switches before the double dash", {"a", "/m4", "--", "../backup/m4.zok", "notes/b.txt"},
       "backup/m4.zok", {"home/notes/b.txt"}},
  };
  for (const Row& row : rows) {
    RunResult r = in_home(row.args);
    EXPECT_EQ(r.status, 0) << row.what << "\n" << r.out;
    EXPECT_TRUE(member_data(dir + "/" + row.archive) == host_data(row.stored)) << row.what << "\n" << r.out;
  }
  ArchiveView m4 = read_archive(dir + "/backup/m4.zok");
  EXPECT_EQ(m4.method_number(), 4);
  ArchiveView docs = read_archive(dir + "/backup/docs.zok");
  for (const ViewRecord& rec : docs.records) EXPECT_EQ(rec.path.rfind("NOTES\\", 0), 0u) << rec.path;
}

TEST_F(HostTree, ExtractionIntoAHostFolderThatDoesNotExistYet) {
  make_home();
  ASSERT_EQ(in_home({"a", "--", "../backup/docs.zok", "notes/*.txt"}).status, 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string folder;
  } rows[] = {
      {"relative", {"x", "--", "../backup/docs.zok", "restore/"}, "home/restore/notes"},
      {"absolute", {"x", "--", dir + "/backup/docs.zok", dir + "/absrest/"}, "absrest/notes"},
      {"e without stored folders", {"e", "--", "../backup/docs.zok", "flat/"}, "home/flat"},
  };
  for (const auto& row : rows) {
    RunResult r = in_home(row.args);
    EXPECT_EQ(r.status, 0) << row.what << "\n" << r.out;
    std::map<std::string, std::string> got = read_tree(dir + "/" + row.folder);
    std::multiset<std::string> data;
    for (const auto& [name, bytes] : got) data.insert(bytes);
    std::multiset<std::string> want = host_data({"home/notes/long-name-one.txt", "home/notes/b.txt"});
    for (const std::string& w : want) EXPECT_EQ(data.count(w), 1u) << row.what;
  }
}

TEST_F(HostTree, HostPathThatNamesNoFolderIsAProblem) {
  make_home();
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {"missing folder of the archive", {"a", "--", "nowhere/arc.zok", "notes/b.txt"}, 2},
      {"missing folder of a name", {"a", "--", "arc", "nowhere/b.txt", "notes/b.txt"}, 1},
  };
  for (const auto& row : rows) {
    RunResult r = in_home(row.args);
    EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "nowhere")) << row.what << "\n" << r.out;
  }
  EXPECT_FALSE(file_exists(dir + "/home/nowhere"));
  EXPECT_FALSE(file_exists(dir + "/home/notes/arc.zok"));
  EXPECT_TRUE(member_data(dir + "/home/arc.zok") == host_data({"home/notes/b.txt"}));
}

// Two runs at once on two archives of one folder each end with their own
// archive, new and rebuilt in place, again and again.
TEST_F(HostTree, ConcurrentUpdatesOfTwoArchivesInOneFolder) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int k = 1; k <= 2; ++k) {
      for (int i = 0; i < 3; ++i) {
        put("f" + std::to_string(k) + std::to_string(i) + ".bin",
            make_bytes(static_cast<std::uint32_t>(round * 10 + k * 3 + i), 150000 + 20000 * i, i != 1),
            BASE_TIME + round * 2);
      }
    }
    RunResult results[2];
    std::thread second([&] { results[1] = zok({"a", "X2", "F2*.BIN", "/m3"}); });
    results[0] = zok({"a", "X1", "F1*.BIN", "/m3"});
    second.join();
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(results[k].status, 0) << results[k].out;
      std::string prefix = "f" + std::to_string(k + 1);
      EXPECT_TRUE(member_data(dir + "/x" + std::to_string(k + 1) + ".zok") ==
                  host_data({prefix + "0.bin", prefix + "1.bin", prefix + "2.bin"}));
    }
    EXPECT_TRUE(temporary_copies(dir).empty());
    if (HasFailure()) return;
  }
}

// A read-only archive cannot be replaced (DOS does not delete a read-only
// file): the run says so and ends early, the archive as it was.
TEST_F(HostTree, ReadOnlyArchiveIsNotReplaced) {
  put("a.txt", make_bytes(5, 3000, true));
  ok({"a", "ARC", "A.TXT"});
  put("b.txt", make_bytes(6, 3000, true));
  std::string saved = read_file(dir + "/arc.zok");
  ASSERT_EQ(chmod((dir + "/arc.zok").c_str(), 0444), 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"a", "ARC", "B.TXT"}, {"d", "ARC", "A.TXT"}, {"y", "ARC", "/m1"}}) {
    RunResult r = zok(args);
    EXPECT_EQ(r.status, 2) << join(args) << "\n" << r.out;
    EXPECT_TRUE(read_file(dir + "/arc.zok") == saved) << join(args);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/arc.zok").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << join(args);
    EXPECT_TRUE(temporary_copies(dir).empty()) << join(args);
  }
}

// Output to /dev/null, a file or a pipe is not a screen: no pager, every
// listing and the help to their end.
TEST_F(HostTree, OutputThatIsNotAScreenNeverPauses) {
  for (int i = 0; i < 60; ++i) put("f" + std::to_string(i) + ".txt", std::to_string(i) + "\n");
  ok({"a", "BIG"});
  const std::string file = dir + "/out.txt";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string to;
  } rows[] = {
      {"list to /dev/null", {"l", "BIG"}, "/dev/null"},
      {"verbose list to /dev/null", {"v", "BIG"}, "/dev/null"},
      {"help to /dev/null", {"/?"}, "/dev/null"},
      {"list to a file", {"l", "BIG"}, file},
      {"help to a file", {"/?"}, file},
  };
  for (const auto& row : rows) {
    RunOptions o;
    o.stdout_path = row.to;
    o.input = "";  // no answer can come
    RunResult r = zok(row.args, o);
    EXPECT_EQ(r.status, 0) << row.what << "\n" << r.out;
    if (row.to == file && row.args[0] == "l") {
      EXPECT_TRUE(contains(read_file(file), "F59.TXT")) << row.what;
    }
  }
}

// Long names that share their first letters, archived and restored in
// the same folder while siblings come and go: every member goes back to
// its own file, and nothing else is touched.
TEST_F(HostTree, RestoreOverAnUnchangedTreeWritesEachFileBack) {
  put("t/aspeed-lpc-ctrl.h", "LPC\n");
  put("t/aspeed-p2a-ctrl.h", "P2A\n");
  put("t/netfilter_a/x.h", "netfilter a\n");
  put("t/netfilter_b/x.h", "netfilter b\n");
  put("t/xt_DSCP.h", "upper case\n");  // case twins: one keeps the 8.3 name
  put("t/xt_dscp.h", "lower case\n");
  RunOptions o;
  o.drives = "C=" + dir;
  ASSERT_EQ(run_zok(dir + "/t", {"a", "..\\A", "/r"}, o).status, 0);
  put("t/aspeed-abc.h", "not in the archive\n");
  put("t/netfilter_0/x.h", "netfilter 0\n");
  std::map<std::string, std::string> before = read_tree(dir + "/t");
  RunResult r = run_zok(dir + "/t", {"x", "/y", "..\\A"}, o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(read_tree(dir + "/t") == before) << r.out;
}

TEST_F(HostTree, UpdateReplacesTheMemberOfTheSameFile) {
  put("t/aspeed-lpc-ctrl.h", "LPC\n");
  put("t/aspeed-p2a-ctrl.h", "P2A\n");
  RunOptions o;
  o.drives = "C=" + dir;
  ASSERT_EQ(run_zok(dir + "/t", {"a", "..\\A"}, o).status, 0);
  put("t/aspeed-abc.h", "ABC\n", BASE_TIME + 10);
  put("t/aspeed-p2a-ctrl.h", "P2A, newer\n", BASE_TIME + 10);
  RunResult r = run_zok(dir + "/t", {"u", "..\\A"}, o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(member_data(dir + "/a.zok") == host_data({"t/aspeed-lpc-ctrl.h", "t/aspeed-p2a-ctrl.h", "t/aspeed-abc.h"}))
      << r.out;
}

// The DOS name of a file is the same in every run, whatever its siblings.
TEST_F(HostTree, MemberNamesStayAcrossRunsWhileSiblingsChange) {
  const std::vector<std::string> kept = {"aspeed-lpc-ctrl.h", "aspeed-p2a-ctrl.h", "Makefile", "a.h"};
  for (const std::string& name : kept) put("t/" + name, name);
  put("t/aspeed-gone.h", "gone");
  put("t/aspeed-old-name.h", "renamed");
  RunOptions o;
  o.drives = "C=" + dir;
  ASSERT_EQ(run_zok(dir + "/t", {"a", "..\\FIRST"}, o).status, 0);
  const struct {
    const char* what;
    void (*change)(const std::string& t);
  } rows[] = {
      {"a sibling added", [](const std::string& t) { write_file(t + "/aspeed-aaa.h", "new"); }},
      {"a sibling deleted", [](const std::string& t) { ::unlink((t + "/aspeed-gone.h").c_str()); }},
      {"a sibling renamed",
       [](const std::string& t) { ::rename((t + "/aspeed-old-name.h").c_str(), (t + "/aspeed-0.h").c_str()); }},
  };
  auto names_by_data = [](const ArchiveView& v) {
    std::map<std::string, std::string> m;
    for (const ViewRecord& r : v.records) m[r.data] = r.path;
    return m;
  };
  std::map<std::string, std::string> first = names_by_data(read_archive(dir + "/first.zok"));
  for (const auto& row : rows) {
    row.change(dir + "/t");
    ASSERT_EQ(run_zok(dir + "/t", {"a", "..\\AGAIN"}, o).status, 0);
    std::map<std::string, std::string> again = names_by_data(read_archive(dir + "/again.zok"));
    for (const std::string& name : kept) EXPECT_EQ(again[name], first[name]) << row.what << ": " << name;
    ::unlink((dir + "/again.zok").c_str());
  }
}

// A typed name that code page 866 cannot hold is reported as such (what
// the page lacks shown as "?") and names nothing; the rest goes on.
TEST_F(HostTree, NameThatCodePage866CannotHoldIsReported) {
  put("a.txt", "a\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
  } rows[] = {
      {"DOS form", {"a", "ARC1", "日本.txt", "A.TXT"}},
      {"host form", {"a", "--", "arc2", "日本.txt", "a.txt"}},
  };
  for (const auto& row : rows) {
    RunResult r = zok(row.args);
    EXPECT_EQ(r.status, 1) << row.what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "Ошибка в имени файла/каталога ??.txt")) << row.what << "\n" << r.out;
  }
  EXPECT_TRUE(member_data(dir + "/arc1.zok") == host_data({"a.txt"}));
  EXPECT_TRUE(member_data(dir + "/arc2.zok") == host_data({"a.txt"}));
}

// A name that chooses no member is reported and counts as a problem; D
// that deletes nothing leaves the archive as it was.
TEST_F(HostTree, NameThatChoosesNoMemberIsReported) {
  put("a.txt", make_bytes(7, 2000, true));
  put("b.txt", make_bytes(8, 2000, true));
  ok({"a", "ARC", "A.TXT", "B.TXT"});
  const std::string saved = read_file(dir + "/arc.zok");
  const long long saved_time = file_mtime(dir + "/arc.zok");
  const struct {
    std::vector<std::string> args;
    int status;
    bool reported;  // "Файл NOPE.TXT не найден"
    bool changes;   // the archive is rewritten
  } rows[] = {
      {{"d", "ARC", "NOPE.TXT"}, 1, true, false},
      {{"d", "ARC", "NO*.*"}, 1, true, false},
      {{"l", "ARC", "NOPE.TXT"}, 1, true, false},
      {{"v", "ARC", "A.TXT", "NOPE.TXT"}, 1, true, false},
      {{"e", "ARC", "NOPE.TXT", "OUT\\"}, 1, true, false},
      {{"x", "ARC", "NOPE.TXT", "OUT\\"}, 1, true, false},
      {{"l", "ARC"}, 0, false, false},
      {{"l", "ARC", "*.TXT", "A.TXT"}, 0, false, false},
      {{"d", "ARC", "B.TXT", "NOPE.TXT"}, 1, true, true},
  };
  for (const auto& row : rows) {
    set_mtime(dir + "/arc.zok", saved_time);
    RunResult r = zok(row.args);
    EXPECT_EQ(r.status, row.status) << join(row.args) << "\n" << r.out;
    EXPECT_EQ(contains(r.out, "NOPE.TXT не найден") || contains(r.out, "NO*.* не найден"), row.reported)
        << join(row.args) << "\n" << r.out;
    EXPECT_EQ(read_file(dir + "/arc.zok") != saved, row.changes) << join(row.args);
    if (!row.changes) {
      EXPECT_EQ(file_mtime(dir + "/arc.zok"), saved_time) << join(row.args) << ": rewritten";
    }
  }
  ArchiveView v = view();
  ASSERT_EQ(v.records.size(), 1u);
  EXPECT_EQ(v.records[0].path, "A.TXT");
}

// Folders too deep for a DOS path are each named once, the run counts a
// problem, and everything else is archived.
TEST_F(HostTree, EveryFolderTooDeepIsNamedOnce) {
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "/level" + std::to_string(i);
  put("top.txt", "top\n");
  const std::vector<std::string> branches = {"alpha", "beta", "gamma"};
  for (const std::string& b : branches) {
    put(b + "/near.txt", b + " near\n");
    put(b + deep + "/end" + b.substr(0, 1) + "/far.txt", b + " far\n");
  }
  RunResult r = zok({"a", "ARC", "/r"});
  EXPECT_EQ(r.status, 1) << r.out;
  for (const std::string& b : branches) {
    std::string tail = "Ошибка в имени файла/каталога C:\\" + upper_ascii(b) + "\\";
    std::size_t first = r.out.find(tail);
    EXPECT_NE(first, std::string::npos) << b << "\n" << r.out;
    EXPECT_EQ(r.out.find(tail, first + 1), std::string::npos) << b << " named twice\n" << r.out;
  }
  EXPECT_TRUE(member_data(dir + "/arc.zok") ==
              host_data({"top.txt", "alpha/near.txt", "beta/near.txt", "gamma/near.txt"}));
}

// A second run over the same tree replaces each member by its file, also
// where the folder and name together pass the 80 characters that a DOS
// path may take (a member keeps its folder and name apart).
TEST_F(HostTree, SecondRunOverTheSameTreeAddsNoMemberTwice) {
  std::string folder = "src/";
  for (int i = 0; i < 8; ++i) folder += "folder" + std::to_string(i) + "x/";  // C:\\SRC\\ and 72 characters
  put("src/short.txt", "short\n");
  put(folder + "longname.txt", "deep\n");
  put(folder + "b.c", "b\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"a", "ARC", "/r"}, std::vector<std::string>{"a", "/r", "ARC", "--", "src/"}}) {
    for (int run = 0; run < 2; ++run) {
      RunResult r = zok(args);
      EXPECT_EQ(r.status, 0) << args.back() << ", run " << run << "\n" << r.out;
      EXPECT_TRUE(member_data(dir + "/arc.zok") ==
                  host_data({"src/short.txt", folder + "longname.txt", folder + "b.c"}))
          << args.back() << ", run " << run << "\n" << r.out;
    }
    std::remove((dir + "/arc.zok").c_str());
  }
}

}  // namespace
}  // namespace update_test
