// Layout of a zok archive file, shared by the reader and the writers.
//
// An archive file (and every fragment of a set) is
//   offset 0    ArchiveHeader, 24 bytes
//   offset 24   the stored bytes of the blocks, back to back, no padding
//   catalog     one compressed stream of CatalogRecords, to the end of file
// All integers are little-endian; dates and times are DOS words. The header
// is written last, so a file whose writing broke off fails the header check.
//
// ArchiveHeader (24 bytes):
//   0  u8   format byte, written as 0x21, never checked
//   1  u8   options: low nibble method number m (1-4), high nibble u (1-3)
//   2  u16  flags: HEADER_ENCIPHERED, HEADER_MORE_FRAGMENTS
//   4  u16  password check (check word of the key; 0 without a password)
//   6  u16  fragment number (0 first or only file)
//   8  u16  record count of this file's catalog
//  10  u16  creation time     12  u16  creation date
//  14  u32  catalog offset    18  u16  catalog sum (byte_sum of stored bytes)
//  20  u16  reserved, 0       22  u16  header check: byte_sum(bytes 0-21) ^ HEADER_CHECK_MASK
//
// CatalogRecord, decompressed, back to back:
//   0 u8 attributes   1 u16 time   3 u16 date   5 u32 length of this piece
//   9 u32 block stored length (last record of a block)
//  13 u32 block offset (first record of a block)
//  17 u32 piece offset within the source file
//  21 u16 flags (RECORD_*)   23 u32 reserved, carried unchanged
//  27 u16 block sum (last record of a block)
//  29 path (directory as stored + 8.3 name, CP866), 0, reserved byte 0
#pragma once
#include <cstddef>
#include <cstdint>

namespace zok {

constexpr std::size_t HEADER_SIZE = 24;
constexpr std::uint32_t DATA_START = 24;  // first block's offset
constexpr std::uint8_t HEADER_FORMAT_BYTE = 0x21;
// Tells our archives from any other file; there is no other signature.
constexpr std::uint16_t HEADER_CHECK_MASK = 0x5A3C;

constexpr std::uint16_t HEADER_ENCIPHERED = 0x8000;
constexpr std::uint16_t HEADER_MORE_FRAGMENTS = 0x4000;

constexpr std::size_t RECORD_FIXED_SIZE = 29;
// Longest stored path: path, terminator and reserved byte fit 100 bytes.
constexpr std::size_t MAX_STORED_PATH = 98;

constexpr std::uint16_t RECORD_LAST_IN_BLOCK = 0x0800;
constexpr std::uint16_t RECORD_FIRST_IN_BLOCK = 0x1000;
constexpr std::uint16_t RECORD_CONTINUED = 0x2000;

// The catalog always uses these codec methods, whatever m says.
constexpr int CATALOG_COMPRESSOR_METHOD = 2;
constexpr int CATALOG_DECOMPRESSOR_METHOD = 0;

// Header fields in host form. Bytes go through encode_header/decode_header.
struct ArchiveHeader {
  std::uint8_t format;
  std::uint8_t options;          // m | (u << 4)
  std::uint16_t flags;
  std::uint16_t password_check;
  std::uint16_t fragment;
  std::uint16_t record_count;
  std::uint16_t time;
  std::uint16_t date;
  std::uint32_t catalog_offset;
  std::uint16_t catalog_sum;
  std::uint16_t reserved;
  std::uint16_t check;
};

// The 29 fixed bytes of a record in host form.
struct CatalogRecord {
  std::uint8_t attributes;
  std::uint16_t time;
  std::uint16_t date;
  std::uint32_t length;          // uncompressed bytes of this piece
  std::uint32_t block_stored;    // last record of a block: stored bytes of the block
                                 // (copied into the first record on reading)
  std::uint32_t block_offset;    // first record of a block: offset of its first stored byte
  std::uint32_t piece_offset;    // position of this piece within the source file
  std::uint16_t flags;           // RECORD_*
  std::uint32_t reserved;
  std::uint16_t block_sum;       // last record of a block: byte_sum of its stored bytes
};

// FileEntry::flags.
constexpr std::uint8_t ENTRY_REPLACE = 0x80;   // member to be replaced by a disk file
constexpr std::uint8_t ENTRY_SELECTED = 0x40;  // member selected (or complete, see merge)

// One disk file or one catalog member. Disk files and new catalog entries
// are each their own zero-filled block (alloc_zeroed); the members of the
// open archive file live in one array, in catalog order, linked in order.
struct FileEntry {
  std::uint8_t flags;          // ENTRY_*
  FileEntry* next;
  const char* directory;       // interned (intern_string); "" when none
  char name[13];               // 8.3 name, zero-ended
  CatalogRecord record;
};

// Header check of the first 22 bytes of an encoded header.
[[nodiscard]] std::uint16_t header_check(const std::uint8_t* bytes);

// Header <-> 24 bytes. encode_header stores the fields as they are (set
// `check` with header_check first, or use seal_header).
void encode_header(const ArchiveHeader& header, std::uint8_t* bytes);
void decode_header(const std::uint8_t* bytes, ArchiveHeader* header_ret);
// Encodes and fills in the check word (in both the bytes and *header).
void seal_header(ArchiveHeader* header, std::uint8_t* bytes);
// Whether 24 bytes carry a valid header check.
[[nodiscard]] bool header_check_holds(const std::uint8_t* bytes);

// Record <-> 29 bytes.
void encode_record(const CatalogRecord& record, std::uint8_t* bytes);
void decode_record(const std::uint8_t* bytes, CatalogRecord* record_ret);

}  // namespace zok
