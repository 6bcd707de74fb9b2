// update_archive: the old-member loop, the new-files loop and the
// accounting of what the output really holds.
#include "zok/update.h"

#include <cstdio>
#include <cstring>

#include "dos/file.h"
#include "zok/archive_open.h"
#include "zok/cmdline.h"
#include "zok/fragment_end.h"
#include "zok/update_file.h"
#include "zok/blocks.h"
#include "zok/commands.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/parallel_blocks.h"
#include "zok/parallel_extract.h"
#include "zok/run_state.h"
#include "zok/select.h"

namespace zok {

UpdateState g_update;

namespace {

constexpr std::uint8_t STORED_METHOD_NUMBER = 4;

// Where the loop leaves a fragment.
enum LoopEnd { LOOP_DONE, LOOP_FRAGMENT_END };

std::uint64_t block_size() { return g_options.block_size; }

// The first record of the old block being read, when its reading began at
// the block's start (its decoding may have been done ahead); null when the
// reading resumed inside a block.
const FileEntry* g_old_first;

// A TRANSFER_* failure ends the run; 0 and 3 come back to the caller.
int check_result(int result) {
  switch (result) {
    case TRANSFER_OK:
    case TRANSFER_LIMIT:
      return result;
    case TRANSFER_IO_ERROR:
      fail_io();
    case TRANSFER_NO_MEMORY:
      fail_memory();
    case TRANSFER_SOURCE_ENDED:
      fail_format();
    default:
      fail_disk_full();
  }
}

void set_progress(std::uint16_t message, std::uint32_t item_total, std::uint32_t scale_item,
                  std::uint32_t scale_total) {
  ProgressState& p = g_console.progress;
  p.message = message;
  p.item_total = item_total;
  p.item_done = 0;
  p.scale_item = scale_item;
  p.scale_total = scale_total;
}

// copy_through with the progress of a copy (w given) or a skip (w null).
int move_old_data(BlockStream* w, std::uint32_t count) {
  UpdateState& u = g_update;
  g_console.current_name[0] = 0;
  if (w != nullptr) {
    set_progress(MSG_COPY_SKIP, count, 0, 0);
  } else {
    set_progress(MSG_COPY_SKIP, count, 1, 0);  // skipping does not move the total
  }
  if (!u.r.open && g_old_first != nullptr) adopt_decoded_block(&u.r, g_old_first);
  int result = check_result(copy_through(&u.r, w, count));
  if (w != nullptr) g_console.progress.base += count;
  return result;
}

void start_output_block() {
  UpdateState& u = g_update;
  BlockStream& w = u.w;
  w.limit = w.limit > w.stored ? w.limit - w.stored : 0;
  w.sum = 0;
  w.stored = 0;
  w.uncompressed = 0;
  w.input_total = 0;
  u.block_start = w.position;
  u.kept_count = 0;
  u.block_members = 0;
  u.last_input_total = 0;
  w.cipher = g_options.new_key;
}

// Gives the last new record the block's stored length and sum.
void mark_block_end() {
  UpdateState& u = g_update;
  if (u.new_tail == nullptr) return;
  u.new_tail->record.flags |= RECORD_LAST_IN_BLOCK;
  u.new_tail->record.block_stored = u.w.stored;
  u.new_tail->record.block_sum = u.w.sum;
}

void close_and_mark() {
  account_written();
  mark_block_end();
  g_update.new_block = true;
  g_update.close_now = false;
}

bool output_full() {
  const UpdateState& u = g_update;
  return u.w.stored >= u.w.limit;
}

bool record_cap_reached() {
  return g_options.archive_state != ARCHIVE_FRAGMENT && g_update.file_members >= MAX_FRAGMENT_RECORDS;
}

// Sums the rest of the old block's stored bytes and compares the block
// sum; a mismatch is reported with a pause at which the run may end.
void check_old_block(const FileEntry* e) {
  UpdateState& u = g_update;
  BlockStream& r = u.r;
  if (!u.raw_copied) {
    if (u.pending_skip != 0) (void)move_old_data(nullptr, u.pending_skip);
    u.pending_skip = 0;
    if (r.stored > 0) {
      set_progress(MSG_COPY_SKIP, r.stored, 1, 0);
      int result = sum_rest_of_block(&r);
      if (result == TRANSFER_IO_ERROR) fail_io();
      if (result == TRANSFER_NO_MEMORY) fail_memory();
    }
  }
  if (r.sum != e->record.block_sum) {
    show_message(MSG_BAD_SUM, MSG_LINE);
    bool was_aborted = g_driver.aborted;
    g_driver.aborted = true;  // ending at the pause removes the unfinished output
    (void)count_lines(25);
    g_driver.aborted = was_aborted;
  }
  u.raw_copied = false;
}

// Copies the whole old block of `e` as stored bytes.
void raw_copy_block(const FileEntry* e) {
  UpdateState& u = g_update;
  BlockStream& r = u.r;
  BlockStream& w = u.w;
  std::uint32_t stored = e->record.block_stored;
  if (dos::seek_file(r.file, r.position, dos::SEEK_FROM_START) != dos::DOS_OK) fail_io();
  TransferEnd source{};
  source.file = r.file;
  source.count = stored;
  source.limit = stored;
  source.summing = 1;
  source.cipher = r.enciphered ? &r.cipher : nullptr;
  source.progress = report_progress;
  TransferEnd destination{};
  destination.file = w.file;
  destination.limit = 0xFFFFFFFFu;
  destination.summing = 1;
  destination.cipher = w.enciphered ? &w.cipher : nullptr;
  g_console.current_name[0] = 0;
  set_progress(MSG_COPY_SKIP, stored, stored, u.pending_copy);
  (void)check_result(transfer(&source, &destination));
  g_console.progress.base += u.pending_copy;
  w.stored = stored;
  w.position += stored;
  w.uncompressed = u.pending_copy;
  w.input_total = u.pending_copy;
  r.sum = source.sum;
  r.stored = 0;
  w.sum = destination.sum;
  u.pending_copy = 0;
  u.raw_copied = true;
  u.close_now = true;
}

void visit() {
  ++g_update.unaccounted;
  if (g_update.new_block) start_output_block();
}

// The first member of an old block: reading starts at the block.
void enter_old_block(const FileEntry* first) {
  UpdateState& u = g_update;
  const CatalogRecord& rec = first->record;
  g_old_first = first;
  u.r.position = rec.block_offset;
  u.r.stored = rec.block_stored;
  u.r.sum = 0;
  u.r.cipher = g_options.old_key;
  u.pending_skip = 0;
  u.pending_copy = 0;
}

// A member replaced (by the next replacement) or deleted: the kept data
// before it goes out first, its own data is to be skipped. False when the
// output file is full.
bool replace_or_delete(FileEntry* e, FileEntry*& repl_head) {
  UpdateState& u = g_update;
  if (u.pending_copy != 0) {
    if (move_old_data(&u.w, u.pending_copy) == TRANSFER_LIMIT) return false;
    u.pending_copy = 0;
  }
  if (e->flags & ENTRY_REPLACE) {
    FileEntry* n = repl_head;
    n->directory = e->directory;
    repl_head = n->next;
    g_console.progress.message = MSG_REPLACING;
    if (check_result(pack_member(&u.w, n)) == TRANSFER_LIMIT) return false;
  } else {
    show_message(MSG_DELETING, MSG_LINE, e->directory, e->name);
  }
  u.pending_skip += e->record.length;
  return true;
}

// A kept member: the dropped data before it is skipped, its own is to be
// moved.
void keep_member(const FileEntry* e) {
  UpdateState& u = g_update;
  if (u.pending_skip != 0) {
    (void)move_old_data(nullptr, u.pending_skip);
    u.pending_skip = 0;
  }
  u.pending_copy += e->record.length;
  ++u.kept_count;
}

// The kept data so far: an old block that may stay a block of its own is
// copied raw; at the block's end, or when enough has gathered, it is moved
// into the output block. False when the output file is full.
bool move_kept_data(FileEntry* e, bool last_in_block) {
  UpdateState& u = g_update;
  const BlockStream& w = u.w;
  if (last_in_block && !u.r.open && !w.open && u.pending_skip == 0 &&
      u.old_method_number == g_options.method_number && e->record.block_stored <= w.limit &&
      (u.pending_copy >= block_size() / 2 || (e->next == nullptr && g_selection.new_files == nullptr))) {
    raw_copy_block(e);
  } else if (last_in_block ||
             static_cast<std::uint64_t>(w.uncompressed) + u.pending_copy > 2 * block_size()) {
    if (u.pending_copy != 0 && move_old_data(&u.w, u.pending_copy) == TRANSFER_LIMIT) {
      u.pending_copy = 0;
      return false;
    }
    u.pending_copy = 0;
  }
  return true;
}

// After a member: the old block checked and closed at its end, the output
// block closed once it is large enough. False when the output file is full.
bool end_member(FileEntry* e) {
  UpdateState& u = g_update;
  const bool last_in_block = (e->record.flags & RECORD_LAST_IN_BLOCK) != 0;
  if (!move_kept_data(e, last_in_block)) return false;
  if (last_in_block) {
    if (u.raw_copied || u.kept_count != 0) check_old_block(e);
    (void)close_block(&u.r);
    pass_decoded_block(g_old_first);
    g_old_first = nullptr;
  }
  const std::uint64_t threshold = last_in_block ? block_size() / 2 : 2 * block_size();
  if (u.block_members != 0 && u.w.uncompressed >= threshold) {
    int closed = check_result(close_block(&u.w));
    u.close_now = true;
    if (closed == TRANSFER_LIMIT) return false;
  }
  if (u.close_now) close_and_mark();
  return true;
}

LoopEnd old_member_loop(FileEntry*& repl_head) {
  UpdateState& u = g_update;
  for (FileEntry* e = u.acc_old; e != nullptr; e = e->next) {
    if (output_full()) return LOOP_FRAGMENT_END;
    if (!(e->flags & ENTRY_SELECTED) && record_cap_reached()) return LOOP_FRAGMENT_END;
    // A replacement that could not be stored leaves its member as it is.
    if ((e->flags & ENTRY_REPLACE) && repl_head == nullptr) e->flags = 0;
    visit();
    if (e->record.flags & RECORD_FIRST_IN_BLOCK) enter_old_block(e);
    if (e->flags & (ENTRY_REPLACE | ENTRY_SELECTED)) {
      if (!replace_or_delete(e, repl_head)) return LOOP_FRAGMENT_END;
    } else {
      keep_member(e);
    }
    if (!(e->flags & ENTRY_SELECTED)) {
      ++u.block_members;
      ++u.file_members;
      account_written();
      u.new_block = false;
    }
    if (!end_member(e)) return LOOP_FRAGMENT_END;
  }
  return LOOP_DONE;
}

LoopEnd new_files_loop() {
  UpdateState& u = g_update;
  BlockStream& w = u.w;
  // No new file has been visited in this file yet: the list's head is the
  // first one not fully recorded.
  FileEntry* next = nullptr;
  for (FileEntry* n = g_selection.new_files; n != nullptr; n = next) {
    if (output_full() || record_cap_reached()) return LOOP_FRAGMENT_END;
    visit();
    next = n->next;  // accounting may free n
    g_console.progress.message = MSG_ADDING;
    adopt_prepared_block(&w, n);
    int packed = check_result(pack_member(&w, n));
    ++u.block_members;
    ++u.file_members;
    account_written();
    u.new_block = false;
    if (w.uncompressed >= block_size() || packed == TRANSFER_LIMIT) {
      int closed = check_result(close_block(&w));
      close_and_mark();
      if (closed == TRANSFER_LIMIT || packed == TRANSFER_LIMIT) return LOOP_FRAGMENT_END;
    }
  }
  drop_prepared_blocks();
  return LOOP_DONE;
}

// The output an old block's decoding gives the loop: the whole block when
// it is rebuilt (its dropped bytes are read past, then its sum is checked),
// 0 when it is likely copied raw (as move_kept_data decides) or not read
// at all. A wrong guess costs only time: the loop adopts a block it reads
// and passes one it copies.
std::uint64_t old_block_length(const FileEntry* first) {
  std::uint64_t total = 0;
  bool changed = false, kept = false;
  const FileEntry* e = first;
  for (; e != nullptr; e = e->next) {
    if (e != first && (e->record.flags & RECORD_FIRST_IN_BLOCK)) break;
    total += e->record.length;
    if (e->flags & (ENTRY_REPLACE | ENTRY_SELECTED)) {
      changed = true;
    } else {
      kept = true;
    }
  }
  if (!kept) return 0;
  if (changed || g_update.old_method_number != g_options.method_number) return total;
  const bool raw = total >= block_size() / 2 || (e == nullptr && g_selection.new_files == nullptr);
  return raw ? 0 : total;
}

void fragment_end() {
  UpdateState& u = g_update;
  drop_prepared_blocks();
  (void)check_result(close_block(&u.w));
  account_written();
  (void)close_block(&u.r);
  drop_decoded_blocks();
  if (u.block_members != 0) mark_block_end();
  std::uint32_t unrepresented =
      u.w.uncompressed > u.w.input_total ? u.w.uncompressed - u.w.input_total : 0;
  g_console.progress.base = g_console.progress.base > unrepresented ? g_console.progress.base - unrepresented : 0;
  end_fragment();
  u.w.stored = 0;
  u.unaccounted = 0;
  u.new_block = true;
}

// Old entries visited but not yet recorded in this fragment lie between the
// accounting head and the loop; with a fresh file they are visited again.
void start_fragment_pass() {
  UpdateState& u = g_update;
  u.r.position = u.resume_offset;
  u.r.stored = u.resume_stored;
  u.r.sum = 0;
  u.r.cipher = g_options.old_key;
  u.pending_skip = u.resume_handled;
  u.pending_copy = 0;
  u.new_block = true;
  u.close_now = false;
  u.raw_copied = false;
  u.unaccounted = 0;
  u.file_members = 0;
  u.current = nullptr;
  u.current_complete = false;
  u.have_previous = false;
  u.previous_dir = nullptr;
  u.new_tail = nullptr;
  g_old_first = nullptr;
  if (dos::seek_file(g_output.handle, DATA_START, dos::SEEK_FROM_START) != dos::DOS_OK) fail_io();
}

}  // namespace

bool update_has_more() {
  return g_update.acc_old != nullptr || g_selection.new_files != nullptr;
}

namespace {

// Sets up the writing of the new archive (w) and the reading of the old
// one (r), which starts at the first old block.
void open_streams(UpdateState* update) {
  UpdateState& u = *update;
  const bool exists = g_options.archive_state != ARCHIVE_NEW;
  u.old_method_number = exists ? static_cast<std::uint8_t>(g_archive.file.header.options & 0x0F) : 0;
  BlockStream& w = u.w;
  w.method = g_options.compressor_method;
  w.enciphered = g_options.new_password_given ? 1 : 0;
  w.file = g_output.handle;
  w.position = DATA_START;
  w.progress = report_progress;
  w.limit = g_options.archive_state == ARCHIVE_FRAGMENT ? UNSPLIT_LIMIT : u.capacity - CATALOG_RESERVE;
  // A live compressor searches on every core, reading ahead of the
  // members; where the output is cut into fragments (/f, or an archive of
  // fragments) it stays in step with them, so that every cut falls where
  // it always fell.
  w.threads = g_options.fragment_size != 0 || g_options.archive_state == ARCHIVE_FRAGMENT
                  ? 1
                  : static_cast<std::uint8_t>(std::min(worker_thread_count(), 255u));
  BlockStream& r = u.r;
  r.method = u.old_method_number == STORED_METHOD_NUMBER ? CODEC_METHOD_STORED : 0;
  r.enciphered = exists && (g_archive.file.header.flags & HEADER_ENCIPHERED) ? 1 : 0;
  r.file = g_archive.file.handle;
  r.progress = report_progress;
  u.acc_old = exists ? g_archive.file.catalog : nullptr;
  if (u.acc_old != nullptr && (u.acc_old->record.flags & RECORD_FIRST_IN_BLOCK)) {
    u.resume_offset = u.acc_old->record.block_offset;
    u.resume_stored = u.acc_old->record.block_stored;
  }
}

}  // namespace

void update_archive() {
  UpdateState& u = g_update;
  std::memset(&u, 0, sizeof u);

  if (command_has(g_driver.command, COMMAND_DELETES_MEMBERS)) {
    g_selection.grand_total = 0;
    select_members();
    report_unmatched_names();
    // Nothing to delete: the archive stays exactly as it is.
    if (g_selection.new_count == 0) return;
    g_selection.grand_total = progress_total(g_archive.file.total_uncompressed - g_selection.grand_total);
  } else if (command_has(g_driver.command, COMMAND_REWRITES_ALL)) {
    g_selection.grand_total = progress_total(g_archive.file.total_uncompressed);
  }
  drop_unstorable_files();
  // The progress line's overall share is taken over these bytes.
  g_console.progress.grand_total = g_selection.grand_total;

  check_archive_replaceable();
  if (g_options.archive_state == ARCHIVE_EXISTS) show_message(MSG_UPDATING_ARCHIVE, MSG_LINE);
  if (g_options.archive_state == ARCHIVE_FRAGMENT) show_message(MSG_UPDATING_FRAGMENT, MSG_LINE);

  create_archive_file();
  g_output.first_fragment = g_output.fragment;

  open_streams(&u);
  BlockStream& w = u.w;

  do {
    w.file = g_output.handle;
    start_fragment_pass();
    FileEntry* repl_head = g_selection.replacements;
    if (u.acc_old != nullptr) plan_blocks_from(u.acc_old, old_block_length);
    bool full = u.acc_old != nullptr && old_member_loop(repl_head) == LOOP_FRAGMENT_END;
    if (!full) {
      drop_decoded_blocks();  // every old block has ended: its memory goes to the new files
      (void)new_files_loop();
    }
    fragment_end();
  } while (update_has_more());

  put_new_archive_in_place();
  delete_moved_files();
}

void set_current_name(const char* path, std::uint32_t piece_offset) {
  char text[MEMBER_PATH_SIZE + 16];
  if (piece_offset != 0) {
    if (std::snprintf(text, sizeof text, "%s(%ld)", path, static_cast<long>(piece_offset)) < 0) text[0] = 0;
  } else if (std::snprintf(text, sizeof text, "%s", path) < 0) {
    text[0] = 0;
  }
  // The progress line itself shows the tail of a name too long for it.
  static_assert(sizeof g_console.current_name >= sizeof text, "the field holds any member path");
  std::memcpy(g_console.current_name, text, std::strlen(text) + 1);
}

int pack_member(BlockStream* w, FileEntry* entry) {
  char path[MEMBER_PATH_SIZE];
  member_path(entry, path, sizeof path);
  dos::Handle file = 0;
  if (dos::open_file(path, dos::OPEN_READ, &file) != dos::DOS_OK) {
    show_message(MSG_NOT_FOUND, MSG_LINE, path);
    g_driver.aborted = true;
    end_run_early();
  }
  set_current_name(path, entry->record.piece_offset);
  if (dos::seek_file(file, entry->record.piece_offset, dos::SEEK_FROM_START) != dos::DOS_OK) {
    (void)dos::close_file(file);
    fail_io();
  }
  std::uint32_t length = entry->record.length;
  set_progress(g_console.progress.message, length, 0, 0);
  int result = pack_file(w, file, length);
  (void)dos::close_file(file);
  if (result == TRANSFER_SOURCE_FAILED || result == TRANSFER_SOURCE_ENDED) {
    // The file, not the archive, is at fault: it could not be read, or it
    // grew shorter while it was being added.
    show_message(MSG_FILE_ERROR, MSG_LINE, path);
    if (result == TRANSFER_SOURCE_FAILED) fail_io();
    g_driver.aborted = true;
    end_run_early();
  }
  if (result == TRANSFER_OK) g_console.progress.base += length;
  show_message(g_console.progress.message, MSG_LINE, g_console.current_name);
  return result;
}

namespace {

void append_record(FileEntry* record) {
  UpdateState& u = g_update;
  if (u.new_tail == nullptr) {
    g_output.catalog = record;
  } else {
    u.new_tail->next = record;
  }
  u.new_tail = record;
}

// The catalog space a record will take, as the write limit counts it.
std::uint32_t catalog_estimate(const FileEntry* source) {
  const UpdateState& u = g_update;
  std::uint32_t estimate = static_cast<std::uint32_t>(std::strlen(source->name)) + 21;
  const char* dir = source->directory != nullptr ? source->directory : "";
  if (dir[0] == 0) return estimate;
  if (u.have_previous && u.previous_dir == dir) return estimate + 2;
  return estimate + static_cast<std::uint32_t>(std::strlen(dir));
}

void start_record(const FileEntry* source, bool from_disk) {
  UpdateState& u = g_update;
  FileEntry* record = static_cast<FileEntry*>(alloc_zeroed(sizeof(FileEntry)));
  *record = *source;
  record->flags = 0;
  record->next = nullptr;
  record->record.length = 0;
  record->record.block_stored = 0;
  record->record.block_offset = 0;
  record->record.block_sum = 0;
  record->record.flags = RECORD_CONTINUED;
  std::uint32_t estimate = catalog_estimate(source);
  u.w.limit = u.w.limit > estimate ? u.w.limit - estimate : 0;
  u.have_previous = true;
  u.previous_dir = source->directory;
  append_record(record);
  if (from_disk && source->record.piece_offset == 0) ++g_driver.processed;
  u.current = record;
  u.current_complete = false;
}

// A disk file whose data is all recorded: freed, or kept for M's deletion.
void retire_disk_file(FileEntry* file) {
  UpdateState& u = g_update;
  if (command_has(g_driver.command, COMMAND_DELETES_FILES)) {
    file->next = nullptr;
    if (u.moved_tail == nullptr) {
      u.moved = file;
    } else {
      u.moved_tail->next = file;
    }
    u.moved_tail = file;
  } else {
    free_block(file);
  }
}

// An old member reached by the accounting that starts a block: the next
// fragment resumes there. Once written data covers it, it no longer
// starts the block for the rest of the walk.
void note_resume_point(FileEntry* old, std::uint32_t written) {
  UpdateState& u = g_update;
  if (!(old->record.flags & RECORD_FIRST_IN_BLOCK)) return;
  u.resume_offset = old->record.block_offset;
  u.resume_stored = old->record.block_stored;
  u.resume_handled = 0;
  if (written != 0) old->record.flags &= static_cast<std::uint16_t>(~RECORD_FIRST_IN_BLOCK);
}

// A deleted member: counted as handled and passed.
void pass_deleted(FileEntry* old) {
  UpdateState& u = g_update;
  ++g_driver.processed;
  u.resume_handled += old->record.length;
  u.acc_old = old->next;
  --u.unaccounted;
}

// The record written data goes to (a new one when the last is complete),
// marked first in its block when the output block began with it.
FileEntry* record_for(const FileEntry* source, bool from_disk) {
  UpdateState& u = g_update;
  if (u.current == nullptr || u.current_complete) start_record(source, from_disk);
  FileEntry* record = u.current;
  if (u.block_start != 0) {
    record->record.flags |= RECORD_FIRST_IN_BLOCK;
    record->record.block_offset = u.block_start;
    u.block_start = 0;
  }
  return record;
}

// The whole of a source is written: its record is complete and the source
// leaves its list (an old member the walk, a disk file its list).
void finish_source(FileEntry* old, FileEntry* source, bool replacing, FileEntry* record) {
  UpdateState& u = g_update;
  record->record.length += source->record.length;
  if (!(source->record.flags & RECORD_CONTINUED)) {
    record->record.flags &= static_cast<std::uint16_t>(~RECORD_CONTINUED);
  }
  u.current_complete = true;
  --u.unaccounted;
  if (old != nullptr) {
    u.resume_handled += old->record.length;
    u.acc_old = old->next;
    if (replacing) {
      g_selection.replacements = source->next;
      retire_disk_file(source);
    }
  } else {
    g_selection.new_files = source->next;
    retire_disk_file(source);
  }
}

}  // namespace

void account_written() {
  UpdateState& u = g_update;
  std::uint32_t f = u.w.input_total - u.last_input_total;
  u.last_input_total = u.w.input_total;
  while (u.unaccounted > 0) {
    FileEntry* old = u.acc_old;
    bool replacing = false;
    if (old != nullptr) {
      note_resume_point(old, f);
      if (old->flags & ENTRY_SELECTED) {
        pass_deleted(old);
        continue;
      }
      replacing = (old->flags & ENTRY_REPLACE) != 0;
    }
    FileEntry* source = old == nullptr ? g_selection.new_files : replacing ? g_selection.replacements : old;
    if (source == nullptr) break;  // nothing left to stand for the visit
    FileEntry* record = record_for(source, old == nullptr || replacing);
    if (f < source->record.length) {
      // Written only in part: the rest is accounted by a later call.
      source->record.piece_offset += f;
      source->record.length -= f;
      record->record.length += f;
      if (old != nullptr && !replacing) u.resume_handled += f;
      return;
    }
    f -= source->record.length;
    finish_source(old, source, replacing, record);
  }
}

}  // namespace zok
