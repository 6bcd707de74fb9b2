/*
 * Turns one ARJ header into a Member and works out where the next header starts, which it leaves
 * in m->next. A short read, a wrong mark or a size out of bounds ends it early. Some fields of *m
 * may be set by then, so they count only with HEADER_MEMBER.
 */
#include "docpeek/lister/arj_reader.h"

#include "dos/byte_order.h"

namespace docpeek {

HeaderResult read_arj_header(ArchiveWalk& w, std::uint64_t pos, bool main_header, Member* m) {
  std::uint8_t h[ARJ_PREFIX + ARJ_MAX_BASIC];
  std::uint32_t got = 0;
  if (read_at(w, pos, h, ARJ_PREFIX, &got) != 0) return HEADER_EIO;
  if (got < ARJ_PREFIX || dos::read_le16(h) != ARJ_MARK) return HEADER_BAD;
  const std::size_t basic = dos::read_le16(h + ARJ_BASIC_SIZE);
  if (basic == 0) return main_header ? HEADER_BAD : HEADER_END;
  if (basic > ARJ_MAX_BASIC) return HEADER_BAD;
  if (read_at(w, pos, h, static_cast<std::uint32_t>(ARJ_PREFIX + basic), &got) != 0) return HEADER_EIO;
  if (got < ARJ_PREFIX + basic) return HEADER_BAD;
  const std::size_t fixed = h[ARJ_FIXED_SIZE];
  // The lower bound puts each field read below inside the header (4 + 20 = 24, the end of the
  // original size); the upper one keeps the name from starting past its end.
  if (fixed < ARJ_MIN_FIXED || fixed > basic) return HEADER_BAD;
  const std::uint8_t method = h[ARJ_METHOD];
  // Entry 1 of the names is skipped: method 0 takes entry 0, methods 1 to 4 take 2 to 5.
  set_method(m, METHOD_NAMES[method == 0 ? 0 : method <= ARJ_METHOD_NAMED_MAX ? method + 1 : METHOD_UNKNOWN]);
  if (h[ARJ_HOST_OS] == ARJ_HOST_UNIX) {
    unix_to_dos(dos::read_le32(h + ARJ_STAMP), &m->date, &m->time);
  } else {
    m->time = dos::read_le16(h + ARJ_TIME);
    m->date = dos::read_le16(h + ARJ_DATE);
  }
  m->packed = dos::read_le32(h + ARJ_PACKED);
  m->original = dos::read_le32(h + ARJ_ORIGINAL);
  std::size_t name_len = 0;
  const std::uint8_t* name = h + ARJ_PREFIX + fixed;
  while (fixed + name_len < basic && name[name_len] != 0) ++name_len;
  set_name(m, name, name_len);

  // The extended headers: each size, data and CRC, up to a size of 0.
  std::uint64_t e = pos + ARJ_PREFIX + basic + ARJ_CRC_SIZE;
  for (unsigned count = 0;; ++count) {
    // Stops a chain that does not reach size 0: 64 extended headers may precede the closing one.
    if (count > ARJ_MAX_EXTENSIONS) return HEADER_BAD;
    std::uint8_t size[ARJ_EXTENSION_SIZE];
    if (read_at(w, e, size, ARJ_EXTENSION_SIZE, &got) != 0) return HEADER_EIO;
    if (got < ARJ_EXTENSION_SIZE) return HEADER_BAD;
    e += ARJ_EXTENSION_SIZE;
    if (dos::read_le16(size) == 0) break;
    e += dos::read_le16(size) + ARJ_CRC_SIZE;
  }
  m->listed = !main_header;
  m->last = false;
  m->next = main_header ? e : advance(e, m->packed, w.input->size);
  return HEADER_MEMBER;
}

}  // namespace docpeek
