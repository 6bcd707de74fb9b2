// docpeek --text and --detect run as a program: several files, standard
// input, archives, errors and their exit statuses, a closed pipe, help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/docpeek/convert/convert_test_util.h"

namespace docpeek {
namespace {

using test::run_docpeek;
using test::RunResult;
using test::Scratch;

// Judges by the exit status of the shell's command -v, so that a test needing the tool can skip
// where it is absent.
bool have_tool(const char* name) {
  return test::run_shell(std::string("command -v ") + name + " >/dev/null").status == 0;
}

TEST(ConvertRun, SeveralFilesWithOneMissing) {
  Scratch dir;
  const std::string a = dir.write("a.txt", "alpha\n");
  const std::string b = dir.write("b.txt", "beta\r\n");
  const std::string missing = dir.path + "/missing.txt";
  // The missing file in the middle costs status 1 and a message, but it gets no header and does
  // not stop b.txt from being converted.
  RunResult r = run_docpeek({"--text", a, missing, b});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "==> " + a + " <==\nalpha\n\n==> " + b + " <==\nbeta\n");
  EXPECT_EQ(r.err, "docpeek: " + missing + ": cannot open: No such file or directory\n");
}

TEST(ConvertRun, OneFileHasNoHeaderAndStatusZero) {
  Scratch dir;
  const std::string a = dir.write("a.txt", "alpha\n");
  RunResult r = run_docpeek({"-t", a});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "alpha\n");
  EXPECT_EQ(r.err, "");
}

TEST(ConvertRun, FilesThatCannotBeReadAreReportedEachWithItsReason) {
  Scratch dir;
  const std::string sub = dir.path + "/sub";
  ASSERT_EQ(test::run_shell("mkdir '" + sub + "'").status, 0);
  const std::string a = dir.write("a.txt", "alpha\n");
  // The empty argument counts as a file name too, which is why its message below has nothing
  // between the two colons.
  RunResult r = run_docpeek({"-t", sub, a, ""});
  EXPECT_EQ(r.status, 1);
  // The header appears because several files were named, even though one converts. No blank line
  // stands before it: that line separates outputs, and the directory before a.txt gave none.
  EXPECT_EQ(r.out, "==> " + a + " <==\nalpha\n");
  EXPECT_EQ(r.err, "docpeek: " + sub + ": cannot open: Is a directory\n"
                   "docpeek: : cannot open: No such file or directory\n");
}

TEST(ConvertRun, StandardInputIsSpooledAndLeavesNothingBehind) {
  Scratch tmp;
  // A document whose reading seeks: a WordStar 2000 header scan, then text.
  const std::string doc = "\x7F\x20hdr\x7F\x76\x01" "from a pipe\n";
  // TMPDIR points at an empty directory used for nothing else, so anything found in it afterwards
  // would be a spool file left behind.
  RunResult r = run_docpeek({"-t", "-"}, doc, {"TMPDIR=" + tmp.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "from a pipe\n");
  EXPECT_TRUE(tmp.entries().empty());

  Scratch dir;
  const std::string a = dir.write("a.txt", "alpha\n");
  r = run_docpeek({"-t", a, "-"}, "piped\n", {"TMPDIR=" + tmp.path});
  // The header calls the input "standard input", not "-" as on the command line; error messages
  // keep the "-".
  EXPECT_EQ(r.out, "==> " + a + " <==\nalpha\n\n==> standard input <==\npiped\n");
  EXPECT_TRUE(tmp.entries().empty());
}

TEST(ConvertRun, Utf8TextIsWrittenAsItsOwnBytes) {
  Scratch dir;
  // Holds two-byte and three-byte characters and an empty line. The empty line must survive here,
  // whereas in DOS text LF LF counts as one line end.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE4\xB8\xAD\xE6\x96\x87\n\nzwei\n";
  const std::string f = dir.write("u.txt", text);
  RunResult r = run_docpeek({"--text", f});
  EXPECT_EQ(r.out, text);
  r = run_docpeek({"--detect", f});
  EXPECT_EQ(r.out, f + ": utf8-text 0 " + std::to_string(text.size()) + "\n");
}

TEST(ConvertRun, DetectDescribesEachFile) {
  Scratch dir;
  // Four signature bytes, the little-endian text offset 16 and eight zeros make exactly 16 bytes,
  // so the text runs from 16 to the file's end at 21. These are the two numbers --detect prints
  // after the type.
  std::string wp5 = "\xFF" "WPC" + test::bytes_of({0x10, 0, 0, 0}) + std::string(8, '\0') + "text\x0A";
  const std::string f1 = dir.write("doc.wp", wp5);
  const std::string f2 = dir.write("dos.txt", "caf\x82\r\n");
  const std::string f3 = dir.write("empty", "");
  RunResult r = run_docpeek({"--detect", f1, f2, f3});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, f1 + ": wordperfect5 16 " + std::to_string(wp5.size()) + "\n" +
                       f2 + ": text 0 6\n" + f3 + ": text 0 0\n");
  // A forced type reports the text area it reads.
  r = run_docpeek({"--detect", "--type=word", f1});
  // The start is now 0 instead of 16: with word forced, the WordPerfect prefix is not skipped.
  EXPECT_EQ(r.out, f1 + ": word 0 " + std::to_string(wp5.size()) + "\n");
}

