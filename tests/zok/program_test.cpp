// Runs the built zok on archives written by the tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/zok/archive/archive_fixture.h"
#include "tests/zok/test_util.h"
#include "zok/cp866.h"

namespace zok {
namespace {

using zok_test::fresh_run;
using zok_test::ScratchDrive;
using zok_test::write_test_archive;

// `status` is the exit code, or -1 when the program could not be started or did not exit normally.
struct Program {
  int status;
  std::string out;  // code page 866: the child runs in the C locale
};

// The shell splits `args` into words and would expand wildcards, so `*.C` reaches the program
// unchanged only while no host file in the root matches it. Standard input is /dev/null and
// standard error joins the output, so a key is never waited for and messages land in `out` too.
// ZOK_SW is emptied so that a value set in the tester's environment is not passed on.
Program run_program(const ScratchDrive& drive, const std::string& args) {
  std::string command = "cd '" + drive.root() + "' && env LC_ALL=C DOS_DRIVES='C=" + drive.root() +
                        "' ZOK_SW= " ZOK_PROGRAM " " + args + " </dev/null 2>&1";
  Program p = {-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return p;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) p.out.append(buffer, n);
  int raw = pclose(pipe);
  p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return p;
}

class ProgramTest : public ::testing::Test {
 protected:
  // The drive member is constructed before SetUp runs, so C: is already mapped when the archive is
  // written to it.
  void SetUp() override {
    fresh_run();
    write_test_archive("C:\\ARC.ZOK", {{"", "README.TXT", 1234}, {"SRC\\DEEP\\", "MAIN.C", 99, 0, 0x3800}});
  }
  ScratchDrive drive;
};

TEST_F(ProgramTest, ListsBrieflyAndWithDirectories) {
  Program brief = run_program(drive, "l arc");
  EXPECT_EQ(brief.status, 0) << brief.out;
  // The size ends 32 columns from the start of the name: 10 + 18 + 4 here, 7 + 23 + 2 for MAIN.C*,
  // and 16 + 14 + 2 once the directory is shown.
  EXPECT_NE(brief.out.find("README.TXT" + std::string(18, ' ') + "1234  02.01.100  12:00:00\n"), std::string::npos) << brief.out;
  EXPECT_NE(brief.out.find("MAIN.C*" + std::string(23, ' ') + "99"), std::string::npos) << brief.out;
  EXPECT_NE(brief.out.find("    2 " + std::string("файлов"_866)), std::string::npos);
  // Redirected: no status lines, no page pauses.
  EXPECT_EQ(brief.out.find("Чтение каталога"_866), std::string::npos);
  EXPECT_EQ(brief.out.find("Продолжить"_866), std::string::npos);

  Program full = run_program(drive, "V ARC.ZOK *.C");
  EXPECT_EQ(full.status, 0) << full.out;
  EXPECT_NE(full.out.find("SRC\\DEEP\\MAIN.C*" + std::string(14, ' ') + "99"), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find("README"), std::string::npos);
}

TEST_F(ProgramTest, ExitStatuses) {
  struct Row {
    const char* args;
    int status;
    const char* shown;
  };
  const Row rows[] = {
      {"l arc /z", 1, "Недействительная опция z"},
      {"l none", 2, "Файл C:\\NONE.ZOK не найден"},
      {"l", 2, "     Вызов"},
      {"lv arc", 2, "     Вызов"},
      {"l arc /m7", 2, "Недействительная опция /m..."},
      {"l arc /h", 0, "     Вызов"},
  };
  for (const Row& r : rows) {
    Program p = run_program(drive, r.args);
    EXPECT_EQ(p.status, r.status) << r.args << "\n" << p.out;
    std::string shown;
    for (const char* c = r.shown; *c;) {  // the expected text in code page 866
      unsigned char b = static_cast<unsigned char>(*c);
      if (b < 0x80) {
        shown += *c++;
        continue;
      }
      // Two UTF-8 bytes make one code point: Ф is D0 A4, which gives 0x424 and then byte 0x94.
      // Letters from р (0x440) on continue at 0xE0. The mapping holds for А to я only.
      unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(c[1]) & 0x3Fu);
      shown += static_cast<char>(cp >= 0x440 ? 0xE0 + (cp - 0x440) : 0x80 + (cp - 0x410));
      c += 2;
    }
    EXPECT_NE(p.out.find(shown), std::string::npos) << r.args << "\n" << p.out;
  }
}

}  // namespace
}  // namespace zok
