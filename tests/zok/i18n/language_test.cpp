// zok in the languages of its catalogs, in process: every message of the
// table, the answer words, the progress line and the listing's columns in
// English, and how the environment chooses the language.
#include "zok/language.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dos/codepage.h"
#include "dos/console.h"
#include "tests/zok/archive/archive_fixture.h"
#include "tests/zok/i18n/english_locale.h"
#include "tests/zok/test_util.h"
#include "zok/listing.h"
#include "zok/messages.h"
#include "zok/run_state.h"

namespace zok {
namespace {

using zok_test::CaptureOutput;
using zok_test::fresh_run;
using zok_test::ScratchDrive;
using zok_test::ScriptedKeys;

// Exercises the language code inside the test process, with the environment as its input.
// LocaleScope is the hinge: it sets the variables, resets the console and selects the language,
// and its destructor goes back to C. The comparing tests do the same work under Russian and then
// under English, keep the results as strings that outlive the scope, and compare texts, arguments
// or columns. The choice tests run a table of variables through expect_choice. Scopes must follow
// one another and not nest, because the end of an inner one would leave the outer one in C.
const char* const CATALOGS = ZD_BINARY_DIR "/share/locale";
// All four take part in the choice of a message language. A row names just those it sets, so the
// others have to be cleared or the caller's values would decide.
const char* const LOCALE_VARIABLES[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

using Variables = std::vector<std::pair<const char*, const char*>>;

// Sets a locale's environment and chooses the language anew; at its end
// goes back to the C locale the other tests of this binary run in.
class LocaleScope {
 public:
  explicit LocaleScope(const Variables& variables, const char* catalogs = CATALOGS) {
    for (const char* name : LOCALE_VARIABLES) unsetenv(name);
    for (const auto& [name, value] : variables) setenv(name, value, 1);
    dos::console_reset();
    // Changing the environment does not by itself switch a language already chosen, so this call
    // comes after the variables are set.
    select_language(catalogs);
  }
  ~LocaleScope() {
    for (const char* name : LOCALE_VARIABLES) unsetenv(name);
    // The values from before the scope are not put back; LC_ALL=C overrides whatever else might be
    // set.
    setenv("LC_ALL", "C", 1);
    dos::console_reset();
    select_language(CATALOGS);
  }
};

// English without an English locale: C.UTF-8 with LANGUAGE (typed
// Cyrillic then arrives as UTF-8, the way a terminal sends it).
struct English : LocaleScope {
  English() : LocaleScope(Variables{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}}) {}
};
// In the C locale the texts stay in code page 866, which is why expected words carry _866 and
// failure messages go through utf8().
struct Russian : LocaleScope {
  Russian() : LocaleScope(Variables{{"LC_ALL", "C"}}) {}
};

std::string utf8(const std::string& cp866) {
  return dos::code_page_to_utf8(dos::CODE_PAGE_866, cp866.data(), cp866.size());
}

bool is_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The printf conversions of a format, in order ("%s|%.1s|%u").
std::string conversions(const std::string& format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // "%%" prints a percent sign and takes no argument, so the pair is skipped: "50%% of %lu"
    // gives "%lu|".
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    // Flags, widths, precisions and length letters such as l are not in this list, so they stay
    // part of the conversion: "%.1s" and "%lu" come out whole.
    std::size_t end = format.find_first_of("diouxXeEfgGcsp", i + 1);
    out += format.substr(i, end == std::string::npos ? std::string::npos : end - i + 1) + "|";
    // With no conversion letter left, the rest has been added once and there is nothing more to
    // scan.
    if (end == std::string::npos) break;
    i = end;
  }
  return out;
}

TEST(MessageTable, EveryMessageHasAnEnglishTranslationWithTheSameArguments) {
  std::vector<std::string> russian, english;
  {
    // The texts are copied into strings while the scope lives, because message_text answers in the
    // language in force at the call.
    Russian ru;
    for (unsigned i = 0; i < MESSAGE_COUNT; ++i) russian.push_back(message_text(i));
  }
  {
    English en;
    for (unsigned i = 0; i < MESSAGE_COUNT; ++i) english.push_back(message_text(i));
  }
  for (unsigned i = 0; i < MESSAGE_COUNT; ++i) {
    const std::string row = "message " + std::to_string(i) + " \"" + utf8(russian[i]) + "\"";
    // This message is nothing but its argument, so it has no words to translate and would fail the
    // checks below.
    if (i == MSG_TEXT) {
      EXPECT_EQ(english[i], "%s") << row;
      continue;
    }
    EXPECT_FALSE(is_ascii(russian[i])) << row << ": the original is Russian";
    EXPECT_NE(english[i], russian[i]) << row << " has no English translation";
    EXPECT_TRUE(is_ascii(english[i])) << row << " -> " << english[i];
    // The program passes the same arguments whatever the language. A conversion of another type or
    // in another order would make printf read the wrong argument.
    EXPECT_EQ(conversions(english[i]), conversions(russian[i])) << row << " -> " << english[i];
    // Questions leave a blank before the answer list, as the originals do.
    EXPECT_EQ(english[i].back() == ' ', russian[i].back() == ' ') << row << " -> " << english[i];
    // The length is that of the format itself, before its arguments are filled in.
    EXPECT_LE(english[i].size(), 79u) << row << " -> " << english[i];
  }
}

struct AnswerCase {
  const char* keys;  // UTF-8
  // Lets Enter stand for the first word of the set; the "\r" row is the one that uses it.
  bool enter_first;
  const AnswerSet* set;
  unsigned explanation;
  std::uint8_t answer;
  const char* list;
  bool explained;  // the explanation was shown
};

TEST(AskAnswer, EnglishWordsAndTheRussianOnesToo) {
  const char* const FULL = "[Y/N/AY/AN/Q] ";
  const char* const CONTINUE = "[Y/AY/Q] ";
  const char* const FRAGMENT = "[Y/N/AY/Q] ";
  // Keys are taken one by one. In "aYy" the Y does not continue the small a, so the explanation
  // appears and the y then answers yes. "ANy" goes the same way with the fragment set, which has
  // no AN, and "Nq" with the continue set, which has no N. An empty script means the end of input,
  // which counts as quitting. The list shown is the English one even when the keys are Russian.
  const AnswerCase cases[] = {
      {"Y", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_YES, FULL, false},
      {"n", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_NO, FULL, false},
      {"AY", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_ALWAYS, FULL, false},
      {"an", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_NEVER, FULL, false},
      {"q", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_QUIT, FULL, false},
      {"Д", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_YES, FULL, false},
      {"н", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_NO, FULL, false},
      {"ВД", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_ALWAYS, FULL, false},
      {"вн", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_NEVER, FULL, false},
      {"З", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_QUIT, FULL, false},
      {"xY", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_YES, FULL, true},
      {"aYy", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_YES, FULL, true},  // no mixed case
      {"АY", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_YES, FULL, true},  // Cyrillic А is no A
      {"\r", true, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_YES, FULL, false},
      {"", false, &ANSWERS_FULL, MSG_EXPLAIN_FULL, FULL_QUIT, FULL, false},
      {"ay", false, &ANSWERS_CONTINUE, MSG_EXPLAIN_CONTINUE, CONTINUE_ALWAYS, CONTINUE, false},
      {"вд", false, &ANSWERS_CONTINUE, MSG_EXPLAIN_CONTINUE, CONTINUE_ALWAYS, CONTINUE, false},
      {"Nq", false, &ANSWERS_CONTINUE, MSG_EXPLAIN_CONTINUE, CONTINUE_QUIT, CONTINUE, true},
      {"N", false, &ANSWERS_FRAGMENT, MSG_EXPLAIN_FRAGMENT, FRAGMENT_NO, FRAGMENT, false},
      {"ANy", false, &ANSWERS_FRAGMENT, MSG_EXPLAIN_FRAGMENT, FRAGMENT_YES, FRAGMENT, true},
      {"З", false, &ANSWERS_FRAGMENT, MSG_EXPLAIN_FRAGMENT, FRAGMENT_QUIT, FRAGMENT, false},
  };
  English en;
  for (const AnswerCase& c : cases) {
    fresh_run(false);
    // Set anew for each row, after fresh_run, so that no row depends on the one before.
    g_console.enter_takes_first = c.enter_first;
    std::string shown;
    std::uint8_t answer;
    {
      // The scripted keys and the capture end with this block, before the expectations below can
      // print a failure.
      ScriptedKeys in(c.keys);
      CaptureOutput out;
      answer = ask_answer(*c.set, c.explanation);
      shown = out.take();
    }
    EXPECT_EQ(answer, c.answer) << "keys \"" << c.keys << "\": " << shown;
    EXPECT_EQ(shown.rfind(c.list, 0), 0u) << "keys \"" << c.keys << "\": " << shown;
    const std::string explanation = message_text(c.explanation);
    // Checked both ways: a good answer must not bring up the explanation, and a bad key must.
    EXPECT_EQ(shown.find(explanation) != std::string::npos, c.explained)
        << "keys \"" << c.keys << "\": " << shown;
  }
}

TEST(AskAnswer, NoWordOfASetStartsAnotherInEitherLanguage) {
  // Keys are matched as they come: a word that starts another would hide it.
  const AnswerSet* const sets[] = {&ANSWERS_FULL, &ANSWERS_CONTINUE, &ANSWERS_FRAGMENT};
  for (int language = 0; language < 2; ++language) {
    // Both languages are tried because a translated word can collide with an original one that is
    // accepted beside it.
    LocaleScope scope(language == 0 ? Variables{{"LC_ALL", "C"}}
                                    : Variables{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}});
    for (const AnswerSet* set : sets) {
      std::vector<std::pair<unsigned, std::string>> words;
      for (unsigned i = 0; i < set->count; ++i) {
        // Both forms are typed for the same answer, so they share the index i.
        words.push_back({i, translate(set->words[i])});
        words.push_back({i, set->words[i].original});
      }
      for (const auto& [i, a] : words) {
        EXPECT_LE(a.size(), ANSWER_WORD_MAX) << utf8(a);
        for (const auto& [j, b] : words) {
          // Two forms of one answer may coincide, as they do when the translation is the original
          // itself.
          if (i == j) continue;
          // If A were a word of its own, AY could not be typed: the A would already have answered.
          // Equal words for two different answers fail here too.
          EXPECT_NE(b.rfind(a, 0), 0u) << "language " << language << ": \"" << utf8(a)
                                       << "\" starts \"" << utf8(b) << "\"";
        }
      }
    }
  }
}

