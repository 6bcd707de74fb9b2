// Opening an archive file (header check, catalog, summary block, password)
// and ending a new one (catalog, then header).
//
// The catalog of the open archive file is one FileEntry array (run state
// `catalog`, `catalog_count`), in catalog order and linked in that order.
// Reading checks every count and length before use: a catalog that does not
// decompress to whole records, a path longer than MAX_STORED_PATH or a
// wrong catalog sum makes the file "not an archive".
#pragma once
#include <cstdint>

#include "dos/file.h"
#include "zok/archive/format.h"
#include "zok/codec/codec_stream.h"

namespace zok {

// open_archive results.
// The last fragment number an archive name can carry (three digits).
constexpr unsigned LAST_FRAGMENT_NUMBER = 999;

constexpr int OPEN_OK = 0;
constexpr int OPEN_MISSING = 1;      // no such file, or no next fragment
constexpr int OPEN_NOT_ARCHIVE = 2;  // message 2 shown

// The reader keeps at most this many records of one file.
constexpr std::uint32_t MAX_CATALOG_RECORDS = 65535;

// Opens the archive (first call: fragment 0 as named in the run state) or
// its next fragment (later calls; asks for the directory with message 34),
// loads the catalog into the run state, prints the summary block and, for
// an enciphered archive, checks or asks the password until it matches.
// Closes the previous fragment and frees its catalog first. Sets
// run.archive_handle (open for reading), run.header, run.catalog,
// run.total_uncompressed, run.total_stored, run.fragment_read.
// Ends the run through fail_io (header read error) or fail_memory.
[[nodiscard]] int open_archive();

// Prints the six-line summary block of the header in the run state for
// `path` with the totals of the run state.
void print_summary(const char* path);

// Closes the open archive file and frees its catalog (at the run's end).
void close_archive();

// Ends the file being written (run.temp_handle, position = end of its data
// area): writes the catalog from the list run.new_catalog (freeing each
// entry), then the header, sets the file's date and time to the newest
// member with /s, closes the file and clears run.temp_handle. The header
// gets HEADER_MORE_FRAGMENTS when `more_follow` or when the archive being
// rewritten is a fragment that had it, HEADER_ENCIPHERED with the new key's
// check when run.new_password_given. Ends the run through fail_io or
// fail_memory.
void write_catalog(bool more_follow);

// Reads one record through a catalog decompressor: its 29 bytes into
// *record_ret and its path (zero-ended, at most MAX_STORED_PATH characters)
// into path (at least MAX_STORED_PATH + 2 bytes), adding the stored bytes
// read from `file` to *sum. Returns the path length, or -1 when the stream
// fails, ends inside the record or the path is too long.
[[nodiscard]] int read_catalog_record(dos::Handle file, CodecStream* codec,
                                      CatalogRecord* record_ret, char* path,
                                      std::uint16_t* sum);

// Writes one record (29 bytes, path, two zero bytes) through a catalog
// compressor to `file`, adding the stored bytes written to *sum. With
// record == nullptr it flushes the compressor to its end. Returns the
// stored bytes written, or -1 on a write failure.
[[nodiscard]] int write_catalog_record(dos::Handle file, CodecStream* codec,
                                       const CatalogRecord* record, const char* path,
                                       std::uint16_t* sum);

}  // namespace zok
