/*
 * Opens the archive, or the next fragment of its set, and turns the container's result codes into
 * messages, questions or the end of the run. The state lives in g_archive: open_archive closes the
 * file before, finds the next one, loads its catalog, prints the summary and settles the password,
 * and chain_started makes the following call go on with the next fragment. write_catalog is the
 * other end of a run: it builds the header from g_options and g_output, writes it after the data
 * and closes the output. The header of the archive read must still be in g_archive then, because a
 * rewrite takes its date from it.
 */
#include "zok/archive_open.h"

#include <cstdio>
#include <cstring>

#include "zok/archive/catalog.h"
#include "zok/archive/cipher.h"
#include "zok/archive/fragment.h"
#include "zok/blocks.h"
#include "zok/cmdline.h"
#include "zok/commands.h"
#include "zok/driver.h"
#include "zok/fragment_end.h"
#include "zok/language.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/update_file.h"

namespace zok {

ReadingArchive g_archive;

void reset_reading_archive() {
  g_archive = ReadingArchive{};
  g_archive.fragment = -1;
}

namespace {

// Loops until the key derived from the password has the header's check word. A password given with
// /g is tried first without a question; a wrong one shows the message and the next is asked for.
void check_password() {
  while (!(g_options.password_given && g_options.old_key.check == g_archive.file.header.password_check)) {
    if (g_options.password_given) {
      show_message(MSG_BAD_PASSWORD, MSG_LINE);
      (void)count_lines(25);
      g_console.screen_lines = 0;
    }
    char password[MAX_PASSWORD + 2] = {};
    ask_password(MSG_ENTER_PASSWORD, password);
    derive_cipher_state(password, &g_options.old_key);
    std::memset(password, 0, sizeof password);
    g_options.password_given = true;
    // With no separate new password, the one just entered also becomes the key for writing, so a
    // rewritten archive stays enciphered.
    if (!g_options.new_password_named) {
      g_options.new_key = g_options.old_key;
      g_options.new_password_given = true;
    }
  }
}

// The cases have no break: each fail function ends the run, so control does not reach the next
// case.
[[noreturn]] void fail_with(int code) {
  switch (code) {
    case ARCHIVE_NO_MEMORY: fail_memory();
    case ARCHIVE_DISK_FULL: fail_disk_full();
    case ARCHIVE_TOO_LARGE: fail_format();
    default: fail_io();
  }
}

int not_an_archive() {
  close_archive();
  show_message(MSG_NOT_ARCHIVE, MSG_LINE, g_archive.file.path);
  return OPEN_NOT_ARCHIVE;
}

}  // namespace

void report_progress(void*, std::uint32_t units) { show_progress(units); }

const char* intern_directory(const char* text, std::size_t length) { return intern_string(text, length); }

void close_archive() { close_archive_file(&g_archive.file); }

void print_summary(const char* path) {
  const ArchiveHeader& h = g_archive.file.header;
  show_message(MSG_TEXT, MSG_STATUS, "");
  print_out("%s", h.fragment != 0 ? "\nФрагмент"_tr : "\nАрхив   "_tr);
  print_out(": %s\n", path);
  char when[40];
  print_out("%s%s\n", "Создан  : "_tr, format_datetime(when, h.time, h.date, "  "));
  const std::uint64_t uncompressed = g_archive.file.total_uncompressed;
  const std::uint64_t stored = g_archive.file.total_stored;
  // An archive without data counts as 100 percent, which also avoids a division by zero. Otherwise
  // 300 stored bytes of 1200 give 25.
  const std::uint64_t percent = uncompressed == 0 ? 100 : stored * 100 / uncompressed;
  print_out("%s%u%s%llu%s%llu (%u%%)\n", "Файлов  : "_tr, static_cast<unsigned>(h.record_count),
            ", Общая длина: исходная "_tr, static_cast<unsigned long long>(uncompressed), ", архивная "_tr,
            static_cast<unsigned long long>(stored), static_cast<unsigned>(percent));
  // The options byte holds the method in its low four bits and the block number in the high four:
  // 0x12 prints /m2 /u1. Method 4 has no block number to show.
  unsigned m = h.options & 0x0F;
  print_out("%s/m%u", "Опции   : "_tr, m);
  if (m != 4) print_out(" /u%u", static_cast<unsigned>(h.options >> 4));
  if (h.flags & HEADER_ENCIPHERED) print_out(" /g");
  print_out("\n\n");
}

int open_archive() {
  close_archive();
  g_archive.file.intern = intern_directory;
  char name[FRAGMENT_NAME_SIZE];
  std::snprintf(name, sizeof name, "%s", g_options.archive_name);
  const bool later = g_archive.chain_started;
  int expected = -1;
  if (later) {
    // The file is already closed here; the number comes from what g_archive.file still holds of
    // the previous fragment.
    int next = next_fragment_number(&g_archive.file, &expected);
    if (next == ARCHIVE_MISSING) return OPEN_MISSING;
    if (next != ARCHIVE_OK) fail_format();
    g_archive.fragment = static_cast<std::int16_t>(expected);
    fragment_file_name(g_options.archive_name, expected, name);
  } else {
    g_archive.fragment = 0;
  }

  reset_fragment_bell();
  for (bool asked_before = false;; asked_before = true) {
    if (later) {
      // From the second pass on, the fragment was not found in the directory just tried. A
      // standing "always" answer is withdrawn so that the user is asked again instead of the same
      // path being retried without end.
      if (asked_before && g_answers.fragment == FRAGMENT_ALWAYS) g_answers.fragment = ANSWER_NOT_ASKED;
      ask_fragment_directory(MSG_NEXT_FRAGMENT_READ);
    }
    char path[dos::MAX_DOS_PATH];
    std::snprintf(path, sizeof path, "%s%s", g_options.archive_dir_full, name);
    int opened = open_archive_file(&g_archive.file, path);
    if (opened == ARCHIVE_OK) break;
    if (opened == ARCHIVE_IO_ERROR) fail_io();
    if (opened == ARCHIVE_NOT_ARCHIVE) return not_an_archive();
    if (!later && command_has(g_driver.command, COMMAND_CREATES_ARCHIVE)) {
      // Only an absent archive may be created anew: one that is there but
      // cannot be read would be written over.
      if (opened != ARCHIVE_MISSING) fail_io();
      return OPEN_MISSING;
    }
    show_message(MSG_NOT_FOUND, MSG_LINE, g_archive.file.path);
    if (!later) return OPEN_MISSING;
  }

  if (g_archive.file.header.record_count != 0) show_message(MSG_READING_DIR, MSG_STATUS, g_archive.file.path);
  int loaded = load_catalog(&g_archive.file);
  if (loaded == ARCHIVE_NO_MEMORY) fail_memory();
  if (loaded == ARCHIVE_DAMAGED) fail_format();
  if (loaded != ARCHIVE_OK) return not_an_archive();
  if (check_fragment_number(&g_archive.file, expected) != ARCHIVE_OK) fail_format();
  g_archive.chain_started = true;
  print_summary(g_archive.file.path);
  // The header decides, not the 0 set above: the first file named may itself be a later fragment
  // of a set.
  g_archive.fragment = static_cast<std::int16_t>(g_archive.file.header.fragment);
  if (g_archive.file.header.flags & HEADER_ENCIPHERED) check_password();
  return OPEN_OK;
}

void write_catalog(bool more_follow) {
  dos::Handle file = g_output.handle;
  CatalogEnd end = {};
  ArchiveHeader& h = end.header;
  h.format = HEADER_FORMAT_BYTE;
  h.options = static_cast<std::uint8_t>((g_options.method_number & 0x0F) | (g_options.block_number << 4));
  // A file rewritten from a fragment that has followers keeps the flag even when this run writes
  // nothing after it.
  if (more_follow || g_options.archive_state == ARCHIVE_FRAGMENT) h.flags |= HEADER_MORE_FRAGMENTS;
  if (g_options.new_password_given) {
    h.flags |= HEADER_ENCIPHERED;
    h.password_check = g_options.new_key.check;
  }
  h.fragment = static_cast<std::uint16_t>(g_output.fragment < 0 ? 0 : g_output.fragment);
  if (g_options.archive_state != ARCHIVE_NEW) {
    // A rewrite keeps the archive's creation date and time.
    h.time = g_archive.file.header.time;
    h.date = g_archive.file.header.date;
  } else {
    end.date_from_file = true;
  }
  end.newest_time = g_options.newest_time;
  int result = write_catalog_and_header(file, &end, &g_output.catalog);
  if (result != ARCHIVE_OK) fail_with(result);
  // Cleared before the close, so that fail_io does not find a handle that was already given to
  // close_file.
  g_output.handle = 0;
  if (dos::close_file(file) != dos::DOS_OK) fail_io();
  g_output.catalog = nullptr;
}

}  // namespace zok
