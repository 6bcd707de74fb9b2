// An archive file as the container reads and ends it: the header check, the
// catalog loaded into memory, and the end of a new file (catalog, then
// header). Nothing here prints, asks or ends a run: every operation returns
// an ARCHIVE_* code, and the caller decides what the user is told.
//
// The catalog of an open file is one FileEntry array, in catalog order and
// linked in that order. Reading checks every count and length before use: a
// catalog that does not decompress to whole records, a path longer than
// MAX_STORED_PATH, blocks that do not nest or a wrong catalog sum make the
// file "not an archive".
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/file.h"
#include "zok/archive/cipher.h"
#include "zok/archive/format.h"
#include "zok/codec/codec_stream.h"

namespace zok {

// Results of the container's operations (0 success).
enum ArchiveResult : int {
  ARCHIVE_OK = 0,
  ARCHIVE_MISSING = 1,        // no such file (or path)
  ARCHIVE_NOT_ARCHIVE = 2,    // header check, options, catalog or its sum wrong
  ARCHIVE_IO_ERROR = 3,       // a read, write or seek failed
  ARCHIVE_NO_MEMORY = 4,
  ARCHIVE_DISK_FULL = 5,      // a write stored fewer bytes than asked
  ARCHIVE_TOO_LARGE = 6,      // more records than a catalog counts, or a path
                              // longer than a reader accepts
  ARCHIVE_UNREADABLE = 7,     // the file is there but cannot be opened
  ARCHIVE_DAMAGED = 8,        // member data ends early or does not decompress,
                              // or a record says what no file can hold
  ARCHIVE_BAD_SUM = 9,        // member data delivered, but its block's sum is wrong
  ARCHIVE_NEED_PASSWORD = 10, // enciphered, and no password has been set
  ARCHIVE_BAD_PASSWORD = 11,  // the password's check word is not the archive's
  ARCHIVE_OUTPUT_FAILED = 12, // the destination of a member refused its bytes
  ARCHIVE_BAD_INDEX = 13,     // no member of that number
};

// The reader keeps at most this many records of one file.
constexpr std::uint32_t MAX_CATALOG_RECORDS = 65535;

// Keeps one copy of a directory text (its first `length` bytes); nullptr
// when memory is short.
using InternFn = const char* (*)(const char* text, std::size_t length);

// One archive file open for reading. Zero-fill it before first use; set
// `intern` to share directory texts with the caller (the archiver interns
// them run-wide so that directories compare by pointer), else the file
// keeps its own copies, freed with its catalog.
struct ArchiveFile {
  dos::Handle handle;             // open for reading; 0 when none
  ArchiveHeader header;           // as read
  FileEntry* catalog;             // catalog_count entries, or nullptr
  std::uint16_t catalog_count;
  std::uint64_t total_uncompressed;  // over the catalog (64-bit: 32-bit lengths add up past 4 GiB)
  std::uint64_t total_stored;        // each block once: the data area's size
  std::uint32_t file_size;
  char path[dos::MAX_DOS_PATH];   // as opened
  InternFn intern;                // null: the file's own copies (own_texts)
  void* own_texts;
  // The member reader's own (reader.h): its key and its index of blocks,
  // freed with the catalog.
  CipherState key;
  bool key_set;
  void* reader_index;
};

// Opens `path` for reading and checks its header (check word, m 1-4, u 1-3,
// catalog offset inside the file). ARCHIVE_OK with archive->handle and
// header set; ARCHIVE_MISSING, ARCHIVE_UNREADABLE, ARCHIVE_IO_ERROR (the
// header could not be read) or ARCHIVE_NOT_ARCHIVE, with nothing left open.
// Closes what `archive` held before.
[[nodiscard]] int open_archive_file(ArchiveFile* archive, const char* path);

// Loads the catalog of a file opened by open_archive_file and sums its
// totals. ARCHIVE_OK, ARCHIVE_NOT_ARCHIVE, ARCHIVE_DAMAGED (a piece that
// would end past 32 bits) or ARCHIVE_NO_MEMORY; on failure no catalog
// stays (the file stays open).
[[nodiscard]] int load_catalog(ArchiveFile* archive);

// Frees the catalog, the own directory texts and the reader index; the
// file stays open.
void free_catalog(ArchiveFile* archive);

// Closes the file and frees its catalog. A zero-filled record is fine.
void close_archive_file(ArchiveFile* archive);

// The method number m (1-4) of the open file's header.
[[nodiscard]] unsigned archive_method_number(const ArchiveFile* archive);

// Whether the open file's header has the given flag (HEADER_*).
[[nodiscard]] bool archive_has_flag(const ArchiveFile* archive, std::uint16_t flag);

// How a new file is ended by write_catalog_and_header.
struct CatalogEnd {
  ArchiveHeader header;   // format, options, flags, password check, fragment,
                          // and time/date unless date_from_file; the record
                          // count, catalog offset, sum and check are filled in
  bool date_from_file;    // creation date and time: the open file's own
  bool newest_time;       // give the file the newest member's date and time
};

// Ends a new file whose data area is complete (`file` positioned at its
// end): writes the catalog from `*list` (freeing each entry as it is
// written, so *list always holds what is left), then the header at offset
// 0, then the file's date and time when asked. Does not close the file.
// ARCHIVE_OK, ARCHIVE_IO_ERROR, ARCHIVE_NO_MEMORY, ARCHIVE_DISK_FULL (the
// header was written short) or ARCHIVE_TOO_LARGE (a path longer than
// MAX_STORED_PATH, more records than MAX_CATALOG_RECORDS).
[[nodiscard]] int write_catalog_and_header(dos::Handle file, CatalogEnd* end, FileEntry** list);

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
