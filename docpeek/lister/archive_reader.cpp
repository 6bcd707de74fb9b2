#include "docpeek/lister/archive_reader.h"

#include <cstring>
#include <ctime>

#include "docpeek/lister/cp437_text.h"
#include "dos/dostime.h"

namespace docpeek {

namespace {

// What one header turned into.
enum HeaderResult {
  HEADER_MEMBER,  // a member (or ARJ's main header)
  HEADER_END,     // a well-formed end of the member list
  HEADER_BAD,     // the header fails its kind's check
  HEADER_EIO,     // a read failed
};

// Room for a name before it is cut: UTF-8 needs up to 4 bytes a character.
constexpr std::size_t NAME_READ_MAX = NAME_WIDTH * 4;

struct Member {
  char method[9];
  std::uint64_t original;
  std::uint64_t packed;
  std::uint16_t date;
  std::uint16_t time;
  std::uint8_t name[NAME_WIDTH];
  std::size_t name_len;
  std::uint64_t next;  // position of the next header
  bool listed;         // false for ARJ's main header
  bool last;           // the walk cannot go on after this member
};

constexpr std::uint64_t NO_POSITION = ~std::uint64_t{0};

std::uint16_t get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* p) {
  return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > ~a ? ~std::uint64_t{0} : a + b;
}

// a + b, or NO_POSITION when that lies beyond the file (a read there
// returns nothing, so the walk ends).
std::uint64_t advance(std::uint64_t a, std::uint64_t b, std::uint64_t size) {
  if (a > size || b > size - a) return NO_POSITION;
  return a + b;
}

struct Walk {
  const ArchiveInput* input;
  // ZIP central directory, looked up only for members whose sizes follow
  // their data.
  bool central_searched;
  bool central_found;
  std::uint64_t central_start;
  std::uint64_t central_end;
  std::uint64_t central_cursor;
  std::uint64_t offset_shift;   // bytes in front of the archive proper
  std::uint32_t central_budget; // entries the lookups may still read
};

// Reads at a position; a position beyond the file reads nothing.
int read_at(Walk& w, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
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

void set_method(Member* m, const char* name) { std::memcpy(m->method, name, 9); }

void set_name(Member* m, const std::uint8_t* name, std::size_t len) {
  m->name_len = len < NAME_WIDTH ? len : NAME_WIDTH;
  if (m->name_len != 0) std::memcpy(m->name, name, m->name_len);
}

// Unix time stamp to local DOS date and time, clamped to the DOS range.
void unix_to_dos(std::uint32_t stamp, std::uint16_t* date, std::uint16_t* time) {
  dos::host_to_dos_time(static_cast<std::time_t>(stamp), date, time);
}

// ---- ZIP ---------------------------------------------------------------
//
// Local file header (30 bytes):  0 "PK\3\4", 4 version, 6 flags, 8 method,
// 10 time, 12 date, 14 CRC, 18 packed size, 22 original size, 26 name
// length, 28 extra length; then name, extra, data.
// Central directory entry (46 bytes): 0 "PK\1\2", 20 packed, 24 original,
// 28 name length, 30 extra length, 32 comment length, 42 local header
// offset. End record (22 bytes): 0 "PK\5\6", 10 entries, 12 directory
// size, 16 directory offset, 20 comment length. ZIP64 end locator (20
// bytes, just before the end record): 0 "PK\6\7", 8 offset of the ZIP64
// end record, whose 40 and 48 hold the directory's size and offset.
// Extra field 0x0001 holds 64-bit values for the 32-bit fields that are
// 0xFFFFFFFF: original size, packed size, local header offset, in order.

constexpr std::size_t ZIP_LOCAL_SIZE = 30;
constexpr std::size_t ZIP_CENTRAL_SIZE = 46;
constexpr std::size_t ZIP_END_SIZE = 22;
constexpr std::uint16_t ZIP_FLAG_DESCRIPTOR = 0x0008;
constexpr std::uint16_t ZIP_FLAG_UTF8 = 0x0800;
constexpr std::uint32_t ZIP_FULL32 = 0xFFFFFFFF;

bool is_sig(const std::uint8_t* p, std::uint8_t a, std::uint8_t b) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// Finds the ZIP64 field in an extra area and replaces the sizes (and
// offset) that are 0xFFFFFFFF by its values. Returns whether the area has
// a ZIP64 field.
bool apply_zip64(const std::uint8_t* extra, std::size_t len, std::uint64_t* original,
                 std::uint64_t* packed, std::uint64_t* offset) {
  std::size_t i = 0;
  while (i + 4 <= len) {
    const std::uint16_t id = get16(extra + i);
    const std::size_t size = get16(extra + i + 2);
    if (size > len - i - 4) return false;
    if (id == 0x0001) {
      const std::uint8_t* p = extra + i + 4;
      std::size_t left = size;
      std::uint64_t* fields[3] = {original, packed, offset};
      for (std::uint64_t* f : fields) {
        if (f == nullptr || *f != ZIP_FULL32) continue;
        if (left < 8) break;
        *f = get64(p);
        p += 8;
        left -= 8;
      }
      return true;
    }
    i += 4 + size;
  }
  return false;
}

// Locates the central directory from the end record. Leaves
// central_found false when there is none that makes sense.
int find_central_directory(Walk& w) {
  w.central_searched = true;
  const std::uint64_t size = w.input->size;
  if (size < ZIP_END_SIZE) return 0;
  const std::uint32_t tail_len =
      static_cast<std::uint32_t>(size < ZIP_END_SIZE + 65535 ? size : ZIP_END_SIZE + 65535);
  static std::uint8_t tail[ZIP_END_SIZE + 65535];
  const std::uint64_t tail_start = size - tail_len;
  std::uint32_t got = 0;
  if (read_at(w, tail_start, tail, tail_len, &got) != 0) return 1;
  if (got != tail_len) return 0;
  for (std::size_t i = tail_len - ZIP_END_SIZE + 1; i-- > 0;) {
    const std::uint8_t* e = tail + i;
    if (!is_sig(e, 5, 6)) continue;
    if (i + ZIP_END_SIZE + get16(e + 20) > tail_len) continue;  // comment runs past the end
    const std::uint64_t end_pos = tail_start + i;
    std::uint64_t dir_size = get32(e + 12);
    std::uint64_t dir_offset = get32(e + 16);
    std::uint64_t dir_end = end_pos;
    if (end_pos >= 20) {
      std::uint8_t loc[20];
      if (read_at(w, end_pos - 20, loc, 20, &got) != 0) return 1;
      if (got == 20 && is_sig(loc, 6, 7)) {
        const std::uint64_t rec_pos = get64(loc + 8);
        std::uint8_t rec[56];
        if (read_at(w, rec_pos, rec, 56, &got) != 0) return 1;
        if (got == 56 && is_sig(rec, 6, 6) && rec_pos < end_pos) {
          dir_size = get64(rec + 40);
          dir_offset = get64(rec + 48);
          dir_end = rec_pos;
        }
      }
    }
    if (dir_size > dir_end) return 0;
    const std::uint64_t start = dir_end - dir_size;
    // Written to a pipe with ZIP64 forced, the end record may mark the
    // offset as 0xFFFFFFFF without any ZIP64 record: trust the size then.
    if (dir_end == end_pos && dir_offset == ZIP_FULL32) dir_offset = start;
    if (dir_offset > start) return 0;
    w.central_found = true;
    w.central_start = start;
    w.central_end = dir_end;
    w.central_cursor = start;
    w.offset_shift = start - dir_offset;  // a prefix such as a loader stub
    return 0;
  }
  return 0;
}

// Finds the central entry of the member whose local header is at `pos`
// and takes its sizes. The entries are usually in archive order, so the
// search starts where the last one ended and wraps once.
int lookup_central(Walk& w, std::uint64_t pos, bool* found, std::uint64_t* original,
                   std::uint64_t* packed) {
  *found = false;
  if (!w.central_searched && find_central_directory(w) != 0) return 1;
  if (!w.central_found) return 0;
  std::uint64_t e = w.central_cursor;
  bool wrapped = false;
  while (w.central_budget > 0) {
    if (e + ZIP_CENTRAL_SIZE > w.central_end) {
      if (wrapped || w.central_cursor == w.central_start) return 0;
      wrapped = true;
      e = w.central_start;
      continue;
    }
    if (wrapped && e >= w.central_cursor) return 0;
    --w.central_budget;
    std::uint8_t h[ZIP_CENTRAL_SIZE];
    std::uint32_t got = 0;
    if (read_at(w, e, h, ZIP_CENTRAL_SIZE, &got) != 0) return 1;
    if (got != ZIP_CENTRAL_SIZE || !is_sig(h, 1, 2)) {
      if (wrapped) return 0;
      wrapped = true;
      e = w.central_start;
      continue;
    }
    const std::size_t name_len = get16(h + 28), extra_len = get16(h + 30);
    const std::uint64_t next = e + ZIP_CENTRAL_SIZE + name_len + extra_len + get16(h + 32);
    std::uint64_t orig = get32(h + 24), pack = get32(h + 20), offset = get32(h + 42);
    if (orig == ZIP_FULL32 || pack == ZIP_FULL32 || offset == ZIP_FULL32) {
      static std::uint8_t extra[65535];
      if (read_at(w, e + ZIP_CENTRAL_SIZE + name_len, extra, static_cast<std::uint32_t>(extra_len),
                  &got) != 0)
        return 1;
      apply_zip64(extra, got, &orig, &pack, &offset);
    }
    if (offset <= ~std::uint64_t{0} - w.offset_shift && offset + w.offset_shift == pos) {
      *found = true;
      *original = orig;
      *packed = pack;
      w.central_cursor = next;
      return 0;
    }
    e = next;
  }
  return 0;
}

HeaderResult read_zip(Walk& w, std::uint64_t pos, Member* m) {
  std::uint8_t h[ZIP_LOCAL_SIZE];
  std::uint32_t got = 0;
  if (read_at(w, pos, h, ZIP_LOCAL_SIZE, &got) != 0) return HEADER_EIO;
  if (got < 2 || h[0] != 'P' || h[1] != 'K') return HEADER_BAD;
  if (got < ZIP_LOCAL_SIZE || !is_sig(h, 3, 4)) return HEADER_END;
  const std::uint16_t flags = get16(h + 6);
  const std::size_t name_len = get16(h + 26), extra_len = get16(h + 28);
  std::uint64_t original = get32(h + 22), packed = get32(h + 18);
  set_method(m, zip_method_name(get16(h + 8)));
  m->time = get16(h + 10);
  m->date = get16(h + 12);

  std::uint8_t name[NAME_READ_MAX];
  const std::uint32_t want = static_cast<std::uint32_t>(name_len < NAME_READ_MAX ? name_len : NAME_READ_MAX);
  if (read_at(w, pos + ZIP_LOCAL_SIZE, name, want, &got) != 0) return HEADER_EIO;
  if (flags & ZIP_FLAG_UTF8) {
    m->name_len = utf8_to_cp437(name, got, m->name, NAME_WIDTH);
  } else {
    set_name(m, name, got);
  }

  bool zip64 = false;
  if (extra_len != 0) {
    static std::uint8_t extra[65535];
    if (read_at(w, pos + ZIP_LOCAL_SIZE + name_len, extra, static_cast<std::uint32_t>(extra_len),
                &got) != 0)
      return HEADER_EIO;
    zip64 = apply_zip64(extra, got, &original, &packed, nullptr);
  }
  const std::uint64_t data = pos + ZIP_LOCAL_SIZE + name_len + extra_len;
  m->last = false;
  if (flags & ZIP_FLAG_DESCRIPTOR) {
    // The local sizes may be zero: the real ones follow the data and are
    // repeated in the central directory.
    bool found = false;
    std::uint64_t c_original = 0, c_packed = 0;
    if (lookup_central(w, pos, &found, &c_original, &c_packed) != 0) return HEADER_EIO;
    if (!found) {
      m->last = true;
    } else {
      original = c_original;
      packed = c_packed;
      zip64 = zip64 || original >= ZIP_FULL32 || packed >= ZIP_FULL32;
    }
  }
  m->original = original;
  m->packed = packed;
  m->listed = true;
  m->next = advance(data, packed, w.input->size);
  if ((flags & ZIP_FLAG_DESCRIPTOR) && !m->last && m->next != NO_POSITION) {
    // Data descriptor: optional "PK\7\8", CRC, then two sizes of 4 bytes
    // (8 with ZIP64).
    std::uint8_t sig[4];
    if (read_at(w, m->next, sig, 4, &got) != 0) return HEADER_EIO;
    std::uint64_t skip = zip64 ? 20 : 12;
    if (got == 4 && is_sig(sig, 7, 8)) skip += 4;
    m->next = advance(m->next, skip, w.input->size);
  }
  return HEADER_MEMBER;
}

// ---- LZH and ICE --------------------------------------------------------
//
// Level 0 and 1: 0 header size (the bytes after the first two), 1 header
// sum, 2 method text "-lh5-", 7 packed size, 11 original size, 15 DOS time,
// 17 DOS date, 19 attribute, 20 level, 21 name length, 22 name, then CRC.
// Level 1 ends its base header with OS id and the size of the first
// extended header; the extended headers follow and count in the packed
// size. Level 2: 0 total header size (16 bits), 2 method, 7 packed, 11
// original, 15 Unix time, 20 level, 21 CRC, 23 OS id, 24 size of the first
// extended header, extended headers from 26 on. An extended header is its
// type byte, its data and the size of the next one (0 ends the chain);
// type 1 holds the file name, type 2 the directory with 0xFF separators.

constexpr std::size_t LZH_READ_SIZE = 22;
constexpr unsigned LZH_MAX_EXTENSIONS = 256;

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

void take_extension(const std::uint8_t* ext, std::size_t data_len, LzhNames* names) {
  if (ext[0] == 0x01) {
    copy_part(ext + 1, data_len, names->file, &names->file_len);
    names->file_set = true;
  } else if (ext[0] == 0x02) {
    copy_part(ext + 1, data_len, names->dir, &names->dir_len);
    for (std::size_t i = 0; i < names->dir_len; ++i) {
      if (names->dir[i] == 0xFF) names->dir[i] = '\\';
    }
  }
}

void join_lzh_name(const LzhNames& names, Member* m) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < names.dir_len && n < NAME_WIDTH; ++i) m->name[n++] = names.dir[i];
  if (n != 0 && m->name[n - 1] != '\\' && n < NAME_WIDTH) m->name[n++] = '\\';
  for (std::size_t i = 0; i < names.file_len && n < NAME_WIDTH; ++i) m->name[n++] = names.file[i];
  m->name_len = n;
}

