// The modifying commands, run as the built program and checked by reading
// the archive back: catalog, block layout, sums and member data.
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "tests/zok/update/update_test_fixture.h"

namespace update_test {
namespace {

using zok::RECORD_CONTINUED;
using zok::RECORD_FIRST_IN_BLOCK;
using zok::RECORD_LAST_IN_BLOCK;

// Each test lays out files in the scratch folder `dir`, runs the program on them and takes an
// `ArchiveView` of the result. A view is a snapshot: it has to be taken again after a run, and a
// test that compares two runs holds on to the earlier one. Host names are lower case, while
// members are looked up by their upper-case DOS names.
class Update : public UpdateTest {
 protected:
  // The lengths are relied on elsewhere: with /m4 the kept 20000 and 4000 bytes are added up to
  // find the catalog. Together the files make 33000 bytes, which the tests with default switches
  // expect to find in one block.
  void three_files() {
    put("a.txt", make_bytes(1, 20000, true));
    put("b.bin", make_bytes(2, 9000, false));
    put("c.txt", make_bytes(3, 4000, true));
  }
  // `path` is the member's stored name and `host` its file below `dir`, which must still hold what
  // was archived. A failed ASSERT leaves this helper but not the test that called it. The data is
  // compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes.
  void expect_data(const ArchiveView& v, const std::string& path, const std::string& host) {
    const ViewRecord* r = v.find(path);
    ASSERT_NE(r, nullptr) << path;
    EXPECT_TRUE(r->data == read_file(dir + "/" + host)) << path;
  }
};

TEST_F(Update, RewriteOfOneBlockCopiesItsStoredBytes) {
  three_files();
  ok({"a", "ARC"});
  ArchiveView before = view();
  ASSERT_EQ(before.blocks.size(), 1u);
  ok({"y", "ARC"});
  ArchiveView after = view();
  ASSERT_EQ(after.blocks.size(), 1u);
  // Equal bytes do not prove a raw copy by themselves, since compressing the same data again by
  // the same method could give them too. The altered block further down settles it.
  EXPECT_TRUE(after.blocks[0].stored_bytes == before.blocks[0].stored_bytes);
  ASSERT_EQ(after.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(after.records[i].path, before.records[i].path);
    EXPECT_TRUE(after.records[i].data == before.records[i].data) << after.records[i].path;
  }
  EXPECT_EQ(after.header.time, before.header.time);
  EXPECT_EQ(after.header.date, before.header.date);

  // The block is copied without being decoded: a change that keeps its sum
  // travels along, where decoding and compressing again would not carry it.
  std::string damaged = damage_keeping_sum("arc.zok", after.blocks[0]);
  ok({"y", "ARC"});
  std::string file = read_file(dir + "/arc.zok");
  // The offset and length from the view before this run still apply, because a raw copy of the
  // sole block leaves both as they were.
  EXPECT_TRUE(file.substr(after.blocks[0].offset, after.blocks[0].stored) == damaged);
}

TEST_F(Update, NewPasswordReenciphersTheRawCopy) {
  three_files();
  ok({"a", "ARC"});
  ArchiveView plain = view();
  ok({"y", "ARC", "/g=SECRET"});
  ArchiveView secret = view("arc.zok", "SECRET");
  ASSERT_TRUE(secret.enciphered());
  ASSERT_EQ(secret.blocks.size(), 1u);
  // Enciphering changes the bytes but not their number, so the block keeps its length while its
  // bytes and its sum differ.
  EXPECT_EQ(secret.blocks[0].stored, plain.blocks[0].stored);  // copied, not recompressed
  EXPECT_FALSE(secret.blocks[0].stored_bytes == plain.blocks[0].stored_bytes);
  EXPECT_NE(secret.blocks[0].sum, plain.blocks[0].sum);
  // Read with the password, the members come out as they were, so the new sum above belongs to the
  // enciphered block and not to changed data.
  for (std::size_t i = 0; i < plain.records.size(); ++i)
    EXPECT_TRUE(secret.records[i].data == plain.records[i].data) << plain.records[i].path;

  // The switch takes the old password before the equals sign and the new one after it: nothing
  // before it for a plain archive, nothing after it to take the password off.
  ok({"y", "ARC", "/gSECRET=OTHER"});
  ArchiveView other = view("arc.zok", "OTHER");
  EXPECT_NE(other.header.password_check, secret.header.password_check);
  EXPECT_FALSE(other.blocks[0].stored_bytes == secret.blocks[0].stored_bytes);

  // Taking the password off gives back the very bytes of the plain block.
  ok({"y", "ARC", "/gOTHER="});
  ArchiveView again = view();
  EXPECT_FALSE(again.enciphered());
  EXPECT_TRUE(again.blocks[0].stored_bytes == plain.blocks[0].stored_bytes);

  // And the way there is a raw copy too: a sum-keeping change of the plain
  // block comes out deciphered where it went in.
  std::string damaged = damage_keeping_sum("arc.zok", again.blocks[0]);
  // Two rewrites, one enciphering and one deciphering. If either of them decoded the block, the
  // altered bytes could not come back in their old place.
  ok({"y", "ARC", "/g=PW"});
  ok({"y", "ARC", "/gPW="});
  std::string file = read_file(dir + "/arc.zok");
  EXPECT_TRUE(file.substr(again.blocks[0].offset, again.blocks[0].stored) == damaged);
}

// A wrong block sum does not stop the rewrite: it is reported, the run
// says a problem was met, and the data goes over as it was read.
TEST_F(Update, WrongBlockSumIsReportedAndTheDataCopiedAsRead) {
  three_files();
  ok({"a", "ARC"});
  ArchiveView v = view();
  std::string file = read_file(dir + "/arc.zok");
  // Nine tenths into the stored data, so 9000 bytes in for a block of 10000. Flipping one bit
  // there leaves the header, the catalog and the block's length alone, and the sum is what no
  // longer agrees.
  std::uint32_t p = v.blocks[0].offset + v.blocks[0].stored * 9 / 10;
  file[p] = static_cast<char>(file[p] ^ 0x01);
  write_file(dir + "/arc.zok", file);
  std::string damaged = file.substr(v.blocks[0].offset, v.blocks[0].stored);
  // The expected status is 1, so the result is kept and examined here, where a run without
  // problems would give 0.
  RunResult r = zok({"y", "ARC"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Архив имеет неправильную контрольную сумму")) << r.out;
  std::string after = read_file(dir + "/arc.zok");
  EXPECT_TRUE(after.substr(v.blocks[0].offset, v.blocks[0].stored) == damaged);
}

TEST_F(Update, ChangingTheMethodRecompressesEveryBlock) {
  // Lengths run from 3000 to 6500 in steps of 700, 28500 bytes in all, enough for more than three
  // blocks under /u3.
  for (int i = 0; i < 6; ++i) put("f" + std::to_string(i) + ".txt", make_bytes(10 + i, 3000 + 700 * i, true));
  ok({"a", "ARC", "/u3"});
  ArchiveView m2 = view();
  // With several blocks in the archive, one that was wrongly copied raw among others recompressed
  // would show up below.
  ASSERT_GT(m2.blocks.size(), 3u);
  std::set<std::string> old_blocks;
  for (const ViewBlock& b : m2.blocks) old_blocks.insert(b.stored_bytes);

  ok({"y", "ARC", "/m3"});
  ArchiveView m3 = view();
  EXPECT_EQ(m3.method_number(), 3);
  // The upper four bits of the options hold the block size, still the 3 given by /u3 although this
  // run names the method alone.
  EXPECT_EQ(m3.header.options >> 4, 3);  // the block size stays
  // Looking in the set of all old blocks, not at the one with the same index, also catches an old
  // block that was copied to another position.
  for (const ViewBlock& b : m3.blocks) EXPECT_EQ(old_blocks.count(b.stored_bytes), 0u) << b.offset;

  ok({"y", "ARC", "/m4"});
  ArchiveView m4 = view();
  EXPECT_EQ(m4.method_number(), 4);
  ASSERT_EQ(m4.blocks.size(), m4.records.size());
  // The comparison goes back to the first archive, so it covers both conversions, to method 3 and
  // from there to method 4. Under method 4 a block is the member's own bytes, hence the equal
  // lengths and data.
  for (std::size_t i = 0; i < m2.records.size(); ++i) {
    EXPECT_TRUE(m4.records[i].data == m2.records[i].data) << m2.records[i].path;
    EXPECT_EQ(m4.blocks[i].stored, m4.records[i].rec.length);
    EXPECT_EQ(m4.records[i].data, m4.blocks[i].stored_bytes);
  }
}

TEST_F(Update, DeletingEveryMemberLeavesTheEmptyArchive) {
  three_files();
  ok({"a", "ARC", "/u3"});
  RunResult r = zok({"d", "ARC", "*.*"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Удаление A.TXT")) << r.out;
  ArchiveView v = view();
  // 24 bytes of header and the 12 bytes of an empty catalog, with no block between them.
  EXPECT_EQ(v.file_size, 36u);
  EXPECT_EQ(v.header.record_count, 0);
  EXPECT_EQ(v.header.catalog_offset, 24u);
  const unsigned char empty_stream[] = {0x1E, 0x90, 0x00, 0xA8, 0x8F, 0x07, 0x24, 0x00, 0x44, 0xC7, 0xFF, 0x1F};
  std::string file = read_file(dir + "/arc.zok");
  // The expected bytes contain zeros, so the string is built with its length of 12; taken as a C
  // string it would end after two bytes. Since the file is 36 bytes long, this compares everything
  // behind the header.
  EXPECT_TRUE(file.substr(24) == std::string(reinterpret_cast<const char*>(empty_stream), 12));
  EXPECT_TRUE(contains(r.out, "Обработано 3 файлов")) << r.out;
}

TEST_F(Update, StoredMethodMakesABlockPerMemberAndCopiesKeptOnesRaw) {
  three_files();
  ok({"a", "ARC", "/m4"});
  ArchiveView v = view();
  ASSERT_EQ(v.blocks.size(), 3u);
  for (const ViewRecord& r : v.records) {
    // A member that is alone in its block both opens and closes it, so both flags are set and no
    // others.
    EXPECT_EQ(r.rec.flags, RECORD_FIRST_IN_BLOCK | RECORD_LAST_IN_BLOCK) << r.path;
    EXPECT_EQ(r.rec.block_stored, r.rec.length) << r.path;
  }
  // Deleting and enciphering in one run: the kept members have to be read with the new password,
  // yet their blocks are as long as before.
  ok({"d", "ARC", "B.BIN", "/g=PW"});
  ArchiveView after = view("arc.zok", "PW");
  ASSERT_EQ(after.records.size(), 2u);
  for (const ViewRecord& r : after.records) {
    const ViewRecord* old = v.find(r.path);
    ASSERT_NE(old, nullptr) << r.path;
    EXPECT_TRUE(r.data == old->data) << r.path;
    EXPECT_EQ(r.rec.block_stored, old->rec.block_stored) << r.path;
  }
  // The catalog follows the two kept blocks directly, at 24024: the 9000 bytes of B.BIN leave no
  // gap.
  EXPECT_EQ(after.header.catalog_offset, 24u + 20000u + 4000u);
}

// Three situations in turn: a big old block followed by a new file, a small block that is the last
// with nothing added, and a small block with a new file coming after it.
TEST_F(Update, SmallOldBlockMergesUnlessItIsLastAndNothingIsAdded) {
  put("big.dat", make_bytes(5, 150000, false));
  ok({"a", "ARC", "/u2"});
  ArchiveView first = view();
  ASSERT_EQ(first.blocks.size(), 1u);
  put("small.dat", make_bytes(6, 10000, true));
  ok({"a", "ARC", "SMALL.DAT"});
  ArchiveView two = view();
  ASSERT_EQ(two.blocks.size(), 2u);  // the big block kept whole, the small one after it
  EXPECT_TRUE(two.blocks[0].stored_bytes == first.blocks[0].stored_bytes);
  std::string damaged_small = damage_keeping_sum("arc.zok", two.blocks[1], 0.5);
  two.blocks[1].stored_bytes = damaged_small;

  // Without BIG.DAT the small block is the last one and nothing is added, so it is not worked
  // over. It moves down to offset 24, right behind the header.
  ok({"d", "ARC", "BIG.DAT"});
  std::string file = read_file(dir + "/arc.zok");
  // Makes sure the file is long enough for a full-length comparison; `substr` would otherwise
  // return fewer bytes without complaint.
  ASSERT_GE(file.size(), 24u + two.blocks[1].stored);
  EXPECT_TRUE(file.substr(24, two.blocks[1].stored) == damaged_small);  // copied raw, change and all
  // Put the small block right again for the merge below.
  ok({"d", "ARC", "*.*"});
  ok({"a", "ARC", "SMALL.DAT"});
  ArchiveView last = view();
  ASSERT_EQ(last.blocks.size(), 1u);

  put("c.dat", make_bytes(7, 3000, false));
  ok({"a", "ARC", "C.DAT"});
  ArchiveView merged = view();
  ASSERT_EQ(merged.records.size(), 2u);
  ASSERT_EQ(merged.blocks.size(), 1u);  // the small block took the new file in
  EXPECT_EQ(merged.records[0].path, "SMALL.DAT");
  // One record carries the first flag and the other the last flag, so the block spans both
  // members. Two separate blocks would have both flags on each record.
  EXPECT_EQ(merged.records[0].rec.flags, RECORD_FIRST_IN_BLOCK);
  EXPECT_EQ(merged.records[1].rec.flags, RECORD_LAST_IN_BLOCK);
  expect_data(merged, "SMALL.DAT", "small.dat");
  expect_data(merged, "C.DAT", "c.dat");
}

TEST_F(Update, FreshenAndUpdateReplaceOnlyNewerFiles) {
  struct Row {
    const char* name;
    const char* command;
    long long disk_time;   // of A.TXT on disk, after the archive was made
    bool new_file;         // N.TXT exists on disk
    bool expect_replaced;
    bool expect_added;
  } rows[] = {
      {"F newer", "f", BASE_TIME + 100, true, true, false},
      {"F same time", "f", BASE_TIME, true, false, false},
      {"F older", "f", BASE_TIME - 100, false, false, false},
      {"U newer", "u", BASE_TIME + 100, true, true, true},
      {"U same time", "u", BASE_TIME, true, false, true},
      {"A same time", "a", BASE_TIME, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row needs a folder without the previous row's archive and N.TXT, so `dir` is pointed
    // at a new one before anything is written.
    remove_tree(dir);
    dir = make_scratch();
    put("a.txt", "first version\n");
    put("keep.txt", "kept\n");
    ok({"a", "ARC", "*.TXT"});
    put("a.txt", "second version, longer\n", row.disk_time);
    if (row.new_file) put("n.txt", "new\n");
    ok({row.command, "ARC", "*.TXT"});
    ArchiveView v = view();
    const ViewRecord* a = v.find("A.TXT");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data, row.expect_replaced ? "second version, longer\n" : "first version\n");
    EXPECT_EQ(v.find("N.TXT") != nullptr, row.expect_added);
    ASSERT_NE(v.find("KEEP.TXT"), nullptr);
    // The disk copy of KEEP.TXT has the same text as the member, so this holds whether the member
    // was kept or, under A, stored again. What it rules out is its loss.
    EXPECT_EQ(v.find("KEEP.TXT")->data, "kept\n");
  }
}

TEST_F(Update, NewFilesGoInByExtensionThenLength) {
  put("b.txt", std::string(300, 'b'));
  put("a.txt", std::string(100, 'a'));
  put("c.bin", std::string(500, 'c'));
  put("d.bin", std::string(50, 'd'));
  put("e", std::string(10, 'e'));
  ok({"a", "ARC"});
  ArchiveView v = view();
  std::vector<std::string> order;
  for (const ViewRecord& r : v.records) order.push_back(r.path);
  EXPECT_EQ(order, (std::vector<std::string>{"E", "D.BIN", "C.BIN", "A.TXT", "B.TXT"}));
}

TEST_F(Update, NewestTimeSwitchDatesTheArchiveByItsNewestMember) {
  put("old.txt", "old\n", BASE_TIME);
  // Three days and two hours after the older file, so the archive's time shows which of the two
  // members it was taken from.
  put("new.txt", "new\n", BASE_TIME + 86400 * 3 + 7200);
  ok({"a", "ARC", "/s"});
  EXPECT_EQ(file_mtime(dir + "/arc.zok"), BASE_TIME + 86400 * 3 + 7200);
  // A rewrite in place keeps it too (the copy is renamed into place).
  ok({"y", "ARC", "/s", "/m3"});
  EXPECT_EQ(file_mtime(dir + "/arc.zok"), BASE_TIME + 86400 * 3 + 7200);
  ok({"y", "ARC", "/m2"});
  // Without /s the archive does not take its newest member's time. What it gets instead depends on
  // when the test runs, so just the difference is checked.
  EXPECT_NE(file_mtime(dir + "/arc.zok"), BASE_TIME + 86400 * 3 + 7200);
}

TEST_F(Update, MoveDeletesExactlyTheFilesThatWereStored) {
  put("a.txt", make_bytes(1, 5000, true));
  put("b.txt", make_bytes(2, 7000, true));
  put("x.bin", "not selected");
  put("sub/c.txt", "not in the current directory");
  // Read before the run, since the move deletes these files and nothing would be left to compare
  // the members with.
  std::string a = read_file(dir + "/a.txt"), b = read_file(dir + "/b.txt");
  RunResult r = zok({"m", "ARC", "*.TXT"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Удаление 2 файлов")) << r.out;
  EXPECT_FALSE(file_exists(dir + "/a.txt"));
  EXPECT_FALSE(file_exists(dir + "/b.txt"));
  EXPECT_TRUE(file_exists(dir + "/x.bin"));
  // This file matches *.TXT too, but it lies in a subdirectory and the command has no /r, so it is
  // neither stored nor deleted.
  EXPECT_TRUE(file_exists(dir + "/sub/c.txt"));
  ArchiveView v = view();
  ASSERT_EQ(v.records.size(), 2u);
  EXPECT_TRUE(v.find("A.TXT")->data == a);
  EXPECT_TRUE(v.find("B.TXT")->data == b);

  // A replacement is moved too; the member it replaced is gone.
  put("a.txt", "again\n", BASE_TIME + 1000);
  ok({"m", "ARC", "A.TXT"});
  EXPECT_FALSE(file_exists(dir + "/a.txt"));
  EXPECT_EQ(view().find("A.TXT")->data, "again\n");
}

TEST_F(Update, OutputDirectoryLeavesTheOldArchiveAlone) {
  three_files();
  ok({"a", "ARC"});
  std::string old = read_file(dir + "/arc.zok");
  mkdir((dir + "/out").c_str(), 0755);
  put("d.txt", "added\n");
  ok({"a", "ARC", "D.TXT", "/oOUT"});
  EXPECT_TRUE(read_file(dir + "/arc.zok") == old);
  ArchiveView v = view("out/arc.zok");
  // Three members carried over from the old archive and one added: the old archive is the source
  // even though the result is written elsewhere.
  EXPECT_EQ(v.records.size(), 4u);
  EXPECT_EQ(v.find("D.TXT")->data, "added\n");
}

// The first output file has no other directory to go to: declining to
// overwrite what is there ends the run instead of asking for ever.
TEST_F(Update, ExistingArchiveInTheOutputDirectoryIsOverwrittenOnlyWhenAllowed) {
  three_files();
  ok({"a", "ARC"});
  mkdir((dir + "/out").c_str(), 0755);
  put("out/arc.zok", "someone else's file");
  struct Row {
    const char* input;
    int status;
    bool overwritten;
  } rows[] = {{"Н", 2, false}, {"ВН", 2, false}, {"З", 2, false}, {"Д", 0, true}};
  // The rows share one foreign file, written once before the loop. The row that overwrites it must
  // stay last, because the others expect to find its text untouched.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    RunOptions o;
    o.input = row.input;
    RunResult r = zok({"y", "ARC", "/oOUT"}, o);
    EXPECT_EQ(r.status, row.status) << r.out;
    EXPECT_TRUE(contains(r.out, "C:\\OUT\\ARC.ZOK уже существует")) << r.out;
    if (row.overwritten) {
      EXPECT_EQ(view("out/arc.zok").records.size(), 3u);
    } else {
      EXPECT_EQ(read_file(dir + "/out/arc.zok"), "someone else's file");
    }
  }
}

TEST_F(Update, WorkDirectoryHoldsTheTemporaryCopy) {
  three_files();
  ok({"a", "ARC"});
  mkdir((dir + "/work").c_str(), 0755);
  put("d.txt", "added\n");
  ok({"a", "ARC", "D.TXT", "/wWORK"});
  EXPECT_EQ(view().records.size(), 4u);
  // The run must clear its temporary copy out of the work folder once the archive is in place.
  EXPECT_TRUE(read_tree(dir + "/work").empty());
}

// The temporary copy is made exclusively: a link planted under its name is
// passed over, and neither it nor what it points to is touched.
TEST_F(Update, PlantedLinkAtTheTemporaryNameIsNotWrittenThrough) {
  three_files();
  ok({"a", "ARC"});
  put("victim.dat", "precious");
  // The link is planted after the archive is built and carries the first temporary name, so the
  // rewrite below is the run that meets it.
  ASSERT_EQ(symlink((dir + "/victim.dat").c_str(), (dir + "/zokt0000.000").c_str()), 0);
  ok({"y", "ARC", "/m3"});
  EXPECT_EQ(read_file(dir + "/victim.dat"), "precious");
  // The new method proves that the rewrite went through under another temporary name and did not
  // simply give up at the link.
  EXPECT_EQ(view().method_number(), 3);
  char target[256] = {};
  // `readlink` succeeds only on a link, so a plain file put in its place would fail here. It adds
  // no terminating zero, hence the cleared buffer and the spare byte.
  EXPECT_GT(readlink((dir + "/zokt0000.000").c_str(), target, sizeof target - 1), 0);
  // The planted name is the one temporary name left, so the run's own copy is gone.
  EXPECT_EQ(temporary_copies(dir), std::vector<std::string>{"zokt0000.000"});
}

// A file of 4 GiB cannot be described by the 32-bit lengths: it is
// reported and left out, and the run says a file had a problem.
TEST_F(Update, FileOfFourGibibytesIsReportedAndSkipped) {
  put("small.txt", "small\n");
  std::string huge = dir + "/huge.bin";
  {
    FILE* f = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // The size is 2 to the power 32, one more than a 32-bit length can hold; cut to 32 bits it would
  // be 0 and pass for an empty file. Extending by `truncate` writes no data, and where the file
  // system refuses such a size the test is skipped.
  if (truncate(huge.c_str(), 4294967296LL) != 0) GTEST_SKIP() << "no sparse file of 4 GiB here";
  RunResult r = zok({"a", "ARC"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Файл HUGE.BIN слишком велик для архива")) << r.out;
  ArchiveView v = view();
  ASSERT_EQ(v.records.size(), 1u);
  EXPECT_EQ(v.records[0].path, "SMALL.TXT");
}

TEST_F(Update, MembersInDirectoriesKeepTheirStoredDirectory) {
  put("top.txt", "top\n");
  put("sub/one.txt", make_bytes(4, 3000, true));
  put("sub/deeper/two.txt", make_bytes(5, 3000, true));
  ok({"a", "ARC", "/r"});
  put("sub/one.txt", "replaced\n", BASE_TIME + 500);
  ok({"u", "ARC", "/r"});
  ArchiveView v = view();
  // Still three: the newer file was matched to its member by directory and name and took its
  // place, instead of going in as a fourth record.
  ASSERT_EQ(v.records.size(), 3u);
  ASSERT_NE(v.find("SUB\\ONE.TXT"), nullptr);
  EXPECT_EQ(v.find("SUB\\ONE.TXT")->data, "replaced\n");
  ASSERT_NE(v.find("SUB\\DEEPER\\TWO.TXT"), nullptr);
  EXPECT_TRUE(v.find("SUB\\DEEPER\\TWO.TXT")->data == read_file(dir + "/sub/deeper/two.txt"));
}

}  // namespace
}  // namespace update_test
