/*
 * Decodes the header in front of one LZH member into its method text, sizes, date, name and the
 * position of the next header. read_lzh_header reads the 22 bytes the levels share, then passes on
 * to a level reader, which fetches the header again at full length into the same scratch buffer.
 * The level readers gather name parts in an LzhNames, where a later extended header replaces an
 * earlier part, and the parts are joined only once the level reader has succeeded.
 */
#include "docpeek/lister/lzh_reader.h"

#include "dos/byte_order.h"

#include <cstring>

namespace docpeek {
namespace {

// The bytes carry no terminator, so the lengths alone bound them; a zero length stands for a part
// that was absent or empty.
struct LzhNames {
  std::uint8_t file[NAME_WIDTH];
  std::size_t file_len;
  bool file_set;
  std::uint8_t dir[NAME_WIDTH];
  std::size_t dir_len;
};

void copy_part(const std::uint8_t* src, std::size_t len, std::uint8_t* dst, std::size_t* dst_len) {
  *dst_len = len < NAME_WIDTH ? len : NAME_WIDTH;
  if (*dst_len != 0) std::memcpy(dst, src, *dst_len);
}

// data_len leaves out the type byte and the trailing next size, so a 15-byte extended header gives
// 12 bytes of name. Other types are passed over.
void take_extension(const std::uint8_t* ext, std::size_t data_len, LzhNames* names) {
  if (ext[0] == LZH_EXTENSION_FILE) {
    copy_part(ext + 1, data_len, names->file, &names->file_len);
    names->file_set = true;
  } else if (ext[0] == LZH_EXTENSION_DIRECTORY) {
    copy_part(ext + 1, data_len, names->dir, &names->dir_len);
    for (std::size_t i = 0; i < names->dir_len; ++i) {
      if (names->dir[i] == LZH_DIRECTORY_SEPARATOR) names->dir[i] = '\\';
    }
  }
}

void join_lzh_name(const LzhNames& names, Member* m) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < names.dir_len && n < NAME_WIDTH; ++i) m->name[n++] = names.dir[i];
  // "A\B" and "C" become "A\B\C"; a directory that already ends in the separator gets no second
  // one, and an empty directory adds none.
  if (n != 0 && m->name[n - 1] != '\\' && n < NAME_WIDTH) m->name[n++] = '\\';
  for (std::size_t i = 0; i < names.file_len && n < NAME_WIDTH; ++i) m->name[n++] = names.file[i];
  m->name_len = n;
}

// Levels 0 and 1: the base header, and level 1's extended headers after it.
HeaderResult read_level_0_or_1(ArchiveWalk& w, std::uint64_t pos, std::uint8_t level, std::uint64_t packed,
                               std::uint8_t* h, Member* m, LzhNames* names) {
  std::uint32_t got = 0;
  const std::size_t total = std::size_t{h[LZH_HEADER_SIZE]} + 2;
  const std::size_t name_len = h[LZH_NAME_LENGTH];
  const std::size_t tail = level == 0 ? 0 : LZH_LEVEL1_TAIL;
  // An 8-byte name at level 1 needs at least 22 + 8 + 5 = 35 bytes, a size byte of 33. This keeps
  // the name and the next-size field inside the bytes read.
  if (LZH_READ_SIZE + name_len + tail > total) return HEADER_BAD;
  if (read_at(w, pos, h, static_cast<std::uint32_t>(total), &got) != 0) return HEADER_EIO;
  if (got < total) return HEADER_BAD;
  m->time = dos::read_le16(h + LZH_TIME);
  m->date = dos::read_le16(h + LZH_DATE);
  copy_part(h + LZH_NAME, name_len, names->file, &names->file_len);
  std::uint64_t ext_total = 0;
  if (level == 1) {
    std::uint8_t* ext = w.scratch->extra;
    std::uint64_t e = pos + total;
    std::size_t size = dos::read_le16(h + total - 2);
    unsigned count = 0;
    while (size != 0) {
      // A size below 3 would make the data length wrap, and holding the sum within packed keeps
      // the subtraction after the loop from going below zero.
      if (size < LZH_EXTENSION_OVERHEAD || ext_total + size > packed || ++count > LZH_MAX_EXTENSIONS)
        return HEADER_BAD;
      if (read_at(w, e, ext, static_cast<std::uint32_t>(size), &got) != 0) return HEADER_EIO;
      if (got < size) return HEADER_BAD;
      take_extension(ext, size - LZH_EXTENSION_OVERHEAD, names);
      e += size;
      ext_total += size;
      size = dos::read_le16(ext + size - 2);
    }
  }
  m->packed = packed - ext_total;  // the extended headers are not member data
  // packed still counts the extended headers here, so it is added to the end of the base header
  // and not to e.
  m->next = advance(pos + total, packed, w.input->size);
  return HEADER_MEMBER;
}

