/*
 * Writes numbered messages, listing text and a progress line to the console, and reads answers,
 * directories and passwords key by key. show_message formats a translated phrase to the width of a
 * line and passes it to the screen writer or the redirected one. Both leave in g_console whether a
 * line is open and how long it was, and the next output uses that to close or blank it. A question
 * is first shown as a prompt, then answered through ask_answer or read_line; the end of input
 * counts as quitting.
 */
#include "zok/messages.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dos/codepage.h"
#include "dos/console.h"
#include "zok/blocks.h"
#include "zok/cmdline.h"
#include "zok/cp866.h"
#include "zok/driver.h"
#include "zok/language.h"
#include "zok/run_state.h"

namespace zok {

namespace {

// The originals are the catalog's keys: the texts as they have always been.
constexpr Phrase MESSAGES[MESSAGE_COUNT] = {
    "Создание архива %s"_phrase,
    "Создание каталога %s"_phrase,
    "Файл %s не является архивом"_phrase,
    "Файл %s не найден"_phrase,
    "Добавление %s"_phrase,
    "Замещение %s"_phrase,
    "Копирование/пропуск"_phrase,
    "Копирование %s"_phrase,
    "Извлечение %s"_phrase,
    "Ошибка в файле %s"_phrase,
    "Удаление %s%s"_phrase,
    "Удаление %u файлов"_phrase,
    "Обработано %u файлов"_phrase,
    "Чтение каталога/оглавления %s"_phrase,
    "Недействительная опция %s"_phrase,
    "Ошибка при создании файла %s"_phrase,
    "Ошибка в имени файла/каталога %s"_phrase,
    "%s уже существует"_phrase,
    "Дата/время: файл %s, архив %s"_phrase,
    "Перезаписать? "_phrase,
    "[Д - да, Н - нет, ВД - всегда да, ВН - вседа нет, З - завершить] "_phrase,
    "[Д - да, ВД - всегда да, З - завершить] "_phrase,
    "[Д - да, Н - нет, ВД - всегда да, З - завершить] "_phrase,
    "Создать файл в другом каталоге? "_phrase,
    "[<ДИСК>:]<КАТАЛОГ>: "_phrase,
    "Введите имя другого диска/каталога"_phrase,
    "Продолжить? "_phrase,
    "Завершение по CTRL-BREAK"_phrase,
    "Фрагмент %s завершен файлом %s"_phrase,
    "Не найден начальный фрагмент %s"_phrase,
    "Создание фрагмента %s"_phrase,
    "Обновление архива"_phrase,
    "Обновление фрагмента"_phrase,
    "Cоздать следующий фрагмент в каталоге %s"_phrase,  // Latin C first, as it always was
    "Читать следующий фрагмент из каталога %s"_phrase,
    "Диск %.1s переполнен"_phrase,
    "Проверка архива"_phrase,
    "%s проверен"_phrase,
    "Архив имеет неправильную контрольную сумму"_phrase,
    "%u ошибочных файлов"_phrase,
    "Ошибка ввода-вывода"_phrase,
    "Исчерпание оперативной памяти"_phrase,
    "Ошибка в формате архива"_phrase,
    "Чтение опций из переменной ZOK_SW=%s"_phrase,
    "Недействительный пароль"_phrase,
    "Введите пароль: "_phrase,
    "Новый пароль: "_phrase,
    "%s"_phrase,
};

// Answer words; in a translation the originals are accepted too.
constexpr Phrase WORD_YES = "answer\004Д"_phrase;
constexpr Phrase WORD_NO = "answer\004Н"_phrase;
constexpr Phrase WORD_ALWAYS = "answer\004ВД"_phrase;
constexpr Phrase WORD_NEVER = "answer\004ВН"_phrase;
constexpr Phrase WORD_QUIT = "answer\004З"_phrase;
// ask_answer returns a word's position in its set, so the order here must agree with the FULL_ and
// CONTINUE_ constants. Quit has to stay last, because that position is also returned when input
// ends.
constexpr Phrase WORDS_FULL[] = {WORD_YES, WORD_NO, WORD_ALWAYS, WORD_NEVER, WORD_QUIT};
constexpr Phrase WORDS_CONTINUE[] = {WORD_YES, WORD_ALWAYS, WORD_QUIT};
constexpr Phrase WORDS_FRAGMENT[] = {WORD_YES, WORD_NO, WORD_ALWAYS, WORD_QUIT};

constexpr std::size_t SCREEN_TEXT = 79;  // longest message on one screen line
constexpr std::size_t PROGRESS_TEXT = 61;
// 61 columns of text and ": 100%" reach column 67, so a blank remains before the total. The
// original total text with "100%" takes 11 more, which ends the line at 79.
constexpr std::size_t PROGRESS_TOTAL_COLUMN = 68;
constexpr std::uint8_t KEY_ENTER = 13;
constexpr std::uint8_t KEY_BACKSPACE = 8;
constexpr std::uint8_t SCAN_LEFT = 75;

void write_raw(const char* text, std::size_t len) { (void)dos::console_write(text, len); }
void write_raw(const char* text) { write_raw(text, std::strlen(text)); }

void write_blanks(std::size_t n) {
  char blanks[128];
  while (n > 0) {
    std::size_t k = n < sizeof blanks ? n : sizeof blanks;
    std::memset(blanks, ' ', k);
    write_raw(blanks, k);
    n -= k;
  }
}

// Echo of a typed byte: control codes show as a double quote mark.
void echo_key(std::uint8_t key) {
  char c = (key < 32 || key == 127) ? '"' : static_cast<char>(key);
  write_raw(&c, 1);
}

// Closes the line a message or prompt left open.
void close_open_line(bool count_it) {
  if (!g_console.line_open) return;
  if (g_console.screen) {
    // The owed blanks go out before the line end, while the cursor still stands behind the text,
    // and so wipe the rest of a longer earlier message.
    write_blanks(g_console.pending_blanks);
    write_raw("\r\n", 2);
    if (count_it) ++g_console.screen_lines;
  } else {
    write_raw("\n", 1);
  }
  g_console.pending_blanks = 0;
  g_console.line_open = false;
}

// Formats `format` with `args`, the first argument (a string) shown as
// "..." and its tail when the whole text would pass `width`.
std::size_t format_cut(char* out, std::size_t out_size, const char* format, va_list args,
                       std::size_t width) {
  va_list probe;
  // vsnprintf uses up the list it is given; the copy keeps args fresh for the second pass below.
  va_copy(probe, args);
  int full = std::vsnprintf(out, out_size, format, probe);
  va_end(probe);
  if (full < 0) {
    out[0] = 0;
    return 0;
  }
  // This is the length the whole text would have, even when out was too small to take it.
  std::size_t length = static_cast<std::size_t>(full);
  // Callers keep width below out_size, so a text that fits the width has been stored whole.
  if (length <= width) return length;

  // The first conversion must be a plain %s to be cut.
  const char* conv = format;
  while ((conv = std::strchr(conv, '%')) != nullptr && conv[1] == '%') conv += 2;
  // A format whose first conversion is %u or %.1s skips this branch and is cut at its end instead.
  if (conv != nullptr && conv[1] == 's') {
    va_list rest;
    va_copy(rest, args);
    // Taking the first argument moves rest on to the second, which is where the rebuilt format
    // starts reading.
    const char* first = va_arg(rest, const char*);
    std::size_t first_len = std::strlen(first);
    // For example, a length of 90 at width 79 gives an excess of 14: the argument loses its first
    // 14 bytes and gains three dots, 90 - 14 + 3 = 79.
    std::size_t excess = length - width + 3;  // "..." takes three more
    // An argument no longer than the excess disappears entirely, and the text may then still be
    // too long; the cut below settles that.
    const char* tail = first_len > excess ? first + excess : first + first_len;
    // Rebuild the format with the cut argument as literal text.
    char rebuilt[512];
    std::size_t r = 0;
    // Characters beyond the buffer are dropped, with one byte kept for the terminating zero.
    auto put = [&](char c) {
      if (r + 1 < sizeof rebuilt) rebuilt[r++] = c;
    };
    for (const char* p = format; p < conv; ++p) put(*p);
    for (const char* p = "..."; *p; ++p) put(*p);
    for (const char* p = tail; *p; ++p) {
      // The tail becomes part of a format string, so a percent sign in a file name has to be
      // doubled to be printed as itself.
      if (*p == '%') put('%');
      put(*p);
    }
    for (const char* p = conv + 2; *p; ++p) put(*p);
    rebuilt[r] = 0;
    full = std::vsnprintf(out, out_size, rebuilt, rest);
    va_end(rest);
    length = full < 0 ? 0 : static_cast<std::size_t>(full);
  }
  if (length > width) length = width;
  if (length >= out_size) length = out_size - 1;
  out[length] = 0;
  return length;
}

std::size_t format_cut_v(char* out, std::size_t out_size, std::size_t width, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::size_t n = format_cut(out, out_size, format, args, width);
  va_end(args);
  return n;
}

}  // namespace

ConsoleState g_console;
RememberedAnswers g_answers;

void reset_console() {
  // The whole state returns to its defaults first; the assignments below would be lost if they
  // came before it.
  g_console = ConsoleState{};
  g_console.screen_lines = 1;
  g_console.progress.name = g_console.current_name;
  g_answers = RememberedAnswers{};
  g_answers.overwrite = ANSWER_NOT_ASKED;
  g_answers.fragment = ANSWER_NOT_ASKED;
  g_answers.create_elsewhere = ANSWER_NOT_ASKED;
}

const char* message_text(unsigned index) {
  // The table is indexed directly by the MSG_ numbers, so its order has to follow them.
  return index < MESSAGE_COUNT ? translate(MESSAGES[index]) : nullptr;
}

// Each count must equal the length of its word array, since ask_answer derives both the loop bound
// and the quit answer from it.
const AnswerSet ANSWERS_FULL = {WORDS_FULL, 5};
const AnswerSet ANSWERS_CONTINUE = {WORDS_CONTINUE, 3};
const AnswerSet ANSWERS_FRAGMENT = {WORDS_FRAGMENT, 4};

namespace {

// Messages 3, 9, 14, 15, 16, 38, and 39 with a count above 0 mark a
// problem for the exit status.
void note_message_problem(unsigned index, va_list args) {
  switch (index) {
    case MSG_NOT_FOUND: case MSG_FILE_ERROR: case MSG_BAD_SWITCH: case MSG_CREATE_ERROR:
    case MSG_BAD_NAME: case MSG_BAD_SUM:
      note_problem();
      break;
    case MSG_BAD_FILES: {
      // The count is read from a copy, so that show_message can still format the same arguments
      // from the start.
      va_list count;
      va_copy(count, args);
      if (va_arg(count, unsigned) > 0) note_problem();
      va_end(count);
      break;
    }
    default:
      break;
  }
}

// Redirected: one output line per message; a prompt stays open for its answer.
void write_redirected(const char* text, std::size_t length, MessageKind kind) {
  write_raw(text, length);
  // Status messages do not arrive here, since show_message returns early for them when output is
  // redirected.
  if (kind == MSG_PROMPT) {
    g_console.line_open = true;
  } else {
    write_raw("\n", 1);
  }
  g_console.last_length = static_cast<std::uint16_t>(length);
}

// To a screen: a status line or a prompt blanks what is left of a longer
// last message (a prompt then steps back to its end); a line owes the
// blanks to the end of the line, written when it is closed.
void write_to_screen(char* text, std::size_t length, MessageKind kind) {
  const std::size_t formatted = length;
  // For example, 20 characters after a message of 30 leave a shortfall of 10. A status line gets
  // 10 blanks, a prompt 10 blanks and 10 backspaces, and a line records 10 in pending_blanks.
  int shortfall = static_cast<int>(g_console.last_length) - static_cast<int>(length);
  if (shortfall > 0 && kind != MSG_LINE) {
    std::memset(text + length, ' ', static_cast<std::size_t>(shortfall));
    length += static_cast<std::size_t>(shortfall);
    if (kind == MSG_PROMPT) {
      std::memset(text + length, '\b', static_cast<std::size_t>(shortfall));
      length += static_cast<std::size_t>(shortfall);
    }
  }
  // The visible length is remembered without the padding, so the next message blanks no more than
  // it has to.
  g_console.last_length = static_cast<std::uint16_t>(formatted);
  if (kind == MSG_LINE) {
    g_console.pending_blanks = static_cast<std::uint16_t>(shortfall > 0 ? shortfall : 0);
  } else if (kind == MSG_STATUS) {
    // The carriage return lets the next output overwrite the status, which is why no line is left
    // open afterwards.
    text[length++] = '\r';
    g_console.pending_blanks = 0;
  } else {
    g_console.pending_blanks = 0;
  }
  write_raw(text, length);
  g_console.line_open = kind != MSG_STATUS;
}

}  // namespace

void show_message(unsigned index, int kind_value, ...) {
  if (index >= MESSAGE_COUNT) return;
  const MessageKind kind = static_cast<MessageKind>(kind_value);
  va_list args;
  va_start(args, kind_value);
  // Problems are noted before the early return below, so a message that is not displayed still
  // affects the exit status.
  note_message_problem(index, args);
  close_open_line(true);
  if (!g_console.screen && kind == MSG_STATUS) {
    // Not shown, but it has still ended a prompt's line (the run's last one).
    va_end(args);
    return;
  }
  // 200 of the 400 bytes for the text: the rest is room for the blanks
  // and steps back that write_to_screen adds.
  char text[400];
  std::size_t length = format_cut(text, 200, translate(MESSAGES[index]), args, SCREEN_TEXT);
  va_end(args);
  if (g_console.screen) {
    write_to_screen(text, length, kind);
  } else {
    write_redirected(text, length, kind);
  }
}

// Formats at most 1023 bytes and writes them as they are. It neither closes an open line nor
// counts screen lines, so callers do both beforehand, as list_archive does with an empty status
// message and count_lines.
void print_out(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  std::size_t length = static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n)
                                                                  : sizeof text - 1;
  write_raw(text, length);
}

