// ZIP directories: the local headers in front of the members' data, and
// the central directory where a member's sizes follow its data.
//
// Layouts (little-endian):
//   Local file header, 30 bytes: 0 "PK\3\4", 4 version, 6 flags, 8 method,
//     10 time, 12 date, 14 CRC, 18 packed size, 22 original size, 26 name
//     length, 28 extra length; then name, extra, data.
//   Central directory entry, 46 bytes: 0 "PK\1\2", 20 packed, 24 original,
//     28 name length, 30 extra length, 32 comment length, 42 local header
//     offset; then name, extra, comment.
//   End record, 22 bytes: 0 "PK\5\6", 10 entries, 12 directory size, 16
//     directory offset, 20 comment length; then the comment.
//   ZIP64 end locator, 20 bytes just before the end record: 0 "PK\6\7", 8
//     offset of the ZIP64 end record (56 bytes: 0 "PK\6\6", 40 directory
//     size, 48 directory offset).
//   Extra field: 2 id, 2 size, data; id 0x0001 holds 64-bit values for the
//     32-bit fields that are 0xFFFFFFFF: original size, packed size, local
//     header offset, in that order.
//   Data descriptor after the data (flag 0x0008): optional "PK\7\8", CRC,
//     packed and original size (4 bytes each, 8 with ZIP64).
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/archive_walk.h"

namespace docpeek {

constexpr std::size_t ZIP_LOCAL_FLAGS = 6;
constexpr std::size_t ZIP_LOCAL_METHOD = 8;
constexpr std::size_t ZIP_LOCAL_TIME = 10;
constexpr std::size_t ZIP_LOCAL_DATE = 12;
constexpr std::size_t ZIP_LOCAL_PACKED = 18;
constexpr std::size_t ZIP_LOCAL_ORIGINAL = 22;
constexpr std::size_t ZIP_LOCAL_NAME_LENGTH = 26;
constexpr std::size_t ZIP_LOCAL_EXTRA_LENGTH = 28;
constexpr std::size_t ZIP_LOCAL_SIZE = 30;

constexpr std::size_t ZIP_CENTRAL_PACKED = 20;
constexpr std::size_t ZIP_CENTRAL_ORIGINAL = 24;
constexpr std::size_t ZIP_CENTRAL_NAME_LENGTH = 28;
constexpr std::size_t ZIP_CENTRAL_EXTRA_LENGTH = 30;
constexpr std::size_t ZIP_CENTRAL_COMMENT_LENGTH = 32;
constexpr std::size_t ZIP_CENTRAL_LOCAL_OFFSET = 42;
constexpr std::size_t ZIP_CENTRAL_SIZE = 46;

constexpr std::size_t ZIP_END_DIRECTORY_SIZE = 12;
constexpr std::size_t ZIP_END_DIRECTORY_OFFSET = 16;
constexpr std::size_t ZIP_END_COMMENT_LENGTH = 20;
constexpr std::size_t ZIP_END_SIZE = 22;
constexpr std::size_t ZIP_COMMENT_MAX = 65535;

constexpr std::size_t ZIP64_LOCATOR_RECORD = 8;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_DIRECTORY_SIZE = 40;
constexpr std::size_t ZIP64_END_DIRECTORY_OFFSET = 48;
constexpr std::size_t ZIP64_END_SIZE = 56;

constexpr std::size_t ZIP_EXTRA_HEADER = 4;  // id and size
constexpr std::uint16_t ZIP_EXTRA_ZIP64 = 0x0001;
constexpr std::size_t ZIP_DESCRIPTOR_SIGNATURE = 4;
constexpr std::size_t ZIP_DESCRIPTOR_SIZE = 12;    // CRC and two 32-bit sizes
constexpr std::size_t ZIP64_DESCRIPTOR_SIZE = 20;  // CRC and two 64-bit sizes

constexpr std::uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t ZIP_FLAG_DESCRIPTOR = 0x0008;
constexpr std::uint16_t ZIP_FLAG_UTF8 = 0x0800;
constexpr std::uint32_t ZIP_FULL32 = 0xFFFFFFFF;

// Central directory entries the lookups of one walk may read in all.
constexpr std::uint32_t ZIP_CENTRAL_BUDGET = 1u << 17;

// Reads the local header at `pos` into *m (the central directory gives
// the sizes of a member whose sizes follow its data).
HeaderResult read_zip_header(ArchiveWalk& w, std::uint64_t pos, Member* m);

}  // namespace docpeek
