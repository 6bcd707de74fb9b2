#include "zok/codec/split_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
// Input a live stream reads ahead, in parts for each search thread: parts
// differ in cost, and a thread that finishes early takes the next.
constexpr unsigned AHEAD_PARTS_PER_THREAD = 4;
// Parts are kept in chunks that never move, so that loops on other
// threads may read them while more are made.
constexpr unsigned CHUNK_PARTS = 64;
constexpr unsigned CHUNKS_MAX = 1024;

// Positions are absolute: the zero preset takes 0-255, input byte i is at
// 256 + i (a stream's window offsets before its first slide).
// The input known so far, in a ring of `ring` bytes: position q at
// bytes[(q - base) % ring]. A live stream's coding thread appends to it
// while loops on other threads read what lies before `end`.
struct Source {
  const std::uint8_t* bytes;
  std::uint32_t base;
  std::uint32_t ring;
  std::atomic<std::uint32_t> end;  // position after the last known byte
  std::atomic<bool> ended;         // and no byte follows it
};

// Reads a loop's window from the source; it never reads past the known
// end unless the input has ended there (the loops pause before). `at`
// only grows: bytes before it may be overwritten.
struct Reader {
  const Source* source;
  std::atomic<std::uint32_t> at;
};

std::int32_t read_input(void* context, std::uint8_t* buffer, std::uint32_t room) {
  Reader& r = *static_cast<Reader*>(context);
  const Source& s = *r.source;
  const std::uint32_t at = r.at.load(std::memory_order_relaxed);
  const std::uint32_t n = std::min(room, s.end.load(std::memory_order_acquire) - at);
  const std::uint32_t offset = (at - s.base) % s.ring;
  const std::uint32_t first = std::min(n, s.ring - offset);
  std::memcpy(buffer, s.bytes + offset, first);
  std::memcpy(buffer + first, s.bytes, n - first);
  r.at.store(at + n, std::memory_order_release);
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
  // A live stream's view, under its lock: a loop runs on the part; its
  // own record is complete; it met, finished or failed; the stream passed
  // it without taking its steps.
  bool busy;
  bool own_ready;
  bool settled;
  bool abandoned;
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
  Part* chunks[CHUNKS_MAX];
  unsigned count;
  // Parts a run past its end may meet: [0, searched), every one searched.
  std::atomic<unsigned> searched;
  std::atomic<bool> more_parts;  // a live stream will make more parts
};

