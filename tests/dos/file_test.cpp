/*
 * Runs the DOS file calls against a real host directory tree and checks both what the program sees
 * and what is left on the host. A test usually builds host files through TempTree, calls the layer
 * with DOS names, and reads the tree back under host names. The tests cover path resolution, 8.3
 * aliases, file position and size, error codes, handles, attributes, times and free space. Current
 * drive, current directories and open handles are state the calls share, so the steps within a
 * test depend on their order.
 */
#include "dos/file.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/codepage.h"
#include "dos/error.h"
#include "dos/path.h"
#include "dos/test_faults.h"
#include "tests/dos/test_util.h"

namespace {

using dos_test::read_all;
using dos_test::TempTree;

// Folds a failure into the text as "error N", so one table column can hold both expected paths and
// expected error numbers.
std::string full(const char* path) {
  char buf[256];
  dos::Error e = dos::full_path(path, buf, sizeof buf);
  if (e != dos::DOS_OK) return "error " + std::to_string(e);
  return buf;
}

// Does the same as full() for the host side, with a larger buffer because host paths can be far
// longer than DOS ones.
std::string host_of(const char* path) {
  char buf[4096];
  dos::Error e = dos::host_path(path, buf, sizeof buf);
  if (e != dos::DOS_OK) return "error " + std::to_string(e);
  return buf;
}

// The handle is closed even when the write failed, and the write's error takes precedence over the
// one from closing.
dos::Error write_all(const char* path, const std::string& data) {
  dos::Handle h;
  dos::Error e = dos::create_file(path, 0, &h);
  if (e != dos::DOS_OK) return e;
  std::uint32_t n = 0;
  e = dos::write_file(h, data.data(), static_cast<std::uint32_t>(data.size()), &n);
  dos::Error c = dos::close_file(h);
  return e != dos::DOS_OK ? e : c;
}

// Missing folders do not stop the resolution, which yields a path for SUB\MISSING\X.Y. Climbing
// above the root and doubled separators give error 3, an unmapped drive gives 15, and a single
// trailing separator is dropped.
TEST(Paths, ResolutionOfSeparatorsDotsAndDrives) {
  TempTree tree(true);
  tree.mkdir_host("sub");
  tree.mkdir_host("sub/deeper");
  tree.write("sub/file.txt", "x");
  tree.mkdir_host("d/data");
  struct Case {
    const char* path;
    std::string full;
  } cases[] = {
      {"file.txt", "C:\\FILE.TXT"},
      {"sub\\file.txt", "C:\\SUB\\FILE.TXT"},
      {"sub/file.txt", "C:\\SUB\\FILE.TXT"},
      {"SUB/DEEPER\\..\\FILE.TXT", "C:\\SUB\\FILE.TXT"},
      {".\\sub\\.\\deeper", "C:\\SUB\\DEEPER"},
      {"\\sub", "C:\\SUB"},
      {"c:sub", "C:\\SUB"},
      {"C:\\", "C:\\"},
      {"sub\\missing\\x.y", "C:\\SUB\\MISSING\\X.Y"},
      {"d:data", "D:\\DATA"},
      {"D:\\DATA\\..", "D:\\"},
      {"..", "error 3"},
      {"E:\\X", "error 15"},
      {"sub\\\\file.txt", "error 3"},
      {"sub\\", "C:\\SUB"},
      {"sub\\\\", "error 3"},
      {"\\\\", "error 3"},
      {"C:", "C:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(full(c.path), c.full) << c.path;
  // The host path carries the spelling found on disk: FILE.TXT becomes file.txt, and the step into
  // deeper and back out is gone.
  EXPECT_EQ(host_of("sub\\deeper\\..\\FILE.TXT"), tree.host("sub/file.txt"));
  EXPECT_EQ(host_of("D:\\DATA"), tree.host("d/data"));
}

TEST(Paths, CurrentDriveAndDirectories) {
  TempTree tree(true);
  tree.mkdir_host("sub");
  tree.mkdir_host("d/data");
  tree.write("sub/in.txt", "inside");
  // Drive numbers come in two countings. The current drive and drive_exists count from 0, so C: is
  // 2; get_current_directory counts from 1 and takes 0 as the current drive, so C: would be 3
  // there.
  EXPECT_EQ(dos::get_current_drive(), 2);
  ASSERT_EQ(dos::set_current_directory("SUB"), dos::DOS_OK);
  char buf[80];
  ASSERT_EQ(dos::get_current_directory(0, buf, sizeof buf), dos::DOS_OK);
  EXPECT_STREQ(buf, "SUB");
  EXPECT_EQ(read_all("IN.TXT"), "inside");
  EXPECT_EQ(full("..\\X"), "C:\\X");
  // Each drive keeps its own current directory.
  ASSERT_EQ(dos::set_current_directory("D:DATA"), dos::DOS_OK);
  ASSERT_EQ(dos::get_current_directory(4, buf, sizeof buf), dos::DOS_OK);  // 4 = D:
  EXPECT_STREQ(buf, "DATA");
  ASSERT_EQ(dos::get_current_directory(0, buf, sizeof buf), dos::DOS_OK);
  EXPECT_STREQ(buf, "SUB");
  ASSERT_EQ(dos::set_current_drive(3), dos::DOS_OK);
  EXPECT_EQ(full("x"), "D:\\DATA\\X");
  EXPECT_EQ(dos::set_current_drive(4), dos::DOS_EBAD_DRIVE);
  // The refused switch to drive 4 left D: current.
  EXPECT_EQ(dos::get_current_drive(), 3);
  EXPECT_EQ(dos::set_current_directory("C:\\NOPE"), dos::DOS_EPATH_NOT_FOUND);
  EXPECT_EQ(dos::set_current_directory("C:\\SUB\\IN.TXT"), dos::DOS_EPATH_NOT_FOUND);
  EXPECT_EQ(dos::get_current_directory(5, buf, sizeof buf), dos::DOS_EBAD_DRIVE);
  EXPECT_TRUE(dos::drive_exists(2));
  EXPECT_FALSE(dos::drive_exists(0));
}

// Folders are looked up once and then taken as they were while their host
// directory is the same one: a folder replaced or moved is seen at once.
TEST(Paths, FoldersChangedOutsideAreSeenAtOnce) {
  // The steps share one tree and build on each other, so their order matters. For instance, OLD-A
  // exists only because the outer folder was renamed in an earlier step.
  struct Step {
    const char* title;
    void (*change)(const TempTree&);
    const char* path;
    const char* content;
  } steps[] = {
      {"as made", [](const TempTree&) {}, "A\\B\\F.TXT", "one"},
      {"inner folder replaced", [](const TempTree& t) {
         // Renaming the old folder instead of deleting it keeps both on disk, so the new one is
         // surely a different host directory under the same name.
         ASSERT_EQ(rename(t.host("a/b").c_str(), t.host("a/old-b").c_str()), 0);
         t.mkdir_host("a/b");
         t.write("a/b/f.txt", "two");
       }, "A\\B\\F.TXT", "two"},
      {"outer folder replaced", [](const TempTree& t) {
         ASSERT_EQ(rename(t.host("a").c_str(), t.host("old-a").c_str()), 0);
         t.mkdir_host("a");
         t.mkdir_host("a/b");
         t.write("a/b/f.txt", "three");
       }, "A\\B\\F.TXT", "three"},
      {"the old one is still there under its new name", [](const TempTree&) {}, "OLD-A\\B\\F.TXT", "two"},
      {"folder gone", [](const TempTree& t) {
         ASSERT_EQ(std::system(("rm -rf '" + t.host("a") + "'").c_str()), 0);
       }, "A\\B\\F.TXT", "<open failed>"},
      {"moved by the layer", [](const TempTree&) {
         ASSERT_EQ(dos::rename_file("OLD-A", "NEW"), dos::DOS_OK);
       }, "NEW\\B\\F.TXT", "two"},
  };
  TempTree tree;
  tree.mkdir_host("a");
  tree.mkdir_host("a/b");
  tree.write("a/b/f.txt", "one");
  for (const Step& s : steps) {
    s.change(tree);
    EXPECT_EQ(read_all(s.path), s.content) << s.title;
    EXPECT_EQ(full(s.path).substr(0, 3), "C:\\") << s.title;
  }
  // After a rename made through the layer the old name must stop working, even though its folders
  // had been looked up before.
  EXPECT_EQ(read_all("OLD-A\\B\\F.TXT"), "<open failed>");
}

TEST(Paths, StartsInTheWorkingDirectoryOfTheHostRoot) {
  TempTree tree;
  tree.mkdir_host("work");
  ASSERT_EQ(chdir(tree.host("work").c_str()), 0);
  unsetenv("DOS_DRIVES");
  // Comes after the directory change and the removal of DOS_DRIVES, since both decide the result:
  // C: then stands for the host root, and its current directory is the host's working directory.
  dos::reset_drives();
  char buf[4096];
  ASSERT_EQ(dos::get_current_directory(0, buf, sizeof buf), dos::DOS_OK);
  std::string expected;
  ASSERT_EQ(dos::dos_path_for_host(tree.host("work").c_str(), buf, sizeof buf), dos::DOS_OK);
  EXPECT_EQ(full("."), std::string(buf));
  EXPECT_EQ(host_of("C:\\"), "/");
}

// A host name that does not fit 8.3 gets an alias, and so does one that clashes with another when
// case is ignored. README.TXT comes before readme.txt in byte order and takes the plain name, so
// the lower-case file is reached through its alias.
TEST(Names, LookupAliasesAndHostNames) {
  TempTree tree;
  tree.write("Long File Name.text", "long");
  tree.write("README.TXT", "upper");
  tree.write("readme.txt", "lower");
  tree.write("привет.txt", "cyrillic");
  struct Case {
    const char* typed;
    const char* content;
  } cases[] = {
      {"LO~5KLD3.TEX", "long"},
      {"lo~5kld3.tex", "long"},
      {"Long File Name.text", "long"},   // the full host name, as typed
      {"LONG FILE NAME.TEXT", "long"},   // ... and case-insensitively
      {"README.TXT", "upper"},
      {"readme.txt", "upper"},           // DOS names are case-insensitive
      {"RE~QLBGH.TXT", "lower"},         // the clashing name's alias
      {"\x8F\x90\x88\x82\x85\x92.TXT", "cyrillic"},  // ПРИВЕТ.TXT in 866
      {"\xAF\xE0\xA8\xA2\xA5\xE2.txt", "cyrillic"},  // привет.txt in 866
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.typed), c.content) << c.typed;
  // Whatever form was typed, the resolved path shows the 8.3 alias.
  EXPECT_EQ(full("long file name.text"), "C:\\LO~5KLD3.TEX");
  // A long typed name is cut to 8.3 as DOS does, for making and finding.
  ASSERT_EQ(write_all("NEWLONGNAME.TEXT", "cut"), dos::DOS_OK);
  // The typed name is cut to NEWLONGN.TEX, and the host file is made in lower case.
  EXPECT_EQ(tree.read("newlongn.tex"), "cut");
  EXPECT_EQ(read_all("NEWLONGNAME.TEXT"), "cut");
  EXPECT_EQ(read_all("NEWLONGN.TEX"), "cut");
  // A dot after an extension is a second dot and makes the name fail, unlike the single trailing
  // dot of PLAIN. below.
  EXPECT_EQ(read_all("README.TXT."), "<open failed>");
  tree.write("plain", "p");
  EXPECT_EQ(read_all("PLAIN."), "p");  // a trailing dot is no extension
}

TEST(Names, NamesHandedOutStayWhenNeighboursAppear) {
  TempTree tree;
  tree.mkdir_host("longdir_b");
  tree.write("longdir_b/in.txt", "b");
  tree.write("data.txt", "lower");
  // Asking for the full paths hands these names out; the files added later must not take them
  // over.
  EXPECT_EQ(full("longdir_b"), "C:\\LO~WAVCF");
  EXPECT_EQ(full("data.txt"), "C:\\DATA.TXT");
  EXPECT_EQ(read_all("LO~WAVCF\\IN.TXT"), "b");
  // Others add entries that come first in byte order and would take these
  // names by the rules: what the program holds must not change under it.
  tree.mkdir_host("longdir_a");
  tree.write("longdir_a/in.txt", "a");
  // On the host this is a separate file from data.txt, and its upper-case name sorts first. A
  // fresh lookup would give it the plain name.
  tree.write("DATA.TXT", "upper");
  EXPECT_EQ(read_all("LO~WAVCF\\IN.TXT"), "b");
  EXPECT_EQ(read_all("DATA.TXT"), "lower");
  EXPECT_EQ(full("longdir_a"), "C:\\LO~6AH1E");
  EXPECT_EQ(read_all("LO~6AH1E\\IN.TXT"), "a");
  EXPECT_EQ(full("DATA.TXT"), "C:\\DATA.TXT");
  // The newcomer is reachable under an alias of its own.
  dos::FindData dta{};
  std::string names;
  for (dos::Error e = dos::find_first("DA*.*", 0, &dta); e == dos::DOS_OK; e = dos::find_next(&dta))
    names += std::string(dta.name) + " ";
  // The newcomer is listed first, but under its alias, while data.txt keeps the name it was given.
  EXPECT_EQ(names, "DA~LR6F7.TXT DATA.TXT ");
  EXPECT_EQ(read_all("DA~LR6F7.TXT"), "upper");
}

TEST(Files, CreateWriteSeekReadAndTruncate) {
  TempTree tree;
  dos::Handle h;
  ASSERT_EQ(dos::create_file("NEW.DAT", 0, &h), dos::DOS_OK);
  EXPECT_GE(h, 5);
  std::uint32_t n = 0, pos = 0;
  ASSERT_EQ(dos::write_file(h, "0123456789", 10, &n), dos::DOS_OK);
  EXPECT_EQ(n, 10u);
  // The position starts at 10, after the write. Four back from the end is 6, two back from there
  // is 4, and reading three bytes gives "456" and leaves it at 7.
  ASSERT_EQ(dos::seek_file(h, -4, dos::SEEK_FROM_END, &pos), dos::DOS_OK);
  EXPECT_EQ(pos, 6u);
  ASSERT_EQ(dos::seek_file(h, -2, dos::SEEK_FROM_CURRENT, &pos), dos::DOS_OK);
  EXPECT_EQ(pos, 4u);
  char buf[16] = {};
  ASSERT_EQ(dos::read_file(h, buf, 3, &n), dos::DOS_OK);
  EXPECT_EQ(std::string(buf, n), "456");
  ASSERT_EQ(dos::seek_file(h, 7, dos::SEEK_FROM_START, &pos), dos::DOS_OK);
  ASSERT_EQ(dos::write_file(h, "", 0, &n), dos::DOS_OK);  // sets the size to 7
  EXPECT_EQ(dos::seek_file(h, -1, dos::SEEK_FROM_START, &pos), dos::DOS_ESEEK);
  // Seeking past the end is allowed and does not grow the file. The read there succeeds with a
  // count of 0, and the host file still ends with 7 bytes.
  ASSERT_EQ(dos::seek_file(h, 20, dos::SEEK_FROM_START, &pos), dos::DOS_OK);
  ASSERT_EQ(dos::read_file(h, buf, 4, &n), dos::DOS_OK);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  EXPECT_EQ(tree.read("new.dat"), "0123456");  // created in lower case
  EXPECT_EQ(dos::close_file(h), dos::DOS_EBAD_HANDLE);
  EXPECT_EQ(dos::read_file(h, buf, 1, &n), dos::DOS_EBAD_HANDLE);
}

// The layer keeps each file's position (and the size of a file it made)
// itself. A generated mix of writes, reads, seeks from every origin and
// size settings must give what a plain model of the file gives, through
// every way a handle comes to be, and the host file must end as the model.
TEST(Files, PositionAndSizeFollowEveryCallAsAModelFile) {
  enum How { MADE_NEW, MADE_OVER_OLD, OPENED_OLD };
  const char* how_names[] = {"created new", "created over an old file", "opened as it was"};
  for (How how : {MADE_NEW, MADE_OVER_OLD, OPENED_OLD}) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      TempTree tree;
      std::string model;  // the file's bytes
      std::int64_t pos = 0;
      dos::Handle h = 0;
      // The old contents run from 33 bytes (seed 9) to 296 (seed 8), all 'o', so bytes that
      // survive from them are easy to tell from new ones.
      if (how != MADE_NEW) tree.write("f.bin", std::string(seed * 37 % 300, 'o'));
      if (how == OPENED_OLD) {
        // Only an opened file starts with the old bytes in the model; creating over an old file
        // empties it, so the model stays empty there.
        model = std::string(seed * 37 % 300, 'o');
        ASSERT_EQ(dos::open_file("F.BIN", dos::OPEN_READ_WRITE, &h), dos::DOS_OK);
      } else {
        ASSERT_EQ(dos::create_file("F.BIN", 0, &h), dos::DOS_OK);
      }
      // The sequence depends on the seed alone, so a failure can be repeated from the seed and
      // step in its message.
      std::uint32_t rng = seed * 2654435761u;
      auto next = [&](std::uint32_t bound) {
        rng = rng * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after few steps, so they are dropped before
        // the remainder is taken. The bound must not be zero.
        return (rng >> 8) % bound;
      };
      for (int step = 0; step < 200; ++step) {
        std::string where = std::string(how_names[how]) + ", seed " + std::to_string(seed) + ", step " +
                            std::to_string(step);
        std::uint32_t n = 0, at = 0;
        switch (next(6)) {
          case 0: {  // write
            // At least one byte, because a write of zero bytes sets the file's size instead.
            std::string data(next(70) + 1, static_cast<char>('a' + step % 26));
            ASSERT_EQ(dos::write_file(h, data.data(), static_cast<std::uint32_t>(data.size()), &n), dos::DOS_OK)
                << where;
            ASSERT_EQ(n, data.size()) << where;
            // Writing past the end fills the gap with zero bytes, so the model is padded up to the
            // position first.
            if (model.size() < static_cast<std::size_t>(pos)) model.resize(static_cast<std::size_t>(pos), '\0');
            // Replaces what lies under the data and appends the rest. With 10 bytes in the file,
            // position 8 and 5 bytes of data, 2 are replaced and the size becomes 13.
            model.replace(static_cast<std::size_t>(pos), std::min(data.size(), model.size() - pos), data);
            pos += static_cast<std::int64_t>(data.size());
            break;
          }
          case 1: {  // read
            char buf[80];
            // At most 79, which fits the buffer.
            std::uint32_t want = next(80);
            ASSERT_EQ(dos::read_file(h, buf, want, &n), dos::DOS_OK) << where;
            // A read at or past the end gives nothing. The test on the position is also needed
            // because substr throws when it starts beyond the end.
            std::string expected =
                static_cast<std::size_t>(pos) < model.size() ? model.substr(static_cast<std::size_t>(pos), want) : "";
            ASSERT_EQ(std::string(buf, n), expected) << where;
            pos += n;
            break;
          }
          case 2: {  // size set at the position
            ASSERT_EQ(dos::write_file(h, nullptr, 0, &n), dos::DOS_OK) << where;
            // Cuts or extends the file to the position, which itself does not move; bytes gained
            // this way are zero.
            model.resize(static_cast<std::size_t>(pos), '\0');
            break;
          }
          case 3: {  // seek from the start, past the end at times
            // Often exactly the start or the end, where the layer may skip calls.
            std::uint32_t kind = next(4);
            // Half of the draws land exactly on the start or the end. The others reach up to 39
            // bytes past the end, and the added 40 keeps the bound above zero for an empty file.
            std::int64_t to = kind == 0   ? 0
                              : kind == 1 ? static_cast<std::int64_t>(model.size())
                                          : next(static_cast<std::uint32_t>(model.size() + 40));
            ASSERT_EQ(dos::seek_file(h, to, dos::SEEK_FROM_START, &at), dos::DOS_OK) << where;
            pos = to;
            ASSERT_EQ(at, pos) << where;
            break;
          }
          case 4: {  // seek from the current position, backwards too
            std::int64_t by = static_cast<std::int64_t>(next(60)) - 30;
            dos::Error e = dos::seek_file(h, by, dos::SEEK_FROM_CURRENT, &at);
            // A seek to before the start fails and leaves the position alone, so the model does
            // not move either.
            if (pos + by < 0) {
              ASSERT_EQ(e, dos::DOS_ESEEK) << where;
            } else {
              ASSERT_EQ(e, dos::DOS_OK) << where;
              pos += by;
              ASSERT_EQ(at, pos) << where;
            }
            break;
          }
          default: {  // seek from the end
            std::int64_t by = -static_cast<std::int64_t>(next(20));
            // Too large a step back is replaced by none, so this seek always succeeds: with 5
            // bytes and a step of -12 it goes to the end, at 5.
            if (static_cast<std::int64_t>(model.size()) + by < 0) by = 0;
            ASSERT_EQ(dos::seek_file(h, by, dos::SEEK_FROM_END, &at), dos::DOS_OK) << where;
            pos = static_cast<std::int64_t>(model.size()) + by;
            ASSERT_EQ(at, pos) << where;
            break;
          }
        }
      }
      ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
      // Compared as a plain truth value so that a failure does not print the binary contents.
      EXPECT_TRUE(tree.read("f.bin") == model) << how_names[how] << ", seed " << seed;
    }
  }
}

