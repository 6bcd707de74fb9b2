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

namespace zok {
namespace {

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
};

struct Found {
  unsigned len;  // < 3: no match
  unsigned src;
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
// (they lie more than 32767 positions back already).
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
  } else {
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

// Fills the free window space, sliding first when the window is full.
// Returns the shift applied to window offsets (0 without a slide).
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
Found walk_chains(const Compressor& c, unsigned p, unsigned maxlen, unsigned ins, unsigned x,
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

Found fresh_search(const Compressor& c, unsigned p, unsigned maxlen, unsigned ins) {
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
Found hinted_search(const Compressor& c, unsigned p, unsigned len, unsigned maxlen, unsigned ins) {
  unsigned low = usable_floor(ins);
  if (link_of(c, p + len - 2) <= low || link_of(c, p + len - 3) <= low) return Found{len, 0};
  // Two positions never share a usable latest predecessor (the later one's
  // would be the earlier position itself or newer), so the oldest usable
  // h_k is unique: find its value, then its k.
  unsigned best_k = oldest_usable_k(c, p, len - 1, low);
  if (best_k == 0) return fresh_search(c, p, maxlen, ins);
  return walk_chains(c, p, maxlen, ins, p + best_k, best_k, false, Found{len, 0}, p - 1 + len);
}

// Returns true when the output callback asked to stop.
bool run_lazy(Compressor& c) {
  BlockEncoder& e = *c.enc;
  TokenCursor k = cursor_of(e);
  std::uint16_t* const freq_main = e.freq_main;
  std::uint16_t* const freq_len = e.freq_len;
  unsigned stack = 0;
  for (unsigned pos = 254; pos <= 511; ++pos) insert(c, pos);
  Found prev = fresh_search(c, 256, bytes_left(c, 256), 511);
  unsigned p = 257;
  while (p - 1 < c.end) {
    if (stack > LAZY_DRAIN) {
      stack = 0;
      if (static_cast<unsigned>(k.next - e.tokens) >= BLOCK_TOKEN_CLOSE) {
        store_cursor(e, k);
        if (close_block(e)) return true;
        k = cursor_of(e);
      }
    }
    unsigned ins = p + 255;
    if (!c.input_ended && static_cast<int>(c.end) - static_cast<int>(ins) <= static_cast<int>(LAZY_LOOKAHEAD)) {
      std::uint32_t shift = fill_window(c);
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
        file_match(k, freq_main, freq_len, len, d);
        stack += 2;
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
    file_literal(k, freq_main, c.win[p - 1]);
    stack += 1;
    ++p;
  }
  store_cursor(e, k);
  return false;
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
  // Drain test after a token: more than `limit` entries on the token stack.
  auto drain = [&](unsigned limit) -> bool {
    if (stack <= limit) return false;
    stack = 0;
    if (static_cast<unsigned>(k.next - e.tokens) < BLOCK_TOKEN_CLOSE) return false;
    store_cursor(e, k);
    bool stop = close_block(e);
    k = cursor_of(e);
    return stop;
  };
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
          if (drain(GREEDY_DRAIN_MATCH)) return true;
          continue;
        }
      }
      file_literal(k, freq_main, w[p]);
      stack += 1;
      ++p;
      if (drain(GREEDY_DRAIN_LITERAL)) return true;
    }
    // The last 3 bytes of the input are literals.
    while (c.input_ended && p < end) {
      file_literal(k, freq_main, w[p]);
      stack += 1;
      ++p;
      if (drain(GREEDY_DRAIN_LITERAL)) return true;
    }
  }
  store_cursor(e, k);
  return false;
}

}  // namespace

std::uint16_t compress_stream(InputCallback input, OutputCallback output, void* context,
                              int method, const std::uint32_t* limit) {
  if (method < 0 || method > 3) return CODEC_NO_MEMORY;
  void* window_block = nullptr;
  void* chain_block = nullptr;
  void* coding_block = nullptr;
  if (dos::alloc_memory(COMPRESS_WINDOW_PARAGRAPHS, false, &window_block) != dos::DOS_OK)
    return CODEC_NO_MEMORY;
  std::uint32_t coding_paragraphs = COMPRESS_CODING_PARAGRAPHS;
  std::uint32_t largest = 0;
  if (dos::alloc_memory(COMPRESS_CHAIN_PARAGRAPHS, true, &chain_block) != dos::DOS_OK) {
    (void)dos::free_memory(window_block);
    return CODEC_NO_MEMORY;
  }
  if (dos::alloc_memory(coding_paragraphs, false, &coding_block, &largest) != dos::DOS_OK) {
    coding_paragraphs = largest > COMPRESS_CODING_RESERVE_PARAGRAPHS
                            ? largest - COMPRESS_CODING_RESERVE_PARAGRAPHS
                            : 0;
    if (coding_paragraphs < COMPRESS_CODING_MIN_PARAGRAPHS ||
        dos::alloc_memory(coding_paragraphs, false, &coding_block) != dos::DOS_OK) {
      (void)dos::free_memory(chain_block);
      (void)dos::free_memory(window_block);
      return CODEC_NO_MEMORY;
    }
  }

  Compressor c{};
  c.win = static_cast<std::uint8_t*>(window_block);
  c.input = input;
  c.context = context;
  c.input_ended = false;
  if (method == 3) {
    c.win_size = GREEDY_WINDOW;
    c.end = 0;
    c.slots = static_cast<std::uint16_t*>(chain_block);
  } else {
    c.win_size = LAZY_WINDOW;
    c.end = FORMAT_PRESET;
    std::memset(c.win, 0, FORMAT_PRESET);
    c.head = reinterpret_cast<std::uint16_t*>(c.win + LAZY_WINDOW + WINDOW_SLACK);
    std::memset(c.head, 0, HASH_ENTRIES * sizeof(std::uint16_t));
    c.link = static_cast<std::uint16_t*>(chain_block);
    c.budget = CHAIN_BUDGET[method];
  }
  static_assert(LAZY_WINDOW + WINDOW_SLACK + HASH_ENTRIES * 2 <= COMPRESS_WINDOW_PARAGRAPHS * 16);
  static_assert(GREEDY_WINDOW + WINDOW_SLACK <= COMPRESS_WINDOW_PARAGRAPHS * 16);

  std::uint8_t* coding = static_cast<std::uint8_t*>(coding_block);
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

  put_bits(pk, 1, 0);  // leading bit
  fill_window(c);
  bool stopped = method == 3 ? run_greedy(c) : run_lazy(c);
  if (!stopped && !close_block(*enc)) {
    put_bits(pk, 1, 1);  // end of stream
    hand_over_rest(pk);
  }

  (void)dos::free_memory(coding_block);
  (void)dos::free_memory(chain_block);
  (void)dos::free_memory(window_block);
  return CODEC_OK;
}

}  // namespace zok
