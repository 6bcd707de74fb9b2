// docpeek --text ARCHIVE MEMBER: one member's text through the converter,
// for a ZIP made by zip and an archive of the archiver's own; a name that
// is no member stays a file, and nothing is left in the temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/docpeek/members/members_test_util.h"

namespace members_test {
namespace {

namespace fs = std::filesystem;

const std::string DOCPEEK = std::string(ZD_BINARY_DIR) + "/docpeek/docpeek";
const std::string ZOK = std::string(ZD_BINARY_DIR) + "/zok/zok";

TEST(MemberText, PrintsOneMembersTextAndLeavesOtherArgumentsAsFiles) {
  if (access(DOCPEEK.c_str(), X_OK) != 0) GTEST_SKIP() << DOCPEEK << " is not built";
  if (access(ZOK.c_str(), X_OK) != 0) GTEST_SKIP() << ZOK << " is not built";
  if (!have_tool("zip")) GTEST_SKIP() << "zip is not installed";
  Scratch dir("text");
  fs::create_directories(dir.file("tmp"));
  // Both archivers run inside src, so the stored names start at docs and not at the scratch
  // folder.
  fs::create_directories(dir.file("src/docs"));
  write_file(dir.file("src/docs/letter.txt"), std::string("Dear reader,\nthe letter.\n"));
  write_file(dir.file("src/other.txt"), std::string("not this one\n"));
  write_file(dir.file("plain.txt"), std::string("a file beside\n"));
  ASSERT_EQ(run_in(dir.file("src"), "zip -q -r ../a.zip docs other.txt"), 0);
  // The single quotes keep the shell from treating the backslash as an escape. Input comes from
  // /dev/null so that a prompt can't hold up the test. The result is opened below as b.zok, beside
  // a.zip.
  ASSERT_EQ(run_in(dir.file("src"), shell_quoted(ZOK) + " a /r '..\\B' </dev/null >/dev/null"), 0);
  // An empty out does not mean that nothing is printed: it marks the case where both arguments are
  // taken as files and only parts of the output are checked.
  struct Case {
    const char* label;
    std::string args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"zip member as listed", "a.zip docs/letter.txt", 0, "Dear reader,\nthe letter.\n"},
      {"zip member in other case and separator", "a.zip 'DOCS\\LETTER.TXT'", 0, "Dear reader,\nthe letter.\n"},
      {"zok member", "b.zok 'DOCS\\LETTER.TXT'", 0, "Dear reader,\nthe letter.\n"},
      {"zok member with /", "b.zok docs/letter.txt", 0, "Dear reader,\nthe letter.\n"},
      {"no such member: both are files", "a.zip plain.txt", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out;
    // TMPDIR is set for this one command, which points its temporary files at the folder examined
    // at the end of the round.
    const int status =
        run_in(dir.path, "TMPDIR=" + shell_quoted(dir.file("tmp")) + " " + shell_quoted(DOCPEEK) + " --text " + c.args, &out);
    EXPECT_EQ(status, c.status) << out;
    if (!c.out.empty()) {
      EXPECT_EQ(out, c.out);
    } else {
      // Each file gets its own heading here, while a member's text is compared exactly and so must
      // come without one.
      EXPECT_NE(out.find("==> a.zip <=="), std::string::npos) << out;
      EXPECT_NE(out.find("==> plain.txt <==\na file beside"), std::string::npos) << out;
    }
    // Checked in each round, so a leftover is reported under the case that made it.
    EXPECT_TRUE(folder_entries(dir.file("tmp")).empty()) << "a temporary file stays";
  }
}

}  // namespace
}  // namespace members_test
