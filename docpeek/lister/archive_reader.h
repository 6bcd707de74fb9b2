// Readers of other archivers' directories: walk the member headers of a
// ZIP, LZH (or ICE), ARC or ARJ file from its start and turn each member
// into one line of the listing text (see listing_text.h). No member data
// is read or checked.
//
// Algorithm: one loop over headers, each kind read by its own unit
// (zip_reader, lzh_reader, arc_reader, arj_reader). Each header is checked
// and converted into a common member record (method text, sizes, DOS date
// and time, name, position of the next header); a header that fails its
// check ends the walk, except the first, which means the file is not an
// archive of that kind. The walk also ends at the kind's end marker and at
// the end of the file; it stops early only at the caller's entry limit or
// when the listing's memory cannot grow (then the separator line says
// " More..."). Every size and offset taken from the file is checked
// against the file's size and positions only ever grow, so a crafted file
// cannot make the walk read outside its buffers or loop.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/listing_text.h"

namespace docpeek {

enum ArchiveKind : std::uint8_t {
  ARCHIVE_ZIP = 0,
  ARCHIVE_LZH = 1,  // also ICE
  ARCHIVE_ARC = 2,
  ARCHIVE_ARJ = 3,
  ARCHIVE_ZOK = 4,  // the archiver's own, read through its container library
};

// Where a member starts: what a listing keeps for each of its lines so
// that the member can be found again after any sort.
struct MemberRef {
  ArchiveKind kind;
  std::uint64_t header_offset;  // ZIP: position of its local header
  std::uint32_t ordinal;        // its place in the archive's own order, from 0
  std::uint64_t packed;         // sizes as listed (ZIP: the central
  std::uint64_t original;       //   directory's when the local ones are zero)
};

// Positional reads from the archive. `read_at` reads up to `count` bytes
// at `offset` into `buffer` and stores how many it read in *got_ret (fewer
// only at the end of the file, 0 at or beyond it); it returns 0, or
// non-zero for a read or seek error. `size` is the file's length.
struct ArchiveInput {
  void* context;
  int (*read_at)(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
                 std::uint32_t* got_ret);
  std::uint64_t size;
};

constexpr std::uint32_t LISTING_NO_LIMIT = 0xFFFFFFFF;

enum ListingResult : int {
  LISTING_OK = 0,
  LISTING_EIO = 1,           // a read or seek failed
  LISTING_ENOT_ARCHIVE = 2,  // the first header is not one of the kind
  LISTING_ENO_ROOM = 3,      // no memory for the walk, or none for even the two closing lines
};

// Builds the listing text of the archive in `input` into `listing`
// (whose text, capacity and growth the caller sets), listing at most
// `entry_limit` members (LISTING_NO_LIMIT: all of them). Returns
// LISTING_OK with length, lines, entries and more filled in, or one of the
// errors above.
[[nodiscard]] int read_archive_listing(const ArchiveInput& input, ArchiveKind kind,
                                       std::uint32_t entry_limit, ListingText* listing);

// An input over bytes in memory (tests and fuzzing). `bytes` must outlive
// the input.
struct MemoryArchive {
  const std::uint8_t* bytes;
  std::size_t size;
};
ArchiveInput memory_archive_input(const MemoryArchive* archive);

}  // namespace docpeek