HeaderResult read_lzh(Walk& w, std::uint64_t pos, Member* m) {
  static std::uint8_t h[65536];  // a level-2 header can be this long
  std::uint32_t got = 0;
  if (read_at(w, pos, h, LZH_READ_SIZE, &got) != 0) return HEADER_EIO;
  if (got < 4 || h[2] != '-' || h[3] != 'l') return HEADER_BAD;
  if (got < LZH_READ_SIZE) return HEADER_END;
  const std::uint8_t level = h[20];
  std::uint64_t packed = get32(h + 7);
  m->original = get32(h + 11);
  m->method[0] = ' ';
  std::memcpy(m->method + 1, h + 2, 5);
  std::memcpy(m->method + 6, "  ", 3);
  m->listed = true;
  m->last = false;
  LzhNames names{};

  if (level == 0 || level == 1) {
    const std::size_t total = std::size_t{h[0]} + 2;
    const std::size_t name_len = h[21];
    const std::size_t tail = level == 0 ? 0 : 5;  // CRC, OS id, next size
    if (LZH_READ_SIZE + name_len + tail > total) return HEADER_BAD;
    if (read_at(w, pos, h, static_cast<std::uint32_t>(total), &got) != 0) return HEADER_EIO;
    if (got < total) return HEADER_BAD;
    m->time = get16(h + 15);
    m->date = get16(h + 17);
    copy_part(h + LZH_READ_SIZE, name_len, names.file, &names.file_len);
    std::uint64_t ext_total = 0;
    if (level == 1) {
      std::uint64_t e = pos + total;
      std::size_t size = get16(h + total - 2);
      unsigned count = 0;
      while (size != 0) {
        if (size < 3 || ext_total + size > packed || ++count > LZH_MAX_EXTENSIONS) return HEADER_BAD;
        static std::uint8_t ext[65536];
        if (read_at(w, e, ext, static_cast<std::uint32_t>(size), &got) != 0) return HEADER_EIO;
        if (got < size) return HEADER_BAD;
        take_extension(ext, size - 3, &names);
        e += size;
        ext_total += size;
        size = get16(ext + size - 2);
      }
    }
    m->packed = packed - ext_total;  // the extended headers are not member data
    m->next = advance(pos + total, packed, w.input->size);
  } else if (level == 2) {
    const std::size_t total = get16(h);
    if (total < 26) return HEADER_BAD;
    if (read_at(w, pos, h, static_cast<std::uint32_t>(total), &got) != 0) return HEADER_EIO;
    if (got < total) return HEADER_BAD;
    unix_to_dos(get32(h + 15), &m->date, &m->time);
    std::size_t e = 26;
    std::size_t size = get16(h + 24);
    while (size != 0) {
      if (size < 3 || size > total - e) return HEADER_BAD;
      take_extension(h + e, size - 3, &names);
      e += size;
      size = get16(h + e - 2);
    }
    m->packed = packed;
    m->next = advance(pos + total, packed, w.input->size);
  } else {
    return HEADER_BAD;
  }
  join_lzh_name(names, m);
  return HEADER_MEMBER;
}

