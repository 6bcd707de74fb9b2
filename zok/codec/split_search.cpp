#include "zok/codec/split_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "dos/memory.h"
#include "dos/program.h"
#include "zok/codec/codec_stream.h"
#include "zok/codec/compressor.h"
#include "zok/codec/engine_core.h"

namespace zok {

using namespace engine;

namespace {

// Window offset of a later part's first search: the 32768 positions before
// it that a search may reach, and 256 more, lie in its window.
constexpr unsigned HISTORY = 33024;
static_assert(HISTORY + 256 < LAZY_WINDOW && HISTORY + 256 - (LINK_MASK + 1) > NEVER_INSERTED + 1);
// Steps a record grows by at least (text takes about one step for three
// or four bytes).
constexpr std::uint32_t GROW_STEPS = 65536;
// How far past its position a loop's window may read.
constexpr std::uint32_t LOOK_AHEAD = LAZY_WINDOW + 1024;
constexpr unsigned NO_PART = ~0u;
constexpr std::uint32_t POSITION_LIMIT = 0xC0000000u;
// Parts of a live stream's round for each thread of its job: parts differ
// in cost, and the round ends with its slowest thread.
constexpr unsigned ROUND_PARTS_PER_THREAD = 2;

// Positions are absolute: the zero preset takes 0-255, input byte i is at
// 256 + i (a stream's window offsets before its first slide).
// The input known so far: bytes[0] is at position `base`.
struct Source {
  const std::uint8_t* bytes;
  std::uint32_t base;
  std::uint32_t end;  // position after the last known byte
  bool ended;         // and no byte follows it
};

// Reads a loop's window from the source; it never reads past the known
// end unless the input has ended there (the loops pause before).
struct Reader {
  const Source* source;
  std::uint32_t at;
};

std::int32_t read_input(void* context, std::uint8_t* buffer, std::uint32_t room) {
  Reader& r = *static_cast<Reader*>(context);
  const Source& s = *r.source;
  std::uint32_t n = std::min(room, s.end - r.at);
  std::memcpy(buffer, s.bytes + (r.at - s.base), n);
  r.at += n;
  return static_cast<std::int32_t>(n);
}

struct Part {
  std::uint32_t from;   // position of the part's first search
  std::uint32_t until;  // its own steps are those at loop positions up to this
  std::uint32_t* steps;  // the steps of its own stretch (read by other parts' runs past theirs)
  std::uint32_t cap;
  std::uint32_t own;
  std::uint32_t* more;   // the steps of its run past it
  std::uint32_t more_cap;
  std::uint32_t count;   // own steps and more
  void* window_block;    // its engine, while its loop may go on
  void* chain_block;
  Reader reader;
  Compressor c;
  std::uint32_t at;      // the loop position where its loop stopped
  bool searched;
  bool finished;         // its loop reached the end of the input
  bool met;              // its run past its end met a later part's step
  bool failed;           // short of memory: its record ends at `count`
  bool settled;          // one of the three, seen by a live stream's coding side
  // The run's cursor in the later parts' own records: part j, its step k
  // at loop position q (0: not yet at that part's first step).
  unsigned j;
  std::uint32_t k;
  std::uint32_t q;
  // Once finished or met, the stream takes this part's steps up to `out`,
  // then goes on with part `next` at its step `next_in` (NO_PART: the end).
  std::uint32_t out;
  unsigned next;
  std::uint32_t next_in;
};

}  // namespace

struct SplitSearch {
  int method;
  Source source;
  Part* parts;
  unsigned count;
  unsigned room;      // parts the array holds
  unsigned searched;  // parts a run past its end may meet: [0, searched)
  bool more_parts;    // a live stream will make more parts
};

namespace {

void release_engine(Part& part) {
  (void)dos::free_memory(part.chain_block);
  (void)dos::free_memory(part.window_block);
  part.chain_block = nullptr;
  part.window_block = nullptr;
}

void release_part(Part& part) {
  release_engine(part);
  (void)dos::free_memory(part.steps);
  (void)dos::free_memory(part.more);
  part.steps = nullptr;
  part.more = nullptr;
}

// Makes room in a record for `needed` steps.
bool reserve_steps(std::uint32_t** steps, std::uint32_t* cap, std::uint32_t needed) {
  if (*steps != nullptr && needed <= *cap) return true;
  std::uint64_t grown = std::max<std::uint64_t>(needed, *cap + std::max(GROW_STEPS, *cap / 2));
  if (grown > 0x3FFFFFFFu) return false;
  void* block = *steps;
  const std::uint32_t paragraphs = static_cast<std::uint32_t>((grown + 3) / 4);
  dos::Error e = block == nullptr ? dos::alloc_memory(paragraphs, false, &block)
                                  : dos::resize_memory(&block, paragraphs);
  if (e != dos::DOS_OK) return false;
  *steps = static_cast<std::uint32_t*>(block);
  *cap = static_cast<std::uint32_t>(grown);
  return true;
}

// Makes room for a record of `used` steps to grow by one.
bool room_for_step(std::uint32_t** steps, std::uint32_t* cap, std::uint32_t used) {
  return (*steps != nullptr && used < *cap) || reserve_steps(steps, cap, used + 1);
}

// Records a part's steps. While it runs on past its own stretch it looks
// for the same step in the later parts' own records (a cursor walks them in
// step with the loop), and pauses where its window would pass the input
// known so far.
struct PartSink {
  SplitSearch& split;
  Part& part;
  bool running_on;
  std::uint32_t* last;  // the word of the current step
  std::uint32_t at;     // the loop position (part.at once the loop stops)

