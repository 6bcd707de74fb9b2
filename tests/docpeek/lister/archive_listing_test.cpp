// LZH (and ICE), ARC and ARJ listings against archives written by jlha,
// arc and arj, each line compared with what lhasa, arc and arj report;
// headers the tools cannot write are built byte by byte.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "docpeek/lister/archive_reader.h"
#include "tests/docpeek/lister/lister_test_util.h"

namespace docpeek_test {
namespace {

using docpeek::ARCHIVE_ARC;
using docpeek::ARCHIVE_ARJ;
using docpeek::ARCHIVE_LZH;
using docpeek::ARCHIVE_ZIP;

// This has to be a macro used directly in the test body, because GTEST_SKIP returns from the
// function it is expanded in. The name must be a string literal, as it is joined to the message at
// compile time.
#define NEED_TOOL(name) \
  if (!have_tool(name)) GTEST_SKIP() << name " is not installed"

// Runs of blanks count as one separator and give no empty words, so the report parsers can address
// columns by word index however the tool pads them.
std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

// Each test gets its own directory with inputs that pack differently: a short text, number lines,
// one long run, a repeated pattern and random bytes. The random file is there because it does not
// shrink, which makes the archivers store it.
class ArchiveListing : public ::testing::Test {
 protected:
  ScratchDir dir{"arch"};
  void SetUp() override {
    write_text(dir.file("small.txt"), "hello\n");
    std::string numbers;
    for (int i = 0; i < 3000; ++i) numbers += std::to_string(i) + "\n";
    write_text(dir.file("numbers.txt"), numbers);
    write_text(dir.file("runs.txt"), std::string(133, 'a'));
    std::string abc;
    for (int i = 0; i < 3000; ++i) abc += "abc";
    write_text(dir.file("abc.txt"), abc);
    // The fixed time on numbers.txt lets tests compare its line with the literal 15-05-91 instead
    // of a value computed from the file.
    ASSERT_EQ(run_in(dir.path, "head -c 3000 /dev/urandom > noise.bin && "
                               "touch -t 199105151230 numbers.txt && "
                               "mkdir -p sub/deep && cp small.txt sub/deep/inner.txt"),
              0);
  }
  // lhasa_report leaves date and time empty, so the LZH tests fill them in from the file on disk.
  void stamp(const std::string& file, Expected* e) { file_stamp(dir.file(file), &e->date, &e->time); }
};

// ---- LZH ------------------------------------------------------------------

// Members as lhasa lists them: "... PACKED SIZE RATIO METHOD CRC STAMP NAME".
std::vector<Expected> lhasa_report(ScratchDir& dir, const std::string& archive) {
  std::string out;
  // EXPECT is used since the ASSERT macros need a function that returns void. After a failure the
  // caller's check on the row count stops the test.
  EXPECT_EQ(run_in(dir.path, "lhasa v " + archive, &out), 0) << out;
  std::vector<Expected> rows;
  for (const std::string& line : lines_of(out)) {
    const std::vector<std::string> w = split(line);
    // Words are counted from the end: the name is last, the three stamp words and the CRC come
    // before it, then the method is sixth, the size eighth and the packed size ninth. Asking for a
    // five-character method that begins with '-' drops lines that are not members. Names must not
    // contain blanks, because just the last word is kept.
    if (w.size() < 9 || w[w.size() - 6].size() != 5 || w[w.size() - 6][0] != '-') continue;
    Expected e;
    e.packed = std::stoull(w[w.size() - 9]);
    e.original = std::stoull(w[w.size() - 8]);
    // The method column is eight characters wide: one blank, the five characters of the method and
    // two blanks.
    e.method = " " + w[w.size() - 6] + "  ";
    e.name = w.back();
    for (char& c : e.name) c = c == '/' ? '\\' : c;
    rows.push_back(e);
  }
  return rows;
}

TEST_F(ArchiveListing, LzhHeaderLevelsByJlha) {
  NEED_TOOL("jlha");
  NEED_TOOL("lhasa");
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE("header level " + std::to_string(level));
    const std::string name = "l" + std::to_string(level) + ".lzh";
    ASSERT_EQ(run_in(dir.path, "jlha a" + std::to_string(level) + " " + name +
                                   " small.txt numbers.txt noise.bin sub/deep/inner.txt >/dev/null"),
              0);
    // The level byte is at offset 20 in all three header levels, so one check serves the whole
    // loop.
    ASSERT_EQ(read_bytes(dir.file(name))[20], level) << "jlha wrote another header level";
    std::vector<Expected> rows = lhasa_report(dir, name);
    // The stamps below are assigned by index, so the rows must be in the order in which the files
    // were named to jlha. ASSERT keeps the indexing within the vector.
    ASSERT_EQ(rows.size(), 4u);
    stamp("small.txt", &rows[0]);
    stamp("numbers.txt", &rows[1]);
    stamp("noise.bin", &rows[2]);
    stamp("sub/deep/inner.txt", &rows[3]);
    EXPECT_EQ(rows[3].name, "sub\\deep\\inner.txt");
    const Listed l = list_file(dir.file(name), ARCHIVE_LZH);
    expect_lines(l, rows);
    // These literals do not come from lhasa_report or file_stamp, so an error shared by the
    // expected rows and the listing would still show here.
    EXPECT_EQ(l.field(1, 0, 8), " -lh5-  ");
    EXPECT_EQ(l.field(1, docpeek::COL_DATE, 8), "15-05-91");
    EXPECT_EQ(l.field(2, docpeek::COL_RATIO, 2), " 0");  // stored: did not shrink
  }
}

TEST_F(ArchiveListing, LzhMethodsByJlha) {
  NEED_TOOL("jlha");
  NEED_TOOL("lhasa");
  // Each option gives an archive with one member. The expected method text is whatever lhasa
  // reports, so it is not spelled out here.
  for (const char* option : {"o6", "o7", "z"}) {
    SCOPED_TRACE(option);
    const std::string name = std::string(option) + ".lzh";
    ASSERT_EQ(run_in(dir.path, std::string("jlha a") + option + " " + name + " numbers.txt >/dev/null"), 0);
    std::vector<Expected> rows = lhasa_report(dir, name);
    ASSERT_EQ(rows.size(), 1u);
    stamp("numbers.txt", &rows[0]);
    expect_lines(list_file(dir.file(name), ARCHIVE_LZH), rows);
  }
}

// A level-0 header: size, sum, method, packed, original, time, date,
// attribute, level, name length, name, CRC; then the data.
void add_lzh0(std::vector<std::uint8_t>* a, const char* method, const std::string& name,
              std::uint32_t packed, std::uint32_t original, std::uint16_t date, std::uint16_t time) {
  auto put16 = [&](std::uint32_t v) { a->push_back(v & 0xFF), a->push_back((v >> 8) & 0xFF); };
  // Values are little-endian, with the low word first and the low byte first within each word.
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const std::size_t start = a->size();
  // The size byte leaves out itself and the sum byte. The fixed fields from the method to the CRC
  // make 22 bytes, so the name "A" gives 23 and a header of 25 bytes in all.
  a->push_back(static_cast<std::uint8_t>(22 + name.size()));
  // Holds the place of the sum, which can be computed only when the rest of the header is there.
  a->push_back(0);
  a->insert(a->end(), method, method + 5);
  put32(packed);
  put32(original);
  put16(time);
  put16(date);
  a->push_back(0x20);
  a->push_back(0);
  a->push_back(static_cast<std::uint8_t>(name.size()));
  a->insert(a->end(), name.begin(), name.end());
  // The CRC is the same whatever the data, so these archives are fit for listing but not for
  // extraction.
  put16(0x1234);
  std::uint8_t sum = 0;
  // The sum runs modulo 256 from the method to the CRC; starting at start + 2 skips the size and
  // sum bytes.
  for (std::size_t i = start + 2; i < a->size(); ++i) sum = static_cast<std::uint8_t>(sum + (*a)[i]);
  (*a)[start + 1] = sum;
  // Exactly packed bytes of filler follow, so the next header begins where this one says it does.
  a->insert(a->end(), packed, 0x55);
}

TEST_F(ArchiveListing, LzhLevel0ByHandAndIce) {
  std::vector<std::uint8_t> a;
  // DOS dates hold the year since 1980 from bit 9, the month from bit 5 and the day below, so this
  // is 15 May 1991 (16AFh). Times hold the hour from bit 11 and the minute from bit 5, here 12:30.
  const std::uint16_t d91 = (11 << 9) | (5 << 5) | 15, t = (12 << 11) | (30 << 5);
  add_lzh0(&a, "-lh1-", "FROZEN.DOC", 400, 1000, d91, t);
  add_lzh0(&a, "-lz5-", "OLD.TXT", 10, 10, d91, t);
  add_lzh0(&a, "-lzs-", "S.TXT", 3, 9, d91, t);
  add_lzh0(&a, "-lhd-", "DIR", 0, 0, d91, t);
  a.push_back(0);  // end of archive
  write_bytes(dir.file("HAND.ICE"), a);
  const std::vector<Expected> rows = {
      {" -lh1-  ", 1000, 400, "15-05-91", "12:30", "FROZEN.DOC"},
      {" -lz5-  ", 10, 10, "15-05-91", "12:30", "OLD.TXT"},
      {" -lzs-  ", 9, 3, "15-05-91", "12:30", "S.TXT"},
      {" -lhd-  ", 0, 0, "15-05-91", "12:30", "DIR"},
  };
  const Listed l = list_file(dir.file("HAND.ICE"), ARCHIVE_LZH);
  expect_lines(l, rows);
  // 400 of 1000 bytes remain, so the ratio is the 60% that was saved.
  EXPECT_EQ(l.field(0, docpeek::COL_RATIO, 3), "60%");
  if (have_tool("lhasa")) {
    // lhasa agrees on the hand-made headers (it leaves out the directory).
    std::vector<Expected> lhasa = lhasa_report(dir, "HAND.ICE");
    // The directory is the last row, so leaving it out keeps the other indexes in step with
    // lhasa's rows.
    ASSERT_EQ(lhasa.size(), rows.size() - 1);
    for (std::size_t i = 0; i < lhasa.size(); ++i) {
      EXPECT_EQ(lhasa[i].method, rows[i].method) << i;
      EXPECT_EQ(lhasa[i].packed, rows[i].packed) << i;
    }
  }
}

// ---- ARC ------------------------------------------------------------------

// Members as arc lists them: "name length stowage SF size-now dd Mon yy hh:mmx crc".
std::vector<Expected> arc_report(ScratchDir& dir, const std::string& archive) {
  // The keys are arc's own words and the values the eight-character texts of the listing. The
  // table also serves as a filter for member lines.
  static const std::map<std::string, std::string> STOWAGE = {
      {"--", " Stored "}, {"Packed", " Packed "}, {"Squeezed", "Squeezed"},
      {"Crunched", "Crunched"}, {"Squashed", "Squashed"}};
  static const std::map<std::string, int> MONTHS = {
      {"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4}, {"May", 5}, {"Jun", 6},
      {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
  std::string out;
  EXPECT_EQ(run_in(dir.path, "arc v " + archive, &out), 0) << out;
  std::vector<Expected> rows;
  for (const std::string& line : lines_of(out)) {
    const std::vector<std::string> w = split(line);
    // Only a line of ten words with a known stowage word in third place is a member; headings,
    // rules and totals fail one of these tests.
    if (w.size() != 10 || STOWAGE.count(w[2]) == 0) continue;
    Expected e;
    e.name = w[0];
    e.original = std::stoull(w[1]);
    e.method = STOWAGE.at(w[2]);
    e.packed = std::stoull(w[4]);
    char buf[32];
    // "15 May 91" becomes "15-05-91". The remainder keeps the day to two digits.
    std::snprintf(buf, sizeof buf, "%02d-%02d-%s", std::stoi(w[5]) % 100, MONTHS.at(w[6]), w[7].c_str());
    e.date = buf;
    // Taking the hour modulo 12 before adding 12 for 'p' gets both twelves right: "12:30p" gives 0
    // + 12 = 12, and "12:05a" gives 0.
    int hour = std::stoi(w[8].substr(0, w[8].find(':'))) % 12;
    if (w[8].back() == 'p') hour += 12;
    std::snprintf(buf, sizeof buf, "%02d:%s", hour, w[8].substr(w[8].find(':') + 1, 2).c_str());
    e.time = buf;
    rows.push_back(e);
  }
  return rows;
}

TEST_F(ArchiveListing, ArcMethodsByArc) {
  NEED_TOOL("arc");
  ASSERT_EQ(run_in(dir.path, "arc a m.arc small.txt runs.txt numbers.txt noise.bin abc.txt >/dev/null"), 0);
  const std::vector<Expected> rows = arc_report(dir, "m.arc");
  ASSERT_EQ(rows.size(), 5u);
  std::map<std::string, int> methods;
  for (const Expected& e : rows) ++methods[e.method];
  // arc picks a method for each file by itself. Without at least three different ones the
  // comparison below would cover too little.
  EXPECT_GE(methods.size(), 3u) << "arc chose fewer methods than expected";
  const Listed l = list_file(dir.file("m.arc"), ARCHIVE_ARC);
  expect_lines(l, rows);

  // Padding after the end marker (as a transfer in whole blocks leaves
  // it) must not become members.
  std::vector<std::uint8_t> padded = read_bytes(dir.file("m.arc"));
  padded.insert(padded.end(), 126, 0x1A);
  expect_lines(list_bytes(padded, ARCHIVE_ARC), rows);
  // The same holds for zero bytes as padding, which differ from the 1Ah marker used above.
  std::vector<std::uint8_t> zeros = read_bytes(dir.file("m.arc"));
  zeros.insert(zeros.end(), 64, 0);
  expect_lines(list_bytes(zeros, ARCHIVE_ARC), rows);
}

TEST_F(ArchiveListing, ArcOldStoredHeaderHasNoOriginalSize) {
  // Method 1 headers are 25 bytes: no original-size field.
  std::vector<std::uint8_t> a = {0x1A, 1, 'O', 'L', 'D', '.', 'T', 'X', 'T', 0, 0, 0, 0, 0, 0,
                                 4, 0, 0, 0, 0xAF, 0x16, 0x00, 0x60, 0x12, 0x34};
  a.insert(a.end(), {'d', 'a', 't', 'a'});
  // A method 2 header adds the four-byte original size and is 29 bytes long. A reader that gave
  // the first header that length too would take "data" as its original size, skip four bytes more
  // and miss the 1Ah that starts this one.
  const std::vector<std::uint8_t> second = {0x1A, 2, 'N', 'E', 'W', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            2, 0, 0, 0, 0xAF, 0x16, 0x00, 0x60, 0x12, 0x34, 2, 0, 0, 0};
  a.insert(a.end(), second.begin(), second.end());
  // The two data bytes are followed by 1Ah and 0, the end marker of the archive.
  a.insert(a.end(), {'o', 'k', 0x1A, 0});
  expect_lines(list_bytes(a, ARCHIVE_ARC), {{" Stored ", 4, 4, "15-05-91", "12:00", "OLD.TXT"},
                                            {" Stored ", 2, 2, "15-05-91", "12:00", "NEW"}});
}

// ---- ARJ ------------------------------------------------------------------

// Members as arj lists them: "001) name", then "rev host original
// compressed ratio yy-mm-dd hh:mm:ss attributes --- method".
std::vector<Expected> arj_report(ScratchDir& dir, const std::string& archive) {
  // Indexed by the method number, 0 to 4, which arj prints as the last word of a member's second
  // line.
  static const char* METHODS[] = {" Stored ", "Reduced1", "Reduced2", "Reduced3", "Reduced4"};
  std::string out;
  EXPECT_EQ(run_in(dir.path, "arj v " + archive, &out), 0) << out;
  std::vector<Expected> rows;
  const std::vector<std::string> lines = lines_of(out);
  // A member takes two lines, so the loop stops one line early to keep lines[i + 1] valid.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::size_t paren = lines[i].find(") ");
    // A three-digit number puts the parenthesis at index 3 and the name at index 5; other lines
    // are passed over.
    if (paren != 3) continue;
    const std::vector<std::string> w = split(lines[i + 1]);
    if (w.size() < 8) continue;
    Expected e;
    e.name = lines[i].substr(5);
    e.original = std::stoull(w[2]);
    e.packed = std::stoull(w[3]);
    const std::string& d = w[5];  // yy-mm-dd
    // The parts are put in reverse order: "91-05-15" becomes "15-05-91".
    e.date = d.substr(6, 2) + "-" + d.substr(3, 2) + "-" + d.substr(0, 2);
    e.time = w[6].substr(0, 5);
    e.method = METHODS[std::stoi(w.back())];
    rows.push_back(e);
  }
  return rows;
}

TEST_F(ArchiveListing, ArjMethodsWrittenOnUnix) {
  NEED_TOOL("arj");
  // Starting with "true" lets each further command be added with "&&", so the first failure makes
  // the whole line fail.
  std::string cmd = "true";
  for (int m = 0; m <= 4; ++m) {
    const std::string f = "m" + std::to_string(m) + ".txt";
    // cp -p keeps the 1991 time of numbers.txt, which the date check below relies on.
    cmd += " && cp -p numbers.txt " + f + " && arj a -m" + std::to_string(m) + " o.arj " + f + " >/dev/null";
  }
  cmd += " && arj a o.arj noise.bin >/dev/null";
  ASSERT_EQ(run_in(dir.path, cmd), 0);
  // Byte 7 is the host system in the main header. Member times depend on the host, so this makes
  // sure that the Unix form is the one tested; the next test patches a member to the DOS form.
  ASSERT_EQ(read_bytes(dir.file("o.arj"))[7], 2) << "arj did not write a Unix archive";
  const std::vector<Expected> rows = arj_report(dir, "o.arj");
  ASSERT_EQ(rows.size(), 6u);
  const Listed l = list_file(dir.file("o.arj"), ARCHIVE_ARJ);
  expect_lines(l, rows);  // the main header gives no line
  EXPECT_EQ(l.field(0, docpeek::COL_DATE, 8), "15-05-91");
  EXPECT_EQ(l.field(5, docpeek::COL_RATIO, 2), " 0");
  std::uint64_t original = 0, packed = 0;
  for (const Expected& e : rows) original += e.original, packed += e.packed;
  // Six members take rows 0 to 5 and the separator row 6, so the totals are on row 7.
  EXPECT_EQ(l.field(7, docpeek::COL_ORIGINAL, 8), count_text(original));
  EXPECT_EQ(l.field(7, docpeek::COL_PACKED, 8), count_text(packed));
  EXPECT_EQ(l.field(7, docpeek::COL_COUNT, 8), "       6");
}

TEST_F(ArchiveListing, ArjDosHostKeepsDosTime) {
  NEED_TOOL("arj");
  ASSERT_EQ(run_in(dir.path, "arj a d.arj small.txt >/dev/null"), 0);
  std::vector<std::uint8_t> a = read_bytes(dir.file("d.arj"));
  // The member header follows the main header: 4 + size + CRC + ext size.
  const std::size_t member = 4 + (a[2] | a[3] << 8) + 4 + 2;
  // 60h is the first byte of an ARJ header's mark, which confirms the computed offset before bytes
  // are patched relative to it.
  ASSERT_EQ(a[member], 0x60);
  a[member + 7] = 0;  // host OS: DOS
  const std::uint16_t date = (11 << 9) | (5 << 5) | 15, time = (12 << 11) | (30 << 5);
  // The time word comes before the date word, each with its low byte first. The header's CRC is
  // not recomputed, so the reader has to list the member all the same.
  a[member + 12] = time & 0xFF, a[member + 13] = time >> 8;
  a[member + 14] = date & 0xFF, a[member + 15] = date >> 8;
  const Listed l = list_bytes(a, ARCHIVE_ARJ);
  ASSERT_EQ(l.listing.entries, 1);
  // The field spans both columns: eight characters of date, two blanks and five of time.
  EXPECT_EQ(l.field(0, docpeek::COL_DATE, 15), "15-05-91  12:30");
}

// ---- Every kind -------------------------------------------------------------

TEST_F(ArchiveListing, OtherFilesAreNotArchives) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"text", {'J', 'u', 's', 't', ' ', 't', 'e', 'x', 't', ' ', 'h', 'e', 'r', 'e', '.', '\n'}},
      {"one byte", {0x1A}},
      {"ARJ end header only", {0x60, 0xEA, 0, 0}},
  };
  for (const Case& c : cases) {
    for (docpeek::ArchiveKind kind : {ARCHIVE_LZH, ARCHIVE_ARJ, ARCHIVE_ZIP}) {
      EXPECT_EQ(list_bytes(c.bytes, kind).result, docpeek::LISTING_ENOT_ARCHIVE)
          << c.what << " as kind " << int(kind);
    }
  }
  // For ARC only the text is checked; the loop leaves this kind out, so the other inputs have no
  // expected result for it.
  EXPECT_EQ(list_bytes(cases[1].bytes, ARCHIVE_ARC).result, docpeek::LISTING_ENOT_ARCHIVE);
}

