/*
 * Decodes one ZIP local header into a Member and works out where the next header starts. The sizes
 * come from the local header, widened by a ZIP64 extra field, unless the descriptor flag is set;
 * then lookup_central looks for them in the central directory, which find_central_directory
 * searches for once per walk, on first need. The walk keeps the directory's bounds, a cursor, a
 * budget and an offset shift between calls. The file's tail and the extra areas share one scratch
 * buffer, so each must be used up before the next is read.
 */
#include "docpeek/lister/zip_reader.h"

#include "docpeek/lister/cp437_text.h"
#include "dos/byte_order.h"

namespace docpeek {
namespace {

bool is_sig(const std::uint8_t* p, std::uint8_t a, std::uint8_t b) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// Finds the ZIP64 field in an extra area and replaces the sizes (and
// offset) that are 0xFFFFFFFF by its values. Returns whether the area has
// a ZIP64 field.
bool apply_zip64(const std::uint8_t* extra, std::size_t len, std::uint64_t* original,
                 std::uint64_t* packed, std::uint64_t* offset) {
  std::size_t i = 0;
  while (i + ZIP_EXTRA_HEADER <= len) {
    const std::uint16_t id = dos::read_le16(extra + i);
    const std::size_t size = dos::read_le16(extra + i + 2);
    // The loop condition keeps i + 4 within len, so the subtraction cannot wrap. A field that
    // claims more bytes than remain ends the search as if there were no ZIP64 field.
    if (size > len - i - ZIP_EXTRA_HEADER) return false;
    if (id == ZIP_EXTRA_ZIP64) {
      const std::uint8_t* p = extra + i + ZIP_EXTRA_HEADER;
      std::size_t left = size;
      std::uint64_t* fields[3] = {original, packed, offset};
      for (std::uint64_t* f : fields) {
        // Only a field holding 0xFFFFFFFF has a 64-bit value stored, so the others must not use up
        // 8 bytes: with a full original size and a packed size of 500, the second value is the
        // offset.
        if (f == nullptr || *f != ZIP_FULL32) continue;
        if (left < 8) break;
        *f = dos::read_le64(p);
        p += 8;
        left -= 8;
      }
      return true;
    }
    i += ZIP_EXTRA_HEADER + size;
  }
  return false;
}

// Locates the central directory from the end record. Leaves
// central_found false when there is none that makes sense.
int find_central_directory(ArchiveWalk& w) {
  // Set before anything can fail, so a file without a usable directory is not searched again for
  // its next member.
  w.central_searched = true;
  const std::uint64_t size = w.input->size;
  if (size < ZIP_END_SIZE) return 0;
  const std::uint32_t tail_len =
      static_cast<std::uint32_t>(size < ZIP_END_SIZE + ZIP_COMMENT_MAX ? size : ZIP_END_SIZE + ZIP_COMMENT_MAX);
  std::uint8_t* tail = w.scratch->extra;
  const std::uint64_t tail_start = size - tail_len;
  std::uint32_t got = 0;
  if (read_at(w, tail_start, tail, tail_len, &got) != 0) return 1;
  if (got != tail_len) return 0;
  // Goes backwards from the last place where a 22-byte record fits, so the end record nearest the
  // end of the file is tried first.
  for (std::size_t i = tail_len - ZIP_END_SIZE + 1; i-- > 0;) {
    const std::uint8_t* e = tail + i;
    if (!is_sig(e, 5, 6)) continue;
    if (i + ZIP_END_SIZE + dos::read_le16(e + ZIP_END_COMMENT_LENGTH) > tail_len) continue;  // comment runs past the end
    const std::uint64_t end_pos = tail_start + i;
    std::uint64_t dir_size = dos::read_le32(e + ZIP_END_DIRECTORY_SIZE);
    std::uint64_t dir_offset = dos::read_le32(e + ZIP_END_DIRECTORY_OFFSET);
    std::uint64_t dir_end = end_pos;
    if (end_pos >= ZIP64_LOCATOR_SIZE) {
      std::uint8_t loc[ZIP64_LOCATOR_SIZE];
      if (read_at(w, end_pos - ZIP64_LOCATOR_SIZE, loc, ZIP64_LOCATOR_SIZE, &got) != 0) return 1;
      if (got == ZIP64_LOCATOR_SIZE && is_sig(loc, 6, 7)) {
        const std::uint64_t rec_pos = dos::read_le64(loc + ZIP64_LOCATOR_RECORD);
        std::uint8_t rec[ZIP64_END_SIZE];
        if (read_at(w, rec_pos, rec, ZIP64_END_SIZE, &got) != 0) return 1;
        if (got == ZIP64_END_SIZE && is_sig(rec, 6, 6) && rec_pos < end_pos) {
          dir_size = dos::read_le64(rec + ZIP64_END_DIRECTORY_SIZE);
          dir_offset = dos::read_le64(rec + ZIP64_END_DIRECTORY_OFFSET);
          // The ZIP64 record stands between the directory and the end record, so the directory is
          // taken to end there and not at end_pos.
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
    // With dir_end 6400, dir_size 400 and a recorded offset of 5000, start is 6000 and the shift
    // 1000. The check above keeps the difference from wrapping.
    w.offset_shift = start - dir_offset;  // a prefix such as a loader stub
    return 0;
  }
  return 0;
}

// Finds the central entry of the member whose local header is at `pos`
// and takes its sizes. The entries are usually in archive order, so the
// search starts where the last one ended and wraps once.
int lookup_central(ArchiveWalk& w, std::uint64_t pos, bool* found, std::uint64_t* original,
                   std::uint64_t* packed) {
  *found = false;
  // A return of 1 means a read error; a missing directory, no matching entry and a spent budget
  // all return 0 with *found false.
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
    // After the wrap, the entries from the cursor on have already been tried in the first pass.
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
    const std::size_t name_len = dos::read_le16(h + ZIP_CENTRAL_NAME_LENGTH), extra_len = dos::read_le16(h + ZIP_CENTRAL_EXTRA_LENGTH);
    const std::uint64_t next = e + ZIP_CENTRAL_SIZE + name_len + extra_len + dos::read_le16(h + ZIP_CENTRAL_COMMENT_LENGTH);
    std::uint64_t orig = dos::read_le32(h + ZIP_CENTRAL_ORIGINAL), pack = dos::read_le32(h + ZIP_CENTRAL_PACKED),
                  offset = dos::read_le32(h + ZIP_CENTRAL_LOCAL_OFFSET);
    if (orig == ZIP_FULL32 || pack == ZIP_FULL32 || offset == ZIP_FULL32) {
      std::uint8_t* extra = w.scratch->extra;
      if (read_at(w, e + ZIP_CENTRAL_SIZE + name_len, extra, static_cast<std::uint32_t>(extra_len),
                  &got) != 0)
        return 1;
      apply_zip64(extra, got, &orig, &pack, &offset);
    }
    // Stored offsets do not count a prefix, so the shift is added before comparing with pos; the
    // first test keeps that sum from wrapping.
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

}  // namespace

HeaderResult read_zip_header(ArchiveWalk& w, std::uint64_t pos, Member* m) {
  std::uint8_t h[ZIP_LOCAL_SIZE];
  std::uint32_t got = 0;
  if (read_at(w, pos, h, ZIP_LOCAL_SIZE, &got) != 0) return HEADER_EIO;
  if (got < 2 || h[0] != 'P' || h[1] != 'K') return HEADER_BAD;
  // Another "PK" signature, such as the "PK\1\2" of the central directory, or a cut-off header
  // ends the members; only bytes that do not start with "PK" are bad.
  if (got < ZIP_LOCAL_SIZE || !is_sig(h, 3, 4)) return HEADER_END;
  const std::uint16_t flags = dos::read_le16(h + ZIP_LOCAL_FLAGS);
  const std::size_t name_len = dos::read_le16(h + ZIP_LOCAL_NAME_LENGTH), extra_len = dos::read_le16(h + ZIP_LOCAL_EXTRA_LENGTH);
  std::uint64_t original = dos::read_le32(h + ZIP_LOCAL_ORIGINAL), packed = dos::read_le32(h + ZIP_LOCAL_PACKED);
  set_method(m, zip_method_name(dos::read_le16(h + ZIP_LOCAL_METHOD)));
  m->time = dos::read_le16(h + ZIP_LOCAL_TIME);
  m->date = dos::read_le16(h + ZIP_LOCAL_DATE);

  std::uint8_t name[NAME_READ_MAX];
  // Only the name that is read gets cut; the extra area and the data are still located with the
  // full name_len.
  const std::uint32_t want = static_cast<std::uint32_t>(name_len < NAME_READ_MAX ? name_len : NAME_READ_MAX);
  if (read_at(w, pos + ZIP_LOCAL_SIZE, name, want, &got) != 0) return HEADER_EIO;
  if (flags & ZIP_FLAG_UTF8) {
    m->name_len = utf8_to_cp437(name, got, m->name, NAME_WIDTH);
  } else {
    set_name(m, name, got);
  }

  bool zip64 = false;
  if (extra_len != 0) {
    std::uint8_t* extra = w.scratch->extra;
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
      // Without a central entry the packed size is not known, and so neither is the place of the
      // next header.
      m->last = true;
    } else {
      original = c_original;
      packed = c_packed;
      // A size this large needs the 8-byte descriptor fields even when the local header had no
      // ZIP64 field.
      zip64 = zip64 || original >= ZIP_FULL32 || packed >= ZIP_FULL32;
    }
  }
  m->original = original;
  m->packed = packed;
  m->listed = true;
  m->encrypted = (flags & ZIP_FLAG_ENCRYPTED) != 0;
  m->next = advance(data, packed, w.input->size);
  if ((flags & ZIP_FLAG_DESCRIPTOR) && !m->last && m->next != NO_POSITION) {
    // Data descriptor: optional "PK\7\8", CRC, then two sizes of 4 bytes
    // (8 with ZIP64).
    std::uint8_t sig[ZIP_DESCRIPTOR_SIGNATURE];
    if (read_at(w, m->next, sig, ZIP_DESCRIPTOR_SIGNATURE, &got) != 0) return HEADER_EIO;
    std::uint64_t skip = zip64 ? ZIP64_DESCRIPTOR_SIZE : ZIP_DESCRIPTOR_SIZE;
    // Only a look at the bytes tells whether the signature is there, so the step is 12 or 16
    // bytes, or 20 or 24 with ZIP64.
    if (got == ZIP_DESCRIPTOR_SIGNATURE && is_sig(sig, 7, 8)) skip += ZIP_DESCRIPTOR_SIGNATURE;
    m->next = advance(m->next, skip, w.input->size);
  }
  return HEADER_MEMBER;
}

}  // namespace docpeek
