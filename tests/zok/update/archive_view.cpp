/*
 * Reads an archive into records and blocks with their decoded data, checking its structure on the
 * way, so that tests can look at the result of an update. read_archive loads the file and hands it
 * to parse, which goes from header to catalog to blocks and stops at the first rule that does not
 * hold, leaving the reason in `error`. Catalog and blocks both go through decode_stream. Callers
 * must test `ok` first, since a failed view may already hold some records and blocks.
 */
#include "tests/zok/update/archive_view.h"

#include <cstring>

#include "tests/zok/update/zok_process.h"
#include "zok/archive/cipher.h"
#include "zok/codec/codec_stream.h"

namespace update_test {

// Returns the first record with exactly this path, or null. The pointer leads into `records`, so
// it is valid only while the view lives and that vector is unchanged.
const ViewRecord* ArchiveView::find(const std::string& path) const {
  for (const ViewRecord& r : records)
    if (r.path == path) return &r;
  return nullptr;
}

// Drives the codec by its state, feeding it when it asks for input and emptying its buffer when
// output is ready, until it finishes or fails. Output is appended as it comes, so `out` keeps what
// was decoded even when the result is false; parse needs this for cut blocks.
bool decode_stream(const std::string& stored, int method, std::string* out) {
  zok::CodecStream* c = zok::open_decompressor(method, nullptr, nullptr);
  if (c == nullptr) return false;
  std::size_t pos = 0;
  bool ok = false;
  // The bound keeps a codec that never reaches an end state from hanging the test; running into it
  // counts as failure.
  for (int guard = 0; guard < 100000000; ++guard) {
    if (c->state == zok::CODEC_NEED_INPUT) {
      // Once the input is used up, k is 0 and the codec is told that nothing more was given.
      std::size_t k = std::min<std::size_t>(c->count, stored.size() - pos);
      std::memcpy(c->buffer, stored.data() + pos, k);
      pos += k;
      c->given = static_cast<std::uint32_t>(k);
      (void)zok::codec_step(c, nullptr, nullptr, 0);
    } else if (c->state == zok::CODEC_OUTPUT_READY) {
      out->append(reinterpret_cast<const char*>(c->buffer), c->count);
      c->given = 0;
      (void)zok::codec_step(c, nullptr, nullptr, 0);
    } else {
      ok = c->state == zok::CODEC_FINISHED;
      break;
    }
  }
  zok::close_codec(c);
  return ok;
}

namespace {

std::uint16_t sum_of(const std::string& s) {
  return zok::byte_sum(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Returns false so that a check can record its reason and leave parse in one statement.
bool fail(ArchiveView* v, const std::string& why) {
  v->ok = false;
  v->error = why;
  return false;
}

bool parse(const std::string& file, const std::string& password, ArchiveView* v) {
  if (file.size() < zok::HEADER_SIZE) return fail(v, "shorter than a header");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  if (!zok::header_check_holds(bytes)) return fail(v, "header check");
  zok::decode_header(bytes, &v->header);
  const zok::ArchiveHeader& h = v->header;
  if (h.catalog_offset < zok::DATA_START || h.catalog_offset > file.size())
    return fail(v, "catalog offset " + std::to_string(h.catalog_offset));
  // The catalog has no stored length here: it takes everything from its offset to the end of the
  // file.
  std::string stored_catalog = file.substr(h.catalog_offset);
  // The sum covers the catalog as stored, before decoding, and is not compared when the header
  // counts no records.
  if (h.record_count != 0 && sum_of(stored_catalog) != h.catalog_sum) return fail(v, "catalog sum");
  std::string catalog;
  if (!decode_stream(stored_catalog, 0, &catalog)) return fail(v, "catalog stream");
  std::size_t pos = 0;
  while (pos < catalog.size()) {
    if (catalog.size() - pos < zok::RECORD_FIXED_SIZE) return fail(v, "short record");
    ViewRecord r;
    zok::decode_record(reinterpret_cast<const std::uint8_t*>(catalog.data() + pos), &r.rec);
    pos += zok::RECORD_FIXED_SIZE;
    std::size_t end = catalog.find('\0', pos);
    if (end == std::string::npos || end + 1 >= catalog.size() + 1) return fail(v, "unended path");
    r.path = catalog.substr(pos, end - pos);
    // Skips the path's zero and one reserved byte: a path `A.C` at 50 has its zero at 53, and the
    // next record starts at 55.
    pos = end + 2;
    if (pos > catalog.size()) return fail(v, "no reserved byte");
    v->records.push_back(r);
  }
  if (v->records.size() != h.record_count) return fail(v, "record count");

  // Blocks: back to back from offset 24 up to the catalog.
  std::uint32_t expect_offset = zok::DATA_START;
  std::size_t i = 0;
  const int method = (h.options & 0x0F) == 4 ? zok::CODEC_METHOD_STORED : 0;
  while (i < v->records.size()) {
    const zok::CatalogRecord& first = v->records[i].rec;
    if (!(first.flags & zok::RECORD_FIRST_IN_BLOCK)) return fail(v, "record " + std::to_string(i) + " starts no block");
    if (first.block_offset != expect_offset) return fail(v, "block offset at record " + std::to_string(i));
    std::size_t j = i;
    // A block of one record carries both flags, so the loop stops at once with j equal to i.
    while (j < v->records.size() && !(v->records[j].rec.flags & zok::RECORD_LAST_IN_BLOCK)) {
      if (j > i && (v->records[j].rec.flags & zok::RECORD_FIRST_IN_BLOCK)) return fail(v, "nested block");
      ++j;
    }
    if (j == v->records.size()) return fail(v, "unended block");
    ViewBlock b;
    b.first = i;
    b.last = j;
    b.offset = first.block_offset;
    // Stored size and sum are taken from the block's last record, while the offset came from its
    // first.
    b.stored = v->records[j].rec.block_stored;
    b.sum = v->records[j].rec.block_sum;
    // The sum is formed in 64 bits because in 32 an offset of 24 plus a size of 0xFFFFFFF0 would
    // wrap to 8 and pass.
    if (static_cast<std::uint64_t>(b.offset) + b.stored > h.catalog_offset) return fail(v, "block past catalog");
    b.stored_bytes = file.substr(b.offset, b.stored);
    // The sum is taken over the stored bytes, so it must be checked before the cipher is undone.
    if (sum_of(b.stored_bytes) != b.sum) return fail(v, "block sum at record " + std::to_string(j));
    std::string plain = b.stored_bytes;
    if (h.flags & zok::HEADER_ENCIPHERED) {
      // The state is derived anew for each block, because the keystream starts over at every
      // block.
      zok::CipherState key{};
      zok::derive_cipher_state(password.c_str(), &key);
      if (key.check != h.password_check) return fail(v, "password check");
      zok::apply_keystream(&key, reinterpret_cast<std::uint8_t*>(plain.data()), plain.size());
    }
    std::string data;
    // A block cut by a full fragment has no end of stream: it must hold at
    // least what its records say, and its last record must go on elsewhere.
    const bool cut = (v->records[j].rec.flags & zok::RECORD_CONTINUED) != 0;
    const bool finished = decode_stream(plain, method, &data);
    if (!finished && !cut) return fail(v, "block stream at record " + std::to_string(i));
    std::size_t at = 0;
    // Records share the block's data in order: lengths 10 and 20 get bytes 0 to 9 and 10 to 29.
    // `at` never passes the data's size, so the subtraction below cannot wrap.
    for (std::size_t k = i; k <= j; ++k) {
      std::uint32_t len = v->records[k].rec.length;
      if (data.size() - at < len) return fail(v, "block shorter than its records");
      v->records[k].data = data.substr(at, len);
      at += len;
    }
    // A cut block may hold bytes beyond its records, so only a finished stream has to match
    // exactly.
    if (finished && at != data.size()) return fail(v, "block longer than its records");
    v->blocks.push_back(b);
    expect_offset = b.offset + b.stored;
    i = j + 1;
  }
  // With no records this requires the catalog to start right at DATA_START.
  if (expect_offset != h.catalog_offset) return fail(v, "data area does not end at the catalog");
  v->ok = true;
  return true;
}

}  // namespace

ArchiveView read_archive(const std::string& host_path, const std::string& password) {
  ArchiveView v;
  if (!file_exists(host_path)) {
    v.error = "missing " + host_path;
    return v;
  }
  std::string file = read_file(host_path);
  // The size is set before parsing, so it is available even when the archive turns out to be
  // damaged.
  v.file_size = static_cast<std::uint32_t>(file.size());
  parse(file, password, &v);
  return v;
}

}  // namespace update_test
