/*
 * Orders member lines by comparing their printed text, so the result depends on the fixed columns
 * of the listing and needs no archive data. sort_comparison picks the comparison for a key, and
 * sort_lines applies it by exchange or by merging, depending on the number of lines and the memory
 * at hand. Both ways move the optional tags in step with the lines. The count must cover member
 * lines only, or the separator and totals lines would be sorted in among them.
 */
#include "docpeek/lister/listing_sort.h"

#include <cstring>
#include <utility>
#include <vector>

#include "dos/memory.h"

namespace docpeek {

namespace {

constexpr std::size_t NAME_KEY_END = 111;  // names compare up to column 110

int compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  const int c = std::memcmp(a, b, n);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void extension_of(const std::uint8_t* line, std::uint8_t ext[3]) {
  std::memset(ext, ' ', 3);
  // Zero can mean "no dot" because the scan starts at COL_NAME. A path separator resets it, so
  // "A.B\README" has no extension, while "X.TAR.GZ" gives "GZ" and a blank.
  std::size_t dot = 0;
  for (std::size_t i = COL_NAME; i < LINE_WIDTH; ++i) {
    if (line[i] == '.') dot = i;
    if (line[i] == '\\' || line[i] == '/') dot = 0;
  }
  if (dot == 0) return;
  for (std::size_t k = 0; k < 3 && dot + 1 + k < LINE_WIDTH; ++k) ext[k] = line[dot + 1 + k];
}

// yy mm dd hh mm as one comparable string, the years 80-99 first.
void time_key(const std::uint8_t* line, std::uint8_t key[10]) {
  const unsigned yy = static_cast<unsigned>((line[COL_DATE + 6] - '0') * 10 + (line[COL_DATE + 7] - '0'));
  // Maps 80 to 0, 99 to 19, 00 to 20 and 79 to 99, so that byte order is order in time. The two
  // year digits stay raw values while the rest of the key is text; that works because a position
  // is only compared with the same position of another key.
  const unsigned order = yy >= 80 && yy <= 99 ? yy - 80 : yy + 20;
  key[0] = static_cast<std::uint8_t>(order / 10);
  key[1] = static_cast<std::uint8_t>(order % 10);
  std::memcpy(key + 2, line + COL_DATE + 3, 2);
  std::memcpy(key + 4, line + COL_DATE, 2);
  std::memcpy(key + 6, line + COL_TIME, 2);
  std::memcpy(key + 8, line + COL_TIME + 3, 2);
}

// The size column back as a number: digits, then an optional unit letter.
unsigned long long size_value(const std::uint8_t* line) {
  unsigned long long v = 0;
  for (std::size_t i = COL_ORIGINAL; i < COL_ORIGINAL + 8; ++i) {
    const std::uint8_t c = line[i];
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
    } else if (c != ' ') {
      static constexpr char UNITS[] = "KMGTP";
      for (std::size_t u = 0; UNITS[u] != '\0'; ++u) {
        // K shifts by 10 bits, M by 20 and so on: "200000K" counts as 204800000. Sizes that were
        // rounded down to the same printed text compare as equal.
        if (c == UNITS[u]) v <<= 10 * (u + 1);
      }
    }
  }
  return v;
}

}  // namespace

int compare_names(const std::uint8_t* a, const std::uint8_t* b) {
  return compare_bytes(a + COL_NAME, b + COL_NAME, NAME_KEY_END - COL_NAME);
}

int compare_extensions(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint8_t ea[3], eb[3];
  extension_of(a, ea);
  extension_of(b, eb);
  const int c = compare_bytes(ea, eb, 3);
  return c != 0 ? c : compare_names(a, b);
}

int compare_times(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint8_t ka[10], kb[10];
  time_key(a, ka);
  time_key(b, kb);
  return compare_bytes(kb, ka, 10);  // newest first
}

int compare_sizes(const std::uint8_t* a, const std::uint8_t* b) {
  const unsigned long long va = size_value(a), vb = size_value(b);
  return va > vb ? -1 : va < vb ? 1 : 0;  // largest first
}

LineCompare sort_comparison(SortKey key) {
  switch (key) {
    case SORT_NAME: return compare_names;
    case SORT_EXTENSION: return compare_extensions;
    case SORT_TIME: return compare_times;
    case SORT_SIZE: return compare_sizes;
    // Archive order has no comparison. The null result must not reach sort_lines, which calls its
    // comparison unchecked.
    case SORT_ARCHIVE: break;
  }
  return nullptr;
}