TEST(ConvertRun, AnArchiveIsListed) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip is not installed";
  Scratch dir;
  dir.write("first.txt", "one two three\n");
  dir.write("second.txt", std::string(3000, 'x'));
  ASSERT_EQ(test::run_shell("cd '" + dir.path + "' && zip -q -X arch.zip first.txt second.txt").status, 0);
  const std::string zip = dir.path + "/arch.zip";
  RunResult r = run_docpeek({"-t", zip});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    std::size_t nl = r.out.find('\n', at);
    // Each line has to end in a newline, the last one included; without this check a missing one
    // would make the position arithmetic below wrong.
    ASSERT_NE(nl, std::string::npos);
    lines.push_back(r.out.substr(at, nl - at));
    at = nl + 1;
  }
  // Two members, the separator and the totals. The size fills the eight columns from 10 and the
  // name starts at column 52; the totals line adds 14 + 3000 = 3014 and ends with the member
  // count.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0].substr(52), "first.txt");
  EXPECT_EQ(lines[0].substr(10, 8), "      14");
  EXPECT_EQ(lines[1].substr(52), "second.txt");
  EXPECT_EQ(lines[1].substr(10, 8), "    3000");
  // The separator's rules are CP437 line glyphs, in UTF-8.
  EXPECT_NE(lines[2].find("\xE2\x94\x80"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].substr(10, 8), "    3014");
  EXPECT_EQ(lines[3].back(), '2');
  r = run_docpeek({"--detect", zip});
  // rfind from position 0 is a prefix test. The archive's end is left unchecked because its size
  // depends on the zip tool.
  EXPECT_EQ(r.out.rfind(zip + ": zip-archive 0 ", 0), 0u) << r.out;
}

TEST(ConvertRun, AnArchiveOfManyMembersIsListedWhole) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip is not installed";
  Scratch dir;
  // More than one listing area's first size, and more than a DOS segment.
  constexpr int MEMBERS = 700;
  ASSERT_EQ(test::run_shell("cd '" + dir.path + "' && i=0; while [ $i -lt " + std::to_string(MEMBERS) +
                            " ]; do echo $i > m$i.txt; i=$((i+1)); done && zip -q -X many.zip m*.txt")
                .status,
            0);
  RunResult r = run_docpeek({"--text", dir.path + "/many.zip"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  // One line for each member, plus the separator and the totals.
  EXPECT_EQ(lines, static_cast<std::size_t>(MEMBERS) + 2);
  // Starting at size - 2 steps over the final newline, so rfind stops at the one that ends the
  // line before the totals.
  const std::string totals = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  EXPECT_EQ(totals.substr(totals.size() - 4), "700\n") << totals;
}

// The extension alone does not make a file an archive: with no archive content inside, it goes
// through the normal text conversion.
TEST(ConvertRun, AFileNamedLikeAnArchiveThatIsNoneIsConverted) {
  Scratch dir;
  const std::string f = dir.write("notes.zip", "just text\n");
  RunResult r = run_docpeek({"-t", f});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "just text\n");
}

