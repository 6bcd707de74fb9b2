/*
 * Checks how a run ends: by a fatal error, by Ctrl-Break, or normally through finish_run, and how
 * remove_file treats awkward files. The tests call fresh_run, fill the shared globals (g_driver,
 * g_options, g_output, g_unfinished) as if a command were under way, then trigger the ending
 * through expect_run_end, which hands back the exit status. They then look at three things: the
 * status, the captured text, and which files remain on a scratch drive that stands for C:.
 * writing_temp and take_break hold the setup and the break delivery that several tests share.
 */
#include "zok/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dos/file.h"
#include "dos/interrupt.h"
#include "tests/zok/test_util.h"
#include "zok/blocks.h"
#include "zok/cmdline.h"
#include "zok/extract.h"
#include "zok/cp866.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/update_file.h"

namespace zok {
namespace {

using zok_test::CaptureOutput;
using zok_test::expect_run_end;
using zok_test::fresh_run;
using zok_test::ScratchDrive;

// A modifying run that was writing C:\ZOKT0000.000 in place, beside
// another run's copy ZOKT0001.000.
void writing_temp(const ScratchDrive& drive, bool read_only) {
  drive.write("zokt0000.000", "partial");
  drive.write("zokt0001.000", "another run's");
  // The mode changes before the open below, which still succeeds because it asks for read access
  // only.
  if (read_only) chmod((drive.root() + "/zokt0000.000").c_str(), 0444);
  fresh_run();
  g_driver.command = 'A';
  g_driver.modifying = true;
  g_options.rewrite_in_place = true;
  g_options.work_dir_full = intern_string("C:\\");
  std::strcpy(g_output.name, "ZOKT0000.000");
  std::strcpy(g_output.temp_paths[0], "C:\\ZOKT0000.000");
  // A real open handle lets the tests see that the ending resets it to 0. A failed ASSERT here
  // leaves only this helper, not the calling test.
  ASSERT_EQ(dos::open_file("C:\\ZOKT0000.000", dos::OPEN_READ, &g_output.handle), dos::DOS_OK);
}

TEST(FinishRun, FatalEndsDeleteTheUnfinishedCopy) {
  struct Row {
    const char* what;
    void (*end)(void*);
    const char* message;
  };
  const Row rows[] = {
      {"io", [](void*) { fail_io(); }, "Ошибка ввода-вывода"_866},
      {"memory", [](void*) { fail_memory(); }, "Исчерпание оперативной памяти"_866},
      {"format", [](void*) { fail_format(); }, "Ошибка в формате архива"_866},
      {"disk full",
       [](void*) {
         // The message names the drive held in this field, so it must be set before the call; 'C'
         // gives "Диск C".
         g_driver.disk_full_drive = 'C';
         fail_disk_full();
       },
       "Диск C переполнен"_866},
  };
  // Each row gets its own drive and state, since the ending before it has deleted the temporary
  // file.
  for (const Row& r : rows) {
    ScratchDrive drive;
    // Only "io" starts with 'i', so that row alone runs with a read-only copy.
    writing_temp(drive, r.what[0] == 'i');  // a read-only copy is still deleted
    CaptureOutput out;
    int status = expect_run_end(r.end, nullptr);
    std::string text = out.take();
    EXPECT_EQ(status, EXIT_EARLY) << r.what;
    EXPECT_FALSE(drive.exists("zokt0000.000")) << r.what;
    EXPECT_TRUE(drive.exists("zokt0001.000")) << r.what << ": another run's copy went";
    EXPECT_NE(text.find(r.message), std::string::npos) << r.what << ": " << text;
    // A run cut short must not print the count of processed files.
    EXPECT_EQ(text.find("Обработано"_866), std::string::npos) << r.what;
    EXPECT_EQ(g_output.handle, 0) << r.what;
  }
}

TEST(FinishRun, CountIsShownOnlyForCountingCommands) {
  for (char command : {'A', 'D', 'E', 'F', 'M', 'U', 'X', 'T', 'L', 'V', 'Y'}) {
    fresh_run();
    g_driver.command = command;
    g_driver.processed = 3;
    CaptureOutput out;
    int status = expect_run_end([](void*) { finish_run(); }, nullptr);
    bool counted = out.take().find("Обработано 3 файлов"_866) != std::string::npos;
    // strchr yields null for T, L, V and Y, so for these the count must be absent although
    // processed is 3.
    EXPECT_EQ(counted, std::strchr("ADEFMUX", command) != nullptr) << command;
    EXPECT_EQ(status, EXIT_OK) << command;
  }
}

// A Ctrl-Break taken at once, as the layer's check delivers it, through
// the run's handler; returns the exit status the run ended with.
int take_break() {
  dos::set_break_handler(on_ctrl_break);
  int status = expect_run_end(
      [](void*) {
        dos::raise_break();
        dos::check_break();
      },
      nullptr);
  // The handler is global to the layer, so it is taken out again before other tests run.
  dos::set_break_handler(nullptr);
  return status;
}

TEST(FinishRun, CtrlBreakEndsTheRunAndKeepsOtherFiles) {
  ScratchDrive drive;
  writing_temp(drive, false);
  // A file unrelated to the run's temporary names, which the cleanup must leave alone.
  drive.write("keep.txt", "x");
  CaptureOutput out;
  int status = take_break();
  std::string text = out.take();
  EXPECT_EQ(status, EXIT_EARLY);
  EXPECT_NE(text.find("Завершение по CTRL-BREAK"_866), std::string::npos);
  EXPECT_EQ(text.find("Обработано"_866), std::string::npos);
  EXPECT_FALSE(drive.exists("zokt0000.000"));
  EXPECT_TRUE(drive.exists("zokt0001.000"));
  EXPECT_TRUE(drive.exists("keep.txt"));
}

// A break while E or X writes a file: a file begun by this run goes, a
// file that held the earlier pieces of a split member gets back exactly
// those pieces and their date, so that the extraction can be taken up again.
TEST(FinishRun, CtrlBreakDuringExtractionLeavesNoUnfinishedFile) {
  struct Row {
    const char* what;
    bool continues;
    bool read_only;
    bool closed;  // the break came after the file was closed (its close failed)
  } rows[] = {{"new file", false, false, false}, {"new read-only file", false, true, false},
              {"later piece", true, false, false}, {"later piece, closed", true, false, true}};
  for (const Row& r : rows) {
    ScratchDrive drive;
    drive.write("out/big.bin", "earlier pieces");
    fresh_run();
    g_driver.command = 'X';
    dos::Handle h = 0;
    ASSERT_EQ(dos::open_file("C:\\OUT\\BIG.BIN", dos::OPEN_READ_WRITE, &h), dos::DOS_OK);
    ASSERT_EQ(dos::set_file_time(h, 0x5A21, 0x6000), dos::DOS_OK);
    g_unfinished.handle = h;
    std::strcpy(g_unfinished.path, "C:\\OUT\\BIG.BIN");
    g_unfinished.continues = r.continues;
    // "earlier pieces" is 14 bytes long. The write below adds 21 more, so the file holds 35 bytes
    // at the break and must be 14 again afterwards if it continues an earlier piece.
    g_unfinished.keep = 14;
    g_unfinished.date = 0x5A21;
    g_unfinished.time = 0x6000;
    std::uint32_t written = 0;
    // A newly opened handle stands at offset 0; without the seek the write would overwrite the
    // earlier pieces.
    ASSERT_EQ(dos::seek_file(h, 14, dos::SEEK_FROM_START), dos::DOS_OK);
    ASSERT_EQ(dos::write_file(h, " and half of the next", 21, &written), dos::DOS_OK);
    // This has to follow the open, which asked for write access; the handle already open is not
    // affected by the new mode.
    if (r.read_only) chmod((drive.root() + "/out/big.bin").c_str(), 0444);
    if (r.closed) {
      ASSERT_EQ(dos::close_file(h), dos::DOS_OK);
      // Zero marks the file as closed, while path, keep, date and time stay set, so the cleanup
      // has to work from the path.
      g_unfinished.handle = 0;
    }
    CaptureOutput out;
    int status = take_break();
    (void)out.take();
    EXPECT_EQ(status, EXIT_EARLY) << r.what;
    EXPECT_EQ(g_unfinished.handle, 0) << r.what;
    if (!r.continues) {
      EXPECT_FALSE(drive.exists("out/big.bin")) << r.what;
      // A file begun by this run is gone, so it has no size or date to compare.
      continue;
    }
    dos::FindData dta{};
    ASSERT_EQ(dos::find_first("C:\\OUT\\BIG.BIN", 0, &dta), dos::DOS_OK) << r.what;
    dos::find_close(&dta);
    EXPECT_EQ(dta.size, 14u) << r.what;
    EXPECT_EQ(dta.date, 0x5A21) << r.what;
    EXPECT_EQ(dta.time, 0x6000) << r.what;
  }
}

TEST(RemoveFile, ReadOnlyAndMissingFiles) {
  ScratchDrive drive;
  drive.write("ro.txt", "x");
  chmod((drive.root() + "/ro.txt").c_str(), 0444);
  fresh_run();
  remove_file("C:\\RO.TXT");
  EXPECT_FALSE(drive.exists("ro.txt"));
  remove_file("C:\\NONE.TXT");  // ignored
  // A missing file must not turn the run's exit status into a failure.
  EXPECT_EQ(g_driver.exit_status, EXIT_OK);
}

}  // namespace
}  // namespace zok
