// The accounting of an update in process: what the compressor's consumed
// input turns into catalog records, how a cut file goes on, where the
// next fragment resumes in an old block; and the file names and checks of
// the update's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/file.h"
#include "dos/interrupt.h"
#include "dos/test_faults.h"
#include "tests/zok/test_util.h"
#include "zok/cmdline.h"
#include "zok/cp866.h"
#include "zok/messages.h"
#include "zok/driver.h"

#include "zok/update.h"
#include "zok/update_file.h"
#include "zok/blocks.h"
#include "zok/run_state.h"
#include "zok/select.h"

namespace zok {
namespace {

class Accounting : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    std::memset(&g_update, 0, sizeof g_update);
    g_update.w.limit = 100000;
  }
  void TearDown() override {
    free_entry_list(g_output.catalog);
    g_output.catalog = nullptr;
    free_entry_list(g_selection.new_files);
    g_selection.new_files = nullptr;
    free_entry_list(g_update.moved);
    g_update.moved = nullptr;
    delete[] old;
    free_interned();
  }

  // A disk file appended to the new-files list.
  FileEntry* disk_file(const char* dir, const char* name, std::uint32_t length) {
    auto* e = static_cast<FileEntry*>(alloc_zeroed(sizeof(FileEntry)));
    e->directory = intern_string(dir);
    std::strcpy(e->name, name);
    e->record.length = length;
    FileEntry** link = &g_selection.new_files;
    while (*link != nullptr) link = &(*link)->next;
    *link = e;
    return e;
  }

  // An old catalog of `n` entries, linked in order.
  FileEntry* old_catalog(int n) {
    old = new FileEntry[n]();
    for (int i = 0; i < n; ++i) {
      old[i].directory = intern_string("");
      if (std::snprintf(old[i].name, sizeof old[i].name, "OLD%d.TXT", i % 10) < 0) old[i].name[0] = 0;
      old[i].next = i + 1 < n ? &old[i + 1] : nullptr;
    }
    g_update.acc_old = &old[0];
    return old;
  }

  // Feeds: the compressor's input represented grows to `total`.
  void consumed(std::uint32_t total) {
    g_update.w.input_total = total;
    account_written();
  }

  std::vector<FileEntry*> records() {
    std::vector<FileEntry*> out;
    for (FileEntry* e = g_output.catalog; e != nullptr; e = e->next) out.push_back(e);
    return out;
  }

  FileEntry* old = nullptr;
};

TEST_F(Accounting, FileCutByTheCompressorGoesOnFromWhereItsDataStopped) {
  disk_file("SUB\\", "A.TXT", 100);
  FileEntry* b = disk_file("SUB\\", "B.TXT", 50);
  disk_file("", "C.TXT", 10);
  g_update.block_start = 24;
  g_update.unaccounted = 3;  // all three fed to the compressor

  consumed(120);
  std::vector<FileEntry*> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_STREQ(r[0]->name, "A.TXT");
  EXPECT_EQ(r[0]->record.length, 100u);
  EXPECT_EQ(r[0]->record.flags, RECORD_FIRST_IN_BLOCK);
  EXPECT_EQ(r[0]->record.block_offset, 24u);
  EXPECT_STREQ(r[1]->name, "B.TXT");
  EXPECT_EQ(r[1]->record.length, 20u);
  EXPECT_EQ(r[1]->record.flags, RECORD_CONTINUED);  // open: the rest is not stored yet
  EXPECT_EQ(b->record.piece_offset, 20u);          // the source is what remains
  EXPECT_EQ(b->record.length, 30u);
  EXPECT_EQ(g_selection.new_files, b);
  EXPECT_EQ(g_driver.processed, 2u);

  consumed(160);  // 40 more: B's 30 and all of C
  r = records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1]->record.length, 50u);
  EXPECT_EQ(r[1]->record.flags, 0);
  EXPECT_EQ(r[1]->record.piece_offset, 0u);
  EXPECT_STREQ(r[2]->name, "C.TXT");
  EXPECT_EQ(r[2]->record.length, 10u);
  EXPECT_EQ(g_selection.new_files, nullptr);
  EXPECT_EQ(g_update.unaccounted, 0u);
  EXPECT_EQ(g_driver.processed, 3u);
}