namespace {

void exchange_sort(std::uint8_t* lines, std::size_t count, LineCompare compare, SortProgress progress,
                   void* context, std::uint32_t* tags) {
  std::uint8_t swap[LINE_WIDTH];
  // Line i always holds the first in order of the lines seen so far. An exchange can carry a line
  // past its equals: B1 B2 A becomes A B2 B1.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::uint8_t* li = lines + i * LINE_BYTES;
    for (std::size_t j = i + 1; j < count; ++j) {
      std::uint8_t* lj = lines + j * LINE_BYTES;
      if (compare(lj, li) < 0) {
        std::memcpy(swap, li, LINE_WIDTH);
        std::memcpy(li, lj, LINE_WIDTH);
        std::memcpy(lj, swap, LINE_WIDTH);
        if (tags != nullptr) std::swap(tags[i], tags[j]);
      }
    }
    if (progress != nullptr) progress(context, i);
  }
}

// Bottom-up merge sort between the lines and a scratch copy of them;
// taking the left line on equal keys keeps the sort stable.
void merge_sort(std::uint8_t* lines, std::uint8_t* scratch, std::size_t count, LineCompare compare,
                SortProgress progress, void* context, std::uint32_t* tags) {
  std::uint8_t* from = lines;
  std::uint8_t* to = scratch;
  std::vector<std::uint32_t> tag_scratch(tags != nullptr ? count : 0);
  std::uint32_t* tags_from = tags;
  std::uint32_t* tags_to = tag_scratch.data();
  std::size_t pass = 0;
  // Runs of `width` lines are already sorted when a pass starts; five lines take passes of width
  // 1, 2 and 4.
  for (std::size_t width = 1; width < count; width *= 2, ++pass) {
    for (std::size_t start = 0; start < count; start += 2 * width) {
      // Both bounds are clamped to count. With five lines and width 2, start 4 gives mid and end
      // 5, so the last line is copied alone.
      const std::size_t mid = start + width < count ? start + width : count;
      const std::size_t end = start + 2 * width < count ? start + 2 * width : count;
      std::size_t a = start, b = mid, out = start;
      while (a < mid || b < end) {
        // When b has reached end, the loop condition guarantees a line on the left, so compare
        // runs only while both runs have one left.
        const bool take_left = b == end || (a < mid && compare(from + b * LINE_BYTES, from + a * LINE_BYTES) >= 0);
        const std::size_t at = take_left ? a++ : b++;
        if (tags != nullptr) tags_to[out] = tags_from[at];
        std::memcpy(to + out++ * LINE_BYTES, from + at * LINE_BYTES, LINE_BYTES);
      }
    }
    std::uint8_t* t = from;
    from = to;
    to = t;
    std::swap(tags_from, tags_to);
    if (progress != nullptr) progress(context, pass);
  }
  // Each pass swaps the buffers, so an odd number of passes leaves the result in the scratch copy:
  // 2001 lines take 11 passes and are copied back, 3000 take 12 and are already in place. The tags
  // follow the same parity.
  if (from != lines) std::memcpy(lines, from, count * LINE_BYTES);
  if (tags != nullptr && tags_from != tags) std::memcpy(tags, tags_from, count * sizeof *tags);
}

}  // namespace

void sort_lines(std::uint8_t* lines, std::size_t count, LineCompare compare,
                SortProgress progress, void* context, std::uint32_t* tags) {
  if (count < 2) return;
  void* scratch = nullptr;
  const std::size_t bytes = count * LINE_BYTES;
  // The tests run in this order so that a short listing never asks DOS for memory. A paragraph is
  // 16 bytes, and the extra one covers the remainder of the division.
  if (count <= EXCHANGE_SORT_MAX || bytes / 16 + 1 > 0xFFFFFFFFu ||
      dos::alloc_memory(static_cast<std::uint32_t>(bytes / 16 + 1), false, &scratch) != dos::DOS_OK) {
    exchange_sort(lines, count, compare, progress, context, tags);
    return;
  }
  merge_sort(lines, static_cast<std::uint8_t*>(scratch), count, compare, progress, context, tags);
  (void)dos::free_memory(scratch);
}

}  // namespace docpeek
