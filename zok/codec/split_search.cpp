#include "zok/codec/split_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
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

struct Reader {
  const std::uint8_t* at;
  std::uint32_t left;
};

std::int32_t read_input(void* context, std::uint8_t* buffer, std::uint32_t room) {
  Reader& r = *static_cast<Reader*>(context);
  std::uint32_t n = std::min(room, r.left);
  std::memcpy(buffer, r.at, n);
  r.at += n;
  r.left -= n;
  return static_cast<std::int32_t>(n);
}

// Positions are absolute: the zero preset takes 0-255, input byte i is at
// 256 + i (a stream's window offsets before its first slide).
struct Part {
  std::uint32_t from;   // position of the part's first search
  std::uint32_t until;  // its own steps are those at loop positions up to this
  std::uint32_t* steps;  // the steps of its own stretch (read by other parts' runs past theirs)
  std::uint32_t cap;
  std::uint32_t own;
  std::uint32_t* more;   // the steps of its run past it
  std::uint32_t more_cap;
  std::uint32_t count;   // own steps and more
  void* window_block;
  void* chain_block;
  Reader reader;
  Compressor c;
  std::uint32_t resume_at;  // loop position where its own loop stopped
  bool finished;            // its loop reached the end of the input
  bool failed;
  // The stream takes steps up to `out` of this part, then goes on with
  // part `next` at its step `next_in` (next = the part count: the end).
  std::uint32_t out;
  unsigned next;
  std::uint32_t next_in;
};

}  // namespace

struct SplitSearch {
  int method;
  const std::uint8_t* input;
  std::uint32_t n;
  unsigned count;
  Part* parts;
};

namespace {

void release_engine(Part& part) {
  (void)dos::free_memory(part.chain_block);
  (void)dos::free_memory(part.window_block);
  part.chain_block = nullptr;
  part.window_block = nullptr;
}

// Makes room for a record of `used` steps to grow by one.
bool room_for_step(std::uint32_t** steps, std::uint32_t* cap, std::uint32_t used) {
  if (*steps != nullptr && used < *cap) return true;
  void* block = *steps;
  std::uint32_t grown = *cap + std::max(GROW_STEPS, *cap / 2);
  dos::Error e = block == nullptr ? dos::alloc_memory((grown + 3) / 4, false, &block)
                                  : dos::resize_memory(&block, (grown + 3) / 4);
  if (e != dos::DOS_OK) return false;
  *steps = static_cast<std::uint32_t*>(block);
  *cap = grown;
  return true;
}

// Records a part's steps. While it runs on past its own stretch it looks
// for the same step in the later parts' own records: a cursor walks them
// in step with the loop.
struct PartSink {
  SplitSearch& split;
  Part& part;
  std::uint32_t at;  // the loop's position
  bool running_on;
  std::uint32_t* last;  // the word of the current step
  unsigned j;        // cursor: part, step, and that step's loop position
  std::uint32_t k;
  std::uint32_t q;

  bool meets(std::uint32_t word) {
    while (j < split.count) {
      const Part& other = split.parts[j];
      if (k == other.own) {
        if (++j < split.count) {
          k = 0;
          q = split.parts[j].from + 1;
        }
        continue;
      }
      if (q >= at) break;
      std::uint32_t s = other.steps[k++];
      q += (s & STEP_MATCH) != 0 ? step_length(s) : 1;
    }
    if (j == split.count || q != at || (split.parts[j].steps[k] & ~STEP_MATCH) != word) return false;
    part.out = part.count;
    part.next = j;
    part.next_in = k;
    return true;
  }