// Sizes set after writes and earlier cuts: the file ends exactly at the
// last size set, whatever the layer knew of its size before.
TEST(Files, SizeSetAfterWritesAndCuts) {
  enum Open { CREATE_NEW, CREATE_OVER_OLD, OPEN_OLD };
  struct Case {
    const char* what;
    Open open;
    std::uint32_t first_write;        // bytes of "0123456789" written first
    // The order counts: cutting "0123456789" at 4 and then setting the size to 10 gives "0123" and
    // six zero bytes, not the old digits again.
    std::vector<std::int64_t> cuts;   // each a seek there and a size setting
    // Values with zero bytes inside are built with an explicit length, since a plain literal would
    // end at the first of them.
    std::string expected;
  } cases[] = {
      {"new, nothing written, cut at 0", CREATE_NEW, 0, {0}, ""},
      {"over an old file, nothing written, cut at 0", CREATE_OVER_OLD, 0, {0}, ""},
      {"opened old file, cut at 0", OPEN_OLD, 0, {0}, ""},
      {"opened old file, written over, cut inside", OPEN_OLD, 2, {5}, "01DOL"},
      {"new, written, cut at 0", CREATE_NEW, 10, {0}, ""},
      {"new, cut at the end", CREATE_NEW, 10, {10}, "0123456789"},
      {"new, cut inside", CREATE_NEW, 10, {4}, "0123"},
      {"over an old file, cut inside", CREATE_OVER_OLD, 6, {3}, "012"},
      {"new, cut past the end", CREATE_NEW, 3, {6}, std::string("012\0\0\0", 6)},
      {"new, cut inside, then at the old end", CREATE_NEW, 10, {4, 10}, std::string("0123\0\0\0\0\0\0", 10)},
      {"new, cut past the end, then back", CREATE_NEW, 2, {8, 1}, "0"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    if (c.open != CREATE_NEW) tree.write("f.bin", "OLDOLDOLD");
    dos::Handle h = 0;
    std::uint32_t n = 0;
    if (c.open == OPEN_OLD) {
      ASSERT_EQ(dos::open_file("F.BIN", dos::OPEN_READ_WRITE, &h), dos::DOS_OK) << c.what;
    } else {
      ASSERT_EQ(dos::create_file("F.BIN", 0, &h), dos::DOS_OK) << c.what;
    }
    // When first_write is 0 this call is itself a size setting at position 0, so the opened old
    // file is already empty before the cuts.
    ASSERT_EQ(dos::write_file(h, "0123456789", c.first_write, &n), dos::DOS_OK) << c.what;
    for (std::int64_t cut : c.cuts) {
      ASSERT_EQ(dos::seek_file(h, cut, dos::SEEK_FROM_START), dos::DOS_OK) << c.what;
      ASSERT_EQ(dos::write_file(h, nullptr, 0, &n), dos::DOS_OK) << c.what;
    }
    ASSERT_EQ(dos::close_file(h), dos::DOS_OK) << c.what;
    // Only the size is printed, as the contents may hold zero bytes.
    EXPECT_TRUE(tree.read("f.bin") == c.expected) << c.what << ": " << tree.read("f.bin").size() << " bytes";
  }
}

// A full disk stores part of a write: the position is after what was
// stored, so the next write follows it without a gap.
TEST(Files, PositionAfterAShortWriteOfAFullDisk) {
  TempTree tree;
  dos::Handle h = 0;
  std::uint32_t n = 0, at = 0;
  ASSERT_EQ(dos::create_file("F.BIN", 0, &h), dos::DOS_OK);
  dos::FaultPlan plan;
  plan.write_short_after = 5;
  plan.write_short_set = true;
  dos::set_fault_plan(plan);
  ASSERT_EQ(dos::write_file(h, "0123456789", 10, &n), dos::DOS_OK);
  EXPECT_EQ(n, 5u);
  // The allowance of 5 bytes is used up; with the plan still in force the next write would store
  // nothing.
  dos::clear_faults();
  ASSERT_EQ(dos::seek_file(h, 0, dos::SEEK_FROM_CURRENT, &at), dos::DOS_OK);
  EXPECT_EQ(at, 5u);
  ASSERT_EQ(dos::write_file(h, "X", 1, &n), dos::DOS_OK);
  // Sets the size at position 6, so a position that had wrongly moved on by all 10 bytes would
  // show as a longer file.
  ASSERT_EQ(dos::write_file(h, nullptr, 0, &n), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  EXPECT_EQ(tree.read("f.bin"), "01234X");
}

TEST(Files, OverwritingKeepsTheHostNameAndCreateNewIsExclusive) {
  TempTree tree;
  tree.write("Mixed.Txt", "old contents");
  ASSERT_EQ(write_all("MIXED.TXT", "new"), dos::DOS_OK);
  EXPECT_EQ(tree.read("Mixed.Txt"), "new");
  EXPECT_FALSE(tree.exists("mixed.txt"));
  dos::Handle h;
  // Create-new must also refuse a name that differs from the host file's only in case.
  EXPECT_EQ(dos::create_new_file("MIXED.TXT", 0, &h), dos::DOS_EFILE_EXISTS);
  // A planted link (even dangling) is never written through.
  ASSERT_EQ(symlink(tree.host("victim").c_str(), tree.host("trap.txt").c_str()), 0);
  EXPECT_EQ(dos::create_new_file("TRAP.TXT", 0, &h), dos::DOS_EFILE_EXISTS);
  // Which error comes back is left open; what counts is that the call fails and the target is not
  // made.
  EXPECT_NE(dos::create_file("TRAP.TXT", 0, &h), dos::DOS_OK);
  EXPECT_FALSE(tree.exists("victim"));
  ASSERT_EQ(dos::create_new_file("FRESH.TXT", 0, &h), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  EXPECT_TRUE(tree.exists("fresh.txt"));
}

TEST(Files, OpenModes) {
  TempTree tree;
  tree.write("data.bin", "abc");
  dos::Handle h;
  std::uint32_t n;
  char c;
  ASSERT_EQ(dos::open_file("DATA.BIN", dos::OPEN_READ, &h), dos::DOS_OK);
  EXPECT_NE(dos::write_file(h, "x", 1, &n), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  ASSERT_EQ(dos::open_file("DATA.BIN", dos::OPEN_WRITE, &h), dos::DOS_OK);
  ASSERT_EQ(dos::write_file(h, "X", 1, &n), dos::DOS_OK);
  EXPECT_NE(dos::read_file(h, &c, 1, &n), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  ASSERT_EQ(dos::open_file("DATA.BIN", dos::OPEN_READ_WRITE | 0x40, &h), dos::DOS_OK);  // sharing bits ignored
  ASSERT_EQ(dos::read_file(h, &c, 1, &n), dos::DOS_OK);
  EXPECT_EQ(c, 'X');
  ASSERT_EQ(dos::write_file(h, "Y", 1, &n), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  // The write at the start turned "abc" into "Xbc". The later read moved the shared position to 1,
  // so "Y" replaced the "b".
  EXPECT_EQ(tree.read("data.bin"), "XYc");
  EXPECT_EQ(dos::open_file("DATA.BIN", 3, &h), dos::DOS_EBAD_ACCESS_CODE);
}

TEST(Files, ErrorCodesOfCommonFailures) {
  TempTree tree(true);
  tree.mkdir_host("dir");
  tree.write("ro.txt", "r");
  chmod(tree.host("ro.txt").c_str(), 0444);
  tree.write("dir/inner.txt", "i");
  // A host open of a FIFO for reading waits until a writer comes, so the layer has to turn it away
  // without waiting, or this test would hang.
  ASSERT_EQ(mkfifo(tree.host("fifo").c_str(), 0666), 0);
  dos::Handle h;
  struct Case {
    const char* what;
    // The calls run while the table is being filled, from top to bottom, before the first
    // comparison. An entry that changed the tree by mistake would therefore also upset the entries
    // after it.
    dos::Error got, want;
  } cases[] = {
      {"open missing", dos::open_file("MISSING.TXT", 0, &h), dos::DOS_ENOT_FOUND},
      {"open in missing dir", dos::open_file("NODIR\\X.TXT", 0, &h), dos::DOS_EPATH_NOT_FOUND},
      {"open through a file", dos::open_file("RO.TXT\\X", 0, &h), dos::DOS_EPATH_NOT_FOUND},
      {"open a directory", dos::open_file("DIR", 0, &h), dos::DOS_EACCESS},
      {"open a FIFO", dos::open_file("FIFO", 0, &h), dos::DOS_ENOT_FOUND},
      {"open read-only for writing", dos::open_file("RO.TXT", dos::OPEN_WRITE, &h), dos::DOS_EACCESS},
      {"open unmapped drive", dos::open_file("Q:\\X", 0, &h), dos::DOS_EBAD_DRIVE},
      {"open wildcard", dos::open_file("*.TXT", 0, &h), dos::DOS_ENOT_FOUND},
      {"create over read-only", dos::create_file("RO.TXT", 0, &h), dos::DOS_EACCESS},
      {"create over directory", dos::create_file("DIR", 0, &h), dos::DOS_EACCESS},
      {"create in missing dir", dos::create_file("NODIR\\X", 0, &h), dos::DOS_EPATH_NOT_FOUND},
      {"create invalid name", dos::create_file("A+B.TXT", 0, &h), dos::DOS_EPATH_NOT_FOUND},
      {"create several dots", dos::create_file("A.B.C", 0, &h), dos::DOS_EPATH_NOT_FOUND},
      {"create over FIFO", dos::create_file("FIFO", 0, &h), dos::DOS_EACCESS},
      {"delete missing", dos::delete_file("MISSING"), dos::DOS_ENOT_FOUND},
      {"delete read-only", dos::delete_file("RO.TXT"), dos::DOS_EACCESS},
      {"delete directory", dos::delete_file("DIR"), dos::DOS_EACCESS},
      {"rename across drives", dos::rename_file("RO.TXT", "D:\\RO.TXT"), dos::DOS_ENOT_SAME_DEVICE},
      {"rename onto existing", dos::rename_file("RO.TXT", "DIR"), dos::DOS_EACCESS},
      {"rename missing", dos::rename_file("NONE", "OTHER"), dos::DOS_ENOT_FOUND},
      {"rename onto FIFO", dos::rename_file("RO.TXT", "FIFO"), dos::DOS_EACCESS},
      {"mkdir existing", dos::make_directory("DIR"), dos::DOS_EACCESS},
      {"mkdir in missing", dos::make_directory("NO\\NEW"), dos::DOS_EPATH_NOT_FOUND},
      {"rmdir missing", dos::remove_directory("NODIR"), dos::DOS_EPATH_NOT_FOUND},
      {"rmdir not empty", dos::remove_directory("DIR"), dos::DOS_EACCESS},
      {"rmdir current", dos::remove_directory("."), dos::DOS_ECURRENT_DIR},
      {"attributes missing", dos::set_attributes("MISSING", 0), dos::DOS_ENOT_FOUND},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The failed creates, deletes and renames must have left their targets as they were.
  EXPECT_TRUE(tree.exists("fifo"));
  EXPECT_EQ(tree.read("ro.txt"), "r");
}

TEST(Files, HandlesRunOutAndAreReused) {
  TempTree tree;
  tree.write("f", "x");
  std::vector<dos::Handle> open;
  dos::Handle h;
  dos::Error e;
  while ((e = dos::open_file("F", 0, &h)) == dos::DOS_OK) {
    open.push_back(h);
    // Stops the loop if the layer never runs out of handles.
    ASSERT_LT(open.size(), 1000u);
  }
  EXPECT_EQ(e, dos::DOS_ETOO_MANY_OPEN);
  EXPECT_EQ(open.front(), 5);  // 0-4 are the standard devices
  // Handles 5 to 254 can be handed out.
  EXPECT_EQ(open.size(), 250u);
  ASSERT_EQ(dos::close_file(open[7]), dos::DOS_OK);
  ASSERT_EQ(dos::open_file("F", 0, &h), dos::DOS_OK);
  // Reuse gives back the same number, so every entry of the list is valid again and the closing
  // loop below can expect success throughout.
  EXPECT_EQ(h, open[7]);  // the lowest free handle
  for (dos::Handle x : open) EXPECT_EQ(dos::close_file(x), dos::DOS_OK);
  EXPECT_EQ(dos::close_file(3), dos::DOS_EBAD_HANDLE);
}

TEST(Files, RenameDeleteAndDirectories) {
  TempTree tree;
  ASSERT_EQ(dos::make_directory("NEWDIR"), dos::DOS_OK);
  EXPECT_TRUE(tree.exists("newdir"));
  ASSERT_EQ(write_all("NEWDIR\\A.TXT", "a"), dos::DOS_OK);
  // The new name has no folder, so it is resolved against the current directory and not against
  // the source's folder.
  ASSERT_EQ(dos::rename_file("NEWDIR\\A.TXT", "B.TXT"), dos::DOS_OK);  // moved to the root
  EXPECT_EQ(tree.read("b.txt"), "a");
  EXPECT_EQ(read_all("NEWDIR\\A.TXT"), "<open failed>");
  // Succeeds because the move above emptied the folder; a folder with files in it is refused with
  // DOS_EACCESS.
  ASSERT_EQ(dos::remove_directory("NEWDIR"), dos::DOS_OK);
  EXPECT_FALSE(tree.exists("newdir"));
  ASSERT_EQ(dos::delete_file("B.TXT"), dos::DOS_OK);
  EXPECT_FALSE(tree.exists("b.txt"));
  // A directory renamed with files in it is still reachable by its new name.
  ASSERT_EQ(dos::make_directory("OLD"), dos::DOS_OK);
  ASSERT_EQ(write_all("OLD\\F.TXT", "f"), dos::DOS_OK);
  ASSERT_EQ(dos::rename_file("OLD", "RENAMED"), dos::DOS_OK);
  EXPECT_EQ(read_all("RENAMED\\F.TXT"), "f");
}

TEST(Files, AttributesBothWays) {
  TempTree tree;
  tree.write("plain.txt", "p");
  tree.write(".hidden", "h");
  tree.mkdir_host("dir");
  // The leading dot of .hidden gives the hidden attribute, and the file is reached by its alias
  // HI~S0879. The directory reports no archive bit.
  struct Case {
    const char* path;
    std::uint8_t attributes;
  } cases[] = {
      {"PLAIN.TXT", dos::ATTR_ARCHIVE},
      {"HI~S0879", dos::ATTR_ARCHIVE | dos::ATTR_HIDDEN},
      {"DIR", dos::ATTR_DIRECTORY},
  };
  for (const auto& c : cases) {
    // Preset to all bits so that an attribute byte left unset is noticed.
    std::uint8_t a = 0xFF;
    ASSERT_EQ(dos::get_attributes(c.path, &a), dos::DOS_OK) << c.path;
    EXPECT_EQ(a, c.attributes) << c.path;
  }
  ASSERT_EQ(dos::set_attributes("PLAIN.TXT", dos::ATTR_READ_ONLY | dos::ATTR_ARCHIVE), dos::DOS_OK);
  struct stat st{};
  ASSERT_EQ(stat(tree.host("plain.txt").c_str(), &st), 0);
  // Read-only on the DOS side clears the write permission of owner, group and others on the host.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  std::uint8_t a = 0;
  ASSERT_EQ(dos::get_attributes("PLAIN.TXT", &a), dos::DOS_OK);
  EXPECT_EQ(a, dos::ATTR_READ_ONLY | dos::ATTR_ARCHIVE);
  ASSERT_EQ(dos::set_attributes("PLAIN.TXT", dos::ATTR_ARCHIVE), dos::DOS_OK);
  ASSERT_EQ(stat(tree.host("plain.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  // Creating with the read-only attribute gives a read-only file and a writable handle.
  dos::Handle h;
  std::uint32_t n;
  ASSERT_EQ(dos::create_file("RO.NEW", dos::ATTR_READ_ONLY, &h), dos::DOS_OK);
  EXPECT_EQ(dos::write_file(h, "w", 1, &n), dos::DOS_OK);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  ASSERT_EQ(dos::get_attributes("RO.NEW", &a), dos::DOS_OK);
  // Only read-only was asked for; a newly made file reports the archive bit as well.
  EXPECT_EQ(a, dos::ATTR_READ_ONLY | dos::ATTR_ARCHIVE);
}

TEST(Files, DateAndTimeRoundTrip) {
  TempTree tree;
  dos::Handle h;
  ASSERT_EQ(dos::create_file("T.TXT", 0, &h), dos::DOS_OK);
  // The date is 44 years after 1980, July 15, and the time is 13:45 with 10 units of two seconds,
  // which is 13:45:20.
  const std::uint16_t date = (44 << 9) | (7 << 5) | 15, time = (13 << 11) | (45 << 5) | 10;
  ASSERT_EQ(dos::set_file_time(h, date, time), dos::DOS_OK);
  std::uint16_t d = 0, t = 0;
  ASSERT_EQ(dos::get_file_time(h, &d, &t), dos::DOS_OK);
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, time);
  // The host time is checked after the close, so the time that was set must survive closing the
  // handle.
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  struct stat st{};
  ASSERT_EQ(stat(tree.host("t.txt").c_str(), &st), 0);
  // The words hold local time, so this value is right only while the local zone has no offset from
  // UTC.
  EXPECT_EQ(st.st_mtime, 1721051120);  // 2024-07-15 13:45:20 UTC
  // Host times outside the DOS range are clamped.
  tree.write("old.txt", "o");
  // Leaves the access time alone and sets the modification time to 100 seconds after the start of
  // 1970, ten years before DOS dates begin.
  timespec times[2] = {{0, UTIME_OMIT}, {100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.host("old.txt").c_str(), times, 0), 0);
  ASSERT_EQ(dos::open_file("OLD.TXT", 0, &h), dos::DOS_OK);
  ASSERT_EQ(dos::get_file_time(h, &d, &t), dos::DOS_OK);
  // Month 1 and day 1 with year 0, which is 1980-01-01.
  EXPECT_EQ(d, (1 << 5) | 1);
  EXPECT_EQ(t, 0);
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
}

TEST(Files, DeviceInformation) {
  TempTree tree;
  dos::Handle h;
  ASSERT_EQ(dos::create_file("F.TXT", 0, &h), dos::DOS_OK);
  std::uint16_t info = 0;
  ASSERT_EQ(dos::get_device_info(h, &info), dos::DOS_OK);
  EXPECT_EQ(info & dos::DEVICE_IS_CHAR, 0);
  // For a file the low six bits hold the drive, counted from 0.
  EXPECT_EQ(info & 0x3F, 2);  // drive C:
  ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
  EXPECT_EQ(dos::get_device_info(h, &info), dos::DOS_EBAD_HANDLE);
  ASSERT_EQ(dos::get_device_info(dos::STDOUT_HANDLE, &info), dos::DOS_OK);
  // Compared with isatty instead of a fixed value, so the test holds on a terminal as well as with
  // redirected output.
  EXPECT_EQ((info & dos::DEVICE_IS_CHAR) != 0, isatty(1) != 0);
}

TEST(Drives, FreeSpaceClamp) {
  // The result stays within 31 bits. In the case of 2^50 blocks of 2^20 bytes the true product is
  // 2^70, which would wrap to 0 in 64 bits and report a huge disk as full, so the limit must be
  // applied without relying on that product. A block size of zero gives zero.
  struct Case {
    unsigned long long blocks, block_size;
    std::uint32_t bytes;
  } cases[] = {
      {0, 4096, 0},
      {1, 512, 512},
      {524287, 4096, 2147479552u},          // just under 2 GiB
      {524288, 4096, 0x7FFFFFFFu},          // exactly 2 GiB
      {1ULL << 50, 1ULL << 20, 0x7FFFFFFFu},  // a product past 64 bits
      {5, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::clamp_free_space(c.blocks, c.block_size), c.bytes) << c.blocks << " x " << c.block_size;
}

TEST(Drives, FreeSpaceOfADrive) {
  TempTree tree;
  std::uint32_t bytes = 0;
  ASSERT_EQ(dos::get_free_space(0, &bytes), dos::DOS_OK);
  struct statvfs sv{};
  ASSERT_EQ(statvfs(tree.root().c_str(), &sv), 0);
  // Counts the blocks open to ordinary users, in units of f_frsize; the cast makes the product 64
  // bits wide.
  unsigned long long real = static_cast<unsigned long long>(sv.f_bavail) * sv.f_frsize;
  // Both sides read the disk at different moments: allow a little drift.
  unsigned long long expected = real > 0x7FFFFFFFULL ? 0x7FFFFFFFULL : real;
  EXPECT_LE(bytes, 0x7FFFFFFFu);
  // The drift allowed is 1 MiB.
  EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(expected), 1 << 20);
  // Drives count from 1 here, so 1 is A:, which is not mapped, and the 0 used above is the current
  // drive.
  EXPECT_EQ(dos::get_free_space(1, &bytes), dos::DOS_EBAD_DRIVE);
}

}  // namespace
