// Host paths typed by the user turned into DOS paths, and the replacement
// of one file by another in a single rename.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/codepage.h"
#include "dos/error.h"
#include "dos/file.h"
#include "dos/test_faults.h"
#include "tests/dos/test_util.h"

namespace {

using dos_test::read_all;
using dos_test::TempTree;

// Folds the result and the error into one string, so a table row can expect either a DOS path or
// "error 3". The host path is taken relative to the process's working directory.
std::string to_dos(const std::string& host) {
  std::string out;
  dos::Error e = dos::host_path_to_dos(host.c_str(), &out);
  if (e != dos::DOS_OK) return "error " + std::to_string(e);
  return out;
}

std::string cp866(const char* utf8) {
  std::string out;
  // ASSERT_TRUE can't be used here because it returns without a value; a failed conversion is
  // recorded and the test goes on.
  EXPECT_TRUE(dos::utf8_to_code_page(dos::CODE_PAGE_866, utf8, std::strlen(utf8), &out)) << utf8;
  return out;
}

// An existing entry comes back under the name the layer lists, so file.txt gives FILE.TXT, while a
// last part that matches no entry keeps its case, as new-file.txt does. Folders before the last
// part must exist, or the result is error 3. A trailing slash is kept as a backslash.
TEST(HostPathToDos, NamesTheEntryOrItsFolder) {
  TempTree tree(true);
  tree.mkdir_host("sub");
  tree.write("sub/file.txt", "plain");
  tree.write("sub/Long File Name.text", "long");
  tree.write("sub/日本.txt", "cjk");
  // The link text is relative to the folder the link lies in, so it leads to sub/file.txt.
  ASSERT_EQ(symlink("file.txt", tree.host("sub/lnk.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.host("sub/fifo").c_str(), 0600), 0);
  // Folder d of the tree is also the root of drive D, so paths below it could be named through
  // either drive.
  tree.mkdir_host("d/data");
  tree.write("d/data/x.txt", "on d");
  struct Case {
    std::string host;
    std::string dos;      // expected DOS path, or "" when only the content is checked
    const char* content;  // what the DOS path opens, or nullptr
  } cases[] = {
      {"sub/file.txt", "C:\\SUB\\FILE.TXT", "plain"},
      {"./sub/../sub/file.txt", "C:\\SUB\\FILE.TXT", "plain"},
      {"sub//file.txt", "C:\\SUB\\FILE.TXT", "plain"},
      {tree.host("sub/file.txt"), "C:\\SUB\\FILE.TXT", "plain"},
      {"sub", "C:\\SUB", nullptr},
      {"sub/", "C:\\SUB\\", nullptr},
      {"sub/.", "C:\\SUB", nullptr},
      {".", "C:\\", nullptr},
      {"./", "C:\\", nullptr},
      {"sub/..", "C:\\", nullptr},
      {"sub/lnk.txt", "C:\\SUB\\LNK.TXT", "plain"},  // a link keeps its own name
      {"sub/Long File Name.text", "", "long"},
      {"sub/日本.txt", "", "cjk"},
      // Names still to be made and patterns pass as typed.
      {"sub/new-file.txt", "C:\\SUB\\new-file.txt", nullptr},
      {"sub/*.txt", "C:\\SUB\\*.txt", nullptr},
      {"sub/новый.txt", "C:\\SUB\\" + cp866("новый.txt"), nullptr},
      {"sub/new/", "C:\\SUB\\new\\", nullptr},
      {"sub/fifo", "C:\\SUB\\fifo", nullptr},  // not a DOS entry: as typed
      // The longest root holding the path wins.
      {"d/data/x.txt", "D:\\DATA\\X.TXT", "on d"},
      {"d", "D:\\", nullptr},
      {"d/", "D:\\", nullptr},
      {"sub/missing/x", "error 3", nullptr},
      {"sub/file.txt/x", "error 3", nullptr},
      {"sub/file.txt/", "error 3", nullptr},
      {"sub/日本語.txt", "error 3", nullptr},  // not representable, does not exist
      {"..", "error 15", nullptr},             // above every drive
      {"../", "error 15", nullptr},
      {"/", "error 15", nullptr},
      {"", "error 2", nullptr},
  };
  for (const auto& c : cases) {
    std::string got = to_dos(c.host);
    // An empty expectation marks names that get a shortened form; the exact form isn't pinned
    // down, and the content check below shows that it leads to the right file.
    if (!c.dos.empty()) {
      EXPECT_EQ(got, c.dos) << c.host;
    }
    if (c.content != nullptr) {
      EXPECT_EQ(read_all(got), c.content) << c.host << " -> " << got;
    }
  }
  // Relative to the host's working directory, not the DOS one.
  ASSERT_EQ(chdir(tree.host("sub").c_str()), 0);
  EXPECT_EQ(to_dos("file.txt"), "C:\\SUB\\FILE.TXT");
  // The path climbs out of sub and down into the other drive's root, so the drive must be chosen
  // after the dots are resolved.
  EXPECT_EQ(to_dos("../d/data/"), "D:\\DATA\\");
}

TEST(HostPathToDos, LongPathsAreNotCut) {
  TempTree tree;
  std::string rel;
  // folder0 to folder11 make 97 characters with their separators, before the drive and file name
  // are added. Each name fits in eight characters, so none is shortened, and each folder is made
  // before the one inside it.
  for (int i = 0; i < 12; ++i) {
    rel += (i == 0 ? "" : "/") + std::string("folder") + std::to_string(i);
    tree.mkdir_host(rel);
  }
  rel += "/a long file name.txt";
  tree.write(rel, "deep");
  std::string dos_path = to_dos(rel);
  // Guards the test itself: a path within the limit would prove nothing about cutting.
  EXPECT_GT(dos_path.size(), dos::MAX_DOS_PATH) << dos_path;
  EXPECT_EQ(read_all(dos_path), "deep") << dos_path;
}

TEST(HostPathToDos, HostRootAsDriveC) {
  TempTree tree;
  tree.mkdir_host("work");
  tree.write("work/file.txt", "x");
  // The variable has to go before the reset, so that the drives are set up again without it and C:
  // stands for the host's root.
  unsetenv("DOS_DRIVES");
  dos::reset_drives();
  std::string got = to_dos(tree.host("work/file.txt"));
  // Just the drive is compared, since folders above the tree may have names that need shortening;
  // reading the file back checks the rest.
  ASSERT_EQ(got.substr(0, 3), "C:\\");
  EXPECT_EQ(read_all(got), "x") << got;
  EXPECT_EQ(to_dos("/"), "C:\\");
}

// Starting point for the replacement tests: a source and a target with different contents, and a
// second drive D. The mixed case of Old.ZOK shows whether the host name survives. The tree is a
// member, so it exists before the constructor body writes into it.
struct ReplaceFixture {
  TempTree tree{true};
  ReplaceFixture() {
    tree.write("new.tmp", "new");
    tree.write("Old.ZOK", "old");
  }
};

TEST(ReplaceFile, OneRenameOverTheOldName) {
  ReplaceFixture f;
  // A mode set by hand on the target lets the check below tell whether the replacement takes over
  // the old file's permissions.
  ASSERT_EQ(chmod(f.tree.host("Old.ZOK").c_str(), 0640), 0);
  ASSERT_EQ(dos::replace_file("NEW.TMP", "OLD.ZOK"), dos::DOS_OK);
  EXPECT_EQ(f.tree.read("Old.ZOK"), "new");  // the host name is kept
  EXPECT_FALSE(f.tree.exists("new.tmp"));
  // On a case-sensitive host this catches a result stored under a second name beside Old.ZOK.
  EXPECT_FALSE(f.tree.exists("old.zok"));
  struct stat st{};
  ASSERT_EQ(stat(f.tree.host("Old.ZOK").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_all("OLD.ZOK"), "new");
  // The old name must also be gone from the layer's view, not just from the host.
  EXPECT_EQ(read_all("NEW.TMP"), "<open failed>");
}

// The target must already exist: unlike a rename, a replacement onto a free name is refused. A
// missing file and a missing folder give different errors, so callers can tell them apart.
TEST(ReplaceFile, RefusalsLeaveBothFiles) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    dos::Error error;
  } cases[] = {
      {"target missing", "NEW.TMP", "NONE.ZOK", dos::DOS_ENOT_FOUND},
      {"source missing", "NONE.TMP", "OLD.ZOK", dos::DOS_ENOT_FOUND},
      {"target read-only", "NEW.TMP", "RO.ZOK", dos::DOS_EACCESS},
      {"target a directory", "NEW.TMP", "DIR", dos::DOS_EACCESS},
      {"source a directory", "DIR", "OLD.ZOK", dos::DOS_EACCESS},
      {"across drives", "NEW.TMP", "D:\\OTHER.ZOK", dos::DOS_ENOT_SAME_DEVICE},
      {"missing folder", "NEW.TMP", "NOPE\\OLD.ZOK", dos::DOS_EPATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // A fresh tree for each row, so a replacement that wrongly succeeds can't spoil the rows after
    // it.
    ReplaceFixture f;
    f.tree.write("ro.zok", "read-only");
    ASSERT_EQ(chmod(f.tree.host("ro.zok").c_str(), 0444), 0);
    f.tree.mkdir_host("dir");
    f.tree.write("d/other.zok", "other");
    EXPECT_EQ(dos::replace_file(c.from, c.to), c.error) << c.name;
    // All four files are checked whatever the row names, so damage to a file not involved shows up
    // as well.
    EXPECT_EQ(f.tree.read("new.tmp"), "new") << c.name;
    EXPECT_EQ(f.tree.read("Old.ZOK"), "old") << c.name;
    EXPECT_EQ(f.tree.read("ro.zok"), "read-only") << c.name;
    EXPECT_EQ(f.tree.read("d/other.zok"), "other") << c.name;
  }
}

TEST(ReplaceFile, ThroughALinkTheTargetIsReplaced) {
  ReplaceFixture f;
  f.tree.mkdir_host("store");
  f.tree.write("store/real.zok", "old");
  ASSERT_EQ(symlink("store/real.zok", f.tree.host("link.zok").c_str()), 0);
  // Renaming straight onto link.zok would put a plain file in place of the link and leave real.zok
  // with its old content; the link has to be followed first.
  ASSERT_EQ(dos::replace_file("NEW.TMP", "LINK.ZOK"), dos::DOS_OK);
  struct stat st{};
  // lstat looks at the link itself, where stat would follow it and report a regular file.
  ASSERT_EQ(lstat(f.tree.host("link.zok").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(f.tree.read("store/real.zok"), "new");
}

TEST(ReplaceFile, AcrossHostFileSystemsIsNotSameDevice) {
  TempTree tree;
  // The process id keeps runs at the same time out of each other's folder.
  std::string other = "/dev/shm/dostest-replace-" + std::to_string(getpid());
  struct stat a{}, b{};
  // Equal device numbers mean one file system, where the rename would succeed and there would be
  // nothing to test.
  if (stat("/dev/shm", &b) != 0 || stat(tree.root().c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system than the temporary tree";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  FILE* fp = std::fopen((other + "/old.zok").c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  std::fputs("old", fp);
  std::fclose(fp);
  tree.write("new.tmp", "new");
  unsetenv("DOS_DRIVES");
  // With the host's root as C:, both files lie on the same DOS drive, so the error must come from
  // the host's refusal to rename between file systems and not from comparing drive letters.
  dos::reset_drives();
  std::string from, to;
  ASSERT_EQ(dos::host_path_to_dos(tree.host("new.tmp").c_str(), &from), dos::DOS_OK);
  ASSERT_EQ(dos::host_path_to_dos((other + "/old.zok").c_str(), &to), dos::DOS_OK);
  EXPECT_EQ(dos::replace_file(from.c_str(), to.c_str()), dos::DOS_ENOT_SAME_DEVICE);
  EXPECT_EQ(tree.read("new.tmp"), "new");
  EXPECT_EQ(read_all(to), "old");
  // The folder lies outside the temporary tree, so it is removed here by hand.
  std::string cmd = "rm -rf '" + other + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(ReplaceFile, CriticalErrorOfTheDrive) {
  ReplaceFixture f;
  // Makes accesses to drive C fail with a critical error; code 0x02 must reach the caller as
  // DOS_ENOT_READY.
  dos::FaultPlan plan;
  plan.critical_drive = 'C';
  plan.critical_code = 0x02;
  dos::set_fault_plan(plan);
  EXPECT_EQ(dos::replace_file("NEW.TMP", "OLD.ZOK"), dos::DOS_ENOT_READY);
  std::string out;
  // Converting a path looks at the drive too, so it fails in the same way and doesn't return a
  // guess.
  EXPECT_EQ(dos::host_path_to_dos("new.tmp", &out), dos::DOS_ENOT_READY);
  // The plan was set through a global call, not in the fixture, so it is cleared before the
  // contents are checked and later tests run.
  dos::clear_faults();
  EXPECT_EQ(f.tree.read("Old.ZOK"), "old");
  EXPECT_EQ(f.tree.read("new.tmp"), "new");
}

}  // namespace