// Call this before printing the lines, with their number. At 23 lines a request for 2 reaches 25,
// so the question comes first and the count restarts at 2 for the lines about to follow. A return
// of 1 tells the caller that a pause took place and a heading may be due again.
int count_lines(unsigned lines) {
  g_console.screen_lines = static_cast<std::uint16_t>(g_console.screen_lines + lines);
  if (g_console.screen_lines < 25 || g_console.no_pause) return 0;
  show_message(MSG_CONTINUE, MSG_PROMPT);
  std::uint8_t answer = ask_answer(ANSWERS_CONTINUE, MSG_EXPLAIN_CONTINUE);
  if (answer == CONTINUE_QUIT) end_run_early();
  if (answer == CONTINUE_ALWAYS) g_console.no_pause = true;
  // The empty status closes the line of the answered prompt, which itself raises screen_lines on a
  // screen; the counter is therefore set afterwards.
  show_message(MSG_TEXT, MSG_STATUS, "");
  g_console.screen_lines = static_cast<std::uint16_t>(lines);
  return 1;
}

// Returns 1 when no key can be read and then leaves *key_ret untouched.
int read_key(std::uint8_t* key_ret) {
  std::uint8_t key = 0;
  if (dos::console_read_key(&key) != dos::DOS_OK) return 1;
  *key_ret = key;
  return 0;
}

