// Members taken out into the private temporary folder for the viewer:
// hostile stored names, damage, unknown methods and the archiver's own
// enciphered archives, read through the listing's references as Enter
// reads them.
#include "docpeek/members/member_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "docpeek/lister/archive_file.h"
#include "docpeek/lister/zok_format.h"
#include "docpeek/members/member_extract.h"
#include "dos/file.h"
#include "dos/temp_folder.h"
#include "dos/test_faults.h"
#include "tests/docpeek/members/members_test_util.h"

namespace members_test {
namespace {

namespace fs = std::filesystem;
using docpeek::MemberRequest;

const std::string ZOK = std::string(ZD_BINARY_DIR) + "/zok/zok";

// Gives each test its own drive C:, current folder and temporary folder, all inside one scratch
// folder, so that a file written to a wrong place can be found there.
class MemberView : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<Scratch>("view");
    ASSERT_FALSE(scratch_->path.empty());
    fs::create_directories(scratch_->file("tmp"));
    fs::create_directories(scratch_->file("a/b"));
    old_cwd_ = fs::current_path();
    // Two levels down on purpose: a name that climbs twice, such as ../../x, would land in the
    // scratch folder itself, where the tests can look for it.
    fs::current_path(scratch_->file("a/b"));
    setenv("TMPDIR", scratch_->file("tmp").c_str(), 1);
    setenv("DOS_DRIVES", ("C=" + scratch_->path).c_str(), 1);
    // Comes after setenv so that the drives are set up from the new DOS_DRIVES.
    dos::reset_drives();
  }
  void TearDown() override {
    // The temporary folder goes first, while TMPDIR and the drives still describe where it is. The
    // current folder is restored before scratch_ is released with the fixture.
    dos::remove_temp_folder();
    fs::current_path(old_cwd_);
    unsetenv("DOS_DRIVES");
    unsetenv("TMPDIR");
    dos::reset_drives();
  }

  // The listing's references of an archive, as the list screen keeps them.
  std::vector<docpeek::MemberRef> refs_of(const char* dos_path, docpeek::ArchiveKind kind) {
    // The listing's text goes into this 64 KiB buffer and is dropped on return; only the
    // references are kept.
    std::vector<std::uint8_t> text(1 << 16);
    std::vector<docpeek::MemberRef> refs;
    docpeek::ListingText listing{};
    listing.text = text.data();
    listing.capacity = text.size();
    listing.refs = &refs;
    const int r = kind == docpeek::ARCHIVE_ZOK ? docpeek::read_zok_listing(dos_path, docpeek::LISTING_NO_LIMIT, &listing)
                                                : docpeek::read_archive_listing(dos_path, kind, docpeek::LISTING_NO_LIMIT, &listing);
    // A failed listing doesn't stop the caller, which therefore asserts the number of references
    // before it indexes them.
    EXPECT_EQ(r, docpeek::LISTING_OK) << dos_path;
    return refs;
  }

  // As Enter hands it over: the line's name and method ("Odd" stands for
  // the method column).
  MemberRequest request(const char* archive, const docpeek::MemberRef& ref, const std::string& name) {
    // Zeroed first, so the password is empty unless a test fills it in.
    MemberRequest r{};
    r.archive = archive;
    r.ref = ref;
    std::snprintf(r.method, sizeof r.method, "%s", "Odd");
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    return r;
  }

  // The host file a DOS path of the temporary folder stands for.
  static std::string host_of(const std::string& dos_path) {
    char host[4096];
    EXPECT_EQ(dos::host_path(dos_path.c_str(), host, sizeof host), dos::DOS_OK) << dos_path;
    return host;
  }

  // Nothing is left in TMPDIR: no folder, no file.
  void expect_no_temporary_left(const std::string& label) {
    EXPECT_TRUE(folder_entries(scratch_->file("tmp")).empty()) << label;
  }

  std::unique_ptr<Scratch> scratch_;
  fs::path old_cwd_;
};

