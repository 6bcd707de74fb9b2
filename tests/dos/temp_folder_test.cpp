// The private folder for unpacked files: its mode, the names it gives,
// and its removal on request and when a signal ends the program.
#include "dos/temp_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "dos/file.h"
#include "dos/program.h"
#include "tests/dos/test_util.h"

namespace {

// Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string last_component(const std::string& dos_path) {
  return dos_path.substr(dos_path.rfind('\\') + 1);
}

TEST(TempFolder, PrivateFolderAndNamesThatCannotLeaveIt) {
  dos_test::TempTree tree;
  // Set after the tree is made, because the tree takes its own place from TMPDIR. The private
  // folder must then appear inside the tree.
  setenv("TMPDIR", tree.root().c_str(), 1);
  // Directory parts are dropped at either kind of slash, and the rest is put in capitals without
  // spaces and cut to 8.3. A name with nothing left becomes MEMBER.
  struct Case {
    const char* wanted;
    const char* name;
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"../../etc/passwd", "PASSWD"},
      {"C:\\DOCS\\LETTER.DOC", "LETTER.DOC"},
      {"/abs/path/Notes of a long name.text", "NOTESOFA.TEX"},
      {"...", "MEMBER"},
      {"", "MEMBER~1"},  // taken by the row before
      {"README.TXT", "README~1.TXT"},  // taken by the first row
  };
  for (const Case& c : cases) {
    std::string path;
    ASSERT_EQ(dos::temp_folder_file(c.wanted, &path), dos::DOS_OK) << c.wanted;
    EXPECT_EQ(last_component(path), c.name) << c.wanted;
    dos::Handle h;
    // The file is really created, so that rows repeating a name meet one that exists.
    ASSERT_EQ(dos::create_file(path.c_str(), 0, &h), dos::DOS_OK) << c.wanted;
    ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  }
  const std::string folder = dos::temp_folder_host_path();
  ASSERT_EQ(folder.rfind(tree.root() + "/", 0), 0u) << folder;
  struct stat st{};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // On the host the file has a lower-case name and lies directly in the folder, not where the ../
  // parts pointed.
  EXPECT_EQ(stat((folder + "/passwd").c_str(), &st), 0);

  dos::remove_temp_folder();
  EXPECT_NE(stat(folder.c_str(), &st), 0) << "the folder is still there";
  EXPECT_STREQ(dos::temp_folder_host_path(), "");
  unsetenv("TMPDIR");
}

TEST(TempFolder, RemovedWhenATerminationSignalEndsTheProgram) {
  dos_test::TempTree tree;
  setenv("TMPDIR", tree.root().c_str(), 1);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    char arg0[] = "child";
    char* argv[] = {arg0, nullptr};
    dos::init_program(1, argv, 437);
    std::string path;
    dos::Handle h;
    // The child leaves through _exit and uses no test macros, so it does not go on running the
    // parent's tests.
    if (dos::temp_folder_file("doc.txt", &path) != dos::DOS_OK ||
        dos::create_file(path.c_str(), 0, &h) != dos::DOS_OK)
      _exit(3);
    const std::string folder = dos::temp_folder_host_path();
    // The folder's name is sent only once the file exists, so the parent's read also tells it that
    // the child is ready.
    if (write(pipe_fds[1], folder.c_str(), folder.size()) < 0) _exit(4);
    close(pipe_fds[1]);
    for (;;) pause();
  }
  // With the parent's write end closed, read returns 0 if the child ends early, instead of
  // blocking for good.
  close(pipe_fds[1]);
  char buffer[4096] = {};
  const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer - 1);
  close(pipe_fds[0]);
  ASSERT_GT(n, 0);
  const std::string folder(buffer, static_cast<std::size_t>(n));
  struct stat st{};
  EXPECT_EQ(stat((folder + "/doc.txt").c_str(), &st), 0);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  // The child must still end by the signal after cleaning up, not by a normal exit.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(stat(folder.c_str(), &st), 0) << "left behind: " << folder;
  unsetenv("TMPDIR");
}

}  // namespace