// Where the progress line's name part ends (':') and its total starts.
struct ProgressColumns {
  std::size_t colon, total, length;
};

ProgressColumns progress_columns(const char* name, const char* total_word) {
  fresh_run(true);
  // The progress record is given the console's own name buffer, so the name has to be copied there
  // first.
  std::strcpy(g_console.current_name, name);
  g_console.progress = {MSG_ADDING, g_console.current_name, 200, 0, 0, 400, 0, 0};
  CaptureOutput out;
  show_progress(100);
  std::string line = out.take();
  // Searches leftwards from the total, so the colon found is the nearest one before it. Positions
  // count as columns because code page 866 and ASCII both take one byte for a character.
  return {line.rfind(':', line.find(total_word)), line.find(total_word), line.size()};
}

TEST(ShowProgress, EnglishKeepsTheColumnsOfTheOriginal) {
  const std::string long_name(70, 'L');
  // One name leaves room in the line, and the other, 70 letters long, has to be cut.
  for (const char* name : {"A.TXT", long_name.c_str()}) {
    ProgressColumns ru, en;
    std::string english_line;
    {
      Russian r;
      ru = progress_columns(name, "Всего"_866);
    }
    {
      English e;
      en = progress_columns(name, "Total");
      // progress_columns returns positions only, so the line is drawn again from a fresh state to
      // have its text for the checks.
      fresh_run(true);
      std::strcpy(g_console.current_name, name);
      g_console.progress = {MSG_ADDING, g_console.current_name, 200, 0, 0, 400, 0, 0};
      CaptureOutput out;
      show_progress(100);
      english_line = out.take();
    }
    // A long name is cut so that the name part ends in the same column.
    if (std::strlen(name) > 60) {
      // For a short name the colon moves with the length of the translated word before it, so it
      // is compared for the long name alone.
      EXPECT_EQ(en.colon, ru.colon) << name << ": " << english_line;
    }
    EXPECT_EQ(en.total, ru.total) << name << ": " << english_line;
    EXPECT_EQ(en.length, ru.length) << name << ": " << english_line;
    EXPECT_EQ(english_line.rfind("Adding ", 0), 0u) << english_line;
  }
}

