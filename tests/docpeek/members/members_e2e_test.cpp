// End to end: the built docpeek under tmux opens members of a ZIP made by
// zip and of the archiver's own archives with Enter, views them and comes
// back to the same list; the temporary folder is gone after the viewer,
// after SIGTERM and after a damaged member.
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

class Tmux {
 public:
  Tmux(const std::string& dir, const std::string& command) : name_("members-e2e-" + std::to_string(getpid())) {
    started_ = run_in(dir, "tmux new-session -d -x 80 -y 25 -s " + name_ + " " +
                               shell_quoted("TERM=xterm-256color " + command + "; echo EXIT=$?; sleep 60")) == 0;
  }
  ~Tmux() { run_in("/", "tmux kill-session -t " + name_); }
  bool started() const { return started_; }
  std::string screen() {
    std::string out;
    run_in("/", "tmux capture-pane -p -t " + name_, &out);
    return out;
  }
  // Polls until `done` holds (a bound of some seconds, not a timing).
  template <typename Check>
  bool wait_until(Check done) {
    for (int i = 0; i < 150; ++i) {
      if (done()) return true;
      usleep(100 * 1000);
    }
    return false;
  }
  bool wait_for(const std::string& text) {
    return wait_until([&] { return screen().find(text) != std::string::npos; });
  }
  void keys(const std::string& keys) { run_in("/", "tmux send-keys -t " + name_ + " " + keys); }
  void type(const std::string& text) { run_in("/", "tmux send-keys -t " + name_ + " -l " + shell_quoted(text)); }
  // Bytes as the terminal sends them (mouse reports), in one write.
  void bytes(const std::string& printf_text) {
    run_in("/", "tmux send-keys -t " + name_ + " -l \"$(printf '" + printf_text + "')\"");
  }

 private:
  std::string name_;
  bool started_ = false;
};

class MembersEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(DOCPEEK.c_str(), X_OK) != 0) GTEST_SKIP() << DOCPEEK << " is not built";
    if (!have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
    scratch_ = std::make_unique<Scratch>("e2e");
    ASSERT_FALSE(scratch_->path.empty());
    fs::create_directories(scratch_->file("tmp"));
  }
  // docpeek on `archive` in the scratch folder, its temporary folder under tmp/.
  std::string command(const std::string& archive) const {
    return "cd " + shell_quoted(scratch_->path) + " && TMPDIR=" + shell_quoted(scratch_->file("tmp")) + " sh -c " +
           shell_quoted("echo $$ > pid && exec " + shell_quoted(DOCPEEK) + " " + archive);
  }
  bool temporary_empty() const { return folder_entries(scratch_->file("tmp")).empty(); }
  // The list part of the screen (the rows above the key bar).
  static std::string list_rows(const std::string& screen) { return screen.substr(0, screen.rfind("1Help")); }

  std::unique_ptr<Scratch> scratch_;
};

TEST_F(MembersEndToEnd, EnterOnAZipMemberViewsItAndReturnsToTheSamePlaceAndSort) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip is not installed";
  write_file(scratch_->file("gamma.txt"), std::string("GAMMA CONTENT\n"));
  write_file(scratch_->file("alpha.txt"), std::string("ALPHA CONTENT\n"));
  write_file(scratch_->file("beta.txt"), std::string("BETA CONTENT\n"));
  ASSERT_EQ(run_in(scratch_->path, "zip -q a.zip gamma.txt alpha.txt beta.txt"), 0);
  Tmux t(scratch_->path, command("a.zip"));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("gamma.txt")) << t.screen();
  // Sorted by name the second line is beta.txt, whose place in the archive is the third.
  t.keys("F3");
  ASSERT_TRUE(t.wait_until([&] {
    const std::string s = t.screen();
    return s.find("alpha.txt") < s.find("beta.txt") && s.find("beta.txt") < s.find("gamma.txt");
  })) << t.screen();
  t.keys("Down");
  const std::string before = list_rows(t.screen());
  for (const char* quit : {"F10", "Escape"}) {
    SCOPED_TRACE(quit);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("BETA CONTENT")) << t.screen();
    EXPECT_FALSE(temporary_empty()) << "the member is not in the temporary folder while shown";
    t.keys(quit);
    ASSERT_TRUE(t.wait_until([&] { return list_rows(t.screen()) == before; })) << t.screen() << "\nwanted\n" << before;
    ASSERT_TRUE(t.wait_until([&] { return temporary_empty(); })) << "the temporary folder stays";
  }
  // A click selects the line under it (row 1: alpha.txt), Enter opens it.
  t.bytes("\\033[<0;60;2M\\033[<0;60;2m");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("ALPHA CONTENT")) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("gamma.txt")) << t.screen();
  t.keys("F10");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.screen();
}

