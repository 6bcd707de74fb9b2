// ARJ directories: a main header for the archive, then one header in
// front of each member's data.
//
// Header layout (little-endian; offsets from the header's start):
//   0   2   0xEA60
//   2   2   basic header size (0 ends the archive; at most 2600)
//   then the basic header:
//   4   1   size of its fixed part
//   7   1   host OS (2: Unix, whose time stamp is a Unix time)
//   9   1   method
//   12  4   DOS time and date (or a Unix time)
//   16  4   packed size
//   20  4   original size
//   4 + fixed part: the name up to a zero byte, then the comment.
// After the basic header its CRC (4 bytes), then extended headers (size
// of 2 bytes, data, CRC of 4) up to a size of 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/archive_walk.h"

namespace docpeek {

constexpr std::uint16_t ARJ_MARK = 0xEA60;
constexpr std::size_t ARJ_BASIC_SIZE = 2;
constexpr std::size_t ARJ_PREFIX = 4;  // mark and basic header size
constexpr std::size_t ARJ_FIXED_SIZE = 4;
constexpr std::size_t ARJ_HOST_OS = 7;
constexpr std::size_t ARJ_METHOD = 9;
constexpr std::size_t ARJ_TIME = 12;
constexpr std::size_t ARJ_DATE = 14;
constexpr std::size_t ARJ_STAMP = 12;  // the Unix time in place of both
constexpr std::size_t ARJ_PACKED = 16;
constexpr std::size_t ARJ_ORIGINAL = 20;
constexpr std::size_t ARJ_CRC_SIZE = 4;
constexpr std::size_t ARJ_EXTENSION_SIZE = 2;
constexpr std::size_t ARJ_MAX_BASIC = 2600;
constexpr std::size_t ARJ_MIN_FIXED = 20;  // up to the original size
constexpr std::uint8_t ARJ_HOST_UNIX = 2;
constexpr std::uint8_t ARJ_METHOD_NAMED_MAX = 4;  // methods above show as unknown
constexpr unsigned ARJ_MAX_EXTENSIONS = 64;

// Reads the header at `pos` into *m; `main_header` for the file's first,
// which is listed as no member.
HeaderResult read_arj_header(ArchiveWalk& w, std::uint64_t pos, bool main_header, Member* m);

}  // namespace docpeek