// Where each run of non-blanks of a line ends (exclusive).
std::vector<std::size_t> word_ends(const std::string& line) {
  std::vector<std::size_t> ends;
  // For "  ab c" the ends are 4 and 6.
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] != ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) ends.push_back(i + 1);
  return ends;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  // Keeps a last line that has no line feed.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string listing(bool english) {
  ScratchDrive drive;
  fresh_run();
  // The archive is written before a language is chosen, with the same two entries on every call,
  // so the listings differ by language alone.
  zok_test::write_test_archive("C:\\ARC.ZOK", {{"", "SHORT.TXT", 10}, {"", "OTHER.BIN", 123456}});
  if (english) {
    English e;
    return zok_test::run_zok({"l", "ARC"}).out;
  }
  Russian r;
  return zok_test::run_zok({"l", "ARC"}).out;
}

TEST(ListArchive, EnglishHeadingsSummaryAndTotalsStayInTheOriginalColumns) {
  const std::vector<std::string> ru = lines_of(listing(false));
  const std::vector<std::string> en = lines_of(listing(true));
  // The loop below reads both vectors by the same index.
  ASSERT_EQ(en.size(), ru.size()) << utf8(listing(false)) << listing(true);
  std::size_t heading = 0;
  for (std::size_t i = 0; i < ru.size(); ++i) {
    const std::string row = "line " + std::to_string(i) + " \"" + utf8(ru[i]) + "\" / \"" + en[i] + "\"";
    EXPECT_TRUE(is_ascii(en[i])) << row;
    if (i == 0) continue;  // the banner
    // A colon and blank among the first ten columns mark a summary line, such as "Archive : C:\"
    // with its colon at 8.
    const std::size_t colon = ru[i].find(": ");
    if (colon != std::string::npos && colon < 10) {
      // A summary line: its label is as wide as the original's.
      EXPECT_EQ(en[i].find(": "), colon) << row;
    } else if (ru[i].find("Длина"_866) != std::string::npos) {
      heading = i;
      // The name heading starts where the original's does; the others
      // end over their columns, as the originals do.
      EXPECT_EQ(en[i].find_first_not_of(' '), ru[i].find_first_not_of(' ')) << row;
      // The name heading may have a different number of words in each language ("File name" has
      // two), so the ends are compared from the right: the last three are the headings of length,
      // date and time.
      std::vector<std::size_t> ru_ends = word_ends(ru[i]), en_ends = word_ends(en[i]);
      ASSERT_GE(en_ends.size(), 3u) << row;
      ASSERT_GE(ru_ends.size(), 3u) << row;
      EXPECT_TRUE(std::equal(en_ends.end() - 3, en_ends.end(), ru_ends.end() - 3)) << row;
      EXPECT_LE(en[i].size(), ru[i].size() + 0) << row;
    } else if (ru[i].empty() || en[i].empty()) {
      // A line that is empty in one language has to be empty in the other; this also keeps empty
      // lines away from the back() calls below.
      EXPECT_EQ(en[i], ru[i]) << row;
    } else if (i > heading && heading != 0) {
      // Rows and the totals line: the numbers end in the same columns.
      EXPECT_EQ(word_ends(en[i]).back(), word_ends(ru[i]).back()) << row;
      EXPECT_EQ(en[i].size(), ru[i].size()) << row;
    }
  }
  // Without a heading, the checks of the rows after it would have been passed over in silence.
  EXPECT_NE(heading, 0u) << "no heading found";
}

