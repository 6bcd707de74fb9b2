#include "zok/codec/compressor.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/memory.h"
#include "zok/codec/block_encoder.h"
#include "zok/codec/codec_stream.h"
#include "zok/codec/engine_core.h"

namespace zok {
namespace engine {

void slide_window(Compressor& c, std::uint32_t shift) {
  std::memmove(c.win, c.win + shift, WINDOW_KEEP);
  c.end -= shift;
  // Saturating subtraction, eight entries at a time (n is a multiple of 8).
  auto drop = [shift](std::uint16_t* v, unsigned n) {
#if defined(__SSE2__)
    const __m128i by = _mm_set1_epi16(static_cast<short>(shift));
    for (unsigned i = 0; i < n; i += 8) {
      __m128i* at = reinterpret_cast<__m128i*>(v + i);
      _mm_storeu_si128(at, _mm_subs_epu16(_mm_loadu_si128(at), by));
    }
#else
    for (unsigned i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(v[i] > shift ? v[i] - shift : 0);
#endif
  };
  if (c.slots != nullptr) {
    drop(c.slots, 2 * 16384);
  } else if (c.link != nullptr) {
    drop(c.head, HASH_ENTRIES);
    // The link of offset q stays at q mod 32768 (no offset to add on the
    // walk's dependent-load path): rotate the table by the shift, in two
    // halves through the window space that the fill overwrites next.
    constexpr unsigned half = (LAZY_WINDOW - WINDOW_KEEP) / 2;
    static_assert(half * sizeof(std::uint16_t) <= LAZY_WINDOW - WINDOW_KEEP);
    assert(shift == 2 * half);
    std::uint16_t* scratch = reinterpret_cast<std::uint16_t*>(c.win + WINDOW_KEEP);
    for (int i = 0; i < 2; ++i) {
      std::memcpy(scratch, c.link, half * sizeof(std::uint16_t));
      std::memmove(c.link, c.link + half, (LINK_MASK + 1 - half) * sizeof(std::uint16_t));
      std::memcpy(c.link + LINK_MASK + 1 - half, scratch, half * sizeof(std::uint16_t));
    }
    drop(c.link, LINK_MASK + 1);
  }
}

std::uint32_t fill_window(Compressor& c) {
  if (c.input_ended) return 0;
  std::uint32_t shift = 0;
  if (c.end == c.win_size) {
    shift = c.win_size - WINDOW_KEEP;
    slide_window(c, shift);
  }
  while (c.end < c.win_size) {
    std::uint32_t room = c.win_size - c.end;
    std::int32_t got = c.input(c.context, c.win + c.end, room);
    if (got <= 0) {
      c.input_ended = true;
      // Hashes near the end take in bytes past the input: make them zeros.
      std::memset(c.win + c.end, 0, WINDOW_SLACK);
      break;
    }
    c.end += std::min(static_cast<std::uint32_t>(got), room);
  }
  return shift;
}

}  // namespace engine

namespace {

using namespace engine;

// The drain test: with more than `limit` entries on the token stack, the
// stack empties, and the block closes once its tokens fill it. True when
// the output callback asked to stop.
inline bool drain(BlockEncoder& e, TokenCursor& k, unsigned& stack, unsigned limit) {
  if (stack <= limit) return false;
  stack = 0;
  if (static_cast<unsigned>(k.next - e.tokens) < BLOCK_TOKEN_CLOSE) return false;
  store_cursor(e, k);
  bool stop = close_block(e);
  k = cursor_of(e);
  return stop;
}

// The lazy loop's tokens go to the block encoder; a block closes at the
// drain test before a step.
struct EncoderSink {
  BlockEncoder& e;
  TokenCursor k;
  std::uint16_t* const freq_main;
  std::uint16_t* const freq_len;
  unsigned stack;

