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
#include "zok/codec/compressor.h"
#include "zok/codec/prepared_stream.h"
#include "zok/codec/split_search.h"
#include "zok/run_state.h"
#include "zok/update.h"
#include "zok/update_file.h"

namespace zok {
namespace {

// A block closes after the member that fills it, so a large file is a
// block of its own. Blocks above this size are not prepared (the blocks
// ahead of the loop hold their input and output in memory).
constexpr std::uint32_t PREPARED_BLOCK_MAX = 32u << 20;
// The blocks ahead of the loop: about AHEAD_BYTES_PER_THREAD of input per
// thread, at most AHEAD_BYTES_MAX in all and fewer than AHEAD_BLOCKS_MAX
// blocks.
constexpr unsigned AHEAD_BLOCKS_MAX = 2048;
constexpr std::uint64_t AHEAD_BYTES_PER_THREAD = 8u << 20;
constexpr std::uint64_t AHEAD_BYTES_MAX = 128u << 20;
// A block of twice this size or more has its match search split into parts
// of about this size.
constexpr std::uint32_t SPLIT_PART_BYTES = 1u << 19;
// Memory kept free for the live path (its compressor and buffers) while
// workers prepare blocks, and a worker's compressor.
constexpr std::uint64_t LIVE_RESERVE = 1u << 20;
constexpr std::uint64_t ENGINE_BYTES =
    std::uint64_t{COMPRESS_WINDOW_PARAGRAPHS + COMPRESS_CHAIN_PARAGRAPHS + COMPRESS_CODING_PARAGRAPHS} *
    dos::PARAGRAPH;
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
  PreparedStream* prepared;     // made by a worker; null when it failed
  SplitSearch* split;           // while searched: a large block's split search
  std::atomic<unsigned> parts_left;  // of its split search
  bool done;                    // its tasks are over (under the pool's lock)
};

// The blocks planned ahead of the loop, by number (a ring of
// AHEAD_BLOCKS_MAX): [next, count) are read and handed to the workers, in
// the loop's order; planning goes on from `entry` while about
// AHEAD_BYTES_PER_THREAD of input per worker is ahead.
struct Plan {
  Planned blocks[AHEAD_BLOCKS_MAX];
  unsigned next;   // the block the loop reaches next
  unsigned count;  // blocks planned
  const FileEntry* entry;      // the first member not planned yet
  std::uint64_t ahead;         // input bytes of [next, count)
  bool ended;                  // nothing more is planned until the loop gets here
};

Plan g_plan;

Planned& block_at(unsigned i) { return g_plan.blocks[i % AHEAD_BLOCKS_MAX]; }

void release(Planned* b) {
  free_prepared(b->prepared);
  free_split_search(b->split);
  (void)dos::free_memory(b->input);
  b->prepared = nullptr;
  b->split = nullptr;
  b->input = nullptr;
  b->pieces = nullptr;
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

// The work: per large block the parts of its split search (split_search.h),
// so that one large file keeps every worker busy too, and per small block
// the whole block. Workers take each task as soon as the main thread, which
// reads the blocks, has published it, in a ring of tasks by number; the
// worker that finishes a split block's last part codes that block. The
// workers live from the first plan to the end of the loop (or a fragment
// end), and at the program's end are joined before anything they use goes.
struct Task {
  unsigned block;
  unsigned part;  // NO_PART: the whole block
};
constexpr unsigned NO_PART = ~0u;
constexpr unsigned TASKS_MAX = AHEAD_BLOCKS_MAX + AHEAD_BYTES_MAX / SPLIT_PART_BYTES;

struct Pool {
  std::mutex lock;
  std::condition_variable more;      // a task was published, or the pool stops
  std::condition_variable finished;  // a task ended
  std::thread threads[THREADS_MAX];
  unsigned thread_count;
  bool stopping;
  bool hooked;
  Task tasks[TASKS_MAX];
  unsigned published;  // tasks below this number are published
  unsigned taken;      // and below this taken
  unsigned running;    // tasks being run
};

Pool g_pool;

// Lists the tasks of planned block i and publishes them.
void publish_block(unsigned i) {
  Planned& b = block_at(i);
  if (b.size >= 2 * SPLIT_PART_BYTES) {
    b.split = split_search(g_options.compressor_method, b.input, b.size, SPLIT_PART_BYTES);
  }
  std::lock_guard<std::mutex> hold(g_pool.lock);
  if (b.split == nullptr) {
    g_pool.tasks[g_pool.published++ % TASKS_MAX] = Task{i, NO_PART};
  } else {
    b.parts_left = split_part_count(b.split);
    for (unsigned k = 0; k < split_part_count(b.split); ++k)
      g_pool.tasks[g_pool.published++ % TASKS_MAX] = Task{i, k};
  }
  g_pool.more.notify_all();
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

// Runs a task with the lock released; true when it finished its block.
bool run_task(const Task& task) {
  const int method = g_options.compressor_method;
  Planned* b = &block_at(task.block);
  if (task.part == NO_PART) {
    b->prepared = prepare_stream(method, b->input, b->pieces, b->members);
    return true;
  }
  search_part(b->split, task.part);
  // The last part's worker sees every other part's record (acquire and
  // release on the count).
  if (b->parts_left.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  finish_split_block(b, method);
  return true;
}

// Takes the next published task and runs it; false when there is none.
bool run_next_task(std::unique_lock<std::mutex>& hold) {
  if (g_pool.taken >= g_pool.published) return false;
  const Task task = g_pool.tasks[g_pool.taken++ % TASKS_MAX];
  ++g_pool.running;
  hold.unlock();
  const bool done = run_task(task);
  hold.lock();
  if (done) block_at(task.block).done = true;
  --g_pool.running;
  g_pool.finished.notify_all();
  return true;
}

void work() {
  dos::keep_signals_from_this_thread();
  std::unique_lock<std::mutex> hold(g_pool.lock);
  for (;;) {
    g_pool.more.wait(hold, [] { return g_pool.stopping || g_pool.taken < g_pool.published; });
    if (g_pool.stopping) return;
    (void)run_next_task(hold);
  }
}

// Forgets the tasks not taken yet, waits for those running, and frees
// every plan.
void drop_plans() {
  {
    std::unique_lock<std::mutex> hold(g_pool.lock);
    g_pool.published = g_pool.taken;
    g_pool.finished.wait(hold, [] { return g_pool.running == 0; });
    g_pool.published = g_pool.taken = 0;
  }
  for (unsigned i = g_plan.next; i < g_plan.count; ++i) release(&block_at(i));
  g_plan.next = g_plan.count = 0;
  g_plan.entry = nullptr;
  g_plan.ahead = 0;
  g_plan.ended = true;
}

void stop_workers() {
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    g_pool.stopping = true;
  }
  g_pool.more.notify_all();
  for (unsigned t = 0; t < g_pool.thread_count; ++t) g_pool.threads[t].join();
  g_pool.thread_count = 0;
  g_pool.stopping = false;
}

void at_exit() {
  drop_plans();
  stop_workers();
}

void start_workers(unsigned threads) {
  if (g_pool.thread_count > 0) return;
  if (!g_pool.hooked) {
    dos::add_exit_hook(at_exit);
    g_pool.hooked = true;
  }
  // The main thread works too while it waits for a block.
  for (unsigned t = 0; t + 1 < threads; ++t) {
    try {
      g_pool.threads[t] = std::thread(work);
    } catch (...) {
      break;  // the threads started so far share the work
    }
    g_pool.thread_count = t + 1;
  }
}

// Plans, reads and publishes blocks from g_plan.entry on while the input
// ahead of the loop stays below about AHEAD_BYTES_PER_THREAD per thread.
void plan_ahead(unsigned threads) {
  const std::uint64_t block_size = g_options.block_size;
  const std::uint64_t ahead_max = std::min(AHEAD_BYTES_PER_THREAD * threads, AHEAD_BYTES_MAX);
  while (!g_plan.ended && g_plan.entry != nullptr && g_plan.count - g_plan.next < AHEAD_BLOCKS_MAX) {
    const FileEntry* e = g_plan.entry;
    std::uint64_t size = 0;
    std::uint32_t members = 0;
    while (e != nullptr && size < block_size) {
      size += e->record.length;
      ++members;
      e = e->next;
    }
    // A block too large to hold ends the plan: the live path takes it.
    if (size > PREPARED_BLOCK_MAX) {
      g_plan.ended = true;
      return;
    }
    if (g_plan.count > g_plan.next && g_plan.ahead + size > ahead_max) return;  // later
    // The live path goes on beside the workers: whatever they are about to
    // take (an engine each, the streams of the blocks ahead, about as large
    // as their input, and this block twice) leaves it LIVE_RESERVE.
    const std::uint64_t need = LIVE_RESERVE + std::uint64_t{threads} * ENGINE_BYTES + g_plan.ahead + 2 * size +
                               std::uint64_t{members} * sizeof(std::uint32_t);
    if (std::uint64_t{dos::largest_free_paragraphs()} * dos::PARAGRAPH < need) return;  // later
    Planned& b = block_at(g_plan.count);
    b.first = g_plan.entry;
    b.first_offset = g_plan.entry->record.piece_offset;
    b.first_length = g_plan.entry->record.length;
    b.members = members;
    b.size = static_cast<std::uint32_t>(size);
    b.input = nullptr;
    b.pieces = nullptr;
    b.prepared = nullptr;
    b.split = nullptr;
    b.done = false;
    if (!read_members(&b)) {
      // What follows the unreadable file is planned after the live path
      // has dealt with it.
      release(&b);
      g_plan.ended = true;
      return;
    }
    g_plan.entry = e;
    g_plan.ahead += size;
    publish_block(g_plan.count++);
  }
}

// Waits for block i's tasks to end, running tasks meanwhile.
void wait_for_block(unsigned i) {
  std::unique_lock<std::mutex> hold(g_pool.lock);
  while (!block_at(i).done) {
    if (!run_next_task(hold)) g_pool.finished.wait(hold);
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
  drop_plans();
  stop_workers();  // no thread outlives the loop
}

void adopt_prepared_block(BlockStream* w, const FileEntry* entry) {
  if (w->open || w->uncompressed != 0 || g_options.compressor_method < CODEC_METHOD_0 ||
      g_options.compressor_method > CODEC_METHOD_3 || g_options.block_size == 0 ||
      g_options.block_size > PREPARED_BLOCK_MAX) {
    return;
  }
  const unsigned threads = worker_thread_count();
  if (threads < 2) return;
  const Planned& planned = block_at(g_plan.next);
  if (g_plan.next >= g_plan.count || planned.first != entry ||
      planned.first_offset != entry->record.piece_offset || planned.first_length != entry->record.length) {
    drop_plans();
    start_workers(threads);
    g_plan.entry = entry;
    g_plan.ended = false;
  }
  plan_ahead(threads);
  if (g_plan.next >= g_plan.count) return;
  const unsigned i = g_plan.next++;
  Planned& b = block_at(i);
  g_plan.ahead -= b.size;
  wait_for_block(i);
  PreparedStream* p = b.prepared;
  b.prepared = nullptr;
  const std::uint32_t members = b.members;
  release(&b);
  // The next blocks are read while this one is written.
  plan_ahead(threads);
  if (p == nullptr) return;
  // The whole stream must stay below the write limit even after every
  // member's record has taken its catalog space off it, and the records
  // below the fragment's cap: then the block is written as the live
  // compressor would have written it.
  std::uint64_t need = static_cast<std::uint64_t>(prepared_size(p)) + 2 +
                       static_cast<std::uint64_t>(members) * RECORD_ESTIMATE_MAX;
  if (need >= w->limit || g_update.file_members + members >= MAX_FRAGMENT_RECORDS) {
    free_prepared(p);
    drop_plans();  // a cut may follow: the later plans may not hold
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