struct ChoiceCase {
  Variables variables;
  bool english;
  // Divides the table between two tests, so a machine without en_US.UTF-8 still runs the rows that
  // do not need it.
  bool needs_english_locale;
};

// The choice of a locale's environment (names for the failing row).
std::string describe(const Variables& variables) {
  std::string s;
  for (const auto& [name, value] : variables) s += std::string(name) + "=" + value + " ";
  return s;
}

// A choice has to show in three places at once: the message, the help's language and the answer
// words. The scope lasts to the end of the function, so the three are read under the same
// environment.
void expect_choice(const ChoiceCase& c, const char* catalogs = CATALOGS) {
  LocaleScope scope(c.variables, catalogs);
  const std::string overwrite = message_text(MSG_OVERWRITE);
  EXPECT_EQ(overwrite, c.english ? "Overwrite? " : "Перезаписать? "_866)
      << describe(c.variables) << "-> " << utf8(overwrite);
  EXPECT_STREQ(help_language(), c.english ? "en" : "ru") << describe(c.variables);
  // The key is what the catalog is searched by, so it stays Russian in both languages; only
  // translate() gives the word that is shown.
  EXPECT_STREQ(ANSWERS_FULL.words[FULL_ALWAYS].key, "answer\004ВД");
  EXPECT_STREQ(translate(ANSWERS_FULL.words[FULL_ALWAYS]), c.english ? "AY" : "ВД"_866)
      << describe(c.variables);
}

