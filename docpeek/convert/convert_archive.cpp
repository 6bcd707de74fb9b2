#include "docpeek/convert/convert_archive.h"

#include <cstring>
#include <vector>

#include "docpeek/lister/archive_file.h"

namespace docpeek {
namespace {

// As many members as the listing's 16-bit line count can number.
constexpr std::uint16_t CONVERT_ENTRY_LIMIT = 0xFFFF - 2;

struct Extension {
  const char* text;
  ArchiveKind kind;
  const char* type_name;
};
constexpr Extension EXTENSIONS[] = {
    {"zip", ARCHIVE_ZIP, "zip-archive"}, {"ice", ARCHIVE_LZH, "ice-archive"},
    {"lzh", ARCHIVE_LZH, "lzh-archive"}, {"arc", ARCHIVE_ARC, "arc-archive"},
    {"arj", ARCHIVE_ARJ, "arj-archive"},
};

const Extension* extension_of(const char* host_name) {
  const char* base = std::strrchr(host_name, '/');
  base = base != nullptr ? base + 1 : host_name;
  const char* dot = std::strrchr(base, '.');
  if (dot == nullptr || std::strlen(dot + 1) != 3) return nullptr;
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
  if (e == nullptr) return false;
  *kind_ret = e->kind;
  return true;
}

const char* archive_type_name(const char* host_name) {
  const Extension* e = extension_of(host_name);
  return e != nullptr ? e->type_name : "archive";
}

int read_listing(const char* dos_path, ArchiveKind kind, ListingText* listing_ret) {
  // Sized once for the largest listing; pages are touched only as used.
  static std::vector<std::uint8_t> area(listing_capacity(CONVERT_ENTRY_LIMIT));
  *listing_ret = ListingText{area.data(), area.size(), 0, 0, 0, false};
  return read_archive_listing(dos_path, kind, CONVERT_ENTRY_LIMIT, listing_ret);
}

void write_listing(const ListingText& listing, TextSink* sink) {
  for (std::size_t at = 0; at + LINE_BYTES <= listing.length; at += LINE_BYTES) {
    const std::uint8_t* line = listing.text + at;
    std::size_t n = LINE_WIDTH;
    while (n > 0 && line[n - 1] == ' ') --n;
    sink_put_cp437(sink, line, n);
    sink_put_byte(sink, '\n');
  }
}

}  // namespace docpeek
