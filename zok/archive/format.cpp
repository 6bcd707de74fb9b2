#include "zok/archive/format.h"

#include "zok/archive/cipher.h"

namespace zok {

std::uint16_t header_check(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(byte_sum(bytes, 22) ^ HEADER_CHECK_MASK);
}

void encode_header(const ArchiveHeader& h, std::uint8_t* b) {
  b[0] = h.format;
  b[1] = h.options;
  put_u16(b + 2, h.flags);
  put_u16(b + 4, h.password_check);
  put_u16(b + 6, h.fragment);
  put_u16(b + 8, h.record_count);
  put_u16(b + 10, h.time);
  put_u16(b + 12, h.date);
  put_u32(b + 14, h.catalog_offset);
  put_u16(b + 18, h.catalog_sum);
  put_u16(b + 20, h.reserved);
  put_u16(b + 22, h.check);
}

void decode_header(const std::uint8_t* b, ArchiveHeader* h) {
  h->format = b[0];
  h->options = b[1];
  h->flags = get_u16(b + 2);
  h->password_check = get_u16(b + 4);
  h->fragment = get_u16(b + 6);
  h->record_count = get_u16(b + 8);
  h->time = get_u16(b + 10);
  h->date = get_u16(b + 12);
  h->catalog_offset = get_u32(b + 14);
  h->catalog_sum = get_u16(b + 18);
  h->reserved = get_u16(b + 20);
  h->check = get_u16(b + 22);
}

void seal_header(ArchiveHeader* header, std::uint8_t* bytes) {
  encode_header(*header, bytes);
  header->check = header_check(bytes);
  put_u16(bytes + 22, header->check);
}

bool header_check_holds(const std::uint8_t* bytes) { return header_check(bytes) == get_u16(bytes + 22); }

void encode_record(const CatalogRecord& r, std::uint8_t* b) {
  b[0] = r.attributes;
  put_u16(b + 1, r.time);
  put_u16(b + 3, r.date);
  put_u32(b + 5, r.length);
  put_u32(b + 9, r.block_stored);
  put_u32(b + 13, r.block_offset);
  put_u32(b + 17, r.piece_offset);
  put_u16(b + 21, r.flags);
  put_u32(b + 23, r.reserved);
  put_u16(b + 27, r.block_sum);
}

void decode_record(const std::uint8_t* b, CatalogRecord* r) {
  r->attributes = b[0];
  r->time = get_u16(b + 1);
  r->date = get_u16(b + 3);
  r->length = get_u32(b + 5);
  r->block_stored = get_u32(b + 9);
  r->block_offset = get_u32(b + 13);
  r->piece_offset = get_u32(b + 17);
  r->flags = get_u16(b + 21);
  r->reserved = get_u32(b + 23);
  r->block_sum = get_u16(b + 27);
}

}  // namespace zok
