// ARC directories: one header in front of each member's data.
//
// Header layout (little-endian):
//   0   1   0x1A
//   1   1   method (0: the end of the archive)
//   2   13  name, zero-terminated
//   15  4   packed size
//   19  2   DOS date
//   21  2   DOS time
//   23  2   CRC
//   25  4   original size (not in method 1's 25-byte header, the oldest
//           form of stored)
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/archive_walk.h"

namespace docpeek {

constexpr std::uint8_t ARC_MARK = 0x1A;
constexpr std::size_t ARC_METHOD = 1;
constexpr std::size_t ARC_NAME = 2;
constexpr std::size_t ARC_NAME_SIZE = 13;
constexpr std::size_t ARC_PACKED = 15;
constexpr std::size_t ARC_DATE = 19;
constexpr std::size_t ARC_TIME = 21;
constexpr std::size_t ARC_ORIGINAL = 25;
constexpr std::size_t ARC_HEADER_SIZE = 29;
constexpr std::size_t ARC_OLD_HEADER_SIZE = 25;
constexpr std::uint8_t ARC_METHOD_END = 0;
constexpr std::uint8_t ARC_METHOD_OLD_STORED = 1;
constexpr std::uint8_t ARC_METHOD_NAMED_MAX = 9;  // methods above show as unknown

// Reads the header at `pos` into *m.
HeaderResult read_arc_header(ArchiveWalk& w, std::uint64_t pos, Member* m);

}  // namespace docpeek