  bool meets(std::uint32_t word) {
    Part& me = part;
    while (me.j < split.searched) {
      const Part& other = split.parts[me.j];
      if (me.q == 0) {
        me.k = 0;
        me.q = other.from + 1;
      }
      if (me.k == other.own) {
        ++me.j;
        me.q = 0;
        continue;
      }
      if (me.q >= at) break;
      std::uint32_t s = other.steps[me.k++];
      me.q += (s & STEP_MATCH) != 0 ? step_length(s) : 1;
    }
    if (me.j >= split.searched || me.q != at ||
        (split.parts[me.j].steps[me.k] & ~STEP_MATCH) != word) {
      return false;
    }
    me.out = me.count;
    me.next = me.j;
    me.next_in = me.k;
    me.met = true;
    return true;
  }

  bool step(unsigned p, const Found& prev) {
    std::uint32_t word = step_word(p, prev);
    if (!running_on) {
      if (at > part.until) return true;
    } else if (meets(word)) {
      return true;
    } else if ((part.j >= split.searched && split.more_parts) ||
               (!split.source.ended && at + LOOK_AHEAD > split.source.end)) {
      return true;  // goes on when more parts are searched, or more input is known
    }
    // The own record grows only while no other part reads it; the record
    // of the run past the end is this part's alone.
    if (!running_on && room_for_step(&part.steps, &part.cap, part.count)) {
      last = &part.steps[part.count++];
    } else if (running_on && room_for_step(&part.more, &part.more_cap, part.count - part.own)) {
      last = &part.more[part.count++ - part.own];
    } else {
      part.failed = true;
      return true;
    }
    *last = word;
    return false;
  }
  void literal(unsigned) { ++at; }
  void match(unsigned length, unsigned) {
    *last |= STEP_MATCH;
    at += length;
  }
};

// Sets up part i's engine with its window and chains as the stream's own
// engine has them before the search at the part's start; returns that
// search's result and stores the loop's window position in *p.
bool start_part(SplitSearch& s, unsigned i, Found* prev, unsigned* p) {
  Part& part = s.parts[i];
  if (dos::alloc_memory(COMPRESS_WINDOW_PARAGRAPHS, false, &part.window_block) != dos::DOS_OK ||
      dos::alloc_memory(COMPRESS_CHAIN_PARAGRAPHS, true, &part.chain_block) != dos::DOS_OK) {
    return false;
  }
  Compressor& c = part.c;
  c = Compressor{};
  c.win = static_cast<std::uint8_t*>(part.window_block);
  c.win_size = LAZY_WINDOW;
  c.head = reinterpret_cast<std::uint16_t*>(c.win + LAZY_WINDOW + WINDOW_SLACK);
  std::memset(c.head, 0, HASH_ENTRIES * sizeof(std::uint16_t));
  c.link = static_cast<std::uint16_t*>(part.chain_block);
  c.budget = CHAIN_BUDGET[s.method];
  c.input = read_input;
  c.context = &part.reader;
  // Window offset 0 is position `base`.
  std::uint32_t base = i == 0 ? 0 : part.from - HISTORY;
  if (i == 0) {
    c.end = FORMAT_PRESET;
    std::memset(c.win, 0, FORMAT_PRESET);
    part.reader = Reader{&s.source, FORMAT_PRESET};
  } else {
    c.end = 0;
    part.reader = Reader{&s.source, base};
  }
  fill_window(c);
  *prev = lazy_start(c, part.from - base);
  *p = part.from - base + 1;
  return true;
}

// Appends a part; false when the array cannot grow.
bool add_part(SplitSearch& s, std::uint32_t from, std::uint32_t until) {
  if (s.count == s.room) {
    void* block = s.parts;
    unsigned room = s.room + std::max(16u, s.room / 2);
    std::uint32_t paragraphs = static_cast<std::uint32_t>((std::uint64_t{room} * sizeof(Part) + 15) / 16);
    dos::Error e = block == nullptr ? dos::alloc_memory(paragraphs, false, &block)
                                    : dos::resize_memory(&block, paragraphs);
    if (e != dos::DOS_OK) return false;
    s.parts = static_cast<Part*>(block);
    s.room = room;
  }
  Part* part = new (&s.parts[s.count++]) Part{};
  part->from = from;
  part->until = until;
  part->next = NO_PART;
  part->j = s.count;  // the part after it
  return true;
}

SplitSearch* new_split(int method, Source source) {
  void* block = nullptr;
  if (dos::alloc_memory((sizeof(SplitSearch) + 15) / 16, false, &block) != dos::DOS_OK) return nullptr;
  return new (block) SplitSearch{method, source, nullptr, 0, 0, 0, false};
}

}  // namespace

SplitSearch* split_search(int method, const std::uint8_t* input, std::uint32_t n,
                          std::uint32_t part_bytes) {
  if (method < CODEC_METHOD_0 || method > CODEC_METHOD_2) return nullptr;
  part_bytes = std::max(part_bytes, SPLIT_PART_MIN);
  const std::uint32_t count = n / part_bytes;  // the last part takes the rest
  if (count < 2 || count > 65535) return nullptr;
  const std::uint32_t end = FORMAT_PRESET + n;
  SplitSearch* s = new_split(method, Source{input, FORMAT_PRESET, end, true});
  if (s == nullptr) return nullptr;
  for (unsigned i = 0; i < count; ++i) {
    if (!add_part(*s, FORMAT_PRESET + i * part_bytes,
                  i + 1 < count ? FORMAT_PRESET + (i + 1) * part_bytes : end)) {
      free_split_search(s);
      return nullptr;
    }
  }
  s->searched = count;  // every part is searched before any runs on
  return s;
}

unsigned split_part_count(const SplitSearch* s) { return s->count; }

void search_part(SplitSearch* s, unsigned i) {
  Part& part = s->parts[i];
  Found prev{};
  unsigned p = 0;
  if (!start_part(*s, i, &prev, &p)) {
    part.failed = true;
    release_engine(part);
    return;
  }
  PartSink sink{*s, part, false, nullptr, part.from + 1};
  bool stopped = lazy_loop(part.c, sink, p, prev);
  part.at = sink.at;
  part.own = part.count;
  part.searched = true;
  if (!stopped || part.failed) {
    part.finished = !stopped;
    part.out = part.count;
    release_engine(part);
  }
}

void extend_part(SplitSearch* s, unsigned i) {
  Part& part = s->parts[i];
  if (part.failed || part.finished || part.met || !part.searched) return;
  part.c.context = &part.reader;  // the part array may have moved
  PartSink sink{*s, part, true, nullptr, part.at};
  const bool stopped = lazy_loop(part.c, sink, part.c.resume_p, part.c.resume_prev);
  part.at = sink.at;
  if (!stopped) {
    part.finished = true;  // it ran to the end of the input
    part.out = part.count;
  }
  if (part.finished || part.met || part.failed) release_engine(part);
}

namespace {

// A program may end (Ctrl-Break, say) between two steps of a live stream
// whose job is still running: at exit the jobs are told to stop after the
// part at hand and are joined, before anything they use is torn down.
std::atomic<bool> g_abandon{false};

// Runs take() on up to `threads` threads (the calling one included); all
// are joined before returning.
template <class Take>
void on_threads(unsigned threads, const Take& take) {
  const unsigned extra = std::min(std::max(threads, 1u), 64u) - 1;
  std::thread helpers[64];
  unsigned started = 0;
  for (; started < extra; ++started) {
    try {
      helpers[started] = std::thread([&take] {
        dos::keep_signals_from_this_thread();
        take();
      });
    } catch (...) {
      break;  // the threads started so far share the work
    }
  }
  take();
  for (unsigned t = 0; t < started; ++t) helpers[t].join();
}

// Runs work(s, i) for the parts i in [from, to) on up to `threads` threads
// (the calling one included); all are joined before returning.
void run_stage(SplitSearch* s, unsigned from, unsigned to, unsigned threads,
               void (*work)(SplitSearch*, unsigned)) {
  if (from >= to) return;
  std::atomic<unsigned> taken{from};
  on_threads(std::min(threads, to - from), [s, to, &taken, work] {
    for (unsigned i; !g_abandon.load(std::memory_order_relaxed) && (i = taken.fetch_add(1)) < to;) work(s, i);
  });
}

// The search of a live stream's round, shared by its job and the coding
// thread, which searches parts too rather than wait for the job.
struct RoundSearch {
  std::atomic<unsigned> taken;
  std::atomic<unsigned> done;  // parts searched
  unsigned to;
};

void search_round(SplitSearch* s, RoundSearch* r) {
  for (unsigned i; !g_abandon.load(std::memory_order_relaxed) && (i = r->taken.fetch_add(1)) < r->to;) {
    search_part(s, i);
    r->done.fetch_add(1, std::memory_order_release);
  }
}

// Where the stream stands in the parts: it takes part `part`'s steps from
// `from` on, in its own record, then in the record of its run past its end.
struct Walk {
  unsigned part;
  std::uint32_t from;
};

// The part's steps from the walk's place up to `upto`, as one run.
std::uint32_t hand_out(const Part& part, Walk& w, std::uint32_t upto, const std::uint32_t** steps) {
  std::uint32_t n = 0;
  if (w.from < part.own) {
    n = std::min(upto, part.own) - w.from;
    *steps = part.steps + w.from;
  } else if (w.from < upto) {
    n = upto - w.from;
    *steps = part.more + (w.from - part.own);
  }
  w.from += n;
  return n;
}

struct BlockWalk {
  const SplitSearch* s;
  Walk w;
};

// Every part of a block's split has met a later one or reached the end.
std::uint32_t block_run(void* context, const std::uint32_t** steps) {
  BlockWalk& b = *static_cast<BlockWalk*>(context);
  while (b.w.part != NO_PART) {
    const Part& part = b.s->parts[b.w.part];
    if (std::uint32_t n = hand_out(part, b.w, part.out, steps); n != 0) return n;
    b.w = Walk{part.next, part.next_in};
  }
  return 0;
}

}  // namespace

void run_split_search(SplitSearch* s, unsigned threads) {
  run_stage(s, 0, s->count, threads, search_part);
  run_stage(s, 0, s->count, threads, extend_part);
}

bool split_search_ok(const SplitSearch* s) {
  for (unsigned i = 0; i < s->count; ++i) {
    if (s->parts[i].failed) return false;
  }
  return true;
}

std::uint16_t compress_split(SplitSearch* s, InputCallback input, OutputCallback output,
                             void* context, const std::uint32_t* limit) {
  if (!split_search_ok(s)) return CODEC_NO_MEMORY;
  BlockWalk walk{s, Walk{0, 0}};
  return compress_recorded(input, context, output, context, s->method, limit, block_run, &walk);
}

void free_split_search(SplitSearch* s) {
  if (s == nullptr) return;
  for (unsigned i = 0; i < s->count; ++i) release_part(s->parts[i]);
  (void)dos::free_memory(s->parts);
  (void)dos::free_memory(s);
}

// ---- one live stream ----------------------------------------------------

namespace {

// A stream whose input comes as it comes: it is read ahead a round at a
// time into `buffer`; a job on other threads searches the round's parts and
// runs every part still open on as far as the input allows, while the
// coding engine, on the caller's thread, codes the steps found before. It
// asks for the next round's job when it has caught up with the last.
//
// While a job runs, the coding side reads only what the job leaves alone:
// parts it saw settled (met a later part, finished, or failed) before the
// job began, and the own records of the others. It frees nothing and moves
// no byte until the job is joined.
struct Stream {
  SplitSearch* split = nullptr;
  InputCallback input = nullptr;  // the caller's
  OutputCallback output = nullptr;
  void* context = nullptr;
  const std::uint32_t* limit = nullptr;
  std::uint32_t written = 0;       // output handed over so far
  std::uint8_t* buffer = nullptr;  // the source's bytes
  std::uint32_t size = 0;
  unsigned threads = 1;            // of a job
  std::uint32_t part_bytes = 0;
  std::uint32_t next_from = FORMAT_PRESET;  // where the next part starts
  bool parts_done = false;                  // the last part is made
  Reader coder{};                  // the coding engine's reader
  Walk walk{0, 0};
  bool live = false;               // the coding engine searches for itself from here
  std::thread job;
  bool job_running = false;
  unsigned job_first = 0;          // the parts the running job searches: from here on
  std::uint32_t* copy = nullptr;   // steps being coded that a job might move
  std::uint32_t copy_cap = 0;
  RoundSearch round{};             // the running job's search
};

constexpr unsigned RUNNING_MAX = 16;
std::mutex g_running_lock;
Stream* g_running[RUNNING_MAX];  // live streams that may have a job

void join_running_jobs() {
  g_abandon = true;
  std::lock_guard<std::mutex> hold(g_running_lock);
  for (Stream* st : g_running) {
    if (st != nullptr && st->job_running) {
      st->job.join();
      st->job_running = false;
    }
  }
}

// Registers a stream for join_running_jobs; false when too many are live
// at once (that stream then runs on one thread).
bool register_stream(Stream* st) {
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(join_running_jobs); });
  std::lock_guard<std::mutex> hold(g_running_lock);
  for (Stream*& slot : g_running) {
    if (slot == nullptr) {
      slot = st;
      return true;
    }
  }
  return false;
}

