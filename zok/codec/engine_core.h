// The engine's core shared by the one-thread compressor (compressor.cpp)
// and the split match search (split_search.cpp): the window, the hash
// chains of methods 0-2, their searches, and the lazy loop, which takes its
// tokens' destination as a parameter so that both run the same decisions.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zok/codec/stream_format.h"

namespace zok {
struct BlockEncoder;
}

namespace zok::engine {
constexpr unsigned LAZY_WINDOW = 41984;    // zero preset + 41728 input bytes
constexpr unsigned GREEDY_WINDOW = 50176;  // input bytes only
constexpr unsigned WINDOW_KEEP = 33536;    // moved to the start when the window is full
constexpr unsigned WINDOW_SLACK = 320;     // zero bytes behind the input at its end
constexpr unsigned HASH_ENTRIES = 4096;
constexpr unsigned LINK_MASK = 32767;
constexpr unsigned LAZY_LOOKAHEAD = 259;    // refill when no more input bytes lie ahead
constexpr unsigned GREEDY_LOOKAHEAD = 256;
constexpr unsigned LAZY_DRAIN = 192;        // token stack entries
constexpr unsigned GREEDY_DRAIN_LITERAL = 194;
constexpr unsigned GREEDY_DRAIN_MATCH = 198;
constexpr unsigned PREFERRED_THRESHOLD = 30440;
constexpr unsigned THRESHOLD_RESERVE = 24746;
constexpr unsigned OUTPUT_SLACK = 4096;  // output beyond the threshold before a packing

constexpr int CHAIN_BUDGET[3] = {512, 256, 32};

struct Found {
  unsigned len;  // < 3: no match
  unsigned src;
};

struct Compressor {
  std::uint8_t* win;
  std::uint32_t win_size;
  std::uint32_t end;  // offset after the last input byte in the window
  bool input_ended;
  std::uint16_t* head;   // methods 0-2: newest position per hash (0 = none)
  std::uint16_t* link;   // methods 0-2: per window offset mod 32768, the chain element before it
  std::uint16_t* slots;  // method 3: per bucket two positions + 1 (0 = none)
  InputCallback input;
  void* context;
  BlockEncoder* enc;
  int budget;
  unsigned resume_p;  // where a lazy loop that its sink ended stopped
  Found resume_prev;
};


inline std::uint16_t load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Number of equal bytes at a and b, at most max. May read 7 bytes past max.
inline unsigned match_len(const std::uint8_t* a, const std::uint8_t* b, unsigned max) {
  unsigned n = 0;
  for (;;) {
    std::uint64_t x = load64(a + n) ^ load64(b + n);
    if (x != 0) {
      n += static_cast<unsigned>(__builtin_ctzll(x)) >> 3;
      return n < max ? n : max;
    }
    n += 8;
    if (n >= max) return max;
  }
}

// Slides the window: its last WINDOW_KEEP bytes move to the start and every
// stored position drops by `shift`; positions that fall off become none
// (they lie more than 32767 positions back already). Without chains (a
// replay of recorded decisions) only the bytes move.
void slide_window(Compressor& c, std::uint32_t shift);

// Fills the free window space, sliding first when the window is full.
// Returns the shift applied to window offsets (0 without a slide).
std::uint32_t fill_window(Compressor& c);

// ---- methods 0-2 -------------------------------------------------------

inline unsigned hash3(const std::uint8_t* p) {
  return ((((p[0] & 0xFu) << 4) + p[1]) & 0xF0u) << 4 | ((((p[1] & 0xFu) << 4) + p[2]) & 0xFFu);
}

inline unsigned link_of(const Compressor& c, unsigned pos) {
  return c.link[pos & LINK_MASK];
}

inline void insert(Compressor& c, unsigned pos) {
  unsigned h = hash3(c.win + pos);
  c.link[pos & LINK_MASK] = c.head[h];
  c.head[h] = static_cast<std::uint16_t>(pos);
}

// Inserts the positions from..to-1 in order, with the rolling form of the
// hash: each next hash takes in one byte.
inline void insert_run(Compressor& c, unsigned from, unsigned to) {
  if (from >= to) return;
  const std::uint8_t* w = c.win;
  std::uint16_t* const link = c.link;
  std::uint16_t* const head = c.head;
  unsigned h = hash3(w + from);
  for (unsigned pos = from;;) {
    link[pos & LINK_MASK] = head[h];
    head[h] = static_cast<std::uint16_t>(pos);
    if (++pos == to) break;
    h = ((h << 4) & 0xF00u) | (((h << 4) + w[pos + 2]) & 0xFFu);
  }
}

// Candidates must be usable: q > low, i.e. at most 32767 behind I. Positions
// up to 253 are never inserted (the zero preset) and every position inserted
// later lies above 253 while it is in reach, so the floor may be raised to
// 253: then a candidate start q - d (d <= 253) never lies before the window.
inline unsigned usable_floor(unsigned insertion) {
  return insertion > LINK_MASK + 1 ? insertion - (LINK_MASK + 1) : 0;
}

constexpr unsigned NEVER_INSERTED = FORMAT_PRESET - 3;

inline unsigned bytes_left(const Compressor& c, unsigned pos) {
  return pos < c.end ? std::min(c.end - pos, FORMAT_MAX_MATCH) : 0;
}

// Candidates one run of screen misses may examine with `budget` units left
// at the start of a group: the test before a group's first candidate ends
// the search once the budget is spent, so whole groups of three are taken.
inline unsigned miss_run_limit(int budget) {
  return budget <= 0 ? 0u : 3u * ((static_cast<unsigned>(budget) + 2u) / 3u);
}

// The candidate walk shared by the fresh and the hinted search. The
// candidates are the chain elements before position x, each element e
// standing for the candidate start e - d; on_own_chain: the chain of P
// itself, screened at offset best.len - 1 and compared from the start;
// otherwise a switched chain, screened at offset 0 and compared from the
// third byte. Every improvement may switch to the chain whose next
// candidate is oldest. `ins` is the newest inserted position.
//
// A group restarts after every screen hit, so each stretch between hits is
// a run of misses from a group start (miss_run_limit); with four links per
// slot the run is screened four candidates at a time.
inline Found walk_chains(const Compressor& c, unsigned p, unsigned maxlen, unsigned ins, unsigned x,
                  unsigned d, bool on_own_chain, Found best, unsigned ahead) {
  const std::uint8_t* w = c.win;
  const unsigned low = std::max(usable_floor(ins), NEVER_INSERTED);
  int budget = c.budget;
  // The walk is bound by its dependent loads, so a second, independent chase
  // runs beside it: the chain of `ahead`, where the next search is likely to
  // start, is walked one link per candidate (its values are not looked at),
  // bringing its links and window bytes near for that search.
  unsigned y = ahead;
  for (;;) {
    unsigned run = miss_run_limit(budget);
    if (run == 0) break;
    unsigned off = on_own_chain ? best.len - 1 : 0;
    const std::uint8_t* screen = w + off - d;  // screen bytes of element q at screen + q
    const std::uint16_t want = load16(w + p + off);
    // Candidates of the run: the budget's test comes before a link that may
    // be out of reach, and both end the search, so one test serves.
    const std::uint16_t* link = c.link;
    unsigned left = run;
    unsigned e;  // the candidate that passes the screen
    for (;;) {
      unsigned q = link[x & LINK_MASK];
      y = link[y & LINK_MASK];
      __builtin_prefetch(w + y);
      if ((left == 0) | (q <= low)) return best;
      if (load16(screen + q) == want) {
        e = q;
        break;
      }
      x = q;
      --left;
    }
    budget -= static_cast<int>(run - left) + 1;
    unsigned s = e - d;
    unsigned n = on_own_chain ? match_len(w + s, w + p, maxlen)
                              : 2 + match_len(w + s + 2, w + p + 2, maxlen - 2);
    // Nothing can beat the longest possible match: end the search.
    if (n >= maxlen) return Found{maxlen, s};
    if (n < 3 || n <= best.len) {
      x = e;
      continue;
    }
    best = Found{n, s};
    unsigned t = link_of(c, p + n - 2);
    if (t <= low) break;
    if (t < e) {
      x = p + n - 2;
      d = n - 2;
      on_own_chain = false;
      continue;
    }
    unsigned u = link_of(c, s + n - 3);
    unsigned v = link_of(c, e);
    if (u <= low || v <= low) break;
    if (u < v) {
      x = s + n - 3;
      d = n - 3;
      on_own_chain = false;
      continue;
    }
    x = e;
  }
  return best;
}

inline Found fresh_search(const Compressor& c, unsigned p, unsigned maxlen, unsigned ins) {
  if (maxlen < FORMAT_MIN_MATCH) return Found{0, 0};
  Found f = walk_chains(c, p, maxlen, ins, p, 0, true, Found{1, 0}, p + 1);
  return f.len < FORMAT_MIN_MATCH ? Found{0, 0} : f;
}

// Unsigned minimum of v[i] - (low + 1) mod 65536 over n entries and m:
// usable links (above low, below the window size) map below the window
// size less low, the others to 65535 - low and above.
inline unsigned min_key(const std::uint16_t* v, unsigned n, unsigned low, unsigned m) {
  unsigned i = 0;
#if defined(__SSE2__)
  if (n >= 8) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(low + 1));
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i acc = _mm_set1_epi16(0x7FFF);  // signed view of 0xFFFF
    for (; i + 8 <= n; i += 8) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
      acc = _mm_min_epi16(acc, _mm_xor_si128(_mm_sub_epi16(x, bias), flip));
    }
    acc = _mm_min_epi16(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_min_epi16(acc, _mm_shuffle_epi32(acc, 0xB1));
    acc = _mm_min_epi16(acc, _mm_shufflelo_epi16(acc, 0xB1));
    m = std::min(m, (static_cast<unsigned>(_mm_cvtsi128_si32(acc)) & 0xFFFFu) ^ 0x8000u);
  }
