// Reads a zok archive file back for the tests, on its own terms: header,
// catalog, blocks with their sums, and the decompressed data of every
// piece. Every inconsistency is reported in `error`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zok/archive/format.h"

namespace update_test {

struct ViewRecord {
  zok::CatalogRecord rec;
  std::string path;  // stored directory and name
  std::string data;  // the piece's uncompressed bytes
};

struct ViewBlock {
  std::size_t first, last;   // record indices
  std::uint32_t offset, stored;
  std::uint16_t sum;         // from the last record
  std::string stored_bytes;  // as they lie in the file
};

struct ArchiveView {
  bool ok = false;
  std::string error;
  std::uint32_t file_size = 0;
  zok::ArchiveHeader header{};
  std::vector<ViewRecord> records;
  std::vector<ViewBlock> blocks;

  int method_number() const { return header.options & 0x0F; }
  bool enciphered() const { return (header.flags & zok::HEADER_ENCIPHERED) != 0; }
  bool more_fragments() const { return (header.flags & zok::HEADER_MORE_FRAGMENTS) != 0; }
  // The record of a stored path, or nullptr.
  const ViewRecord* find(const std::string& path) const;
};

// Reads the archive file at a host path; `password` deciphers the blocks.
ArchiveView read_archive(const std::string& host_path, const std::string& password = "");

// Decompresses a whole stream (method -1 stored, else compressed) into
// *out; false when it is broken or ends early (*out then holds what came
// out before).
bool decode_stream(const std::string& stored, int method, std::string* out);

}  // namespace update_test