TEST(ConvertRun, AClosedPipeEndsQuietly) {
  Scratch dir;
  std::string big;
  // About 2 MB of output, far more than a pipe holds, so docpeek is still writing when head exits
  // after its first line.
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\r\n";
  const std::string f = dir.write("big.txt", big);
  // The status the shell returns is that of cat, the last command, and docpeek's own is lost in
  // the pipe. Its error output therefore goes to a file that cat appends to the output checked
  // below.
  RunResult r = test::run_shell("\"$DOCPEEK\" --text '" + f + "' 2>'" + dir.path +
                                "/err' | head -1; cat '" + dir.path + "/err'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "line 0\n");  // head's line, and nothing from docpeek's error output
  EXPECT_EQ(r.err, "");
}

TEST(ConvertRun, AFullOutputIsAnError) {
  Scratch dir;
  const std::string f = dir.write("a.txt", "alpha\n");
  // /dev/full opens normally and fails on writing, so the error can come up no earlier than when
  // the converted text is written out.
  RunResult r = test::run_shell("\"$DOCPEEK\" --text '" + f + "' >/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "docpeek: write error: No space left on device\n");
}

TEST(ConvertRun, AFailedReadIsReportedWhereverItHappens) {
  Scratch dir;
  std::string text;
  // The text must be long enough for a fifth read to take place, or the last fault would never
  // strike and the run would succeed. The lone byte 0x84 also keeps the text from being valid
  // UTF-8.
  for (int i = 0; text.size() < (1u << 20); ++i) text += "Zeile " + std::to_string(i) + " \x84\r\n";
  for (const char* type : {"", "--type=wordstar"}) {
    const std::string f = dir.write("big.txt", text);
    // The first read fills the window at open; later ones come from
    // detection, the text's end and the text itself.
    for (int n = 1; n <= 5; ++n) {
      std::vector<std::string> args = {"--text", f};
      // An empty string must not be passed on, as it would be taken for a second file name.
      if (type[0] != '\0') args.push_back(type);
      RunResult r = run_docpeek(args, "", {"DOS_FAULTS=read-fail=" + std::to_string(n)});
      const std::string row = std::string("read ") + std::to_string(n) + " " + type;
      EXPECT_EQ(r.status, 1) << "row: " << row;
      EXPECT_EQ(r.err.rfind("docpeek: " + f + ": ", 0), 0u) << "row: " << row << ": " << r.err;
      // The file name and the reason are checked; the words between them are left open, since the
      // read may fail at different stages.
      EXPECT_NE(r.err.find(": Read fault\n"), std::string::npos) << "row: " << row << ": " << r.err;
    }
  }
}

TEST(ConvertRun, AFullDiskWhileSpoolingStandardInput) {
  Scratch tmp;
  // The fault strikes at 1000 of 100000 bytes, while the input is still being spooled. Conversion
  // has not begun by then, so the output stays empty, and the partial spool file must be gone as
  // well.
  RunResult r = run_docpeek({"-t", "-"}, std::string(100000, 'a'),
                            {"TMPDIR=" + tmp.path, "DOS_FAULTS=write-short-after=1000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "docpeek: -: cannot read: No space left on device\n");
  EXPECT_TRUE(tmp.entries().empty());
}

// Status 2 marks a command line that was refused, as against 1 for files that failed, and nothing
// goes to standard output.
TEST(ConvertRun, BadCommandLinesEndWithStatusTwo) {
  const struct {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{"--text"}, "docpeek: no file named\n"},
      {{"--text", "--bogus", "f"}, "docpeek: unknown option: --bogus\n"},
      {{"--detect", "--type=plain", "f"}, "docpeek: unknown document type: plain\n"},
  };
  for (const auto& c : cases) {
    RunResult r = run_docpeek(c.args);
    EXPECT_EQ(r.status, 2) << "row: " << c.first_line;
    EXPECT_EQ(r.out, "") << "row: " << c.first_line;
    // Compares up to the first newline, so more lines may follow. With no newline at all, npos + 1
    // wraps to 0 and the empty result fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.first_line);
  }
}

TEST(ConvertRun, HelpNamesTheConverter) {
  RunResult r = run_docpeek({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: docpeek --text [OPTIONS] FILE..."), std::string::npos) << r.out;
  r = run_docpeek({"--text", "--help"});
  EXPECT_EQ(r.status, 0);
  // After --text the converter's usage must come first, while the general help above need only
  // contain it somewhere.
  EXPECT_EQ(r.out.rfind("usage: docpeek --text", 0), 0u) << r.out;
}

}  // namespace
}  // namespace docpeek
