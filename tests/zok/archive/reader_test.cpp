// The member reader as another program uses it: linked with the container
// library alone, over archives that the built zok makes at test time.
#include "zok/archive/reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dos/dostime.h"
#include "dos/file.h"
#include "tests/zok/update/zok_process.h"
#include "zok/archive/fragment.h"

namespace {

using update_test::make_bytes;
using update_test::make_scratch;
using update_test::remove_tree;
using update_test::run_zok;
using update_test::write_file;

// An even second, because DOS file times count in steps of two seconds.
constexpr long long MTIME = 1262347200;  // 2010-01-01 12:00:00 UTC

// A scratch folder as drive C: with a few files of known bytes.
class ReaderTest : public ::testing::Test {
 protected:
  // The order matters: DOS_DRIVES is set before reset_drives, so that the DOS layer takes C: from
  // the new folder. When zok is not built the skip leaves before dir_ is set, but TearDown still
  // runs.
  void SetUp() override {
    if (!update_test::zok_binary_exists()) GTEST_SKIP() << "zok is not built";
    // File times are turned into DOS local time both by zok and by this test, so the zone is fixed
    // for both.
    setenv("TZ", "UTC", 1);
    dir_ = make_scratch();
    setenv("DOS_DRIVES", ("C=" + dir_).c_str(), 1);
    dos::reset_drives();
    // The set covers the root, a folder and a folder inside it, and a member of length 0.
    files_ = {
        {"SUB\\A.TXT", make_bytes(1, 3000, true)},
        {"SUB\\DEEP\\D.TXT", make_bytes(4, 2100, true)},
        {"B.BIN", make_bytes(2, 5000, false)},
        {"C.TXT", make_bytes(3, 100, true)},
        {"EMPTY.TXT", ""},
    };
    for (const auto& [dos_path, data] : files_) write_file(host(dos_path), data, MTIME);
  }
  // Runs after a skipped test too, hence the check for an empty dir_. close_archive_file is called
  // here even when the test has closed the archive itself or opened none. The folder goes last,
  // after the archive in it is closed.
  void TearDown() override {
    close_archive_file(&archive_);
    unsetenv("DOS_DRIVES");
    dos::reset_drives();
    if (!dir_.empty()) remove_tree(dir_);
  }

  // Turns a DOS path into a host path below dir_ but keeps its case, unlike made, which lowers it
  // for files that zok creates.
  std::string host(const std::string& dos_path) const {
    std::string h = dir_ + "/" + dos_path;
    for (char& c : h) {
      if (c == '\\') c = '/';
    }
    return h;
  }

  // A file that zok or the dos layer made: its host name is the DOS name
  // in lower case.
  std::string made(const std::string& dos_name) const {
    std::string h = dir_ + "/";
    for (char c : dos_name) h += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return h;
  }

  // Runs zok in the scratch folder; the test fails when it does not end 0.
  void zok(const std::vector<std::string>& args) {
    // An ASSERT leaves just this helper, not the test that called it; the test goes on with the
    // failure recorded.
    update_test::RunResult r = run_zok(dir_, args);
    ASSERT_EQ(r.status, 0) << r.out;
  }

