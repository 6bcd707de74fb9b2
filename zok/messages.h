// Console messages and prompts of zok.
//
// Every text that zok shows, apart from the summary block, the listings and
// the help, is one of the numbered messages of the message table (code page
// 866, printf formats) and is printed by show_message in one of three kinds:
//   MSG_LINE    starts a line that stays open for more text; the next
//               message closes it.
//   MSG_STATUS  a transient line, overwritten by the next message; not shown
//               when standard output is redirected.
//   MSG_PROMPT  the text, the rest of the old line blanked, the cursor left
//               right after the text for the answer.
// To a screen the output is written as it is; redirected, every Line and
// Prompt message is one output line.
//
// The summary block, the listings and the help use print_out, the standard
// formatted output (also code page 866 through the dos console).
#pragma once
#include <cstddef>
#include <cstdint>

#include "zok/language.h"

namespace zok {

// Longest text on the progress line: a whole path and "(offset)".
constexpr std::size_t CURRENT_NAME_SIZE = 260 + 16;

// The counters behind the progress line (show_progress).
struct ProgressState {
  std::uint16_t message;       // operation message, e.g. 4 or 8
  const char* name;            // name shown in it (normally g_console.current_name)
  std::uint32_t item_total;    // size of the current item
  std::uint32_t item_done;     // done so far; show_progress adds to it
  std::uint32_t base;          // grand-total amount completed before this item
  std::uint32_t grand_total;
  std::uint32_t scale_item;    // when not 0: the item's share of the total is its
  std::uint32_t scale_total;   // percentage of scale_item applied to scale_total
};

// The console as the messages leave it: the open line, the pager and the
// progress line. Written by this unit; the driver sets `screen` and
// `no_pause` at start, /y switches paging off.
struct ConsoleState {
  bool screen;                  // standard output is a screen
  bool no_pause;                // no page pauses
  std::uint16_t screen_lines;   // lines since the last page pause
  bool line_open;               // the cursor is on an unfinished line
  std::uint16_t last_length;    // length of the last message
  std::uint16_t pending_blanks; // blanks owed to the end of the open line
  bool enter_takes_first;       // Enter at ask_answer picks the first word
  char current_name[CURRENT_NAME_SIZE];  // name on the progress line
  ProgressState progress;
};
extern ConsoleState g_console;

// A remembered answer that has not been given yet.
constexpr std::uint8_t ANSWER_NOT_ASKED = 0xFF;

// The answers given "always" or "never" once, for the rest of the run
// (set by the questions, and by /y before any is asked).
struct RememberedAnswers {
  std::uint8_t overwrite;        // AnswersFull index or ANSWER_NOT_ASKED
  std::uint8_t fragment;         // AnswersFragment index or ANSWER_NOT_ASKED
  std::uint8_t create_elsewhere; // AnswersFull index or ANSWER_NOT_ASKED
  const char* elsewhere_dir;     // directory chosen by ask_create_elsewhere (as typed)
  char elsewhere_drive;          // its drive letter
};
extern RememberedAnswers g_answers;

// Start values of both records: line counter 1, no answer given, the
// progress line naming current_name.
void reset_console();

enum MessageKind : int { MSG_LINE = 0, MSG_STATUS = 1, MSG_PROMPT = 2 };

// Message table indices.
enum MessageId : std::uint16_t {
  MSG_CREATING_ARCHIVE = 0,    // "Создание архива %s"
  MSG_CREATING_DIR = 1,        // "Создание каталога %s"
  MSG_NOT_ARCHIVE = 2,         // "Файл %s не является архивом"
  MSG_NOT_FOUND = 3,           // "Файл %s не найден"
  MSG_ADDING = 4,              // "Добавление %s"
  MSG_REPLACING = 5,           // "Замещение %s"
  MSG_COPY_SKIP = 6,           // "Копирование/пропуск"
  MSG_COPYING = 7,             // "Копирование %s"
  MSG_EXTRACTING = 8,          // "Извлечение %s"
  MSG_FILE_ERROR = 9,          // "Ошибка в файле %s"
  MSG_DELETING = 10,           // "Удаление %s%s"
  MSG_DELETED_COUNT = 11,      // "Удаление %u файлов"
  MSG_PROCESSED = 12,          // "Обработано %u файлов"
  MSG_READING_DIR = 13,        // "Чтение каталога/оглавления %s"
  MSG_BAD_SWITCH = 14,         // "Недействительная опция %s"
  MSG_CREATE_ERROR = 15,       // "Ошибка при создании файла %s"
  MSG_BAD_NAME = 16,           // "Ошибка в имени файла/каталога %s"
  MSG_EXISTS = 17,             // "%s уже существует"
  MSG_DATETIME = 18,           // "Дата/время: файл %s, архив %s"
  MSG_OVERWRITE = 19,          // "Перезаписать? "
  MSG_EXPLAIN_FULL = 20,       // "[Д - да, Н - нет, ВД - всегда да, ВН - вседа нет, З - завершить] "
  MSG_EXPLAIN_CONTINUE = 21,   // "[Д - да, ВД - всегда да, З - завершить] "
  MSG_EXPLAIN_FRAGMENT = 22,   // "[Д - да, Н - нет, ВД - всегда да, З - завершить] "
  MSG_CREATE_ELSEWHERE = 23,   // "Создать файл в другом каталоге? "
  MSG_DIR_PROMPT = 24,         // "[<ДИСК>:]<КАТАЛОГ>: "
  MSG_ENTER_DIR = 25,          // "Введите имя другого диска/каталога"
  MSG_CONTINUE = 26,           // "Продолжить? "
  MSG_BREAK = 27,              // "Завершение по CTRL-BREAK"
  MSG_FRAGMENT_ENDED = 28,     // "Фрагмент %s завершен файлом %s"
  MSG_NO_FIRST_FRAGMENT = 29,  // "Не найден начальный фрагмент %s"
  MSG_CREATING_FRAGMENT = 30,  // "Создание фрагмента %s"
  MSG_UPDATING_ARCHIVE = 31,   // "Обновление архива"
  MSG_UPDATING_FRAGMENT = 32,  // "Обновление фрагмента"
  MSG_NEXT_FRAGMENT_WRITE = 33,  // "Cоздать следующий фрагмент в каталоге %s"
  MSG_NEXT_FRAGMENT_READ = 34,   // "Читать следующий фрагмент из каталога %s"
  MSG_DISK_FULL = 35,          // "Диск %.1s переполнен"
  MSG_TESTING = 36,            // "Проверка архива"
  MSG_TESTED = 37,             // "%s проверен"
  MSG_BAD_SUM = 38,            // "Архив имеет неправильную контрольную сумму"
  MSG_BAD_FILES = 39,          // "%u ошибочных файлов"
  MSG_IO_ERROR = 40,           // "Ошибка ввода-вывода"
  MSG_NO_MEMORY = 41,          // "Исчерпание оперативной памяти"
  MSG_FORMAT_ERROR = 42,       // "Ошибка в формате архива"
  MSG_ENV_SWITCHES = 43,       // "Чтение опций из переменной ZOK_SW=%s"
  MSG_BAD_PASSWORD = 44,       // "Недействительный пароль"
  MSG_ENTER_PASSWORD = 45,     // "Введите пароль: "
  MSG_NEW_PASSWORD = 46,       // "Новый пароль: "
  MSG_TEXT = 47,               // "%s"
  MESSAGE_COUNT = 48
};

// The format text of a message in the chosen language (CP866), or nullptr
// for a bad index.
[[nodiscard]] const char* message_text(unsigned index);

// Prints a message (see above). Long texts are cut to 79 characters by
// showing the first argument (a string) as "..." and its tail. Messages 3,
// 9, 14, 15, 16, 38, and 39 with a count above 0, mark a problem for the
// exit status.
// The kind is passed as an int: va_start must not follow a parameter of a
// type that undergoes promotion, which an enum does.
void show_message(unsigned index, int kind, ...);

// Standard formatted output: printf to standard output in CP866
// (redirectable). Does not touch the message line state.
void print_out(const char* format, ...);

// Screen pager: adds `lines` to the screen line counter; at 25 (unless
// paging is off) asks "Продолжить? " and returns 1 after the pause (the
// counter then starts from `lines`), else 0. З ends the run.
int count_lines(unsigned lines);

// Answer sets: the words in answer-index order, shown and typed in the
// chosen language; in a translation the original words are accepted too,
// so answers written for the original keep working. Each word is taken in
// upper or in lower case.
struct AnswerSet {
  const Phrase* words;
  std::uint8_t count;
};
extern const AnswerSet ANSWERS_FULL;      // Д Н ВД ВН З  (with message 20)
extern const AnswerSet ANSWERS_CONTINUE;  // Д ВД З        (with message 21)
extern const AnswerSet ANSWERS_FRAGMENT;  // Д Н ВД З      (with message 22)

// Longest answer word in bytes.
constexpr std::size_t ANSWER_WORD_MAX = 6;

// Answer indices.
constexpr std::uint8_t FULL_YES = 0, FULL_NO = 1, FULL_ALWAYS = 2, FULL_NEVER = 3, FULL_QUIT = 4;
constexpr std::uint8_t CONTINUE_YES = 0, CONTINUE_ALWAYS = 1, CONTINUE_QUIT = 2;
constexpr std::uint8_t FRAGMENT_YES = 0, FRAGMENT_NO = 1, FRAGMENT_ALWAYS = 2, FRAGMENT_QUIT = 3;

// Prints the word list "[Д/Н/...] " ("[Y/N/...] ") and reads keys until a whole word is
// typed; returns its answer index. An invalid key shows the explanation
// message on a new line. When input has ended, returns the set's last
// answer (З), which the caller treats as the end of the run.
[[nodiscard]] std::uint8_t ask_answer(const AnswerSet& set, unsigned explanation);

// Asks for a directory (messages 25, 24) until it resolves; stores both
// forms, interned. Ends the run when input has ended.
void ask_directory(const char** typed_ret, const char** full_ret);

// Reads a password (prompt message 45 or 46) of at most MAX_PASSWORD
// characters, echoing '"' for each, into buffer (at least 60 bytes,
// zero-ended). Ends the run when input has ended.
void ask_password(unsigned message, char* buffer);

// Asks whether to create a file in another directory. Returns 0 when a
// directory was chosen (g_answers.elsewhere_dir / elsewhere_drive) or 1 to skip
// the file. `again` means the question is repeated for the same file.
[[nodiscard]] int ask_create_elsewhere(bool again);

// Adds `units` to the item done and redraws the progress line (screen only).
void show_progress(std::uint32_t units);

// One key without echo; 0 then the scan code for an extended key. Returns
// 0 and stores the key, or 1 when input has ended.
[[nodiscard]] int read_key(std::uint8_t* key_ret);

// Writes "DD.MM.YY<separator>HH:MM:SS" (years from 2000 as 100 and up) for
// words[0] = DOS time, words[1] = DOS date into buffer (at least 20 bytes
// plus the separator); returns buffer.
char* format_datetime(char* buffer, const std::uint16_t* time_and_date, const char* separator);
// The same from two values.
char* format_datetime(char* buffer, std::uint16_t time, std::uint16_t date, const char* separator);

// part * 100 / whole without overflow; 100 when whole is 0.
[[nodiscard]] std::uint16_t percent_of(std::uint32_t part, std::uint32_t whole);
// whole * percent / 100 without overflow.
[[nodiscard]] std::uint32_t part_of(std::int16_t percent, std::uint32_t whole);

}  // namespace zok