TEST_F(MemberView, HostileNamesAreWrittenOnlyInsideTheTemporaryFolder) {
  // An absolute name that still lies in the scratch folder, so a file written there would be
  // noticed and harm nothing else.
  const std::string absolute = scratch_->file("ABSOLUTE.TXT");
  const std::vector<ZipEntry> entries = {
      {"../../x", "climbs up"},
      {absolute, "absolute"},
      {"C:\\DRIVE.TXT", "drive"},
      {"C:..\\..\\UP.TXT", "drive and climb"},
      {"dir/../../../deep.txt", "nested climb"},
      {"", "no name at all"},
  };
  write_file(scratch_->file("evil.zip"), make_zip(entries));
  const std::vector<docpeek::MemberRef> refs = refs_of("C:\\EVIL.ZIP", docpeek::ARCHIVE_ZIP);
  // refs[i] is paired with entries[i] below, so the listing must keep even the entry without a
  // name.
  ASSERT_EQ(refs.size(), entries.size());
  // Canonical paths on both sides, as the temporary folder may be reached through a symbolic link
  // and then differ in spelling alone.
  const fs::path folder_parent = fs::canonical(scratch_->file("tmp"));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE("member \"" + entries[i].name + "\"");
    std::string path, method;
    ASSERT_EQ(docpeek::extract_to_temp(request("C:\\EVIL.ZIP", refs[i], entries[i].name), &path, &method),
              docpeek::MEMBER_OK);
    // fs::canonical throws when the path doesn't exist, so this also requires that the member was
    // really written.
    const fs::path host = fs::canonical(host_of(path));
    // The file must sit directly in the temporary folder, and that folder directly in tmp. A
    // stored name like dir/../../../deep.txt may thus add no levels and remove none.
    EXPECT_EQ(host.parent_path(), fs::canonical(dos::temp_folder_host_path()));
    EXPECT_EQ(host.parent_path().parent_path(), folder_parent);
    const Bytes got = read_file(host.string());
    EXPECT_EQ(std::string(got.begin(), got.end()), entries[i].data);
    // Each member starts without a temporary folder, so a file from the round before can't stand
    // in for this one.
    dos::remove_temp_folder();
  }
  // Nothing landed where the names point.
  for (const std::string& p : {scratch_->file("x"), absolute, scratch_->file("DRIVE.TXT"), scratch_->file("drive.txt"),
                               scratch_->file("UP.TXT"), scratch_->file("up.txt"), scratch_->file("deep.txt")})
    EXPECT_FALSE(fs::exists(p)) << p;
  expect_no_temporary_left("after the last member");
}

