/*
 * Runs the l and v commands on small archives written to a scratch drive and looks for exact code
 * page 866 text in what they print. The row helper builds one expected line, and the tests join
 * such lines with a heading and a totals line. Here fresh_run comes before the archive is written
 * and the command is run.
 */
#include "zok/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/zok/archive/archive_fixture.h"
#include "tests/zok/test_util.h"
#include "dos/codepage.h"
#include "zok/cp866.h"
#include "zok/driver.h"

namespace zok {
namespace {

using zok_test::fresh_run;
using zok_test::Member;
using zok_test::run_zok;
using zok_test::ScratchDrive;
using zok_test::write_test_archive;

std::string row(const std::string& name, const char* length) {
  std::string r = name;
  // A name longer than 20 characters gets a line to itself: ABCDEFGH.TXT(123456) has exactly 20
  // and stays, ABCDEFGH.TXT(1234567) has 21 and wraps.
  if (r.size() > 20) {
    r += "\n" + std::string(20, ' ');
  } else {
    r += std::string(20 - r.size(), ' ');
  }
  // The length must have at most 11 characters, because the subtraction is unsigned.
  return r + " " + std::string(11 - std::strlen(length), ' ') + length + "  02.01.100  12:00:00\n";
}

TEST(ListArchive, BriefAndFullRowsAcrossFragments) {
  ScratchDrive drive;
  fresh_run();
  write_test_archive("C:\\ARC.ZOK",
                     {{"", "SHORT.TXT", 10}, {"DIRNAME\\", "ABCDEFGH.TXT", 200, 123456, 0x1800},
                      {"", "CUT.BIN", 5, 0, 0x3800}},
                     0, 0, true);
  write_test_archive("C:\\ARC.001", {{"", "CUT.BIN", 7, 5}, {"DIRNAME\\", "ABCDEFGH.TXT", 3, 1234567}}, 0, 1,
                     false);

  auto brief = run_zok({"l", "ARC", "/y"});
  EXPECT_EQ(brief.status, EXIT_OK) << brief.out;
  std::string heading = std::string("    Имя файла              Длина    Дата     Время\n\n"_866);
  // The starred row adds its 5 bytes to the 215 but is not among the 2 files counted.
  std::string first = heading + row("SHORT.TXT", "10") + row("ABCDEFGH.TXT(123456)", "200") +
                      row("CUT.BIN*", "5") + "    2 " + "файлов         "_866 + "        215\n";
  EXPECT_NE(brief.out.find(first), std::string::npos) << brief.out;
  // Bytes run on across fragments, 215 + 7 + 3 = 225, while the file count covers this fragment's
  // two rows.
  std::string second = heading + row("CUT.BIN(5)", "7") + row("ABCDEFGH.TXT(1234567)", "3") + "    2 " +
                       "файлов         "_866 + "        225\n";
  EXPECT_NE(brief.out.find(second), std::string::npos) << brief.out;
  EXPECT_NE(brief.out.find("\nФрагмент: C:\\ARC.001\n"_866), std::string::npos);

  auto full = run_zok({"v", "ARC", "/y"});
  EXPECT_NE(full.out.find(row("DIRNAME\\ABCDEFGH.TXT(123456)", "200")), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find("Обработано"_866), std::string::npos) << "no count after L or V";
}

TEST(ListArchive, EmptySelection) {
  ScratchDrive drive;
  fresh_run();
  write_test_archive("C:\\ARC.ZOK", {{"", "A.TXT", 10}});
  auto run = run_zok({"l", "ARC", "*.NONE"});
  EXPECT_NE(run.out.find("    0 " + std::string("файлов         "_866) + "          0\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace zok