void unregister_stream(Stream* st) {
  std::lock_guard<std::mutex> hold(g_running_lock);
  for (Stream*& slot : g_running) {
    if (slot == st) slot = nullptr;
  }
}

// The output limit must stay this far above the output for a stream to read
// ahead: what the buffered input can add to the output, twice over, and
// room for the records of 100,000 members started meanwhile.
std::uint64_t limit_margin(std::uint64_t buffer_size) { return 3 * buffer_size + (std::uint64_t{32} << 20); }

int stream_output(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t represented) {
  Stream& st = *static_cast<Stream*>(context);
  st.written += count;
  return st.output(st.context, buffer, count, represented);
}

// Marks what a finished job settled and frees the parts behind the
// stream, which nobody reads any more.
void settle_parts(Stream& st) {
  SplitSearch& s = *st.split;
  for (unsigned i = 0; i < s.count; ++i) {
    Part& part = s.parts[i];
    part.settled = part.met || part.finished || part.failed;
    if (i < st.walk.part) release_part(part);
  }
}

// Waits for the running job, then settles its parts.
void join_job(Stream& st) {
  if (st.job_running) search_round(st.split, &st.round);  // rather than wait
  {
    std::lock_guard<std::mutex> hold(g_running_lock);
    if (!st.job_running) return;
    st.job.join();
    st.job_running = false;
  }
  settle_parts(st);
}