TEST_F(MembersEndToEnd, EncipheredArchiveAsksForThePasswordAndSaysWhenItIsWrong) {
  if (access(ZOK.c_str(), X_OK) != 0) GTEST_SKIP() << ZOK << " is not built";
  fs::create_directories(scratch_->file("src/SUB"));
  write_file(scratch_->file("src/SUB/NOTE.TXT"), std::string("THE SECRET NOTE\n"));
  write_file(scratch_->file("src/PLAIN.TXT"), std::string("ANOTHER MEMBER\n"));
  ASSERT_EQ(run_in(scratch_->file("src"), shell_quoted(ZOK) + " a /r /gOpenUp '..\\PW' </dev/null"), 0);
  // Any extension: the header tells.
  fs::rename(scratch_->file("pw.zok"), scratch_->file("pw.bin"));
  Tmux t(scratch_->path, command("pw.bin"));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("SUB\\NOTE.TXT")) << t.screen();
  const std::string before = list_rows(t.screen());
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Password")) << t.screen();
  t.type("wrong");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Wrong password")) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.wait_until([&] { return list_rows(t.screen()) == before; })) << t.screen();
  EXPECT_TRUE(temporary_empty());
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Password")) << t.screen();
  t.type("OpenUp");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("ANOTHER MEMBER")) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.wait_until([&] { return list_rows(t.screen()) == before; })) << t.screen();
  // The password is kept for the run: the next member opens at once.
  t.keys("Down");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("THE SECRET NOTE")) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.wait_for("SUB\\NOTE.TXT")) << t.screen();
  EXPECT_TRUE(t.wait_until([&] { return temporary_empty(); }));
}

TEST_F(MembersEndToEnd, SigtermWhileViewingRemovesTheTemporaryFolder) {
  write_file(scratch_->file("one.zip"), make_zip({{"SHOWN.TXT", "SHOWN WHILE KILLED\n"}}));
  Tmux t(scratch_->path, command("one.zip"));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("SHOWN.TXT")) << t.screen();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("SHOWN WHILE KILLED")) << t.screen();
  ASSERT_FALSE(temporary_empty());
  const Bytes pid = read_file(scratch_->file("pid"));
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(run_in(scratch_->path, "kill -TERM " + std::string(pid.begin(), pid.end())), 0);
  ASSERT_TRUE(t.wait_for("EXIT=")) << t.screen();
  EXPECT_TRUE(temporary_empty()) << "left behind after SIGTERM";
}

TEST_F(MembersEndToEnd, DamagedAndUnreadableMembersShowTheirBoxAndReturn) {
  write_file(scratch_->file("bad.zip"),
             make_zip({{"BAD.TXT", "this data fails its check\n", 0, 1}, {"ODD.TXT", "some data\n", 18, 0}}));
  Tmux t(scratch_->path, command("bad.zip"));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("ODD.TXT")) << t.screen();
  const std::string before = list_rows(t.screen());
  struct Case {
    const char* moves;
    const char* box;
  };
  for (const Case& c : {Case{"", "damaged"}, Case{"Down", "Can't show this member: "}}) {
    SCOPED_TRACE(c.box);
    if (*c.moves) t.keys(c.moves);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for(c.box)) << t.screen();
    EXPECT_TRUE(temporary_empty());
    t.keys("Space");
    ASSERT_TRUE(t.wait_until([&] { return list_rows(t.screen()) == before; })) << t.screen();
  }
  t.keys("F10");
  EXPECT_TRUE(t.wait_for("EXIT=0")) << t.screen();
  EXPECT_TRUE(temporary_empty());
}

// A member listed at 300 MB asks first: N leaves the list as it was, Y
// extracts it (here its data is far shorter than listed: damage).
TEST_F(MembersEndToEnd, AHugeMemberAsksBeforeItIsExtracted) {
  ZipEntry huge{"HUGE.TXT", "short data\n"};
  huge.listed_size = 300u * 1024 * 1024;
  write_file(scratch_->file("huge.zip"), make_zip({huge}));
  Tmux t(scratch_->path, command("huge.zip"));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("HUGE.TXT")) << t.screen();
  const std::string before = list_rows(t.screen());
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("300 MB")) << t.screen();
  t.keys("n");
  ASSERT_TRUE(t.wait_until([&] { return list_rows(t.screen()) == before; })) << t.screen();
  EXPECT_TRUE(temporary_empty());
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("300 MB")) << t.screen();
  t.keys("y");
  ASSERT_TRUE(t.wait_for("damaged")) << t.screen();
  EXPECT_TRUE(temporary_empty());
  t.keys("Space");
  ASSERT_TRUE(t.wait_until([&] { return list_rows(t.screen()) == before; })) << t.screen();
}

}  // namespace
}  // namespace members_test
