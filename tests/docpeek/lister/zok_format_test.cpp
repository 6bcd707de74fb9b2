// The archiver's own archives in the lister: archives made by the built
// zok at test time (every method, folders, a password, two fragments),
// listed through the container library and compared with `zok v`.
#include "docpeek/lister/zok_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "docpeek/lister/archive_reader.h"
#include "docpeek/lister/listing_text.h"
#include "dos/file.h"
#include "tests/docpeek/lister/lister_test_util.h"

namespace docpeek_test {
namespace {

using docpeek::COL_ENCIPHERED;
using docpeek::COL_NAME;
using docpeek::COL_ORIGINAL;
using docpeek::COL_PACKED;
using docpeek::LINE_BYTES;
using docpeek::LINE_WIDTH;

const std::string ZOK = std::string(ZD_BINARY_DIR) + "/zok/zok";

// One line of `zok v`: name (with its piece marks) and length.
struct Reported {
  std::string name;
  std::uint64_t length;
};
// A method left at 0 means that no summary line was recognized, since valid methods run from 1 to
// 4.
struct Report {
  std::vector<Reported> members;
  int method = 0;
  bool enciphered = false;
  std::uint64_t total_stored = 0;
};

// Reads the summary ("/m2", "/g", the two totals before "(NN%)") and the
// member lines (name, length, date, time) of `zok v`.
Report parse_report(const std::string& text) {
  Report r;
  std::stringstream ss(text);
  bool in_members = false;
  for (std::string line; std::getline(ss, line);) {
    const std::size_t m = line.find(" /m");
    if (m != std::string::npos && m + 3 < line.size() && line[m + 3] >= '1' && line[m + 3] <= '4') {
      r.method = line[m + 3] - '0';
      r.enciphered = line.find(" /g") != std::string::npos;
      continue;
    }
    const std::size_t pct = line.find("%)");
    if (pct != std::string::npos && !in_members) {
      // Walks backwards from the bracket, first over spaces and then over digits, and so picks the
      // nearer of the two totals: "9000  3000 (33%)" gives 3000.
      std::size_t end = line.rfind('(', pct);
      while (end > 0 && line[end - 1] == ' ') --end;
      std::size_t begin = end;
      while (begin > 0 && std::isdigit(static_cast<unsigned char>(line[begin - 1]))) --begin;
      r.total_stored = std::stoull(line.substr(begin, end - begin));
      continue;
    }
    std::stringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // A member line: name, length, dd.mm.yyy, hh:mm:ss.
    if (w.size() == 4 && w[2].find('.') != std::string::npos && w[3].find(':') != std::string::npos &&
        !w[1].empty() && std::isdigit(static_cast<unsigned char>(w[1][0]))) {
      in_members = true;
      r.members.push_back(Reported{w[0], std::stoull(w[1])});
    }
  }
  return r;
}

std::string trimmed(const std::string& s) {
  // For an empty or all-blank string b is npos, and the test on it comes before e is used in any
  // arithmetic.
  std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

class ZokFormat : public ::testing::Test {
 protected:
  // Builds a small tree with two folder levels and makes the scratch folder drive C:, so the
  // lister can open by DOS path what zok wrote. reset_drives has to come after setenv for the new
  // mapping to count.
  void SetUp() override {
    if (access(ZOK.c_str(), X_OK) != 0) GTEST_SKIP() << ZOK << " is not built";
    dir_ = std::make_unique<ScratchDir>("zok");
    src_ = dir_->file("src");
    ASSERT_EQ(run_in(dir_->path, "mkdir -p src/SUB/DEEP"), 0);
    write_text(src_ + "/A.TXT", std::string(3000, 'a') + "\n");
    write_text(src_ + "/SUB/NOTE.TXT", "a note in a folder\n");
    write_text(src_ + "/SUB/DEEP/D.TXT", std::string(5000, 'd'));
    std::string mixed;
    // 10007 is prime and larger than the loop count, so no number repeats: 0, 7919, 5831 and so
    // on. That keeps the file from packing down to almost nothing, which the fragment test depends
    // on.
    for (int i = 0; i < 4000; ++i) mixed += std::to_string(i * 7919 % 10007) + " ";
    write_text(src_ + "/MIXED.TXT", mixed);
    setenv("DOS_DRIVES", ("C=" + dir_->path).c_str(), 1);
    dos::reset_drives();
  }
  // Runs after a skipped SetUp too, so it must not use dir_, which is still null then. The
  // environment belongs to the whole process, and without this the drive mapping would reach later
  // tests.
  void TearDown() override {
    unsetenv("DOS_DRIVES");
    dos::reset_drives();
  }

  // Runs zok in the source folder with `args`; its status.
  int zok(const std::string& args, std::string* out = nullptr) {
    // The shell turns two backslashes into one, so ..\M1.ZOK has to be passed as ..\\M1.ZOK.
    // Nothing else is quoted, and spaces in args separate the arguments.
    std::string shell;  // backslashes kept from the shell
    for (char c : args) {
      if (c == '\\') shell += '\\';
      shell += c;
    }
    // LANGUAGE is emptied so that the user's language choice does not affect the messages. With
    // /dev/null as input, a question from zok meets the end of the file instead of blocking the
    // test.
    return run_in(src_, "LANGUAGE= '" + ZOK + "' " + shell + " </dev/null", out);
  }

  struct Listing {
    int result;
    std::vector<std::uint8_t> text;
    docpeek::ListingText listing{};
    std::vector<docpeek::MemberRef> refs;
    // Steps by LINE_BYTES but returns only LINE_WIDTH characters, which leaves out the line end.
    std::string line(std::size_t i) const {
      return std::string(reinterpret_cast<const char*>(text.data() + i * LINE_BYTES), LINE_WIDTH);
    }
  };
  Listing list(const std::string& dos_path) {
    Listing l;
    // One megabyte holds 8594 lines of 122 bytes, far more than these archives need, so the fixed
    // buffer never shortens a list here.
    l.text.resize(1 << 20);
    l.listing.text = l.text.data();
    l.listing.capacity = l.text.size();
    l.listing.refs = &l.refs;
    l.result = docpeek::read_zok_listing(dos_path.c_str(), docpeek::LISTING_NO_LIMIT, &l.listing);
    return l;
  }

  // Every member line against `zok v` of the same file.
  void expect_as_reported(const std::string& dos_name, const std::string& label,
                          const std::string& password = "") {
    // zok's status is not checked; a failed run shows as an empty report, and the assertion below
    // then prints its output. The password goes to zok only, as the lister has to read the catalog
    // without one.
    std::string out;
    (void)zok("v " + (password.empty() ? "" : "/g" + password + " ") + "..\\" + dos_name, &out);
    const Report report = parse_report(out);
    ASSERT_FALSE(report.members.empty()) << label << ": zok v listed nothing:\n" << out;
    const Listing l = list("C:\\" + dos_name);
    ASSERT_EQ(l.result, docpeek::LISTING_OK) << label;
    // Both counts are asserted before the loop, because it indexes the lines and the refs by the
    // report's members.
    ASSERT_EQ(l.listing.entries, report.members.size()) << label;
    ASSERT_EQ(l.refs.size(), report.members.size()) << label;
    std::uint64_t packed_sum = 0;
    for (std::size_t i = 0; i < report.members.size(); ++i) {
      const std::string line = l.line(i);
      SCOPED_TRACE(label + ", member " + report.members[i].name);
      EXPECT_EQ(line.substr(0, 8), docpeek::zok_method_name(static_cast<std::uint8_t>(report.method)));
      EXPECT_EQ(line[COL_ENCIPHERED], report.enciphered ? docpeek::ENCIPHERED_MARK : ' ');
      EXPECT_EQ(trimmed(line.substr(COL_NAME)), report.members[i].name);
      EXPECT_EQ(trimmed(line.substr(COL_ORIGINAL, 8)), std::to_string(report.members[i].length));
      EXPECT_EQ(l.refs[i].original, report.members[i].length);
      EXPECT_EQ(l.refs[i].ordinal, i);
      EXPECT_EQ(l.refs[i].kind, docpeek::ARCHIVE_ZOK);
      // The report gives no stored size for a single member, so this only checks that the line and
      // its ref agree. The sum after the loop ties the values to a figure from zok.
      EXPECT_EQ(trimmed(line.substr(COL_PACKED, 8)), std::to_string(l.refs[i].packed));
      packed_sum += l.refs[i].packed;
    }
    // The shares of the stored sizes add up to what the archive stores.
    EXPECT_EQ(packed_sum, report.total_stored) << label;
    // The separator stands at index entries, and the totals line follows it.
    const std::string totals = l.line(l.listing.entries + 1);
    EXPECT_EQ(trimmed(totals.substr(COL_PACKED, 8)), std::to_string(report.total_stored)) << label;
  }

  std::unique_ptr<ScratchDir> dir_;
  std::string src_;
};

TEST_F(ZokFormat, EveryMethodWithFoldersAndAPasswordListsAsTheArchiverReportsIt) {
  struct Case {
    const char* label;
    const char* switches;
    const char* name;
    const char* password;
  };
  const Case cases[] = {
      {"method 1", "/m1", "M1.ZOK", ""},         {"method 2", "/m2", "M2.ZOK", ""},
      {"method 3", "/m3", "M3.ZOK", ""},         {"method 4", "/m4", "M4.ZOK", ""},
      {"small blocks", "/m2 /u3", "U3.ZOK", ""}, {"password", "/gSecret", "PW.ZOK", "Secret"},
  };
  // A failed assertion inside expect_as_reported leaves only that helper, so the remaining rows
  // are still tried; the label tells which one failed.
  for (const Case& c : cases) {
    // The archive goes to the parent folder, outside the tree that /r walks, so archives from
    // earlier rows are not packed into later ones.
    ASSERT_EQ(zok(std::string("a /r ") + c.switches + " ..\\" + c.name), 0) << c.label;
    expect_as_reported(c.name, c.label, c.password);
  }
}

TEST_F(ZokFormat, TwoFragmentsListWhatEachHoldsAndSayTheSetGoesOn) {
  std::string out;
  ASSERT_EQ(zok("a /y /m4 /f12K ..\\FR MIXED.TXT", &out), 0) << out;
  // The test needs exactly two pieces, FR.ZOK and FR.001. If MIXED.TXT packed much better or
  // worse, this would stop the test here and not in a confusing comparison later.
  ASSERT_EQ(run_in(dir_->path, "test -f fr.001 && ! test -f fr.002"), 0) << "not two fragments:\n" << out;
  for (const char* name : {"FR.ZOK", "FR.001"}) {
    expect_as_reported(name, name);
    const Listing l = list(std::string("C:\\") + name);
    // The last piece has to carry the note as well as the first, since neither holds the whole
    // set.
    const std::string separator = l.line(l.listing.entries);
    EXPECT_NE(separator.find(docpeek::FRAGMENT_NOTE), std::string::npos) << name << ": " << separator;
  }
  // A whole archive has no such note.
  ASSERT_EQ(zok("a ..\\WHOLE A.TXT"), 0);
  const Listing whole = list("C:\\WHOLE.ZOK");
  ASSERT_EQ(whole.result, docpeek::LISTING_OK);
  EXPECT_EQ(whole.line(whole.listing.entries).find(docpeek::FRAGMENT_NOTE), std::string::npos);
}

TEST_F(ZokFormat, OtherFilesAreNotTakenForArchives) {
  ASSERT_EQ(zok("a ..\\REAL A.TXT"), 0);
  write_text(dir_->file("text.zok"), std::string(200, 'x'));
  write_text(dir_->file("short.zok"), "tiny");
  std::vector<std::uint8_t> cut = read_bytes(dir_->file("real.zok"));
  // Cut inside the catalog: the header's catalog offset still lies in the file.
  ASSERT_GT(cut.size(), 24u);
  // Bytes 14 to 17 hold the catalog offset with the lowest byte first: 10 02 00 00 in hex is 528.
  // The top byte is widened before the shift, because in an int a value of 0x80 or more would
  // reach the sign bit.
  const std::size_t catalog = cut[14] | cut[15] << 8 | cut[16] << 16 | static_cast<std::size_t>(cut[17]) << 24;
  ASSERT_LT(catalog + 1, cut.size());
  // Keeps one byte of the catalog, so its offset still points inside the file although the catalog
  // cannot be read.
  cut.resize(catalog + 1);
  write_bytes(dir_->file("cut.zok"), cut);
  // A cut archive keeps its header but its catalog no longer reads.
  struct Case {
    const char* name;
    bool header;
    bool lists;
  };
  for (const Case& c : {Case{"C:\\REAL.ZOK", true, true}, Case{"C:\\TEXT.ZOK", false, false},
                        Case{"C:\\SHORT.ZOK", false, false}, Case{"C:\\CUT.ZOK", true, false},
                        Case{"C:\\ABSENT.ZOK", false, false}}) {
    // The two answers differ for the cut file: is_zok_archive accepts it by its header, while
    // listing it must fail. The absent file must give a plain no from both.
    EXPECT_EQ(docpeek::is_zok_archive(c.name), c.header) << c.name;
    EXPECT_EQ(list(c.name).result == docpeek::LISTING_OK, c.lists) << c.name;
  }
}

}  // namespace
}  // namespace docpeek_test
