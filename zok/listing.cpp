/*
 * Prints the listing of an archive, one fragment after another, with a line of totals after each.
 * list_archive selects members, prints a row for each selected one, then calls open_archive again
 * until it returns something other than OPEN_OK. Most output is announced to count_lines first,
 * because that call may pause a full screen, and the heading is then repeated.
 */
#include "zok/listing.h"

#include <cstdio>
#include <cstring>

#include "zok/archive_open.h"
#include "zok/commands.h"
#include "zok/driver.h"
#include "zok/language.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/select.h"

namespace zok {

namespace {

constexpr int NAME_COLUMNS = 20;

}  // namespace

void print_list_heading() {
  (void)count_lines(2);
  print_out("%-20s%12s%8s%10s\n\n", "    Имя файла"_tr, "Длина"_tr, "Дата"_tr, "Время"_tr);
}

void list_archive() {
  g_console.screen_lines = static_cast<std::uint16_t>(g_console.screen_lines + 6);  // the summary block
  g_console.enter_takes_first = true;
  std::uint64_t total_length = 0;  // over all fragments of the run
  bool with_directories = command_has(g_driver.command, COMMAND_WITH_DIRECTORIES);
  for (;;) {
    select_members();
    show_message(MSG_TEXT, MSG_STATUS, "");
    print_list_heading();
    for (FileEntry* m = g_archive.file.catalog_count > 0 ? g_archive.file.catalog : nullptr; m != nullptr; m = m->next) {
      if (!(m->flags & ENTRY_SELECTED)) continue;
      if (count_lines(1)) print_list_heading();
      total_length += m->record.length;
      char text[dos::MAX_DOS_PATH * 2 + 16];
      int n = std::snprintf(text, sizeof text, "%s%s", with_directories ? m->directory : "", m->name);
      // A piece with an offset is shown as NAME(offset) and leaves the count alone, so a member
      // split over fragments is counted once, at its first piece.
      if (m->record.piece_offset != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "(%lu)",
                           static_cast<unsigned long>(m->record.piece_offset));
      } else {
        ++g_driver.processed;
      }
      if (m->record.flags & RECORD_CONTINUED) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "*");
      }
      print_out("%s", text);
      // A name over 20 columns keeps its own line, and 20 blanks on the next put the length in its
      // column.
      if (n > NAME_COLUMNS) {
        print_out("\n");
        if (count_lines(1)) print_list_heading();
        print_out("%20s", "");
      } else {
        print_out("%*s", NAME_COLUMNS - n, "");
      }
      char when[40];
      print_out(" %11lu  %s\n", static_cast<unsigned long>(m->record.length),
                format_datetime(when, m->record.time, m->record.date, "  "));
    }
    (void)count_lines(1);
    print_out("%5u %-14s %11llu\n", static_cast<unsigned>(g_driver.processed), "файлов"_tr,
              static_cast<unsigned long long>(total_length));
    if (g_archive.file.header.flags & HEADER_MORE_FRAGMENTS) (void)count_lines(6);
    // While open_archive runs, Enter does not stand for the first answer of a question.
    g_console.enter_takes_first = false;
    int opened = open_archive();
    g_console.enter_takes_first = true;
    if (opened != OPEN_OK) break;
  }
  report_unmatched_names();
}

}  // namespace zok