// Reads the next round and makes its parts; false when the stream must go
// on without a record (memory, the limit near, or nothing more to read).
bool read_round(Stream& st, unsigned* first) {
  SplitSearch& s = *st.split;
  Source& src = s.source;
  if (st.parts_done) return false;
  // Positions are 32-bit: past 3 GiB of input the stream goes on by itself
  // (its own engine counts window offsets only).
  if (src.end > POSITION_LIMIT) return false;
  // A part short of memory leaves a gap no loop can meet across.
  for (unsigned i = st.walk.part; i < s.count; ++i) {
    if (s.parts[i].failed) return false;
  }
  // Reading ahead starts the caller's next members early, and a caller's
  // limit may shrink with each member it starts: only far below the limit
  // can no hand-over differ from what reading in step would give.
  if (*st.limit < st.written || *st.limit - st.written < limit_margin(st.size)) return false;
  // Keep the bytes that a reader may still read, or a part will.
  std::uint32_t keep = std::min(st.coder.at, src.end);
  keep = std::min(keep, st.next_from == FORMAT_PRESET ? FORMAT_PRESET : st.next_from - HISTORY);
  for (unsigned i = st.walk.part; i < s.count; ++i) {
    if (s.parts[i].window_block != nullptr) keep = std::min(keep, s.parts[i].reader.at);
  }
  std::memmove(st.buffer, st.buffer + (keep - src.base), src.end - keep);
  src.base = keep;
  const std::uint32_t known = src.end;
  while (!src.ended && src.end - src.base < st.size) {
    std::int32_t got = st.input(st.context, st.buffer + (src.end - src.base), st.size - (src.end - src.base));
    if (got <= 0) {
      src.ended = true;
    } else {
      src.end += static_cast<std::uint32_t>(got);
    }
  }
  *first = s.count;
  // A stream that ends within two parts has nothing to split: its engine
  // searches for itself, as compress_stream does, without a job.
  if (s.count == 0 && src.ended && src.end - FORMAT_PRESET < 2 * st.part_bytes) return false;
  for (unsigned made = 0; made < ROUND_PARTS_PER_THREAD * st.threads; ++made) {
    std::uint32_t from = st.next_from;
    bool last = src.ended && src.end - from < 2 * st.part_bytes;
    if (!last && !src.ended && from + st.part_bytes + LOOK_AHEAD > src.end) break;
    std::uint32_t until = last ? src.end : from + st.part_bytes;
    if (!add_part(s, from, until)) return false;
    st.next_from = until;
    if (last) {
      st.parts_done = true;
      s.more_parts = false;
      break;
    }
  }
  // Neither new input nor a new part: no loop could get further.
  return src.end != known || s.count != *first;
}

