#include "zok/codec/decompressor.h"

#include <cstring>

#include "dos/memory.h"
#include "zok/codec/codec_stream.h"

namespace zok {
namespace {

constexpr unsigned WINDOW = 32768;
constexpr unsigned HAND_OVER_AT = 33024;
static_assert(HAND_OVER_AT - WINDOW >= FORMAT_MAX_MATCH, "a slide moves at least 256 bytes");
constexpr unsigned COPY_CHUNK = 32;  // a match copy may write this far past its end
// Room for two literals and one more item past HAND_OVER_AT, and the copy's
// overrun.
constexpr unsigned WINDOW_BYTES = HAND_OVER_AT + 2 + FORMAT_MAX_MATCH + COPY_CHUNK;
constexpr unsigned INPUT_SLACK = 8;
constexpr unsigned MAIN_BITS = 10;
constexpr unsigned LENGTH_BITS = 8;
constexpr unsigned CL_BITS = 7;
constexpr unsigned MAIN_TREE_ENTRIES = 2 * FORMAT_MAIN_SYMBOLS;
constexpr unsigned LENGTH_ENTRIES = (1u << LENGTH_BITS) + 2 * FORMAT_LENGTH_SYMBOLS;
constexpr unsigned CL_ENTRIES = (1u << CL_BITS) + 2 * FORMAT_CL_SYMBOLS;

// Small decode tables (length and code-length codes), 16-bit entries.
// Direct entry: bit 15 clear: symbol in bits 0-8, code length in bits 9-13;
// bit 15 set: a longer code, its tree pair at offset bits 0-14. Tree entry:
// bit 15 set: leaf, symbol in bits 0-8; else the offset of the next pair.
constexpr std::uint16_t ENTRY_REF = 0x8000;

// Main decode table, 32-bit direct entries indexed by the next MAIN_BITS
// bits; one entry decodes one or two items:
//   bits 0-4   bits to drop for the entry's code(s) (both codes of a pair)
//   bits 5-9   match: extra bits after the code; pair: the first code's length
//   bits 10-11 kind (MAIN_*)
//   bits 16-31 literal: its byte; pair: first byte, then second byte;
//              match: the distance value without its extra field;
//              tree: offset of the code's first tree pair (16-bit tree of
//              node pairs as above, after the MAIN_BITS bits are dropped)
constexpr std::uint32_t MAIN_LITERAL = 0u << 10;
constexpr std::uint32_t MAIN_PAIR = 1u << 10;
constexpr std::uint32_t MAIN_MATCH = 2u << 10;
constexpr std::uint32_t MAIN_TREE = 3u << 10;
constexpr std::uint32_t MAIN_KIND = 3u << 10;

struct Layout {
  std::uint8_t window[WINDOW_BYTES];
  std::uint8_t input[DECOMPRESS_INPUT_BYTES + INPUT_SLACK];
  std::uint32_t main_table[1u << MAIN_BITS];
  std::uint16_t main_tree[MAIN_TREE_ENTRIES];
  // The code-length code is needed only while a table is read, before the
  // length table it shares room with is built.
  union {
    std::uint16_t length_table[LENGTH_ENTRIES];
    std::uint16_t cl_table[CL_ENTRIES];
  };
};
static_assert(sizeof(Layout) <= DECOMPRESS_PARAGRAPHS * 16);

struct Reader {
  std::uint64_t buf;  // bits above `count` are zero or the input's next bits
  unsigned count;     // bits in buf that came from input
  const std::uint8_t* next;
  const std::uint8_t* end;
  std::uint8_t* input_buffer;
  bool ended;
  InputCallback input;
  void* context;
};

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

bool fetch_input(Reader& r) {
  if (r.ended) return false;
  std::int32_t got = r.input(r.context, r.input_buffer, DECOMPRESS_INPUT_BYTES);
  if (got <= 0) {
    r.ended = true;
    return false;
  }
  r.next = r.input_buffer;
  r.end = r.input_buffer + (static_cast<std::uint32_t>(got) < DECOMPRESS_INPUT_BYTES
                                ? static_cast<std::uint32_t>(got)
                                : DECOMPRESS_INPUT_BYTES);
  return true;
}

// Afterwards count >= 56, or the input has ended and buf holds all of it.
inline void refill(Reader& r) {
  if (r.end - r.next >= 8) {
    r.buf |= load64(r.next) << r.count;
    r.next += (63 - r.count) >> 3;
    r.count |= 56;
    return;
  }
  while (r.count < 56) {
    if (r.next == r.end && !fetch_input(r)) return;
    r.buf |= static_cast<std::uint64_t>(*r.next++) << r.count;
    r.count += 8;
  }
}

inline void drop_bits(Reader& r, unsigned n) {
  r.buf >>= n;
  r.count -= n;
}

// Reads an n-bit field (n <= 24 after a refill); false when the bits lie
// past the end of the input.
inline bool read_field(Reader& r, unsigned n, unsigned* value) {
  if (r.count < n) return false;
  *value = static_cast<unsigned>(r.buf & ((1u << n) - 1));
  drop_bits(r, n);
  return true;
}

// Walks a code's tree pairs once its first `bits` bits have chosen the pair
// at `at`; -1 when the code runs past the input.
int decode_tree(Reader& r, const std::uint16_t* tree, unsigned at, unsigned bits) {
  if (r.count < bits) return -1;
  drop_bits(r, bits);
  for (;;) {
    if (r.count == 0) return -1;
    unsigned v = tree[at + (r.buf & 1u)];
    drop_bits(r, 1);
    if (v & ENTRY_REF) return static_cast<int>(v & 0x1FFu);
    at = v;
  }
}

// Decodes one symbol after a refill; -1 when its code runs past the input.
inline int decode_symbol(Reader& r, const std::uint16_t* table, unsigned bits) {
  unsigned entry = table[r.buf & ((1u << bits) - 1)];
  if ((entry & ENTRY_REF) == 0) {
    unsigned len = entry >> 9;
    if (len > r.count) return -1;
    drop_bits(r, len);
    return static_cast<int>(entry & 0x1FFu);
  }
  return decode_tree(r, table + (1u << bits), entry & 0x7FFFu, bits);
}

// The low `length` bits of code in reverse order (1 <= length <= 16).
std::uint16_t reverse_bits(unsigned code, unsigned length) {
  unsigned x = code & 0xFFFFu;
  x = ((x & 0x5555u) << 1) | ((x >> 1) & 0x5555u);
  x = ((x & 0x3333u) << 2) | ((x >> 2) & 0x3333u);
  x = ((x & 0x0F0Fu) << 4) | ((x >> 4) & 0x0F0Fu);
  x = ((x & 0x00FFu) << 8) | (x >> 8);
  return static_cast<std::uint16_t>(x >> (16 - length));
}

// Entries of the direct tables: Wide = the main table's 32-bit entries.
template <bool Wide>
struct DirectEntry;

template <>
struct DirectEntry<false> {
  using T = std::uint16_t;
  static T of_code(unsigned sym, unsigned len) { return static_cast<T>(sym | (len << 9)); }
  static T of_tree(unsigned at) { return static_cast<T>(ENTRY_REF | at); }
  static bool is_tree(T e) { return (e & ENTRY_REF) != 0; }
  static unsigned tree_at(T e) { return e & 0x7FFFu; }
};

template <>
struct DirectEntry<true> {
  using T = std::uint32_t;
  static T of_code(unsigned sym, unsigned len) {
    if (sym < 256) return MAIN_LITERAL | len | (sym << 16);
    unsigned cls = sym - 256;
    unsigned extra = cls >= 2 ? cls - 1 : 0;
    unsigned base = cls >= 2 ? 1u << extra : cls;
    return MAIN_MATCH | len | (extra << 5) | (base << 16);
  }
  static T of_tree(unsigned at) { return MAIN_TREE | (at << 16); }
  static bool is_tree(T e) { return (e & MAIN_KIND) == MAIN_TREE; }
  static unsigned tree_at(T e) { return e >> 16; }
};

// Builds the decode table of n code lengths (lengths above 16 mean unused):
// `bits` bits direct, longer codes in `tree`. False when the lengths
// describe no complete code. A complete code sets every direct entry.
template <bool Wide>
bool build_decode_table(const std::uint8_t* lengths, unsigned n, unsigned bits,
                        typename DirectEntry<Wide>::T* table, std::uint16_t* tree) {
  using Entry = DirectEntry<Wide>;
  unsigned count[FORMAT_MAX_CODE_BITS + 1] = {};
  std::uint8_t used[FORMAT_MAIN_SYMBOLS];
  for (unsigned s = 0; s < n; ++s) {
    used[s] = lengths[s] <= FORMAT_MAX_CODE_BITS ? lengths[s] : 0;
    ++count[used[s]];
  }
  std::uint32_t sum = 0;
  for (unsigned d = 1; d <= FORMAT_MAX_CODE_BITS; ++d) {
    sum += count[d] << (FORMAT_MAX_CODE_BITS - d);
    if (sum > 65536) return false;
  }
  if (sum != 65536) return false;

  std::uint32_t next[FORMAT_MAX_CODE_BITS + 1];
  std::uint32_t code = 0;
  count[0] = 0;
  for (unsigned len = 1; len <= FORMAT_MAX_CODE_BITS; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  unsigned direct = 1u << bits;
  // Cleared so that a prefix of long codes shows whether it has its pair.
  std::memset(table, 0, direct * sizeof(typename Entry::T));
  unsigned tree_used = 0;
  // Within one length the higher symbol takes the lower code: walking the
  // symbols downwards hands out each length's codes in canonical order.
  for (unsigned s = n; s-- > 0;) {
    unsigned len = used[s];
    if (len == 0) continue;
    unsigned rev = reverse_bits(next[len]++, len);
    if (len <= bits) {
      typename Entry::T entry = Entry::of_code(s, len);
      for (unsigned k = rev; k < direct; k += 1u << len) table[k] = entry;
      continue;
    }
    unsigned prefix = rev & (direct - 1);
    if (!Entry::is_tree(table[prefix])) {
      table[prefix] = Entry::of_tree(tree_used);
      tree[tree_used] = tree[tree_used + 1] = 0;
      tree_used += 2;
    }
    unsigned at = Entry::tree_at(table[prefix]);
    for (unsigned b = bits; b < len; ++b) {
      unsigned slot = at + ((rev >> b) & 1u);
      if (b + 1 == len) {
        tree[slot] = static_cast<std::uint16_t>(ENTRY_REF | s);
      } else {
        if (tree[slot] == 0) {
          tree[slot] = static_cast<std::uint16_t>(tree_used);
          tree[tree_used] = tree[tree_used + 1] = 0;
          tree_used += 2;
        }
        at = tree[slot];
      }
    }
  }
  return true;
}

// Reads one code-length table of n entries into lengths (n bytes).
bool read_lengths(Reader& r, Layout& m, unsigned n, std::uint8_t* lengths) {
  unsigned v = 0;
  refill(r);
  if (!read_field(r, 5, &v)) return false;
  unsigned t19 = v > FORMAT_CL_SYMBOLS ? FORMAT_CL_SYMBOLS : v;
  std::uint8_t cl_len[FORMAT_CL_SYMBOLS] = {};
  for (unsigned s = 0; s + t19 < FORMAT_CL_SYMBOLS; ++s) {
    refill(r);
    if (!read_field(r, 3, &v)) return false;
    if (v == 7) {
      for (;;) {
        if (r.count == 0) refill(r);
        unsigned bit = 0;
        if (!read_field(r, 1, &bit)) return false;
        if (bit == 0) break;
        if (v < 255) ++v;
      }
    }
    cl_len[s] = static_cast<std::uint8_t>(v);
  }
  if (!build_decode_table<false>(cl_len, FORMAT_CL_SYMBOLS, CL_BITS, m.cl_table,
                                 m.cl_table + (1u << CL_BITS)))
    return false;

  refill(r);
  if (!read_field(r, 9, &v)) return false;
  unsigned filled = n - (v > n ? n : v);
  std::memset(lengths, 0, n);
  for (unsigned i = 0; i < filled;) {
    refill(r);
    int sym = decode_symbol(r, m.cl_table, CL_BITS);
    if (sym < 0) return false;
    if (sym >= 3) {
      lengths[i++] = static_cast<std::uint8_t>(sym - 2);
    } else if (sym == 0) {
      ++i;
    } else {
      if (!read_field(r, sym == 1 ? 4 : 9, &v)) return false;
      unsigned run = v + (sym == 1 ? 3 : 20);
      if (run > n - i) return false;  // a zero run past the end of the table
      i += run;
    }
  }
  return true;
}

// Reads the main table's lengths and builds its 32-bit table: every direct
// entry whose literal leaves room for a second whole literal code in the
// MAIN_BITS bits decodes both.
bool read_main_table(Reader& r, Layout& m) {
  std::uint8_t lengths[FORMAT_MAIN_SYMBOLS];
  if (!read_lengths(r, m, FORMAT_MAIN_SYMBOLS, lengths) ||
      !build_decode_table<true>(lengths, FORMAT_MAIN_SYMBOLS, MAIN_BITS, m.main_table, m.main_tree))
    return false;
  // Downwards, so that the entry of the bits after a first code (a lower
  // index) is still a single one when it is read.
  for (unsigned i = 1u << MAIN_BITS; i-- > 0;) {
    std::uint32_t e = m.main_table[i];
    if ((e & MAIN_KIND) != MAIN_LITERAL) continue;
    unsigned len = e & 31u;
    std::uint32_t e2 = m.main_table[i >> len];
    if ((e2 & MAIN_KIND) == MAIN_LITERAL && len + (e2 & 31u) <= MAIN_BITS)
      m.main_table[i] = MAIN_PAIR | (len + (e2 & 31u)) | (len << 5) | (e & 0xFF0000u) |
                        ((e2 & 0xFF0000u) << 8);
  }
  return true;
}

bool read_length_table(Reader& r, Layout& m) {
  std::uint8_t lengths[FORMAT_LENGTH_SYMBOLS];
  return read_lengths(r, m, FORMAT_LENGTH_SYMBOLS, lengths) &&
         build_decode_table<false>(lengths, FORMAT_LENGTH_SYMBOLS, LENGTH_BITS, m.length_table,
                            m.length_table + (1u << LENGTH_BITS));
}

enum ItemsEnd { ITEMS_BLOCK_END, ITEMS_BROKEN, ITEMS_STOPPED };

// The window and the output side.
struct Output {
  OutputCallback output;
  void* context;
  unsigned pos;              // output position; the preset lies at 32512-32767
  std::int64_t frame_base;   // bytes decoded so far = frame_base + pos
  bool first_frame;          // nothing handed over yet: window start is preset
};

inline void copy8(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 8); }
inline void copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }

// Decodes the items of one block up to its end-of-block marker. The bit
// reader and the window state live in locals here (stores into the window
// could alias them otherwise) and go back into r and o on the way out.
//
// A literal is stored with a 2-byte store whose second byte is either the
// pair's second literal or a byte one past the output: that byte stands for
// the position 32768 back, which no match can reach, and the next item
// writes it anyway. A match's chunks run up to COPY_CHUNK bytes past its
// end: those bytes are still history that far matches read, so they are
// kept before the copy and put back after it.
ItemsEnd decode_items(Reader& r, Layout& m, Output& o) {
  std::uint64_t buf = r.buf;
  unsigned cnt = r.count;
  const std::uint8_t* next = r.next;
  const std::uint8_t* in_end = r.end;
  unsigned pos = o.pos;
  std::uint8_t* const win = m.window;
  const std::uint32_t* const main_table = m.main_table;
  const std::uint16_t* const length_table = m.length_table;
  // Sources before this window offset lie before the zero preset.
  int lowest_from = o.first_frame ? static_cast<int>(WINDOW - FORMAT_PRESET) : -static_cast<int>(WINDOW);
  ItemsEnd how = ITEMS_BLOCK_END;
  auto save = [&] {
    r.buf = buf;
    r.count = cnt;
    r.next = next;
    r.end = in_end;
  };
  auto load = [&] {
    buf = r.buf;
    cnt = r.count;
    next = r.next;
    in_end = r.end;
  };
  for (;;) {
    if (pos >= HAND_OVER_AT) {
      if (!o.first_frame && o.output(o.context, win, WINDOW, 0) != 0) {
        how = ITEMS_STOPPED;
        break;
      }
      std::memmove(win, win + WINDOW, pos - WINDOW);
      pos -= WINDOW;
      o.frame_base += WINDOW;
      o.first_frame = false;
      lowest_from = -static_cast<int>(WINDOW);
    }
    // One item takes at most 16 + 14 + 16 bits.
    const bool plenty = in_end - next >= 8;  // then 56 bits or more after the refill
    if (plenty) {
      buf |= load64(next) << cnt;
      next += (63 - cnt) >> 3;
      cnt |= 56;
    } else if (cnt < 46) {
      save();
      refill(r);
      load();
    }
    std::uint32_t e = main_table[buf & ((1u << MAIN_BITS) - 1)];
    if ((e & MAIN_MATCH) == 0) {
      unsigned n = e & 31u;
      unsigned step = 1 + ((e & MAIN_KIND) == MAIN_PAIR ? 1u : 0u);
      if (n > cnt) {
        // Near the end of the input only the pair's first code may be there.
        n = (e >> 5) & 31u;
        step = 1;
        if ((e & MAIN_KIND) != MAIN_PAIR || n > cnt) {
          how = ITEMS_BROKEN;
          break;
        }
      }
      buf >>= n;
      cnt -= n;
      std::uint16_t bytes = static_cast<std::uint16_t>(e >> 16);
      std::memcpy(win + pos, &bytes, 2);
      pos += step;
      if (!plenty) continue;
      // At least 46 bits are left: enough for one more item of any kind
      // without a refill (the window has room for it past HAND_OVER_AT).
      e = main_table[buf & ((1u << MAIN_BITS) - 1)];
      if ((e & MAIN_MATCH) == 0) {
        n = e & 31u;
        buf >>= n;
        cnt -= n;
        bytes = static_cast<std::uint16_t>(e >> 16);
        std::memcpy(win + pos, &bytes, 2);
        pos += 1 + ((e & MAIN_KIND) == MAIN_PAIR ? 1u : 0u);
        continue;
      }
    }
    if ((e & MAIN_KIND) == MAIN_TREE) {
      save();
      int t = decode_tree(r, m.main_tree, e >> 16, MAIN_BITS);
      load();
      if (t < 0) {
        how = ITEMS_BROKEN;
        break;
      }
      e = DirectEntry<true>::of_code(static_cast<unsigned>(t), 0);  // code consumed
      if ((e & MAIN_MATCH) == 0) {
        win[pos++] = static_cast<std::uint8_t>(e >> 16);
        continue;
      }
    }
    unsigned code_bits = e & 31u;
    unsigned extra_bits = (e >> 5) & 31u;
    if (code_bits + extra_bits > cnt) {
      how = ITEMS_BROKEN;
      break;
    }
    unsigned d = (e >> 16) + static_cast<unsigned>((buf >> code_bits) & ((1u << extra_bits) - 1));
    buf >>= code_bits + extra_bits;
    cnt -= code_bits + extra_bits;
    if (d == FORMAT_END_OF_BLOCK_D) break;
    unsigned k;
    unsigned entry = length_table[buf & ((1u << LENGTH_BITS) - 1)];
    if ((entry & ENTRY_REF) == 0) {
      unsigned n = entry >> 9;
      if (n > cnt) {
        how = ITEMS_BROKEN;
        break;
      }
      buf >>= n;
      cnt -= n;
      k = entry & 0x1FFu;
    } else {
      save();
      int t = decode_tree(r, length_table + (1u << LENGTH_BITS), entry & 0x7FFFu, LENGTH_BITS);
      load();
      if (t < 0) {
        how = ITEMS_BROKEN;
        break;
      }
      k = static_cast<unsigned>(t);
    }
    unsigned len = k + FORMAT_MIN_MATCH;
    std::uint8_t* dst = win + pos;
    int from = static_cast<int>(pos) - static_cast<int>(d) - 1;
    if (from < lowest_from) {
      how = ITEMS_BROKEN;
      break;
    }
    pos += len;
    // A source behind the window start lies 32768 further on, in one piece
    // with what follows: the bytes the slide moved to the start are still
    // there too, and a source that starts behind the start ends before
    // offset len - 1 < 256, which the slide moved.
    // Chosen by the sign mask (a branch here would be mispredicted often).
    const unsigned behind = static_cast<unsigned>(from >> 31);  // all ones when from < 0
    const std::uint8_t* src = win + from + (behind & WINDOW);
    // A source ahead of dst is copied in forward chunks that read before
    // they write: as safe as a source 16 or more bytes back.
    const unsigned apart = (d + 1) | (behind & 16);
    // Whole chunks, the last ones running past the end; the bytes there are
    // history or the next item's room, so they are put back afterwards.
    std::uint8_t* end = dst + len;
    std::uint8_t kept[COPY_CHUNK];
    std::memcpy(kept, end, COPY_CHUNK);
    if (apart >= 16) {
      copy16(dst, src);
      copy16(dst + 16, src + 16);
      for (unsigned done = 32; done < len; done += 16) copy16(dst + done, src + done);
    } else if (apart >= 8) {
      unsigned done = 0;
      do {
        copy8(dst + done, src + done);
        done += 8;
      } while (done < len);
    } else if (apart == 1) {
      std::memset(dst, dst[-1], len);
    } else {
      for (unsigned i = 0; i < len; ++i) dst[i] = src[i];
    }
    std::memcpy(end, kept, COPY_CHUNK);
  }
  save();
  o.pos = pos;
  return how;
}

}  // namespace

