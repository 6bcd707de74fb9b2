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
  if (dot - out > 8) dot = out + 8;
  if (std::snprintf(dot, 5, ".%03d", number % 1000) < 0) *dot = 0;
}

bool more_fragments_follow(const ArchiveFile* archive) {
  return archive_has_flag(archive, HEADER_MORE_FRAGMENTS);
}

}  // namespace zok
