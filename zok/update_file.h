// The files of an update: creating each output file, checking the disk
// files before any is stored, putting a rebuilt archive in place of the
// old one, and M's deletion of the stored files.
#pragma once
#include <cstddef>

#include "zok/archive/format.h"

namespace zok {

// Room for a directory (as typed or full) plus a stored path.
constexpr std::size_t MEMBER_PATH_SIZE = 260;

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
