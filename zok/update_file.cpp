#include "zok/update_file.h"

#include <cstdio>
#include <cstring>

#include "dos/file.h"
#include "dos/interrupt.h"
#include "zok/cmdline.h"
#include "zok/commands.h"
#include "zok/archive/block_stream.h"
#include "zok/archive_open.h"
#include "zok/fragment_end.h"
#include "zok/update.h"
#include "zok/blocks.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/select.h"

namespace zok {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Drive letter of a full directory ("C:\..."), else the current drive's.
char drive_letter(const char* full) {
  if (full != nullptr && full[0] != 0 && full[1] == ':') return upper(full[0]);
  return static_cast<char>('A' + dos::get_current_drive());
}

std::uint32_t free_space(char drive) {
  std::uint32_t bytes = 0;
  if (dos::get_free_space(static_cast<std::uint8_t>(drive - 'A' + 1), &bytes) != dos::DOS_OK) return 0;
  return bytes;
}

bool entry_exists(const char* path) {
  std::uint8_t attributes = 0;
  return dos::get_attributes(path, &attributes) == dos::DOS_OK;
}

void join(char* out, std::size_t size, const char* directory, const char* name) {
  if (std::snprintf(out, size, "%s%s", directory != nullptr ? directory : "", name) < 0) out[0] = 0;
}

// Ends the run when the output file cannot be made (aborted: nothing of
// this run is to stay half written).
[[noreturn]] void give_up() {
  g_driver.aborted = true;
  end_run_early();
}

// Asks about an existing output file. Returns true to go on (the file was
// deleted), false to choose another directory.
bool settle_existing(const char* path, bool can_choose_again) {
  show_message(MSG_EXISTS, MSG_LINE, path);
  std::uint8_t answer = g_answers.overwrite;
  if (answer != FULL_ALWAYS && answer != FULL_NEVER) {
    show_message(MSG_OVERWRITE, MSG_PROMPT);
    answer = ask_answer(ANSWERS_FULL, MSG_EXPLAIN_FULL);
    g_answers.overwrite = answer;
  }
  if (answer == FULL_QUIT) end_run_early();
  if (answer == FULL_YES || answer == FULL_ALWAYS) {
    remove_file(path);
    return true;
  }
  // Without a directory question the same name would come back for ever.
  if (!can_choose_again) end_run_early();
  return false;
}

// Ctrl-Break while the new archive replaces the old one is taken once the
// archive is whole again, so a break never leaves neither of them in place.
bool g_break_deferred = false;
void defer_break() { g_break_deferred = true; }

// Temporary copies are ZOKTnnnn.kkk (kkk the fragment number); nnnn is
// the first number whose name is free, so runs in one folder never share
// a file, and nothing another run left is touched.
constexpr int TEMP_NUMBERS = 10000;

// Creates this run's temporary copy of fragment `number` in the work
// directory, exclusively. Returns 0, or the DOS error of the last attempt.
dos::Error create_temp_file(const char* directory, int number, char* name_ret, char* path_ret,
                            std::size_t path_size, dos::Handle* handle_ret) {
  dos::Error error = dos::DOS_EFILE_EXISTS;
  for (int n = 0; n < TEMP_NUMBERS && error == dos::DOS_EFILE_EXISTS; ++n) {
    std::snprintf(name_ret, 13, "ZOKT%04u.%03u", static_cast<unsigned>(n) % 10000u,
                  static_cast<unsigned>(number) % 1000u);
    join(path_ret, path_size, directory, name_ret);
    error = dos::create_new_file(path_ret, 0, handle_ret);
  }
  return error;
}

}  // namespace

OutputFiles g_output;

void reset_output_files() {
  std::memset(&g_output, 0, sizeof g_output);
  g_output.fragment = -1;
  g_output.first_fragment = -1;
}

void member_path(const FileEntry* entry, char* out, std::size_t size) {
  join(out, size, entry->directory, entry->name);
}

