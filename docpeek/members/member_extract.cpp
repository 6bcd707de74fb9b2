/*
 * Copies one archive member to the caller's write callback, counting the bytes against a limit and
 * keeping a CRC-32 as they pass. extract_member builds one Sink and, for a ZIP, tries extract_zip
 * first, which reads the local header and then copies or inflates the data. If that declines the
 * method before writing anything, the same untouched Sink goes on to extract_with_libarchive,
 * which walks the archive again from its start. Both routes end in sink_write, so the limit and
 * the callback's refusals work alike for them.
 */
#include "docpeek/members/member_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dos/byte_order.h"

namespace docpeek {

namespace {

constexpr std::uint32_t CHUNK = 64 * 1024;


// Reads exactly `count` bytes at `offset`; a short read is damage.
int read_exact(const ArchiveInput& in, std::uint64_t offset, std::uint8_t* buffer,
               std::uint32_t count) {
  // Subtracting from the size, after the offset is known to lie inside it, keeps the test from
  // overflowing as offset + count could. With size 100, offset 90 and count 20, 20 > 10 is refused
  // before the callback is called.
  if (offset > in.size || count > in.size - offset) return MEMBER_EDAMAGED;
  std::uint32_t got = 0;
  if (in.read_at(in.context, offset, buffer, count, &got) != 0) return MEMBER_EIO;
  return got == count ? MEMBER_OK : MEMBER_EDAMAGED;
}

// Output with the caller's limit and a running CRC-32.
struct Sink {
  // Borrowed from the caller of extract_member, so a Sink must not outlive that call.
  const MemberOutput* output;
  std::uint64_t limit;
  // Never exceeds limit; sink_write relies on this when it subtracts the two.
  std::uint64_t written;
  uLong crc;
};

int sink_write(Sink& s, const std::uint8_t* bytes, std::uint32_t count) {
  // The block that would cross the limit is refused whole, but earlier blocks have already gone
  // out. With limit 100 and 90 written, a block of 20 fails and the output keeps its 90 bytes.
  if (count > s.limit - s.written) return MEMBER_ETOO_LARGE;
  if (s.output->write(s.output->context, bytes, count) != 0) return MEMBER_EWRITE;
  // The count and the CRC move on only after the output took the bytes, so they describe what was
  // delivered.
  s.written += count;
  s.crc = crc32(s.crc, bytes, count);
  return MEMBER_OK;
}

// ---- ZIP, stored and deflated ------------------------------------------
// Local header (30 bytes, little-endian): 0 "PK\3\4", 6 flags, 8 method,
// 14 CRC-32, 18 packed size, 22 original size, 26 name length, 28 extra
// length; name and extra follow, then the data. With flag bit 3 the CRC
// and sizes follow the data in a descriptor (optionally signed "PK\7\8").
constexpr std::uint32_t ZIP_LOCAL_SIZE = 30;
constexpr std::uint16_t ZIP_FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t ZIP_FLAG_DESCRIPTOR = 0x0008;
constexpr std::uint16_t ZIP_STORED = 0;
constexpr std::uint16_t ZIP_DEFLATED = 8;
constexpr std::uint32_t ZIP_FULL32 = 0xFFFFFFFF;

// The chunked loop holds one 64 KB buffer whatever the member's size. A packed size of 0 skips it
// and succeeds with nothing written; 150000 bytes go as 65536, 65536 and 18928.
int copy_stored(const ArchiveInput& in, std::uint64_t data, std::uint64_t packed, Sink& sink) {
  std::vector<std::uint8_t> buffer(CHUNK);
  for (std::uint64_t done = 0; done < packed;) {
    const std::uint32_t n = static_cast<std::uint32_t>(packed - done < CHUNK ? packed - done : CHUNK);
    if (int r = read_exact(in, data + done, buffer.data(), n); r != MEMBER_OK) return r;
    if (int r = sink_write(sink, buffer.data(), n); r != MEMBER_OK) return r;
    done += n;
  }
  return MEMBER_OK;
}

// Inflates the raw deflate stream at `data`; *used_ret is how many bytes
// of input the stream took (the descriptor follows them).
int inflate_member(const ArchiveInput& in, std::uint64_t data, Sink& sink, std::uint64_t* used_ret) {
  z_stream z{};
  // Negative window bits tell zlib to expect a raw deflate stream, as ZIP stores it, without
  // zlib's own header and trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return MEMBER_EIO;
  std::vector<std::uint8_t> input(CHUNK), output(CHUNK);
  std::uint64_t position = data;
  int result = MEMBER_OK;
  for (;;) {
    // New input is fetched only once the last block is used up, since reading overwrites the
    // buffer next_in points into. The packed size isn't consulted: the stream itself says where it
    // ends, and reaching the end of the archive first is damage.
    if (z.avail_in == 0) {
      if (position >= in.size) { result = MEMBER_EDAMAGED; break; }
      const std::uint64_t left = in.size - position;
      const std::uint32_t n = static_cast<std::uint32_t>(left < CHUNK ? left : CHUNK);
      std::uint32_t got = 0;
      if (in.read_at(in.context, position, input.data(), n, &got) != 0) { result = MEMBER_EIO; break; }
      if (got == 0) { result = MEMBER_EDAMAGED; break; }
      position += got;
      z.next_in = input.data();
      z.avail_in = got;
    }
    // A full output buffer per turn lets one input block expand over many turns; input left over
    // stays in z for the next one.
    z.next_out = output.data();
    z.avail_out = CHUNK;
    const int z_result = inflate(&z, Z_NO_FLUSH);
    if (z_result != Z_OK && z_result != Z_STREAM_END) { result = MEMBER_EDAMAGED; break; }
    // What inflate left free tells how much it made: 1000 bytes free of 65536 means 64536 to
    // write.
    const std::uint32_t produced = CHUNK - z.avail_out;
    if (produced != 0) {
      result = sink_write(sink, output.data(), produced);
      if (result != MEMBER_OK) break;
    }
    // The last read usually goes beyond the stream, so the unused input is taken off. With data at
    // 100, position at 65636 and 65000 bytes unused, the stream took 536.
    if (z_result == Z_STREAM_END) {
      *used_ret = position - z.avail_in - data;
      break;
    }
  }
  // Failures inside the loop break rather than return, so that zlib's state is released here.
  inflateEnd(&z);
  return result;
}

// Returns MEMBER_EUNSUPPORTED (method_ret left empty) for the methods
// this reader leaves to libarchive.
int extract_zip(const ArchiveInput& in, const MemberRef& m, Sink& sink, std::string* method_ret) {
  std::uint8_t h[ZIP_LOCAL_SIZE];
  if (int r = read_exact(in, m.header_offset, h, ZIP_LOCAL_SIZE); r != MEMBER_OK) return r;
  if (std::memcmp(h, "PK\3\4", 4) != 0) return MEMBER_EDAMAGED;
  const std::uint16_t flags = dos::read_le16(h + 6), method = dos::read_le16(h + 8);
  if (flags & ZIP_FLAG_ENCRYPTED) {
    *method_ret = "Encrypted";
    // The filled-in method name marks this refusal as final: extract_member then returns it
    // instead of trying libarchive.
    return MEMBER_EUNSUPPORTED;
  }
  if (method != ZIP_STORED && method != ZIP_DEFLATED) return MEMBER_EUNSUPPORTED;
  std::uint32_t crc = dos::read_le32(h + 14);
  std::uint64_t packed = dos::read_le32(h + 18), original = dos::read_le32(h + 22);
  const bool descriptor = (flags & ZIP_FLAG_DESCRIPTOR) != 0;
  // ZIP64 and descriptor sizes: the listing already holds the true ones.
  if (descriptor || packed == ZIP_FULL32 || original == ZIP_FULL32) {
    // Both sizes are replaced even when just one is marked, so they come from the same source.
    packed = m.packed;
    original = m.original;
  }
  // The name and extra lengths must come from this local header, as the extra field here may
  // differ from the one in the central directory. A header at 0 with an 8-byte name and 4 extra
  // bytes puts the data at 42.
  const std::uint64_t data = m.header_offset + ZIP_LOCAL_SIZE + dos::read_le16(h + 26) + dos::read_le16(h + 28);
  if (data > in.size) return MEMBER_EDAMAGED;
  // For a stored member this stays the packed size; inflate_member replaces it with what the
  // stream really took. Either way data + used is where a descriptor begins.
  std::uint64_t used = packed;
  int r = method == ZIP_STORED ? copy_stored(in, data, packed, sink)
                               : inflate_member(in, data, sink, &used);
  if (r != MEMBER_OK) return r;
  if (descriptor) {
    std::uint8_t d[8];
    if (int rd = read_exact(in, data + used, d, 8); rd != MEMBER_OK) return rd;
    // The signature is optional, so the CRC is either the second four bytes or the first; eight
    // bytes cover both forms.
    crc = std::memcmp(d, "PK\7\10", 4) == 0 ? dos::read_le32(d + 4) : dos::read_le32(d);
  }
  if (sink.written != original && !descriptor) return MEMBER_EDAMAGED;
  return sink.crc == crc ? MEMBER_OK : MEMBER_EDAMAGED;
}

// ---- libarchive ------------------------------------------------------

struct LibInput {
  const ArchiveInput* in;
  std::uint64_t position;
  std::vector<std::uint8_t> buffer;
  // Set when the input callback fails, so that a libarchive error can be told apart as MEMBER_EIO
  // rather than damage.
  bool failed;
};

// Hands libarchive the block at the current position. Returning 0 means end of file and -1 an
// error; the block stays in li's buffer, which the next read overwrites.
la_ssize_t lib_read(struct archive*, void* data, const void** block) {
  LibInput* li = static_cast<LibInput*>(data);
  *block = li->buffer.data();
  if (li->position >= li->in->size) return 0;
  const std::uint64_t left = li->in->size - li->position;
  const std::uint32_t n = static_cast<std::uint32_t>(left < CHUNK ? left : CHUNK);
  std::uint32_t got = 0;
  if (li->in->read_at(li->in->context, li->position, li->buffer.data(), n, &got) != 0) {
    li->failed = true;
    return -1;
  }
  li->position += got;
  return static_cast<la_ssize_t>(got);
}

// The seekable ZIP reader needs this to reach the central directory at the archive's end. A target
// past the end is accepted, and lib_read then reports end of file.
la_int64_t lib_seek(struct archive*, void* data, la_int64_t offset, int whence) {
  LibInput* li = static_cast<LibInput*>(data);
  la_int64_t base = whence == SEEK_SET ? 0
                    : whence == SEEK_CUR ? static_cast<la_int64_t>(li->position)
                                         : static_cast<la_int64_t>(li->in->size);
  const la_int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  li->position = static_cast<std::uint64_t>(target);
  return target;
}

// Moves on without reading, at most to the end: at position 900 of 1000, a request of 500 skips
// 100, and that is what libarchive is told.
la_int64_t lib_skip(struct archive* a, void* data, la_int64_t request) {
  LibInput* li = static_cast<LibInput*>(data);
  const std::uint64_t left = li->position < li->in->size ? li->in->size - li->position : 0;
  const std::uint64_t step = static_cast<std::uint64_t>(request) < left ? static_cast<std::uint64_t>(request) : left;
  li->position += step;
  return static_cast<la_int64_t>(step);
}

int extract_with_libarchive(const ArchiveInput& in, const MemberRef& m, Sink& sink) {
  struct archive* a = archive_read_new();
  if (a == nullptr) return MEMBER_EIO;
  archive_read_support_filter_none(a);
  switch (m.kind) {
    case ARCHIVE_ZIP: archive_read_support_format_zip_seekable(a); break;
    case ARCHIVE_LZH: archive_read_support_format_lha(a); break;
    default: archive_read_free(a); return MEMBER_EUNSUPPORTED;
  }
  LibInput li{&in, 0, std::vector<std::uint8_t>(CHUNK), false};
  // libarchive keeps this pointer for the callbacks, so li must live until archive_read_free.
  archive_read_set_callback_data(a, &li);
  archive_read_set_read_callback(a, lib_read);
  archive_read_set_seek_callback(a, lib_seek);
  archive_read_set_skip_callback(a, lib_skip);
  // Stands if the headers run out before the wanted ordinal is reached.
  int result = MEMBER_ENOT_FOUND;
  if (archive_read_open1(a) != ARCHIVE_OK) {
    result = li.failed ? MEMBER_EIO : MEMBER_EDAMAGED;
  } else {
    struct archive_entry* entry = nullptr;
    for (std::uint32_t index = 0;; ++index) {
      const int h = archive_read_next_header(a, &entry);
      if (h == ARCHIVE_EOF) break;
      if (h != ARCHIVE_OK && h != ARCHIVE_WARN) {
        result = li.failed ? MEMBER_EIO : MEMBER_EDAMAGED;
        break;
      }
      // Members are matched by zero-based position, not by name, so duplicate names don't matter.
      // The next header call passes over the skipped member's data.
      if (index != m.ordinal) continue;
      if (archive_entry_is_encrypted(entry)) {
        result = MEMBER_EUNSUPPORTED;
        break;
      }
      result = MEMBER_OK;
      std::vector<std::uint8_t> buffer(CHUNK);
      for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
          // A method libarchive names but cannot decode fails before the
          // first byte, with no damage found; anything else is damage.
          const char* why = archive_error_string(a);
          result = li.failed                                            ? MEMBER_EIO
                   : sink.written == 0 && why != nullptr && std::strstr(why, "nsupported") != nullptr
                       ? MEMBER_EUNSUPPORTED
                       : MEMBER_EDAMAGED;
          break;
        }
        result = sink_write(sink, buffer.data(), static_cast<std::uint32_t>(n));
        if (result != MEMBER_OK) break;
      }
      break;
    }
  }
  archive_read_free(a);
  return result;
}

}  // namespace

int extract_member(const ArchiveInput& input, const MemberRef& member, std::uint64_t limit,
                   const MemberOutput& output, std::string* method_ret) {
  // Calling crc32 with a null buffer gives zlib's starting value for the running checksum.
  Sink sink{&output, limit, 0, crc32(0L, Z_NULL, 0)};
  if (member.kind == ARCHIVE_ZIP) {
    std::string method;
    const int r = extract_zip(input, member, sink, &method);
    if (r != MEMBER_EUNSUPPORTED || !method.empty()) {
      if (r == MEMBER_EUNSUPPORTED) *method_ret = method;
      return r;
    }
  }
  // No reader here takes these two kinds. method_ret is left alone, and extract_to_temp fills in
  // the listed method.
  if (member.kind == ARCHIVE_ARC || member.kind == ARCHIVE_ARJ) return MEMBER_EUNSUPPORTED;
  return extract_with_libarchive(input, member, sink);
}

}  // namespace docpeek
