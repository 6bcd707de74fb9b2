/*
 * Closes one archive output file and opens the next, and asks which directory the next fragment is
 * in. end_fragment finishes the file held in g_output, then points the writer in g_update at its
 * successor. The question repeats until a directory is accepted, keeping the answer in g_answers
 * and a changed directory in g_options. A flag shared with the reset function lets only the first
 * question after a reset ring.
 */
#include "zok/fragment_end.h"

#include <cstdio>
#include <cstring>

#include "zok/archive_open.h"
#include "zok/cmdline.h"
#include "zok/update.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/update_file.h"

namespace zok {

namespace {

// The first question since a file was to be created or opened rings.
bool g_bell_due = true;

// Directories shorter than this fit on the question's line.
constexpr std::size_t SHORT_DIRECTORY = 30;
constexpr std::uint8_t SCREEN_LINES_AFTER_QUESTION = 5;

}  // namespace

void reset_fragment_bell() { g_bell_due = true; }

void ask_fragment_directory(unsigned message) {
  if (g_answers.fragment == FRAGMENT_ALWAYS) return;
  const bool writing = message == MSG_NEXT_FRAGMENT_WRITE;
  for (;;) {
    const char* full = writing ? g_options.output_dir_full : g_options.archive_dir_full;
    if (full == nullptr) full = "";
    char shown[128];
    std::snprintf(shown, sizeof shown, "%s", full);
    std::size_t n = std::strlen(shown);
    // "C:\ARC\" is shown as "C:\ARC", but the three characters of "C:\" stay, since "C:" alone
    // means the drive's current directory.
    if (n > 3) shown[n - 1] = 0;  // the trailing backslash
    if (std::strlen(full) < SHORT_DIRECTORY) {
      show_message(message, MSG_PROMPT, shown);
    } else {
      show_message(message, MSG_LINE, "");
      show_message(MSG_TEXT, MSG_PROMPT, shown);
    }
    print_out("%s", g_bell_due ? " ? \a" : " ? ");
    g_bell_due = false;
    std::uint8_t answer = ask_answer(ANSWERS_FRAGMENT, MSG_EXPLAIN_FRAGMENT);
    g_answers.fragment = answer;
    if (answer == FRAGMENT_QUIT) end_run_early();
    // The new directory is not accepted at once: the loop shows it and asks again, without the
    // bell.
    if (answer == FRAGMENT_NO) {
      const char* typed = nullptr;
      const char* chosen = nullptr;
      ask_directory(&typed, &chosen);
      if (writing) {
        g_options.output_dir_typed = typed;
        g_options.output_dir_full = chosen;
      } else {
        g_options.archive_dir_typed = typed;
        g_options.archive_dir_full = chosen;
      }
      continue;
    }
    g_console.screen_lines = SCREEN_LINES_AFTER_QUESTION;
    return;
  }
}

void end_fragment() {
  UpdateState& u = g_update;
  const bool more = update_has_more();
  if (more && !g_options.rewrite_in_place) {
    char last[40] = "";
    if (u.new_tail != nullptr) {
      const CatalogRecord& r = u.new_tail->record;
      // The number is where the next piece starts: a piece at offset 1000 with 500 bytes gives
      // NAME(1500).
      if (r.flags & RECORD_CONTINUED) {
        std::snprintf(last, sizeof last, "%s(%ld)", u.new_tail->name,
                      static_cast<long>(r.piece_offset + r.length));
      } else {
        std::snprintf(last, sizeof last, "%s", u.new_tail->name);
      }
    }
    // The file may have room left: say why it ends.
    if (g_update.file_members >= MAX_FRAGMENT_RECORDS) {
      show_message(MSG_TEXT, MSG_LINE, "В файле архива не более 65535 записей"_tr);
    }
    show_message(MSG_FRAGMENT_ENDED, MSG_LINE, g_output.name, last);
  }
  write_catalog(more);
  // Complete now: a later fatal end deletes only the file being written.
  g_output.name[0] = 0;
  u.new_tail = nullptr;
  u.current = nullptr;
  u.current_complete = false;
  if (!more) return;
  // The file must be created before its handle is copied; the limit holds back CATALOG_RESERVE
  // bytes of the capacity.
  create_archive_file();
  u.w.file = g_output.handle;
  u.w.position = DATA_START;
  u.w.limit = u.capacity - CATALOG_RESERVE;
}

}  // namespace zok