  explicit EncoderSink(BlockEncoder& encoder)
      : e(encoder), k(cursor_of(encoder)), freq_main(encoder.freq_main),
        freq_len(encoder.freq_len), stack(0) {}
  bool step(unsigned, const Found&) { return drain(e, k, stack, LAZY_DRAIN); }
  void literal(unsigned byte) {
    file_literal(k, freq_main, byte);
    stack += 1;
  }
  void match(unsigned length, unsigned d) {
    file_match(k, freq_main, freq_len, length, d);
    stack += 2;
  }
  void finish() { store_cursor(e, k); }
};

// Returns true when the output callback asked to stop.
bool run_lazy(Compressor& c) {
  EncoderSink sink(*c.enc);
  Found prev = lazy_start(c, FORMAT_PRESET);
  bool stopped = lazy_loop(c, sink, FORMAT_PRESET + 1, prev);
  if (!stopped) sink.finish();
  return stopped;
}

// The same steps taken from a record: the input calls, the block closes and
// the tokens are those of run_lazy over the same input. Each match is
// checked against the window, and the record must end with the input, so a
// faulty record can never give a stream that decodes to other bytes.
enum class Replay { DONE, STOPPED, BAD_RECORD };

// Where a record gives out, the engine goes on searching: from the chains
// rebuilt out of the window (every position a search at p may reach) and
// the search result at p - 1 made again, it stands where run_lazy stands at
// loop position p. `last` is the step before p (none: p is the first).
Replay go_live(Compressor& c, EncoderSink& sink, std::uint16_t* chains, unsigned p,
               const std::uint32_t* last) {  // a copy: the record may be gone
  c.head = reinterpret_cast<std::uint16_t*>(c.win + LAZY_WINDOW + WINDOW_SLACK);
  std::memset(c.head, 0, HASH_ENTRIES * sizeof(std::uint16_t));
  c.link = chains;
  std::memset(c.link, 0, (LINK_MASK + 1) * sizeof(std::uint16_t));
  constexpr unsigned reach = LINK_MASK + 1 + 256;
  insert_run(c, std::max(NEVER_INSERTED + 1, p + 254 > reach ? p + 254 - reach : 0u), p + 255);
  Found prev{};
  unsigned maxlen = bytes_left(c, p - 1);
  if (last == nullptr || (*last & STEP_MATCH) != 0 || step_length(*last) < FORMAT_MIN_MATCH) {
    prev = fresh_search(c, p - 1, maxlen, p + 254);
  } else {
    // A literal although a match was carried in: the search at p - 1 found
    // a longer one.
    unsigned carried = step_length(*last);
    prev = carried < maxlen ? hinted_search(c, p - 1, carried, maxlen, p + 254) : Found{0, 0};
    if (prev.len <= carried) return Replay::BAD_RECORD;
  }
  bool stopped = lazy_loop(c, sink, p, prev);
  if (!stopped) sink.finish();
  return stopped ? Replay::STOPPED : Replay::DONE;
}

Replay replay_lazy(Compressor& c, std::uint16_t* chains, StepRuns runs, void* runs_context) {
  EncoderSink sink(*c.enc);
  const std::uint32_t* steps = nullptr;
  std::uint32_t last = 0;  // the step before p (its record may be freed once taken)
  bool any = false;
  std::uint32_t left = 0;
  unsigned p = FORMAT_PRESET + 1;
  while (p - 1 < c.end) {
    if (sink.step(p, Found{})) return Replay::STOPPED;
    p -= refill_before(c, p + 255);
    if (left == 0) {
      left = runs(runs_context, &steps);
      if (left == STEPS_LIVE) return go_live(c, sink, chains, p, any ? &last : nullptr);
      if (left == 0) return Replay::BAD_RECORD;
    }
    std::uint32_t s = *steps++;
    last = s;
    any = true;
    --left;
    if ((s & STEP_MATCH) != 0) {
      unsigned length = step_length(s);
      unsigned d = step_distance(s);
      if (length < FORMAT_MIN_MATCH || p - 2 < d || p - 1 + length > c.end ||
          std::memcmp(c.win + p - 1, c.win + (p - 2 - d), length) != 0) {
        return Replay::BAD_RECORD;
      }
      sink.match(length, d);
      p += length;
    } else {
      sink.literal(c.win[p - 1]);
      ++p;
    }
  }
  if (left != 0) return Replay::BAD_RECORD;
  // Past the last step only the end may follow (or nothing to search).
  if (std::uint32_t more = runs(runs_context, &steps); more != 0 && more != STEPS_LIVE)
    return Replay::BAD_RECORD;
  sink.finish();
  return Replay::DONE;
}

// ---- method 3 ----------------------------------------------------------

inline unsigned bucket_of(const std::uint8_t* p) {
  unsigned w0 = p[0] | (static_cast<unsigned>(p[1]) << 8);
  unsigned w2 = p[2] | (static_cast<unsigned>(p[3]) << 8);
  unsigned r = ((w2 >> 1) | (w2 << 15)) & 0xFFFFu;
  unsigned t = (r - w0) & 0xFFFFu;
  unsigned borrow = r < w0 ? 1u : 0u;
  unsigned hi = t >> 8;
  unsigned lo = t & 0xFFu;
  return ((hi << 8) | ((lo - hi - borrow) & 0xFFu)) & 0x3FFFu;
}

bool run_greedy(Compressor& c) {
  BlockEncoder& e = *c.enc;
  TokenCursor k = cursor_of(e);
  std::uint16_t* const freq_main = e.freq_main;
  std::uint16_t* const freq_len = e.freq_len;
  std::uint16_t* const slots = c.slots;
  const std::uint8_t* const w = c.win;
  unsigned end = c.end;
  unsigned stack = 0;
  // The drain test comes after a token here.
  auto drained = [&](unsigned limit) { return drain(e, k, stack, limit); };
  unsigned p = 0;
  while (p < end) {
    if (end - p <= GREEDY_LOOKAHEAD && !c.input_ended) {
      p -= fill_window(c);
      end = c.end;
    }
    // Positions before `stop` have 4 bytes or more left (and, while input
    // may follow, more than the lookahead), so no test is needed there.
    unsigned stop = c.input_ended ? (end >= 3 ? end - 3 : 0) : end - GREEDY_LOOKAHEAD;
    unsigned ahead_p = ~0u;  // position whose bucket is in ahead_b
    unsigned ahead_b = 0;
    while (p < stop) {
      unsigned left = end - p;
      std::uint16_t* slot = slots + 2 * (p == ahead_p ? ahead_b : bucket_of(w + p));
      // The next position's bucket is needed next unless a match follows.
      ahead_p = p + 1;
      ahead_b = bucket_of(w + p + 1);
      __builtin_prefetch(slots + 2 * ahead_b);
      unsigned s0 = slot[0];
      unsigned s1 = slot[1];
      slot[1] = static_cast<std::uint16_t>(s0);
      slot[0] = static_cast<std::uint16_t>(p + 1);
      unsigned low = p > LINK_MASK ? p - LINK_MASK : 0;  // slot usable: value > low
      if (s0 > low) {
        unsigned maxlen = std::min(left, FORMAT_MAX_MATCH);
        unsigned len = 0;
        unsigned src = 0;
        if (load32(w + s0 - 1) == load32(w + p)) {
          len = match_len(w + s0 - 1, w + p, maxlen);
          src = s0 - 1;
          if (len < maxlen && s1 > low && load16(w + s1 - 1 + len - 1) == load16(w + p + len - 1)) {
            unsigned other = match_len(w + s1 - 1, w + p, maxlen);
            if (other > len) {
              len = other;
              src = s1 - 1;
            }
          }
        } else if (s1 > low && load32(w + s1 - 1) == load32(w + p)) {
          // (Fewer than 4 equal bytes would make a literal anyway.)
          len = match_len(w + s1 - 1, w + p, maxlen);
          src = s1 - 1;
        }
        if (len >= 4) {
          // The search goes on behind the match: fetch that bucket early.
          ahead_p = p + len;
          ahead_b = bucket_of(w + p + len);
          __builtin_prefetch(slots + 2 * ahead_b);
          file_match(k, freq_main, freq_len, len, p - src - 1);
          stack += 2;
          p += len;
          if (drained(GREEDY_DRAIN_MATCH)) return true;
          continue;
        }
      }
      file_literal(k, freq_main, w[p]);
      stack += 1;
      ++p;
      if (drained(GREEDY_DRAIN_LITERAL)) return true;
    }
    // The last 3 bytes of the input are literals.
    while (c.input_ended && p < end) {
      file_literal(k, freq_main, w[p]);
      stack += 1;
      ++p;
      if (drained(GREEDY_DRAIN_LITERAL)) return true;
    }
  }
  store_cursor(e, k);
  return false;
}

// An engine's memory blocks and state.
struct Engine {
  void* window_block;
  void* chain_block;
  void* coding_block;
  Compressor c;
};

void release_engine(Engine& g) {
  (void)dos::free_memory(g.coding_block);
  (void)dos::free_memory(g.chain_block);
  (void)dos::free_memory(g.window_block);
}

// Takes the three blocks (the chain block only with `chains`) and sets up
// the window and the encoder. False when memory is short (nothing held).
bool open_engine(Engine& g, InputCallback input, OutputCallback output, void* context, int method,
                 const std::uint32_t* limit, bool chains) {
  g = Engine{};
  if (dos::alloc_memory(COMPRESS_WINDOW_PARAGRAPHS, false, &g.window_block) != dos::DOS_OK)
    return false;
  std::uint32_t coding_paragraphs = COMPRESS_CODING_PARAGRAPHS;
  std::uint32_t largest = 0;
  if (chains && dos::alloc_memory(COMPRESS_CHAIN_PARAGRAPHS, true, &g.chain_block) != dos::DOS_OK) {
    release_engine(g);
    return false;
  }
  if (dos::alloc_memory(coding_paragraphs, false, &g.coding_block, &largest) != dos::DOS_OK) {
    coding_paragraphs = largest > COMPRESS_CODING_RESERVE_PARAGRAPHS
                            ? largest - COMPRESS_CODING_RESERVE_PARAGRAPHS
                            : 0;
    if (coding_paragraphs < COMPRESS_CODING_MIN_PARAGRAPHS ||
        dos::alloc_memory(coding_paragraphs, false, &g.coding_block) != dos::DOS_OK) {
      release_engine(g);
      return false;
    }
  }

  Compressor& c = g.c;
  c.win = static_cast<std::uint8_t*>(g.window_block);
  c.input = input;
  c.context = context;
  c.input_ended = false;
  if (method == 3) {
    c.win_size = GREEDY_WINDOW;
    c.end = 0;
    c.slots = static_cast<std::uint16_t*>(g.chain_block);
  } else {
    c.win_size = LAZY_WINDOW;
    c.end = FORMAT_PRESET;
    std::memset(c.win, 0, FORMAT_PRESET);
    if (chains) {
      c.head = reinterpret_cast<std::uint16_t*>(c.win + LAZY_WINDOW + WINDOW_SLACK);
      std::memset(c.head, 0, HASH_ENTRIES * sizeof(std::uint16_t));
      c.link = static_cast<std::uint16_t*>(g.chain_block);
    }
    c.budget = CHAIN_BUDGET[method];
  }
  static_assert(LAZY_WINDOW + WINDOW_SLACK + HASH_ENTRIES * 2 <= COMPRESS_WINDOW_PARAGRAPHS * 16);
  static_assert(GREEDY_WINDOW + WINDOW_SLACK <= COMPRESS_WINDOW_PARAGRAPHS * 16);

  std::uint8_t* coding = static_cast<std::uint8_t*>(g.coding_block);
  std::uint32_t coding_bytes = coding_paragraphs * dos::PARAGRAPH;
  constexpr std::uint32_t encoder_bytes = (sizeof(BlockEncoder) + 15) & ~15u;
  // The output buffer holds the threshold plus what one packing adds, with
  // either coding block size (threshold = size - THRESHOLD_RESERVE at most).
  static_assert(encoder_bytes + BLOCK_TOKEN_ROOM + OUTPUT_SLACK <= THRESHOLD_RESERVE);
  BlockEncoder* enc = reinterpret_cast<BlockEncoder*>(coding);
  init_block_encoder(*enc, coding + encoder_bytes);
  BitPacker& pk = enc->packer;
  pk.acc = 0;
  pk.nbits = 0;
  pk.pairs = 0;
  pk.buf = coding + encoder_bytes + BLOCK_TOKEN_ROOM;
  pk.out = pk.buf;
  pk.output = output;
  pk.context = context;
  pk.limit = limit;
  pk.written = 0;
  pk.represented = 0;
  pk.threshold = coding_paragraphs == COMPRESS_CODING_PARAGRAPHS
                     ? PREFERRED_THRESHOLD
                     : coding_bytes - THRESHOLD_RESERVE;
  pk.stopped = false;
  c.enc = enc;
  return true;
}

// Ends the stream unless it was stopped, and returns the memory.
void finish_engine(Engine& g, bool stopped) {
  BlockEncoder& enc = *g.c.enc;
  if (!stopped && !close_block(enc)) {
    put_bits(enc.packer, 1, 1);  // end of stream
    hand_over_rest(enc.packer);
  }
  release_engine(g);
}

}  // namespace

std::uint16_t compress_stream(InputCallback input, OutputCallback output, void* context,
                              int method, const std::uint32_t* limit) {
  if (method < 0 || method > 3) return CODEC_NO_MEMORY;
  Engine g;
  if (!open_engine(g, input, output, context, method, limit, true)) return CODEC_NO_MEMORY;
  put_bits(g.c.enc->packer, 1, 0);  // leading bit
  fill_window(g.c);
  finish_engine(g, method == 3 ? run_greedy(g.c) : run_lazy(g.c));
  return CODEC_OK;
}

namespace engine {

namespace {

struct RecordSink {
  std::uint32_t* steps;
  std::uint32_t room;
  std::uint32_t count;
  bool step(unsigned p, const Found& prev) {
    if (count == room) return true;
    steps[count++] = step_word(p, prev);
    return false;
  }
  void literal(unsigned) {}
  void match(unsigned, unsigned) { steps[count - 1] |= STEP_MATCH; }
};

int no_output(void*, std::uint8_t*, std::uint32_t, std::uint32_t) { return 1; }

}  // namespace

std::uint16_t record_steps(InputCallback input, void* context, int method, std::uint32_t* steps,
                           std::uint32_t room, std::uint32_t* count) {
  if (method < 0 || method > 2) return CODEC_NO_MEMORY;
  Engine g;
  static const std::uint32_t no_limit = CODEC_NO_LIMIT;
  if (!open_engine(g, input, no_output, context, method, &no_limit, true)) return CODEC_NO_MEMORY;
  fill_window(g.c);
  RecordSink sink{steps, room, 0};
  Found prev = lazy_start(g.c, FORMAT_PRESET);
  bool full = lazy_loop(g.c, sink, FORMAT_PRESET + 1, prev);
  *count = sink.count;
  release_engine(g);
  return full ? CODEC_BROKEN : CODEC_OK;
}

std::uint16_t compress_recorded(InputCallback input, void* input_context, OutputCallback output,
                                void* output_context, int method, const std::uint32_t* limit,
                                StepRuns runs, void* runs_context) {
  if (method < 0 || method > 2) return CODEC_NO_MEMORY;
  Engine g;
  if (!open_engine(g, input, output, output_context, method, limit, true)) return CODEC_NO_MEMORY;
  g.c.context = input_context;
  // The chains are kept only once the engine searches for itself.
  std::uint16_t* chains = g.c.link;
  g.c.link = nullptr;
  put_bits(g.c.enc->packer, 1, 0);  // leading bit
  fill_window(g.c);
  Replay r = replay_lazy(g.c, chains, runs, runs_context);
  if (r == Replay::BAD_RECORD) {
    release_engine(g);
    return CODEC_BROKEN;
  }
  finish_engine(g, r == Replay::STOPPED);
  return CODEC_OK;
}

}  // namespace engine

}  // namespace zok