namespace {

// The output file being made: its name, its path and the room on its drive.
struct NewOutputFile {
  int number;                   // fragment number
  bool in_place;                // a temporary copy in the work directory
  bool later_file;              // not the first file this run writes
  char name[13];
  char path[MEMBER_PATH_SIZE];
  char drive;
  std::uint32_t free;
  dos::Handle handle;
};

// Names have three digits: a thousandth fragment would take the name of
// the first, so the run ends before it.
void refuse_fragment_past_limit(int number) {
  if (number <= MAX_FRAGMENT_NUMBER) return;
  char archive[MEMBER_PATH_SIZE];
  join(archive, sizeof archive, g_options.archive_dir_full != nullptr ? g_options.archive_dir_full : "",
       g_options.archive_name);
  char text[MEMBER_PATH_SIZE + 80];
  std::snprintf(text, sizeof text, "Превышено число фрагментов архива %s"_tr, archive);
  show_message(MSG_TEXT, MSG_LINE, text);
  give_up();
}

// Chooses the file's directory and settles a file of the same name there:
// false to choose again (another directory).
bool choose_place(NewOutputFile* out, bool repeated) {
  if (out->in_place) {
    join(out->path, sizeof out->path, g_options.work_dir_full, out->name);
    out->drive = drive_letter(g_options.work_dir_full);
    return true;
  }
  if (out->later_file) {
    if (repeated && g_answers.fragment == FRAGMENT_ALWAYS) g_answers.fragment = ANSWER_NOT_ASKED;
    ask_fragment_directory(MSG_NEXT_FRAGMENT_WRITE);
  }
  join(out->path, sizeof out->path, g_options.output_dir_full, out->name);
  out->drive = drive_letter(g_options.output_dir_full);
  return !(entry_exists(out->path) && !settle_existing(out->path, out->later_file));
}

// One attempt to make the file where choose_place put it: false when the
// disk is full or the file cannot be made (the run ends instead for a
// temporary copy or the first file, which have no other place).
bool try_create(NewOutputFile* out) {
  const bool fatal = out->in_place || out->number == 0;
  out->free = free_space(out->drive);
  if (out->free < MIN_FREE_SPACE) {
    char letter[2] = {out->drive, 0};
    show_message(MSG_DISK_FULL, MSG_LINE, letter);
    if (fatal) give_up();
    return false;
  }
  if (!(out->in_place && !out->later_file)) {
    show_message(out->number == 0 ? MSG_CREATING_ARCHIVE : MSG_CREATING_FRAGMENT, MSG_LINE, out->path);
  }
  // Created exclusively: a file or link planted under the name is never
  // written through.
  dos::Error created = out->in_place ? create_temp_file(g_options.work_dir_full, out->number, out->name,
                                                        out->path, sizeof out->path, &out->handle)
                                     : dos::create_new_file(out->path, 0, &out->handle);
  if (created != dos::DOS_OK) {
    show_message(MSG_CREATE_ERROR, MSG_LINE, out->path);
    if (fatal) give_up();
    return false;
  }
  return true;
}

// What the new file may take: /f, else for a rebuild in place the room the
// whole new archive has (computed once), else the free space.
std::uint32_t output_capacity(const NewOutputFile& out) {
  UpdateState& u = g_update;
  if (g_options.fragment_size != 0) return g_options.fragment_size < out.free ? g_options.fragment_size : out.free;
  if (!out.in_place) return out.free;
  if (!u.in_place_capacity_set) {
    std::uint64_t capacity = out.free;
    char archive_drive = drive_letter(g_options.archive_dir_full);
    if (archive_drive != out.drive) {
      // The new archive ends up on the archive's drive, in place of the old one.
      std::uint32_t old_length = 0;
      if (dos::seek_file(g_archive.file.handle, 0, dos::SEEK_FROM_END, &old_length) != dos::DOS_OK) fail_io();
      capacity = static_cast<std::uint64_t>(free_space(archive_drive)) + old_length;
    }
    u.in_place_capacity = capacity > UNSPLIT_LIMIT ? UNSPLIT_LIMIT : static_cast<std::uint32_t>(capacity);
    u.in_place_capacity_set = true;
  }
  return u.in_place_capacity;
}

}  // namespace

