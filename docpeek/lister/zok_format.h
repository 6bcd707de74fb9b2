// The archiver's own archives in the lister: a file of any name whose
// header passes the archive's header check is listed through the
// container library (zok_archive), one line per catalog record, in the
// same line layout as the other kinds (listing_text.h).
//
// Columns: the method named after the archive's method number ("Dense",
// "Normal", "Fast", "Stored"), with the mark of enciphered members
// after it when the archive is enciphered; the piece's length; its stored size, which is its
// block's stored size shared out over the block's members by their
// lengths, so that every line has a ratio and the shares add up to the
// data area; date, time, stored directory and name. A fragment whose
// pieces continue in other files of the set says so on the separator line.
#pragma once
#include <cstdint>

#include "docpeek/lister/listing_text.h"

namespace docpeek {

// Enciphered members are marked as the other kinds' (listing_text.h).
constexpr std::size_t COL_ENCIPHERED = COL_ENCRYPTED;
constexpr char ENCIPHERED_MARK = static_cast<char>(ENCRYPTED_MARK);
// Separator line texts of a fragment that is not a whole set: at column
// 35 (between the rules) and after the rules at column 63.
extern const char FRAGMENT_NOTE[];       // 17 characters
extern const char FRAGMENT_MORE_NOTE[];

// Method column text of a method number 1-4 (8 characters; "Unknown "
// for any other).
const char* zok_method_name(std::uint8_t method_number);

// Whether the file at the DOS path opens as one of the archiver's
// archives (its header check, method and catalog position hold).
[[nodiscard]] bool is_zok_archive(const char* path);

// Builds the listing of the archive at `path`, at most `entry_limit`
// members, appending to listing->refs when set (kind ARCHIVE_ZOK, the
// record's index as ordinal). LISTING_OK; LISTING_ENOT_ARCHIVE when the
// file is not such an archive or its catalog does not read; LISTING_EIO;
// LISTING_ENO_ROOM.
[[nodiscard]] int read_zok_listing(const char* path, std::uint32_t entry_limit, ListingText* listing);

}  // namespace docpeek
