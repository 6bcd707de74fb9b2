#include "zok/parallel_blocks.h"

#include <algorithm>
#include <atomic>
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
constexpr std::uint32_t SPLIT_PART_BYTES = 1u << 20;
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

// Plans blocks from `entry` on, about BATCH_BYTES_PER_THREAD of input for
// each of `threads` workers, and prepares them, worker t taking blocks t,
// t + threads, ...; all workers are joined before returning.
// Plans the blocks from `entry` on, as many as the batch holds, and reads
// their members into memory.
void plan_batch(const FileEntry* entry, unsigned threads) {
  const std::uint64_t block_size = g_options.block_size;
  const std::uint64_t batch_bytes = std::min(BATCH_BYTES_PER_THREAD * threads, BATCH_BYTES_MAX);
  std::uint64_t planned = 0;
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
    ++g_plan.count;
    if (!read_members(&b)) {
      // What follows the unreadable file is planned after the live path
      // has dealt with it.
      release(&b);
      --g_plan.count;
      break;
    }
  }
}

// Runs work(i) for every i < count on up to `threads` threads, this one
// among them, each thread taking the next i not yet taken; all are joined
// before returning.
template <class Work>
void share_out(unsigned count, unsigned threads, const Work& work) {
  std::thread workers[THREADS_MAX];
  std::atomic<unsigned> taken{0};
  auto take = [&taken, count, &work] {
    for (unsigned i; (i = taken.fetch_add(1)) < count;) work(i);
  };
  const unsigned extra = (count < threads ? count : threads) - (count > 0 ? 1 : 0);
  unsigned started = 0;
  for (; started < extra; ++started) {
    try {
      workers[started] = std::thread([&take] {
        dos::keep_signals_from_this_thread();
        take();
      });
    } catch (...) {
      break;  // the threads started so far share the work
    }
  }
  take();
  for (unsigned t = 0; t < started; ++t) workers[t].join();
}

// A piece of the first stage: a part's search, or a whole small block.
struct Task {
  unsigned block;
  unsigned part;  // NO_PART: the whole block
};
constexpr unsigned NO_PART = ~0u;
constexpr unsigned TASKS_MAX = BATCH_BLOCKS_MAX + BATCH_BYTES_MAX / SPLIT_PART_BYTES;
Task g_tasks[TASKS_MAX];

// Plans the split searches of the large blocks and lists the first stage:
// their parts first (the most work), then the other blocks. Returns the
// number of tasks; `split_parts` gets the number of part tasks.
unsigned list_tasks(int method, unsigned* split_parts) {
  unsigned n = 0;
  for (unsigned i = 0; i < g_plan.count; ++i) {
    Planned& b = g_plan.blocks[i];
    if (b.size >= 2 * SPLIT_PART_BYTES) b.split = split_search(method, b.input, b.size, SPLIT_PART_BYTES);
    for (unsigned k = 0; b.split != nullptr && k < split_part_count(b.split); ++k) g_tasks[n++] = Task{i, k};
  }
  *split_parts = n;
  for (unsigned i = 0; i < g_plan.count; ++i) {
    if (g_plan.blocks[i].split == nullptr) g_tasks[n++] = Task{i, NO_PART};
  }
  return n;
}

// Compresses the planned blocks on up to `threads` workers, then frees
// their input. A large block's match search is split (split_search.h), so
// that it is spread over the workers too: all parts are searched, then
// run on to where they meet, then each such block is coded from its record.
void compress_batch(unsigned threads) {
  const int method = g_options.compressor_method;
  unsigned split_parts = 0;
  const unsigned tasks = list_tasks(method, &split_parts);
  share_out(tasks, threads, [method](unsigned t) {
    Planned* b = &g_plan.blocks[g_tasks[t].block];
    if (g_tasks[t].part == NO_PART) {
      b->prepared = prepare_stream(method, b->input, b->pieces, b->members);
    } else {
      search_part(b->split, g_tasks[t].part);
    }
  });
  share_out(split_parts, threads, [](unsigned t) {
    extend_part(g_plan.blocks[g_tasks[t].block].split, g_tasks[t].part);
  });
  share_out(g_plan.count, threads, [method](unsigned i) {
    Planned* b = &g_plan.blocks[i];
    if (b->split == nullptr) return;
    if (split_search_ok(b->split)) {
      b->prepared = prepare_stream(method, b->input, b->pieces, b->members, b->split);
    }
    free_split_search(b->split);
    b->split = nullptr;
    // A split short of memory, or (never expected) a record that does not
    // fit: the block is compressed as one.
    if (b->prepared == nullptr) b->prepared = prepare_stream(method, b->input, b->pieces, b->members);
  });
  for (unsigned i = 0; i < g_plan.count; ++i) {
    Planned& b = g_plan.blocks[i];
    (void)dos::free_memory(b.input);
    b.input = nullptr;
    b.pieces = nullptr;
  }
}

void prepare_batch(const FileEntry* entry, unsigned threads) {
  plan_batch(entry, threads);
  compress_batch(threads);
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
    unsigned n = std::thread::hardware_concurrency();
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
