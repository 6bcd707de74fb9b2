/*
 * Tests the command line from a single switch group up to whole runs of the program. The parser
 * fills the switch table and globals such as g_options and g_selection, and returns what it has to
 * say as notices in a CommandLine; report_command_line shows them afterwards. run_zok goes through
 * a complete run in this process, so the globals can be inspected when it ends. They outlive a
 * call, which is why tests that use the parser directly start with fresh_run. Expected messages
 * are code page 866 bytes, made with _866.
 */
#include "zok/cmdline.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/zok/test_util.h"
#include "zok/archive/cipher.h"
#include "zok/archive_open.h"
#include "zok/cp866.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/select.h"

namespace zok {
namespace {

using zok_test::CaptureOutput;
using zok_test::fresh_run;
using zok_test::run_zok;
using zok_test::ScratchDrive;

// The argument is a pointer with a length, because it can end in the middle of the text: of
// C:\NEW-DIR, /w takes C:\NEW. A switch without an argument gives an empty string. The letter must
// be one in the switch table, since the entry is used without a check.
std::string argument_of(char letter) {
  SwitchEntry* s = find_switch(letter);
  return s->argument != nullptr ? std::string(s->argument, s->length) : std::string();
}
bool seen(char letter) { return find_switch(letter)->flags & SWITCH_SEEN; }

// A switch group parsed, then its notices shown as the driver shows them.
int parse_and_show(const char* group) {
  // Parsing records problems without showing them. Reporting prints them and also sets
  // g_driver.exit_status, so tests of the message or the status need both steps.
  CommandLine line = {};
  int result = parse_switch_group(group, &line);
  report_command_line(&line);
  return result;
}

// Both / and - start a switch, case does not matter, and switches without an argument may be run
// together. The table is reset for each spelling, or R and S would still be marked from the one
// before.
TEST(SwitchGroup, FlagsWrittenTogetherOrApart) {
  for (const char* group : {"/rs", "/r/s", "-r-s", "/RS", "-r/S"}) {
    fresh_run();
    reset_switches();
    CaptureOutput out;
    EXPECT_EQ(parse_and_show(group), 0) << group;
    EXPECT_TRUE(seen('R') && seen('S')) << group;
  }
}

// A switch that takes an argument swallows everything up to the next / or -, so /m3u2 gives M the
// text 3u2 and U is not seen. The same rule cuts C:\NEW-DIR at the hyphen, and DIR is then
// reported as a bad switch.
TEST(SwitchGroup, ArgumentsEndAtTheNextSwitchCharacter) {
  fresh_run();
  reset_switches();
  CaptureOutput out;
  EXPECT_EQ(parse_and_show("/m3u2"), 0);
  EXPECT_EQ(argument_of('M'), "3u2");
  EXPECT_FALSE(seen('U'));

  // Clears the marks and arguments of the first group before the second is parsed.
  reset_switches();
  EXPECT_EQ(parse_and_show("/wC:\\NEW-DIR"), 1);
  EXPECT_EQ(argument_of('W'), "C:\\NEW");
  EXPECT_NE(out.take().find("Недействительная опция DIR"_866), std::string::npos);
  EXPECT_EQ(g_driver.exit_status, EXIT_PROBLEM);
}

TEST(SwitchGroup, YesAnswersAndExclusions) {
  fresh_run();
  reset_switches();
  CaptureOutput out;
  EXPECT_EQ(parse_and_show("/yo/x*.bak/x@skip"), 0);
  EXPECT_EQ(g_answers.overwrite, FULL_ALWAYS);
  EXPECT_EQ(g_answers.fragment, ANSWER_NOT_ASKED);
  EXPECT_STREQ(g_selection.exclusions, "*.BAK");
  // Exclusions are kept one after another, upper-cased and each closed by a zero byte: *.BAK takes
  // 5 characters and its zero, so the next starts at 6. The @ of a list file stays on its name.
  EXPECT_STREQ(g_selection.exclusions + 6, "@SKIP");
  EXPECT_EQ(parse_and_show("/yq"), 1);
  EXPECT_NE(out.take().find("Недействительная опция yq"_866), std::string::npos);
  fresh_run(true);
  // With no letter after it, /y also sets the fragment answer, which /yo left unasked, and turns
  // pauses off.
  EXPECT_EQ(parse_and_show("/y"), 0);
  EXPECT_TRUE(g_console.no_pause);
  EXPECT_EQ(g_answers.fragment, FRAGMENT_ALWAYS);
}

// The password is shown as three stars whatever its length, and the letter keeps its case. It runs
// to the next switch character, spaces included, so "/g x y /r" becomes "/g*** /r". The g in
// /xg*.c belongs to the argument of /x and must stay readable.
TEST(MaskPasswords, EveryPasswordIsHidden) {
  struct Row {
    const char* text;
    const char* shown;
  };
  const Row rows[] = {
      {"/gabc/r", "/g***/r"},       {"/rsgabc", "/rsg***"},     {"-g=new-s", "-g***-s"},
      {"/Gold=new", "/G***"},       {"/z/gsecret", "/z/g***"}, {" /m 3", " /m 3"},
      {"/xg*.c/g x y /r", "/xg*.c/g*** /r"},
  };
  for (const Row& r : rows) {
    char out[64];
    mask_passwords(r.text, out, sizeof out);
    EXPECT_STREQ(out, r.shown) << r.text;
  }
}

// A plain number counts in KiB, so 100 gives 100 * 1024 = 102400, and .5M gives half of 1048576.
// Some sizes have values of their own: 360 gives 362496 and not 368640. 9 is too small while 10 is
// accepted, and 99999999M, too large for 32 bits, is refused. "a" is accepted with a size of 0.
TEST(FragmentSize, Table) {
  struct Row {
    const char* text;
    int result;
    std::uint32_t bytes;
  };
  const Row rows[] = {
      {"1.44", 0, 1457664}, {"1.44M", 0, 1457664}, {"1.2K", 1, 0},     {"1600", 0, 160256},
      {"100", 0, 102400},   {"9", 1, 0},           {".5M", 0, 524288}, {"a", 0, 0},
      {"360", 0, 362496},   {"1.2", 0, 1213952},   {"800K", 0, 806400}, {"10", 0, 10240},
      {"12x", 1, 0},        {"", 1, 0},            {"99999999M", 1, 0},
  };
  for (const Row& r : rows) {
    // A value that no row expects, so an accepted size that was not written is noticed.
    std::uint32_t bytes = 0xDEADBEEF;
    int result = parse_fragment_size(r.text, std::strlen(r.text), &bytes);
    EXPECT_EQ(result, r.result) << "/f" << r.text;
    if (r.result == 0) {
      EXPECT_EQ(bytes, r.bytes) << "/f" << r.text;
    }
  }
}

// The extension keeps its dot, which tells ARC (no extension) from ARC. (an empty one). Names
// longer than 8 characters, extensions longer than 3, a 13-character directory and paths that name
// no file are refused; wildcards pass as ordinary characters.
TEST(SplitPath, Table) {
  struct Row {
    const char* path;
    int result;
    const char *drive, *dir, *name, *ext;
  };
  const Row rows[] = {
      {"ARC", 0, "", "", "ARC", ""},
      {"ARC.", 0, "", "", "ARC", "."},
      {"C:\\DIR\\A.TXT", 0, "C:", "\\DIR\\", "A", ".TXT"},
      {"SUB\\", 1, "", "", "", ""},
      {"C:", 1, "", "", "", ""},
      {"A:B", 0, "A:", "", "B", ""},
      {"X:Y:Z", 1, "", "", "", ""},
      {"NINECHARS", 1, "", "", "", ""},
      {"A.LONG", 1, "", "", "", ""},
      {"THIRTEENCHARS\\A", 1, "", "", "", ""},
      {"*.*", 0, "", "", "*", ".*"},
  };
  for (const Row& r : rows) {
    // Room for a drive with its colon, an 8-character name, and a dot with 3 characters, each with
    // a closing zero.
    char drive[3], dir[80], name[9], ext[5];
    EXPECT_EQ(split_path(r.path, drive, dir, name, ext), r.result) << r.path;
    // After a refusal the four parts are not looked at, and the empty strings in those rows are
    // just fillers.
    if (r.result != 0) continue;
    EXPECT_STREQ(drive, r.drive) << r.path;
    EXPECT_STREQ(dir, r.dir) << r.path;
    EXPECT_STREQ(name, r.name) << r.path;
    EXPECT_STREQ(ext, r.ext) << r.path;
  }
}

TEST(CanonicalPath, DotsAndCurrentDirectory) {
  ScratchDrive drive;
  drive.make_dir("work/deep");
  ASSERT_EQ(dos::set_current_directory("C:\\WORK"), dos::DOS_OK);
  struct Row {
    const char* path;
    int result;
    const char* full;
  };
  const Row rows[] = {
      {"A.TXT", 0, "C:\\WORK\\A.TXT"},     {"..\\A.TXT", 0, "C:\\A.TXT"},
      {".\\DEEP\\.\\A", 0, "C:\\WORK\\DEEP\\A"}, {"\\X.\\A", 0, "C:\\X\\A"},
      {"\\..\\A", 1, ""},                  {"DEEP\\..\\..\\B", 0, "C:\\B"},
  };
  for (const Row& r : rows) {
    char out[80];
    EXPECT_EQ(canonical_path(r.path, out), r.result) << r.path;
    if (r.result == 0) {
      EXPECT_STREQ(out, r.full) << r.path;
    }
  }
}

// .ZOK is added only where the name has no dot at all: arc becomes ARC.ZOK, but ARC. stays as
// typed. The archives do not exist, so the run ends early and its message shows the finished name.
TEST(CommandLine, ArchiveNamesAndExtensions) {
  ScratchDrive drive;
  struct Row {
    const char* word;
    const char* name;
  };
  const Row rows[] = {{"arc", "ARC.ZOK"}, {"ARC.", "ARC."}, {"arc.x", "ARC.X"}};
  for (const Row& r : rows) {
    auto run = run_zok({"l", r.word});
    EXPECT_STREQ(g_options.archive_name, r.name) << r.word;
    EXPECT_EQ(run.status, EXIT_EARLY) << r.word;  // missing archive
    std::string missing = std::string("Файл C:\\"_866) + r.name + " не найден"_866;
    EXPECT_NE(run.out.find(missing), std::string::npos) << run.out;
  }
}

// Covers a line with too few words, a command of more than one letter, an unknown command and
// switch values out of range. g_driver.aborted shows that the run ended by way of the help.
TEST(CommandLine, BadCommandLinesEndWithTheHelp) {
  ScratchDrive drive;
  struct Row {
    std::vector<std::string> args;
    const char* shown;  // a message that must appear, or nullptr
  };
  const Row rows[] = {
      {{}, nullptr},
      {{"l"}, nullptr},
      {{"list", "ARC"}, nullptr},
      {{"q", "ARC"}, nullptr},
      {{"l", "ARC", "/m5"}, "/m..."},
      {{"l", "ARC", "/p2"}, "/p..."},
      {{"l", "ARC", "/u0"}, "/u..."},
      {{"l", "ARC", "/f9"}, "/f..."},
  };
  for (const Row& r : rows) {
    auto run = run_zok(r.args);
    EXPECT_EQ(run.status, EXIT_EARLY) << (r.args.empty() ? "(none)" : r.args[0]);
    EXPECT_TRUE(g_driver.aborted) << "help path not taken";
    if (r.shown != nullptr) {
      EXPECT_NE(run.out.find(r.shown), std::string::npos) << run.out;
    }
  }
  // Asking for help takes the same path but is no error, so the status is EXIT_OK.
  auto help = run_zok({"/h"});
  EXPECT_EQ(help.status, EXIT_OK);
  EXPECT_TRUE(g_driver.aborted);
}

// Spaces inside switch arguments are dropped, so "/g sec ret" gives the same key as "secret". The
// echo of the variable must mask the password.
TEST(CommandLine, EnvironmentSwitchesAndTheirOverride) {
  ScratchDrive drive;
  setenv("ZOK_SW", "/m 3 /g sec ret /r", 1);
  auto run = run_zok({"l", "ARC"});
  EXPECT_EQ(g_options.method_number, 3);
  EXPECT_TRUE(g_options.recurse);
  EXPECT_NE(run.out.find("Чтение опций из переменной ZOK_SW=/m 3 /g*** /r\n"_866), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("sec"), std::string::npos) << "password shown";
  CipherState expected;
  derive_cipher_state("secret", &expected);
  EXPECT_TRUE(g_options.password_given);
  EXPECT_EQ(g_options.old_key.check, expected.check);

  // The variable still says /m 3, so a method of 1 shows that the command line overrides it.
  run = run_zok({"l", "ARC", "/m1"});
  EXPECT_EQ(g_options.method_number, 1);
  // Removed so that later tests in this process do not pick it up.
  unsetenv("ZOK_SW");
}

// The text before = is the old password and the text after it the new one; without = one password
// serves as both. "/gabc=" gives an old password and no new one, "/g=def" the reverse. A ? stands
// for a password to be typed, the old one before the new.
TEST(CommandLine, PasswordForms) {
  ScratchDrive drive;
  CipherState abc, def;
  derive_cipher_state("abc", &abc);
  derive_cipher_state("def", &def);
  struct Row {
    const char* arg;
    const char* keys;
    bool old_given, new_given;
    std::uint16_t old_check, new_check;
  };
  const Row rows[] = {
      {"/gabc", "", true, true, abc.check, abc.check},
      {"/gabc=def", "", true, true, abc.check, def.check},
      {"/gabc=", "", true, false, abc.check, 0},
      {"/g=def", "", false, true, 0, def.check},
      {"/g?", "abc\r", true, true, abc.check, abc.check},
      {"/g?=?", "abc\rdef\r", true, true, abc.check, def.check},
  };
  for (const Row& r : rows) {
    run_zok({"l", "ARC", r.arg}, r.keys);
    EXPECT_EQ(g_options.password_given, r.old_given) << r.arg;
    EXPECT_EQ(g_options.new_password_given, r.new_given) << r.arg;
    // The check word is compared only where a password is expected; the 0 in the other rows is
    // just a filler.
    if (r.old_given) {
      EXPECT_EQ(g_options.old_key.check, r.old_check) << r.arg;
    }
    if (r.new_given) {
      EXPECT_EQ(g_options.new_key.check, r.new_check) << r.arg;
    }
  }
}

// Switches can be part of the program's own file name: ZOK-R acts as if /r were given. The hyphen
// in the directory MY-TOOLS must not count, or TOOLS would be reported as a bad switch.
TEST(CommandLine, SwitchesInTheProgramNameOnly) {
  fresh_run();
  reset_switches();
  std::strcpy(g_driver.program_path, "C:\\MY-TOOLS\\ZOK-R");
  CaptureOutput out;
  std::string none = "zok";
  char* argv[] = {none.data(), nullptr};
  // The line ends with the help (too few words); the switches are read by then.
  zok_test::expect_run_end(
      [](void* a) {
        CommandLine line = parse_command_line(1, static_cast<char**>(a));
        report_command_line(&line);
      },
      argv);
  EXPECT_TRUE(seen('R'));
  EXPECT_EQ(out.take().find("Недействительная опция"_866), std::string::npos);
}

// The parser reads the line and resolves names, nothing more: an archive
// that is not there, a list file and names of disk files are the driver's
// business afterwards.
TEST(CommandLine, ParsesWithoutOpeningAnything) {
  struct Row {
    std::vector<std::string> args;
    char command;
    const char* archive_name;
    bool writes;
  };
  const Row rows[] = {
      {{"zok", "l", "NOSUCH"}, 'L', "NOSUCH.ZOK", false},
      {{"zok", "t", "sub\\old.arc", "/m3"}, 'T', "OLD.ARC", false},
      {{"zok", "a", "NEW", "@NOLIST.LST", "MISSING.TXT"}, 'A', "NEW.ZOK", true},
      {{"zok", "x", "NOSUCH", "OUT\\", "/gPW"}, 'X', "NOSUCH.ZOK", false},
  };
  for (const Row& row : rows) {
    ScratchDrive drive;
    fresh_run();
    std::vector<std::string> args = row.args;
    // The pointers lead into the strings of `args`, which must stay unchanged while argv is in
    // use. The null at the end is what a C argv has.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    CaptureOutput out;
    CommandLine line = parse_command_line(static_cast<int>(args.size()), argv.data());
    std::string text = out.take();
    // Word 2 is the archive name, which differs enough between the rows to tell them apart.
    SCOPED_TRACE(row.args[2]);
    EXPECT_EQ(g_driver.command, row.command);
    EXPECT_STREQ(g_options.archive_name, row.archive_name);
    EXPECT_EQ(g_driver.modifying, row.writes);
    // Still null in the last row too, although that line names OUT\.
    EXPECT_EQ(line.output_dir_full, nullptr);
    EXPECT_EQ(g_archive.file.handle, 0) << "no archive is opened";
    EXPECT_EQ(g_selection.new_files, nullptr) << "no disk is scanned";
    EXPECT_EQ(text.find("не найден"_866), std::string::npos) << text;
    EXPECT_EQ(text.find("не является архивом"_866), std::string::npos) << text;
  }
}

// A first name that ends in a backslash or a colon is the base directory. It is kept as typed, and
// file_names starts with the name after it.
TEST(CommandLine, BaseDirectoryIsTakenOffTheNames) {
  ScratchDrive drive;
  drive.make_dir("sub");
  for (const char* base : {"SUB\\", "C:"}) {
    run_zok({"a", "ARC", base, "*.TXT"});
    ASSERT_NE(g_selection.base_dir, nullptr) << base;
    EXPECT_STREQ(g_selection.base_dir, base);
    EXPECT_STREQ(g_selection.file_names, "*.TXT") << base;
  }
}

// Names are upper-cased as DOS upper-cases file names in code page 866,
// Cyrillic included, so that a name typed in lower case finds its file
// (whose DOS name is upper case) wherever names are typed.
TEST(CommandLine, CyrillicNamesAreUpperCasedLikeDosNames) {
  ScratchDrive drive;
  drive.write("файл.txt", "1");
  drive.write("док.тхт", "2");
  drive.write("папка/внутри.c", "3");
  // The contents are code page 866, as zok reads them, while the names given to drive.write are
  // host names in the encoding of this source.
  drive.write("список", std::string("файл.txt\n"_866));
  struct Row {
    const char* what;
    std::vector<const char*> args;  // not strings: clang 14 crashes on those mixed with _866
    const char* added;  // the one file the run must add
  } rows[] = {
      {"typed name", {"a", "ARC1", "файл.txt"_866}, "ФАЙЛ.TXT"_866},
      {"list file", {"a", "ARC2", "@СПИСОК"_866}, "ФАЙЛ.TXT"_866},
      {"exclusion", {"a", "ARC3", "/x*.тхт"_866, "*.*"}, "ФАЙЛ.TXT"_866},
      {"base directory", {"a", "ARC4", "папка\\"_866, "*.c"}, "ПАПКА\\ВНУТРИ.C"_866},
  };
  // ДОК.ТХТ must stay out in all four rows: two do not name it, one excludes it with a lower-case
  // pattern, and one looks in another directory.
  for (const Row& r : rows) {
    auto run = run_zok(std::vector<std::string>(r.args.begin(), r.args.end()));
    std::string adding = std::string("Добавление "_866) + r.added + "\n";
    EXPECT_NE(run.out.find(adding), std::string::npos) << r.what << ": " << run.out;
    EXPECT_EQ(run.out.find("не найден"_866), std::string::npos) << r.what << ": " << run.out;
    EXPECT_EQ(run.out.find("ДОК.ТХТ"_866), std::string::npos) << r.what << ": " << run.out;
  }
  // An archive named in lower case is still known as itself when its
  // directory is scanned: the update does not pack the old archive.
  const char* lower_case_archive = "архив"_866;
  // The first pass creates the archive; the second finds it on the disk while scanning *.*, and
  // there the name has to be recognised.
  for (int pass = 0; pass < 2; ++pass) {
    auto run = run_zok({"a", lower_case_archive, "*.*"});
    EXPECT_EQ(run.out.find("Добавление АРХИВ"_866), std::string::npos) << "pass " << pass << ": " << run.out;
  }
}

// The parser shows and asks nothing: the bad switches, the bad names and
// the password questions come back as notices in the order of the line,
// and whether the run goes on as the line's end.
TEST(CommandLine, ParserShowsAndAsksNothing) {
  // At 80 characters this is too long for a file name, so the line ends early with MSG_BAD_NAME.
  const std::string long_name(80, 'N');
  struct Row {
    const char* what;
    std::vector<std::string> args;
    LineEnd end;
    std::vector<LineNotice> notices;
  };
  // Password questions are noted after the bad switches, so "yq" comes before them although /g?=?
  // was typed first. Help and a bad method end the parse before the questions are noted, and their
  // rows list none. The command letter and the archive name are judged later, so those rows still
  // hold a question.
  const Row rows[] = {
      {"good line", {"l", "ARC", "/gpw"}, LINE_GO_ON, {}},
      {"bad switches and questions",
       {"l", "ARC", "/k", "/g?=?", "/yq"},
       LINE_GO_ON,
       {{MSG_BAD_SWITCH, "k"}, {MSG_BAD_SWITCH, "yq"}, {MSG_ENTER_PASSWORD, ""}, {MSG_NEW_PASSWORD, ""}}},
      {"help", {"l", "ARC", "/z", "/h", "/g?"}, LINE_HELP, {{MSG_BAD_SWITCH, "z"}}},
      {"bad method", {"l", "ARC", "/m7", "/g?"}, LINE_BAD_HELP, {{MSG_BAD_SWITCH, "/m..."}}},
      {"unknown command", {"q", "ARC", "/g?"}, LINE_BAD_HELP, {{MSG_ENTER_PASSWORD, ""}}},
      {"bad archive name",
       {"l", long_name, "/g=?"},
       LINE_END_EARLY,
       {{MSG_NEW_PASSWORD, ""}, {MSG_BAD_NAME, long_name}}},
      {"bad work directory", {"l", "ARC", "/wA:B:"}, LINE_END_EARLY, {{MSG_BAD_SWITCH, "/w..."}}},
  };
  for (const Row& r : rows) {
    ScratchDrive drive;
    fresh_run();
    std::vector<std::string> args = {"zok"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // No keys are supplied, so an answer could not come from here if the parser did ask.
    zok_test::ScriptedKeys no_keys("");
    CaptureOutput out;
    CommandLine line = parse_command_line(static_cast<int>(args.size()), argv.data());
    EXPECT_EQ(out.take(), "") << r.what;
    EXPECT_EQ(line.end, r.end) << r.what;
    // Fatal on a mismatch, because the loop below indexes both lists by the same number.
    ASSERT_EQ(line.notices.size(), r.notices.size()) << r.what;
    for (std::size_t i = 0; i < r.notices.size(); ++i) {
      EXPECT_EQ(line.notices[i].message, r.notices[i].message) << r.what << ", notice " << i;
      EXPECT_EQ(line.notices[i].text, r.notices[i].text) << r.what << ", notice " << i;
    }
    EXPECT_EQ(g_driver.exit_status, EXIT_OK) << r.what << ": the driver marks the problems";
    EXPECT_FALSE(g_options.password_given) << r.what << ": the driver takes the passwords";
  }
}

// What the command line has to say comes in the order of the line: the
// ZOK_SW echo, its bad switches, those of the arguments, the password
// questions, and only then what ends the run after them.
TEST(CommandLine, ProblemsAndQuestionsComeInTheOrderOfTheLine) {
  ScratchDrive drive;
  // 120 characters are too many for the work directory, which gives the first row an error that
  // ends the run after the questions.
  const std::string long_dir(120, 'D');
  struct Row {
    const char* what;
    const char* environment;  // ZOK_SW, or nullptr
    std::vector<std::string> args;
    const char* keys;
    int status;
    std::vector<std::string> in_order;  // texts that must appear, in this order
    const char* absent;                 // a text that must not appear, or nullptr
  };
  // The keys are supplied in all rows. In the row with /m9 they must stay unused, since the run
  // ends before the password is asked for.
  const Row rows[] = {
      {"questions between the switches and the end",
       "/q1",
       {"l", "ARC", "/k", "/g?=?", "/w" + long_dir},
       "abc\rdef\r",
       EXIT_EARLY,
       {"Чтение опций из переменной ZOK_SW=/q1\n"_866, "Недействительная опция q1\n"_866,
        "Недействительная опция k\n"_866, "Введите пароль: "_866, "Новый пароль: "_866,
        "Недействительная опция /w...\n"_866},
       nullptr},
      {"a bad method ends before the question",
       nullptr,
       {"l", "ARC", "/k", "/m9", "/g?"},
       "abc\r",
       EXIT_EARLY,
       {"Недействительная опция k\n"_866, "Недействительная опция /m...\n"_866},
       "Введите пароль"_866},
      {"a bad command is found after the question",
       nullptr,
       {"q", "ARC", "/z", "/g?"},
       "abc\r",
       EXIT_EARLY,
       {"Недействительная опция z\n"_866, "Введите пароль: "_866},
       nullptr},
      {"a bad archive name after the question",
       nullptr,
       {"l", "A:B:C", "/j", "/g?"},
       "abc\r",
       EXIT_EARLY,
       {"Недействительная опция j\n"_866, "Введите пароль: "_866,
        "Ошибка в имени файла/каталога A:B:C\n"_866},
       nullptr},
  };
  for (const Row& r : rows) {
    if (r.environment != nullptr) setenv("ZOK_SW", r.environment, 1);
    auto run = run_zok(r.args, r.keys);
    // Cleared right after the run, because the ASSERT below can leave the test and the variable
    // would then reach the next one.
    unsetenv("ZOK_SW");
    EXPECT_EQ(run.status, r.status) << r.what;
    // `at` moves past each text found, so the next has to come after it; a text that appears only
    // earlier in the output counts as missing.
    std::size_t at = 0;
    for (const std::string& text : r.in_order) {
      std::size_t found = run.out.find(text, at);
      ASSERT_NE(found, std::string::npos) << r.what << ": \"" << text << "\" not after " << at << " in\n"
                                          << run.out;
      at = found + text.size();
    }
    if (r.absent != nullptr) {
      EXPECT_EQ(run.out.find(r.absent), std::string::npos) << r.what << ":\n" << run.out;
    }
  }
}

// A host shell hands over as many names as a glob expands to, far more than
// a DOS command tail held: every one of them is taken.
TEST(CommandLine, ManyNamesAreAllTaken) {
  ScratchDrive drive;
  std::vector<std::string> args = {"a", "ARC"};
  // The names alone make 10 * 9 + 90 * 10 + 200 * 11 = 3190 characters, so a buffer of command
  // tail size would lose most of them.
  for (int i = 0; i < 300; ++i) {
    std::string name = "FILE" + std::to_string(i) + ".TXT";
    drive.write(name, "x");
    args.push_back(name);
  }
  auto run = run_zok(args);
  // The output has lines for 300 files, so a failure shows just its first 600 characters.
  EXPECT_EQ(run.status, EXIT_OK) << run.out.substr(0, 600);
  EXPECT_NE(run.out.find("Обработано 300 файлов"_866), std::string::npos) << run.out.substr(0, 600);
}

}  // namespace
}  // namespace zok