void create_archive_file() {
  reset_fragment_bell();
  ++g_output.fragment;
  NewOutputFile out = {};
  out.number = g_output.fragment;
  out.in_place = g_options.rewrite_in_place;
  out.later_file = g_output.first_fragment >= 0 && out.number > g_output.first_fragment;
  if (out.in_place) {
    std::snprintf(out.name, sizeof out.name, "ZOKT0000.%03d", (out.number % 1000 + 1000) % 1000);
  } else {
    fragment_file_name(g_options.archive_name, out.number, out.name);
  }
  refuse_fragment_past_limit(out.number);
  for (bool repeated = false;; repeated = true) {
    if (choose_place(&out, repeated) && try_create(&out)) break;
  }

  g_output.handle = out.handle;
  std::memcpy(g_output.name, out.name, sizeof out.name);
  static_assert(TEMP_PATH_SIZE >= sizeof out.path, "a temporary path is kept whole");
  if (out.in_place) std::memcpy(g_output.temp_paths[out.number], out.path, std::strlen(out.path) + 1);
  g_update.capacity = output_capacity(out);
  if (g_update.capacity < CATALOG_RESERVE) g_update.capacity = CATALOG_RESERVE;
  g_driver.disk_full_drive = out.drive;
}

namespace {

// A length of 0xFFFFFFFF may be a file of 4 GiB or more, which a record
// cannot hold: reported as a problem, true when it is one.
bool too_large_reported(const char* path) {
  dos::FindData dta{};
  bool too_large = dos::find_first(path, dos::ATTR_READ_ONLY, &dta) == dos::DOS_OK && dta.too_large;
  dos::find_close(&dta);
  if (too_large) {
    char text[MEMBER_PATH_SIZE + 80];
    std::snprintf(text, sizeof text, "Файл %s слишком велик для архива"_tr, path);
    note_problem();
    show_message(MSG_TEXT, MSG_LINE, text);
  }
  return too_large;
}

}  // namespace

void drop_unstorable_files() {
  char path[MEMBER_PATH_SIZE];
  // New files: the stored path must be readable back, the length must fit.
  FileEntry** link = &g_selection.new_files;
  while (*link != nullptr) {
    FileEntry* e = *link;
    member_path(e, path, sizeof path);
    bool drop = false;
    if (std::strlen(path) > MAX_STORED_PATH) {
      show_message(MSG_BAD_NAME, MSG_LINE, path);
      drop = true;
    } else if (e->record.length == 0xFFFFFFFFu) {
      drop = too_large_reported(path);
    }
    if (drop) {
      *link = e->next;
      if (g_selection.grand_total >= e->record.length) g_selection.grand_total -= e->record.length;
      if (g_selection.new_count > 0) --g_selection.new_count;
      free_block(e);
    } else {
      link = &e->next;
    }
  }
  // Replacements go with the members they replace, in catalog order.
  FileEntry** repl = &g_selection.replacements;
  for (std::uint16_t i = 0; i < g_archive.file.catalog_count && *repl != nullptr; ++i) {
    FileEntry* member = &g_archive.file.catalog[i];
    if (!(member->flags & ENTRY_REPLACE)) continue;
    FileEntry* file = *repl;
    std::uint64_t end = static_cast<std::uint64_t>(file->record.piece_offset) + file->record.length;
    bool drop = false;
    if (end == 0xFFFFFFFFu) {
      member_path(file, path, sizeof path);
      drop = too_large_reported(path);
    }
    if (drop) {
      *repl = file->next;
      if (g_selection.grand_total >= file->record.length) g_selection.grand_total -= file->record.length;
      g_selection.grand_total += member->record.length;
      member->flags = 0;
      free_block(file);
    } else {
      repl = &file->next;
    }
  }
}

