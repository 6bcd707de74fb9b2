/*
 * Turns a critical error into a message and a retry or abort answer. The callback cleans the
 * device name, has critical_message_index choose a table entry from the code and the extended
 * class and locus in the critical state, shows the box and reduces its result to one of two
 * callback codes. critical_first_line builds the box's first line as plain text, with no screen
 * output, and shares the name cleaning and the drive letter rule.
 */
#include "docpeek/toolkit/retry_box.h"

#include <cstring>

#include "docpeek/toolkit/box.h"
#include "docpeek/toolkit/critical.h"
#include "docpeek/toolkit/keys.h"

namespace docpeek {
namespace {

constexpr const char* MESSAGES[CRITICAL_MESSAGE_COUNT] = {
    "Attempt to write on write-protected disk.",
    "Unknown disk drive.",
    "Drive or device not ready.",
    "Unknown command.",
    "Data error.",
    "Bad request.",
    "Seek error.",
    "Non-DOS disk.",
    "Sector not found.",
    "Printer out of paper.",
    "Write fault.",
    "Read fault.",
    "The disk may not be formatted.",
    "Network error.",
    "Sharing violation.",
};

constexpr int GENERAL_FAILURE = 12;
constexpr int CLASS_SHARING = 3;
constexpr int LOCUS_NETWORK = 3;

// Device name in capitals without trailing blanks.
int clean_device(const char* device, char* out, int out_size) {
  // A null device gives an empty name, which callers take to mean a drive error. At most 8
  // characters are read, so a 9-byte buffer is enough. Blanks are cut only from the end: "prn
  // " becomes "PRN".
  int n = 0;
  for (int i = 0; device && device[i] && i < 8 && n < out_size - 1; ++i) {
    char c = device[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out[n++] = c;
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = 0;
  return n;
}

}  // namespace

const char* critical_message(int index) {
  if (index < 0 || index >= CRITICAL_MESSAGE_COUNT) index = GENERAL_FAILURE;
  return MESSAGES[index];
}

int critical_message_index(int code, int error_class, int locus) {
  // Codes below 0 or above 12 fall back to 12, so messages 13 and 14 are reached only through
  // class or locus. Sharing is tested first and wins when both match: code 32, class 3, locus 3
  // gives 14.
  int index = code < 0 ? GENERAL_FAILURE : code > GENERAL_FAILURE ? GENERAL_FAILURE : code;
  if (index == GENERAL_FAILURE) {
    if (error_class == CLASS_SHARING) return 14;
    if (locus == LOCUS_NETWORK) return 13;
  }
  return index;
}

int critical_first_line(int drive, const char* device, char* out, int out_size) {
  char name[9];
  int n = clean_device(device, name, sizeof name);
  char line[40];
  int len;
  if (n == 0) {
    std::strcpy(line, "Error on drive ");
    len = static_cast<int>(std::strlen(line));
    line[len++] = static_cast<char>('A' + (drive & 0x1F));
    line[len] = 0;
  } else {
    std::strcpy(line, "Error on device ");
    std::strcat(line, name);
    std::strcat(line, ":");
    len = static_cast<int>(std::strlen(line));
  }
  // A short buffer cuts the line instead of overflowing, but out_size must be at least 1 for the
  // ending zero. With out_size 10, nine characters are copied.
  if (len > out_size - 1) len = out_size - 1;
  std::memcpy(out, line, len);
  out[len] = 0;
  return len;
}

int retry_abort_callback(int drive, int code, const char* device) {
  static const char* const BUTTON_LABELS[] = {"Retry", "Abort"};
  static const ButtonSet BUTTONS = {BUTTON_LABELS, 2};
  char name[9];
  clean_device(device, name, sizeof name);
  const CriticalState& cs = critical_state();
  const char* message = critical_message(critical_message_index(code, cs.error_class, cs.locus));
  const char* drive_lines[] = {"Error on drive %c1", message, " ", ""};
  const char* device_lines[] = {"Error on device %s1:", message, " ", ""};
  BoxRecord record;
  record.centre_column = 40;
  record.top_row = 10;
  record.flags = BOX_CENTRE_LINES | BOX_BEEP | BOX_FLUSH_KEYS;
  record.title = " Error ";
  record.lines = name[0] ? device_lines : drive_lines;
  record.buttons = &BUTTONS;
  record.colours = COLOURS_ERROR;
  // The argument's kind must match the line chosen above, text for %s1 and a character for %c1, so
  // both choices test name[0]. Drive 2 gives 'C'.
  BoxArg arg = name[0] ? box_text(name) : box_char(static_cast<char>('A' + (drive & 0x1F)));
  flush_output();
  int column = cursor_column();
  int row = cursor_row();
  int result = message_box(record, &arg, 1);
  go_to(column, row);
  // Any result but Enter counts as abort, so Esc cannot cause a retry.
  return result == KEY_ENTER ? CRITICAL_CALLBACK_RETRY : CRITICAL_CALLBACK_ABORT;
}

}  // namespace docpeek