TEST_F(Accounting, NextFragmentsPieceStartsAtThePieceOffsetAndIsNotCountedAgain) {
  FileEntry* a = disk_file("", "BIG.BIN", 1000);
  g_update.unaccounted = 1;
  consumed(300);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(g_driver.processed, 1u);
  // The fragment ends: its catalog is written and a fresh file begins.
  free_entry_list(g_output.catalog);
  g_output.catalog = nullptr;
  g_update.new_tail = nullptr;
  g_update.current = nullptr;
  g_update.last_input_total = 0;
  g_update.block_start = 24;
  g_update.unaccounted = 1;
  consumed(700);
  std::vector<FileEntry*> r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]->record.piece_offset, 300u);
  EXPECT_EQ(r[0]->record.length, 700u);
  EXPECT_EQ(r[0]->record.flags, RECORD_FIRST_IN_BLOCK);
  EXPECT_EQ(g_driver.processed, 1u);
  (void)a;  // freed once complete
  EXPECT_EQ(g_selection.new_files, nullptr);
}

TEST_F(Accounting, OldBlockResumePointCountsKeptAndDroppedBytes) {
  FileEntry* e = old_catalog(4);
  e[0].record = {};
  e[0].record.flags = RECORD_FIRST_IN_BLOCK;
  e[0].record.block_offset = 24;
  e[0].record.block_stored = 500;
  e[0].record.length = 100;
  e[1].flags = ENTRY_SELECTED;  // dropped
  e[1].record.length = 40;
  e[2].record.length = 60;
  e[2].record.flags = RECORD_LAST_IN_BLOCK;
  e[3].record.flags = RECORD_FIRST_IN_BLOCK | RECORD_LAST_IN_BLOCK;
  e[3].record.block_offset = 524;
  e[3].record.block_stored = 10;
  e[3].record.length = 5;
  g_update.unaccounted = 3;

  consumed(0);  // nothing stored yet: the first block still starts afresh
  EXPECT_EQ(e[0].record.flags & RECORD_FIRST_IN_BLOCK, RECORD_FIRST_IN_BLOCK);
  consumed(130);  // E0 whole, E1 dropped, 30 bytes of E2
  EXPECT_EQ(e[0].record.flags & RECORD_FIRST_IN_BLOCK, 0);
  EXPECT_EQ(g_update.resume_offset, 24u);
  EXPECT_EQ(g_update.resume_stored, 500u);
  EXPECT_EQ(g_update.resume_handled, 100u + 40u + 30u);
  EXPECT_EQ(g_update.acc_old, &e[2]);
  EXPECT_EQ(e[2].record.length, 30u);
  EXPECT_EQ(e[2].record.piece_offset, 30u);
  EXPECT_EQ(g_driver.processed, 1u);  // the dropped member
  std::vector<FileEntry*> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_STREQ(r[1]->name, "OLD2.TXT");
  EXPECT_EQ(r[1]->record.length, 30u);
  EXPECT_EQ(r[1]->record.flags & RECORD_CONTINUED, RECORD_CONTINUED);

  g_update.unaccounted += 1;  // E3 visited
  consumed(165);              // E2's last 30, all of E3
  EXPECT_EQ(g_update.acc_old, nullptr);
  EXPECT_EQ(g_update.resume_offset, 524u);
  EXPECT_EQ(g_update.resume_handled, 5u);
  r = records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1]->record.length, 60u);
  EXPECT_EQ(r[1]->record.flags & RECORD_CONTINUED, 0);
}

TEST_F(Accounting, ReplacementStandsForItsMemberAndTakesItsPlace) {
  FileEntry* e = old_catalog(2);
  e[0].flags = ENTRY_REPLACE;
  e[0].record.length = 80;  // the old member's length
  e[0].record.flags = RECORD_FIRST_IN_BLOCK;
  e[0].record.block_offset = 24;
  e[1].record.length = 20;
  auto* file = static_cast<FileEntry*>(alloc_zeroed(sizeof(FileEntry)));
  file->directory = e[0].directory;
  std::strcpy(file->name, "OLD0.TXT");
  file->record.length = 200;  // the new file on disk
  g_selection.replacements = file;
  g_driver.command = 'M';
  g_update.unaccounted = 2;
  consumed(220);
  EXPECT_EQ(g_selection.replacements, nullptr);
  EXPECT_EQ(g_update.acc_old, nullptr);
  EXPECT_EQ(g_update.resume_handled, 80u + 20u);  // the replaced member's old bytes count
  std::vector<FileEntry*> r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]->record.length, 200u);
  EXPECT_EQ(r[1]->record.length, 20u);
  ASSERT_NE(g_update.moved, nullptr);  // M keeps the stored file for deletion
  EXPECT_EQ(g_update.moved, file);
  EXPECT_EQ(g_driver.processed, 1u);
}