// Joins the running job, reads the next round and starts its job; false
// when the stream must go on without a record.
bool next_round(Stream& st) {
  join_job(st);
  unsigned first = 0;
  if (!read_round(st, &first)) return false;
  SplitSearch* s = st.split;
  const unsigned open_from = st.walk.part;
  const unsigned threads = st.threads;
  st.job_first = first;
  RoundSearch* round = &st.round;
  round->taken = first;
  round->done = 0;
  round->to = s->count;
  auto job = [s, first, open_from, threads, round] {
    on_threads(std::min(threads, s->count - first), [s, round] { search_round(s, round); });
    // The coding thread may still be searching a part.
    while (round->done.load(std::memory_order_acquire) < round->to - first &&
           !g_abandon.load(std::memory_order_relaxed)) {
      std::this_thread::yield();
    }
    s->searched = s->count;
    run_stage(s, open_from, s->count, threads, extend_part);
  };
  try {
    std::lock_guard<std::mutex> hold(g_running_lock);
    st.job = std::thread([job] {
      dos::keep_signals_from_this_thread();
      job();
    });
    st.job_running = true;
  } catch (...) {
    job();  // no thread to be had: the job runs here
    st.job_running = false;
    settle_parts(st);
  }
  return true;
}

// The coding engine's input: the bytes read ahead, then (once it searches
// for itself) the caller's input as it comes.
std::int32_t coder_input(void* context, std::uint8_t* buffer, std::uint32_t room) {
  Stream& st = *static_cast<Stream*>(context);
  Source& src = st.split->source;
  while (st.coder.at == src.end && !src.ended && !st.live) {
    if (!next_round(st)) st.live = true;
  }
  if (st.coder.at < src.end || src.ended) return read_input(&st.coder, buffer, room);
  join_job(st);  // the source is the caller's from here
  std::int32_t got = st.input(st.context, buffer, room);
  if (got <= 0) {
    src.ended = true;
    return got;
  }
  st.coder.at += static_cast<std::uint32_t>(got);
  src.base = src.end = st.coder.at;
  return got;
}