namespace {

// One spelling of an answer word that typed keys are matched against.
struct AnswerForm {
  std::uint8_t answer;
  bool listed;        // the word as the list shows it
  // Points into the text of an element of the same array, so the forms must stay where they were
  // built while they are in use.
  const char* shown;  // the upper-case form, echoed as keys match
  char text[ANSWER_WORD_MAX + 1];
};
constexpr std::size_t ANSWER_FORMS_MAX = 4;  // per word: upper, lower, original upper, lower

void copy_word(const char* word, char* out, bool lower) {
  std::size_t n = 0;
  for (; word[n] != 0 && n < ANSWER_WORD_MAX; ++n) {
    auto b = static_cast<std::uint8_t>(word[n]);
    out[n] = static_cast<char>(lower ? dos::lower_case(dos::CODE_PAGE_866, b)
                                     : dos::upper_case(dos::CODE_PAGE_866, b));
  }
  out[n] = 0;
}

// The forms of a set in answer order: each word as the chosen language
// shows it, then its original when that differs.
std::size_t answer_forms(const AnswerSet& set, AnswerForm* forms) {
  std::size_t n = 0;
  for (std::uint8_t i = 0; i < set.count; ++i) {
    const char* shown = translate(set.words[i]);
    const char* spellings[2] = {shown, set.words[i].original};
    // A word without a translation yields two forms, upper and lower case. If "Д" is translated as
    // "Y", the four forms are Y, y, Д and д, all with the same answer number.
    const int spelling_count = std::strcmp(shown, set.words[i].original) == 0 ? 1 : 2;
    for (int k = 0; k < spelling_count; ++k) {
      const char* word = spellings[k];
      AnswerForm& upper = forms[n++];
      upper.answer = i;
      upper.listed = k == 0;
      copy_word(word, upper.text, false);
      upper.shown = upper.text;
      AnswerForm& lower = forms[n++];
      lower.answer = i;
      lower.listed = false;
      copy_word(word, lower.text, true);
      lower.shown = upper.text;
    }
  }
  return n;
}

}  // namespace

