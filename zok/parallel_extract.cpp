#include "zok/parallel_extract.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "dos/file.h"
#include "dos/memory.h"
#include "dos/program.h"
#include "zok/archive/cipher.h"
#include "zok/codec/decompressor.h"
#include "zok/codec/stream_format.h"
#include "zok/codec/prepared_stream.h"
#include "zok/archive_open.h"
#include "zok/cmdline.h"
#include "zok/parallel_blocks.h"

namespace zok {
namespace {

// Larger blocks stay on the live path (a record holds all of a block's
// output).
constexpr std::uint32_t DECODED_BLOCK_MAX = 256u << 20;
// Blocks read ahead: about this much memory per worker, at most
// AHEAD_BYTES_MAX in all, and AHEAD_BLOCKS_PER_THREAD blocks per worker.
constexpr std::uint64_t AHEAD_BYTES_PER_THREAD = 32u << 20;
constexpr std::uint64_t AHEAD_BYTES_MAX = 512u << 20;
constexpr unsigned AHEAD_BLOCKS_PER_THREAD = 64;
// Memory left free for the live path whatever is read ahead: its own
// decompressor and buffers, and the workers' engines.
constexpr std::uint32_t LIVE_RESERVE_PARAGRAPHS = (1u << 20) / dos::PARAGRAPH;
constexpr std::uint32_t ENGINE_PARAGRAPHS = DECOMPRESS_PARAGRAPHS + 128;

constexpr std::uint8_t JOB_QUEUED = 1;   // read, for a worker
constexpr std::uint8_t JOB_DONE = 2;     // decoded (its worker has let go of it)
constexpr std::uint8_t JOB_LIVE = 3;     // left to the live path

struct Job {
  const FileEntry* first;  // the block's first record
  std::uint32_t position;  // its stored bytes in the archive
  std::uint32_t stored;
  std::uint32_t wanted;    // output up to the end of its last selected member
  std::uint8_t* input;     // the stored bytes (freed by the worker)
  PreparedStream* record;  // filled by a worker while the extraction replays it
  std::uint16_t sum;       // of the stored bytes as they lie in the file (set
                           // by the worker before it publishes the first exchange)
  std::uint8_t state;      // JOB_*; 0 while not read yet
  bool replayed;           // the extraction opened a replay of the record
  std::uint64_t held;      // bytes of memory the job holds
};

struct Pool {
  std::mutex lock;
  std::condition_variable work;  // a job was queued, or the pool stops
  std::condition_variable done;  // a job was decoded
  std::thread threads[THREADS_MAX];
  unsigned thread_count;
  bool stopping;
  bool hooked;                   // the exit hook is installed