// Level 2: the whole header, extended headers included, in one read.
HeaderResult read_level_2(ArchiveWalk& w, std::uint64_t pos, std::uint64_t packed, std::uint8_t* h, Member* m,
                          LzhNames* names) {
  std::uint32_t got = 0;
  const std::size_t total = dos::read_le16(h + LZH_HEADER_SIZE);
  if (total < LZH2_MIN_SIZE) return HEADER_BAD;
  if (read_at(w, pos, h, static_cast<std::uint32_t>(total), &got) != 0) return HEADER_EIO;
  if (got < total) return HEADER_BAD;
  unix_to_dos(dos::read_le32(h + LZH_STAMP), &m->date, &m->time);
  std::size_t e = LZH2_MIN_SIZE;
  std::size_t size = dos::read_le16(h + LZH2_FIRST_EXTENSION);
  while (size != 0) {
    // e never passes total, so total - e cannot wrap and the next size at e - 2 lies within the
    // bytes read.
    if (size < LZH_EXTENSION_OVERHEAD || size > total - e) return HEADER_BAD;
    take_extension(h + e, size - LZH_EXTENSION_OVERHEAD, names);
    e += size;
    size = dos::read_le16(h + e - 2);
  }
  m->packed = packed;
  m->next = advance(pos + total, packed, w.input->size);
  return HEADER_MEMBER;
}

}  // namespace

HeaderResult read_lzh_header(ArchiveWalk& w, std::uint64_t pos, Member* m) {
  std::uint8_t* h = w.scratch->header;  // a level-2 header can be 64 KB long
  std::uint32_t got = 0;
  if (read_at(w, pos, h, LZH_READ_SIZE, &got) != 0) return HEADER_EIO;
  if (got < 4 || h[LZH_METHOD] != '-' || h[LZH_METHOD + 1] != 'l') return HEADER_BAD;
  if (got < LZH_READ_SIZE) return HEADER_END;
  const std::uint8_t level = h[LZH_LEVEL];
  const std::uint64_t packed = dos::read_le32(h + LZH_PACKED);
  m->original = dos::read_le32(h + LZH_ORIGINAL);
  m->method[0] = ' ';
  std::memcpy(m->method + 1, h + LZH_METHOD, LZH_METHOD_SIZE);
  // Copies two spaces and the terminator, so "-lh5-" becomes the 8-character text " -lh5-  ".
  std::memcpy(m->method + 6, "  ", 3);
  m->listed = true;
  m->last = false;
  LzhNames names{};
  HeaderResult r = HEADER_BAD;
  if (level == 0 || level == 1) r = read_level_0_or_1(w, pos, level, packed, h, m, &names);
  else if (level == 2) r = read_level_2(w, pos, packed, h, m, &names);
  if (r != HEADER_MEMBER) return r;
  join_lzh_name(names, m);
  return HEADER_MEMBER;
}

}  // namespace docpeek
