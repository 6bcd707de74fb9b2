/*
 * Converts archive headers and catalog records between host structs and their packed little-endian
 * bytes, and makes and tests the header's check word. Fields are placed by explicit offsets, so
 * struct padding and host byte order never reach the file. Each encoder and its decoder must keep
 * the same offsets.
 */
#include "zok/archive/format.h"

#include "dos/byte_order.h"
#include "zok/archive/cipher.h"

namespace zok {

std::uint16_t header_check(const std::uint8_t* bytes) {
  // The mask keeps a zero-filled header from passing: its bytes sum to 0, which gives 0x5A3C and
  // not the 0 stored at offset 22.
  return static_cast<std::uint16_t>(byte_sum(bytes, 22) ^ HEADER_CHECK_MASK);
}

void encode_header(const ArchiveHeader& h, std::uint8_t* b) {
  b[0] = h.format;
  b[1] = h.options;
  dos::write_le16(b + 2, h.flags);
  dos::write_le16(b + 4, h.password_check);
  dos::write_le16(b + 6, h.fragment);
  dos::write_le16(b + 8, h.record_count);
  dos::write_le16(b + 10, h.time);
  dos::write_le16(b + 12, h.date);
  dos::write_le32(b + 14, h.catalog_offset);
  dos::write_le16(b + 18, h.catalog_sum);
  dos::write_le16(b + 20, h.reserved);
  dos::write_le16(b + 22, h.check);
}

void decode_header(const std::uint8_t* b, ArchiveHeader* h) {
  h->format = b[0];
  h->options = b[1];
  h->flags = dos::read_le16(b + 2);
  h->password_check = dos::read_le16(b + 4);
  h->fragment = dos::read_le16(b + 6);
  h->record_count = dos::read_le16(b + 8);
  h->time = dos::read_le16(b + 10);
  h->date = dos::read_le16(b + 12);
  h->catalog_offset = dos::read_le32(b + 14);
  h->catalog_sum = dos::read_le16(b + 18);
  h->reserved = dos::read_le16(b + 20);
  h->check = dos::read_le16(b + 22);
}

void seal_header(ArchiveHeader* header, std::uint8_t* bytes) {
  // The check is computed from the encoded bytes, so encoding comes first. Whatever old check it
  // writes at offset 22 lies outside the 22 summed bytes and is then overwritten.
  encode_header(*header, bytes);
  header->check = header_check(bytes);
  dos::write_le16(bytes + 22, header->check);
}

bool header_check_holds(const std::uint8_t* bytes) { return header_check(bytes) == dos::read_le16(bytes + 22); }

// Fills just the 29 fixed bytes; the path that follows them in the catalog is the caller's to
// write.
void encode_record(const CatalogRecord& r, std::uint8_t* b) {
  b[0] = r.attributes;
  dos::write_le16(b + 1, r.time);
  dos::write_le16(b + 3, r.date);
  dos::write_le32(b + 5, r.length);
  dos::write_le32(b + 9, r.block_stored);
  dos::write_le32(b + 13, r.block_offset);
  dos::write_le32(b + 17, r.piece_offset);
  dos::write_le16(b + 21, r.flags);
  dos::write_le32(b + 23, r.reserved);
  dos::write_le16(b + 27, r.block_sum);
}

void decode_record(const std::uint8_t* b, CatalogRecord* r) {
  r->attributes = b[0];
  r->time = dos::read_le16(b + 1);
  r->date = dos::read_le16(b + 3);
  r->length = dos::read_le32(b + 5);
  r->block_stored = dos::read_le32(b + 9);
  r->block_offset = dos::read_le32(b + 13);
  r->piece_offset = dos::read_le32(b + 17);
  r->flags = dos::read_le16(b + 21);
  r->reserved = dos::read_le32(b + 23);
  r->block_sum = dos::read_le16(b + 27);
}

}  // namespace zok