// ---- ARC ----------------------------------------------------------------
//
// 0 0x1A, 1 method (0 marks the end of the archive), 2 name (13 bytes,
// zero-terminated), 15 packed size, 19 DOS date, 21 DOS time, 23 CRC, 25
// original size. Method 1 (the oldest form of stored) has no original
// size: its header is 25 bytes.

constexpr std::size_t ARC_HEADER_SIZE = 29;
constexpr std::size_t ARC_OLD_HEADER_SIZE = 25;

HeaderResult read_arc(Walk& w, std::uint64_t pos, Member* m) {
  std::uint8_t h[ARC_HEADER_SIZE];
  std::uint32_t got = 0;
  if (read_at(w, pos, h, ARC_HEADER_SIZE, &got) != 0) return HEADER_EIO;
  if (got < 1 || h[0] != 0x1A) return HEADER_BAD;
  if (got < 2 || h[1] == 0) return HEADER_END;
  const std::uint8_t method = h[1];
  const std::size_t header_len = method == 1 ? ARC_OLD_HEADER_SIZE : ARC_HEADER_SIZE;
  if (got < header_len) return HEADER_END;
  set_method(m, METHOD_NAMES[method <= 9 ? method + 7 : METHOD_UNKNOWN]);
  std::size_t name_len = 0;
  while (name_len < 13 && h[2 + name_len] != 0) ++name_len;
  set_name(m, h + 2, name_len);
  m->packed = get32(h + 15);
  m->date = get16(h + 19);
  m->time = get16(h + 21);
  m->original = method == 1 ? m->packed : get32(h + 25);
  m->listed = true;
  m->last = false;
  m->next = advance(pos + header_len, m->packed, w.input->size);
  return HEADER_MEMBER;
}

