/*
 * Exercises the DOS-style directory search against a real host directory built afresh in each
 * test. A search starts with find_first, which fills a caller-owned FindData record with the first
 * match, and goes on with find_next on that same record until an error ends it. The tests check
 * which entries a pattern and mask let through, the fields of the record, and that cached
 * directory views keep up with changes made on the host or through the layer. Expected names are
 * the 8.3 forms the layer reports, not the host names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "dos/dirview.h"
#include "dos/file.h"
#include "tests/dos/test_util.h"

namespace {

using dos_test::TempTree;

// Names found for a pattern and mask, in order; "error N" when find_first fails.
std::vector<std::string> find_all(const char* pattern, std::uint8_t mask) {
  std::vector<std::string> names;
  dos::FindData dta{};
  dos::Error e = dos::find_first(pattern, mask, &dta);
  // The error takes the place of the list, so one table can hold both outcomes: a search with no
  // match compares equal to {"error 18"}.
  if (e != dos::DOS_OK) return {"error " + std::to_string(e)};
  // find_first has already filled the record, so the first name is taken before find_next runs.
  // Any error from find_next ends the list, not just the one for no more files.
  do names.push_back(dta.name);
  while (dos::find_next(&dta) == dos::DOS_OK);
  return names;
}

using Names = std::vector<std::string>;

TEST(Find, OrderAndAttributeMasks) {
  TempTree tree;
  tree.mkdir_host("sub");
  tree.write("b.txt", "bb");
  tree.write("a.txt", "a");
  tree.write("Zeta.doc", "z");
  tree.write(".profile", "p");
  tree.mkdir_host(".cache");
  tree.mkdir_host("target");
  // The three links differ in what they lead to: the one to a file is listed like a file, while
  // those to a directory and to nothing stay out even with the directory bit set.
  ASSERT_EQ(symlink(tree.host("target").c_str(), tree.host("dirlink").c_str()), 0);
  ASSERT_EQ(symlink(tree.host("a.txt").c_str(), tree.host("filelink").c_str()), 0);
  ASSERT_EQ(symlink(tree.host("nowhere").c_str(), tree.host("dangling").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.host("pipe").c_str(), 0666), 0);
  // Mask bits add entries to the plain files and don't filter them out: ATTR_DIRECTORY brings SUB
  // and TARGET beside the four files. "*.*" also matches names without an extension, but "*" alone
  // matches just those, hence FILELINK.
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    Names names;
  } cases[] = {
      // Byte order of host names: "Zeta.doc" < "a.txt" < "b.txt" < "filelink" < "sub".
      {"*.*", 0, {"ZETA.DOC", "A.TXT", "B.TXT", "FILELINK"}},
      {"*.*", dos::ATTR_DIRECTORY, {"ZETA.DOC", "A.TXT", "B.TXT", "FILELINK", "SUB", "TARGET"}},
      {"*.*", dos::ATTR_HIDDEN, {"PR~E8W6A", "ZETA.DOC", "A.TXT", "B.TXT", "FILELINK"}},
      {"*.*", dos::ATTR_HIDDEN | dos::ATTR_DIRECTORY,
       {"CA~VV3FL", "PR~E8W6A", "ZETA.DOC", "A.TXT", "B.TXT", "FILELINK", "SUB", "TARGET"}},
      {"*.TXT", 0x37, {"A.TXT", "B.TXT"}},
      {"?.TXT", 0, {"A.TXT", "B.TXT"}},
      {"*", 0, {"FILELINK"}},
      {"B.TXT", 0, {"B.TXT"}},
      {"b.txt", 0, {"B.TXT"}},
      {"SUB", 0, {"error 18"}},  // a directory without the directory bit
      {"SUB", dos::ATTR_DIRECTORY, {"SUB"}},
      {"PIPE", 0x37, {"error 18"}},
      {"DIRLINK", 0x37, {"error 18"}},
      {"DANGLING", 0x37, {"error 18"}},
      {"*.XYZ", 0x37, {"error 18"}},
      {"NODIR\\*.*", 0, {"error 3"}},
      {"*.*", dos::ATTR_VOLUME, {"error 18"}},
  };
  // The cast prints the mask as a number; a uint8_t would be streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(find_all(c.pattern, c.mask), c.names) << c.pattern << " mask " << int(c.mask);
}

TEST(Find, SubdirectoriesReportDotEntries) {
  TempTree tree;
  tree.mkdir_host("sub");
  tree.write("sub/x.txt", "x");
  // The dot entries count as directories, so they come first with the directory bit and vanish
  // with mask 0.
  EXPECT_EQ(find_all("SUB\\*.*", dos::ATTR_DIRECTORY), (Names{".", "..", "X.TXT"}));
  EXPECT_EQ(find_all("SUB\\*.*", 0), (Names{"X.TXT"}));
  EXPECT_EQ(find_all("C:\\*.*", dos::ATTR_DIRECTORY), (Names{"SUB"}));  // none at the root
  // A path ending in a backslash has no pattern and lists the folder as if "*.*" followed.
  EXPECT_EQ(find_all("SUB\\", 0), (Names{"X.TXT"}));
}

TEST(Find, RecordCarriesAttributesSizeAndTime) {
  TempTree tree;
  tree.write("data.bin", std::string(1234, 'x'));
  // With no write permission left on the host, the file must show ATTR_READ_ONLY.
  chmod(tree.host("data.bin").c_str(), 0444);
  // The first element is the access time, left as it is; the second sets the modification time,
  // which the record reports.
  timespec times[2] = {{0, UTIME_OMIT}, {1721051130, 0}};  // 2024-07-15 13:45:30 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, tree.host("data.bin").c_str(), times, 0), 0);
  dos::FindData dta{};
  ASSERT_EQ(dos::find_first("DATA.BIN", 0, &dta), dos::DOS_OK);
  EXPECT_EQ(dta.attributes, dos::ATTR_READ_ONLY | dos::ATTR_ARCHIVE);
  EXPECT_EQ(dta.size, 1234u);
  EXPECT_FALSE(dta.too_large);
  // The year counts from 1980, so 2024 is stored as 44, above four bits of month and five of day.
  EXPECT_EQ(dta.date, (44 << 9) | (7 << 5) | 15);
  // Seconds are kept in steps of two, so 30 becomes 15. The hour is the UTC one, so the check
  // holds only where local time equals UTC.
  EXPECT_EQ(dta.time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(dos::find_next(&dta), dos::DOS_ENO_MORE_FILES);
}

TEST(Find, FilesOf4GiBAreMarkedTooLarge) {
  TempTree tree;
  int fd = open(tree.host("huge.img").c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(fd, 0);
  // Growing an empty file writes no data, so this needs hardly any disk space. The length is
  // 4294967296, one more than 32 bits can hold.
  if (ftruncate(fd, 0x100000000LL) != 0) {
    // GTEST_SKIP returns from the test, so the descriptor must be closed first.
    close(fd);
    GTEST_SKIP() << "the file system refuses a sparse 4 GiB file";
  }
  close(fd);
  tree.write("small", "s");
  dos::FindData dta{};
  ASSERT_EQ(dos::find_first("HUGE.IMG", 0, &dta), dos::DOS_OK);
  EXPECT_TRUE(dta.too_large);
  // The size stops at the largest 32-bit value; cut to its low 32 bits it would read 0, like an
  // empty file.
  EXPECT_EQ(dta.size, 0xFFFFFFFFu);
}

TEST(Find, SeesChangesMadeOutsideTheLayer) {
  TempTree tree;
  tree.write("one", "1");
  EXPECT_EQ(find_all("*.*", 0), (Names{"ONE"}));
  tree.write("two", "2");  // right after the view was read, within one clock tick
  EXPECT_EQ(find_all("*.*", 0), (Names{"ONE", "TWO"}));
  // unlink goes straight to the host, so the layer gets no notice and must find out by itself that
  // its view is stale.
  unlink(tree.host("one").c_str());
  EXPECT_EQ(find_all("*.*", 0), (Names{"TWO"}));
}

TEST(Find, SeesTheLayersOwnChanges) {
  TempTree tree;
  tree.write("longfilename.txt", "l");
  EXPECT_EQ(find_all("*.*", 0), (Names{"LO~0SCKO.TXT"}));
  dos::Handle h;
  ASSERT_EQ(dos::create_file("LO~0SCKO.TXT", 0, &h), dos::DOS_OK);  // the existing file
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  ASSERT_EQ(dos::create_file("A.TXT", 0, &h), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  // Creating by the short name reached the long-named file; a second host file made under that
  // name would have added an entry here.
  EXPECT_EQ(find_all("*.*", 0), (Names{"A.TXT", "LO~0SCKO.TXT"}));
  ASSERT_EQ(dos::delete_file("A.TXT"), dos::DOS_OK);
  ASSERT_EQ(dos::rename_file("LO~0SCKO.TXT", "SHORT.TXT"), dos::DOS_OK);
  EXPECT_EQ(find_all("*.*", 0), (Names{"SHORT.TXT"}));
}

TEST(Find, LargeDirectoryGivesEveryEntryOnce) {
  TempTree tree;
  tree.mkdir_host("big");
  constexpr int COUNT = 10000;
  for (int i = 0; i < COUNT; ++i) {
    // The names share a long beginning and differ in the number, which puts the shortened names
    // under pressure to collide.
    std::string name = "big/file number " + std::to_string(i) + ".data";
    int fd = open(tree.host(name).c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::vector<std::string> names = find_all("BIG\\*.*", 0);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(COUNT));
  // The right count alone could hide one entry given twice and another lost; the set rules that
  // out.
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
  // Every reported name opens (exact lookups on the cached view).
  for (const std::string& n : names) {
    dos::Handle h;
    ASSERT_EQ(dos::open_file(("BIG\\" + n).c_str(), 0, &h), dos::DOS_OK) << n;
    ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  }
}

TEST(Find, TheLayersOwnChangesNeedNoRereading) {
  TempTree tree;
  ASSERT_EQ(dos::make_directory("OUT"), dos::DOS_OK);
  // Counted after the directory is made, so its creation doesn't add to the figure.
  std::uint64_t before = dos::view_build_count();
  // The pattern of an extraction: look the name up, create it, set its time and attributes.
  for (int i = 0; i < 2000; ++i) {
    std::string name = "OUT\\F" + std::to_string(i) + ".TXT";
    dos::FindData dta{};
    // An exact name that doesn't exist yet gives the same error as a pattern without matches.
    ASSERT_EQ(dos::find_first(name.c_str(), 0x07, &dta), dos::DOS_ENO_MORE_FILES) << name;
    dos::Handle h;
    ASSERT_EQ(dos::create_file(name.c_str(), 0, &h), dos::DOS_OK) << name;
    ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
    // The new file must be found at once. With two lookups in each of 2000 rounds, rereading per
    // lookup would cost 4000 builds against the limit of 20.
    ASSERT_EQ(dos::find_first(name.c_str(), 0x07, &dta), dos::DOS_OK) << name;
    ASSERT_EQ(dos::set_attributes(name.c_str(), dos::ATTR_ARCHIVE), dos::DOS_OK) << name;
  }
  // A few rereads while the new directory's stamp is fresh, not one per file.
  EXPECT_LT(dos::view_build_count() - before, 20u);
  EXPECT_EQ(find_all("OUT\\*.*", 0).size(), 2000u);
}

TEST(Find, SearchesRunSideBySide) {
  TempTree tree;
  tree.write("a1", "");
  tree.write("a2", "");
  tree.write("b1", "");
  tree.write("b2", "");
  // Each search keeps its position in its own record, so taking turns must not move the other one
  // on.
  dos::FindData a{}, b{};
  ASSERT_EQ(dos::find_first("A*", 0, &a), dos::DOS_OK);
  ASSERT_EQ(dos::find_first("B*", 0, &b), dos::DOS_OK);
  EXPECT_STREQ(a.name, "A1");
  EXPECT_STREQ(b.name, "B1");
  ASSERT_EQ(dos::find_next(&a), dos::DOS_OK);
  ASSERT_EQ(dos::find_next(&b), dos::DOS_OK);
  EXPECT_STREQ(a.name, "A2");
  EXPECT_STREQ(b.name, "B2");
  EXPECT_EQ(dos::find_next(&a), dos::DOS_ENO_MORE_FILES);
  // Reusing a record starts over; closing an unfinished search is harmless.
  ASSERT_EQ(dos::find_first("*", 0, &a), dos::DOS_OK);
  // Four names match "*", so three are still to come when the search is closed.
  dos::find_close(&a);
  // A closed record reports the end and doesn't resume; the second close below must cope with a
  // search already ended.
  EXPECT_EQ(dos::find_next(&a), dos::DOS_ENO_MORE_FILES);
  dos::find_close(&a);
}

}  // namespace