namespace {

inline Part& part_at(SplitSearch& s, unsigned i) { return s.chunks[i / CHUNK_PARTS][i % CHUNK_PARTS]; }
inline const Part& part_at(const SplitSearch& s, unsigned i) {
  return s.chunks[i / CHUNK_PARTS][i % CHUNK_PARTS];
}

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
    const unsigned searched = split.searched.load(std::memory_order_acquire);
    while (me.j < searched) {
      const Part& other = part_at(split, me.j);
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
    if (me.j >= searched || me.q != at || (part_at(split, me.j).steps[me.k] & ~STEP_MATCH) != word) {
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
    } else if ((part.j >= split.searched.load(std::memory_order_acquire) &&
                split.more_parts.load(std::memory_order_relaxed)) ||
               (!split.source.ended.load(std::memory_order_acquire) &&
                at + LOOK_AHEAD > split.source.end.load(std::memory_order_acquire))) {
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
  Part& part = part_at(s, i);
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
  // Window offset 0 is position `base`; the reader starts there (add_part).
  std::uint32_t base = i == 0 ? 0 : part.from - HISTORY;
  if (i == 0) {
    c.end = FORMAT_PRESET;
    std::memset(c.win, 0, FORMAT_PRESET);
  } else {
    c.end = 0;
  }
  fill_window(c);
  *prev = lazy_start(c, part.from - base);
  *p = part.from - base + 1;
  return true;
}

// Appends a part; false when no chunk can be had for it.
bool add_part(SplitSearch& s, std::uint32_t from, std::uint32_t until) {
  const unsigned i = s.count;
  if (i % CHUNK_PARTS == 0) {
    void* block = nullptr;
    if (i / CHUNK_PARTS >= CHUNKS_MAX ||
        dos::alloc_memory((CHUNK_PARTS * sizeof(Part) + 15) / 16, false, &block) != dos::DOS_OK) {
      return false;
    }
    s.chunks[i / CHUNK_PARTS] = static_cast<Part*>(block);
  }
  Part* part = new (&part_at(s, i)) Part{};
  part->from = from;
  part->until = until;
  part->next = NO_PART;
  part->j = i + 1;  // the part after it
  part->reader.source = &s.source;
  part->reader.at.store(i == 0 ? FORMAT_PRESET : from - HISTORY, std::memory_order_relaxed);
  ++s.count;
  return true;
}

SplitSearch* new_split(int method, const std::uint8_t* bytes, std::uint32_t ring, std::uint32_t end,
                       bool ended) {
  void* block = nullptr;
  if (dos::alloc_memory((sizeof(SplitSearch) + 15) / 16, false, &block) != dos::DOS_OK) return nullptr;
  SplitSearch* s = new (block) SplitSearch{};
  s->method = method;
  s->source.bytes = bytes;
  s->source.base = FORMAT_PRESET;
  s->source.ring = ring;
  s->source.end.store(end, std::memory_order_relaxed);
  s->source.ended.store(ended, std::memory_order_relaxed);
  return s;
}

}  // namespace

SplitSearch* split_search(int method, const std::uint8_t* input, std::uint32_t n,
                          std::uint32_t part_bytes) {
  if (method < CODEC_METHOD_0 || method > CODEC_METHOD_2) return nullptr;
  part_bytes = std::max(part_bytes, SPLIT_PART_MIN);
  const std::uint32_t count = n / part_bytes;  // the last part takes the rest
  if (count < 2 || count > 65535) return nullptr;
  const std::uint32_t end = FORMAT_PRESET + n;
  SplitSearch* s = new_split(method, input, 0xFFFFFFFFu, end, true);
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
  Part& part = part_at(*s, i);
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
  Part& part = part_at(*s, i);
  if (part.failed || part.finished || part.met || !part.searched) return;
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

// A program may end (Ctrl-Break, say) while a live stream's search
// threads run: at exit they are told to stop after the task at hand and
// are joined, before anything they use is torn down.
std::atomic<bool> g_abandon{false};

// Runs work(s, i) for the parts i in [from, to) on up to `threads` threads
// (the calling one included); all are joined before returning.
void run_stage(SplitSearch* s, unsigned from, unsigned to, unsigned threads,
               void (*work)(SplitSearch*, unsigned)) {
  if (from >= to) return;
  std::atomic<unsigned> taken{from};
  auto take = [s, to, &taken, work] {
    for (unsigned i; (i = taken.fetch_add(1)) < to;) work(s, i);
  };
  const unsigned extra = std::min({std::max(threads, 1u), to - from, 64u}) - 1;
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
    const Part& part = part_at(*b.s, b.w.part);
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
    if (part_at(*s, i).failed) return false;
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
  for (unsigned i = 0; i < s->count; ++i) release_part(part_at(*s, i));
  for (unsigned k = 0; k * CHUNK_PARTS < s->count; ++k) (void)dos::free_memory(s->chunks[k]);
  s->~SplitSearch();
  (void)dos::free_memory(s);
}

// ---- one live stream ----------------------------------------------------

namespace {

// A stream whose input comes as it comes. The coding thread (the caller's)
// reads the input ahead into the source's ring and makes parts of it; search
// threads search each part as soon as it is made and run every part on as
// soon as a later one is searched; the coding engine meanwhile codes the
// steps of the parts in order as they become known, and searches or runs
// parts on itself when it has nothing to code. No thread waits for a round
// of others: a thread that finishes a part takes the next task.
//
// Under the stream's lock: which parts are busy (a loop runs on them; their
// fields are that loop's alone), own_ready, settled, abandoned, the walk,
// and what to do next. A part's own record is fixed once own_ready; the
// record of its run past its end only once settled, so the coding side
// codes a copy of those steps before. A part is released once the stream
// has passed it and no loop of an earlier part runs (such a loop may read
// the own records of later parts). The ring is only written where no
// reader, nor a part still to start, will read.
struct Stream {
  SplitSearch* split = nullptr;
  InputCallback input = nullptr;  // the caller's
  OutputCallback output = nullptr;
  void* context = nullptr;
  const std::uint32_t* limit = nullptr;
  std::uint32_t written = 0;       // output handed over so far
  std::uint8_t* buffer = nullptr;  // the source's ring
  std::uint32_t size = 0;
  unsigned threads = 1;            // search threads beside the coding one
  std::uint32_t part_bytes = 0;
  std::uint32_t next_from = FORMAT_PRESET;  // where the next part starts
  bool parts_done = false;         // the last part is made
  bool reading_done = false;       // no more read-ahead: the rest is searched live
  bool direct = false;             // the coding engine reads the caller's input itself
  Reader coder{};                  // the coding engine's reader
  Walk walk{0, 0};
  bool live = false;               // the coding engine searches for itself from here
  unsigned next_search = 0;        // the next part to search
  unsigned released = 0;           // parts before it are released
  unsigned running = 0;            // tasks running
  bool stop = false;               // the search threads end
  std::mutex lock;
  std::condition_variable changed;
  std::thread workers[64];
  unsigned started = 0;            // search threads started (under lock)
  std::mutex join_lock;
  unsigned joined = 0;             // of them joined (under join_lock)
  std::uint32_t* copy = nullptr;   // steps being coded that a loop might move
  std::uint32_t copy_cap = 0;
};

constexpr unsigned RUNNING_MAX = 16;
std::mutex g_running_lock;
Stream* g_running[RUNNING_MAX];  // live streams that may have search threads

// Tells a stream's search threads to end after the task at hand and joins
// them.
void stop_workers(Stream& st) {
  std::lock_guard<std::mutex> joining(st.join_lock);
  unsigned started = 0;
  {
    std::lock_guard<std::mutex> hold(st.lock);
    st.stop = true;
    started = st.started;
  }
  st.changed.notify_all();
  for (; st.joined < started; ++st.joined) st.workers[st.joined].join();
}

// Locks: g_running_lock, then a stream's join_lock, then its lock.
void join_running_jobs() {
  g_abandon = true;
  std::lock_guard<std::mutex> hold(g_running_lock);
  for (Stream* st : g_running) {
    if (st != nullptr) stop_workers(*st);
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

// ---- under the stream's lock ----

// Whether part i's loop can get further now: the test of PartSink::step
// that paused it no longer holds.
bool can_run_on(const Stream& st, const Part& part) {
  const SplitSearch& s = *st.split;
  if (part.busy || !part.own_ready || part.settled || part.abandoned) return false;
  if (part.j >= s.searched.load(std::memory_order_relaxed) && s.more_parts.load(std::memory_order_relaxed))
    return false;
  return s.source.ended.load(std::memory_order_relaxed) ||
         part.at + LOOK_AHEAD <= s.source.end.load(std::memory_order_relaxed);
}

enum class TaskKind { NONE, SEARCH, RUN_ON };
struct Task {
  TaskKind kind;
  unsigned part;
};

// Runs on the earliest part that can get further, else searches the next.
Task pick_task(Stream& st) {
  SplitSearch& s = *st.split;
  for (unsigned i = std::max(st.walk.part, st.released); i < st.next_search; ++i) {
    if (can_run_on(st, part_at(s, i))) return Task{TaskKind::RUN_ON, i};
  }
  if (st.next_search < s.count) return Task{TaskKind::SEARCH, st.next_search++};
  return Task{TaskKind::NONE, 0};
}

// Frees the parts the stream has passed, in order, up to the first that a
// loop still runs on.
void release_behind(Stream& st) {
  SplitSearch& s = *st.split;
  while (st.released < st.walk.part && st.released < s.count) {
    Part& part = part_at(s, st.released);
    if (part.busy) break;
    release_part(part);
    ++st.released;
  }
}

// Runs a task with the lock released, then records what it settled.
void run_task(Stream& st, Task t, std::unique_lock<std::mutex>& hold) {
  SplitSearch& s = *st.split;
  Part& part = part_at(s, t.part);
  part.busy = true;
  ++st.running;
  hold.unlock();
  if (t.kind == TaskKind::SEARCH) {
    search_part(&s, t.part);
  } else {
    extend_part(&s, t.part);
  }
  hold.lock();
  part.busy = false;
  --st.running;
  part.own_ready = part.searched;
  part.settled = part.met || part.finished || part.failed;
  // A part short of memory leaves a gap no loop can meet across.
  if (part.failed) st.reading_done = true;
  unsigned n = s.searched.load(std::memory_order_relaxed);
  while (n < s.count && part_at(s, n).own_ready) ++n;
  s.searched.store(n, std::memory_order_release);
  release_behind(st);
  st.changed.notify_all();
}

void search_thread(Stream& st) {
  std::unique_lock<std::mutex> hold(st.lock);
  while (!st.stop && !g_abandon.load(std::memory_order_relaxed)) {
    Task t = pick_task(st);
    if (t.kind == TaskKind::NONE) {
      st.changed.wait(hold);
    } else {
      run_task(st, t, hold);
    }
  }
}

// Makes the parts the known input allows; true when it made any.
bool make_parts(Stream& st) {
  SplitSearch& s = *st.split;
  const Source& src = s.source;
  const bool ended = src.ended.load(std::memory_order_relaxed);
  const std::uint32_t end = src.end.load(std::memory_order_relaxed);
  // A stream that ends within two parts has nothing to split: its engine
  // searches for itself, as compress_stream does, without other threads.
  if (s.count == 0 && ended && end - FORMAT_PRESET < 2 * st.part_bytes) {
    st.reading_done = true;
    return false;
  }
  bool made = false;
  while (!st.parts_done && !st.reading_done) {
    const std::uint32_t from = st.next_from;
    // The first parts are small, so that the coding starts early; what is
    // left once the input has ended is cut for every search thread, so
    // that no part is searched alone at the end.
    std::uint32_t size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(st.part_bytes, std::uint64_t{SPLIT_PART_MIN} << std::min(s.count, 16u)));
    if (ended) size = std::min(size, std::max(SPLIT_PART_MIN, (end - from) / (st.threads + 1)));
    const bool last = ended && end - from < 2 * size;
    if (!last && !ended && from + size + LOOK_AHEAD > end) break;
    const std::uint32_t until = last ? end : from + size;
    if (!add_part(s, from, until)) {
      st.reading_done = true;
      break;
    }
    made = true;
    st.next_from = until;
    if (last) {
      st.parts_done = true;
      s.more_parts.store(false, std::memory_order_relaxed);
    }
  }
  if (made && st.started == 0 && !st.stop) {
    for (; st.started < st.threads; ++st.started) {
      try {
        st.workers[st.started] = std::thread([&st] {
          dos::keep_signals_from_this_thread();
          search_thread(st);
        });
      } catch (...) {
        break;  // the threads started so far share the work
      }
    }
  }
  return made;
}

// Reads more input into the ring where no reader needs the bytes there, and
// makes parts of it; true when it got further. The caller's input callback
// is made with the lock released.
bool read_ahead(Stream& st, std::unique_lock<std::mutex>& hold) {
  SplitSearch& s = *st.split;
  Source& src = s.source;
  const std::uint32_t end = src.end.load(std::memory_order_relaxed);
  // Positions are 32-bit: past 3 GiB of input the stream goes on by itself
  // (its own engine counts window offsets only). Reading ahead starts the
  // caller's next members early, and a caller's limit may shrink with each
  // member it starts: only far below the limit can no hand-over differ from
  // what reading in step would give.
  if (!st.reading_done && (end > POSITION_LIMIT || *st.limit < st.written ||
                           *st.limit - st.written < limit_margin(st.size))) {
    st.reading_done = true;
  }
  if (st.reading_done || src.ended.load(std::memory_order_relaxed)) return make_parts(st);
  std::uint32_t oldest = st.coder.at.load(std::memory_order_relaxed);
  for (unsigned i = st.released; i < s.count; ++i) {
    const Part& part = part_at(s, i);
    if (!part.settled) oldest = std::min(oldest, part.reader.at.load(std::memory_order_acquire));
  }
  const std::uint32_t room = oldest + st.size - end;
  if (room < std::min(st.part_bytes, st.size / 4)) return make_parts(st);
  hold.unlock();
  std::uint32_t got_all = 0;
  bool ended = false;
  const std::uint32_t want = std::min(room, st.part_bytes);
  while (got_all < want) {
    const std::uint32_t offset = (end + got_all - src.base) % st.size;
    const std::uint32_t n = std::min(want - got_all, st.size - offset);
    std::int32_t got = st.input(st.context, st.buffer + offset, n);
    if (got <= 0) {
      ended = true;
      break;
    }
    got_all += std::min(static_cast<std::uint32_t>(got), n);
  }
  hold.lock();
  src.end.store(end + got_all, std::memory_order_release);
  if (ended) src.ended.store(true, std::memory_order_release);
  make_parts(st);
  st.changed.notify_all();
  return true;
}

// Moves the walk on to part `next`; the parts it skips are no use any more.
void pass_to(Stream& st, unsigned next, std::uint32_t next_in) {
  SplitSearch& s = *st.split;
  for (unsigned i = st.walk.part; i < next; ++i) part_at(s, i).abandoned = true;
  st.walk = Walk{next, next_in};
  release_behind(st);
}

// ---- the coding side ----

// The coding engine's input: the bytes read ahead, then (once it searches
// for itself) the caller's input as it comes.
std::int32_t coder_input(void* context, std::uint8_t* buffer, std::uint32_t room) {
  Stream& st = *static_cast<Stream*>(context);
  Source& src = st.split->source;
  if (!st.direct) {
    std::unique_lock<std::mutex> hold(st.lock);
    while (st.coder.at.load(std::memory_order_relaxed) == src.end.load(std::memory_order_relaxed) &&
           !src.ended.load(std::memory_order_relaxed) && !st.live) {
      if (!read_ahead(st, hold)) st.live = true;
    }
    if (st.coder.at.load(std::memory_order_relaxed) < src.end.load(std::memory_order_relaxed) ||
        src.ended.load(std::memory_order_relaxed)) {
      hold.unlock();
      return read_input(&st.coder, buffer, room);
    }
  }
  // The source is the caller's from here.
  stop_workers(st);
  st.direct = true;
  std::int32_t got = st.input(st.context, buffer, room);
  if (got <= 0) src.ended.store(true, std::memory_order_relaxed);
  return got;
}

std::uint32_t stream_run(void* context, const std::uint32_t** steps) {
  Stream& st = *static_cast<Stream*>(context);
  SplitSearch& s = *st.split;
  std::unique_lock<std::mutex> hold(st.lock);
  for (;;) {
    if (st.live) {
      hold.unlock();
      stop_workers(st);
      return STEPS_LIVE;
    }
    // Keep the search threads fed: a part or two each waiting, where the
    // ring has room (reading many small files takes the coding thread a
    // while).
    while (s.count - st.next_search < 2 * st.threads && read_ahead(st, hold)) {
    }
    if (st.walk.part < s.count) {
      Part& part = part_at(s, st.walk.part);
      if (part.settled) {
        if (std::uint32_t n = hand_out(part, st.walk, part.failed ? part.count : part.out, steps); n != 0)
          return n;
        if (part.failed) {
          st.live = true;
          continue;
        }
        if (part.next == NO_PART) return 0;
        pass_to(st, part.next, part.next_in);
        continue;
      }
      if (part.own_ready) {
        if (std::uint32_t n = hand_out(part, st.walk, part.own, steps); n != 0) return n;
        if (!part.busy) {
          // A paused run past the end: its record may move when a loop
          // runs it on while these steps are coded, so code a copy.
          if (std::uint32_t n = hand_out(part, st.walk, part.count, steps); n != 0) {
            if (!reserve_steps(&st.copy, &st.copy_cap, n)) {
              st.walk.from -= n;
              st.live = true;
              continue;
            }
            std::memcpy(st.copy, *steps, n * sizeof(std::uint32_t));
            *steps = st.copy;
            return n;
          }
        }
      }
      // A loop running on this part is near its meeting: wait for it
      // rather than start a search.
      if (part.busy && part.own_ready) {
        st.changed.wait(hold);
        continue;
      }
    }
    // Nothing to code yet: read on, or search, or wait for a search thread.
    if (read_ahead(st, hold)) continue;
    if (Task t = pick_task(st); t.kind != TaskKind::NONE) {
      run_task(st, t, hold);
      continue;
    }
    if (st.running != 0) {
      st.changed.wait(hold);
      continue;
    }
    st.live = true;  // no loop can get further
  }
}

}  // namespace

std::uint16_t compress_stream_split(InputCallback input, OutputCallback output, void* context,
                                    int method, const std::uint32_t* limit, unsigned threads,
                                    std::uint32_t part_bytes) {
  part_bytes = std::max(part_bytes, SPLIT_PART_MIN);
  // The coding takes this thread; the others search.
  const unsigned searchers = std::min(std::max(1u, threads - 1), 64u);
  // The ring: the parts read ahead, a part being coded, and what its
  // loops and the coding engine's window may still read.
  const std::uint64_t size = std::uint64_t{AHEAD_PARTS_PER_THREAD} * searchers * part_bytes + part_bytes +
                             2 * LOOK_AHEAD + HISTORY;
  void* buffer = nullptr;
  SplitSearch* s = nullptr;
  // Two threads would be one searching beside one coding: no gain.
  if (threads < 3 || method < CODEC_METHOD_0 || method > CODEC_METHOD_2 || size > 0x7FFFFFFFu ||
      *limit < limit_margin(size) ||
      dos::alloc_memory(static_cast<std::uint32_t>((size + 15) / 16), false, &buffer) != dos::DOS_OK ||
      (s = new_split(method, static_cast<std::uint8_t*>(buffer), static_cast<std::uint32_t>(size),
                     FORMAT_PRESET, false)) == nullptr) {
    (void)dos::free_memory(buffer);
    return compress_stream(input, output, context, method, limit);
  }
  s->more_parts = true;
  Stream st;
  st.split = s;
  st.input = input;
  st.output = output;
  st.context = context;
  st.limit = limit;
  st.buffer = static_cast<std::uint8_t*>(buffer);
  st.size = static_cast<std::uint32_t>(size);
  st.threads = searchers;
  st.part_bytes = part_bytes;
  st.coder.source = &s->source;
  st.coder.at.store(FORMAT_PRESET, std::memory_order_relaxed);
  std::uint16_t result = CODEC_NO_MEMORY;
  if (register_stream(&st)) {
    result = compress_recorded(coder_input, &st, stream_output, &st, method, limit, stream_run, &st);
    stop_workers(st);  // a stream stopped early may leave them running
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
