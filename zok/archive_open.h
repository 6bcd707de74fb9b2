// The run's archive files: opening the archive named on the command line
// (or its next fragment) with the messages, questions and fatal ends of a
// run, and ending a new file. The container (zok/archive/catalog.h) does
// the reading and writing; this unit turns its codes into what the user
// sees.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zok/archive/catalog.h"

namespace zok {

// The archive being read: the file opened last (handle, header, catalog
// and totals, full path) and where its chain of fragments stands.
struct ReadingArchive {
  ArchiveFile file;
  std::int16_t fragment;        // fragment being read, -1 before the first
  bool chain_started;           // a fragment was opened: the next call reads the next one
};
extern ReadingArchive g_archive;

// No archive open, fragment -1 (the catalog must have been freed: close_archive).
void reset_reading_archive();

// open_archive results.
constexpr int OPEN_OK = 0;
constexpr int OPEN_MISSING = 1;      // no such file, or no next fragment
constexpr int OPEN_NOT_ARCHIVE = 2;  // message 2 shown

// Opens the archive (first call: fragment 0 as named in g_options) or
// its next fragment (later calls; asks for the directory with message 34),
// loads the catalog into g_archive.file, prints the summary block and, for
// an enciphered archive, checks or asks the password until it matches.
// Closes the previous fragment and frees its catalog first. Sets
// g_archive.file and g_archive.fragment. Ends the run through fail_io
// (header read error, or an archive to be created that is there but
// cannot be read) or fail_memory.
[[nodiscard]] int open_archive();

// Prints the six-line summary block of the header in g_archive for
// `path` with its totals.
void print_summary(const char* path);

// Closes the open archive file and frees its catalog (at the run's end).
void close_archive();

// Ends the file being written (g_output.handle, positioned at the end of
// its data area): the catalog from the list g_output.catalog (freeing each
// entry), then the header, the newest member's date and time with /s; then
// closes the file and clears g_output.handle. The header gets
// HEADER_MORE_FRAGMENTS when `more_follow` or when the archive being
// rewritten is a fragment that had it, HEADER_ENCIPHERED with the new key's
// check when g_options.new_password_given. Ends the run through fail_io,
// fail_memory, fail_format or fail_disk_full.
void write_catalog(bool more_follow);

// The progress callback of the run's transfers: the progress line.
void report_progress(void* context, std::uint32_t units);

// The run's directory texts for the container: interned for the whole run.
[[nodiscard]] const char* intern_directory(const char* text, std::size_t length);

}  // namespace zok
