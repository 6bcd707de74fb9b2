/*
 * Bounds and conversion helpers that the header readers share, so that positions taken from a file
 * are checked in one way.
 */
#include "docpeek/lister/archive_walk.h"

#include <cstring>
#include <ctime>

#include "dos/dostime.h"

namespace docpeek {

std::uint64_t advance(std::uint64_t a, std::uint64_t b, std::uint64_t size) {
  // Comparing with size - a avoids overflow in a + b. With size 100 and a 90, b 10 gives 100,
  // where a read returns nothing, and b 11 gives NO_POSITION.
  if (a > size || b > size - a) return NO_POSITION;
  return a + b;
}

int read_at(ArchiveWalk& w, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t* got_ret) {
  *got_ret = 0;
  if (offset >= w.input->size || count == 0) return 0;
  const std::uint64_t left = w.input->size - offset;
  if (count > left) count = static_cast<std::uint32_t>(left);
  std::uint32_t got = 0;
  if (w.input->read_at(w.input->context, offset, buffer, count, &got) != 0) return 1;
  *got_ret = got > count ? count : got;
  return 0;
}

// Copies nine bytes whatever the text's length, so `name` must be padded to eight characters plus
// the zero.
void set_method(Member* m, const char* name) { std::memcpy(m->method, name, 9); }

void set_name(Member* m, const std::uint8_t* name, std::size_t len) {
  m->name_len = len < NAME_WIDTH ? len : NAME_WIDTH;
  if (m->name_len != 0) std::memcpy(m->name, name, m->name_len);
}

void unix_to_dos(std::uint32_t stamp, std::uint16_t* date, std::uint16_t* time) {
  dos::host_to_dos_time(static_cast<std::time_t>(stamp), date, time);
}

}  // namespace docpeek