TEST_F(Accounting, CatalogEstimateComesOffTheWriteLimit) {
  disk_file("LONGDIR\\", "A.TXT", 1);  // 5 + 21 + 8
  disk_file("LONGDIR\\", "BB.TXT", 1);  // 6 + 21 + 2 (same directory)
  disk_file("", "C.TXT", 1);            // 5 + 21
  g_update.unaccounted = 3;
  consumed(3);
  EXPECT_EQ(g_update.w.limit, 100000u - 34u - 29u - 26u);
  g_update.w.limit = 10;
  disk_file("", "D.TXT", 1);
  g_update.unaccounted = 1;
  consumed(4);
  EXPECT_EQ(g_update.w.limit, 0u);  // never below 0
}

TEST(UpdateFiles, FragmentNamesReplaceTheExtension) {
  struct Row {
    const char* name;
    int number;
    const char* want;
  } rows[] = {
      {"ARC.ZOK", 0, "ARC.ZOK"}, {"ARC.ZOK", 1, "ARC.001"},   {"ARC.ZOK", 42, "ARC.042"},
      {"ARC", 3, "ARC.003"},     {"ARCHIVE1.X", 999, "ARCHIVE1.999"}, {"A.", 7, "A.007"},
  };
  for (const Row& row : rows) {
    char out[13];
    fragment_file_name(row.name, row.number, out);
    EXPECT_STREQ(out, row.want) << row.name << " " << row.number;
  }
}

TEST(UpdateFiles, PathsTheCatalogCannotHoldAreTakenOut) {
  reset_run_state();
  std::string deep;
  for (int i = 0; i < 10; ++i) deep += "DIRECTRY\\";  // 90 characters
  FileEntry* list = nullptr;
  FileEntry** link = &list;
  auto add = [&](const char* dir, const char* name) {
    auto* e = static_cast<FileEntry*>(alloc_zeroed(sizeof(FileEntry)));
    e->directory = intern_string(dir);
    std::strcpy(e->name, name);
    e->record.length = 10;
    *link = e;
    link = &e->next;
  };
  add("", "SHORT.TXT");
  add(deep.c_str(), "F.TXT");          // 95: fits
  add(deep.c_str(), "TOOLONG.TXT");    // 101: does not
  add("", "LAST.TXT");
  g_selection.new_files = list;
  g_selection.grand_total = 40;
  drop_unstorable_files();
  std::vector<std::string> left;
  for (FileEntry* e = g_selection.new_files; e != nullptr; e = e->next) left.push_back(e->name);
  EXPECT_EQ(left, (std::vector<std::string>{"SHORT.TXT", "F.TXT", "LAST.TXT"}));
  EXPECT_EQ(g_driver.exit_status, EXIT_PROBLEM);
  EXPECT_EQ(g_selection.grand_total, 30u);
  free_entry_list(g_selection.new_files);
  g_selection.new_files = nullptr;
  free_interned();
}