// Shows the listed words in brackets, then matches keys one at a time against the beginnings of
// all forms and returns the position of the word completed. No Enter is needed. A key that fits no
// form brings up the explanation and starts the word again.
std::uint8_t ask_answer(const AnswerSet& set, unsigned explanation) {
  constexpr std::size_t MAX_WORDS = 8;
  AnswerForm forms[ANSWER_FORMS_MAX * MAX_WORDS];
  // The upper bound keeps the forms within their array, and the lower one keeps count - 1 from
  // wrapping below.
  assert(set.count >= 1 && set.count <= MAX_WORDS);
  const std::size_t form_count = answer_forms(set, forms);
  write_raw("[");
  for (std::size_t f = 0; f < form_count; ++f) {
    if (!forms[f].listed) continue;
    if (f > 0) write_raw("/");
    write_raw(forms[f].text);
  }
  write_raw("] ");
  // Keys typed ahead of the question are discarded, so they cannot answer it unseen.
  dos::console_flush_input();

  const std::uint8_t quit = static_cast<std::uint8_t>(set.count - 1);
  for (;;) {
    char typed[ANSWER_WORD_MAX + 2] = {};
    std::size_t typed_len = 0;
    // The echoed keys are not measured, so a full line is assumed and the next status or prompt
    // blanks all of it.
    g_console.last_length = 79;
    for (;;) {
      std::uint8_t key = 0;
      if (read_key(&key) != 0) return quit;
      typed[typed_len] = static_cast<char>(key);
      int found = -1;
      const char* found_upper = nullptr;
      for (std::size_t f = 0; f < form_count; ++f) {
        const char* form = forms[f].text;
        // After "В" both ВД and ВН are still possible; the first is taken for the echo and the
        // next key decides. Forms are wholly upper or wholly lower case, so a word typed in mixed
        // case does not match.
        if (std::strlen(form) > typed_len && std::memcmp(form, typed, typed_len + 1) == 0) {
          found = forms[f].answer;
          found_upper = forms[f].shown;
          break;
        }
      }
      if (found >= 0) {
        write_raw(found_upper + typed_len, 1);
        ++typed_len;
        // The answer counts as soon as its last letter is typed. A word that is the beginning of
        // another in the set would therefore make one of the two unreachable.
        if (found_upper[typed_len] == 0) return static_cast<std::uint8_t>(found);
        if (typed_len + 1 >= sizeof typed) break;
        continue;
      }
      // Enter steps back over the letters already echoed and writes the first word in their place,
      // as if it had been typed.
      if (g_console.enter_takes_first && key == KEY_ENTER) {
        for (std::size_t i = 0; i < typed_len; ++i) write_raw("\b", 1);
        write_raw(forms[0].text);
        return 0;
      }
      if (key == 0) {
        // An extended key: its scan code is part of the same key.
        std::uint8_t scan = 0;
        if (read_key(&scan) != 0) return quit;
      }
      echo_key(key);
      // The explanation is itself shown as a prompt, so the new attempt is typed right behind it;
      // leaving the inner loop clears the typed letters.
      show_message(explanation, MSG_PROMPT);
      dos::console_flush_input();
      break;
    }
  }
}