#endif
  for (; i < n; ++i) m = std::min(m, (v[i] - low - 1) & 0xFFFFu);
  return m;
}

// The oldest usable one of link[p], ..., link[p + n - 1], of which at least
// one is usable.
inline unsigned oldest_usable_link(const Compressor& c, unsigned p, unsigned n, unsigned low) {
  unsigned start = p & LINK_MASK;
  unsigned first = std::min(n, LINK_MASK + 1 - start);  // entries before the table wraps
  unsigned m = min_key(c.link + start, first, low, 0xFFFFu);
  m = min_key(c.link, n - first, low, m);
  return m + low + 1;
}

// The k of the oldest usable one of link[p], ..., link[p + n - 1], of which
// at least one is usable (its key, as in min_key, is then the unique
// minimum): a vector minimum, then the first lane equal to it, with no
// branch on the links. Falls back to the scalar scan where the eight-entry
// loads would pass the end of the table.
inline unsigned oldest_usable_k(const Compressor& c, unsigned p, unsigned n, unsigned low) {
#if defined(__SSE2__)
  const unsigned start = p & LINK_MASK;
  const unsigned chunks = (n + 7) / 8;
  if (start + 8 * chunks <= LINK_MASK + 1) {
    const std::uint16_t* v = c.link + start;
    const __m128i bias = _mm_set1_epi16(static_cast<short>(low + 1));
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i top = _mm_set1_epi16(0x7FFF);  // signed view of 0xFFFF
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    // Signed view of the keys of chunk i, entries at or past n as 0xFFFF.
    auto keys = [&](unsigned i) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 8 * i));
      __m128i k = _mm_xor_si128(_mm_sub_epi16(x, bias), flip);
      __m128i in = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n - 8 * i)), lane);
      return _mm_or_si128(_mm_and_si128(in, k), _mm_andnot_si128(in, top));
    };
    __m128i acc = top;
    for (unsigned i = 0; i < chunks; ++i) acc = _mm_min_epi16(acc, keys(i));
    acc = _mm_min_epi16(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_min_epi16(acc, _mm_shuffle_epi32(acc, 0xB1));
    acc = _mm_min_epi16(acc, _mm_shufflelo_epi16(acc, 0xB1));
    const __m128i m = _mm_shuffle_epi32(_mm_shufflelo_epi16(acc, 0), 0);
    for (unsigned i = 0;; ++i) {
      unsigned eq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(keys(i), m)));
      if (eq != 0) return 8 * i + (static_cast<unsigned>(__builtin_ctz(eq)) >> 1);
    }
  }
