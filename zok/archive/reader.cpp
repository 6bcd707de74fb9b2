/*
 * Reads members out of an open archive by number. Opening loads the catalog and builds an index
 * that maps each member to its block and its place in it; listing and extraction both depend on
 * that index. Extraction decodes a block from its start, drops what precedes the member, sends the
 * member to a sink and then checks the sum of the whole block. An enciphered archive needs an
 * accepted password before any member can be read.
 */
#include "zok/archive/reader.h"

#include <cstring>

#include "zok/archive/memory.h"

namespace zok {

namespace {

// Where each member sits in its block, made once per catalog so that a
// listing of a one-block archive of many members stays linear.
struct ReaderIndex {
  std::uint32_t block_count;
  std::uint32_t* block_of;     // per member: its block's number
  std::uint64_t* before;       // per member: bytes of its block before it
  std::uint32_t* block_first;  // per block: its first member
  std::uint32_t* block_last;   // per block: its last member
  std::uint64_t* block_length; // per block: uncompressed bytes
};

// One allocation: the record, then its arrays.
int build_index(ArchiveFile* archive) {
  const std::uint32_t n = archive->catalog_count;
  std::uint32_t blocks = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (archive->catalog[i].record.flags & RECORD_FIRST_IN_BLOCK) ++blocks;
  }
  // Each member takes 12 bytes and each block 16, so three members in one block need 52 bytes
  // after the record.
  std::size_t size = sizeof(ReaderIndex) + n * (sizeof(std::uint32_t) + sizeof(std::uint64_t)) +
                     blocks * (2 * sizeof(std::uint32_t) + sizeof(std::uint64_t));
  auto* bytes = static_cast<std::uint8_t*>(try_alloc_zeroed(size));
  if (bytes == nullptr) return ARCHIVE_NO_MEMORY;
  auto* index = reinterpret_cast<ReaderIndex*>(bytes);
  std::uint8_t* at = bytes + sizeof(ReaderIndex);
  // 8-byte arrays first: every offset stays aligned.
  index->before = reinterpret_cast<std::uint64_t*>(at);
  at += n * sizeof(std::uint64_t);
  index->block_length = reinterpret_cast<std::uint64_t*>(at);
  at += blocks * sizeof(std::uint64_t);
  index->block_of = reinterpret_cast<std::uint32_t*>(at);
  at += n * sizeof(std::uint32_t);
  index->block_first = reinterpret_cast<std::uint32_t*>(at);
  at += blocks * sizeof(std::uint32_t);
  index->block_last = reinterpret_cast<std::uint32_t*>(at);
  index->block_count = blocks;

  // load_catalog has checked that blocks nest: FIRST ... LAST.
  std::uint32_t block = 0;
  // The block's running length doubles as the offset of the next member. Lengths 10 and 20 in one
  // block and 5 in the next give offsets 0, 10, 0 and block lengths 30 and 5.
  for (std::uint32_t i = 0; i < n; ++i) {
    const CatalogRecord& r = archive->catalog[i].record;
    if (r.flags & RECORD_FIRST_IN_BLOCK) index->block_first[block] = i;
    index->block_of[i] = block;
    index->before[i] = index->block_length[block];
    index->block_length[block] += r.length;
    if (r.flags & RECORD_LAST_IN_BLOCK) index->block_last[block++] = i;
  }
  archive->reader_index = index;
  return ARCHIVE_OK;
}

const ReaderIndex* index_of(const ArchiveFile* archive) {
  return static_cast<const ReaderIndex*>(archive->reader_index);
}

// The sink as a transfer sees it, remembering whether it refused.
struct SinkCall {
  SinkFn sink;
  void* context;
  bool refused;
};

// The transfer sees only a nonzero return, so the refusal is noted here for from_transfer to tell
// it from a failed read.
int call_sink(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  auto* call = static_cast<SinkCall*>(context);
  if (call->sink(call->context, bytes, count) == 0) return 0;
  call->refused = true;
  return 1;
}

// A short write counts as a refusal too, since a full disk can store fewer bytes than asked
// without an error code.
int write_to_file(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  dos::Handle file = *static_cast<dos::Handle*>(context);
  std::uint32_t written = 0;
  return dos::write_file(file, bytes, count, &written) == dos::DOS_OK && written == count ? 0 : 1;
}

int from_transfer(int result, const SinkCall& call) {
  switch (result) {
    case TRANSFER_OK: return ARCHIVE_OK;
    case TRANSFER_NO_MEMORY: return ARCHIVE_NO_MEMORY;
    case TRANSFER_SOURCE_ENDED: return ARCHIVE_DAMAGED;
    case TRANSFER_IO_ERROR: return call.refused ? ARCHIVE_OUTPUT_FAILED : ARCHIVE_IO_ERROR;
    default: return ARCHIVE_IO_ERROR;
  }
}

}  // namespace

// Each step runs only if the one before succeeded, and any failure closes the file and keeps the
// first error code. The key is dropped on every outcome, so a password has to be set again after
// each opening.
int read_archive(ArchiveFile* archive, const char* path) {
  int result = open_archive_file(archive, path);
  if (result == ARCHIVE_OK) result = load_catalog(archive);
  if (result == ARCHIVE_OK) result = build_index(archive);
  if (result != ARCHIVE_OK) close_archive_file(archive);
  archive->key_set = false;
  return result;
}

bool archive_is_enciphered(const ArchiveFile* archive) { return archive_has_flag(archive, HEADER_ENCIPHERED); }