namespace {

// Reads a line for ask_directory (upper-cased, echoed) or ask_password
// (as typed, echoed as '"'). Returns 1 when input has ended.
int read_line(char* buffer, std::size_t max_len, bool secret) {
  std::size_t len = 0;
  for (;;) {
    std::uint8_t key = 0;
    // The buffer has no terminating zero on this path, so callers must not use it as a string
    // after a return of 1.
    if (read_key(&key) != 0) return 1;
    if (key == KEY_ENTER) break;
    bool erase = key == KEY_BACKSPACE;
    if (key == 0) {
      std::uint8_t scan = 0;
      if (read_key(&scan) != 0) return 1;
      if (scan != SCAN_LEFT) continue;  // other extended keys are ignored
      erase = true;
    }
    if (erase) {
      if (len > 0) {
        --len;
        // Steps back, overwrites the character with a blank and steps back again.
        write_raw("\b \b", 3);
      }
      continue;
    }
    // Further keys are ignored without an echo. The buffer needs max_len + 1 bytes, for the zero
    // stored after Enter.
    if (len >= max_len) continue;
    if (!secret) key = static_cast<std::uint8_t>(upper_name_char(static_cast<char>(key)));
    buffer[len++] = static_cast<char>(key);
    echo_key(secret ? static_cast<std::uint8_t>('"') : key);
  }
  buffer[len] = 0;
  return 0;
}

}  // namespace