#endif
  const unsigned oldest = oldest_usable_link(c, p, n, low);
  unsigned k = 0;
  while (link_of(c, p + k) != oldest) ++k;
  return k;
}

// Search at P knowing that P - 1 has a match of length len (3 <= len <
// maxlen); only a longer result matters. Walks the chain of the position
// inside the string to beat whose latest predecessor is oldest.
inline Found hinted_search(const Compressor& c, unsigned p, unsigned len, unsigned maxlen, unsigned ins) {
  unsigned low = usable_floor(ins);
  if (link_of(c, p + len - 2) <= low || link_of(c, p + len - 3) <= low) return Found{len, 0};
  // Two positions never share a usable latest predecessor (the later one's
  // would be the earlier position itself or newer), so the oldest usable
  // h_k is unique: find its value, then its k.
  unsigned best_k = oldest_usable_k(c, p, len - 1, low);
  if (best_k == 0) return fresh_search(c, p, maxlen, ins);
  return walk_chains(c, p, maxlen, ins, p + best_k, best_k, false, Found{len, 0}, p - 1 + len);
}

// A recorded step of the lazy loop, one word each: the loop's prev (length
// 0 or 3-256, and distance value d = p - 2 - src) and whether the step
// coded that match (else the literal at p - 1).
constexpr std::uint32_t STEP_MATCH = 1u << 24;
inline std::uint32_t step_word(unsigned p, const Found& prev) {
  return prev.len < FORMAT_MIN_MATCH ? 0u : prev.len << 15 | (p - 2 - prev.src);
}
inline unsigned step_length(std::uint32_t s) { return (s >> 15) & 0x1FFu; }
inline unsigned step_distance(std::uint32_t s) { return s & 0x7FFFu; }

