/*
 * Builds fragment file names and checks the numbers that chain fragments together, working from
 * the header already read into the open archive.
 */
#include "zok/archive/fragment.h"

#include <cstdio>
#include <cstring>

namespace zok {

void fragment_file_name(const char* name, int number, char* out) {
  std::size_t n = std::strlen(name);
  if (n > FRAGMENT_NAME_SIZE - 1) n = FRAGMENT_NAME_SIZE - 1;
  std::memcpy(out, name, n);
  out[n] = 0;
  if (number == 0) return;
  char* dot = std::strchr(out, '.');
  if (dot == nullptr) dot = out + std::strlen(out);
  // An eight-character base, the dot, three digits and the terminator fill exactly 13 bytes, so a
  // longer base is cut here. DATA.ZOK with number 7 becomes DATA.007.
  if (dot - out > 8) dot = out + 8;
  if (std::snprintf(dot, 5, ".%03d", number % 1000) < 0) *dot = 0;
}

bool more_fragments_follow(const ArchiveFile* archive) {
  return archive_has_flag(archive, HEADER_MORE_FRAGMENTS);
}

int next_fragment_number(const ArchiveFile* archive, int* number_ret) {
  if (!more_fragments_follow(archive)) return ARCHIVE_MISSING;
  // Number 999 may only be the last, as 1000 would wrap to the name ending in .000.
  if (archive->header.fragment >= MAX_FRAGMENT_NUMBER) return ARCHIVE_DAMAGED;
  *number_ret = archive->header.fragment + 1;
  return ARCHIVE_OK;
}

int check_fragment_number(const ArchiveFile* archive, int expected) {
  const int number = archive->header.fragment;
  if (number > MAX_FRAGMENT_NUMBER || (expected >= 0 && number != expected)) return ARCHIVE_DAMAGED;
  return ARCHIVE_OK;
}

}  // namespace zok
