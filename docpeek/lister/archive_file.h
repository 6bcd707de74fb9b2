// The archive named on the command line as an ArchiveInput, read through
// the DOS file services.
#pragma once
#include <cstdint>

#include "docpeek/lister/archive_reader.h"
#include "dos/file.h"

namespace docpeek {

struct ArchiveFile {
  dos::Handle handle;
  bool open;
};

// Opens the file for reading and makes `input_ret` read from it. Returns
// 0, or the DOS error of the open or of finding the file's size (the file
// is closed again then).
[[nodiscard]] dos::Error open_archive_file(const char* path, ArchiveFile* file,
                                           ArchiveInput* input_ret);

// Closes the file if it is open.
void close_archive_file(ArchiveFile* file);

// Opens the archive, builds its listing and closes it again: a failed
// open is LISTING_EIO; otherwise as read_archive_listing.
[[nodiscard]] int read_archive_listing(const char* path, ArchiveKind kind,
                                       std::uint32_t entry_limit, ListingText* listing);

}  // namespace docpeek