// Copies a whole open file (`length` bytes, from its start) into an open
// output file with the copy's progress line, and gives the output the
// input's date and time. Returns a TRANSFER_* result.
int copy_whole_file(const char* source, dos::Handle in, std::uint32_t length, dos::Handle out) {
  set_current_name(source, 0);
  ProgressState& p = g_console.progress;
  p.message = MSG_COPYING;
  p.item_total = length;
  p.item_done = 0;
  p.base = 0;
  p.grand_total = length;
  p.scale_item = 0;
  p.scale_total = 0;
  TransferEnd from{};
  from.file = in;
  from.count = length;
  from.limit = length;
  from.progress = report_progress;
  TransferEnd to{};
  to.file = out;
  to.limit = 0xFFFFFFFFu;
  int result = transfer(&from, &to);
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  if (result == TRANSFER_OK && (dos::get_file_time(in, &date, &time) != dos::DOS_OK ||
                                dos::set_file_time(out, date, time) != dos::DOS_OK))
    result = TRANSFER_IO_ERROR;
  return result;
}

// Opens a file for reading and learns its length; false on failure.
bool open_with_length(const char* path, dos::Handle* in_ret, std::uint32_t* length_ret) {
  if (dos::open_file(path, dos::OPEN_READ, in_ret) != dos::DOS_OK) return false;
  if (dos::seek_file(*in_ret, 0, dos::SEEK_FROM_END, length_ret) == dos::DOS_OK &&
      dos::seek_file(*in_ret, 0, dos::SEEK_FROM_START) == dos::DOS_OK)
    return true;
  (void)dos::close_file(*in_ret);
  return false;
}

// Whether the archive's drive has room for a copy of `bytes` beside the
// old archive.
bool archive_drive_has_room(std::uint32_t bytes) {
  char letter = drive_letter(g_options.archive_dir_full);
  std::uint32_t free_bytes = 0;
  if (letter < 'A' || letter > 'Z') return false;
  if (dos::get_free_space(static_cast<std::uint8_t>(letter - 'A' + 1), &free_bytes) != dos::DOS_OK)
    return false;
  return free_bytes / 2 > bytes;  // leave room for the file system's own needs
}

std::uint32_t file_length(const char* path) {
  dos::FindData dta{};
  std::uint32_t size = 0xFFFFFFFFu;
  if (dos::find_first(path, dos::ATTR_READ_ONLY | dos::ATTR_HIDDEN | dos::ATTR_SYSTEM, &dta) ==
      dos::DOS_OK)
    size = dta.size;
  dos::find_close(&dta);
  return size;
}

namespace {

// Copies this run's copy of fragment `n` into the archive's directory as a
// new temporary file of the run (created exclusively), which then stands
// for fragment `n`; the source goes. On failure the partial copy is
// removed and the run ends; the old archive is not touched.
void bring_beside_archive(int n) {
  char* source = g_output.temp_paths[n];
  char* copy = g_output.temp_paths[TEMP_FILES_MAX];
  dos::Handle in = 0;
  std::uint32_t length = 0;
  if (!open_with_length(source, &in, &length)) fail_io();
  if (!archive_drive_has_room(length)) {
    (void)dos::close_file(in);
    g_driver.disk_full_drive = drive_letter(g_options.archive_dir_full);
    fail_disk_full();
  }
  char name[13];
  dos::Handle out = 0;
  if (create_temp_file(g_options.archive_dir_full, n, name, copy, TEMP_PATH_SIZE, &out) != dos::DOS_OK) {
    copy[0] = 0;
    (void)dos::close_file(in);
    show_message(MSG_CREATE_ERROR, MSG_LINE, g_options.archive_dir_full);
    give_up();
  }
  g_break_deferred = false;
  dos::BreakHandler before = dos::set_break_handler(defer_break);
  int result = copy_whole_file(source, in, length, out);
  if (dos::close_file(out) != dos::DOS_OK && result == TRANSFER_OK) result = TRANSFER_IO_ERROR;
  (void)dos::close_file(in);
  dos::set_break_handler(before);
  if (result == TRANSFER_NO_MEMORY) fail_memory();
  if (result == TRANSFER_DISK_FULL) {
    g_driver.disk_full_drive = drive_letter(g_options.archive_dir_full);
    fail_disk_full();
  }
  if (result != TRANSFER_OK) fail_io();
  if (g_break_deferred) {
    g_break_deferred = false;
    on_ctrl_break();
  }
  remove_file(source);
  std::memcpy(source, copy, TEMP_PATH_SIZE);
  copy[0] = 0;
}

// The archive cannot be replaced: DOS refuses to delete a read-only file.
[[noreturn]] void refuse_read_only(const char* path) {
  show_message(MSG_CREATE_ERROR, MSG_LINE, path);
  give_up();
}

// Puts the copy of fragment `n` under the archive's name for it: one
// rename over the old file, so that there is never a moment without one.
// Returns the DOS error.
dos::Error move_into_place(int n) {
  char name[13];
  char target[MEMBER_PATH_SIZE];
  fragment_file_name(g_options.archive_name, n, name);
  join(target, sizeof target, g_options.archive_dir_full, name);
  dos::Error error = entry_exists(target) ? dos::replace_file(g_output.temp_paths[n], target)
                                          : dos::rename_file(g_output.temp_paths[n], target);
  if (error == dos::DOS_EACCESS) refuse_read_only(target);
  if (error == dos::DOS_OK) g_output.temp_paths[n][0] = 0;
  return error;
}

}  // namespace

