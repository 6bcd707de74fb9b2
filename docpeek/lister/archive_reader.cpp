/*
 * Builds a listing by following member headers from offset 0, each reader filling a Member that
 * says where the next header starts. read_archive_listing secures room for the closing lines and
 * the scratch memory, then walk_members formats lines, adds up totals and lets finish_listing
 * complete the text. Read errors abandon the walk, whereas a bad header after the first keeps the
 * members found so far.
 */
#include "docpeek/lister/archive_reader.h"

#include <cstring>

#include "docpeek/lister/arc_reader.h"
#include "docpeek/lister/archive_walk.h"
#include "docpeek/lister/arj_reader.h"
#include "docpeek/lister/lzh_reader.h"
#include "docpeek/lister/zip_reader.h"
#include "dos/memory.h"

namespace docpeek {
namespace {

// ~a is the largest value that can still be added to a, so sizes claimed by headers stick at the
// maximum instead of wrapping.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > ~a ? ~std::uint64_t{0} : a + b;
}

HeaderResult read_header(ArchiveWalk& w, ArchiveKind kind, std::uint64_t pos, bool first, Member* m) {
  // advance gives this position when a member's data would run past the end of the file; the
  // member itself has already been listed.
  if (pos == NO_POSITION) return HEADER_END;
  switch (kind) {
    case ARCHIVE_ZIP: return read_zip_header(w, pos, m);
    case ARCHIVE_LZH: return read_lzh_header(w, pos, m);
    case ARCHIVE_ARC: return read_arc_header(w, pos, m);
    case ARCHIVE_ARJ: return read_arj_header(w, pos, first, m);
    case ARCHIVE_ZOK: break;  // zok_format reads these
  }
  return HEADER_BAD;
}

// Room for `lines` lines of text, growing it when the caller allows.
bool make_room(ListingText* listing, std::size_t lines) {
  const std::size_t need = lines * LINE_BYTES;
  if (listing->capacity >= need) return true;
  // Capacity is tested again because a successful grow call alone does not prove that enough was
  // provided.
  return listing->grow != nullptr && listing->grow(listing->grow_context, need, listing) == 0 &&
         listing->capacity >= need;
}

int read_memory(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* got_ret) {
  const MemoryArchive* a = static_cast<const MemoryArchive*>(context);
  *got_ret = 0;
  // Reading at or past the end is an empty success, and this test also keeps the subtraction below
  // from wrapping.
  if (offset >= a->size) return 0;
  const std::uint64_t left = a->size - offset;
  const std::uint32_t n = count < left ? count : static_cast<std::uint32_t>(left);
  std::memcpy(buffer, a->bytes + offset, n);
  *got_ret = n;
  return 0;
}

// The walk itself: one header after another into the listing's lines.
int walk_members(ArchiveWalk& w, ArchiveKind kind, std::uint32_t entry_limit, ListingText* listing) {
  std::uint64_t pos = 0, total_original = 0, total_packed = 0;
  std::uint32_t entries = 0;
  bool more = false;
  // Each pass either lists a member, passes ARJ's main header (only the
  // first) or ends; positions only grow, so the walk is bounded by the
  // input's size.
  for (bool first = true;; first = false) {
    Member m;
    const HeaderResult r = read_header(w, kind, pos, first, &m);
    if (r == HEADER_EIO) return LISTING_EIO;
    // Only a bad first header is an error. A first header that reads as an end marker gives a
    // valid listing without members.
    if (r == HEADER_BAD && first) return LISTING_ENOT_ARCHIVE;
    if (r != HEADER_MEMBER) break;
    if (m.listed) {
      // Room for this line and the two closing ones.
      if (entries == entry_limit || !make_room(listing, std::size_t{entries} + 3)) {
        // Set only once another listed member has been read, so an archive holding exactly
        // entry_limit members is not marked as cut.
        more = true;
        break;
      }
      if (listing->refs != nullptr)
        listing->refs->push_back(MemberRef{kind, pos, entries, m.packed, m.original});
      format_member_line(MemberLine{m.method, m.original, m.packed, m.date, m.time, m.name,
                                    m.name_len},
                         listing->text + std::size_t{entries} * LINE_BYTES);
      // Placed after formatting, so that writing the line cannot erase the mark.
      if (m.encrypted) listing->text[std::size_t{entries} * LINE_BYTES + COL_ENCRYPTED] = ENCRYPTED_MARK;
      ++entries;
      total_original = saturating_add(total_original, m.original);
      total_packed = saturating_add(total_packed, m.packed);
    }
    if (m.last) break;
    pos = m.next;
  }
  (void)finish_listing(listing, entries, more, total_original, total_packed);
  return LISTING_OK;
}

}  // namespace

ArchiveInput memory_archive_input(const MemoryArchive* archive) {
  // The cast only satisfies the void* context; read_memory treats it as const again. The
  // MemoryArchive record must outlive the input too, not just its bytes.
  return ArchiveInput{const_cast<MemoryArchive*>(archive), read_memory, archive->size};
}

int read_archive_listing(const ArchiveInput& input, ArchiveKind kind, std::uint32_t entry_limit,
                         ListingText* listing) {
  // Guarantees the closing lines before the walk starts, since an archive without members never
  // reaches the check in the loop.
  if (!make_room(listing, 2)) return LISTING_ENO_ROOM;
  void* scratch = nullptr;
  // The size is passed in 16-byte units, rounded up: 131093 bytes become 8194 units.
  if (dos::alloc_memory(static_cast<std::uint32_t>((sizeof(WalkScratch) + 15) / 16), false, &scratch) !=
      dos::DOS_OK)
    return LISTING_ENO_ROOM;
  ArchiveWalk w{};
  w.input = &input;
  w.scratch = static_cast<WalkScratch*>(scratch);
  w.central_budget = ZIP_CENTRAL_BUDGET;
  const int result = walk_members(w, kind, entry_limit, listing);
  (void)dos::free_memory(scratch);
  return result;
}

}  // namespace docpeek