std::uint32_t stream_run(void* context, const std::uint32_t** steps) {
  Stream& st = *static_cast<Stream*>(context);
  SplitSearch& s = *st.split;
  for (;;) {
    if (st.live) {
      join_job(st);
      return STEPS_LIVE;
    }
    Part& part = s.parts[st.walk.part];
    if (part.settled) {
      // The next round's job can run while this part and those it leads
      // to are coded.
      if (!st.job_running && !st.parts_done) {
        if (!next_round(st)) st.live = true;
        continue;  // the part array may have moved
      }
      if (std::uint32_t n = hand_out(part, st.walk, part.failed ? part.count : part.out, steps); n != 0)
        return n;
      if (part.failed) {
        st.live = true;
        continue;
      }
      if (part.next == NO_PART) return 0;
      st.walk = Walk{part.next, part.next_in};
      continue;
    }
    // A part still open: its own record once searched, and the rest only
    // while no job runs (a job may run it on).
    if (st.job_running && st.walk.part >= st.job_first) {
      join_job(st);
      continue;
    }
    if (std::uint32_t n = hand_out(part, st.walk, st.job_running ? part.own : part.count, steps); n != 0) {
      // The record of a run past the end may move when a job runs it on
      // while these steps are coded: code a copy.
      if (*steps >= part.steps && *steps < part.steps + part.own) return n;
      if (!reserve_steps(&st.copy, &st.copy_cap, n)) {
        st.walk.from -= n;
        st.live = true;
        continue;
      }
      std::memcpy(st.copy, *steps, n * sizeof(std::uint32_t));
      *steps = st.copy;
      return n;
    }
    if (st.job_running) {
      join_job(st);
    } else if (!next_round(st)) {
      st.live = true;
    }
  }
}

}  // namespace