// ---- ARJ ----------------------------------------------------------------
//
// 0 0xEA60, 2 basic header size (0 ends the archive; at most 2600), then
// the basic header: 4 size of its fixed part, 7 host OS (2: Unix, whose
// time stamp is a Unix time), 9 method, 12 DOS time and date (or Unix
// time), 16 packed size, 20 original size; the name follows the fixed part
// up to a zero byte, then the comment. After the basic header: its CRC (4
// bytes), then extended headers (size, data, CRC) up to a size of 0. The
// first header of the file is the archive's main header.

constexpr std::size_t ARJ_MAX_BASIC = 2600;
constexpr std::size_t ARJ_MIN_FIXED = 20;  // up to the original size
constexpr std::uint8_t ARJ_HOST_UNIX = 2;
constexpr unsigned ARJ_MAX_EXTENSIONS = 64;

HeaderResult read_arj(Walk& w, std::uint64_t pos, bool main_header, Member* m) {
  std::uint8_t h[4 + ARJ_MAX_BASIC];
  std::uint32_t got = 0;
  if (read_at(w, pos, h, 4, &got) != 0) return HEADER_EIO;
  if (got < 4 || get16(h) != 0xEA60) return HEADER_BAD;
  const std::size_t basic = get16(h + 2);
  if (basic == 0) return main_header ? HEADER_BAD : HEADER_END;
  if (basic > ARJ_MAX_BASIC) return HEADER_BAD;
  if (read_at(w, pos, h, static_cast<std::uint32_t>(4 + basic), &got) != 0) return HEADER_EIO;
  if (got < 4 + basic) return HEADER_BAD;
  const std::size_t fixed = h[4];
  if (fixed < ARJ_MIN_FIXED || fixed > basic) return HEADER_BAD;
  const std::uint8_t method = h[9];
  set_method(m, METHOD_NAMES[method == 0 ? 0 : method <= 4 ? method + 1 : METHOD_UNKNOWN]);
  if (h[7] == ARJ_HOST_UNIX) {
    unix_to_dos(get32(h + 12), &m->date, &m->time);
  } else {
    m->time = get16(h + 12);
    m->date = get16(h + 14);
  }
  m->packed = get32(h + 16);
  m->original = get32(h + 20);
  std::size_t name_len = 0;
  const std::uint8_t* name = h + 4 + fixed;
  while (4 + fixed + name_len < 4 + basic && name[name_len] != 0) ++name_len;
  set_name(m, name, name_len);

  std::uint64_t e = pos + 4 + basic + 4;
  for (unsigned count = 0;; ++count) {
    if (count > ARJ_MAX_EXTENSIONS) return HEADER_BAD;
    std::uint8_t size[2];
    if (read_at(w, e, size, 2, &got) != 0) return HEADER_EIO;
    if (got < 2) return HEADER_BAD;
    e += 2;
    if (get16(size) == 0) break;
    e += get16(size) + 4u;
  }
  m->listed = !main_header;
  m->last = false;
  m->next = main_header ? e : advance(e, m->packed, w.input->size);
  return HEADER_MEMBER;
}