std::uint16_t decompress_stream(InputCallback input, OutputCallback output, void* context) {
  void* block = nullptr;
  if (dos::alloc_memory(DECOMPRESS_PARAGRAPHS, false, &block) != dos::DOS_OK)
    return CODEC_NO_MEMORY;
  Layout& m = *static_cast<Layout*>(block);
  std::memset(m.window, 0, sizeof m.window);  // zero preset (and defined overrun bytes)

  Reader r{};
  r.input_buffer = m.input;
  r.next = r.end = m.input;
  r.input = input;
  r.context = context;

  std::uint8_t* const win = m.window;
  Output o{output, context, WINDOW, -static_cast<std::int64_t>(WINDOW), true};
  std::uint16_t result = CODEC_OK;
  bool stopped = false;
  unsigned v = 0;

  refill(r);
  if (!read_field(r, 1, &v)) {  // leading bit, value ignored
    result = CODEC_BROKEN;
    goto finish;
  }
  for (;;) {
    if (!read_main_table(r, m) || !read_length_table(r, m)) {
      result = CODEC_BROKEN;
      goto finish;
    }
    ItemsEnd how = decode_items(r, m, o);
    if (how == ITEMS_STOPPED) {
      stopped = true;
      goto finish;
    }
    if (how == ITEMS_BROKEN) {
      result = CODEC_BROKEN;
      goto finish;
    }
    refill(r);
    if (!read_field(r, 1, &v)) {
      result = CODEC_BROKEN;
      goto finish;
    }
    if (v == 1) break;
  }

finish:
  if (!stopped) {
    unsigned from = o.first_frame ? WINDOW : 0;
    if (o.pos > from && output(context, win + from, o.pos - from, 0) != 0) result = CODEC_OK;
  }
  (void)dos::free_memory(block);
  return result;
}

}  // namespace zok