// LC_ALL goes before LC_MESSAGES and that before LANG; the locale they yield must not be plain C
// or POSIX for LANGUAGE to count. LANGUAGE is then a list in order of preference: "de:en" passes
// over German, which has no catalog, and takes English, while "ru:en" stops at the original. With
// LANG=en_US.UTF-8, LANGUAGE=de gives the original too, because the list replaces the language of
// the locale.
const ChoiceCase CHOICES[] = {
    {{{"LC_ALL", "C"}}, false, false},
    {{{"LC_ALL", "C"}, {"LANGUAGE", "en"}}, false, false},  // LANGUAGE does not count in C
    {{{"LC_ALL", "POSIX"}, {"LANGUAGE", "en"}}, false, false},
    {{{"LANG", "C"}, {"LANGUAGE", "en"}}, false, false},
    {{{"LC_ALL", "C.UTF-8"}}, false, false},
    {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}}, true, false},
    {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en_GB"}}, true, false},
    {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "de"}}, false, false},   // no catalog: the original
    {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "de:en"}}, true, false},
    {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "ru:en"}}, false, false},
    {{{"LANG", "en_US.UTF-8"}}, true, true},
    {{{"LC_ALL", "en_US.UTF-8"}}, true, true},
    {{{"LC_MESSAGES", "en_US.UTF-8"}}, true, true},
    {{{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, true, true},
    {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "C"}}, false, true},
    {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "C"}}, true, true},  // LC_ALL wins
    {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ru"}}, false, true},
    {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ru:en"}}, false, true},
    {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de"}}, false, true},
};

TEST(LanguageChoice, FollowsTheLocaleVariablesWithoutAnEnglishLocale) {
  for (const ChoiceCase& c : CHOICES)
    if (!c.needs_english_locale) expect_choice(c);
}

TEST(LanguageChoice, FollowsTheLocaleVariablesInAnEnglishLocale) {
  if (!english_locale_exists()) GTEST_SKIP() << "the locale en_US.UTF-8 is not generated (locale-gen)";
  for (const ChoiceCase& c : CHOICES)
    if (c.needs_english_locale) expect_choice(c);
}

TEST(LanguageChoice, WithoutCatalogsEverythingIsTheOriginal) {
  const std::string empty = ::testing::TempDir() + "zok-no-catalogs";
  std::filesystem::create_directories(empty);
  expect_choice({{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "en"}}, false, false}, empty.c_str());
  // A condition and not a skip, so that the C.UTF-8 case above still counts on machines without
  // the locale.
  if (english_locale_exists())
    expect_choice({{{"LANG", "en_US.UTF-8"}}, false, true}, empty.c_str());
  // The directory can go now: each expect_choice has ended its scope and selected the usual
  // catalogs again.
  std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace zok