void check_archive_replaceable() {
  if (!g_options.rewrite_in_place) return;
  char path[MEMBER_PATH_SIZE];
  join(path, sizeof path, g_options.archive_dir_full, g_options.archive_name);
  std::uint8_t attributes = 0;
  if (dos::get_attributes(path, &attributes) == dos::DOS_OK && (attributes & dos::ATTR_READ_ONLY)) refuse_read_only(path);
}

void put_new_archive_in_place() {
  if (!g_options.rewrite_in_place) return;
  // The copies are complete now: what is left of them goes only once each
  // is in place (see finish_run).
  g_output.name[0] = 0;
  const int first = g_output.first_fragment;
  const int last = g_output.fragment;
  bool same_drive = drive_letter(g_options.work_dir_full) == drive_letter(g_options.archive_dir_full);
  if (!same_drive && first == last) {
    // One copy on another drive: copied beside the old archive first, so a
    // failure while copying leaves the old archive as it was.
    bring_beside_archive(first);
    g_options.work_dir_full = g_options.archive_dir_full;
    same_drive = true;
  }
  if (same_drive) {
    g_break_deferred = false;
    dos::BreakHandler previous = dos::set_break_handler(defer_break);
    close_archive();
    for (int n = first; n <= last; ++n) {
      dos::Error error = move_into_place(n);
      if (error == dos::DOS_ENOT_SAME_DEVICE) {
        // One drive letter over two host file systems: no rename reaches.
        bring_beside_archive(n);
        error = move_into_place(n);
      }
      if (error != dos::DOS_OK) fail_io();
    }
    dos::set_break_handler(previous);
    if (g_break_deferred) {
      g_break_deferred = false;
      on_ctrl_break();
    }
    return;
  }

  close_archive();
  g_options.rewrite_in_place = false;
  g_output.fragment = static_cast<std::int16_t>(first - 1);
  for (int n = first; n <= last; ++n) {
    char* source = g_output.temp_paths[n];
    dos::Handle in = 0;
    std::uint32_t length = 0;
    if (!open_with_length(source, &in, &length)) fail_io();
    create_archive_file();
    int result = copy_whole_file(source, in, length, g_output.handle);
    (void)dos::close_file(in);
    if (result == TRANSFER_NO_MEMORY) fail_memory();
    if (result == TRANSFER_DISK_FULL) fail_disk_full();
    if (result != TRANSFER_OK) fail_io();
    dos::Handle out = g_output.handle;
    g_output.handle = 0;
    if (dos::close_file(out) != dos::DOS_OK) fail_io();
    g_output.name[0] = 0;
    remove_file(source);
    source[0] = 0;
  }
}

void delete_moved_files() {
  UpdateState& u = g_update;
  if (!command_has(g_driver.command, COMMAND_DELETES_FILES)) return;
  show_message(MSG_DELETED_COUNT, MSG_LINE, static_cast<unsigned>(g_driver.processed));
  char path[MEMBER_PATH_SIZE];
  while (u.moved != nullptr) {
    FileEntry* e = u.moved;
    u.moved = e->next;
    member_path(e, path, sizeof path);
    remove_file(path);
    free_block(e);
  }
  u.moved_tail = nullptr;
}

}  // namespace zok