int set_archive_password(ArchiveFile* archive, const char* password) {
  if (!archive_is_enciphered(archive)) return ARCHIVE_OK;
  CipherState key = {};
  derive_cipher_state(password, &key);
  // An empty password is refused whatever its check word. A failed attempt also drops a key
  // accepted earlier, so read_member then asks for a password again.
  if (password[0] == 0 || key.check != archive->header.password_check) {
    archive->key_set = false;
    return ARCHIVE_BAD_PASSWORD;
  }
  archive->key = key;
  archive->key_set = true;
  return ARCHIVE_OK;
}

// Gives 0 while no catalog is loaded, which makes every index out of range for the functions
// below.
std::uint32_t member_count(const ArchiveFile* archive) {
  return archive->catalog != nullptr ? archive->catalog_count : 0;
}

int member_info(const ArchiveFile* archive, std::uint32_t index, MemberInfo* info_ret) {
  const ReaderIndex* ix = index_of(archive);
  if (index >= member_count(archive) || ix == nullptr) return ARCHIVE_BAD_INDEX;
  const FileEntry& e = archive->catalog[index];
  const std::uint32_t block = ix->block_of[index];
  // The block's stored size is taken from its first record, where reading the catalog has copied
  // it from the last.
  const std::uint64_t stored = archive->catalog[ix->block_first[block]].record.block_stored;
  const std::uint64_t length = ix->block_length[block];
  MemberInfo m = {};
  m.name = e.name;
  m.directory = e.directory != nullptr ? e.directory : "";
  m.length = e.record.length;
  m.piece_offset = e.record.piece_offset;
  m.continued = (e.record.flags & RECORD_CONTINUED) != 0;
  m.block = block;
  m.block_stored = static_cast<std::uint32_t>(stored);
  // A block's members can add up past 32 bits, so the reported length stops at the largest value
  // the field holds.
  m.block_length = static_cast<std::uint32_t>(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length);
  if (length == 0) {
    // Nothing to share by: the last member carries the block.
    m.stored_share = index == ix->block_last[block] ? m.block_stored : 0;
  } else {
    // Cut points at whole bytes: the shares add up to the block's size.
    std::uint64_t from = ix->before[index];
    std::uint64_t to = from + e.record.length;
    // Subtracting two rounded-down cut points loses no byte between neighbours. A block of 100
    // stored bytes with three members of 10 has cuts at 0, 33, 66 and 100, hence shares of 33, 33
    // and 34.
    m.stored_share = static_cast<std::uint32_t>(stored * to / length - stored * from / length);
  }
  m.method_number = static_cast<std::uint8_t>(archive_method_number(archive));
  m.date = e.record.date;
  m.time = e.record.time;
  m.attributes = e.record.attributes;
  m.enciphered = archive_is_enciphered(archive);
  *info_ret = m;
  return ARCHIVE_OK;
}

int read_member(ArchiveFile* archive, std::uint32_t index, SinkFn sink, void* context) {
  const ReaderIndex* ix = index_of(archive);
  if (index >= member_count(archive) || ix == nullptr) return ARCHIVE_BAD_INDEX;
  if (archive_is_enciphered(archive) && !archive->key_set) return ARCHIVE_NEED_PASSWORD;
  const std::uint32_t block = ix->block_of[index];
  const FileEntry& first = archive->catalog[ix->block_first[block]];
  const FileEntry& last = archive->catalog[ix->block_last[block]];

  BlockStream r = {};
  r.file = archive->handle;
  r.mode = BLOCK_READING;
  r.method = static_cast<std::int16_t>(archive_method_number(archive) == 4 ? CODEC_METHOD_STORED : 0);
  r.enciphered = archive_is_enciphered(archive) ? 1 : 0;
  // The stream gets a copy because the keystream advances as it reads; archive->key must stay at
  // the block's start for the next member.
  r.cipher = archive->key;
  r.position = first.record.block_offset;
  r.stored = first.record.block_stored;

  SinkCall call = {sink, context, false};
  int result = TRANSFER_OK;
  // The members before it in the block are decoded and dropped: a block is
  // one compressed stream.
  std::uint64_t skip = ix->before[index];
  while (result == TRANSFER_OK && skip > 0) {
    // The bytes to skip are counted in 64 bits but a transfer takes 32, so a large skip goes in
    // parts: 5 GiB takes three calls.
    std::uint32_t n = skip > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<std::uint32_t>(skip);
    result = copy_through(&r, nullptr, n);
    skip -= n;
  }
  if (result == TRANSFER_OK) result = unpack_to_sink(&r, call_sink, &call, archive->catalog[index].record.length);
  int code = from_transfer(result, call);
  if (code == ARCHIVE_OK) {
    // The recorded sum covers the block's stored bytes to the end, so those after the member must
    // be summed before comparing. By then the sink already has the whole member, so
    // ARCHIVE_BAD_SUM can follow a complete delivery.
    code = from_transfer(sum_rest_of_block(&r), call);
    if (code == ARCHIVE_OK && r.sum != last.record.block_sum) code = ARCHIVE_BAD_SUM;
  }
  (void)close_block(&r);
  return code;
}

int read_member_to_file(ArchiveFile* archive, std::uint32_t index, dos::Handle file) {
  // The address of the parameter is good as context because the sink is called only while
  // read_member runs.
  return read_member(archive, index, write_to_file, &file);
}

}  // namespace zok
