// The listing text: one fixed-width line per archive member, then a
// separator line and a totals line. The list screen only displays,
// scrolls and sorts these lines, so their columns are the layout the
// sort comparisons rely on.
//
// Line layout (120 characters, then CR LF; blank where nothing is written):
//   0-7    method name           30-31  ratio, 32 "%"
//   10-17  uncompressed size     35-42  date dd-mm-yy
//   20-27  compressed size       45-49  time hh:mm
//   52-119 the member's name (cut at column 119)
//   8      "*" when the member's data is enciphered
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace docpeek {

constexpr std::size_t LINE_WIDTH = 120;
constexpr std::size_t LINE_BYTES = 122;  // with CR LF

constexpr std::size_t COL_METHOD = 0;
constexpr std::size_t COL_ORIGINAL = 10;
constexpr std::size_t COL_PACKED = 20;
constexpr std::size_t COL_RATIO = 30;
constexpr std::size_t COL_DATE = 35;
constexpr std::size_t COL_TIME = 45;
constexpr std::size_t COL_COUNT = 50;   // totals line: number of entries
constexpr std::size_t COL_NAME = 52;
constexpr std::size_t COL_ENCRYPTED = 8;  // "*": the member's data is enciphered
constexpr std::uint8_t ENCRYPTED_MARK = '*';
constexpr std::size_t COL_MORE = 53;    // separator line: " More..."
constexpr std::size_t NAME_WIDTH = LINE_WIDTH - COL_NAME;  // 68

// Bytes a listing of `entries` entries needs (their lines, the separator
// and the totals line).
constexpr std::size_t listing_capacity(std::uint32_t entries) {
  return (std::size_t{entries} + 2) * LINE_BYTES;
}

struct ListingText;
struct MemberRef;  // archive_reader.h

// Makes room for at least `need` bytes of text: moves or grows the text
// (keeping what it holds) and updates listing->text and capacity. Returns
// 0, or non-zero when no more memory can be had (the text stays as it was).
using ListingGrow = int (*)(void* context, std::size_t need, ListingText* listing);

// The text and its shape. `text` points at caller-owned memory of
// `capacity` bytes, which `grow` (when given) enlarges as the members
// come; the reader fills `length`, `lines` and `entries`.
struct ListingText {
  std::uint8_t* text;
  std::size_t capacity;
  std::size_t length;
  std::uint32_t lines;    // entries + 2
  std::uint32_t entries;
  bool more;              // members were left out: the limit or the memory ran out
  ListingGrow grow = nullptr;
  void* grow_context = nullptr;
  // When set, the reader appends one reference per member line, in
  // archive order (the line's ordinal is its index).
  std::vector<MemberRef>* refs = nullptr;
};

// Method names, 8 characters each, for ARC, LZH and ARJ members.
constexpr std::uint16_t METHOD_UNKNOWN = 14;
constexpr std::uint16_t METHOD_LZH = 7;  // the header's own method text
extern const char METHOD_NAMES[17][9];

// Name of a ZIP method number (8 characters; "Unknown " when unnamed).
const char* zip_method_name(std::uint16_t method);

// Writes a size as 8 characters, right-aligned with leading blanks (0 as
// a single "0" in the last place). Values above 99999999 are shown in
// kilobytes (rounded down) with a "K" in the last place, or in larger
// units when even that does not fit.
void format_count(std::uint64_t value, std::uint8_t* out);

// Percentage saved by packing u bytes into c, 0 when nothing was saved;
// never above 99 (two characters cannot show 100).
unsigned ratio_percent(std::uint64_t packed, std::uint64_t original);

// Writes the ratio as two characters: tens digit (blank when 0), units.
void ratio_text(std::uint64_t packed, std::uint64_t original, std::uint8_t* out);

// Writes a DOS date as dd-mm-yy (8 characters; years from 2000 on show
// their last two digits) and a DOS time as hh:mm (5 characters).
void format_dos_date(std::uint16_t date, std::uint8_t* out);
void format_dos_time(std::uint16_t time, std::uint8_t* out);

// One member line (LINE_BYTES, ends with CR LF). `method` is 8
// characters; the name is cut at column 119.
struct MemberLine {
  const char* method;
  std::uint64_t original;
  std::uint64_t packed;
  std::uint16_t date;
  std::uint16_t time;
  const std::uint8_t* name;
  std::size_t name_len;
};
void format_member_line(const MemberLine& member, std::uint8_t* line);

// Writes a blank line of LINE_BYTES (120 blanks, CR LF).
void blank_line(std::uint8_t* line);

// The separator line (" More..." at column 53 when `more`) and the totals
// line: both sizes, their ratio and the number of entries.
void format_separator_line(bool more, std::uint8_t* line);
void format_totals_line(std::uint64_t original, std::uint64_t packed, std::uint32_t entries,
                        std::uint8_t* line);

// Ends a listing of `entries` member lines: the separator and totals lines
// after them, and the listing's shape. Returns the separator line, where a
// format may still place notes of its own.
std::uint8_t* finish_listing(ListingText* listing, std::uint32_t entries, bool more, std::uint64_t original,
                             std::uint64_t packed);

}  // namespace docpeek
