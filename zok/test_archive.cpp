// T: checks the sums of all blocks of all fragments. Nothing is deciphered
// or decompressed, so a wrong password or faulty compressed data under a
// correct sum is not noticed.
#include <cstdio>

#include "dos/file.h"
#include "zok/archive/block_stream.h"
#include "zok/archive_open.h"
#include "zok/commands.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/run_state.h"

namespace zok {

// Seeks once per fragment, then reads block after block from wherever the last transfer left the
// file, so the catalog must list blocks in their stored order.
void test_archive() {
  std::uint32_t bad_members = 0;
  do {
    g_console.progress.grand_total = progress_total(g_archive.file.total_stored);
    g_console.progress.base = 0;
    if (dos::seek_file(g_archive.file.handle, DATA_START, dos::SEEK_FROM_START) != dos::DOS_OK)
      fail_io();
    const FileEntry* first = nullptr;
    for (const FileEntry* e = g_archive.file.catalog; e != nullptr; e = e->next) {
      if (e->record.flags & RECORD_FIRST_IN_BLOCK) first = e;
      // Only a block's last record holds its stored length and sum, so the transfer waits for that
      // record.
      if (!(e->record.flags & RECORD_LAST_IN_BLOCK)) continue;
      if (first == nullptr) first = e;  // a block without its first record
      std::uint32_t length = e->record.block_stored;
      g_console.progress.message = MSG_TESTING;
      g_console.progress.name = g_archive.file.path;
      g_console.progress.item_total = length;
      g_console.progress.item_done = 0;
      TransferEnd source{};
      source.file = g_archive.file.handle;
      source.count = length;
      source.limit = length;
      source.summing = 1;
      source.progress = report_progress;
      // With no destination the bytes are only read and summed; a result other than the two fatal
      // ones below marks the block bad.
      int result = transfer(&source, nullptr);
      if (result == TRANSFER_IO_ERROR) fail_io();
      if (result == TRANSFER_NO_MEMORY) fail_memory();
      bool bad = result != TRANSFER_OK || source.sum != e->record.block_sum;
      g_console.progress.base += length;
      // The sum covers the whole block, so its members share one verdict: a bad block of three
      // members adds 3 to bad_members.
      for (const FileEntry* m = first;; m = m->next) {
        char shown[128];
        std::snprintf(shown, sizeof shown, "%s%s", m->directory, m->name);
        if (bad) {
          show_message(MSG_FILE_ERROR, MSG_LINE, shown);
          ++bad_members;
        } else {
          show_message(MSG_TESTED, MSG_LINE, shown);
        }
        if (m == e) break;
      }
      // Keeps a following block without a first record from reporting this block's members again.
      first = nullptr;
    }
    // The count runs on across fragments: 2 bad members, then 1 more, show as 2 and 3.
    show_message(MSG_BAD_FILES, MSG_PROMPT, static_cast<unsigned>(bad_members));
  } while (open_archive() == OPEN_OK);
}

}  // namespace zok
