// Archive fragments (volumes) as files: how they are named and chained.
//
// Every fragment is a complete archive file with its own header, blocks
// and catalog; no block spans two fragments. The header's fragment number
// counts from 0, and every fragment but the last has HEADER_MORE_FRAGMENTS.
// Fragment k > 0 of NAME.ZOK is NAME.001 ... NAME.999 (three digits). A
// file cut by a fragment end is stored as pieces, each with its piece
// offset, all but the last marked RECORD_CONTINUED.
#pragma once
#include <cstddef>

#include "zok/archive/catalog.h"

namespace zok {

// Fragment names have three digits.
constexpr int MAX_FRAGMENT_NUMBER = 999;
// Room for an 8.3 name and its terminator.
constexpr std::size_t FRAGMENT_NAME_SIZE = 13;

// The name of fragment `number` of an archive named `name` (8.3): the name
// itself for 0, else its extension replaced by the number in three digits
// (modulo 1000). out holds at least FRAGMENT_NAME_SIZE bytes.
void fragment_file_name(const char* name, int number, char* out);

// Whether another fragment follows the open file.
[[nodiscard]] bool more_fragments_follow(const ArchiveFile* archive);

// A chain goes up by one from fragment to fragment and ends by 999, so it
// can neither loop nor reopen a file read before.
// The number of the fragment after the open file: ARCHIVE_OK and the
// number, ARCHIVE_MISSING when none follows, ARCHIVE_DAMAGED when one is
// said to follow a fragment numbered MAX_FRAGMENT_NUMBER or above.
[[nodiscard]] int next_fragment_number(const ArchiveFile* archive, int* number_ret);
// ARCHIVE_OK when the open file carries a fragment number a name can
// have and, unless `expected` is negative, that number; else ARCHIVE_DAMAGED.
[[nodiscard]] int check_fragment_number(const ArchiveFile* archive, int expected);

}  // namespace zok
