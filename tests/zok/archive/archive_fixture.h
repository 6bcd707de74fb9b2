// Writes small archives for the tests with write_catalog, the way the
// update ends its files.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/file.h"
#include "zok/archive_open.h"
#include "zok/blocks.h"
#include "zok/cmdline.h"
#include "zok/run_state.h"
#include "zok/update_file.h"

namespace zok_test {

// One catalogue record to write. By default a member is first and last in its block, so it has a
// block to itself, with no stored bytes.
struct Member {
  std::string directory;
  std::string name;
  std::uint32_t length;
  std::uint32_t piece_offset = 0;
  std::uint16_t flags = zok::RECORD_FIRST_IN_BLOCK | zok::RECORD_LAST_IN_BLOCK;
  std::uint32_t stored = 0;
};

// Writes `path` (a DOS path) holding the members' records and `data_bytes`
// of filler data; fragment number and "more follow" as given.
inline void write_test_archive(const char* path, const std::vector<Member>& members,
                               std::uint32_t data_bytes = 0, int fragment = 0, bool more = false) {
  dos::Handle h = 0;
  ASSERT_EQ(dos::create_file(path, 0, &h), dos::DOS_OK) << path;
  std::vector<std::uint8_t> data(24 + data_bytes, 0x5A);
  std::uint32_t written = 0;
  ASSERT_EQ(dos::write_file(h, data.data(), static_cast<std::uint32_t>(data.size()), &written), dos::DOS_OK);
  // write_catalog is given only the "more follow" flag, so handle, fragment number and catalogue
  // must be in g_output before it is called.
  zok::g_output.handle = h;
  zok::g_output.fragment = static_cast<std::int16_t>(fragment);
  // Only zero values are replaced, so a test can choose its own method or block number beforehand.
  if (zok::g_options.method_number == 0) zok::g_options.method_number = 2;
  if (zok::g_options.block_number == 0) zok::g_options.block_number = 1;
  zok::FileEntry* head = nullptr;
  // Points at the link to fill next, which keeps the members in order and needs no special case
  // for the first.
  zok::FileEntry** tail = &head;
  std::uint32_t block_offset = zok::DATA_START;
  for (const Member& m : members) {
    auto* e = static_cast<zok::FileEntry*>(zok::alloc_zeroed(sizeof(zok::FileEntry)));
    e->directory = zok::intern_string(m.directory.c_str());
    // The name is copied without a length check, so a test's name must fit the entry's field.
    std::strcpy(e->name, m.name.c_str());
    e->record.length = m.length;
    e->record.piece_offset = m.piece_offset;
    e->record.flags = m.flags;
    e->record.block_stored = m.stored;
    if (m.flags & zok::RECORD_FIRST_IN_BLOCK) e->record.block_offset = block_offset;
    // The offset moves on only after a block's last member, so a shared block's size belongs in
    // that member. Two single-member blocks storing 100 and 50 bytes start at DATA_START and
    // DATA_START + 100.
    if (m.flags & zok::RECORD_LAST_IN_BLOCK) block_offset += m.stored;
    e->record.time = 0x6000;                        // 12:00:00
    e->record.date = ((2000 - 1980) << 9) | (1 << 5) | 2;  // 02.01.2000
    *tail = e;
    tail = &e->next;
  }
  zok::g_output.catalog = head;
  zok::write_catalog(more);
}

}  // namespace zok_test
