// ZIP listings against archives written by zip and by python3's zipfile,
// each line compared with what zipfile reads from the central directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "docpeek/lister/archive_reader.h"
#include "tests/docpeek/lister/lister_test_util.h"

namespace docpeek_test {
namespace {

using docpeek::ARCHIVE_ZIP;

// Names are printed as hex so that spaces in them cannot split a row when it is read back by
// words. Characters that code page 437 lacks become '?', as the listing is expected to show them.
constexpr const char* REPORT_PY = R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    y, mo, d, h, mi, s = i.date_time
    print(i.compress_type, i.file_size, i.compress_size, "%02d-%02d-%02d" % (d, mo, y % 100),
          "%02d:%02d" % (h, mi), i.filename.encode("cp437", "replace").hex())
)";

// Kept apart from the lister's own name table, so that an error there cannot also change the
// expected text. Only methods that these tests produce need a case.
std::string zip_method(int method) {
  switch (method) {
    case 0: return " Stored ";
    case 8: return "Deflated";
    case 12: return " BZip2  ";
    case 14: return "  LZMA  ";
  }
  return "Unknown ";
}

// Two digits make one byte, so "8165" gives 0x81 and 'e'. The bound i + 1 keeps a lone last digit
// from being read as a pair.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

class ZipListing : public ::testing::Test {
 protected:
  ScratchDir dir{"zip"};
  // A skip here also keeps the test body from running. The inputs differ on purpose: six bytes too
  // short to shrink, 13890 bytes of counting numbers that shrink well, and random bytes that do
  // not.
  void SetUp() override {
    if (!have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    write_text(dir.file("report.py"), REPORT_PY);
    write_text(dir.file("small.txt"), "hello\n");
    std::string numbers;
    for (int i = 0; i < 3000; ++i) numbers += std::to_string(i) + "\n";
    write_text(dir.file("numbers.txt"), numbers);
    ASSERT_EQ(run_in(dir.path, "head -c 5000 /dev/urandom > noise.bin"), 0);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If python3
  // fails, the missing rows are caught by the member count in expect_archive.
  std::vector<Expected> report(const std::string& archive) {
    std::string out;
    EXPECT_EQ(run_in(dir.path, "python3 report.py " + archive, &out), 0) << out;
    std::vector<Expected> rows;
    std::istringstream in(out);
    int method;
    Expected e;
    std::string hex;
    while (in >> method >> e.original >> e.packed >> e.date >> e.time >> hex) {
      e.method = zip_method(method);
      e.name = unhex(hex);
      rows.push_back(e);
    }
    return rows;
  }
  // The count is given by the test and checked before the lines, so two readers that both miss a
  // member cannot agree and pass.
  void expect_archive(const std::string& archive, std::size_t members) {
    const std::vector<Expected> rows = report(archive);
    ASSERT_EQ(rows.size(), members) << "zipfile's report of " << archive;
    expect_lines(list_file(dir.file(archive), ARCHIVE_ZIP), rows);
  }
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and in a helper it
// would leave the test running. The name must be a string literal, since it is joined to the
// message.
#define NEED_TOOL(name) \
  if (!have_tool(name)) GTEST_SKIP() << name " is not installed"

TEST_F(ZipListing, StoredAndDeflatedByZip) {
  NEED_TOOL("zip");
  // The copy is made before touch, so only small.txt in the top folder gets the fixed date that is
  // checked below. The archive keeps the order of the command line, which makes the line numbers
  // 0, 1 and 2 predictable.
  ASSERT_EQ(run_in(dir.path, "mkdir -p sub/deep && cp small.txt sub/deep/inner.txt && "
                             "touch -t 199105151230 small.txt && "
                             "zip -q -r a.zip small.txt numbers.txt noise.bin sub"),
            0);
  expect_archive("a.zip", 6);  // with the two directory entries
  const Listed l = list_file(dir.file("a.zip"), ARCHIVE_ZIP);
  EXPECT_EQ(l.field(0, docpeek::COL_DATE, 8), "15-05-91") << l.line(0);
  EXPECT_EQ(l.field(1, docpeek::COL_METHOD, 8), "Deflated");
  // Random bytes do not shrink: zip stores them, ratio " 0".
  EXPECT_EQ(l.field(2, docpeek::COL_METHOD, 8), " Stored ");
  EXPECT_EQ(l.field(2, docpeek::COL_RATIO, 3), " 0%");
}

TEST_F(ZipListing, MethodsOfZipfile) {
  // All four members come from the same source file, so their original sizes agree and the lines
  // differ in method, packed size, ratio and name.
  ASSERT_EQ(run_in(dir.path, "python3 -c \"import zipfile as z\n"
                             "with z.ZipFile('m.zip','w') as f:\n"
                             " f.write('numbers.txt','stored.txt',z.ZIP_STORED)\n"
                             " f.write('numbers.txt','deflated.txt',z.ZIP_DEFLATED)\n"
                             " f.write('numbers.txt','bzip2.txt',z.ZIP_BZIP2)\n"
                             " f.write('numbers.txt','lzma.txt',z.ZIP_LZMA)\""),
            0);
  expect_archive("m.zip", 4);
}

TEST_F(ZipListing, EmptyArchiveHasSeparatorAndZeroTotals) {
  ASSERT_EQ(run_in(dir.path, "python3 -c \"import zipfile; zipfile.ZipFile('e.zip','w').close()\""), 0);
  // 22 bytes is the end-of-central-directory record alone, without a comment, so there is no
  // member header to recognize the archive by.
  ASSERT_EQ(read_bytes(dir.file("e.zip")).size(), 22u);
  const Listed l = list_file(dir.file("e.zip"), ARCHIVE_ZIP);
  ASSERT_EQ(l.result, docpeek::LISTING_OK);
  EXPECT_EQ(l.listing.entries, 0);
  EXPECT_EQ(l.listing.lines, 2);
  EXPECT_EQ(l.listing.length, 2 * docpeek::LINE_BYTES);
  EXPECT_EQ(l.field(0, 9, 9), std::string(9, '\xC4'));
  // Columns 10 to 32 cover both sizes and the ratio. With an original size of 0 the ratio must
  // come out as 0 and not divide by zero.
  EXPECT_EQ(l.field(1, 10, 23), "       0         0   0%");
  EXPECT_EQ(l.field(1, docpeek::COL_COUNT, 8), "       0");
}

// Written to a pipe, zip cannot go back to fill in the sizes: every member
// carries them in a data descriptor after its data.
TEST_F(ZipListing, StreamedByZipToAPipe) {
  NEED_TOOL("zip");
  // The pipe into cat is what matters here: with a plain redirection to a file, zip could seek
  // back and fill in the sizes.
  ASSERT_EQ(run_in(dir.path, "zip -q - small.txt numbers.txt noise.bin | cat > s.zip"), 0);
  expect_archive("s.zip", 3);
}

// Forced ZIP64 on a pipe: 0xFFFFFFFF sizes, a ZIP64 field, and data
// descriptors with 8-byte sizes.
TEST_F(ZipListing, StreamedZip64ByZipToAPipe) {
  NEED_TOOL("zip");
  ASSERT_EQ(run_in(dir.path, "zip -q -fz - small.txt numbers.txt noise.bin | cat > s64.zip"), 0);
  const std::vector<std::uint8_t> bytes = read_bytes(dir.file("s64.zip"));
  ASSERT_GT(bytes.size(), 30u);
  // Byte 18 is the lowest byte of the packed size in the first local header, whose fixed part is
  // 30 bytes long. Without this check the test could pass on an ordinary archive and prove nothing
  // about ZIP64.
  ASSERT_EQ(bytes[18], 0xFF) << "zip did not write ZIP64 sizes";
  expect_archive("s64.zip", 3);
}

TEST_F(ZipListing, StreamedByZipfileToAnUnseekableFile) {
  // The same situation as with zip on a pipe, but from another writer. The last member is written
  // from memory and has no source file.
  ASSERT_EQ(run_in(dir.path, "python3 -c \"import zipfile,sys\n"
                             "with zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED) as f:\n"
                             " f.write('numbers.txt')\n"
                             " f.write('small.txt')\n"
                             " f.writestr('direct.txt', 'x'*1000)\" | cat > u.zip"),
            0);
  expect_archive("u.zip", 3);
}

TEST_F(ZipListing, EncryptedByZip) {
  NEED_TOOL("zip");
  // Listing needs no password, as names and sizes stay readable. The packed size includes the 12
  // bytes that traditional ZIP encryption puts before the data, so a short member can be larger
  // packed than original, and its ratio is then 0.
  ASSERT_EQ(run_in(dir.path, "zip -q -P secret c.zip small.txt numbers.txt"), 0);
  expect_archive("c.zip", 2);
}

TEST_F(ZipListing, Zip64FieldsGiveTheSizes) {
  // force_zip64 makes zipfile write the ZIP64 field although 5000 bytes would fit the ordinary
  // one. The plain member after it shows that the listing goes on correctly past such a header.
  ASSERT_EQ(run_in(dir.path, "python3 -c \"import zipfile\n"
                             "with zipfile.ZipFile('z.zip','w',zipfile.ZIP_DEFLATED) as f:\n"
                             " with f.open('big.txt','w',force_zip64=True) as m: m.write(b'y'*5000)\n"
                             " f.write('small.txt')\""),
            0);
  expect_archive("z.zip", 2);
}

TEST_F(ZipListing, Utf8NamesShownInCodePage437) {
  ASSERT_EQ(run_in(dir.path, "python3 -c \"import zipfile\n"
                             "with zipfile.ZipFile('n.zip','w') as f:\n"
                             " f.writestr('Gr\\u00fc\\u00dfe \\u65e5.txt', 'x')\""),
            0);
  const Listed l = list_file(dir.file("n.zip"), ARCHIVE_ZIP);
  ASSERT_EQ(l.result, docpeek::LISTING_OK);
  // In code page 437 the two German letters are 0x81 and 0xE1, and the Japanese one has no place
  // and turns into '?'. The literal is split because the 'e' would otherwise be read as another
  // hex digit of \xE1.
  EXPECT_EQ(l.name(0), "Gr\x81\xE1" "e ?.txt");
  expect_archive("n.zip", 1);
}

// Every member is listed, however many there are; only the memory for the
// text, or a limit the caller sets, ends the list early, and then the
// separator line says " More..." and the totals cover the listed members.
TEST_F(ZipListing, EveryMemberIsListed) {
  // The last row adds 121 bytes to room for 100 members, one byte short of another 122-byte line,
  // so the count must stay at 100.
  struct Case {
    int members;
    std::uint32_t limit;
    std::size_t memory_max;
    std::uint32_t listed;
  } cases[] = {
      {535, docpeek::LISTING_NO_LIMIT, LISTED_MEMORY_MAX, 535},
      {536, docpeek::LISTING_NO_LIMIT, LISTED_MEMORY_MAX, 536},
      {3000, docpeek::LISTING_NO_LIMIT, LISTED_MEMORY_MAX, 3000},
      {70000, docpeek::LISTING_NO_LIMIT, LISTED_MEMORY_MAX, 70000},  // beyond 16-bit counts
      {536, 330, LISTED_MEMORY_MAX, 330},
      {536, docpeek::LISTING_NO_LIMIT, docpeek::listing_capacity(100), 100},
      {536, docpeek::LISTING_NO_LIMIT, docpeek::listing_capacity(100) + 121, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.members) + " members, limit " + std::to_string(c.limit) + ", memory " +
                 std::to_string(c.memory_max));
    const std::string name = "l" + std::to_string(c.members) + ".zip";
    // Rows with the same member count share one archive, which is built by the first of them.
    if (!std::ifstream(dir.file(name)).good()) {
      ASSERT_EQ(run_in(dir.path, "python3 -c \"import zipfile\n"
                                 "with zipfile.ZipFile('" + name + "','w') as f:\n"
                                 " [f.writestr('f%05d.txt' % i, 'x' * (i % 1000)) for i in range(" +
                                     std::to_string(c.members) + ")]\""),
                0);
    }
    const Listed l = list_file(dir.file(name), ARCHIVE_ZIP, c.limit, c.memory_max);
    ASSERT_EQ(l.result, docpeek::LISTING_OK);
    const std::uint32_t n = c.listed;
    EXPECT_EQ(l.listing.entries, n);
    EXPECT_EQ(l.listing.lines, n + 2);
    // Two lines follow the members: the separator at index n and the totals at n + 1.
    EXPECT_EQ(l.listing.length, std::size_t{n + 2} * docpeek::LINE_BYTES);
    EXPECT_EQ(l.name(0), "f00000.txt");
    char last[16];
    std::snprintf(last, sizeof last, "f%05u.txt", n - 1);
    EXPECT_EQ(l.name(n - 1), last);
    const bool more = n < static_cast<std::uint32_t>(c.members);
    EXPECT_EQ(l.listing.more, more);
    // Compared in both directions: a complete list must not carry the note, and a shortened one
    // must.
    EXPECT_EQ(l.field(n, docpeek::COL_MORE, 8) == " More...", more) << l.line(n);
    // The cast is needed where char is signed, because there 0xC4 would compare as a negative
    // number.
    EXPECT_EQ(static_cast<std::uint8_t>(l.field(n, 9, 1)[0]), 0xC4) << "the separator line";
    // The totals cover the listed members only.
    std::uint64_t total = 0;
    // Member i holds i % 1000 bytes, so 100 listed members add up to 4950 whatever the archive
    // holds beyond them.
    for (std::uint32_t i = 0; i < n; ++i) total += i % 1000;
    EXPECT_EQ(l.field(n + 1, docpeek::COL_ORIGINAL, 8), count_text(total));
    EXPECT_EQ(l.field(n + 1, docpeek::COL_COUNT, 8), count_text(n));
  }
}

TEST_F(ZipListing, NotAnArchive) {
  // Both a file with other content and an input of no bytes must give the same error, not an empty
  // listing.
  write_text(dir.file("text.zip"), "This is a letter, not an archive.\n");
  EXPECT_EQ(list_file(dir.file("text.zip"), ARCHIVE_ZIP).result, docpeek::LISTING_ENOT_ARCHIVE);
  EXPECT_EQ(list_bytes({}, ARCHIVE_ZIP).result, docpeek::LISTING_ENOT_ARCHIVE);
}

}  // namespace
}  // namespace docpeek_test
