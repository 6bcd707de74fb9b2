// The help texts behind the executable: the original one starts right at
// the end of the load image, as it always has; texts in other languages
// follow it and are found through an index at the very end of the file.
//
// Layout behind the load image (integers little-endian):
//   the original help text             one compressed stream
//   each further help text             one compressed stream
//   per further text, 6 bytes:         language code (2 ASCII letters, "en")
//                                      offset of its stream from the image end (4)
//   number of further texts            2 bytes
//   HELP_INDEX_MAGIC                   4 bytes
// A file without the magic at its end holds the original text only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zok {

constexpr std::uint8_t HELP_INDEX_MAGIC[4] = {'Z', 'K', 'H', 'I'};
constexpr std::size_t HELP_INDEX_ENTRY_BYTES = 6;
constexpr std::size_t HELP_INDEX_TRAILER_BYTES = 6;  // count and magic
constexpr std::size_t HELP_INDEX_MAX_ENTRIES = 16;
// The most bytes of the file's end that the index can take.
constexpr std::size_t HELP_INDEX_MAX_BYTES =
    HELP_INDEX_MAX_ENTRIES * HELP_INDEX_ENTRY_BYTES + HELP_INDEX_TRAILER_BYTES;

constexpr int HELP_INDEX_OK = 0;
constexpr int HELP_INDEX_ABSENT = 1;   // no index, or the language is not in it
constexpr int HELP_INDEX_BROKEN = 2;   // an index whose entries cannot be right
constexpr int HELP_INDEX_TOO_MANY = 3; // more entries than HELP_INDEX_MAX_ENTRIES

struct HelpIndexEntry {
  char language[2];
  std::uint32_t offset;  // of the stream, from the end of the load image
};

// Writes the index of `count` entries into out (room for
// HELP_INDEX_MAX_BYTES) and stores its length in *length_ret.
[[nodiscard]] int encode_help_index(const HelpIndexEntry* entries, std::size_t count,
                                    std::uint8_t* out, std::size_t* length_ret);

// Looks `language` up in the index at the end of `tail`, the last
// `tail_length` bytes of a file that has `behind_image` bytes behind its
// load image (tail_length <= behind_image). On HELP_INDEX_OK stores the
// offset of that language's stream from the image end; the stream then
// lies wholly before the index.
[[nodiscard]] int find_help_text(const std::uint8_t* tail, std::size_t tail_length,
                                 std::uint64_t behind_image, const char* language,
                                 std::uint32_t* offset_ret);

}  // namespace zok
