#include "zok/extract.h"

#include <cstdio>
#include <cstring>

#include "dos/file.h"
#include "zok/archive_open.h"
#include "zok/cmdline.h"
#include "zok/commands.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/parallel_extract.h"
#include "zok/run_state.h"
#include "zok/select.h"

namespace zok {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The stored directory without a drive and leading separators.
const char* relative_part(const char* directory) {
  if (directory[0] != '\0' && directory[1] == ':') directory += 2;
  while (is_separator(*directory)) ++directory;
  return directory;
}

bool append(char* out, const char* text) {
  std::size_t used = std::strlen(out);
  std::size_t n = std::strlen(text);
  if (used + n + 1 > OUT_PATH_SIZE) return false;
  std::memcpy(out + used, text, n + 1);
  return true;
}

// A directory to put names behind: ends in "\" or ":" unless empty.
bool append_directory(char* out, const char* directory) {
  if (!append(out, directory)) return false;
  std::size_t n = std::strlen(out);
  if (n > 0 && !is_separator(out[n - 1]) && out[n - 1] != ':') return append(out, "\\");
  return true;
}

char drive_of(const char* path) {
  if (path != nullptr && path[0] != '\0' && path[1] == ':') {
    char c = path[0];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return static_cast<char>('A' + dos::get_current_drive());
}

struct DiskFile {
  bool exists;
  std::uint32_t size;
  std::uint16_t time, date;
};

DiskFile look_up(const char* path) {
  DiskFile f{};
  dos::FindData dta{};
  if (dos::find_first(path, dos::ATTR_READ_ONLY | dos::ATTR_HIDDEN | dos::ATTR_SYSTEM, &dta) ==
      dos::DOS_OK) {
    f.exists = true;
    f.size = dta.size;
    f.time = dta.time;
    f.date = dta.date;
  }
  dos::find_close(&dta);
  return f;
}

// Sets an open file's length to `length` (extending with zero bytes).
bool set_length(dos::Handle h, std::uint32_t length) {
  std::uint32_t written = 0;
  return dos::seek_file(h, length, dos::SEEK_FROM_START) == dos::DOS_OK &&
         dos::write_file(h, nullptr, 0, &written) == dos::DOS_OK;
}

// Sums the stored bytes of the block that reading has not reached yet and
// compares them with the block sum; message 38 and a forced pause when
// they differ.
void check_block_sum(BlockStream* r, const FileEntry* last) {
  // Raw stored bytes are not part of the total: the overall share stays.
  g_console.progress.message = MSG_COPY_SKIP;
  g_console.progress.item_total = r->stored;
  g_console.progress.item_done = 0;
  g_console.progress.scale_item = 1;
  g_console.progress.scale_total = 0;
  int result = sum_rest_of_block(r);
  g_console.progress.scale_item = 0;
  if (result == TRANSFER_IO_ERROR) fail_io();
  if (result == TRANSFER_NO_MEMORY) fail_memory();
  if (result != TRANSFER_OK || r->sum != last->record.block_sum) {
    show_message(MSG_BAD_SUM, MSG_LINE);
    bool was_aborted = g_driver.aborted;
    g_driver.aborted = true;
    (void)count_lines(25);
    g_driver.aborted = was_aborted;
  }
}

}  // namespace

bool member_path_is_safe(const char* directory, const char* name) {
  const char* p = relative_part(directory);
  while (*p != '\0') {
    const char* start = p;
    while (*p != '\0' && !is_separator(*p)) ++p;
    std::size_t n = static_cast<std::size_t>(p - start);
    if ((n == 1 && start[0] == '.') || (n == 2 && start[0] == '.' && start[1] == '.')) return false;
    for (const char* c = start; c < p; ++c)
      if (*c == ':') return false;
    while (is_separator(*p)) ++p;
  }
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (is_separator(*c) || *c == ':') return false;
  return true;
}

int make_directories(const char* path, bool announce) {
  char copy[OUT_PATH_SIZE];
  std::size_t n = std::strlen(path);
  if (n == 0 || n >= sizeof copy) return 1;
  std::memcpy(copy, path, n + 1);
  if (is_separator(copy[n - 1])) copy[--n] = '\0';
  if (n == 0) return 1;
  if (dos::make_directory(copy) == dos::DOS_OK) {
    if (announce) show_message(MSG_CREATING_DIR, MSG_LINE, copy);
    return 0;
  }
  char drive[3], directory[80], name[9], extension[5];
  if (split_path(copy, drive, directory, name, extension) != 0) return 1;
  char parent[OUT_PATH_SIZE];
  std::snprintf(parent, sizeof parent, "%s%s", drive, directory);
  if (parent[0] == '\0' || std::strlen(parent) >= n) return 1;
  if (make_directories(parent, false) != 0) return 1;
  if (dos::make_directory(copy) == dos::DOS_OK) {
    if (announce) show_message(MSG_CREATING_DIR, MSG_LINE, copy);
    return 0;
  }
  return 1;
}

namespace {

// The path of a member: output directory, the stored directory (with
// directories only, never leaving the output directory), the name; and
// the directory to create for it. False, with the reason shown, when it
// does not fit or names the archive being read (its members would go with
// it).
bool output_path(const FileEntry* entry, const char* output_dir, char* path, char* to_create) {
  path[0] = '\0';
  bool fits = output_dir == nullptr || append_directory(path, output_dir);
  if (command_has(g_driver.command, COMMAND_WITH_DIRECTORIES)) fits = fits && append(path, relative_part(entry->directory));
  std::memcpy(to_create, path, OUT_PATH_SIZE);
  fits = fits && append(path, entry->name);
  if (!fits) {
    show_message(MSG_BAD_NAME, MSG_LINE, entry->name);
    return false;
  }
  char canonical[dos::MAX_DOS_PATH * 2];
  if (canonical_path(path, canonical) == 0 && std::strcmp(canonical, g_archive.file.path) == 0) {
    show_message(MSG_CREATE_ERROR, MSG_LINE, path);
    return false;
  }
  return true;
}

// A first piece conflicts with any file of its name; a later piece with
// anything but the file its earlier pieces made (their length, its date
// and time).
bool conflicts(const CatalogRecord& rec, const DiskFile& disk) {
  if (rec.piece_offset == 0) return disk.exists;
  return !(disk.exists && disk.size == rec.piece_offset && disk.time == rec.time && disk.date == rec.date);
}

// Asks about a conflicting file (messages 17 or 29, 18, 19). True to write
// over it, false to look for another directory; З ends the run.
bool may_write_over(const char* path, const CatalogRecord& rec, const DiskFile& disk) {
  show_message(rec.piece_offset == 0 ? MSG_EXISTS : MSG_NO_FIRST_FRAGMENT, MSG_LINE, path);
  // The earlier pieces are missing: whatever the answer, the file cannot
  // come out whole.
  if (rec.piece_offset != 0) note_problem();
  if (g_answers.overwrite == FULL_NEVER) return false;
  if (g_answers.overwrite == FULL_ALWAYS) return true;
  if (rec.piece_offset == 0) {
    char file_time[32], member_time[32];
    format_datetime(file_time, disk.time, disk.date, " ");
    format_datetime(member_time, rec.time, rec.date, " ");
    show_message(MSG_DATETIME, MSG_LINE, file_time, member_time);
  }
  show_message(MSG_OVERWRITE, MSG_PROMPT);
  std::uint8_t answer = ask_answer(ANSWERS_FULL, MSG_EXPLAIN_FULL);
  g_answers.overwrite = answer;
  if (answer == FULL_QUIT) end_run_early();
  return answer != FULL_NO && answer != FULL_NEVER;
}

// Creates the member's file (its directory too when needed), or opens the
// file that holds the earlier pieces. False after message 15.
bool open_output(const char* path, const char* to_create, const CatalogRecord& rec, bool conflict,
                 bool later_piece, dos::Handle* file_ret) {
  dos::Error err;
  if (!later_piece) {
    // Written over in place, not deleted and made again: the file keeps
    // its host name, and no twin of the name can take its place between.
    if (conflict) (void)dos::set_attributes(path, 0);
    err = dos::create_file(path, rec.attributes, file_ret);
  } else {
    (void)dos::set_attributes(path, 0);
    err = dos::open_file(path, dos::OPEN_READ_WRITE, file_ret);
  }
  if (err != dos::DOS_OK) {
    (void)make_directories(to_create, true);
    err = dos::create_file(path, rec.attributes, file_ret);
    if (err != dos::DOS_OK) {
      show_message(MSG_CREATE_ERROR, MSG_LINE, path);
      return false;
    }
  }
  return true;
}

// Writes the piece into the open file and closes it; a TRANSFER_* result.
int write_piece(BlockStream* r, const CatalogRecord& rec, const char* path, dos::Handle file, bool later_piece) {
  // From here on an abort discards the unfinished output (finish_run).
  g_unfinished.handle = file;
  std::memcpy(g_unfinished.path, path, sizeof g_unfinished.path);
  g_unfinished.continues = later_piece;
  g_unfinished.keep = rec.piece_offset;
  g_unfinished.date = rec.date;
  g_unfinished.time = rec.time;
  if (!set_length(file, rec.piece_offset)) fail_io();

  std::snprintf(g_console.current_name, sizeof g_console.current_name, "%s", path);
  if (rec.piece_offset != 0) {
    std::size_t used = std::strlen(g_console.current_name);
    std::snprintf(g_console.current_name + used, sizeof g_console.current_name - used, "(%ld)",
                  static_cast<long>(rec.piece_offset));
  }
  g_console.progress.message = MSG_EXTRACTING;
  g_console.progress.name = g_console.current_name;
  g_console.progress.item_total = rec.length;
  g_console.progress.item_done = 0;

  int result = TRANSFER_IO_ERROR;
  if (dos::seek_file(file, rec.piece_offset, dos::SEEK_FROM_START) == dos::DOS_OK)
    result = unpack_to_file(r, file, rec.length);
  // Any other result ends the run, which discards the file.
  if (result != TRANSFER_OK && result != TRANSFER_SOURCE_ENDED) return result;
  (void)dos::set_file_time(file, rec.date, rec.time);
  g_unfinished.handle = 0;
  if (dos::close_file(file) != dos::DOS_OK && result == TRANSFER_OK) return TRANSFER_IO_ERROR;
  // Done, or damaged (that file is kept with what could be written).
  g_unfinished.path[0] = '\0';
  // The last piece of a split file gives it back its attributes (the
  // later pieces had to open it for writing).
  if (result == TRANSFER_OK && later_piece && !(rec.flags & RECORD_CONTINUED))
    (void)dos::set_attributes(path, rec.attributes);
  return result;
}

}  // namespace

namespace {

// The block being read; a run that ends inside it leaves its codec here
// for release_extraction.
BlockStream g_block;

}  // namespace

UnfinishedOutput g_unfinished;

void release_extraction() {
  abandon_block(&g_block);
  drop_decoded_blocks();
}

// The file an extraction was writing when the run was aborted: a new file
// goes, a file that held earlier pieces gets back exactly those.
void discard_unfinished_output() {
  if (g_unfinished.path[0] == '\0') return;
  dos::Handle h = g_unfinished.handle;
  g_unfinished.handle = 0;
  if (g_unfinished.continues) {
    if (h == 0 && dos::open_file(g_unfinished.path, dos::OPEN_READ_WRITE, &h) != dos::DOS_OK) h = 0;
    if (h != 0) {
      std::uint32_t written = 0;
      if (dos::seek_file(h, g_unfinished.keep, dos::SEEK_FROM_START) == dos::DOS_OK)
        (void)dos::write_file(h, nullptr, 0, &written);
      (void)dos::set_file_time(h, g_unfinished.date, g_unfinished.time);
      (void)dos::close_file(h);
    }
  } else {
    if (h != 0) (void)dos::close_file(h);
    remove_file(g_unfinished.path);  // cannot end the run again (the end has begun)
  }
  g_unfinished.path[0] = '\0';
}


int extract_member(BlockStream* r, const FileEntry* entry) {
  const char* output_dir = g_selection.base_dir;
  char saved_drive = g_driver.disk_full_drive;
  const CatalogRecord& rec = entry->record;
  // Every failure below goes back to the other-directory question.
  for (bool asking_again = false, repeating = false;; asking_again = true, repeating = true) {
    if (repeating) {
      if (ask_create_elsewhere(asking_again) == 1) return EXTRACT_SKIPPED;
      output_dir = g_answers.elsewhere_dir;
      g_driver.disk_full_drive = g_answers.elsewhere_drive;
    }
    char path[OUT_PATH_SIZE] = "";
    char to_create[OUT_PATH_SIZE];
    if (!output_path(entry, output_dir, path, to_create)) continue;
    DiskFile disk = look_up(path);
    bool conflict = conflicts(rec, disk);
    if (conflict && !may_write_over(path, rec, disk)) continue;
    bool later_piece = rec.piece_offset != 0 && disk.exists;
    dos::Handle file = 0;
    if (!open_output(path, to_create, rec, conflict, later_piece, &file)) continue;
    int result = write_piece(r, rec, path, file, later_piece);
    if (result != TRANSFER_OK && result != TRANSFER_SOURCE_ENDED) return result;
    g_driver.disk_full_drive = saved_drive;
    show_message(MSG_EXTRACTING, MSG_LINE, g_console.current_name);
    return result;
  }
}

namespace {

// Opens the reading of the block that begins with `first` (adopting what
// the workers decoded of it, if anything).
void start_block(BlockStream* r, FileEntry* first) {
  if (r->open) (void)close_block(r);
  const bool stored = (g_archive.file.header.options & 0x0F) == 4;
  *r = BlockStream{};
  r->file = g_archive.file.handle;
  r->method = static_cast<std::int16_t>(stored ? CODEC_METHOD_STORED : 0);
  r->enciphered = (g_archive.file.header.flags & HEADER_ENCIPHERED) != 0;
  r->mode = BLOCK_READING;
  r->position = first->record.block_offset;
  r->stored = first->record.block_stored;
  r->cipher = g_options.old_key;
  r->progress = report_progress;
  adopt_decoded_block(r, first);
}

// Reads past `count` bytes of the block that no selected member wants.
void skip_unwanted(BlockStream* r, std::uint32_t count) {
  if (count == 0) return;
  g_console.progress.message = MSG_COPY_SKIP;
  g_console.progress.item_total = count;
  g_console.progress.item_done = 0;
  g_console.progress.scale_item = 1;
  g_console.progress.scale_total = 0;
  (void)copy_through(r, nullptr, count);
  g_console.progress.scale_item = 0;
}

// Extracts one selected member, first reading past the *pending_skip bytes
// before it; a member whose path is refused is named and skipped (its
// bytes join the skip).
int take_member(BlockStream* r, FileEntry* e, std::uint32_t* pending_skip) {
  if (!member_path_is_safe(e->directory, e->name)) {
    // Refused: its data is dropped with the next skip.
    char shown[OUT_PATH_SIZE];
    std::snprintf(shown, sizeof shown, "%s%s", e->directory, e->name);
    show_message(MSG_BAD_NAME, MSG_LINE, shown);
    return EXTRACT_SKIPPED;
  }
  skip_unwanted(r, *pending_skip);
  *pending_skip = 0;
  return extract_member(r, e);
}

// Counts an extracted member, or ends the run as its result says. True
// when the member's bytes are still to be read past (it was skipped).
bool account_member(int result, const FileEntry* e) {
  switch (result) {
    case TRANSFER_OK:
      if (e->record.piece_offset == 0) ++g_driver.processed;
      return false;
    case TRANSFER_IO_ERROR: fail_io();
    case TRANSFER_NO_MEMORY: fail_memory();
    case TRANSFER_SOURCE_ENDED:
      show_message(MSG_FILE_ERROR, MSG_LINE, g_console.current_name);
      // The file is damaged: the run ends, and its status says so.
      g_driver.exit_status = EXIT_EARLY;
      finish_run();
    case TRANSFER_DISK_FULL: fail_disk_full();
    case EXTRACT_SKIPPED: return true;
    default: fail_format();
  }
}

// The selected members of the open archive file, block by block.
void extract_fragment() {
  // The progress total is this fragment's selected bytes.
  g_selection.grand_total = 0;
  select_members();
  plan_block_decoding();
  g_console.progress.grand_total = g_selection.grand_total;
  g_console.progress.base = 0;
  BlockStream& r = g_block;
  r = BlockStream{};
  std::uint32_t pending_skip = 0;  // bytes before the next wanted member
  bool block_gave_data = false;
  for (FileEntry* e = g_archive.file.catalog; e != nullptr; e = e->next) {
    if (e->record.flags & RECORD_FIRST_IN_BLOCK) {
      start_block(&r, e);
      pending_skip = 0;
      block_gave_data = false;
    }
    if (e->flags & ENTRY_SELECTED) {
      if (account_member(take_member(&r, e, &pending_skip), e)) pending_skip += e->record.length;
      g_console.progress.base += e->record.length;
      block_gave_data = true;
    } else {
      pending_skip += e->record.length;
    }
    if (e->record.flags & RECORD_LAST_IN_BLOCK) {
      if (block_gave_data) check_block_sum(&r, e);
      if (r.open) (void)close_block(&r);
    }
  }
  if (r.open) (void)close_block(&r);
  drop_decoded_blocks();
}

}  // namespace

void extract_members() {
  g_driver.disk_full_drive = drive_of(g_selection.base_dir);
  do {
    extract_fragment();
  } while (open_archive() == OPEN_OK);
  report_unmatched_names();
}

}  // namespace zok