  Job* jobs;                     // a dos block; null when nothing is planned
  unsigned count;
  unsigned queued;               // jobs below this were read (or left live)
  unsigned taken;                // jobs below this were taken by a worker
  unsigned busy;                 // taken and not yet done
  unsigned adopted;              // the next job the extraction reaches
  unsigned reclaimed;            // jobs below this hold no memory
  std::uint64_t held;            // memory of queued jobs not yet reclaimed
  bool enciphered;
  CipherState key;
};

Pool g_pool;

// Sums and deciphers the job's stored bytes and decodes them.
void decode(Job* job, std::uint8_t* input, PreparedStream* record, bool enciphered, const CipherState& key) {
  job->sum = add_byte_sum(0, input, job->stored);
  if (enciphered) {
    CipherState cipher = key;
    apply_keystream(&cipher, input, job->stored);
  }
  record_decoding(record, input, job->stored);
  (void)dos::free_memory(input);
}

void work() {
  dos::keep_signals_from_this_thread();
  std::unique_lock<std::mutex> hold(g_pool.lock);
  for (;;) {
    g_pool.work.wait(hold, [] { return g_pool.stopping || g_pool.taken < g_pool.queued; });
    if (g_pool.taken >= g_pool.queued) return;  // stopping, nothing left
    Job* job = &g_pool.jobs[g_pool.taken++];
    if (job->state != JOB_QUEUED) continue;
    ++g_pool.busy;
    std::uint8_t* input = job->input;
    PreparedStream* record = job->record;
    const bool enciphered = g_pool.enciphered;
    const CipherState key = g_pool.key;
    hold.unlock();
    decode(job, input, record, enciphered, key);
    hold.lock();
    job->input = nullptr;
    job->state = JOB_DONE;
    --g_pool.busy;
    g_pool.done.notify_all();
  }
}

void stop_workers() {
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    g_pool.stopping = true;
  }
  g_pool.work.notify_all();
  for (unsigned t = 0; t < g_pool.thread_count; ++t) {
    if (g_pool.threads[t].joinable()) g_pool.threads[t].join();
  }
  g_pool.thread_count = 0;
  g_pool.stopping = false;
}

// At the program's end no worker may still run (it would outlive the
// memory it works in).
void at_exit() {
  drop_decoded_blocks();
  stop_workers();
}

bool start_workers(unsigned threads) {
  if (g_pool.thread_count > 0) return true;
  if (!g_pool.hooked) {
    dos::add_exit_hook(at_exit);
    g_pool.hooked = true;
  }
  for (unsigned t = 0; t < threads; ++t) {
    try {
      g_pool.threads[t] = std::thread(work);
    } catch (...) {
      break;  // as many as could be had
    }
    g_pool.thread_count = t + 1;
  }
  return g_pool.thread_count > 0;
}

void release_job_memory(Job* job) {
  (void)dos::free_memory(job->input);
  if (job->record != nullptr) free_decoding_record(job->record);
  job->input = nullptr;
  job->record = nullptr;
  job->held = 0;
}

// Takes the memory of a job's stored bytes and of its record, leaving the
// reserve free. False when memory is short (nothing is held then).
bool take_memory(Job* job) {
  const std::uint32_t input_paragraphs = (job->stored + dos::PARAGRAPH - 1) / dos::PARAGRAPH + 1;
  const std::uint32_t record_paragraphs = decoding_record_paragraphs(job->wanted);
  const std::uint64_t reserve = LIVE_RESERVE_PARAGRAPHS + static_cast<std::uint64_t>(g_pool.thread_count + 1) * ENGINE_PARAGRAPHS;
  if (static_cast<std::uint64_t>(dos::largest_free_paragraphs()) < reserve + input_paragraphs + record_paragraphs)
    return false;
  void* input = nullptr;
  void* record = nullptr;
  if (dos::alloc_memory(input_paragraphs, false, &input) != dos::DOS_OK) return false;
  if (dos::alloc_memory(record_paragraphs, false, &record) != dos::DOS_OK) {
    (void)dos::free_memory(input);
    return false;
  }
  job->input = static_cast<std::uint8_t*>(input);
  job->record = start_decoding_record(record, job->wanted);
  job->held = (static_cast<std::uint64_t>(input_paragraphs) + record_paragraphs) * dos::PARAGRAPH;
  return true;
}

bool read_stored_bytes(Job* job) {
  std::uint32_t got = 0;
  return dos::seek_file(g_archive.file.handle, job->position, dos::SEEK_FROM_START) == dos::DOS_OK &&
         dos::read_file(g_archive.file.handle, job->input, job->stored, &got) == dos::DOS_OK &&
         got == job->stored;
}

// Frees the memory of the jobs the extraction has gone past: decoded, and
// their replay closed.
void reclaim() {
  while (g_pool.reclaimed < g_pool.adopted) {
    Job* job = &g_pool.jobs[g_pool.reclaimed];
    {
      std::lock_guard<std::mutex> hold(g_pool.lock);
      if (job->state == JOB_QUEUED) return;
    }
    if (job->replayed && !decoding_record_closed(job->record)) return;
    g_pool.held -= job->held;
    release_job_memory(job);
    ++g_pool.reclaimed;
  }
}

// Reads blocks ahead and queues them, each as soon as it is read, as far
// as the window allows.
void top_up() {
  const std::uint64_t window_bytes = std::min(AHEAD_BYTES_PER_THREAD * g_pool.thread_count, AHEAD_BYTES_MAX);
  const unsigned window_blocks = AHEAD_BLOCKS_PER_THREAD * g_pool.thread_count;
  while (g_pool.queued < g_pool.count && g_pool.queued - g_pool.adopted < window_blocks) {
    const unsigned queued = g_pool.queued;
    Job* job = &g_pool.jobs[queued];
    if (queued > g_pool.adopted && g_pool.held + job->stored + job->wanted > window_bytes) break;
    if (!take_memory(job)) {
      // Later, once earlier blocks have given their memory back; with
      // nothing ahead this one is left to the live path.
      if (queued > g_pool.adopted) break;
      job->state = JOB_LIVE;
    } else if (!read_stored_bytes(job)) {
      // The live path meets the fault in its place and reports it.
      release_job_memory(job);
      job->state = JOB_LIVE;
    } else {
      job->state = JOB_QUEUED;
      g_pool.held += job->held;
    }
    // Once queued the job is a worker's: its state is read under the lock.
    const bool for_worker = job->state == JOB_QUEUED;
    {
      std::lock_guard<std::mutex> hold(g_pool.lock);
      g_pool.queued = queued + 1;
    }
    if (for_worker) g_pool.work.notify_one();
  }
}

// A block the catalog describes within reason: its stored bytes inside the
// archive file and no more wanted than its bytes can decode to (a token of
// two bits gives at most the longest match). Any other block goes to the
// live path, which reports the damage in its place; a hostile catalog then
// cannot make the read-ahead take memory for bytes that do not exist.
bool plausible_block(const FileEntry& first, std::uint64_t wanted) {
  const std::uint64_t stored = first.record.block_stored;
  return stored <= DECODED_BLOCK_MAX && wanted <= DECODED_BLOCK_MAX &&
         first.record.block_offset + stored <= g_archive.file.file_size &&
         wanted <= stored * 4 * FORMAT_MAX_MATCH + 65536;
}

}  // namespace