// Crafted headers end the walk (or are refused as a first header) instead
// of reading outside the file or going back.
TEST_F(ArchiveListing, CraftedHeadersEndTheWalk) {
  std::vector<std::uint8_t> good;
  // The date 21h is 1 January 1980, the earliest valid DOS date. No end byte is added, so more
  // members can be appended to copies of this archive.
  add_lzh0(&good, "-lh0-", "A", 1, 1, 0x21, 0);

  std::vector<std::uint8_t> huge = good;  // second member claims 4 GB of data
  add_lzh0(&huge, "-lh0-", "B", 0, 0, 0x21, 0);
  // The packed size is at offset 7, after the size, the sum and the five method characters. The
  // sum is not updated, yet the member is expected in the list, so a stale sum alone does not
  // refuse a header.
  huge[good.size() + 7] = huge[good.size() + 8] = huge[good.size() + 9] = huge[good.size() + 10] = 0xFF;
  // This member must not be found: stepping over B's claimed data leads far beyond the end of the
  // file.
  add_lzh0(&huge, "-lh0-", "C", 0, 0, 0x21, 0);

  std::vector<std::uint8_t> level1 = good;  // level 1 with an extension of size 1
  add_lzh0(&level1, "-lh0-", "B", 0, 0, 0x21, 0);
  level1[good.size() + 20] = 1;

  std::vector<std::uint8_t> level3 = good;
  level3[20] = 3;

  // Offset 21 is the name length. A length of 40 cannot fit in a header whose size byte is 23.
  std::vector<std::uint8_t> name_past_header = good;  // name runs past the header size
  name_past_header[21] = 40;

  // The expected results follow one rule: a bad header after a good one ends the list and keeps
  // the members found so far, while a bad first header means that the file is not an archive.
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>& bytes;
    int result;
    std::uint16_t entries;
  } cases[] = {
      {"huge packed size", huge, docpeek::LISTING_OK, 2},
      {"level-1 extension of size 1", level1, docpeek::LISTING_OK, 1},
      {"level 3 first header", level3, docpeek::LISTING_ENOT_ARCHIVE, 0},
      {"name past header", name_past_header, docpeek::LISTING_ENOT_ARCHIVE, 0},
  };
  for (const Case& c : cases) {
    const Listed l = list_bytes(c.bytes, ARCHIVE_LZH);
    EXPECT_EQ(l.result, c.result) << c.what;
    if (l.result == docpeek::LISTING_OK) {
      EXPECT_EQ(l.listing.entries, c.entries) << c.what;
    }
  }

  // A ZIP member with flag bit 3 but no central directory is listed with
  // its local sizes and ends the walk.
  std::vector<std::uint8_t> zip = {'P', 'K', 3, 4, 20, 0, 8, 0, 8, 0, 0, 0, 0x21, 0,
                                   0, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 'X'};
  // The five bytes match the packed size in the header. Behind them is only the start of another
  // local header, which must not count as a second member.
  zip.insert(zip.end(), {1, 2, 3, 4, 5, 'P', 'K', 3, 4});
  const Listed z = list_bytes(zip, ARCHIVE_ZIP);
  ASSERT_EQ(z.result, docpeek::LISTING_OK);
  EXPECT_EQ(z.listing.entries, 1);
  EXPECT_EQ(z.name(0), "X");
}