TEST_F(MemberView, FailuresLeaveNothingBehindAndSayWhy) {
  struct Case {
    const char* label;
    ZipEntry entry;
    int result;
    const char* method;  // "" when none is named; the listed method otherwise
  };
  const Case cases[] = {
      {"a wrong CRC", {"BAD.TXT", "data that fails its check", 0, 1}, docpeek::MEMBER_EDAMAGED, ""},
      {"a method no library reads", {"ODD.TXT", "imploded?", 18, 0}, docpeek::MEMBER_EUNSUPPORTED, "Odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same file is rewritten in each round, so the references have to be read again.
    write_file(scratch_->file("case.zip"), make_zip({c.entry}));
    const std::vector<docpeek::MemberRef> refs = refs_of("C:\\CASE.ZIP", docpeek::ARCHIVE_ZIP);
    ASSERT_EQ(refs.size(), 1u);
    std::string path, method;
    EXPECT_EQ(docpeek::extract_to_temp(request("C:\\CASE.ZIP", refs[0], c.entry.name), &path, &method), c.result);
    // "Odd" can only come from the request, where request() put it: for an unsupported member the
    // listed method is handed back. Damage leaves the string empty.
    EXPECT_EQ(method, c.method);
    // No dos::remove_temp_folder() comes before this, so the failed extraction must have cleaned
    // up by itself.
    expect_no_temporary_left(c.label);
  }
}

TEST_F(MemberView, EncipheredArchiveMembersNeedTheirPassword) {
  if (access(ZOK.c_str(), X_OK) != 0) GTEST_SKIP() << ZOK << " is not built";
  fs::create_directories(scratch_->file("src/SUB"));
  write_file(scratch_->file("src/SUB/NOTE.TXT"), std::string("the secret note\n"));
  write_file(scratch_->file("src/OTHER.TXT"), std::string(4000, 'o'));
  // Run from src, so ..\PW is created in the scratch folder, which the tests see as the root of
  // C:.
  ASSERT_EQ(run_in(scratch_->file("src"), shell_quoted(ZOK) + " a /r /gOpenUp '..\\PW' </dev/null"), 0);
  const std::vector<docpeek::MemberRef> refs = refs_of("C:\\PW.ZOK", docpeek::ARCHIVE_ZOK);
  ASSERT_EQ(refs.size(), 2u);
  struct Case {
    const char* password;
    int result;
  };
  // The right password comes last, so it also has to work after two refusals.
  for (const Case& c : {Case{"", docpeek::MEMBER_EPASSWORD}, Case{"wrong", docpeek::MEMBER_EPASSWORD},
                        Case{"OpenUp", docpeek::MEMBER_OK}}) {
    SCOPED_TRACE(std::string("password \"") + c.password + "\"");
    MemberRequest r = request("C:\\PW.ZOK", refs[0], "SUB\\NOTE.TXT");
    std::snprintf(r.password, sizeof r.password, "%s", c.password);
    std::string path, method;
    ASSERT_EQ(docpeek::extract_to_temp(r, &path, &method), c.result);
    if (c.result == docpeek::MEMBER_OK) {
      const Bytes got = read_file(host_of(path));
      EXPECT_EQ(std::string(got.begin(), got.end()), "the secret note\n");
      // After a success the file stays for the viewer, and removing it is left to the caller.
      dos::remove_temp_folder();
    }
    expect_no_temporary_left("after the member");
  }
}

TEST_F(MemberView, DamagedArchiveDataIsReportedAndRemoved) {
  if (access(ZOK.c_str(), X_OK) != 0) GTEST_SKIP() << ZOK << " is not built";
  fs::create_directories(scratch_->file("src"));
  std::string text;
  // Numbers that jump about but repeat after 977 lines: i = 1 gives 31, i = 31 gives 961 and i =
  // 32 gives 992 % 977 = 15.
  for (int i = 0; i < 3000; ++i) text += std::to_string(i * 31 % 977) + "\n";
  write_file(scratch_->file("src/LONG.TXT"), text);
  ASSERT_EQ(run_in(scratch_->file("src"), shell_quoted(ZOK) + " a '..\\DMG' </dev/null"), 0);
  Bytes bytes = read_file(scratch_->file("dmg.zok"));
  // Keeps the damaged range, bytes 40 to 119, well inside the file.
  ASSERT_GT(bytes.size(), 200u);
  // XOR with a value other than zero changes every byte it touches, so none of the 80 stays intact
  // by chance.
  for (std::size_t i = 40; i < 120; ++i) bytes[i] ^= 0x5A;  // inside the block's data
  write_file(scratch_->file("dmg.zok"), bytes);
  // The listing must still succeed on the damaged file; the damage shows only when the member's
  // data is unpacked.
  const std::vector<docpeek::MemberRef> refs = refs_of("C:\\DMG.ZOK", docpeek::ARCHIVE_ZOK);
  ASSERT_EQ(refs.size(), 1u);
  std::string path, method;
  EXPECT_EQ(docpeek::extract_to_temp(request("C:\\DMG.ZOK", refs[0], "LONG.TXT"), &path, &method),
            docpeek::MEMBER_EDAMAGED);
  expect_no_temporary_left("after the damaged member");
}

// A full disk, a failed create or a failed read of the archive: the
// member is not shown and nothing stays in the folder.
TEST_F(MemberView, FaultsWhileExtractingLeaveNothingBehind) {
  write_file(scratch_->file("ok.zip"), make_zip({{"GOOD.TXT", std::string(70000, 'g')}}));
  const std::vector<docpeek::MemberRef> refs = refs_of("C:\\OK.ZIP", docpeek::ARCHIVE_ZIP);
  ASSERT_EQ(refs.size(), 1u);
  struct Case {
    const char* label;
    dos::FaultPlan plan;
    int result;
  };
  dos::FaultPlan full{};
  // The member has 70000 bytes, so a limit of 1000 is met while it is being written.
  full.write_short_after = 1000;
  full.write_short_set = true;
  dos::FaultPlan create{};
  create.create_fail = 1;
  dos::FaultPlan read{};
  read.read_fail = 2;
  const Case cases[] = {
      {"disk full", full, docpeek::MEMBER_EWRITE},
      {"create fails", create, docpeek::MEMBER_ENO_TEMP},
      {"archive read fails", read, docpeek::MEMBER_EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set only now, after the archive was written and listed, so that the fault strikes the
    // extraction and not the preparation.
    dos::set_fault_plan(c.plan);
    std::string path, method;
    const int r = docpeek::extract_to_temp(request("C:\\OK.ZIP", refs[0], "GOOD.TXT"), &path, &method);
    // Cleared before the checks, so that neither they nor the next case run under this plan.
    dos::clear_faults();
    EXPECT_EQ(r, c.result);
    expect_no_temporary_left(c.label);
  }
}

}  // namespace
}  // namespace members_test
