/*
 * Writes and searches an index at the end of a file that maps two-byte language codes to text
 * offsets. It is found from the back: the magic closes the trailer, and the count before it tells
 * how far back the entries begin. Both functions must agree on this layout.
 */
#include "zok/helptext/help_index.h"

#include <cstring>

namespace zok {

int encode_help_index(const HelpIndexEntry* entries, std::size_t count, std::uint8_t* out,
                      std::size_t* length_ret) {
  if (count > HELP_INDEX_MAX_ENTRIES) return HELP_INDEX_TOO_MANY;
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    out[n++] = static_cast<std::uint8_t>(entries[i].language[0]);
    out[n++] = static_cast<std::uint8_t>(entries[i].language[1]);
    // Lowest byte first, whatever the host's byte order: 0x00012345 becomes 45 23 01 00.
    for (int b = 0; b < 4; ++b) out[n++] = static_cast<std::uint8_t>(entries[i].offset >> (8 * b));
  }
  out[n++] = static_cast<std::uint8_t>(count);
  out[n++] = static_cast<std::uint8_t>(count >> 8);
  std::memcpy(out + n, HELP_INDEX_MAGIC, sizeof HELP_INDEX_MAGIC);
  n += sizeof HELP_INDEX_MAGIC;
  *length_ret = n;
  return HELP_INDEX_OK;
}

int find_help_text(const std::uint8_t* tail, std::size_t tail_length, std::uint64_t behind_image,
                   const char* language, std::uint32_t* offset_ret) {
  if (tail_length < HELP_INDEX_TRAILER_BYTES || tail_length > behind_image) return HELP_INDEX_ABSENT;
  const std::uint8_t* trailer = tail + tail_length - HELP_INDEX_TRAILER_BYTES;
  if (std::memcmp(trailer + 2, HELP_INDEX_MAGIC, sizeof HELP_INDEX_MAGIC) != 0) return HELP_INDEX_ABSENT;
  std::size_t count = trailer[0] | (static_cast<std::size_t>(trailer[1]) << 8);
  std::size_t index_bytes = count * HELP_INDEX_ENTRY_BYTES + HELP_INDEX_TRAILER_BYTES;
  // Holding index_bytes to tail_length, itself at most behind_image, keeps the subtraction below
  // from wrapping and the entry pointer inside the tail.
  if (count > HELP_INDEX_MAX_ENTRIES || index_bytes > tail_length) return HELP_INDEX_BROKEN;
  // Streams lie between the image end and the index.
  const std::uint64_t streams_end = behind_image - index_bytes;
  const std::uint8_t* entry = tail + tail_length - index_bytes;
  for (std::size_t i = 0; i < count; ++i, entry += HELP_INDEX_ENTRY_BYTES) {
    std::uint32_t offset = 0;
    for (int b = 3; b >= 0; --b) offset = (offset << 8) | entry[2 + b];
    // Checked before the language, so a bad offset in an entry ahead of the match also rejects the
    // index.
    if (offset >= streams_end) return HELP_INDEX_BROKEN;
    if (language[0] != 0 && entry[0] == static_cast<std::uint8_t>(language[0]) &&
        entry[1] == static_cast<std::uint8_t>(language[1]) && language[2] == 0) {
      *offset_ret = offset;
      return HELP_INDEX_OK;
    }
  }
  return HELP_INDEX_ABSENT;
}

}  // namespace zok