// Asks until resolve_directory_arg accepts the entry. The results are interned because the arrays
// they are built in end with each pass of the loop.
void ask_directory(const char** typed_ret, const char** full_ret) {
  show_message(MSG_ENTER_DIR, MSG_LINE);
  for (;;) {
    show_message(MSG_DIR_PROMPT, MSG_PROMPT);
    char text[51];
    if (read_line(text, 50, false) != 0) end_run_early();
    g_console.last_length = 79;
    char typed[128];
    char full[128];
    if (resolve_directory_arg(text, std::strlen(text), typed, full) == 0) {
      *typed_ret = intern_string(typed);
      *full_ret = intern_string(full);
      return;
    }
    show_message(MSG_BAD_NAME, MSG_LINE, text);
  }
}

// The buffer must hold MAX_PASSWORD + 1 bytes.
void ask_password(unsigned message, char* buffer) {
  show_message(message, MSG_PROMPT);
  if (read_line(buffer, MAX_PASSWORD, true) != 0) {
    buffer[0] = 0;
    end_run_early();
  }
  g_console.last_length = 79;
}

int ask_create_elsewhere(bool again) {
  // A remembered "always" reuses the stored directory unless the caller asks again, while "never"
  // holds in both cases. A plain yes or no is stored too, but the next call still puts the
  // question.
  if (g_answers.create_elsewhere == FULL_ALWAYS && !again) return 0;
  if (g_answers.create_elsewhere == FULL_NEVER) return 1;
  show_message(MSG_CREATE_ELSEWHERE, MSG_PROMPT);
  std::uint8_t answer = ask_answer(ANSWERS_FULL, MSG_EXPLAIN_FULL);
  g_answers.create_elsewhere = answer;
  if (answer == FULL_NO || answer == FULL_NEVER) return 1;
  if (answer == FULL_QUIT) end_run_early();
  const char* typed = nullptr;
  const char* full = nullptr;
  ask_directory(&typed, &full);
  // This pointer outlives the call, which works because ask_directory hands out an interned
  // string.
  g_answers.elsewhere_dir = typed;
  g_answers.elsewhere_drive = full[0];
  return 0;
}