HeaderResult read_header(Walk& w, ArchiveKind kind, std::uint64_t pos, bool first, Member* m) {
  if (pos == NO_POSITION) return HEADER_END;
  switch (kind) {
    case ARCHIVE_ZIP: return read_zip(w, pos, m);
    case ARCHIVE_LZH: return read_lzh(w, pos, m);
    case ARCHIVE_ARC: return read_arc(w, pos, m);
    case ARCHIVE_ARJ: return read_arj(w, pos, first, m);
  }
  return HEADER_BAD;
}

int read_memory(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* got_ret) {
  const MemoryArchive* a = static_cast<const MemoryArchive*>(context);
  *got_ret = 0;
  if (offset >= a->size) return 0;
  const std::uint64_t left = a->size - offset;
  const std::uint32_t n = count < left ? count : static_cast<std::uint32_t>(left);
  std::memcpy(buffer, a->bytes + offset, n);
  *got_ret = n;
  return 0;
}

}  // namespace

ArchiveInput memory_archive_input(const MemoryArchive* archive) {
  return ArchiveInput{const_cast<MemoryArchive*>(archive), read_memory, archive->size};
}

namespace {

// Room for `lines` lines of text, growing it when the caller allows.
bool make_room(ListingText* listing, std::size_t lines) {
  const std::size_t need = lines * LINE_BYTES;
  if (listing->capacity >= need) return true;
  return listing->grow != nullptr && listing->grow(listing->grow_context, need, listing) == 0 &&
         listing->capacity >= need;
}

}  // namespace

