// The archive update: A, F, U, M, D and Y write a new copy of the archive.
//
// The old catalog is walked in order; each member is copied, replaced by a
// file from disk or dropped, then the new files are appended. Everything is
// packed into blocks under the current method, block size and password:
//   - kept members of an old block that may stay a block of its own are
//     copied as stored bytes (deciphered and enciphered again on the way
//     when the password changes), never decoded;
//   - other kept data is decoded and compressed again into the output block;
//   - an old block whose kept data is small merges with what follows.
// The output is split into fragments when the write limit of a file is
// reached (fragment.h). account_written turns the input that the
// compressor's written output really covers into catalog records, so a
// file cut by a full fragment is recorded exactly as far as it was stored,
// and the next fragment resumes in the old catalog where accounting
// stopped.
//
// An existing archive is rebuilt as "ZOKTEMP.%03d" files in the work
// directory and put in place of the old one only once the whole new archive
// exists; until then the old archive is never written. After any fatal end
// or Ctrl-Break the run's end deletes the unfinished output file.
#pragma once
#include <cstdint>

#include "zok/archive/block_stream.h"
#include "zok/archive/format.h"
#include "zok/archive/fragment.h"

namespace zok {

// Room kept free in every output file for its catalog and header.
constexpr std::uint32_t CATALOG_RESERVE = 1536;
// An output file needs at least this much free space.
constexpr std::uint32_t MIN_FREE_SPACE = 10240;
// Write limit of a middle fragment, which is never split.
constexpr std::uint32_t UNSPLIT_LIMIT = 2147483647u;
// Most records one output file gets (the catalog's count is 16 bits).
constexpr std::uint32_t MAX_FRAGMENT_RECORDS = 65535;

// The working state of one update (one per run; see update.cpp).
struct UpdateState {
  BlockStream w;                 // output block
  BlockStream r;                 // old block being read
  std::uint32_t capacity;        // bytes the current output file may take
  std::uint32_t in_place_capacity;  // rewrite in place: computed once per run
  bool in_place_capacity_set;
  std::uint8_t old_method_number;   // m of the old header (0 for a new archive)

  // Accounting: the first entries whose data is not yet fully recorded.
  // acc_old walks the old catalog; the replacement and new-files lists are
  // consumed from their heads (g_selection.replacements, g_selection.new_files).
  FileEntry* acc_old;
  std::uint32_t unaccounted;     // visited entries not yet accounted
  std::uint32_t last_input_total;
  FileEntry* current;            // the new record being filled, or null
  bool current_complete;
  bool have_previous;            // a record was started in this file
  const char* previous_dir;      // its directory (for the catalog estimate)
  FileEntry* new_tail;           // last entry of g_output.catalog
  FileEntry* moved;              // M: files stored completely, to delete
  FileEntry* moved_tail;

  // Resume point: the old block in which the next fragment resumes.
  std::uint32_t resume_offset;
  std::uint32_t resume_stored;
  std::uint32_t resume_handled;  // its uncompressed bytes already handled

  // Block bookkeeping.
  bool new_block;
  bool close_now;
  bool raw_copied;
  std::uint32_t pending_skip;    // bytes of dropped/replaced members not yet skipped
  std::uint32_t pending_copy;    // bytes of kept members not yet moved
  std::uint16_t kept_count;      // members kept since the output block began
  std::uint16_t block_members;   // members counted into the output block
  std::uint32_t block_start;     // offset of the output block; 0 once recorded
  std::uint32_t file_members;    // members (not dropped) visited in this file
};

extern UpdateState g_update;

// Creates the next output file (temporary copy, archive or next fragment),
// asking for its directory and about an existing file as needed; sets
// g_output (handle, name, fragment), g_update.capacity and the drive letter
// for fail_disk_full. Ends the run when no file can be made.
void create_archive_file();

// Packs the file of `entry` (its piece from the piece offset, entry's
// length bytes) into `w`, showing g_console.progress.message (4 or 5, set by
// the caller) with its name. Returns a TRANSFER_* result. A file that
// cannot be opened ends the run (message 3).
[[nodiscard]] int pack_member(BlockStream* w, FileEntry* entry);

// Puts a path (with "(offset)" for a later piece) into g_console.current_name,
// its tail when it is too long.
void set_current_name(const char* path, std::uint32_t piece_offset);

// Records in g_output.catalog what w's compressor has consumed since the
// last call.
void account_written();

// Whether old members or new files remain unwritten.
[[nodiscard]] bool update_has_more();

}  // namespace zok
