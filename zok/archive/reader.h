// Reading the members of one archive file (or one fragment of a set) for a
// program other than the archiver: list them, check a password, deliver
// one member's bytes. Links only the container, the codec and dos.
//
// Use:
//   ArchiveFile a = {};                    // zero-filled
//   int r = read_archive(&a, "C:\\DOCS\\OLD.ZOK");   // ARCHIVE_* code
//   if (r == ARCHIVE_OK && archive_is_enciphered(&a))
//     r = set_archive_password(&a, typed);  // ARCHIVE_BAD_PASSWORD when wrong
//   for (std::uint32_t i = 0; i < member_count(&a); ++i) {
//     MemberInfo m;
//     (void)member_info(&a, i, &m);
//   }
//   r = read_member(&a, index, sink, context);   // or read_member_to_file
//   close_archive_file(&a);
//
// A member is one record of this file's catalog: for a file cut by a
// fragment end it is the piece stored here (piece_offset, continued). A
// fragment whose header says more follow is listed as it is; its other
// pieces lie in the other files of the set (more_fragments_follow).
//
// Member names come from the archive and are not safe as host paths: use
// them for display, never to build a path.
#pragma once
#include <cstdint>

#include "dos/file.h"
#include "zok/archive/block_stream.h"
#include "zok/archive/catalog.h"

namespace zok {

struct MemberInfo {
  const char* name;           // 8.3 name (CP866), zero-ended
  const char* directory;      // stored directory, "" or ending in "\" (may
                              // begin with a drive or "\")
  std::uint32_t length;       // uncompressed bytes of this piece
  std::uint32_t piece_offset; // where the piece starts in its file (0: first piece)
  bool continued;             // the file goes on in a later fragment
  std::uint32_t block;        // number of its block in this file, from 0
  std::uint32_t block_stored; // stored bytes of the whole block
  std::uint32_t block_length; // uncompressed bytes of the whole block
  std::uint32_t stored_share; // the block's stored bytes shared out over its
                              // members by length (the shares add up to
                              // block_stored)
  std::uint8_t method_number; // the archive's m: 1-3 compressed, 4 stored
  std::uint16_t date;         // DOS date and time of the file
  std::uint16_t time;
  std::uint8_t attributes;    // DOS attribute byte
  bool enciphered;            // its data is enciphered with the archive's password
};

// Opens `path` and loads its catalog: open_archive_file and load_catalog in
// one. ARCHIVE_OK or their codes; on failure nothing stays open.
[[nodiscard]] int read_archive(ArchiveFile* archive, const char* path);

// Whether the members of the open file are enciphered.
[[nodiscard]] bool archive_is_enciphered(const ArchiveFile* archive);

// Sets the password for reading members. ARCHIVE_OK when its check word is
// the archive's (or the archive is not enciphered), else
// ARCHIVE_BAD_PASSWORD and no key is set (also none set before). The
// check word is 16 bits: a wrong password passes it about once in 65536;
// compressed members then read as ARCHIVE_DAMAGED, stored ones come out
// garbled (the block sums cover the enciphered bytes).
[[nodiscard]] int set_archive_password(ArchiveFile* archive, const char* password);

// Members of the open file.
[[nodiscard]] std::uint32_t member_count(const ArchiveFile* archive);

// Describes member `index`: ARCHIVE_OK, or ARCHIVE_BAD_INDEX.
[[nodiscard]] int member_info(const ArchiveFile* archive, std::uint32_t index, MemberInfo* info_ret);

// Delivers the bytes of member `index` to `sink` in pieces (at most
// RAW_CHUNK bytes each), decoding its block from the start, then sums the
// rest of the block and checks the block sum. Returns ARCHIVE_OK;
// ARCHIVE_NEED_PASSWORD (enciphered, no password set); ARCHIVE_DAMAGED (the
// data ends early or does not decompress: what came before was delivered);
// ARCHIVE_BAD_SUM (all bytes delivered, but the block's sum is wrong);
// ARCHIVE_OUTPUT_FAILED (the sink returned non-zero); ARCHIVE_IO_ERROR,
// ARCHIVE_NO_MEMORY, ARCHIVE_BAD_INDEX.
[[nodiscard]] int read_member(ArchiveFile* archive, std::uint32_t index, SinkFn sink, void* context);

// The same into an open dos file, written from its current position; a
// write failure or short write is ARCHIVE_OUTPUT_FAILED.
[[nodiscard]] int read_member_to_file(ArchiveFile* archive, std::uint32_t index, dos::Handle file);

}  // namespace zok
