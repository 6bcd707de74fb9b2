/*
 * Turns the ARC header at one position into a member record whose next position is the end of this
 * member's packed data. A wrong first byte is a bad header, while a zero method or a header cut
 * short ends the list.
 */
#include "docpeek/lister/arc_reader.h"

#include "dos/byte_order.h"

namespace docpeek {

HeaderResult read_arc_header(ArchiveWalk& w, std::uint64_t pos, Member* m) {
  std::uint8_t h[ARC_HEADER_SIZE];
  std::uint32_t got = 0;
  if (read_at(w, pos, h, ARC_HEADER_SIZE, &got) != 0) return HEADER_EIO;
  if (got < 1 || h[0] != ARC_MARK) return HEADER_BAD;
  if (got < 2 || h[ARC_METHOD] == ARC_METHOD_END) return HEADER_END;
  const std::uint8_t method = h[ARC_METHOD];
  const std::size_t header_len = method == ARC_METHOD_OLD_STORED ? ARC_OLD_HEADER_SIZE : ARC_HEADER_SIZE;
  // A method 1 header may be the last 25 bytes of the file and still be complete; the others need
  // all 29.
  if (got < header_len) return HEADER_END;
  set_method(m, METHOD_NAMES[method <= ARC_METHOD_NAMED_MAX ? method + 7 : METHOD_UNKNOWN]);
  std::size_t name_len = 0;
  while (name_len < ARC_NAME_SIZE && h[ARC_NAME + name_len] != 0) ++name_len;
  set_name(m, h + ARC_NAME, name_len);
  m->packed = dos::read_le32(h + ARC_PACKED);
  m->date = dos::read_le16(h + ARC_DATE);
  m->time = dos::read_le16(h + ARC_TIME);
  m->original = method == ARC_METHOD_OLD_STORED ? m->packed : dos::read_le32(h + ARC_ORIGINAL);
  m->listed = true;
  m->last = false;
  m->next = advance(pos + header_len, m->packed, w.input->size);
  return HEADER_MEMBER;
}

}  // namespace docpeek