// Recorded steps, handed out in runs: stores the next run's start in
// *steps and returns its length; 0: no more steps (the input must end
// there); STEPS_LIVE: no record from here, the engine searches for itself.
using StepRuns = std::uint32_t (*)(void* context, const std::uint32_t** steps);
constexpr std::uint32_t STEPS_LIVE = 0xFFFFFFFFu;

// Compresses as compress_stream does with method 0-2, taking each step of
// the lazy loop from `runs` instead of searching: the steps that loop takes
// over the same input give the same stream and the same callbacks. A
// record that does not fit the input (a match that is not one, too few or
// too many steps) ends the stream unfinished with CODEC_BROKEN.
[[nodiscard]] std::uint16_t compress_recorded(InputCallback input, void* input_context,
                                              OutputCallback output, void* output_context,
                                              int method, const std::uint32_t* limit,
                                              StepRuns runs, void* runs_context);

// The steps run_lazy takes over an input, in order, as the words above:
// at most `room` of them into `steps`, their number in *count. CODEC_OK,
// CODEC_BROKEN when there were more, CODEC_NO_MEMORY (no callback made).
[[nodiscard]] std::uint16_t record_steps(InputCallback input, void* context, int method,
                                         std::uint32_t* steps, std::uint32_t room,
                                         std::uint32_t* count);

// Refills the window when fewer than LAZY_LOOKAHEAD input bytes lie past
// the insertion position `ins`; returns the shift of window offsets.
inline std::uint32_t refill_before(Compressor& c, unsigned ins) {
  if (c.input_ended || static_cast<int>(c.end) - static_cast<int>(ins) > static_cast<int>(LAZY_LOOKAHEAD))
    return 0;
  return fill_window(c);
}

// Inserts the positions from 254 up to at + 255 and searches at `at`: the
// state in which the lazy loop starts at at + 1 (at = 256 for a stream).
inline Found lazy_start(Compressor& c, unsigned at) {
  insert_run(c, NEVER_INSERTED + 1, at + 256);
  return fresh_search(c, at, bytes_left(c, at), at + 255);
}

// The loop of methods 0-2, from loop position p (prev: the search result at
// p - 1; every position up to p + 254 inserted) to the end of the input.
// A step at position p codes the byte at p - 1 or the match found there.
// The Sink takes the decisions:
//   bool step(unsigned p, const Found& prev): called before each step; true
//     ends the loop there (it may be resumed later with the same p, prev);
//   void literal(unsigned byte), void match(unsigned length, unsigned d):
//     the step's token.
// Returns true when the sink ended the loop, false at the end of the input.
template <class Sink>
inline bool lazy_loop(Compressor& c, Sink& sink, unsigned p, Found prev) {
  while (p - 1 < c.end) {
    if (sink.step(p, prev)) {
      c.resume_p = p;
      c.resume_prev = prev;
      return true;
    }
    unsigned ins = p + 255;
    if (std::uint32_t shift = refill_before(c, ins); shift != 0) {
      p -= shift;
      ins -= shift;
      prev.src -= prev.len != 0 ? shift : 0;
    }
    insert(c, ins);
    unsigned maxlen = bytes_left(c, p);
    unsigned len = prev.len;
    if (len >= FORMAT_MIN_MATCH) {
      Found cur = len < maxlen ? hinted_search(c, p, len, maxlen, ins) : Found{0, 0};
      if (cur.len <= len) {
        unsigned d = p - 2 - prev.src;
        assert(d <= FORMAT_MAX_DISTANCE);
        sink.match(len, d);
        insert_run(c, ins + 1, ins + len);
        unsigned next = p - 1 + len;
        prev = fresh_search(c, next, bytes_left(c, next), next + 255);
        p += len;
        continue;
      }
      prev = cur;
    } else {
      prev = fresh_search(c, p, maxlen, ins);
    }
    sink.literal(c.win[p - 1]);
    ++p;
  }
  return false;
}

}  // namespace zok::engine
