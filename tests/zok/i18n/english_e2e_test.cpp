// Whole runs of the built zok in English and in the original, through a
// pipe: a round trip, the answers, the help, and a tree without catalogs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/zok/i18n/english_locale.h"
#include "tests/zok/update/zok_process.h"

namespace {

using update_test::file_exists;
using update_test::make_bytes;
using update_test::make_scratch;
using update_test::read_file;
using update_test::remove_tree;
using update_test::write_file;

// Runs the real executable in a child process with an environment built from nothing, then judges
// its exit status, its combined output and the files it leaves. run_in_locale does the work; the
// EnglishRun fixture adds a scratch directory with two files, which the child sees as drive C:.
// Tests that extract first create the archive ARC, then call spoil() so that a restored file can
// be told from an untouched one. WithoutCatalogs and the installation test run the executable from
// other trees, where the catalogs found beside it decide the language.
struct Outcome {
  int status;
  std::string out;  // standard output and error
};

// Runs `exe` in `cwd` (drive C:) with only the given locale variables, so
// nothing of the caller's locale reaches it; `input` is piped, then ends.
Outcome run_in_locale(const std::string& exe, const std::string& cwd, const std::vector<std::string>& args,
                  const std::vector<std::string>& locale, const std::string& input = "") {
  int in_pipe[2], out_pipe[2];
  // A status of -1 cannot come from a finished child, so the caller's status check fails.
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return {-1, "pipe failed"};
  // This is the child's whole environment, since execve gets it in place of the caller's. The
  // fixed TZ keeps the machine's time zone out as well.
  std::vector<std::string> env = {"DOS_DRIVES=C=" + cwd, "TZ=UTC", "PATH=/usr/bin:/bin"};
  env.insert(env.end(), locale.begin(), locale.end());
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    // Once duplicated, the pipe ends are closed. If the child kept in_pipe[1], it would itself
    // hold its input open and wait forever for the end.
    close(in_pipe[0]);
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(out_pipe[1]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // The arrays only borrow pointers into exe, args and env, which live until execve replaces the
    // process; both arrays must end in a null pointer.
    std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(exe.c_str(), argv.data(), envp.data());
    // Reached only if execve fails. _exit skips the exit handlers and the stdio buffers copied
    // from the test process, whose output would otherwise appear twice.
    _exit(127);
  }
  // With out_pipe[1] still open here, the read loop below would not see the end of the output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  // A child may quit before it reads its input. The write then returns an error instead of ending
  // the test process with a signal; the setting stays in force for the tests that follow.
  signal(SIGPIPE, SIG_IGN);
  // The input is written whole before any output is read, so it has to stay short enough for the
  // pipe's buffer.
  if (!input.empty() && write(in_pipe[1], input.data(), input.size()) < 0) perror("write");
  // Closing the write end is what gives the child its end of input, at once when input is empty.
  close(in_pipe[1]);
  std::string out;
  char buf[4096];
  // The output is drained before waitpid: a child with more output than the pipe holds would
  // block, and waiting for it first would never return.
  for (ssize_t n; (n = read(out_pipe[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as the shell does it, so signal 11 gives 139.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

bool is_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> ENGLISH = {"LANG=en_US.UTF-8"};
// Gives English on machines where en_US.UTF-8 is not generated. LANGUAGE needs a locale other than
// plain C to count, hence C.UTF-8.
const std::vector<std::string> ENGLISH_BY_LANGUAGE = {"LC_ALL=C.UTF-8", "LANGUAGE=en"};
const std::vector<std::string> ORIGINAL = {"LC_ALL=C.UTF-8"};
const char* const RUSSIAN_BANNER = "ZOK  Архиватор файлов  Версия 1.0\n";
const char* const ENGLISH_BANNER = "ZOK  File archiver  Version 1.0\n";

class EnglishRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!update_test::zok_binary_exists()) GTEST_SKIP() << "zok executable not built";
    dir = make_scratch();
    // The lengths 3000 and 5000 make up the total of 8000 that the listing test expects.
    text = make_bytes(1, 3000, true);
    binary = make_bytes(2, 5000, false);
    write_file(dir + "/a.txt", text, 1000000000);
    write_file(dir + "/sub/b.bin", binary, 1000000000);
  }
  void TearDown() override { remove_tree(dir); }
  Outcome zok(const std::vector<std::string>& args, const std::vector<std::string>& locale,
          const std::string& input = "") {
    return run_in_locale(update_test::zok_binary(), dir, args, locale, input);
  }
  // Changes both files on disk, so that an extraction over them shows.
  void spoil() {
    // The new time is later than the one in SetUp, so file and archive differ in date as well as
    // in contents.
    write_file(dir + "/a.txt", "changed", 1100000000);
    write_file(dir + "/sub/b.bin", "changed", 1100000000);
  }
  std::string dir, text, binary;
};

TEST_F(EnglishRun, AddListTestAndExtractOverTheFilesWithAlwaysYes) {
  if (!english_locale_exists()) GTEST_SKIP() << "the locale en_US.UTF-8 is not generated (locale-gen)";
  Outcome add = zok({"a", "/r", "ARC"}, ENGLISH);
  ASSERT_EQ(add.status, 0) << add.out;
  Outcome list = zok({"l", "ARC"}, ENGLISH);
  EXPECT_EQ(list.status, 0) << list.out;
  Outcome test = zok({"t", "ARC"}, ENGLISH);
  EXPECT_EQ(test.status, 0) << test.out;
  spoil();
  // AY answers the first question and has to cover the second file too, because the input ends
  // right after it.
  Outcome extract = zok({"x", "ARC"}, ENGLISH, "AY");
  EXPECT_EQ(extract.status, 0) << extract.out;
  EXPECT_TRUE(read_file(dir + "/a.txt") == text) << "A.TXT not restored\n" << extract.out;
  EXPECT_TRUE(read_file(dir + "/sub/b.bin") == binary) << "B.BIN not restored\n" << extract.out;

  struct Expect {
    const Outcome* run;
    const char* what;
    std::vector<std::string> parts;
  } expects[] = {
      {&add, "a", {ENGLISH_BANNER, "Creating archive C:\\", "Adding A.TXT", "Adding SUB\\B.BIN", "Files processed: 2"}},
      {&list, "l", {"\nArchive : C:\\", "\nCreated : ", "\nFiles   : 2, Total length: original 8000, archived ",
                    "\nOptions : /m2 /u1\n", "    File name             Length    Date      Time\n",
                    "\n    2 files                 8000\n"}},
      {&test, "t", {"A.TXT tested", "SUB\\B.BIN tested", "Files with errors: 0\n"}},
      {&extract, "x", {"A.TXT already exists", "Date/time: file ", "Overwrite? [Y/N/AY/AN/Q] AY\n",
                       "Extracting A.TXT", "SUB\\B.BIN already exists", "Extracting SUB\\B.BIN", "Files processed: 2"}},
  };
  for (const Expect& e : expects) {
    EXPECT_TRUE(is_ascii(e.run->out)) << e.what << ": not all English\n" << e.run->out;
    for (const std::string& part : e.parts) EXPECT_TRUE(has(e.run->out, part)) << e.what << ": " << part << "\n" << e.run->out;
  }
  // Equal first and last positions mean that the question occurs once; that it occurs at all is
  // checked by the parts above.
  EXPECT_EQ(extract.out.find("Overwrite?"), extract.out.rfind("Overwrite?")) << "asked again after AY\n"
                                                                        << extract.out;
}

TEST_F(EnglishRun, PipedAnswersInEitherLanguage) {
  // In "NNY" the first N refuses to overwrite B.BIN, the second refuses another place for it, and
  // Y overwrites A.TXT: a is restored, b is not, status 0. In "xY" the x is no answer, Y restores
  // B.BIN, and the end of input at A.TXT counts as quitting, status 2.
  struct Case {
    const char* input;  // UTF-8, as a terminal or a script sends it
    bool a_restored, b_restored;
    int status;
  } cases[] = {
      // The first question is about SUB\B.BIN, the second about A.TXT; "no"
      // asks whether to put the file elsewhere, and "no" again skips it.
      {"AY", true, true, 0},     {"ay", true, true, 0},    {"ВД", true, true, 0},   {"вд", true, true, 0},
      {"YY", true, true, 0},     {"ДД", true, true, 0},    {"NNY", true, false, 0}, {"ННД", true, false, 0},
      {"nнy", true, false, 0},   {"ANAN", false, false, 0}, {"ВНвн", false, false, 0}, {"Q", false, false, 2},
      {"З", false, false, 2},    {"xY", false, true, 2},   // input ends at the second question
      {"", false, false, 2},
  };
  // One archive serves all the rows; only the files on disk change between them.
  ASSERT_EQ(zok({"a", "/r", "ARC"}, ORIGINAL).status, 0);
  for (const Case& c : cases) {
    // The row before may have restored the files, which would hide a failure to extract in this
    // one.
    spoil();
    Outcome run = zok({"x", "ARC"}, ENGLISH_BY_LANGUAGE, c.input);
    EXPECT_EQ(run.status, c.status) << "answers \"" << c.input << "\"\n" << run.out;
    EXPECT_EQ(read_file(dir + "/a.txt") == text, c.a_restored) << "answers \"" << c.input << "\"\n" << run.out;
    EXPECT_EQ(read_file(dir + "/sub/b.bin") == binary, c.b_restored) << "answers \"" << c.input << "\"\n"
                                                                   << run.out;
    EXPECT_TRUE(has(run.out, "Overwrite? [Y/N/AY/AN/Q] ")) << run.out;
  }
}

// The shape of a help line: its indentation and, for a command, switch
// or example line, its leading word ("a:", "m1:", "12.", "ZOK").
std::vector<std::string> shape(const std::string& help) {
  std::vector<std::string> shapes;
  std::size_t start = 0;
  // A line counts when its LF is found; text after the last LF is dropped.
  for (std::size_t lf; (lf = help.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = help.substr(start, lf - start);
    std::size_t word = line.find_first_not_of(" \t");
    // A line of blanks has no word, so the whole of it is its shape.
    std::string s = line.substr(0, word == std::string::npos ? line.size() : word);
    if (word != std::string::npos) {
      std::size_t end = line.find(' ', word);
      std::string first = line.substr(word, end == std::string::npos ? std::string::npos : end - word);
      bool ascii = is_ascii(first);
      // "12." and "a:" are kept, while a heading such as "Usage" fails the test and leaves just
      // its indentation, so translated words do not disturb the comparison. The ASCII condition
      // keeps out short Cyrillic words that end in a colon or a full stop.
      if (ascii && (first == "ZOK" || first == "SET" || (first.size() <= 4 && (first.back() == ':' || first.back() == '.'))))
        s += first;
    }
    shapes.push_back(s);
  }
  return shapes;
}

// The last digit of the number stands at index 5 with one digit or two, which lets a single test
// find both forms.
std::vector<std::string> example_lines(const std::string& help) {
  std::vector<std::string> examples;
  std::size_t start = 0;
  for (std::size_t lf; (lf = help.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = help.substr(start, lf - start);
    // "     1. ZOK A ARCHIVE1", "    20. ZOK /? > ZOK.HLP"
    if (line.size() > 12 && line[5] >= '0' && line[5] <= '9' && line.compare(6, 6, ". ZOK ") == 0)
      examples.push_back(line);
  }
  return examples;
}

TEST_F(EnglishRun, HelpInEachLanguageWithTheSameStructure) {
  Outcome russian = zok({"/?"}, ORIGINAL);
  Outcome english = zok({"/?"}, ENGLISH_BY_LANGUAGE);
  EXPECT_EQ(russian.status, 0);
  EXPECT_EQ(english.status, 0);
  // rfind with position 0 can match only at the start, so this says that the output begins with
  // the banner.
  EXPECT_EQ(russian.out.rfind(RUSSIAN_BANNER, 0), 0u) << russian.out;
  EXPECT_EQ(english.out.rfind(ENGLISH_BANNER, 0), 0u) << english.out;
  EXPECT_TRUE(is_ascii(english.out)) << english.out;
  for (const char* heading : {"\n     Вызов\n\n", "\n     <Команды>\n\n", "\n     <Опции>\n\n", "\n     Примеры\n\n"})
    EXPECT_TRUE(has(russian.out, heading)) << heading;
  for (const char* heading : {"\n     Usage\n\n", "\n     <Commands>\n\n", "\n     <Switches>\n\n", "\n     Examples\n\n"})
    EXPECT_TRUE(has(english.out, heading)) << heading;
  // These lines hold nothing to translate and must be the same in both languages.
  for (const Outcome* run : {&russian, &english}) {
    EXPECT_TRUE(has(run->out, "\n\t\t\t     SET ZOK_SW=/WC:\n")) << run->out;
    EXPECT_TRUE(has(run->out, "\n    20. ZOK /? > ZOK.HLP\n")) << run->out;
  }
  const std::vector<std::string> ru_examples = example_lines(russian.out);
  EXPECT_EQ(ru_examples.size(), 20u);
  EXPECT_EQ(example_lines(english.out), ru_examples);
  const std::vector<std::string> ru_shape = shape(russian.out), en_shape = shape(english.out);
  // The loop below indexes both vectors by one counter, so unequal sizes have to stop the test
  // here.
  ASSERT_EQ(en_shape.size(), ru_shape.size());
  for (std::size_t i = 0; i < ru_shape.size(); ++i)
    EXPECT_EQ(en_shape[i], ru_shape[i]) << "help line " << i + 1;
}

// A copy of the executable in a tree of its own: bin/zok and an empty
// share/locale beside it.
class WithoutCatalogs : public EnglishRun {
 protected:
  void SetUp() override {
    EnglishRun::SetUp();
    // GTEST_SKIP in the base class returns only from the base SetUp; without this check the
    // copying would go on for a test already skipped.
    if (IsSkipped()) return;
    std::string cmd = "mkdir -p '" + dir + "/tree/bin' '" + dir + "/tree/share/locale' && cp '" +
                      update_test::zok_binary() + "' '" + dir + "/tree/bin/zok'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
};

TEST_F(WithoutCatalogs, EveryLocaleGivesTheOriginal) {
  const bool english = english_locale_exists();
  const std::vector<std::vector<std::string>> locales = {
      ENGLISH_BY_LANGUAGE, {"LANG=en_US.UTF-8"}, {"LC_ALL=en_US.UTF-8", "LANGUAGE=en"}, {"LANG=de_DE.UTF-8"}};
  for (const std::vector<std::string>& locale : locales) {
    // Without the English locale these rows would run in C and print code page 866, which the
    // UTF-8 checks below do not expect.
    if (!english && locale[0].find("en_US") != std::string::npos) continue;
    // The archive NONE is not created here: only the banner of this run is looked at, not its
    // status.
    Outcome list = run_in_locale(dir + "/tree/bin/zok", dir, {"l", "NONE"}, locale);
    Outcome help = run_in_locale(dir + "/tree/bin/zok", dir, {"/?"}, locale);
    const std::string row = locale[0] + (locale.size() > 1 ? " " + locale[1] : "");
    if (locale[0] == "LANG=de_DE.UTF-8" && !is_ascii(list.out) && !has(list.out, "Архиватор")) {
      // A locale that is not installed is C: the texts come out in code page 866.
      EXPECT_EQ(list.out.rfind("ZOK  \x80\xE0\xE5\xA8\xA2\xA0\xE2\xAE\xE0", 0), 0u) << row << "\n" << list.out;
      // The checks below look for UTF-8 text and would fail on this output.
      continue;
    }
    EXPECT_EQ(list.out.rfind(RUSSIAN_BANNER, 0), 0u) << row << "\n" << list.out;
    EXPECT_TRUE(has(help.out, "\n     Вызов\n")) << row << "\n" << help.out;
  }
  // Beside the build tree's catalogs the same executable speaks English.
  Outcome built = zok({"/?"}, ENGLISH_BY_LANGUAGE);
  // Shows that the missing catalogs made the difference above, and not the variables, which are
  // those of the first row.
  EXPECT_TRUE(has(built.out, "\n     Usage\n")) << built.out;
}

TEST_F(EnglishRun, InstalledTreeFindsItsCatalogs) {
  std::string prefix = dir + "/prefix";
  // The two macros are string literals that the compiler joins with their neighbours; the single
  // quotes keep paths with blanks in one piece for the shell.
  std::string cmd = "'" CMAKE_COMMAND "' --install '" ZD_BINARY_DIR "' --prefix '" + prefix + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // The catalog is checked first, so that a faulty installation is not mistaken for a wrong choice
  // of language.
  ASSERT_TRUE(file_exists(prefix + "/share/locale/en/LC_MESSAGES/zok.mo"));
  ASSERT_TRUE(file_exists(prefix + "/bin/zok"));
  Outcome list = run_in_locale(prefix + "/bin/zok", dir, {"l", "NONE"}, ENGLISH_BY_LANGUAGE);
  EXPECT_EQ(list.out.rfind(ENGLISH_BANNER, 0), 0u) << list.out;
  Outcome help = run_in_locale(prefix + "/bin/zok", dir, {"/?"}, ENGLISH_BY_LANGUAGE);
  EXPECT_TRUE(has(help.out, "\n     Usage\n")) << help.out;
  Outcome original = run_in_locale(prefix + "/bin/zok", dir, {"/?"}, {"LANG=en_US.UTF-8", "LANGUAGE=ru"});
  EXPECT_TRUE(has(original.out, "\n     Вызов\n")) << original.out;
}

}  // namespace
