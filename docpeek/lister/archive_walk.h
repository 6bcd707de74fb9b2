// Internal to the archive readers: the walk over one archive's headers
// that they share (its input, scratch memory and the ZIP central
// directory's lookup state), the member record each header turns into,
// and the little-endian and bounds helpers every reader checks its input
// with.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/archive_reader.h"
#include "docpeek/lister/listing_text.h"

namespace docpeek {

// What one header turned into.
enum HeaderResult {
  HEADER_MEMBER,  // a member (or ARJ's main header)
  HEADER_END,     // a well-formed end of the member list
  HEADER_BAD,     // the header fails its kind's check
  HEADER_EIO,     // a read failed
};

// Room for a name before it is cut: UTF-8 needs up to 4 bytes a character.
constexpr std::size_t NAME_READ_MAX = NAME_WIDTH * 4;

constexpr std::uint64_t NO_POSITION = ~std::uint64_t{0};

struct Member {
  char method[9];
  std::uint64_t original;
  std::uint64_t packed;
  std::uint16_t date;
  std::uint16_t time;
  std::uint8_t name[NAME_WIDTH];
  std::size_t name_len;
  std::uint64_t next;  // position of the next header
  bool listed;         // false for ARJ's main header
  bool last;           // the walk cannot go on after this member
  bool encrypted = false;  // its data is enciphered (marked at column 8)
};

// Scratch memory of a walk, large enough for the longest variable parts a
// header may announce (16-bit lengths): a whole LZH level-2 header, and a
// ZIP extra field or the end of a ZIP file with its longest comment.
constexpr std::size_t SCRATCH_HEADER_BYTES = 65536;
constexpr std::size_t SCRATCH_EXTRA_BYTES = 22 + 65535;
struct WalkScratch {
  std::uint8_t header[SCRATCH_HEADER_BYTES];
  std::uint8_t extra[SCRATCH_EXTRA_BYTES];
};

struct ArchiveWalk {
  const ArchiveInput* input;
  WalkScratch* scratch;
  // ZIP central directory, looked up only for members whose sizes follow
  // their data.
  bool central_searched;
  bool central_found;
  std::uint64_t central_start;
  std::uint64_t central_end;
  std::uint64_t central_cursor;
  std::uint64_t offset_shift;    // bytes in front of the archive proper
  std::uint32_t central_budget;  // entries the lookups may still read
};

// a + b, or NO_POSITION when that lies beyond the file (a read there
// returns nothing, so the walk ends).
std::uint64_t advance(std::uint64_t a, std::uint64_t b, std::uint64_t size);

// Reads up to `count` bytes at `offset`; a position beyond the file reads
// nothing (*got_ret 0). Returns 0, or 1 for a read error.
int read_at(ArchiveWalk& w, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t* got_ret);

// The method column (8 characters and a zero) and the name, cut to the
// name column.
void set_method(Member* m, const char* name);
void set_name(Member* m, const std::uint8_t* name, std::size_t len);

// Unix time stamp to local DOS date and time, clamped to the DOS range.
void unix_to_dos(std::uint32_t stamp, std::uint16_t* date, std::uint16_t* time);

}  // namespace docpeek
