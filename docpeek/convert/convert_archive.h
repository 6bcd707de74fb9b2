// An archive given to the converter: its directory as the lister's
// listing text (one line per member, the separator and the totals line),
// each line without its trailing blanks, in UTF-8.
#pragma once
#include <vector>

#include "docpeek/convert/text_sink.h"
#include "docpeek/lister/archive_reader.h"

namespace docpeek {

// Whether a host name's own extension (after the last "/" and the last
// ".", in any case) is one the lister reads: .zip, .ice, .lzh, .arc, .arj,
// and the archiver's own .zok and fragments .001 to .999.
bool archive_kind_of_name(const char* host_name, ArchiveKind* kind_ret);

// Name --detect prints for an archive kind named by `host_name`.
const char* archive_type_name(const char* host_name);

// Reads the listing of the archive at `dos_path`. Returns LISTING_OK,
// LISTING_ENOT_ARCHIVE (the caller shows it as a document), LISTING_EIO
// or LISTING_ENO_ROOM. With `refs` each member's reference is kept too.
[[nodiscard]] int read_listing(const char* dos_path, ArchiveKind kind, ListingText* listing_ret,
                               std::vector<MemberRef>* refs = nullptr);

// The member line (from 0) whose listed name is `wanted`, letters of
// either case and "/" for "\" alike; -1 when there is none.
int find_listed_member(const ListingText& listing, const char* wanted);

// Writes the lines of a listing read by read_listing.
void write_listing(const ListingText& listing, TextSink* sink);

}  // namespace docpeek
