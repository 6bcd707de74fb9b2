#include "zok/archive_open.h"
#include "zok/archive/catalog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <string>

#include "tests/zok/archive/archive_fixture.h"
#include "tests/zok/test_util.h"
#include "dos/memory.h"
#include "dos/test_faults.h"
#include "zok/archive/block_stream.h"
#include "zok/archive/cipher.h"
#include "zok/cmdline.h"
#include "zok/cp866.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "dos/byte_order.h"

namespace zok {
namespace {

using zok_test::CaptureOutput;
using zok_test::fresh_run;
using zok_test::Member;
using zok_test::ScratchDrive;
using zok_test::ScriptedKeys;
using zok_test::write_test_archive;

// Names the archive C:\ARC.ZOK in g_options, as the command line would.
void name_archive(char command = 'L') {
  // The letter changes what open_archive reports: for a missing file 'L' prints a message and 'A'
  // stays silent, as MissingFile checks.
  g_driver.command = command;
  std::strcpy(g_options.archive_name, "ARC.ZOK");
  // The directory keeps its closing backslash, because messages show it joined straight to the
  // name, as in C:\ARC.ZOK.
  g_options.archive_dir_full = intern_string("C:\\");
}

// Binary mode keeps the bytes exact. A file that cannot be opened gives an empty string and no
// error, so a caller that patches bytes by index should check the size first.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A.TXT is a block of its own with 60 stored bytes. B.TXT and C.TXT share a second block whose 12
// bytes are written on C.TXT, its last record, and the reader must copy them to B.TXT, its first.
// The totals follow: 60 + 12 = 72 stored, 100 + 7 + 9 = 116 original, and 72 / 116 gives the 62%
// in the summary.
TEST(OpenArchive, ReadsWhatWriteCatalogWrote) {
  ScratchDrive drive;
  fresh_run();
  write_test_archive("C:\\ARC.ZOK", {{"", "A.TXT", 100, 0, 0x1800, 60}, {"SUB\\", "B.TXT", 7, 0, 0x1000, 0},
                                     {"SUB\\", "C.TXT", 9, 0, 0x0800, 12}},
                     72);
  fresh_run();
  name_archive();
  CaptureOutput out;
  ASSERT_EQ(open_archive(), OPEN_OK) << out.take();
  // Fatal on a mismatch, because the checks below index catalog[1] and catalog[2].
  ASSERT_EQ(g_archive.file.catalog_count, 3);
  EXPECT_STREQ(g_archive.file.catalog[1].name, "B.TXT");
  EXPECT_EQ(g_archive.file.catalog[1].directory, g_archive.file.catalog[2].directory) << "interned";
  EXPECT_EQ(g_archive.file.catalog[1].record.block_stored, 12u) << "copied into the block's first record";
  EXPECT_EQ(g_archive.file.total_stored, 72u);
  EXPECT_EQ(g_archive.file.total_uncompressed, 116u);
  // The match stops before the creation stamp, whose value the test does not fix; the rest of the
  // summary is searched for separately. The _866 literals hold code page 866 bytes, as the
  // captured output does.
  std::string expected = std::string(
      "\nАрхив   : C:\\ARC.ZOK\n"
      "Создан  : "_866);
  std::string text = out.take();
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_NE(text.find("Файлов  : 3, Общая длина: исходная 116, архивная 72 (62%)\nОпции   : /m2 /u1\n\n"_866),
            std::string::npos)
      << text;
}

// Each row spoils one thing and expects the same result and message. Rows that change a header
// field also renew the header check, so that the refusal comes from the spoiled field and not from
// a stale check.
TEST(OpenArchive, RefusesWhatIsNotAnArchive) {
  ScratchDrive drive;
  fresh_run();
  write_test_archive("C:\\GOOD.ZOK", {{"", "A.TXT", 5, 0, 0x1800, 5}}, 5);
  // A name made through the DOS layer is lower case on the host, so C:\GOOD.ZOK is read back as
  // good.zok.
  std::string good = slurp(drive.root() + "/good.zok");
  // More than the 24-byte header, so the rows can patch bytes up to offset 23 and still cut into
  // what follows the header.
  ASSERT_GT(good.size(), 30u);

  // Shifts the low byte of the catalog sum at offset 18, then recomputes the check at offset 22.
  // The order matters: a check taken before the change would no longer fit the header.
  auto with_sum = [](std::string bytes, int delta) {
    bytes[18] = static_cast<char>(bytes[18] + delta);
    std::uint8_t* b = reinterpret_cast<std::uint8_t*>(bytes.data());
    dos::write_le16(b + 22, header_check(b));
    return bytes;
  };
  std::string long_path = good;
  struct Row {
    const char* what;
    std::string bytes;
  };
  const Row rows[] = {
      {"text file", std::string(200, 'x')},
      {"short", good.substr(0, 20)},
      {"header check", [&] { std::string b = good; b[22] ^= 1; return b; }()},
      {"catalog sum", with_sum(good, 1)},
      {"truncated catalog", [&] {
         // The header is untouched and still passes its check, so the fault has to be found while
         // the catalog is read.
         std::string b = good.substr(0, good.size() - 3);
         return b;
       }()},
      {"catalog offset past the end", [&] {
         std::string b = good;
         std::uint8_t* p = reinterpret_cast<std::uint8_t*>(b.data());
         // Far beyond the end of this small file, yet still positive when taken as a signed 32-bit
         // value.
         dos::write_le32(p + 14, 0x7FFFFFF0u);
         dos::write_le16(p + 22, header_check(p));
         return b;
       }()},
  };
  for (const Row& r : rows) {
    drive.write("arc.zok", r.bytes);
    fresh_run();
    name_archive();
    CaptureOutput out;
    EXPECT_EQ(open_archive(), OPEN_NOT_ARCHIVE) << r.what;
    EXPECT_NE(out.take().find("Файл C:\\ARC.ZOK не является архивом"_866), std::string::npos) << r.what;
    // A refused archive must leave no partly read catalog behind in g_archive.
    EXPECT_EQ(g_archive.file.catalog, nullptr) << r.what;
  }
}

// An archive whose catalog holds the given raw paths (no checks on them).
// Each record is a block of its own at offset 24 with `stored` bytes,
// unless `flags` say otherwise.
std::string crafted_archive(const std::vector<std::string>& paths, std::uint16_t count_in_header,
                            std::vector<std::uint16_t> flags = {}, std::uint32_t stored = 0) {
  dos::Handle h = 0;
  EXPECT_EQ(dos::create_file("C:\\RAW.ZOK", 0, &h), dos::DOS_OK);
  // Zero bytes hold the header's place. The real header needs the catalog sum, which is known only
  // after the last record is written, so it is put over these bytes at the end.
  std::uint8_t zero[HEADER_SIZE] = {};
  std::uint32_t written = 0;
  EXPECT_EQ(dos::write_file(h, zero, HEADER_SIZE, &written), dos::DOS_OK);
  static const std::uint32_t no_limit = CODEC_NO_LIMIT;
  CodecStream* codec = open_compressor(2, nullptr, nullptr, &no_limit);
  EXPECT_NE(codec, nullptr);
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    std::vector<std::uint8_t> rec(RECORD_FIXED_SIZE, 0);
    CatalogRecord r = {};
    // A record with no entry in `flags` becomes a one-record block, both first and last.
    r.flags = i < flags.size() ? flags[i] : static_cast<std::uint16_t>(RECORD_FIRST_IN_BLOCK | RECORD_LAST_IN_BLOCK);
    // A block's offset sits on its first record and its stored size on its last. In a block of two
    // records the other two fields stay 0.
    r.block_offset = (r.flags & RECORD_FIRST_IN_BLOCK) ? DATA_START : 0;
    r.block_stored = (r.flags & RECORD_LAST_IN_BLOCK) ? stored : 0;
    encode_record(r, rec.data());
    rec.insert(rec.end(), path.begin(), path.end());
    rec.push_back(0);
    rec.push_back(0);
    EXPECT_GE(codec_write(h, codec, rec.data(), static_cast<std::uint32_t>(rec.size()), &sum), 0);
  }
  // A call with no bytes finishes the stream. It has to come before close_codec and before `sum`
  // is copied into the header.
  EXPECT_GE(codec_write(h, codec, nullptr, 0, &sum), 0);
  close_codec(codec);
  ArchiveHeader header = {};
  header.format = HEADER_FORMAT_BYTE;
  // The low digit is the method, 2, the same as given to open_compressor above.
  header.options = 0x12;
  // Taken from the caller and not from paths.size(), so that a row can claim more records than it
  // stores.
  header.record_count = count_in_header;
  // No member data is written, so the catalog follows the header directly.
  header.catalog_offset = HEADER_SIZE;
  header.catalog_sum = sum;
  std::uint8_t bytes[HEADER_SIZE];
  seal_header(&header, bytes);
  EXPECT_EQ(dos::seek_file(h, 0, dos::SEEK_FROM_START), dos::DOS_OK);
  EXPECT_EQ(dos::write_file(h, bytes, HEADER_SIZE, &written), dos::DOS_OK);
  EXPECT_EQ(dos::close_file(h), dos::DOS_OK);
  // DOS_DRIVES has the form C=folder, and skipping two characters leaves the host folder. The
  // caller's ScratchDrive must be alive, since it provides the variable.
  return slurp(std::string(std::getenv("DOS_DRIVES") + 2) + "/raw.zok");
}

// Accepted rows stand beside refused ones to pin the limits. A directory of 85 characters, a
// backslash and a 12-character name make 98, the longest path taken; one more D makes 99 and is
// refused. ABCDEFGHI.TXT has 13 characters, one more than an 8.3 name can have.
TEST(OpenArchive, CraftedCatalogsAreRefused) {
  ScratchDrive drive;
  struct Row {
    const char* what;
    std::vector<std::string> paths;
    std::uint16_t count;
    // A value of -1 marks the row whose options byte the loop spoils; its expected result is then
    // replaced by OPEN_NOT_ARCHIVE.
    int result;
    std::vector<std::uint16_t> flags = {};
    std::uint32_t stored = 0;
  };
  const Row rows[] = {
      {"block never ends", {"A.TXT", "B.TXT"}, 2, OPEN_NOT_ARCHIVE, {RECORD_FIRST_IN_BLOCK, 0}},
      {"block starts twice", {"A.TXT", "B.TXT"}, 2, OPEN_NOT_ARCHIVE,
       {RECORD_FIRST_IN_BLOCK, RECORD_FIRST_IN_BLOCK | RECORD_LAST_IN_BLOCK}},
      {"record outside a block", {"A.TXT"}, 1, OPEN_NOT_ARCHIVE, {0}},
      {"two records, one block", {"A.TXT", "B.TXT"}, 2, OPEN_OK,
       {RECORD_FIRST_IN_BLOCK, RECORD_LAST_IN_BLOCK}},
      {"98-character path", {std::string(85, 'D') + "\\ABCDEFGH.TXT"}, 1, OPEN_OK},
      {"99-character path", {std::string(86, 'D') + "\\ABCDEFGH.TXT"}, 1, OPEN_NOT_ARCHIVE},
      {"name of 13 characters", {"DIR\\ABCDEFGHI.TXT"}, 1, OPEN_NOT_ARCHIVE},
      {"empty name", {"DIR\\"}, 1, OPEN_NOT_ARCHIVE},
      {"more records counted than stored", {"A.TXT"}, 2, OPEN_NOT_ARCHIVE},
      {"options out of range", {"A.TXT"}, 1, -1},
  };
  for (const Row& r : rows) {
    fresh_run();
    std::string bytes = crafted_archive(r.paths, r.count, r.flags, r.stored);
    int expected = r.result;
    if (expected < 0) {  // m = 5 is no method
      bytes[1] = 0x15;
      std::uint8_t* b = reinterpret_cast<std::uint8_t*>(bytes.data());
      // The header check is renewed, so that the method is what gets refused.
      dos::write_le16(b + 22, header_check(b));
      expected = OPEN_NOT_ARCHIVE;
    }
    drive.write("arc.zok", bytes);
    fresh_run();
    name_archive();
    CaptureOutput out;
    int result = open_archive();
    (void)out.take();
    EXPECT_EQ(result, expected) << r.what;
  }
}

// Running out of memory ends the run inside open_archive instead of returning a code, so the call
// is made through expect_run_end, which hands back the exit status.
TEST(OpenArchive, OutOfMemoryForTheCatalogEndsTheRun) {
  ScratchDrive drive;
  fresh_run();
  std::vector<Member> many;
  for (int i = 0; i < 2000; ++i) many.push_back({"", "F" + std::to_string(i) + ".TXT", 1});
  write_test_archive("C:\\ARC.ZOK", many);
  fresh_run();
  name_archive();
  // Paragraphs are 16 bytes. The cap leaves 4096 bytes above what is in use, about two for each of
  // the 2000 records, so the catalog cannot fit.
  dos::set_memory_cap(static_cast<std::uint64_t>(dos::paragraphs_in_use()) * 16 + 4096);
  CaptureOutput out;
  int status = zok_test::expect_run_end([](void*) { (void)open_archive(); }, nullptr);
  std::string text = out.take();
  // Lifts the cap before the checks, so that later tests do not run under it.
  dos::set_memory_cap(0);
  EXPECT_EQ(status, EXIT_EARLY);
  EXPECT_NE(text.find("Исчерпание оперативной памяти"_866), std::string::npos) << text;
}

// With no records there is nothing to sum. A wrong sum is written and the header check renewed,
// and the archive must still open with a count of 0.
TEST(OpenArchive, EmptyCatalogIgnoresItsSum) {
  ScratchDrive drive;
  fresh_run();
  write_test_archive("C:\\ARC.ZOK", {});
  std::string bytes = slurp(drive.root() + "/arc.zok");
  std::uint8_t* b = reinterpret_cast<std::uint8_t*>(bytes.data());
  // With no data and no records, the catalog offset points just past the 24-byte header.
  EXPECT_EQ(dos::read_le32(b + 14), 24u);
  dos::write_le16(b + 18, 0x1234);
  dos::write_le16(b + 22, header_check(b));
  drive.write("arc.zok", bytes);
  fresh_run();
  name_archive();
  CaptureOutput out;
  EXPECT_EQ(open_archive(), OPEN_OK);
  EXPECT_EQ(g_archive.file.catalog_count, 0);
}

// Both commands get OPEN_MISSING, but an adding command may go on to create the archive, so the
// message belongs to 'L' alone here.
TEST(OpenArchive, MissingFile) {
  ScratchDrive drive;
  for (char command : {'A', 'L'}) {
    fresh_run();
    name_archive(command);
    CaptureOutput out;
    EXPECT_EQ(open_archive(), OPEN_MISSING);
    bool reported = out.take().find("Файл C:\\ARC.ZOK не найден"_866) != std::string::npos;
    EXPECT_EQ(reported, command == 'L') << command;
  }
}

// An archive that exists but cannot be opened is not a missing archive:
// the adding commands must not go on to create a new one over it (with /y
// nothing would even ask).
TEST(OpenArchive, ArchiveThatCannotBeOpenedIsNeverReplaced) {
  ScratchDrive drive;
  fresh_run();
  write_test_archive("C:\\ARC.ZOK", {{"", "OLD.TXT", 0}});
  std::string before = slurp(drive.root() + "/arc.zok");
  drive.write("new.txt", "new data");
  for (const char* command : {"a", "m", "u"}) {
    dos::FaultPlan plan{};
    plan.open_fail = 1;  // the archive's open
    dos::set_fault_plan(plan);
    auto run = zok_test::run_zok({command, "ARC", "/y", "NEW.TXT"});
    // Disarmed before the checks, so that the next round sets its own plan from a clean start.
    dos::clear_faults();
    EXPECT_EQ(run.status, EXIT_EARLY) << command << ": " << run.out;
    EXPECT_NE(run.out.find("Ошибка ввода-вывода"_866), std::string::npos) << command << ": " << run.out;
    EXPECT_EQ(slurp(drive.root() + "/arc.zok"), before) << command;
    // Nothing was packed, so the source file must still be there.
    EXPECT_TRUE(drive.exists("new.txt")) << command;
  }
}

// The archive is written under "right" and opened with the key of "wrong". That key fails, the
// typed "nope" fails, and the typed "right" matches, so the message appears twice.
TEST(OpenArchive, AsksAgainUntilThePasswordMatches) {
  ScratchDrive drive;
  fresh_run();
  g_options.new_password_given = true;
  derive_cipher_state("right", &g_options.new_key);
  write_test_archive("C:\\ARC.ZOK", {{"", "A.TXT", 5, 0, 0x1800, 5}}, 5);
  fresh_run();
  name_archive();
  g_options.password_given = true;
  derive_cipher_state("wrong", &g_options.old_key);
  ScriptedKeys keys("nope\rright\r");
  CaptureOutput out;
  ASSERT_EQ(open_archive(), OPEN_OK);
  std::string text = out.take();
  std::size_t first = text.find("Недействительный пароль"_866);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(text.find("Недействительный пароль"_866, first + 1), std::string::npos) << "asked twice";
  EXPECT_NE(text.find(" /g\n"), std::string::npos) << "summary shows the password option";
  CipherState right;
  derive_cipher_state("right", &right);
  EXPECT_EQ(g_options.old_key.check, right.check);
  // fresh_run cleared the new password and the test set only the old one, so open_archive itself
  // must have carried the matching key over.
  EXPECT_TRUE(g_options.new_password_given) << "a rewrite keeps the password";
  EXPECT_EQ(g_options.new_key.check, right.check);
}

// 90 characters, a backslash and the 12 of LONGNAME.TXT make 103, over the 98 that the reader
// accepts. The writer ends the run instead of making an archive that could not be opened again.
TEST(WriteCatalog, RefusesPathsTheReaderWouldRefuse) {
  ScratchDrive drive;
  fresh_run();
  std::string deep(90, 'D');
  deep += "\\";
  int status = zok_test::expect_run_end(
      [](void* d) {
        write_test_archive("C:\\ARC.ZOK", {{*static_cast<std::string*>(d), "LONGNAME.TXT", 1}});
      },
      &deep);
  EXPECT_EQ(status, EXIT_EARLY);
}

}  // namespace
}  // namespace zok
