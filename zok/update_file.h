// The files of an update: creating each output file, checking the disk
// files before any is stored, putting a rebuilt archive in place of the
// old one, and M's deletion of the stored files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/file.h"
#include "zok/archive/format.h"

namespace zok {

// Room for a directory (as typed or full) plus a stored path.
constexpr std::size_t MEMBER_PATH_SIZE = 260;

constexpr std::size_t TEMP_FILES_MAX = 1000;  // fragment numbers 0-999
// As long as any path the update builds, so a temporary file's path is
// never cut and its clean-up never names another file.
constexpr std::size_t TEMP_PATH_SIZE = MEMBER_PATH_SIZE;

// The files the run writes: the one open now (the archive, a fragment or a
// temporary copy of one) and, when the archive is rebuilt in place, every
// temporary copy made so far, which the run's end deletes after an abort.
// create_archive_file fills it, write_catalog closes the file.
struct OutputFiles {
  dos::Handle handle;           // the file being written; 0 when none
  char name[13];                // its file name (no directory); "" when none
  // Rebuild in place: the run's own temporary copies, by fragment number
  // (full paths, "" when none), and a copy beside the archive.
  char temp_paths[TEMP_FILES_MAX + 1][TEMP_PATH_SIZE];
  std::int16_t fragment;        // fragment being written, -1 before the first
  std::int16_t first_fragment;  // first fragment written in this run, -1
  FileEntry* catalog;           // records of the file being written, for write_catalog
};
extern OutputFiles g_output;

// No file open, no copy made, fragment counters -1.
void reset_output_files();

// Directory text plus name of an entry, cut to `size`.
void member_path(const FileEntry* entry, char* out, std::size_t size);

// Takes out of the new-files and replacement lists the files the archive
// cannot hold: a stored path longer than MAX_STORED_PATH (message 16) and
// a file of 4 GiB or more (message 9). A member whose replacement is taken
// out stays as it is.
void drop_unstorable_files();

// Before a rebuild in place: a read-only archive cannot be replaced, so
// the run ends (message 15, status 2) before anything is written.
void check_archive_replaceable();

// After the last fragment of a rebuild in place: puts every temporary copy
// of the run (ZOKTnnnn.kkk) in place of the archive's file of that
// fragment by one rename over it (across drives after copying it beside
// the archive first). Does nothing when the archive was written directly.
void put_new_archive_in_place();

// M: message 11 and the deletion of every file stored completely.
void delete_moved_files();

}  // namespace zok
