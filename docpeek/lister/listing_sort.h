// Orders of the listing lines: by name, extension, time (newest first)
// and size (largest first). Each comparison works on the text of two
// member lines (see listing_text.h) and returns < 0 when `a` comes first,
// > 0 when `b` does, 0 when their keys are equal.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/listing_text.h"

namespace docpeek {

enum SortKey : std::uint8_t {
  SORT_ARCHIVE = 0,  // the archive's own order
  SORT_NAME = 1,
  SORT_EXTENSION = 2,
  SORT_TIME = 3,
  SORT_SIZE = 4,
};

using LineCompare = int (*)(const std::uint8_t* a, const std::uint8_t* b);

// Name: columns 52-110 by unsigned byte value.
int compare_names(const std::uint8_t* a, const std::uint8_t* b);
// Extension: the three characters after the name's last "." (three blanks
// when a "\" follows it or there is none), then the name.
int compare_extensions(const std::uint8_t* a, const std::uint8_t* b);
// Time: year, month, day, hours, minutes, newest first; the two-digit
// years 80-99 are older than 00-79.
int compare_times(const std::uint8_t* a, const std::uint8_t* b);
// Size: the uncompressed size column as a number (its "K" forms too),
// largest first.
int compare_sizes(const std::uint8_t* a, const std::uint8_t* b);

// The comparison of a sort key (nullptr for SORT_ARCHIVE).
LineCompare sort_comparison(SortKey key);

// Called after each outer pass of the sort, with the pass number, so the
// screen can show the progress.
using SortProgress = void (*)(void* context, std::size_t pass);

// Listings up to this many lines sort by exchange, as they always have;
// longer ones (which the exchange's n * n steps would freeze) by merging.
constexpr std::size_t EXCHANGE_SORT_MAX = 2000;

// Sorts the first `count` lines (LINE_BYTES apart). Up to
// EXCHANGE_SORT_MAX lines by exchange: for each i, every later line j that
// strictly comes before line i is exchanged with it, and `progress` is
// called after each i. Longer listings by a stable merge sort (lines with
// equal keys keep their order), `progress` called after each merging pass;
// without memory for its scratch copy they fall back to the exchange.
// Only the 120 characters move; the line ends stay. When `tags` is given
// (`count` values, one per line) each tag moves with its line.
void sort_lines(std::uint8_t* lines, std::size_t count, LineCompare compare,
                SortProgress progress, void* context, std::uint32_t* tags = nullptr);

}  // namespace docpeek