  bool step(unsigned p, const Found& prev) {
    std::uint32_t word = step_word(p, prev);
    if (!running_on) {
      if (at > part.until) return true;
    } else if (meets(word)) {
      return true;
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
    part.reader = Reader{s.input, s.n};
  } else {
    c.end = 0;
    part.reader = Reader{s.input + (base - FORMAT_PRESET), s.n - (base - FORMAT_PRESET)};
  }
  fill_window(c);
  *prev = lazy_start(c, part.from - base);
  *p = part.from - base + 1;
  return true;
}

}  // namespace

SplitSearch* split_search(int method, const std::uint8_t* input, std::uint32_t n,
                          std::uint32_t part_bytes) {
  if (method < CODEC_METHOD_0 || method > CODEC_METHOD_2) return nullptr;
  part_bytes = std::max(part_bytes, SPLIT_PART_MIN);
  const std::uint32_t count = n / part_bytes;  // the last part takes the rest
  if (count < 2 || count > 65535) return nullptr;
  const std::uint64_t bytes = sizeof(SplitSearch) + 16 + std::uint64_t{count} * sizeof(Part);
  void* block = nullptr;
  if (dos::alloc_memory(static_cast<std::uint32_t>((bytes + 15) / 16), false, &block) != dos::DOS_OK)
    return nullptr;
  SplitSearch* s = new (block) SplitSearch{method, input, n, count, nullptr};
  s->parts = reinterpret_cast<Part*>(reinterpret_cast<std::uint8_t*>(block) +
                                     ((sizeof(SplitSearch) + 15) & ~std::size_t{15}));
  const std::uint32_t end = FORMAT_PRESET + n;
  for (unsigned i = 0; i < count; ++i) {
    Part* part = new (&s->parts[i]) Part{};
    part->from = FORMAT_PRESET + i * part_bytes;
    part->until = i + 1 < count ? FORMAT_PRESET + (i + 1) * part_bytes : end;
    part->next = count;
  }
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
  PartSink sink{*s, part, part.from + 1, false, nullptr, 0, 0, 0};
  bool stopped = lazy_loop(part.c, sink, p, prev);
  part.own = part.count;
  part.resume_at = sink.at;
  if (!stopped || part.failed) {
    part.finished = !stopped;
    part.out = part.count;
    release_engine(part);
  }
}

void extend_part(SplitSearch* s, unsigned i) {
  Part& part = s->parts[i];
  if (part.failed || part.finished) return;
  PartSink sink{*s, part, part.resume_at, true, nullptr, i + 1, 0, s->parts[i + 1].from + 1};
  if (!lazy_loop(part.c, sink, part.c.resume_p, part.c.resume_prev)) {
    part.out = part.count;  // it ran to the end of the input
    part.next = s->count;
  }
  release_engine(part);
}

void run_split_search(SplitSearch* s, unsigned threads) {
  std::atomic<unsigned> taken{0};
  auto stage = [s, &taken](void (*work)(SplitSearch*, unsigned)) {
    for (unsigned i; (i = taken.fetch_add(1)) < s->count;) work(s, i);
  };
  for (auto work : {search_part, extend_part}) {
    taken = 0;
    const unsigned extra = std::min(threads, s->count) - 1;
    std::thread helpers[64];
    unsigned started = 0;
    for (; started < extra && started < 64; ++started) {
      try {
        helpers[started] = std::thread([&stage, work] {
          dos::keep_signals_from_this_thread();
          stage(work);
        });
      } catch (...) {
        break;  // the threads started so far share the work
      }
    }
    stage(work);
    for (unsigned t = 0; t < started; ++t) helpers[t].join();
  }
}

bool split_search_ok(const SplitSearch* s) {
  for (unsigned i = 0; i < s->count; ++i) {
    if (s->parts[i].failed) return false;
  }
  return true;
}

namespace {

// Hands out the stream's steps part by part, following the meetings: of
// each part the steps from where the stream enters it up to `out`, in its
// own record, then in the record of its run past its end.
struct Walk {
  const SplitSearch* s;
  unsigned part;
  std::uint32_t from;
};

std::uint32_t next_run(void* context, const std::uint32_t** steps) {
  Walk& w = *static_cast<Walk*>(context);
  while (w.part < w.s->count) {
    const Part& part = w.s->parts[w.part];
    std::uint32_t n = 0;
    if (w.from < part.own) {
      n = std::min(part.out, part.own) - w.from;
      *steps = part.steps + w.from;
      w.from += n;
    }
    if (n == 0 && w.from < part.out) {
      n = part.out - w.from;
      *steps = part.more + (w.from - part.own);
      w.from += n;
    }
    if (n != 0) return n;
    w.part = part.next;
    w.from = part.next_in;
  }
  return 0;
}

}  // namespace

std::uint16_t compress_split(SplitSearch* s, InputCallback input, OutputCallback output,
                             void* context, const std::uint32_t* limit) {
  if (!split_search_ok(s)) return CODEC_NO_MEMORY;
  Walk walk{s, 0, 0};
  return compress_recorded(input, output, context, s->method, limit, next_run, &walk);
}

void free_split_search(SplitSearch* s) {
  if (s == nullptr) return;
  for (unsigned i = 0; i < s->count; ++i) {
    release_engine(s->parts[i]);
    (void)dos::free_memory(s->parts[i].steps);
    (void)dos::free_memory(s->parts[i].more);
  }
  (void)dos::free_memory(s);
}

}  // namespace zok
