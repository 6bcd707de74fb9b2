#include "docpeek/lister/zok_format.h"

#include <cstdio>
#include <cstring>

#include "docpeek/lister/archive_reader.h"
#include "zok/archive/catalog.h"
#include "zok/archive/fragment.h"
#include "zok/archive/reader.h"

namespace docpeek {

const char FRAGMENT_NOTE[] = "Fragment of a set";
const char FRAGMENT_MORE_NOTE[] = "pieces continue in the other fragments";

namespace {

// Between the separator's rules, where the dates stand, and after them.
constexpr std::size_t SEPARATOR_NOTE_COLUMN = 35;
constexpr std::size_t SEPARATOR_MORE_COLUMN = 63;
static_assert(SEPARATOR_MORE_COLUMN + 38 <= LINE_WIDTH);

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > ~a ? ~std::uint64_t{0} : a + b;
}

bool make_room(ListingText* listing, std::size_t lines) {
  const std::size_t need = lines * LINE_BYTES;
  if (listing->capacity >= need) return true;
  return listing->grow != nullptr && listing->grow(listing->grow_context, need, listing) == 0 &&
         listing->capacity >= need;
}

// Directory and name as one text, cut to the name column; as the
// archiver lists them, a later piece of a file adds "(its offset)" and a
// piece that goes on in the next fragment "*".
std::size_t stored_path(const zok::MemberInfo& m, std::uint8_t* out) {
  char offset[16] = "";
  if (m.piece_offset != 0) std::snprintf(offset, sizeof offset, "(%lu)", static_cast<unsigned long>(m.piece_offset));
  std::size_t n = 0;
  for (const char* part : {m.directory, m.name, static_cast<const char*>(offset), m.continued ? "*" : ""}) {
    for (const char* p = part; p != nullptr && *p != '\0' && n < NAME_WIDTH; ++p)
      out[n++] = static_cast<std::uint8_t>(*p);
  }
  return n;
}

}  // namespace

const char* zok_method_name(std::uint8_t method_number) {
  static constexpr const char* NAMES[] = {"Dense   ", "Normal  ", "Fast    ", "Stored  "};
  return method_number >= 1 && method_number <= 4 ? NAMES[method_number - 1] : "Unknown ";
}

bool is_zok_archive(const char* path) {
  zok::ArchiveFile a = {};
  if (zok::open_archive_file(&a, path) != zok::ARCHIVE_OK) return false;
  zok::close_archive_file(&a);
  return true;
}

int read_zok_listing(const char* path, std::uint32_t entry_limit, ListingText* listing) {
  if (!make_room(listing, 2)) return LISTING_ENO_ROOM;
  zok::ArchiveFile a = {};
  const int opened = zok::read_archive(&a, path);
  if (opened == zok::ARCHIVE_IO_ERROR || opened == zok::ARCHIVE_UNREADABLE) return LISTING_EIO;
  if (opened == zok::ARCHIVE_NO_MEMORY) return LISTING_ENO_ROOM;
  if (opened != zok::ARCHIVE_OK) return LISTING_ENOT_ARCHIVE;

  const bool enciphered = zok::archive_is_enciphered(&a);
  // Pieces lie elsewhere when this file is not the first of its set, when
  // more follow, or when one of its members is a piece of a longer file.
  bool fragment = a.header.fragment != 0 || zok::more_fragments_follow(&a);
  std::uint64_t total_original = 0, total_packed = 0;
  std::uint32_t entries = 0;
  bool more = false;
  const std::uint32_t count = zok::member_count(&a);
  for (std::uint32_t i = 0; i < count; ++i) {
    zok::MemberInfo m;
    if (zok::member_info(&a, i, &m) != zok::ARCHIVE_OK) break;
    if (m.continued || m.piece_offset != 0) fragment = true;
    if (entries == entry_limit || !make_room(listing, std::size_t{entries} + 3)) {
      more = true;
      break;
    }
    std::uint8_t name[NAME_WIDTH];
    const std::size_t name_len = stored_path(m, name);
    std::uint8_t* line = listing->text + std::size_t{entries} * LINE_BYTES;
    format_member_line(MemberLine{zok_method_name(m.method_number), m.length, m.stored_share, m.date,
                                  m.time, name, name_len},
                       line);
    if (enciphered || m.enciphered) line[COL_ENCIPHERED] = ENCIPHERED_MARK;
    if (listing->refs != nullptr)
      listing->refs->push_back(MemberRef{ARCHIVE_ZOK, 0, i, m.stored_share, m.length});
    ++entries;
    total_original = saturating_add(total_original, m.length);
    total_packed = saturating_add(total_packed, m.stored_share);
  }
  zok::close_archive_file(&a);

  std::uint8_t* separator = finish_listing(listing, entries, more, total_original, total_packed);
  if (fragment) {
    std::memcpy(separator + SEPARATOR_NOTE_COLUMN, FRAGMENT_NOTE, sizeof FRAGMENT_NOTE - 1);
    std::memcpy(separator + SEPARATOR_MORE_COLUMN, FRAGMENT_MORE_NOTE, sizeof FRAGMENT_MORE_NOTE - 1);
  }
  return LISTING_OK;
}

}  // namespace docpeek