void show_progress(std::uint32_t units) {
  // Redirected output has no progress line, and item_done is not advanced either.
  if (!g_console.screen) return;
  // Does what close_open_line(false) does on a screen: the line ends without being added to
  // screen_lines.
  if (g_console.line_open) {
    write_blanks(g_console.pending_blanks);
    write_raw("\r\n", 2);
    g_console.pending_blanks = 0;
    g_console.line_open = false;
  }
  ProgressState& p = g_console.progress;
  char line[200];
  const char* name = p.name != nullptr ? p.name : "";
  const char* format = p.message < MESSAGE_COUNT ? translate(MESSAGES[p.message]) : "%s";
  std::size_t len = format_cut_v(line, sizeof line, PROGRESS_TEXT, format, name);
  p.item_done += units;
  len += static_cast<std::size_t>(std::snprintf(line + len, sizeof line - len, ": %3d%%",
                                                percent_of(p.item_done, p.item_total)));
  while (len < PROGRESS_TOTAL_COLUMN) line[len++] = ' ';
  // With scale_item set, the item's percentage is projected onto scale_total. For base 1000, 50 of
  // 200 done and a scale_total of 400, that is 1000 + 25% of 400 = 1100; with a grand_total of
  // 4000 the line shows 27%.
  std::uint32_t completed =
      p.scale_item != 0 ? p.base + part_of(static_cast<std::int16_t>(percent_of(p.item_done, p.scale_item)),
                                           p.scale_total)
                        : p.base + p.item_done;
  len += static_cast<std::size_t>(std::snprintf(line + len, sizeof line - len, "%s%3d%%\r",
                                                "Всего: "_tr, percent_of(completed, p.grand_total)));
  write_raw(line, len);
  g_console.line_open = false;
  // The carriage return leaves the cursor at the start of a full line, and 79 makes the next
  // status or prompt blank it completely.
  g_console.last_length = 79;
}

char* format_datetime(char* buffer, std::uint16_t time, std::uint16_t date, const char* separator) {
  // The fields are packed as in DOS directory entries, with years from 1980 and seconds halved.
  // Date 0x1A21 and time 0x63C5 give 01.01.93 and 12:30:10.
  std::sprintf(buffer, "%02d.%02d.%02d%s%02d:%02d:%02d", date & 0x1F, (date >> 5) & 0x0F,
               (date >> 9) + 80, separator, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
  return buffer;
}

char* format_datetime(char* buffer, const std::uint16_t* time_and_date, const char* separator) {
  // The time comes first in the pair, then the date.
  return format_datetime(buffer, time_and_date[0], time_and_date[1], separator);
}

std::uint16_t percent_of(std::uint32_t part, std::uint32_t whole) {
  // An empty whole counts as finished, which also avoids dividing by zero.
  if (whole == 0) return 100;
  std::uint64_t p;
  if (whole < 8589934u) {
    p = static_cast<std::uint64_t>(part) * 100 / whole;  // 64-bit: part may exceed whole
  } else {
    // Both sides are reduced by 100 before the division: 12345678 of 20000000 becomes 12345600 /
    // 200000 = 61.
    p = (part / 100 * 100) / (whole / 100);
  }
  // A larger value would wrap in 16 bits and show up as a small percentage.
  return static_cast<std::uint16_t>(p > 0xFFFF ? 0xFFFF : p);
}

std::uint32_t part_of(std::int16_t percent, std::uint32_t whole) {
  std::uint32_t p = static_cast<std::uint32_t>(static_cast<std::int32_t>(percent));
  // Below this limit the product stays within 32 bits for percentages up to 500. Larger values are
  // divided first, which loses up to 99 units of whole but keeps 100 percent from overflowing.
  if (whole < 8589934u) return whole * p / 100;
  return whole / 100 * p;
}

}  // namespace zok