TEST_F(ArchiveListing, ReadErrorsFail) {
  const std::vector<std::uint8_t> bytes = read_bytes(dir.file("small.txt"));
  docpeek::MemoryArchive archive{bytes.data(), bytes.size()};
  docpeek::ArchiveInput input = docpeek::memory_archive_input(&archive);
  // A nonzero return means a failed read. It has to be told apart from a short file, which would
  // be reported as not an archive.
  input.read_at = [](void*, std::uint64_t, std::uint8_t*, std::uint32_t, std::uint32_t* got) {
    *got = 0;
    return 1;
  };
  // Room for ten members rules out lack of space as the reason for a failure.
  std::vector<std::uint8_t> text(docpeek::listing_capacity(10));
  docpeek::ListingText listing{text.data(), text.size(), 0, 0, 0, false};
  for (docpeek::ArchiveKind kind : {ARCHIVE_ZIP, ARCHIVE_LZH, ARCHIVE_ARC, ARCHIVE_ARJ}) {
    EXPECT_EQ(docpeek::read_archive_listing(input, kind, docpeek::LISTING_NO_LIMIT, &listing),
              docpeek::LISTING_EIO)
        << int(kind);
  }
  // No room even for the separator and totals lines, and none to be had.
  listing.capacity = docpeek::listing_capacity(0) - 1;
  // The input still fails each read, so getting the room error here means that capacity is checked
  // before anything is read.
  EXPECT_EQ(docpeek::read_archive_listing(input, ARCHIVE_ZIP, docpeek::LISTING_NO_LIMIT, &listing),
            docpeek::LISTING_ENO_ROOM);
}

}  // namespace
}  // namespace docpeek_test
