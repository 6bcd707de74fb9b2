/*
 * Checks how typed names become a selection: build_selection turns names and list files into
 * patterns, select_members marks the catalog entries they match, scan_disk collects disk files,
 * and merge_with_catalog divides those files into replacements and additions. These steps pass
 * their data through the globals g_driver, g_options, g_selection and g_archive, so a test calls
 * fresh_run first, fills the globals next and only then runs the steps. The helpers flatten the
 * resulting linked lists into text or vectors, which makes the order of entries part of what is
 * compared.
 */
#include "zok/select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/zok/test_util.h"
#include "zok/archive_open.h"
#include "zok/cmdline.h"
#include "zok/cp866.h"
#include "zok/driver.h"
#include "zok/run_state.h"

namespace zok {
namespace {

using zok_test::CaptureOutput;
using zok_test::fresh_run;
using zok_test::ScratchDrive;

// A name without an extension is written with its final dot, so `*.` takes `A.` but not `A.C`. A
// `?` needs a character to stand for, which is why `B.C` fails against `?B.?`, while `*` may stand
// for nothing and may also run across backslashes.
TEST(WildMatch, Table) {
  struct Row {
    const char* name;
    const char* pattern;
    int match;
  };
  const Row rows[] = {
      {"README.", "README.", 1}, {"README.TXT", "README.", 0}, {"A.C", "*.*", 1},
      {"A.", "*.", 1},           {"A.C", "*.", 0},             {"ZIP.DOC", "ZIP.DOC", 1},
      {"AB.C", "?B.?", 1},       {"B.C", "?B.?", 0},           {"ABC.D", "A*C.D", 1},
      {"A\\B\\C.D", "A\\*.D", 1}, {"X", "X*", 1},              {"", "*", 1},
      {"AB", "A", 0},            {"A", "AB", 0},              {"AXXB.C", "A*B*.C", 1},
  };
  for (const Row& r : rows) EXPECT_EQ(wild_match(r.name, r.pattern), r.match) << r.name << " ~ " << r.pattern;
}

// A catalog array in g_archive, as open_archive would build it.
void make_catalog(const std::vector<std::pair<const char*, const char*>>& members) {
  // The entries lie side by side and are also linked through `next`, so a test can index the
  // catalog or walk it.
  auto* entries = static_cast<FileEntry*>(alloc_zeroed(sizeof(FileEntry) * members.size()));
  for (std::size_t i = 0; i < members.size(); ++i) {
    entries[i].directory = intern_string(members[i].first);
    std::strcpy(entries[i].name, members[i].second);
    // Lengths are 10, 20, 30 and so on; the merge test relies on its third member being 30 bytes
    // long.
    entries[i].record.length = static_cast<std::uint32_t>(10 * (i + 1));
    entries[i].next = i + 1 < members.size() ? &entries[i + 1] : nullptr;
  }
  g_archive.file.catalog = entries;
  g_archive.file.catalog_count = static_cast<std::uint16_t>(members.size());
}

// Names come out in catalog order, each followed by a space, so the expected texts end with a
// space too.
std::string selected() {
  std::string out;
  for (FileEntry* m = g_archive.file.catalog; m != nullptr; m = m->next) {
    if (m->flags & ENTRY_SELECTED) out += std::string(m->directory) + m->name + " ";
  }
  return out;
}

TEST(SelectMembers, PathModes) {
  struct Row {
    std::uint8_t mode;
    const char* names;  // zero-separated in g_selection.file_names
    const char* excl;
    const char* expected;
  };
  // With PATH_MATCH_NONE a bare `*.C` takes members of any directory, but `SUB\*.C` stays in SUB
  // itself. PATH_MATCH_PATH makes the bare pattern mean the root alone. PATH_MATCH_WHOLE lets `*`
  // run through subdirectories, so `SUB\*.*` also reaches SUB\DEEP\C.C. In these rows a pattern
  // without a dot takes only names without an extension: `*` finds NOEXT, and `README` does not
  // find README.TXT.
  const Row rows[] = {
      {PATH_MATCH_NONE, "*.C", "", "A.C SUB\\B.C SUB\\DEEP\\C.C "},
      {PATH_MATCH_NONE, "SUB\\*.C", "", "SUB\\B.C "},
      {PATH_MATCH_PATH, "*.C", "", "A.C "},
      {PATH_MATCH_WHOLE, "SUB\\*.*", "", "SUB\\B.C SUB\\DEEP\\C.C SUB\\NOEXT "},
      {PATH_MATCH_WHOLE, "SUB\\*", "", "SUB\\NOEXT "},
      {PATH_MATCH_NONE, "*", "", "SUB\\NOEXT "},
      {PATH_MATCH_NONE, "*.*", "NOEXT", "A.C SUB\\B.C SUB\\DEEP\\C.C README.TXT "},
      {PATH_MATCH_NONE, "README", "", ""},
  };
  for (const Row& r : rows) {
    // This must precede the assignments below, because it resets the globals they fill; it also
    // keeps one row's marks out of the next.
    fresh_run();
    g_driver.command = 'L';
    make_catalog({{"", "A.C"}, {"SUB\\", "B.C"}, {"SUB\\DEEP\\", "C.C"}, {"", "README.TXT"}, {"SUB\\", "NOEXT"}});
    g_options.path_mode = r.mode;
    std::strcpy(g_selection.file_names, r.names);
    std::strcpy(g_selection.exclusions, r.excl);
    CaptureOutput out;
    build_selection();
    select_members();
    (void)out.take();
    EXPECT_EQ(selected(), r.expected) << "mode " << int(r.mode) << " names " << r.names;
  }
}

TEST(BuildSelection, ListFileEqualsTypedNames) {
  ScratchDrive drive;
  // Spaces, tabs and line ends all separate names, and the empty line adds none. Names are put in
  // upper case, and `@missing` inside a list is an ordinary name, not another list to open.
  drive.write("NAMES.LST", "a.txt\r\n  b.*\tSUB\\c.c\n\n@missing");
  fresh_run();
  g_driver.command = 'L';
  // The 22 bytes are 10 + 1 for the first name, 9 + 1 for the second, and the literal's own zero,
  // which leaves an empty name after the last one.
  std::memcpy(g_selection.file_names, "@NAMES.LST\0@NOPE.LST\0", 22);
  CaptureOutput out;
  build_selection();
  std::string shown = out.take();
  std::vector<std::string> specs;
  for (SelectSpec* s = g_selection.patterns; s != nullptr; s = s->next) specs.push_back(std::string(s->directory) + "|" + s->name);
  // Newest first: the list's last name heads the list.
  EXPECT_EQ(specs, (std::vector<std::string>{"|@MISSING.", "SUB\\|C.C", "|B.*", "|A.TXT"}));
  EXPECT_NE(shown.find("NOPE.LST"), std::string::npos);
  // The list file that cannot be found marks the run as a problem, yet the names from the other
  // list are kept.
  EXPECT_EQ(g_driver.exit_status, EXIT_PROBLEM);
}

std::vector<std::string> new_file_names() {
  std::vector<std::string> v;
  for (FileEntry* f = g_selection.new_files; f != nullptr; f = f->next) v.push_back(std::string(f->directory) + f->name);
  return v;
}

// A with /r for ARC.ZOK in the scratch drive's root and the names (each
// ended by a zero, as the command line leaves them): the selection is built
// and the disk scanned; returns what was shown.
template <std::size_t N>
std::string scan_recursively(const char (&names)[N]) {
  // The caller must have a ScratchDrive alive, since the scan reads C:. N counts the literal's own
  // final zero, so the copied names end with an empty one.
  fresh_run();
  g_driver.command = 'A';
  g_options.recurse = true;
  // The scan has to know the archive's own name and directory to leave it out when a pattern such
  // as `*.ZOK` matches it.
  std::strcpy(g_options.archive_name, "ARC.ZOK");
  g_options.archive_dir_full = intern_string("C:\\");
  std::memcpy(g_selection.file_names, names, N);
  CaptureOutput out;
  build_selection();
  scan_disk();
  return out.take();
}

TEST(ScanDisk, RecursionScansShorterDirectoriesFirst) {
  ScratchDrive drive;
  drive.write("b.c", "1");
  drive.write("x.h", "1");
  drive.write("sub/a.c", "22");
  drive.write("sub/deep/d.c", "333");
  drive.write("other/e.c", "4444");
  drive.write("ARC.ZOK", "not added");
  std::string shown = scan_recursively("*.C\0*.ZOK\0");
  // The directory parts are 0, 4, 6 and 9 characters long, so OTHER comes before SUB\DEEP although
  // DEEP lies below SUB.
  EXPECT_EQ(new_file_names(), (std::vector<std::string>{"B.C", "SUB\\A.C", "OTHER\\E.C", "SUB\\DEEP\\D.C"}));
  EXPECT_EQ(g_selection.new_count, 4);
  // The scan uses up the patterns. `*.ZOK` matched just the archive itself, and that still leaves
  // the status at EXIT_OK.
  EXPECT_EQ(g_selection.patterns, nullptr);
  EXPECT_EQ(g_driver.exit_status, EXIT_OK) << shown;
}

// A subdirectory whose path is too long for DOS cannot be scanned; its
// files must not be left out without a word (the run would look complete).
TEST(ScanDisk, SubdirectoryTooDeepToScanIsReported) {
  ScratchDrive drive;
  std::string deep = "top";
  // The path grows to 3 + 10 * 7 + 2 * 8 = 89 characters, more than a DOS directory path may have.
  for (int i = 0; i < 12; ++i) deep += "/level" + std::to_string(i);
  drive.write(deep + "/lost.c", "1");
  drive.write("top/kept.c", "1");
  std::string text = scan_recursively("*.C\0");
  EXPECT_EQ(new_file_names(), (std::vector<std::string>{"TOP\\KEPT.C"}));
  EXPECT_NE(text.find("Ошибка в имени файла/каталога"_866), std::string::npos) << text;
  EXPECT_EQ(g_driver.exit_status, EXIT_PROBLEM) << text;
}

TEST(ScanDisk, UnmatchedNamesAreReportedAndDirectoriesExpand) {
  ScratchDrive drive;
  drive.write("docs/a.txt", "1");
  drive.write("README", "1");
  drive.write("README.TXT", "1");
  fresh_run();
  g_driver.command = 'A';
  g_options.archive_dir_full = intern_string("C:\\");
  std::strcpy(g_options.archive_name, "ARC.ZOK");
  std::memcpy(g_selection.file_names, "DOCS\0README\0NONE\0", 18);
  // DOCS names a directory and so stands for the files in it, but its one file is excluded here.
  // README must be found without taking README.TXT, and NONE is the name to be reported.
  std::strcpy(g_selection.exclusions, "*.TXT");
  CaptureOutput out;
  build_selection();
  scan_disk();
  EXPECT_EQ(new_file_names(), (std::vector<std::string>{"README"}));
  std::string text = out.take();
  EXPECT_NE(text.find("NONE."), std::string::npos) << text;
  EXPECT_EQ(text.find("README."), std::string::npos) << text;
}

// Zeroed memory leaves `next` null and the flags clear until a test sets them.
FileEntry* disk_file(const char* dir, const char* name, std::uint32_t length, std::uint16_t date) {
  auto* f = static_cast<FileEntry*>(alloc_zeroed(sizeof(FileEntry)));
  f->directory = intern_string(dir);
  std::strcpy(f->name, name);
  f->record.length = length;
  f->record.date = date;
  return f;
}

TEST(MergeWithCatalog, FreshenUpdateAndPieces) {
  ScratchDrive drive;
  struct Row {
    char command;
    const char* replaced;   // members marked ENTRY_REPLACE
    const char* new_files;  // remaining new files, in order
  };
  // F drops files that have no member, while U and A keep them as additions. A also replaces
  // SAME.TXT, whose date equals its member's; F and U need a newer file. GONE.BIN appears in no
  // row, because it is neither replaced nor added.
  const Row rows[] = {
      {'F', "OLD.TXT PIECE.BIN ", ""},
      {'U', "OLD.TXT PIECE.BIN ", "Z.A LONG.C SHORT.C "},
      {'A', "OLD.TXT SAME.TXT PIECE.BIN ", "Z.A LONG.C SHORT.C "},
  };
  for (const Row& r : rows) {
    fresh_run();
    g_driver.command = r.command;
    make_catalog({{"", "OLD.TXT"}, {"", "SAME.TXT"}, {"", "PIECE.BIN"}, {"", "GONE.BIN"}});
    // Against these dates the disk has OLD.TXT at 11, SAME.TXT at 20 and PIECE.BIN at 5. OLD.TXT
    // comes from the disk with directory `C:\` and must still match the member stored without one.
    g_archive.file.catalog[0].record.date = 10;
    g_archive.file.catalog[1].record.date = 20;
    g_archive.file.catalog[2].record.date = 1;
    g_archive.file.catalog[2].record.piece_offset = 100;
    g_archive.file.catalog[2].record.flags = RECORD_CONTINUED;
    g_archive.file.catalog[3].record.piece_offset = 500;
    // New files in scan order.
    FileEntry* files[] = {disk_file("", "SHORT.C", 5, 9), disk_file("C:\\", "OLD.TXT", 1, 11),
                          disk_file("", "SAME.TXT", 1, 20), disk_file("", "PIECE.BIN", 1000, 5),
                          disk_file("", "GONE.BIN", 300, 5), disk_file("", "LONG.C", 50, 9),
                          disk_file("", "Z.A", 70, 9)};
    // SHORT.C is longer than LONG.C here on purpose: length, not name, orders them.
    files[0]->record.length = 60;
    // Six links join the seven files; the last one's `next` is already null.
    for (std::size_t i = 0; i + 1 < 7; ++i) files[i]->next = files[i + 1];
    g_selection.new_files = files[0];
    g_selection.new_count = 7;
    merge_with_catalog();
    std::string replaced, dropped;
    for (FileEntry* m = g_archive.file.catalog; m != nullptr; m = m->next) {
      if (m->flags & ENTRY_REPLACE) replaced += std::string(m->name) + " ";
      if (m->flags & ENTRY_SELECTED) dropped += std::string(m->name) + " ";
    }
    EXPECT_EQ(replaced, r.replaced) << r.command;
    // GONE.BIN has 300 bytes on disk but its piece starts at 500, so nothing is left to store and
    // the old member is marked for removal.
    EXPECT_EQ(dropped, "GONE.BIN ") << r.command << ": a file no longer than the piece offset";
    std::string rest;
    for (FileEntry* f = g_selection.new_files; f != nullptr; f = f->next) rest += std::string(f->name) + " ";
    EXPECT_EQ(rest, r.new_files) << r.command;
    // The piece of PIECE.BIN is cut to the old piece's length and stays continued.
    FileEntry* piece = nullptr;
    for (FileEntry* f = g_selection.replacements; f != nullptr; f = f->next) {
      if (std::strcmp(f->name, "PIECE.BIN") == 0) piece = f;
    }
    ASSERT_NE(piece, nullptr) << r.command;
    // The file has 1000 bytes, but the replacement covers only bytes 100 to 129, the range of the
    // old piece, so the pieces around it still fit.
    EXPECT_EQ(piece->record.piece_offset, 100u);
    EXPECT_EQ(piece->record.length, 30u);  // member length 10 * 3
    EXPECT_EQ(piece->record.flags, RECORD_CONTINUED);
    EXPECT_EQ(std::string(g_selection.replacements->name), "OLD.TXT") << "catalog order";
  }
}

TEST(CompareNewFiles, ExtensionThenLength) {
  // Both lengths start at zero, so the first checks turn on the extension alone.
  FileEntry a = {}, b = {};
  std::strcpy(a.name, "X.B");
  std::strcpy(b.name, "Y.A");
  EXPECT_GT(compare_new_files(&a, &b), 0);
  EXPECT_LT(compare_new_files(&b, &a), 0);
  std::strcpy(b.name, "NOEXT");
  EXPECT_GT(compare_new_files(&a, &b), 0) << "no extension sorts first";
  std::strcpy(b.name, "Y.B");
  a.record.length = 10;
  b.record.length = 5;
  EXPECT_GT(compare_new_files(&a, &b), 0);
  EXPECT_LT(compare_new_files(&b, &a), 0);
  b.record.length = 10;
  // Even a full tie in extension and length must give a nonzero result.
  EXPECT_LT(compare_new_files(&a, &b), 0) << "equal lengths are never equal";
}

}  // namespace
}  // namespace zok