void plan_block_decoding() {
  drop_decoded_blocks();
  const unsigned threads = worker_thread_count();
  if (threads < 2 || (g_archive.file.header.options & 0x0F) == 4) return;
  // One job per block that holds a selected member.
  unsigned count = 0;
  for (int pass = 0; pass < 2; ++pass) {
    unsigned n = 0;
    const FileEntry* first = nullptr;
    std::uint64_t offset = 0, wanted = 0;
    for (const FileEntry* e = g_archive.file.catalog;; e = e->next) {
      if (e == nullptr || (e->record.flags & RECORD_FIRST_IN_BLOCK)) {
        if (first != nullptr && wanted > 0 && plausible_block(*first, wanted)) {
          if (pass == 1) {
            Job& job = g_pool.jobs[n];
            job = Job{};
            job.first = first;
            job.position = first->record.block_offset;
            job.stored = first->record.block_stored;
            job.wanted = static_cast<std::uint32_t>(wanted);
          }
          ++n;
        }
        if (e == nullptr) break;
        first = e;
        offset = 0;
        wanted = 0;
      }
      offset += e->record.length;
      if (e->flags & ENTRY_SELECTED) wanted = offset;
    }
    if (pass == 0) {
      if (n < 2) return;
      void* block = nullptr;
      const std::uint32_t paragraphs = static_cast<std::uint32_t>((sizeof(Job) * n + dos::PARAGRAPH - 1) / dos::PARAGRAPH);
      if (static_cast<std::uint64_t>(dos::largest_free_paragraphs()) < LIVE_RESERVE_PARAGRAPHS + paragraphs ||
          dos::alloc_memory(paragraphs, false, &block) != dos::DOS_OK)
        return;
      g_pool.jobs = static_cast<Job*>(block);
      count = n;
    }
  }
  if (!start_workers(threads)) {
    (void)dos::free_memory(g_pool.jobs);
    g_pool.jobs = nullptr;
    return;
  }
  std::lock_guard<std::mutex> hold(g_pool.lock);
  g_pool.count = count;
  g_pool.queued = 0;
  g_pool.taken = 0;
  g_pool.adopted = 0;
  g_pool.reclaimed = 0;
  g_pool.held = 0;
  g_pool.enciphered = (g_archive.file.header.flags & HEADER_ENCIPHERED) != 0;
  g_pool.key = g_options.old_key;
}

void adopt_decoded_block(BlockStream* r, const FileEntry* first) {
  if (g_pool.jobs == nullptr || g_pool.adopted >= g_pool.count) return;
  Job* job = &g_pool.jobs[g_pool.adopted];
  if (job->first != first) return;
  top_up();
  std::uint8_t state;
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    state = job->state;
  }
  ++g_pool.adopted;
  // The record is read while its worker is still filling it.
  if (state != JOB_LIVE && decoding_started(job->record)) {
    CodecStream* codec = open_prepared_output(job->record);
    if (codec != nullptr) {
      job->replayed = true;
      r->codec = codec;
      r->mode = BLOCK_READING;
      r->open = 1;
      r->stored = 0;
      r->sum = job->sum;
    }
  }
  reclaim();
  top_up();
}

void drop_decoded_blocks() {
  if (g_pool.jobs == nullptr) return;
  unsigned queued = 0;
  {
    // Blocks no worker has taken are not decoded; the others are waited for.
    std::unique_lock<std::mutex> hold(g_pool.lock);
    for (unsigned i = g_pool.taken; i < g_pool.queued; ++i) g_pool.jobs[i].state = JOB_LIVE;
    g_pool.done.wait(hold, [] { return g_pool.busy == 0; });
    queued = g_pool.queued;
    g_pool.count = 0;
    g_pool.queued = 0;
    g_pool.taken = 0;
  }
  // No worker holds a job now, and the extraction has closed its block.
  Job* jobs = g_pool.jobs;
  g_pool.jobs = nullptr;
  for (unsigned i = g_pool.reclaimed; i < queued; ++i) release_job_memory(&jobs[i]);
  (void)dos::free_memory(jobs);
  g_pool.adopted = 0;
  g_pool.reclaimed = 0;
  g_pool.held = 0;
}

}  // namespace zok
