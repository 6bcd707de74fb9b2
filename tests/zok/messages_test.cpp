/*
 * Checks console output byte by byte: message lines, questions, page pauses, dialogues and the
 * progress line, together with the percent and date helpers. The console tests share the globals
 * g_console, g_driver and g_answers, so they call fresh_run first, with true for a screen and
 * false for redirected output. ScriptedKeys supplies the typed answers, and CaptureOutput collects
 * the text until take returns it. Where a message depends on the one before it, both run without a
 * fresh_run between them.
 */
#include "zok/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/zok/test_util.h"
#include "zok/cp866.h"
#include "zok/driver.h"
#include "zok/run_state.h"

namespace zok {
namespace {

using zok_test::CaptureOutput;
using zok_test::fresh_run;
using zok_test::ScratchDrive;
using zok_test::ScriptedKeys;

TEST(ShowMessage, LongLineIsCutAtTheFrontOfItsFirstArgument) {
  fresh_run(true);
  CaptureOutput out;
  std::string name(100, 'N');
  // A recognisable ending shows which side of the name survives the cut.
  name.replace(95, 5, "TAIL.");
  show_message(MSG_ADDING, MSG_STATUS, name.c_str());
  std::string text = out.take();
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\r');
  std::string line = text.substr(0, text.size() - 1);
  // The 79 characters are 11 for the verb and its space, 3 for the dots and the last 65 of the
  // name.
  EXPECT_EQ(line.size(), 79u);
  EXPECT_EQ(line.rfind(std::string("Добавление "_866) + "...", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 5), "TAIL.");
}

TEST(ShowMessage, ShorterStatusIsPaddedOverTheLongerOne) {
  fresh_run(true);
  std::string second;
  {
    CaptureOutput out;
    show_message(MSG_ADDING, MSG_STATUS, "LONGNAME.TXT");
    (void)out.take();
  }
  {
    CaptureOutput out;
    show_message(MSG_ADDING, MSG_STATUS, "A");
    second = out.take();
  }
  // The first status had 23 characters and this one has 12, so 11 spaces wipe out the rest of the
  // old text before the carriage return.
  std::string expected = std::string("Добавление A"_866) + std::string(11, ' ') + "\r";
  EXPECT_EQ(second, expected);
}

TEST(ShowMessage, PromptBlanksTheRestAndBacksUp) {
  fresh_run(true);
  {
    CaptureOutput out;
    show_message(MSG_ADDING, MSG_STATUS, "ABCDEFGHIJ");  // 21 characters
  }
  CaptureOutput out;
  show_message(MSG_OVERWRITE, MSG_PROMPT);  // 14 characters
  std::string prompt = out.take();
  // 21 - 14 leaves 7 old characters to blank, and as many backspaces put the cursor right behind
  // the question, where the answer is typed.
  std::string expected = std::string("Перезаписать? "_866) + std::string(7, ' ') + std::string(7, '\b');
  EXPECT_EQ(prompt, expected);
  EXPECT_TRUE(g_console.line_open);
}

TEST(ShowMessage, LineStaysOpenUntilTheNextMessage) {
  fresh_run(true);
  {
    CaptureOutput out;
    show_message(MSG_ADDING, MSG_STATUS, "LONGNAME.TXT");
  }
  CaptureOutput out;
  show_message(MSG_TESTING, MSG_LINE);  // "Проверка архива": 15 < 23
  show_message(MSG_TEXT, MSG_LINE, "X");
  std::string tail = out.take();
  // CR LF reaches a file as LF.
  std::string expected = std::string("Проверка архива"_866) + std::string(8, ' ') + "\nX";
  EXPECT_EQ(tail, expected);
}

TEST(ShowMessage, RedirectedOutputHasNoStatusAndOneLinePerMessage) {
  fresh_run(false);
  CaptureOutput out;
  show_message(MSG_READING_DIR, MSG_STATUS, "C:\\");
  show_message(MSG_ADDING, MSG_LINE, "A.TXT");
  show_message(MSG_ADDING, MSG_LINE, "B");
  show_message(MSG_OVERWRITE, MSG_PROMPT);
  show_message(MSG_TESTING, MSG_LINE);
  // The status message leaves no trace, and the prompt keeps its trailing space but ends its line
  // like the others.
  std::string expected = std::string("Добавление A.TXT\nДобавление B\nПерезаписать? \nПроверка архива\n"_866);
  EXPECT_EQ(out.take(), expected);
}

TEST(ShowMessage, ProblemMessagesSetTheExitStatus) {
  struct Row {
    unsigned message;
    unsigned count;
    std::uint8_t status;
  };
  const Row rows[] = {{MSG_NOT_FOUND, 0, EXIT_PROBLEM}, {MSG_BAD_SWITCH, 0, EXIT_PROBLEM},
                      {MSG_BAD_FILES, 0, EXIT_OK},      {MSG_BAD_FILES, 2, EXIT_PROBLEM},
                      {MSG_ADDING, 0, EXIT_OK},         {MSG_BAD_SUM, 0, EXIT_PROBLEM}};
  for (const Row& row : rows) {
    // A fresh run for each row is needed because a problem status left by one row would spoil the
    // EXIT_OK expected in a later one.
    fresh_run(false);
    CaptureOutput out;
    // This message takes a number where the others take text, and the number decides the status: 0
    // bad files is no problem, 2 are.
    if (row.message == MSG_BAD_FILES) {
      show_message(row.message, MSG_LINE, row.count);
    } else {
      show_message(row.message, MSG_LINE, "X");
    }
    EXPECT_EQ(g_driver.exit_status, row.status) << "message " << row.message << " count " << row.count;
  }
}

struct AskCase {
  const char* keys;
  // Copied to enter_takes_first: when set, Enter alone picks the first answer; when clear, the
  // "\rН" case expects Enter to be passed over and Н to count.
  bool enter_first;
  std::uint8_t answer;
};

TEST(AskAnswer, ScriptedKeys) {
  // Letter case does not matter, an unknown key such as x is skipped, and running out of keys
  // counts as quit.
  const AskCase cases[] = {
      {"Д", false, FULL_YES},      {"н", false, FULL_NO},         {"ВД", false, FULL_ALWAYS},
      {"вн", false, FULL_NEVER},   {"xЗ", false, FULL_QUIT},      {"вДД", false, FULL_YES},
      {"\r", true, FULL_YES},      {"\rН", false, FULL_NO},       {"", false, FULL_QUIT},
  };
  for (const AskCase& c : cases) {
    fresh_run(false);
    std::string keys;
    for (const char* p = c.keys; *p;) {
      // Keys are given in UTF-8 here and typed as code page bytes.
      unsigned char b = static_cast<unsigned char>(*p);
      if (b < 0x80) {
        keys += *p++;
        continue;
      }
      // Joins the two UTF-8 bytes of a Cyrillic letter, so the keys may hold only ASCII and the
      // letters from А to я.
      unsigned cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(p[1]) & 0x3Fu);
      // The code page keeps these letters in two runs, with р to я starting at 0xE0. For example,
      // н is 0x43D and becomes 0x80 + 0x2D = 0xAD.
      keys += static_cast<char>(cp >= 0x440 ? 0xE0 + (cp - 0x440) : 0x80 + (cp - 0x410));
      p += 2;
    }
    g_console.enter_takes_first = c.enter_first;
    ScriptedKeys in(keys);
    CaptureOutput out;
    std::uint8_t answer = ask_answer(ANSWERS_FULL, MSG_EXPLAIN_FULL);
    std::string shown = out.take();
    EXPECT_EQ(answer, c.answer) << "keys \"" << c.keys << "\"";
    EXPECT_EQ(shown.rfind("[Д/Н/ВД/ВН/З] "_866, 0), 0u) << c.keys;
  }
}

TEST(AskAnswer, InvalidKeyShowsTheExplanationOnce) {
  fresh_run(true);
  ScriptedKeys in("q\x84");  // q, then Д
  CaptureOutput out;
  std::uint8_t answer = ask_answer(ANSWERS_FULL, MSG_EXPLAIN_FULL);
  std::string shown = out.take();
  EXPECT_EQ(answer, FULL_YES);
  EXPECT_NE(shown.find(message_text(MSG_EXPLAIN_FULL)), std::string::npos);
  // Equal first and last positions mean the list was not printed again after the wrong key.
  EXPECT_EQ(shown.find("[Д/Н/ВД/ВН/З]"_866), shown.rfind("[Д/Н/ВД/ВН/З]"_866)) << "list repeated";
}

TEST(CountLines, PausesAtTwentyFiveAndHonoursTheAnswer) {
  fresh_run(true);
  {
    ScriptedKeys in("\x84");  // Д
    CaptureOutput out;
    g_console.screen_lines = 20;
    // 20 + 4 = 24 lines still fit; the next 2 would make 26, so that call asks first and returns
    // 1.
    int first = count_lines(4);
    int second = count_lines(2);
    std::string shown = out.take();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // After the pause the count starts over with just the 2 lines about to be printed.
    EXPECT_EQ(g_console.screen_lines, 2);
    EXPECT_FALSE(g_console.no_pause);
    EXPECT_NE(shown.find("Продолжить? "_866), std::string::npos);
  }
  {
    ScriptedKeys in("\x82\x84");  // ВД
    CaptureOutput out;
    // One more line makes exactly 25, which is enough to pause. The "always" answer then turns
    // pausing off, so even 100 lines return 0.
    g_console.screen_lines = 24;
    int paused = count_lines(1);
    int later = count_lines(100);
    (void)out.take();
    EXPECT_EQ(paused, 1);
    EXPECT_TRUE(g_console.no_pause);
    EXPECT_EQ(later, 0);
  }
  {
    ScriptedKeys in("\x87");  // З ends the run
    CaptureOutput out;
    // The block before left no_pause set, and with it still set the question that ends the run
    // would not come.
    g_console.no_pause = false;
    g_console.screen_lines = 30;
    int status = zok_test::expect_run_end([](void*) { (void)count_lines(1); }, nullptr);
    (void)out.take();
    EXPECT_EQ(status, EXIT_EARLY);
  }
}

TEST(Dialogues, PasswordEchoesQuotesAndKeepsCase) {
  fresh_run(true);
  ScriptedKeys in("aB\bcD\r");
  CaptureOutput out;
  char password[64];
  ask_password(MSG_ENTER_PASSWORD, password);
  std::string shown = out.take();
  // The backspace removes the B, and the remaining letters are not changed to upper case.
  EXPECT_STREQ(password, "acD");
  EXPECT_EQ(shown.find('a'), std::string::npos) << "password shown";
  // Every typed character shows as a quotation mark: two for a and B, one rubbed out by the
  // backspace, then two for c and D.
  EXPECT_NE(shown.find("\"\"\b \b\"\""), std::string::npos) << shown;
}

TEST(Dialogues, DirectoryIsRetriedUntilValid) {
  ScratchDrive drive;
  fresh_run(true);
  ScriptedKeys in("a:b:\rsub\\..\\x\r");
  CaptureOutput out;
  const char* typed = nullptr;
  const char* full = nullptr;
  ask_directory(&typed, &full);
  std::string shown = out.take();
  // The typed form is put in upper case and given a closing backslash but keeps its "..", while
  // the full form adds the drive and resolves it.
  EXPECT_STREQ(typed, "SUB\\..\\X\\");
  EXPECT_STREQ(full, "C:\\X\\");
  EXPECT_NE(shown.find("Ошибка в имени файла/каталога A:B:"_866), std::string::npos);
}

TEST(Dialogues, CreateElsewhereRemembersAlwaysAndNever) {
  ScratchDrive drive;
  drive.make_dir("other");
  struct Step {
    // A literal is split where a hex digit follows an escape, since the C of "C:" would otherwise
    // be read as part of the number.
    const char* keys;  // code page 866
    // Asks even when an "always" answer is stored, as the fourth step shows.
    bool again;
    int result;
    std::uint8_t remembered;
  };
  // Д + directory, then ВД + directory, then no question (ВД), then asked
  // again for the same file: Н; finally ВН is kept without asking.
  const Step steps[] = {
      {"\x84OTHER\r", false, 0, FULL_YES},  {"\x82\x84" "C:\r", false, 0, FULL_ALWAYS},
      {"", false, 0, FULL_ALWAYS},          {"\x8D", true, 1, FULL_NO},
      {"\x82\x8D", false, 1, FULL_NEVER},  {"", false, 1, FULL_NEVER},
  };
  // Called once, outside the loop, because each step relies on the answer the step before it left
  // in g_answers.
  fresh_run(true);
  for (const Step& step : steps) {
    ScriptedKeys in(step.keys);
    CaptureOutput out;
    int result = ask_create_elsewhere(step.again);
    (void)out.take();
    EXPECT_EQ(result, step.result) << "keys " << step.keys;
    EXPECT_EQ(g_answers.create_elsewhere, step.remembered) << "keys " << step.keys;
  }
  // The directory given with "always" in the second step is still there after the later refusals.
  EXPECT_STREQ(g_answers.elsewhere_dir, "C:");
  EXPECT_EQ(g_answers.elsewhere_drive, 'C');
}

TEST(ShowProgress, ItemAndTotalColumns) {
  fresh_run(true);
  std::strcpy(g_console.current_name, "A.TXT");
  // The progress record points at current_name, so copying another name into that buffer later
  // changes the line without setting the record up again.
  g_console.progress = {MSG_ADDING, g_console.current_name, 200, 0, 0, 400, 0, 0};
  std::string plain, scaled, cut;
  {
    CaptureOutput out;
    show_progress(100);
    plain = out.take();
  }
  // 100 of 200 is 50% for the item and 100 of 400 is 25% for the total. The 22 characters on the
  // left and 46 spaces put the total at column 68, for 79 in all.
  EXPECT_EQ(plain, std::string("Добавление A.TXT:  50%"_866) + std::string(46, ' ') + "Всего:  25%\r"_866);
  g_console.progress.scale_item = 1000;  // the item stands for 10% of 100 units
  g_console.progress.scale_total = 100;
  {
    CaptureOutput out;
    show_progress(0);
    scaled = out.take();
  }
  // 10% of 100 units is 10, and 10 of 400 is 2.5%, shown as 2%.
  EXPECT_NE(scaled.find("Всего:   2%\r"_866), std::string::npos) << scaled;
  std::string longname(70, 'L');
  std::strcpy(g_console.current_name, longname.c_str());
  {
    CaptureOutput out;
    show_progress(0);
    cut = out.take();
  }
  // The name part is held to 61 characters, 14 for the verb and dots and 47 for the end of the
  // name, so the total stays at column 68.
  EXPECT_EQ(cut.find(":"), 61u) << cut;
  EXPECT_EQ(cut.substr(0, 14), std::string("Добавление ..."_866));
  EXPECT_EQ(cut.find("Всего"_866), 68u);
  fresh_run(false);
  CaptureOutput out;
  show_progress(10);
  EXPECT_EQ(out.take(), "") << "no progress line when redirected";
}

TEST(Percent, AroundTheOverflowBound) {
  struct Row {
    std::uint32_t part, whole;
    std::uint16_t percent;
  };
  // An empty whole counts as finished, and a part above the whole is not held to 100. From 8589934
  // on precision drops: 49 is what 42949 * 100 / 85899 gives, with both numbers divided by 100
  // first.
  const Row rows[] = {{0, 0, 100},           {5, 10, 50},
                      {4294967, 8589933, 50}, {4294967, 8589934, 49},
                      {8589934, 8589934, 100}, {4000000000u, 4000000000u, 100},
                      {20, 10, 200}};
  for (const Row& r : rows) {
    EXPECT_EQ(percent_of(r.part, r.whole), r.percent) << r.part << "/" << r.whole;
  }
  EXPECT_EQ(part_of(50, 8589933), 4294966u);
  // Dividing first gives 85899 * 50 = 4294950, which is 17 below the exact half.
  EXPECT_EQ(part_of(50, 8589934), 4294950u);  // whole / 100 * p
  EXPECT_EQ(part_of(100, 4000000000u), 4000000000u);
  EXPECT_EQ(part_of(0, 1000), 0u);
}

TEST(FormatDatetime, FieldsAndYear2000) {
  char buffer[40];
  // 31.12.1999 23:59:58 and 01.01.2000 00:00:02.
  std::uint16_t t1 = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
  std::uint16_t d1 = static_cast<std::uint16_t>(((1999 - 1980) << 9) | (12 << 5) | 31);
  EXPECT_STREQ(format_datetime(buffer, t1, d1, "  "), "31.12.99  23:59:58");
  // The time comes first in the pair and the date second. The year prints as years since 1900,
  // which makes 2000 come out as 100.
  std::uint16_t pair[2] = {1, static_cast<std::uint16_t>(((2000 - 1980) << 9) | (1 << 5) | 1)};
  EXPECT_STREQ(format_datetime(buffer, pair, " "), "01.01.100 00:00:02");
}

}  // namespace
}  // namespace zok