  std::string dir_;
  std::map<std::string, std::string> files_;  // DOS path below C:\ -> bytes
  zok::ArchiveFile archive_ = {};
};

// A sink for read_member: `context` is the std::string to fill, and returning 0 asks for more. It
// appends, so several calls can build up one text, as the fragment test does.
int to_string(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
  return 0;
}

// A non-zero return stops the reading, which read_member reports as ARCHIVE_OUTPUT_FAILED.
int refuse(void*, const std::uint8_t*, std::uint32_t) { return 1; }

// The directory ends in a backslash or is empty, so plain joining gives the keys of files_, such
// as SUB\A.TXT and B.BIN.
std::string member_path(const zok::MemberInfo& m) { return std::string(m.directory) + m.name; }

// A set of zok switches and what the reader should then report. Where no /m is given, as in the
// row with /u3 and /gSECRET, method 2 is expected.
struct Layout {
  const char* what;
  std::vector<std::string> switches;
  unsigned method_number;
  bool enciphered;
};

// The built zok packs the same files under each set of switches, and the library must list and
// restore them alike. Beyond the bytes, the sizes must agree at three levels: members within a
// block, blocks within the archive, and the archive's totals.
TEST_F(ReaderTest, ListsAndReadsEveryMemberInEveryLayout) {
  const Layout layouts[] = {
      {"dense, one block", {"/m1"}, 1, false},
      {"normal, one block", {"/m2"}, 2, false},
      {"fast, small blocks", {"/m3", "/u3"}, 3, false},
      {"normal, 100 KiB blocks", {"/m2", "/u2"}, 2, false},
      {"stored", {"/m4"}, 4, false},
      {"enciphered, small blocks", {"/u3", "/gSECRET"}, 2, true},
      {"enciphered, stored", {"/m4", "/gSECRET"}, 4, true},
  };
  for (const Layout& row : layouts) {
    SCOPED_TRACE(row.what);
    // /r takes in SUB and SUB\DEEP. The T.ZOK of the row before is removed next, so that this one
    // is packed anew and not as an update of an archive with other switches.
    std::vector<std::string> args = {"a", "T", "*.*", "/r"};
    args.insert(args.end(), row.switches.begin(), row.switches.end());
    (void)std::remove(made("T.ZOK").c_str());
    zok(args);
    ASSERT_EQ(zok::read_archive(&archive_, "C:\\T.ZOK"), zok::ARCHIVE_OK);
    EXPECT_EQ(zok::archive_is_enciphered(&archive_), row.enciphered);
    EXPECT_FALSE(zok::more_fragments_follow(&archive_));
    // The steps go from no password to a wrong one and then the right one. Reading stays refused
    // until the password matches, and the member reads further down depend on that last call.
    if (row.enciphered) {
      std::string out;
      EXPECT_EQ(zok::read_member(&archive_, 0, to_string, &out), zok::ARCHIVE_NEED_PASSWORD);
      EXPECT_EQ(zok::set_archive_password(&archive_, "WRONG"), zok::ARCHIVE_BAD_PASSWORD);
      EXPECT_EQ(zok::read_member(&archive_, 0, to_string, &out), zok::ARCHIVE_NEED_PASSWORD)
          << "a wrong password sets no key";
      ASSERT_EQ(zok::set_archive_password(&archive_, "SECRET"), zok::ARCHIVE_OK);
    }

    std::uint16_t date = 0, time = 0;
    dos::host_to_dos_time(static_cast<std::time_t>(MTIME), &date, &time);
    ASSERT_EQ(zok::member_count(&archive_), files_.size());
    // Members of one block split its stored size between them. The shares are summed by block, to
    // be compared with the block's own size.
    std::map<std::uint32_t, std::uint64_t> shares;  // block -> shares
    std::map<std::uint32_t, std::uint32_t> block_stored;
    std::uint64_t uncompressed = 0;
    std::map<std::string, bool> seen;
    for (std::uint32_t i = 0; i < zok::member_count(&archive_); ++i) {
      zok::MemberInfo m = {};
      ASSERT_EQ(zok::member_info(&archive_, i, &m), zok::ARCHIVE_OK);
      std::string path = member_path(m);
      SCOPED_TRACE(path);
      ASSERT_EQ(files_.count(path), 1u) << "a member the test did not store";
      seen[path] = true;
      const std::string& expected = files_.at(path);
      EXPECT_EQ(m.length, expected.size());
      // The archive is whole, so a member starts at offset 0 and does not go on elsewhere.
      EXPECT_EQ(m.piece_offset, 0u);
      EXPECT_FALSE(m.continued);
      EXPECT_EQ(m.method_number, row.method_number);
      EXPECT_EQ(m.enciphered, row.enciphered);
      EXPECT_EQ(m.date, date);
      EXPECT_EQ(m.time, time);
      shares[m.block] += m.stored_share;
      block_stored[m.block] = m.block_stored;
      uncompressed += m.length;

      std::string out;
      ASSERT_EQ(zok::read_member(&archive_, i, to_string, &out), zok::ARCHIVE_OK);
      EXPECT_EQ(out, expected);
    }
    // The count was right and the paths were known, but one could have been listed twice; as many
    // different paths as files rules that out.
    EXPECT_EQ(seen.size(), files_.size());
    std::uint64_t stored = 0;
    for (const auto& [block, total] : shares) {
      EXPECT_EQ(total, block_stored[block]) << "block " << block << ": the shares add up to the block";
      // The size is added once for a block and not once for a member, which would count a block
      // shared by five members five times.
      stored += block_stored[block];
    }
    EXPECT_EQ(stored, archive_.total_stored);
    EXPECT_EQ(uncompressed, archive_.total_uncompressed);
    // With no compression nothing is shared, so the five files give five blocks, the empty one
    // included.
    if (row.method_number == 4) {
      EXPECT_EQ(shares.size(), files_.size()) << "stored members are blocks of their own";
    }
    close_archive_file(&archive_);
  }
}

// The four bytes "head" are written first, so the result shows that read_member_to_file neither
// rewinds nor truncates the file. It leaves the handle open, and the test closes it.
TEST_F(ReaderTest, ReadsOneMemberIntoAnOpenFile) {
  zok({"a", "T", "*.*", "/r", "/u3"});
  ASSERT_EQ(zok::read_archive(&archive_, "C:\\T.ZOK"), zok::ARCHIVE_OK);
  for (std::uint32_t i = 0; i < zok::member_count(&archive_); ++i) {
    zok::MemberInfo m = {};
    ASSERT_EQ(zok::member_info(&archive_, i, &m), zok::ARCHIVE_OK);
    // Looked up by path, so the test does not depend on the order of the catalog.
    if (member_path(m) != "B.BIN") continue;
    dos::Handle out = 0;
    ASSERT_EQ(dos::create_file("C:\\OUT.BIN", 0, &out), dos::DOS_OK);
    std::uint32_t written = 0;
    ASSERT_EQ(dos::write_file(out, reinterpret_cast<const std::uint8_t*>("head"), 4, &written), dos::DOS_OK);
    EXPECT_EQ(zok::read_member_to_file(&archive_, i, out), zok::ARCHIVE_OK);
    ASSERT_EQ(dos::close_file(out), dos::DOS_OK);
    EXPECT_EQ(update_test::read_file(made("OUT.BIN")), "head" + files_.at("B.BIN"))
        << "written from the file's position on";
    return;
  }
  // Reached only when the loop found no B.BIN, since the matching pass returns.
  FAIL() << "B.BIN is not listed";
}

// Goes through the failures a caller can meet: a file that is no archive, a missing one, an index
// out of range, a sink that refuses and a damaged block. /m4 stores the bytes as they are, so a
// changed byte upsets the sum and not a decompressor.
TEST_F(ReaderTest, FaultsComeBackAsNamedCodes) {
  zok({"a", "T", "*.*", "/r", "/m4"});
  // Written after the archive is made, so that *.* does not pack it.
  write_file(host("NOTARC.ZOK"), make_bytes(9, 4000, false));
  {
    zok::ArchiveFile other = {};
    EXPECT_EQ(zok::read_archive(&other, "C:\\NOTARC.ZOK"), zok::ARCHIVE_NOT_ARCHIVE);
    EXPECT_EQ(other.handle, 0) << "nothing stays open";
    EXPECT_EQ(zok::read_archive(&other, "C:\\ABSENT.ZOK"), zok::ARCHIVE_MISSING);
  }
  ASSERT_EQ(zok::read_archive(&archive_, "C:\\T.ZOK"), zok::ARCHIVE_OK);
  std::string out;
  zok::MemberInfo m = {};
  // Indexes run from 0, so the count itself is the first one out of range.
  EXPECT_EQ(zok::member_info(&archive_, zok::member_count(&archive_), &m), zok::ARCHIVE_BAD_INDEX);
  EXPECT_EQ(zok::read_member(&archive_, zok::member_count(&archive_), to_string, &out), zok::ARCHIVE_BAD_INDEX);

  // B.BIN's block: a refusing sink, then a flipped stored byte.
  std::uint32_t b = 0;
  for (; b < zok::member_count(&archive_); ++b) {
    ASSERT_EQ(zok::member_info(&archive_, b, &m), zok::ARCHIVE_OK);
    if (member_path(m) == "B.BIN") break;
  }
  ASSERT_LT(b, zok::member_count(&archive_));
  EXPECT_EQ(zok::read_member(&archive_, b, refuse, nullptr), zok::ARCHIVE_OUTPUT_FAILED);
  // Noted while the archive is open; the file is then closed before its bytes are changed on the
  // host.
  std::uint32_t offset = archive_.catalog[b].record.block_offset;
  close_archive_file(&archive_);

  std::string bytes = update_test::read_file(made("T.ZOK"));
  ASSERT_GT(bytes.size(), offset + 10u);
  // Flipping one bit moves this byte by 64 up or down, which a sum of bytes is bound to show. `b`
  // still fits afterwards, because the catalog keeps its order.
  bytes[offset + 10] = static_cast<char>(bytes[offset + 10] ^ 0x40);
  write_file(made("T.ZOK"), bytes);
  ASSERT_EQ(zok::read_archive(&archive_, "C:\\T.ZOK"), zok::ARCHIVE_OK) << "the catalog is intact";
  out.clear();
  // The sink receives the whole member before the sum is judged, so a caller must look at the
  // result before it uses the output.
  EXPECT_EQ(zok::read_member(&archive_, b, to_string, &out), zok::ARCHIVE_BAD_SUM);
  EXPECT_EQ(out.size(), files_.at("B.BIN").size()) << "stored data is delivered, then judged";
}

// /f10 limits a fragment to 10 * 1024 = 10240 bytes, so 30000 bytes need at least three. Each
// fragment is opened by its own name and lists one piece, whose offset must equal the number of
// bytes joined so far.
TEST_F(ReaderTest, FragmentsListTheirOwnPieces) {
  files_ = {{"BIG.BIN", make_bytes(7, 30000, false)}};
  write_file(host("BIG.BIN"), files_.at("BIG.BIN"), MTIME);
  // BIG.BIN is named outright because the files from SetUp are still in the folder. /y answers
  // questions in advance.
  zok({"a", "F", "BIG.BIN", "/m4", "/f10", "/y"});
  std::string joined;
  bool more = true;
  int fragments = 0;
  for (int number = 0; more; ++number) {
    SCOPED_TRACE(number);
    // Keeps a wrong "more follows" answer from looping without end.
    ASSERT_LT(number, 10) << "the set never ends";
    char name[zok::FRAGMENT_NAME_SIZE];
    zok::fragment_file_name("F.ZOK", number, name);
    ASSERT_EQ(zok::read_archive(&archive_, (std::string("C:\\") + name).c_str()), zok::ARCHIVE_OK);
    more = zok::more_fragments_follow(&archive_);
    ASSERT_EQ(zok::member_count(&archive_), 1u);
    zok::MemberInfo m = {};
    ASSERT_EQ(zok::member_info(&archive_, 0, &m), zok::ARCHIVE_OK);
    EXPECT_EQ(m.piece_offset, joined.size());
    // The member's own mark and the archive's must agree: the piece goes on exactly when another
    // fragment follows.
    EXPECT_EQ(m.continued, more);
    // `joined` is not cleared between fragments, so the sink adds this piece behind the earlier
    // ones.
    ASSERT_EQ(zok::read_member(&archive_, 0, to_string, &joined), zok::ARCHIVE_OK);
    close_archive_file(&archive_);
    fragments = number + 1;
  }
  EXPECT_GE(fragments, 3) << "30000 bytes in fragments of 10 KiB";
  EXPECT_EQ(joined, files_.at("BIG.BIN"));
}

}  // namespace
