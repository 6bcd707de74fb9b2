#include "zok/parallel_blocks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <thread>

#include "dos/file.h"
#include "dos/memory.h"
#include "dos/program.h"
#include "zok/cmdline.h"
#include "zok/codec/prepared_stream.h"
#include "zok/codec/split_search.h"
#include "zok/run_state.h"
#include "zok/update.h"
#include "zok/update_file.h"

namespace zok {
namespace {

// A block closes after the member that fills it, so a large file is a
// block of its own. Blocks above this size are not prepared (a batch holds
// its input and output in memory).
constexpr std::uint32_t PREPARED_BLOCK_MAX = 32u << 20;
// Most threads; a batch takes about BATCH_BYTES_PER_THREAD of input per
// thread (small blocks are many to a thread, so that starting threads does
// not dominate), at most BATCH_BYTES_MAX in all and BATCH_BLOCKS_MAX blocks.
constexpr unsigned BATCH_BLOCKS_MAX = 2048;
constexpr std::uint64_t BATCH_BYTES_PER_THREAD = 8u << 20;
constexpr std::uint64_t BATCH_BYTES_MAX = 128u << 20;
// A block of twice this size or more has its match search split into parts
// of about this size.
constexpr std::uint32_t SPLIT_PART_BYTES = 1u << 19;
// Catalog space a record of one member can take off the write limit (name,
// directory, fixed part), as an upper bound.
constexpr std::uint32_t RECORD_ESTIMATE_MAX = 12 + 21 + MEMBER_PATH_SIZE;

struct Planned {
  const FileEntry* first;       // the block's first member
  std::uint32_t first_offset;   // its piece offset and length when planned
  std::uint32_t first_length;
  std::uint32_t members;
  std::uint8_t* input;          // the members' bytes (a dos block), or null
  std::uint32_t* pieces;        // their lengths (inside the same block)
  std::uint32_t size;
  PreparedStream* prepared;     // made by the batch; null when it failed
  SplitSearch* split;           // while the batch runs: a large block's split search
};

struct Plan {
  Planned blocks[BATCH_BLOCKS_MAX];
  unsigned count;
  unsigned next;  // the block the loop reaches next
};

Plan g_plan;

void release(Planned* b) {
  free_prepared(b->prepared);
  free_split_search(b->split);
  (void)dos::free_memory(b->input);
  *b = Planned{};
}

// Reads the members of one planned block into one memory block. False when
// a file cannot be read as planned (the live path then reports it in order).
bool read_members(Planned* b) {
  // The piece lengths follow the bytes, at the next 4-byte boundary.
  const std::uint64_t pieces_at = (static_cast<std::uint64_t>(b->size) + 3) & ~std::uint64_t{3};
  std::uint64_t bytes = pieces_at + static_cast<std::uint64_t>(b->members) * sizeof(std::uint32_t);
  void* block = nullptr;
  if (dos::alloc_memory(static_cast<std::uint32_t>((bytes + 15) / 16), false, &block) != dos::DOS_OK)
    return false;
  b->input = static_cast<std::uint8_t*>(block);
  b->pieces = reinterpret_cast<std::uint32_t*>(b->input + pieces_at);
  std::uint32_t at = 0;
  const FileEntry* e = b->first;
  for (std::uint32_t i = 0; i < b->members; ++i, e = e->next) {
    std::uint32_t length = e->record.length;
    b->pieces[i] = length;
    if (length == 0) continue;
    char path[MEMBER_PATH_SIZE];
    member_path(e, path, sizeof path);
    dos::Handle file = 0;
    if (dos::open_file(path, dos::OPEN_READ, &file) != dos::DOS_OK) return false;
    std::uint32_t got = 0;
    bool ok = dos::seek_file(file, e->record.piece_offset, dos::SEEK_FROM_START) == dos::DOS_OK &&
              dos::read_file(file, b->input + at, length, &got) == dos::DOS_OK && got == length;
    (void)dos::close_file(file);
    if (!ok) return false;
    at += length;
  }
  return true;
}

// The work of a batch: per large block the parts of its split search
// (split_search.h), so that one large file keeps every worker busy too,
// and per small block the whole block. Workers start before the first
// block is read and take each task as soon as the main thread, which reads
// the blocks, has published it; the worker that finishes a split block's
// last part codes that block.
struct Task {
  unsigned block;
  unsigned part;  // NO_PART: the whole block
};
constexpr unsigned NO_PART = ~0u;
constexpr unsigned TASKS_MAX = BATCH_BLOCKS_MAX + BATCH_BYTES_MAX / SPLIT_PART_BYTES;

struct Queue {
  Task tasks[TASKS_MAX];
  std::atomic<unsigned> parts_left[BATCH_BLOCKS_MAX];  // of each split block
  std::atomic<unsigned> taken;
  unsigned published;  // under `lock`
  bool complete;       // no more tasks will be published
  std::mutex lock;
  std::condition_variable more;
};

Queue g_queue;

void publish(unsigned n, bool complete) {
  std::lock_guard<std::mutex> hold(g_queue.lock);
  g_queue.published = n;
  g_queue.complete = complete;
  g_queue.more.notify_all();
}

// Lists the tasks of planned block i after those already listed; returns
// the new count.
unsigned list_tasks(unsigned i, unsigned n) {
  Planned& b = g_plan.blocks[i];
  if (b.size >= 2 * SPLIT_PART_BYTES) {
    b.split = split_search(g_options.compressor_method, b.input, b.size, SPLIT_PART_BYTES);
  }
  if (b.split == nullptr) {
    g_queue.tasks[n++] = Task{i, NO_PART};
    return n;
  }
  g_queue.parts_left[i] = split_part_count(b.split);
  for (unsigned k = 0; k < split_part_count(b.split); ++k) g_queue.tasks[n++] = Task{i, k};
  return n;
}

// Once every part of a split block is searched: runs each part on to where
// it meets a later one, then codes the block from the joined record.
void finish_split_block(Planned* b, int method) {
  for (unsigned k = 0; k < split_part_count(b->split); ++k) extend_part(b->split, k);
  if (split_search_ok(b->split)) {
    b->prepared = prepare_stream(method, b->input, b->pieces, b->members, b->split);
  }
  free_split_search(b->split);
  b->split = nullptr;
  // A split short of memory, or (never expected) a record that does not
  // fit: the block is compressed as one.
  if (b->prepared == nullptr) b->prepared = prepare_stream(method, b->input, b->pieces, b->members);
}

void run_task(const Task& task) {
  const int method = g_options.compressor_method;
  Planned* b = &g_plan.blocks[task.block];
  if (task.part == NO_PART) {
    b->prepared = prepare_stream(method, b->input, b->pieces, b->members);
    return;
  }
  search_part(b->split, task.part);
  // The last part's worker sees every other part's record (acquire and
  // release on the count).
  if (g_queue.parts_left[task.block].fetch_sub(1, std::memory_order_acq_rel) == 1)
    finish_split_block(b, method);
}

// A worker's loop: the next task, once it is published, until there are
// no more.
void work() {
  for (;;) {
    const unsigned t = g_queue.taken.fetch_add(1);
    {
      std::unique_lock<std::mutex> hold(g_queue.lock);
      g_queue.more.wait(hold, [t] { return t < g_queue.published || g_queue.complete; });
      if (t >= g_queue.published) return;
    }
    run_task(g_queue.tasks[t]);
  }
}

// Plans the blocks from `entry` on, as many as the batch holds (about
// BATCH_BYTES_PER_THREAD of input for each of `threads` workers), reads
// their members into memory and publishes each block's tasks once read.
void plan_batch(const FileEntry* entry, unsigned threads) {
  const std::uint64_t block_size = g_options.block_size;
  const std::uint64_t batch_bytes = std::min(BATCH_BYTES_PER_THREAD * threads, BATCH_BYTES_MAX);
  std::uint64_t planned = 0;
  unsigned tasks = 0;
  g_plan.count = 0;
  g_plan.next = 0;
  const FileEntry* e = entry;
  while (e != nullptr && g_plan.count < BATCH_BLOCKS_MAX && planned < batch_bytes) {
    Planned& b = g_plan.blocks[g_plan.count];
    b = Planned{};
    b.first = e;
    b.first_offset = e->record.piece_offset;
    b.first_length = e->record.length;
    std::uint64_t size = 0;
    while (e != nullptr && size < block_size) {
      size += e->record.length;
      ++b.members;
      e = e->next;
    }
    if (size > PREPARED_BLOCK_MAX || (g_plan.count > 0 && planned + size > batch_bytes)) break;
    b.size = static_cast<std::uint32_t>(size);
    planned += size;
    if (!read_members(&b)) {
      // What follows the unreadable file is planned after the live path
      // has dealt with it.
      release(&b);
      break;
    }
    tasks = list_tasks(g_plan.count++, tasks);
    publish(tasks, false);
  }
  publish(tasks, true);
}

// Reads and compresses the batch on up to `threads` workers (this thread
// one of them once it has read everything); all are joined before
// returning, and the input is freed.
void prepare_batch(const FileEntry* entry, unsigned threads) {
  g_queue.taken = 0;
  publish(0, false);
  std::thread workers[THREADS_MAX];
  unsigned started = 0;
  for (; started + 1 < threads; ++started) {
    try {
      workers[started] = std::thread([] {
        dos::keep_signals_from_this_thread();
        work();
      });
    } catch (...) {
      break;  // the threads started so far share the work
    }
  }
  plan_batch(entry, threads);
  work();
  for (unsigned t = 0; t < started; ++t) workers[t].join();
  for (unsigned i = 0; i < g_plan.count; ++i) {
    Planned& b = g_plan.blocks[i];
    (void)dos::free_memory(b.input);
    b.input = nullptr;
    b.pieces = nullptr;
  }
}

}  // namespace

unsigned worker_thread_count() {
  static const unsigned threads = [] {
    const char* text = std::getenv("ZOK_THREADS");
    if (text != nullptr && *text != '\0') {
      char* end = nullptr;
      long n = std::strtol(text, &end, 10);
      if (*end == '\0' && n >= 1) return n > static_cast<long>(THREADS_MAX) ? THREADS_MAX : static_cast<unsigned>(n);
    }
    unsigned n = dos::usable_processors();
    return n == 0 ? 1 : n > THREADS_MAX ? THREADS_MAX : n;
  }();
  return threads;
}

void drop_prepared_blocks() {
  for (unsigned i = 0; i < g_plan.count; ++i) release(&g_plan.blocks[i]);
  g_plan.count = 0;
  g_plan.next = 0;
}

void adopt_prepared_block(BlockStream* w, const FileEntry* entry) {
  if (w->open || w->uncompressed != 0 || g_options.compressor_method < CODEC_METHOD_0 ||
      g_options.compressor_method > CODEC_METHOD_3 || g_options.block_size == 0 ||
      g_options.block_size > PREPARED_BLOCK_MAX) {
    return;
  }
  const unsigned threads = worker_thread_count();
  if (threads < 2) return;
  if (g_plan.next < g_plan.count) {
    const Planned& b = g_plan.blocks[g_plan.next];
    if (b.first != entry || b.first_offset != entry->record.piece_offset ||
        b.first_length != entry->record.length) {
      drop_prepared_blocks();
    }
  }
  if (g_plan.next >= g_plan.count) {
    drop_prepared_blocks();
    prepare_batch(entry, threads);
    if (g_plan.count == 0) return;
  }
  Planned& b = g_plan.blocks[g_plan.next++];
  PreparedStream* p = b.prepared;
  b.prepared = nullptr;
  if (p == nullptr) return;
  // The whole stream must stay below the write limit even after every
  // member's record has taken its catalog space off it, and the records
  // below the fragment's cap: then the block is written as the live
  // compressor would have written it.
  std::uint64_t need = static_cast<std::uint64_t>(prepared_size(p)) + 2 +
                       static_cast<std::uint64_t>(b.members) * RECORD_ESTIMATE_MAX;
  if (need >= w->limit || g_update.file_members + b.members >= MAX_FRAGMENT_RECORDS) {
    free_prepared(p);
    drop_prepared_blocks();  // a cut may follow: the later plans may not hold
    return;
  }
  CodecStream* codec = open_prepared(p, &w->limit);
  if (codec == nullptr) return;
  // As open_block does for a live compressor.
  w->uncompressed = 0;
  w->stored = 0;
  w->sum = 0;
  w->codec = codec;
  w->mode = BLOCK_WRITING;
  w->open = 1;
}

}  // namespace zok
