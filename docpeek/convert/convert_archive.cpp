/*
 * Turns an archive's directory into listing text held in one growable buffer, then searches that
 * text by member name or prints it. A host name's extension gives the archive kind, the kind
 * selects the reader in read_listing, and the reader fills fixed-width lines that
 * find_listed_member and write_listing step through by offset. Every call of read_listing uses the
 * same buffer, so the text of one listing holds only until the next is read.
 */
#include "docpeek/convert/convert_archive.h"

#include <cstdlib>
#include <cstring>

#include "docpeek/lister/archive_file.h"
#include "docpeek/lister/zok_format.h"

namespace docpeek {
namespace {

// A null pointer with size 0 is a valid start, because realloc of a null pointer allocates a new
// block.
struct ListingArea {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// Doubles the area (at least to `need`); the listing's text moves with it.
int grow_area(void* context, std::size_t need, ListingText* listing) {
  ListingArea* area = static_cast<ListingArea*>(context);
  if (need > area->size) {
    // Doubling starts from the present size: an area of S bytes asked for 2S + 1 goes to 2S and
    // then 4S.
    std::size_t size = area->size < listing_capacity(64) ? listing_capacity(64) : area->size;
    while (size < need) size *= 2;
    // A failed realloc leaves the old block as it was, so the area is changed only after success
    // and the text read so far stays readable.
    void* bytes = std::realloc(area->bytes, size);
    if (bytes == nullptr) return 1;
    area->bytes = static_cast<std::uint8_t*>(bytes);
    area->size = size;
  }
  // The listing is pointed at the area again each time, since realloc may have moved the block.
  listing->text = area->bytes;
  listing->capacity = area->size;
  return 0;
}

struct Extension {
  const char* text;
  ArchiveKind kind;
  const char* type_name;
};
constexpr Extension EXTENSIONS[] = {
    {"zip", ARCHIVE_ZIP, "zip-archive"}, {"ice", ARCHIVE_LZH, "ice-archive"},
    {"lzh", ARCHIVE_LZH, "lzh-archive"}, {"arc", ARCHIVE_ARC, "arc-archive"},
    {"arj", ARCHIVE_ARJ, "arj-archive"}, {"zok", ARCHIVE_ZOK, "zok-archive"},
};
// A later fragment of the archiver's own set: NAME.001 to NAME.999.
constexpr Extension FRAGMENT = {"001", ARCHIVE_ZOK, "zok-archive"};

const Extension* extension_of(const char* host_name) {
  // The search for the dot starts after the last slash, so a dot in a folder name does not count:
  // "a.zip/readme" has no extension.
  const char* base = std::strrchr(host_name, '/');
  base = base != nullptr ? base + 1 : host_name;
  const char* dot = std::strrchr(base, '.');
  // Exactly three characters must follow the dot, which also makes dot[1] to dot[3] valid to read
  // below.
  if (dot == nullptr || std::strlen(dot + 1) != 3) return nullptr;
  if (dot[1] >= '0' && dot[1] <= '9' && dot[2] >= '0' && dot[2] <= '9' && dot[3] >= '0' && dot[3] <= '9')
    return &FRAGMENT;
  for (const Extension& e : EXTENSIONS) {
    bool same = true;
    for (int i = 0; i < 3; ++i) {
      char c = dot[1 + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != e.text[i]) same = false;
    }
    if (same) return &e;
  }
  return nullptr;
}

}  // namespace

bool archive_kind_of_name(const char* host_name, ArchiveKind* kind_ret) {
  const Extension* e = extension_of(host_name);
  // On false the caller's kind is left unset and must not be read.
  if (e == nullptr) return false;
  *kind_ret = e->kind;
  return true;
}

const char* archive_type_name(const char* host_name) {
  const Extension* e = extension_of(host_name);
  return e != nullptr ? e->type_name : "archive";
}

int read_listing(const char* dos_path, ArchiveKind kind, ListingText* listing_ret,
                 std::vector<MemberRef>* refs) {
  // One area for the run, grown as a listing needs it and kept for the next.
  static ListingArea area;
  *listing_ret = ListingText{area.bytes, area.size, 0, 0, 0, false};
  listing_ret->grow = grow_area;
  listing_ret->grow_context = &area;
  listing_ret->refs = refs;
  const int r = kind == ARCHIVE_ZOK ? read_zok_listing(dos_path, LISTING_NO_LIMIT, listing_ret)
                                    : read_archive_listing(dos_path, kind, LISTING_NO_LIMIT, listing_ret);
  // The vector belongs to the caller and may be gone while the listing is still in use, so the
  // pointer to it is dropped.
  listing_ret->refs = nullptr;
  return r;
}

int find_listed_member(const ListingText& listing, const char* wanted) {
  const std::size_t wanted_len = std::strlen(wanted);
  // Only a to z are folded; bytes above 127 must match exactly. "docs/letter.doc" thus equals
  // "DOCS\LETTER.DOC".
  auto fold = [](std::uint8_t c) {
    if (c == '/') return static_cast<std::uint8_t>('\\');
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
  };
  for (std::uint32_t i = 0; i < listing.entries; ++i) {
    const std::uint8_t* name = listing.text + std::size_t{i} * LINE_BYTES + COL_NAME;
    std::size_t n = NAME_WIDTH;
    while (n > 0 && name[n - 1] == ' ') --n;
    // Lengths are compared without the column's padding, so a wanted name that is only the start
    // of a listed one does not match. Of equal names the first line wins.
    if (n != wanted_len) continue;
    bool same = true;
    for (std::size_t k = 0; k < n && same; ++k)
      same = fold(name[k]) == fold(static_cast<std::uint8_t>(wanted[k]));
    if (same) return static_cast<int>(i);
  }
  return -1;
}

void write_listing(const ListingText& listing, TextSink* sink) {
  // Only whole lines are written; a remainder shorter than LINE_BYTES would be left out.
  for (std::size_t at = 0; at + LINE_BYTES <= listing.length; at += LINE_BYTES) {
    const std::uint8_t* line = listing.text + at;
    std::size_t n = LINE_WIDTH;
    while (n > 0 && line[n - 1] == ' ') --n;
    sink_put_cp437(sink, line, n);
    sink_put_byte(sink, '\n');
  }
}

}  // namespace docpeek
