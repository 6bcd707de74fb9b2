// LZH (and ICE) directories: one header in front of each member's data,
// in header levels 0, 1 and 2.
//
// Levels 0 and 1 (little-endian):
//   0   1   header size (the bytes after these first two)
//   1   1   header sum
//   2   5   method text, "-lh5-"
//   7   4   packed size
//   11  4   original size
//   15  2   DOS time
//   17  2   DOS date
//   19  1   attribute
//   20  1   level
//   21  1   name length
//   22  n   name, then the CRC (2 bytes)
// Level 1 ends its base header with the OS id and the size of the first
// extended header (2 bytes); the extended headers follow it and count in
// the packed size.
// Level 2:
//   0   2   total header size
//   2   5   method text
//   7   4   packed size
//   11  4   original size
//   15  4   Unix time
//   20  1   level
//   21  2   CRC
//   23  1   OS id
//   24  2   size of the first extended header; extended headers from 26
// An extended header is its type byte, its data and the size of the next
// one (2 bytes, 0 ends the chain); type 1 holds the file name, type 2 the
// directory with FFh separators.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/archive_walk.h"

namespace docpeek {

constexpr std::size_t LZH_HEADER_SIZE = 0;
constexpr std::size_t LZH_METHOD = 2;
constexpr std::size_t LZH_METHOD_SIZE = 5;
constexpr std::size_t LZH_PACKED = 7;
constexpr std::size_t LZH_ORIGINAL = 11;
constexpr std::size_t LZH_TIME = 15;
constexpr std::size_t LZH_DATE = 17;
constexpr std::size_t LZH_STAMP = 15;  // level 2: Unix time
constexpr std::size_t LZH_LEVEL = 20;
constexpr std::size_t LZH_NAME_LENGTH = 21;
constexpr std::size_t LZH_NAME = 22;
constexpr std::size_t LZH_READ_SIZE = 22;       // the part every level shares
constexpr std::size_t LZH_LEVEL1_TAIL = 5;      // CRC, OS id, next size
constexpr std::size_t LZH2_FIRST_EXTENSION = 24;
constexpr std::size_t LZH2_MIN_SIZE = 26;
constexpr std::size_t LZH_EXTENSION_OVERHEAD = 3;  // type byte and next size
constexpr std::uint8_t LZH_EXTENSION_FILE = 0x01;
constexpr std::uint8_t LZH_EXTENSION_DIRECTORY = 0x02;
constexpr std::uint8_t LZH_DIRECTORY_SEPARATOR = 0xFF;
constexpr unsigned LZH_MAX_EXTENSIONS = 256;

// Reads the header at `pos` into *m.
HeaderResult read_lzh_header(ArchiveWalk& w, std::uint64_t pos, Member* m);

}  // namespace docpeek