std::uint16_t compress_stream_split(InputCallback input, OutputCallback output, void* context,
                                    int method, const std::uint32_t* limit, unsigned threads,
                                    std::uint32_t part_bytes) {
  part_bytes = std::max(part_bytes, SPLIT_PART_MIN);
  // A round is a few parts for each of a job's threads (the coding takes
  // this one).
  const std::uint64_t round = std::uint64_t{ROUND_PARTS_PER_THREAD} * std::max(1u, threads - 1) * part_bytes;
  // Room for two rounds: the coding is a round behind the job.
  const std::uint64_t size = 2 * round + part_bytes + 2 * LOOK_AHEAD + HISTORY;
  void* buffer = nullptr;
  SplitSearch* s = nullptr;
  // Two threads would be one searching beside one coding: no gain.
  if (threads < 3 || method < CODEC_METHOD_0 || method > CODEC_METHOD_2 || size > 0x7FFFFFFFu ||
      *limit < limit_margin(size) ||
      dos::alloc_memory(static_cast<std::uint32_t>((size + 15) / 16), false, &buffer) != dos::DOS_OK ||
      (s = new_split(method, Source{static_cast<std::uint8_t*>(buffer), FORMAT_PRESET, FORMAT_PRESET, false})) == nullptr) {
    (void)dos::free_memory(buffer);
    return compress_stream(input, output, context, method, limit);
  }
  s->more_parts = true;
  // The coding takes this thread: a job has one thread fewer.
  Stream st;
  st.split = s;
  st.input = input;
  st.output = output;
  st.context = context;
  st.limit = limit;
  st.buffer = static_cast<std::uint8_t*>(buffer);
  st.size = static_cast<std::uint32_t>(size);
  st.threads = std::max(1u, threads - 1);
  st.part_bytes = part_bytes;
  st.coder = Reader{&s->source, FORMAT_PRESET};
  std::uint16_t result = CODEC_NO_MEMORY;
  if (register_stream(&st)) {
    result = compress_recorded(coder_input, &st, stream_output, &st, method, limit, stream_run, &st);
    join_job(st);  // a stream stopped early may leave one running
    unregister_stream(&st);
  }
  (void)dos::free_memory(st.copy);
  free_split_search(s);
  (void)dos::free_memory(buffer);
  // Memory short for the coding engine: nothing was read yet, so the
  // stream can start again on one thread.
  if (result == CODEC_NO_MEMORY) return compress_stream(input, output, context, method, limit);
  return result;
}

}  // namespace zok
