/*
 * Reads and writes the catalog and header of an archive. open_archive_file checks the header and
 * leaves the file open, and load_catalog then uses that handle and header to decompress the
 * records into one array of entries. The writing side goes the other way: it compresses a list of
 * entries at the current file position, then puts the finished header at offset 0. Both sides
 * share one record layout: a fixed part, the path, its zero and one reserved byte. The catalog sum
 * runs over the compressed bytes in the file, not over the decoded records.
 */
#include "zok/archive/catalog.h"

#include <cstdio>
#include <cstring>

#include "zok/archive/block_stream.h"
#include "zok/archive/memory.h"

namespace zok {

namespace {

// The file's own directory texts: blocks chained from own_texts.
struct TextBlock {
  TextBlock* next;
  std::size_t used;
  std::size_t size;
  // Start of the characters; the block is allocated with `size` more bytes than the struct, so the
  // text runs on past this array.
  char text[1];
};
constexpr std::size_t TEXT_BLOCK_SIZE = 4096;

// A copy of `length` bytes of `text` in the file's own texts; the previous
// copy again when it is the same text (a catalog lists a directory's
// members together).
const char* own_copy(ArchiveFile* archive, const char* text, std::size_t length, const char* previous) {
  // `text` need not end in a zero at `length`, so the lengths are compared before the bytes.
  if (previous != nullptr && std::strlen(previous) == length && std::memcmp(previous, text, length) == 0) {
    return previous;
  }
  auto* block = static_cast<TextBlock*>(archive->own_texts);
  // The + 1 is for the zero. A 4-character directory takes 5 bytes; one of 5000 characters gets a
  // block of its own with size 5001. Older blocks stay where they are, so pointers handed out
  // earlier remain valid.
  if (block == nullptr || block->size - block->used < length + 1) {
    std::size_t size = length + 1 > TEXT_BLOCK_SIZE ? length + 1 : TEXT_BLOCK_SIZE;
    auto* fresh = static_cast<TextBlock*>(try_alloc_zeroed(sizeof(TextBlock) + size));
    if (fresh == nullptr) return nullptr;
    fresh->size = size;
    fresh->next = block;
    archive->own_texts = fresh;
    block = fresh;
  }
  char* copy = block->text + block->used;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  block->used += length + 1;
  return copy;
}

const char* keep_directory(ArchiveFile* archive, const char* text, std::size_t length, const char* previous) {
  // With an intern function the text belongs to it, and free_catalog does not free it; otherwise
  // it lives in own_texts and goes with the catalog.
  if (archive->intern != nullptr) return archive->intern(text, length);
  return own_copy(archive, text, length, previous);
}

// Splits a stored path into the entry's name and directory. ARCHIVE_OK,
// ARCHIVE_NOT_ARCHIVE (no name, or one longer than 8.3) or ARCHIVE_NO_MEMORY.
int name_entry(ArchiveFile* archive, FileEntry* e, const char* path, int path_len, const char* previous) {
  int name_start = path_len;
  while (name_start > 0 && path[name_start - 1] != '\\' && path[name_start - 1] != ':') --name_start;
  std::size_t name_len = static_cast<std::size_t>(path_len - name_start);
  if (name_len == 0 || name_len > 12) return ARCHIVE_NOT_ARCHIVE;
  std::memcpy(e->name, path + name_start, name_len);
  e->name[name_len] = 0;
  e->directory = keep_directory(archive, path, static_cast<std::size_t>(name_start), previous);
  return e->directory != nullptr ? ARCHIVE_OK : ARCHIVE_NO_MEMORY;
}

// Reads the records of the catalog stream into `entries`.
int read_entries(ArchiveFile* archive, CodecStream* codec, FileEntry* entries, std::uint16_t* sum) {
  const std::uint32_t count = archive->header.record_count;
  FileEntry* first_in_block = nullptr;
  char path[MAX_STORED_PATH + 2];
  for (std::uint32_t i = 0; i < count; ++i) {
    FileEntry* e = &entries[i];
    int path_len = read_catalog_record(archive->handle, codec, &e->record, path, sum);
    if (path_len < 0) return ARCHIVE_NOT_ARCHIVE;
    // Lengths are 32-bit: a piece that would end past them is damage, not
    // a place to write at.
    if (static_cast<std::uint64_t>(e->record.piece_offset) + e->record.length > 0xFFFFFFFFu) return ARCHIVE_DAMAGED;
    // Added from the record as it was read, before a block's stored size is copied to its first
    // entry below, so that the copy is not counted again.
    archive->total_stored += e->record.block_stored;
    archive->total_uncompressed += e->record.length;
    int named = name_entry(archive, e, path, path_len, i > 0 ? entries[i - 1].directory : nullptr);
    if (named != ARCHIVE_OK) return named;
    // Blocks must nest as written: FIRST opens one, LAST closes it.
    bool first = e->record.flags & RECORD_FIRST_IN_BLOCK;
    bool last = e->record.flags & RECORD_LAST_IN_BLOCK;
    // Rejects both a FIRST while a block is still open and a record without FIRST when none is
    // open. A block of one record carries both flags: it opens here and closes a few lines down.
    if (first == (first_in_block != nullptr)) return ARCHIVE_NOT_ARCHIVE;
    if (first) first_in_block = e;
    if (last) {
      // A block outside the data area is left to the readers of member
      // data, which report it as a damaged member.
      first_in_block->record.block_stored = e->record.block_stored;
      first_in_block = nullptr;
    }
    e->next = i + 1 < count ? &entries[i + 1] : nullptr;
  }
  return first_in_block == nullptr ? ARCHIVE_OK : ARCHIVE_NOT_ARCHIVE;  // the last block never ends
}

}  // namespace

// Entries and own texts are freed together because the entries' directories may point into those
// texts. Pointers to entries or their directories must not be kept past this call, which
// load_catalog also makes before it reads anew.
void free_catalog(ArchiveFile* archive) {
  free_block(archive->catalog);
  archive->catalog = nullptr;
  archive->catalog_count = 0;
  auto* block = static_cast<TextBlock*>(archive->own_texts);
  while (block != nullptr) {
    // The link is read before the block that holds it is freed.
    TextBlock* next = block->next;
    free_block(block);
    block = next;
  }
  archive->own_texts = nullptr;
  free_block(archive->reader_index);
  archive->reader_index = nullptr;
}

// A handle of 0 means no open file, so a second call does not close the handle twice.
void close_archive_file(ArchiveFile* archive) {
  if (archive->handle != 0) {
    (void)dos::close_file(archive->handle);
    archive->handle = 0;
  }
  free_catalog(archive);
}

unsigned archive_method_number(const ArchiveFile* archive) { return archive->header.options & 0x0F; }

bool archive_has_flag(const ArchiveFile* archive, std::uint16_t flag) {
  return (archive->header.flags & flag) != 0;
}

// Closes whatever the archive held first, so its fields must be initialized before the first call.
// On ARCHIVE_OK the handle stays open and the header is decoded, but the catalog is not loaded
// yet. Each failure leaves the handle at 0.
int open_archive_file(ArchiveFile* archive, const char* path) {
  close_archive_file(archive);
  archive->total_uncompressed = 0;
  archive->total_stored = 0;
  std::snprintf(archive->path, sizeof archive->path, "%s", path);
  dos::Handle file = 0;
  dos::Error error = dos::open_file(path, dos::OPEN_READ, &file);
  if (error != dos::DOS_OK) {
    bool absent = error == dos::DOS_ENOT_FOUND || error == dos::DOS_EPATH_NOT_FOUND;
    return absent ? ARCHIVE_MISSING : ARCHIVE_UNREADABLE;
  }
  archive->handle = file;
  std::uint8_t bytes[HEADER_SIZE];
  std::uint32_t got = 0;
  if (dos::read_file(file, bytes, HEADER_SIZE, &got) != dos::DOS_OK) {
    close_archive_file(archive);
    return ARCHIVE_IO_ERROR;
  }
  // The order matters: the check only looks at the bytes once all HEADER_SIZE of them were read.
  // The seek to the end is there to obtain file_size, which bounds catalog_offset below.
  bool bad = got != HEADER_SIZE || !header_check_holds(bytes) ||
             dos::seek_file(file, 0, dos::SEEK_FROM_END, &archive->file_size) != dos::DOS_OK;
  if (!bad) {
    decode_header(bytes, &archive->header);
    const ArchiveHeader& h = archive->header;
    // Two numbers share the options byte. 0x24 gives m = 4 and u = 2 and passes; 0x05 gives m = 5
    // and u = 0 and is refused.
    unsigned m = h.options & 0x0F, u = h.options >> 4;
    bad = m < 1 || m > 4 || u < 1 || u > 3 || h.catalog_offset < DATA_START ||
          h.catalog_offset > archive->file_size;
  }
  if (bad) {
    close_archive_file(archive);
    return ARCHIVE_NOT_ARCHIVE;
  }
  return ARCHIVE_OK;
}

int load_catalog(ArchiveFile* archive) {
  free_catalog(archive);
  archive->total_uncompressed = 0;
  archive->total_stored = 0;
  const ArchiveHeader& h = archive->header;
  if (h.record_count == 0) return ARCHIVE_OK;
  if (h.record_count > MAX_CATALOG_RECORDS) return ARCHIVE_NOT_ARCHIVE;

  auto* entries = static_cast<FileEntry*>(try_alloc_zeroed(sizeof(FileEntry) * h.record_count));
  if (entries == nullptr) return ARCHIVE_NO_MEMORY;
  // The archive owns the array before anything is read into it, so free_catalog cleans up on every
  // failure below.
  archive->catalog = entries;
  archive->catalog_count = h.record_count;
  if (dos::seek_file(archive->handle, h.catalog_offset, dos::SEEK_FROM_START) != dos::DOS_OK) {
    free_catalog(archive);
    return ARCHIVE_NOT_ARCHIVE;
  }
  CodecStream* codec = open_decompressor(CATALOG_DECOMPRESSOR_METHOD, nullptr, nullptr);
  if (codec == nullptr) {
    free_catalog(archive);
    return ARCHIVE_NO_MEMORY;
  }
  std::uint16_t sum = 0;
  int result = read_entries(archive, codec, entries, &sum);
  // Read the stream to its end so that the sum covers every stored byte.
  if (result == ARCHIVE_OK &&
      codec_read(archive->handle, codec, nullptr, CODEC_NO_LIMIT, &sum, nullptr, nullptr) < 0) {
    result = ARCHIVE_NOT_ARCHIVE;
  }
  close_codec(codec);
  // Compared only after the stream was read to its end; until then entries may have been decoded
  // from damaged bytes.
  if (result == ARCHIVE_OK && sum != h.catalog_sum) result = ARCHIVE_NOT_ARCHIVE;
  if (result != ARCHIVE_OK) free_catalog(archive);
  return result;
}

// Returns the path length, or -1 on a failed or short read or an overlong path. `path` needs room
// for MAX_STORED_PATH characters and a zero.
int read_catalog_record(dos::Handle file, CodecStream* codec, CatalogRecord* record_ret, char* path,
                        std::uint16_t* sum) {
  std::uint8_t fixed[RECORD_FIXED_SIZE];
  if (codec_read(file, codec, fixed, RECORD_FIXED_SIZE, sum, nullptr, nullptr) !=
      static_cast<std::int32_t>(RECORD_FIXED_SIZE)) {
    return -1;
  }
  decode_record(fixed, record_ret);
  int length = 0;
  for (;;) {
    std::uint8_t c = 0;
    if (codec_read(file, codec, &c, 1, sum, nullptr, nullptr) != 1) return -1;
    if (c == 0) break;
    // Tested after the zero, so a path of exactly MAX_STORED_PATH characters is still accepted.
    if (length >= static_cast<int>(MAX_STORED_PATH)) return -1;
    path[length++] = static_cast<char>(c);
  }
  path[length] = 0;
  // The value is ignored, but the byte must be consumed or the next record would start one byte
  // early.
  std::uint8_t reserved = 0;
  if (codec_read(file, codec, &reserved, 1, sum, nullptr, nullptr) != 1) return -1;
  return length;
}

// A null record ends the compressed stream, and `path` is then not used. Callers test for a
// negative result only: 0 is normal while the compressor is still holding its input.
int write_catalog_record(dos::Handle file, CodecStream* codec, const CatalogRecord* record,
                         const char* path, std::uint16_t* sum) {
  if (record == nullptr) return codec_write(file, codec, nullptr, 0, sum);
  std::size_t path_len = std::strlen(path);
  if (path_len > MAX_STORED_PATH) return -1;
  // Zero-filled, so the path's terminator and the reserved byte are already in place; they are the
  // + 2 in the count written. A 10-character path adds 12 bytes to the fixed part.
  std::uint8_t bytes[RECORD_FIXED_SIZE + MAX_STORED_PATH + 2] = {};
  encode_record(*record, bytes);
  std::memcpy(bytes + RECORD_FIXED_SIZE, path, path_len);
  return codec_write(file, codec, bytes, static_cast<std::uint32_t>(RECORD_FIXED_SIZE + path_len + 2), sum);
}

namespace {

// Writes the records of *list through the catalog compressor, freeing each;
// the newest date and time (date high) into *newest_ret.
int write_records(dos::Handle file, CodecStream* codec, FileEntry** list, std::uint32_t* count_ret,
                  std::uint16_t* sum, std::uint32_t* newest_ret) {
  std::uint32_t count = 0;
  std::uint32_t newest = 0;
  FileEntry* e = *list;
  while (e != nullptr) {
    if (++count > MAX_CATALOG_RECORDS) return ARCHIVE_TOO_LARGE;  // the header counts in 16 bits
    char path[MAX_STORED_PATH * 2];
    // snprintf returns the full length even if it had to cut the text, so the test below catches
    // that case too.
    int n = std::snprintf(path, sizeof path, "%s%s", e->directory != nullptr ? e->directory : "", e->name);
    if (n < 0 || static_cast<std::size_t>(n) > MAX_STORED_PATH) return ARCHIVE_TOO_LARGE;  // unreadable later
    // With the date in the high half, a plain comparison orders by date first: date 0x5A21 with
    // time 0x6000 gives 0x5A216000, above 0x5A20BF00 from the day before.
    std::uint32_t stamp = (static_cast<std::uint32_t>(e->record.date) << 16) | e->record.time;
    if (stamp > newest) newest = stamp;
    if (write_catalog_record(file, codec, &e->record, path, sum) < 0) return ARCHIVE_IO_ERROR;
    // *list moves on with each freed entry, so after a failure it holds just the entries not yet
    // freed, still the caller's. Each entry must be its own allocation; the array made by
    // load_catalog cannot be passed here.
    FileEntry* next = e->next;
    free_block(e);
    e = next;
    *list = e;
  }
  if (write_catalog_record(file, codec, nullptr, nullptr, sum) < 0) return ARCHIVE_IO_ERROR;
  *count_ret = count;
  *newest_ret = newest;
  return ARCHIVE_OK;
}

}  // namespace

// The file must stand where the catalog is to begin. The header goes out last, since it needs the
// count and sum known only after the records are written; a failure before that leaves the header
// bytes in the file untouched.
int write_catalog_and_header(dos::Handle file, CatalogEnd* end, FileEntry** list) {
  ArchiveHeader& h = end->header;
  if (end->date_from_file && dos::get_file_time(file, &h.date, &h.time) != dos::DOS_OK) return ARCHIVE_IO_ERROR;
  // Moving by 0 from the current position changes nothing and yields the offset to record.
  if (dos::seek_file(file, 0, dos::SEEK_FROM_CURRENT, &h.catalog_offset) != dos::DOS_OK) return ARCHIVE_IO_ERROR;

  // The compressor takes the limit by pointer, so the variable has to live as long as the codec.
  static const std::uint32_t catalog_limit = CODEC_NO_LIMIT;
  CodecStream* codec = open_compressor(CATALOG_COMPRESSOR_METHOD, nullptr, nullptr, &catalog_limit);
  if (codec == nullptr) return ARCHIVE_NO_MEMORY;
  std::uint32_t count = 0;
  std::uint32_t newest = 0;
  std::uint16_t sum = 0;
  int result = write_records(file, codec, list, &count, &sum, &newest);
  close_codec(codec);
  if (result != ARCHIVE_OK) return result;

  h.record_count = static_cast<std::uint16_t>(count);
  h.catalog_sum = sum;
  std::uint8_t bytes[HEADER_SIZE];
  seal_header(&h, bytes);
  std::uint32_t written = 0;
  if (dos::seek_file(file, 0, dos::SEEK_FROM_START) != dos::DOS_OK ||
      dos::write_file(file, bytes, HEADER_SIZE, &written) != dos::DOS_OK) {
    return ARCHIVE_IO_ERROR;
  }
  if (written != HEADER_SIZE) return ARCHIVE_DISK_FULL;
  // Set after the last write, because writing would give the file a new time. The halves undo the
  // packing in write_records: date high, time low.
  if (end->newest_time &&
      dos::set_file_time(file, static_cast<std::uint16_t>(newest >> 16), static_cast<std::uint16_t>(newest)) !=
          dos::DOS_OK) {
    return ARCHIVE_IO_ERROR;
  }
  return ARCHIVE_OK;
}

}  // namespace zok