void write_host(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

std::string read_host(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

[[noreturn]] void throw_status(int status) { throw status; }

// The state of a Y run that rebuilt ARC.ZOK in place (drive C: already
// mapped): its one temporary copy, ZOKT0000.000 in `work_dos`, is whole.
void begin_rebuilt_in_place(const char* work_dos) {
  reset_run_state();
  begin_run();
  g_driver.command = 'Y';
  g_driver.modifying = true;
  g_options.rewrite_in_place = true;
  g_output.first_fragment = 0;
  g_output.fragment = 0;
  g_options.archive_dir_full = intern_string("C:\\");
  g_options.work_dir_full = intern_string(work_dos);
  std::strcpy(g_options.archive_name, "ARC.ZOK");
  std::snprintf(g_output.temp_paths[0], TEMP_PATH_SIZE, "%sZOKT0000.000", work_dos);
}

// Once the old archive is deleted, a break waits until the new one has its
// name: the archive is never missing.
TEST(UpdateFiles, BreakWhileTheNewArchiveTakesThePlaceOfTheOldComesAfterIt) {
  char tmpl[] = "/tmp/zokupdate.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  write_host(dir + "/arc.zok", "old archive");
  write_host(dir + "/zokt0000.000", "new archive");
  setenv("DOS_DRIVES", ("C=" + dir).c_str(), 1);
  dos::reset_drives();
  begin_rebuilt_in_place("C:\\");
  dos::set_break_handler(on_ctrl_break);
  set_run_end_hook(throw_status);

  dos::raise_break();
  int status = -1;
  try {
    put_new_archive_in_place();
  } catch (int s) {
    status = s;
  }
  EXPECT_EQ(status, EXIT_EARLY);  // the break was taken
  EXPECT_EQ(read_host(dir + "/arc.zok"), "new archive");
  EXPECT_NE(access((dir + "/zokt0000.000").c_str(), F_OK), 0);

  set_run_end_hook(nullptr);
  dos::set_break_handler(nullptr);
  dos::clear_break();
  unsetenv("DOS_DRIVES");
  dos::reset_drives();
  free_interned();
  std::remove((dir + "/arc.zok").c_str());
  std::remove((dir + "/zokt0000.000").c_str());
  rmdir(dir.c_str());
}

// The last step cannot replace the archive (it became read-only during
// the run): the run ends early, the archive as it was, and the run's own
// copy goes, in the archive's folder or in a work folder (/w).
TEST(UpdateFiles, ArchiveThatCannotBeReplacedKeepsItsBytesAndTheCopyGoes) {
  const struct {
    const char* what;
    const char* work_host;  // below the scratch folder
    const char* work_dos;
  } rows[] = {{"in the archive's folder", "", "C:\\"}, {"in a work folder", "/work", "C:\\WORK\\"}};
  for (const auto& row : rows) {
    char tmpl[] = "/tmp/zokupdate.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string work = dir + row.work_host;
    if (work != dir) {
      ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    }
    write_host(dir + "/arc.zok", "old archive");
    chmod((dir + "/arc.zok").c_str(), 0444);
    write_host(work + "/zokt0000.000", "new archive");
    write_host(work + "/zokt0001.000", "another run's");
    setenv("DOS_DRIVES", ("C=" + dir).c_str(), 1);
    dos::reset_drives();
    begin_rebuilt_in_place(row.work_dos);
    set_run_end_hook(throw_status);
    int status = -1;
    try {
      put_new_archive_in_place();
    } catch (int s) {
      status = s;
    }
    EXPECT_EQ(status, EXIT_EARLY) << row.what;
    EXPECT_EQ(read_host(dir + "/arc.zok"), "old archive") << row.what;
    EXPECT_NE(access((work + "/zokt0000.000").c_str(), F_OK), 0) << row.what;
    EXPECT_EQ(read_host(work + "/zokt0001.000"), "another run's") << row.what;
    set_run_end_hook(nullptr);
    unsetenv("DOS_DRIVES");
    dos::reset_drives();
    free_interned();
    std::string cmd = "chmod -R u+w '" + dir + "'; rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

// A file that cannot be read, or that is shorter than when it was found,
// is named; the archive is not blamed.
TEST(UpdateFiles, FileThatCannotBeReadOrShrankIsNamed) {
  const struct {
    const char* what;
    std::uint32_t length;  // the length the scan found
    bool read_fails;
    int status;
    const char* message;
  } rows[] = {
      {"a read error", 3000, true, EXIT_EARLY, "Ошибка ввода-вывода"_866},
      {"shorter than found", 9000, false, EXIT_EARLY, nullptr},
  };
  for (const auto& row : rows) {
    char tmpl[] = "/tmp/zokupdate.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    write_host(dir + "/data.bin", std::string(3000, 'x'));
    setenv("DOS_DRIVES", ("C=" + dir).c_str(), 1);
    dos::reset_drives();
    reset_run_state();
    begin_run();
    std::memset(&g_update, 0, sizeof g_update);
    g_driver.command = 'A';
    g_driver.modifying = true;
    ASSERT_EQ(dos::create_file("C:\\OUT.ZOK", 0, &g_output.handle), dos::DOS_OK);
    std::strcpy(g_output.name, "OUT.ZOK");
    g_options.output_dir_full = intern_string("C:\\");
    g_update.w.method = 2;
    g_update.w.file = g_output.handle;
    g_update.w.position = DATA_START;
    g_update.w.limit = 1000000;
    FileEntry entry{};
    std::strcpy(entry.name, "DATA.BIN");
    entry.directory = intern_string("");
    entry.record.length = row.length;
    g_console.progress.message = MSG_ADDING;
    if (row.read_fails) {
      dos::FaultPlan plan;
      plan.read_fail = 1;
      dos::set_fault_plan(plan);
    }
    set_run_end_hook(throw_status);
    zok_test::CaptureOutput out;
    int status = -1;
    try {
      (void)pack_member(&g_update.w, &entry);
    } catch (int s) {
      status = s;
    }
    std::string text = out.take();
    dos::clear_faults();
    EXPECT_EQ(status, row.status) << row.what;
    EXPECT_NE(text.find("Ошибка в файле DATA.BIN"_866), std::string::npos) << row.what << ": " << text;
    EXPECT_EQ(text.find("Ошибка в формате архива"_866), std::string::npos) << row.what << ": " << text;
    if (row.message != nullptr) {
      EXPECT_NE(text.find(row.message), std::string::npos) << row.what << ": " << text;
    }
    set_run_end_hook(nullptr);
    unsetenv("DOS_DRIVES");
    dos::reset_drives();
    free_interned();
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

}  // namespace
}  // namespace zok