int read_archive_listing(const ArchiveInput& input, ArchiveKind kind, std::uint32_t entry_limit,
                         ListingText* listing) {
  if (!make_room(listing, 2)) return LISTING_ENO_ROOM;
  Walk w{};
  w.input = &input;
  w.central_budget = 1u << 17;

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
    if (r == HEADER_BAD && first) return LISTING_ENOT_ARCHIVE;
    if (r != HEADER_MEMBER) break;
    if (m.listed) {
      // Room for this line and the two closing ones.
      if (entries == entry_limit || !make_room(listing, std::size_t{entries} + 3)) {
        more = true;
        break;
      }
      format_member_line(MemberLine{m.method, m.original, m.packed, m.date, m.time, m.name,
                                    m.name_len},
                         listing->text + std::size_t{entries} * LINE_BYTES);
      ++entries;
      total_original = saturating_add(total_original, m.original);
      total_packed = saturating_add(total_packed, m.packed);
    }
    if (m.last) break;
    pos = m.next;
  }
  std::uint8_t* out = listing->text + std::size_t{entries} * LINE_BYTES;
  format_separator_line(more, out);
  format_totals_line(total_original, total_packed, entries, out + LINE_BYTES);
  listing->entries = entries;
  listing->lines = entries + 2;
  listing->length = std::size_t{listing->lines} * LINE_BYTES;
  listing->more = more;
  return LISTING_OK;
}

}  // namespace docpeek
