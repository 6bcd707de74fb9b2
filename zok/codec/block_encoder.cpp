#include "zok/codec/block_encoder.h"

#include <algorithm>
#include <bit>

namespace zok {
namespace {

static_assert(std::endian::native == std::endian::little, "the packer stores words little-endian");

constexpr unsigned QUEUE_PACK_PAIRS = 100;

// The low `length` bits of code in reverse order (1 <= length <= 16).
std::uint16_t reverse_bits(unsigned code, unsigned length) {
  unsigned x = code & 0xFFFFu;
  x = ((x & 0x5555u) << 1) | ((x >> 1) & 0x5555u);
  x = ((x & 0x3333u) << 2) | ((x >> 2) & 0x3333u);
  x = ((x & 0x0F0Fu) << 4) | ((x >> 4) & 0x0F0Fu);
  x = ((x & 0x00FFu) << 8) | (x >> 8);
  return static_cast<std::uint16_t>(x >> (16 - length));
}

// Stores the accumulator's whole bytes so that at most 7 bits stay in it.
void store_whole_bytes(BitPacker& p) {
  while (p.nbits >= 8) {
    *p.out++ = static_cast<std::uint8_t>(p.acc);
    p.acc >>= 8;
    p.nbits -= 8;
  }
}

// Hands over the first `count` buffer bytes, then moves the partly filled
// word (the stored bytes from `kept_from` on) to the buffer start.
bool hand_over(BitPacker& p, std::uint32_t count, std::uint32_t kept_from) {
  std::uint32_t stored = static_cast<std::uint32_t>(p.out - p.buf);
  std::uint32_t kept = stored - kept_from;  // 0 or 1
  std::uint8_t kept_byte = kept != 0 ? p.buf[kept_from] : 0;  // the callback may change the buffer
  int answer = p.output(p.context, p.buf, count, p.represented);
  p.written += count;
  if (answer != 0) {
    p.stopped = true;
    return true;
  }
  if (kept != 0) p.buf[0] = kept_byte;
  p.out = p.buf + kept;
  return false;
}

}  // namespace

bool pack_queue(BitPacker& p) {
  p.pairs = 0;
  store_whole_bytes(p);
  std::uint32_t stored = static_cast<std::uint32_t>(p.out - p.buf);
  std::uint32_t full = (stored * 8 + p.nbits) / 16 * 2;  // bytes of complete words
  if (static_cast<std::uint64_t>(p.written) + full >= *p.limit) {
    std::uint32_t count = stored;
    if (p.nbits != 0) p.buf[count++] = static_cast<std::uint8_t>(p.acc);
    return hand_over(p, count, full);
  }
  if (full >= p.threshold) return hand_over(p, full, full);
  return false;
}

void hand_over_rest(BitPacker& p) {
  if (p.stopped || pack_queue(p)) return;
  store_whole_bytes(p);
  std::uint32_t count = static_cast<std::uint32_t>(p.out - p.buf);
  if (p.nbits != 0) p.buf[count++] = static_cast<std::uint8_t>(p.acc);
  if (count != 0) (void)p.output(p.context, p.buf, count, p.represented);
  p.written += count;
}

void init_block_encoder(BlockEncoder& e, std::uint8_t* tokens) {
  std::memset(e.freq_main, 0, sizeof e.freq_main);
  std::memset(e.freq_len, 0, sizeof e.freq_len);
  e.tokens = tokens;
  e.tok_next = tokens;
  e.flag_byte = tokens;
  e.tok_count = 0;
  e.first_block = true;
}

void sort_by_length(const std::uint8_t* lengths, unsigned n, std::uint16_t* order) {
  // Counting sort: bucket of length L starts after all longer lengths; zero
  // lengths go last because 0 is the smallest value.
  unsigned start[256] = {};
  unsigned longest = 0;
  for (unsigned s = 0; s < n; ++s) {
    ++start[lengths[s]];
    if (lengths[s] > longest) longest = lengths[s];
  }
  unsigned pos = 0;
  for (int len = static_cast<int>(longest); len >= 0; --len) {
    unsigned c = start[len];
    start[len] = pos;
    pos += c;
  }
  for (unsigned s = 0; s < n; ++s) order[start[lengths[s]]++] = static_cast<std::uint16_t>(s);
}

void build_code(unsigned n, const std::uint16_t* freq, std::uint8_t* lengths,
                std::uint16_t* codes) {
  // 1. Symbols by frequency ascending, equal frequencies by symbol ascending:
  // the unused ones first in symbol order, then the used ones by a stable
  // two-pass bucket sort over the low and the high byte of their counts.
  std::uint16_t order[FORMAT_MAIN_SYMBOLS];
  std::uint16_t used[FORMAT_MAIN_SYMBOLS];
  unsigned used_count = 0;
  unsigned first_used = 0;
  unsigned low_count[256] = {};
  unsigned high_count[256] = {};
  for (unsigned s = 0; s < n; ++s) {
    if (freq[s] == 0) {
      order[first_used++] = static_cast<std::uint16_t>(s);
    } else {
      used[used_count++] = static_cast<std::uint16_t>(s);
      ++low_count[freq[s] & 0xFF];
      ++high_count[freq[s] >> 8];
    }
  }
  unsigned low_start = 0, high_start = first_used;
  for (unsigned b = 0; b < 256; ++b) {
    unsigned l = low_count[b], h = high_count[b];
    low_count[b] = low_start;
    high_count[b] = high_start;
    low_start += l;
    high_start += h;
  }
  std::uint16_t by_low[FORMAT_MAIN_SYMBOLS];
  for (unsigned i = 0; i < used_count; ++i) by_low[low_count[freq[used[i]] & 0xFF]++] = used[i];
  for (unsigned i = 0; i < used_count; ++i) order[high_count[freq[by_low[i]] >> 8]++] = by_low[i];
  // 2. Leaves: the used symbols, or the last two of the order.
  unsigned m = n - first_used;
  if (m < 2) m = 2;
  const std::uint16_t* leaf = order + (n - m);

  // 3. Two-queue tree: nodes 0..m-1 are leaves, m.. internal nodes in the
  // order they are made; on equal weights the leaf is removed first.
  std::uint32_t weight[2 * FORMAT_MAIN_SYMBOLS];
  std::uint16_t parent[2 * FORMAT_MAIN_SYMBOLS];
  for (unsigned i = 0; i < m; ++i) weight[i] = freq[leaf[i]];
  unsigned next_leaf = 0, next_inner = m, made = m;
  auto take = [&]() -> unsigned {
    if (next_leaf < m && (next_inner >= made || weight[next_leaf] <= weight[next_inner]))
      return next_leaf++;
    return next_inner++;
  };
  for (unsigned k = 0; k + 1 < m; ++k) {
    unsigned a = take();
    unsigned b = take();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<std::uint16_t>(made);
    ++made;
  }
  // 4. Depths (parents are made after their children).
  std::uint8_t depth[2 * FORMAT_MAIN_SYMBOLS];
  unsigned root = made - 1;
  depth[root] = 0;
  for (unsigned i = root; i-- > 0;) {
    unsigned d = depth[parent[i]] + 1u;
    depth[i] = static_cast<std::uint8_t>(d > 255 ? 255 : d);
  }
  int count[FORMAT_MAX_CODE_BITS + 2] = {};
  for (unsigned i = 0; i < m; ++i) ++count[std::min<unsigned>(depth[i], FORMAT_MAX_CODE_BITS)];
  // 5. Limit to 16 bits.
  std::uint32_t sum = 0;
  for (unsigned d = 1; d <= FORMAT_MAX_CODE_BITS; ++d)
    sum += static_cast<std::uint32_t>(count[d]) << (FORMAT_MAX_CODE_BITS - d);
  if (sum > 65536) {
    std::uint32_t excess = sum - 65536;
    count[FORMAT_MAX_CODE_BITS] -= static_cast<int>(excess);
    for (std::uint32_t r = 0; r < excess; ++r) {
      for (unsigned d = FORMAT_MAX_CODE_BITS - 1; d > 0; --d) {
        if (count[d] != 0) {
          --count[d];
          count[d + 1] += 2;
          break;
        }
      }
    }
  }
  // 6. Lengths: the most frequent leaves (from the end of the order) first.
  std::memset(lengths, 0, n);
  unsigned d = 1;
  for (unsigned i = m; i-- > 0;) {
    while (count[d] == 0) ++d;
    lengths[leaf[i]] = static_cast<std::uint8_t>(d);
    --count[d];
  }
  // 7. Canonical codes: length ascending, within a length symbol descending.
  unsigned per_length[FORMAT_MAX_CODE_BITS + 1] = {};
  for (unsigned s = 0; s < n; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  std::uint32_t next[FORMAT_MAX_CODE_BITS + 1] = {};
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= FORMAT_MAX_CODE_BITS; ++len) {
    code = (code + per_length[len - 1]) << 1;
    next[len] = code;
  }
  for (unsigned s = n; s-- > 0;) {
    unsigned len = lengths[s];
    codes[s] = len == 0 ? 0 : reverse_bits(static_cast<std::uint16_t>(next[len]++), len);
  }
}

bool write_code_lengths(BitPacker& p, unsigned n, const std::uint8_t* lengths) {
  unsigned used = n;
  while (used > 0 && lengths[used - 1] == 0) --used;
  unsigned trailing = n - used;

  // Code-length items: symbol and extra field.
  std::uint8_t item_sym[FORMAT_MAIN_SYMBOLS + 1];
  std::uint16_t item_extra[FORMAT_MAIN_SYMBOLS + 1];
  unsigned items = 0;
  std::uint16_t cl_freq[FORMAT_CL_SYMBOLS] = {};
  auto add = [&](unsigned sym, unsigned extra) {
    item_sym[items] = static_cast<std::uint8_t>(sym);
    item_extra[items] = static_cast<std::uint16_t>(extra);
    ++items;
    ++cl_freq[sym];
  };
  for (unsigned i = 0; i < used;) {
    if (lengths[i] != 0) {
      add(lengths[i] + 2u, 0);
      ++i;
      continue;
    }
    unsigned run = 0;
    while (i + run < used && lengths[i + run] == 0) ++run;
    i += run;
    if (run <= 2) {
      for (unsigned r = 0; r < run; ++r) add(0, 0);
    } else if (run <= 18) {
      add(1, run - 3);
    } else if (run == 19) {
      add(0, 0);
      add(1, 15);
    } else {
      add(2, run - 20);
    }
  }

  std::uint8_t cl_len[FORMAT_CL_SYMBOLS];
  std::uint16_t cl_code[FORMAT_CL_SYMBOLS];
  build_code(FORMAT_CL_SYMBOLS, cl_freq, cl_len, cl_code);
  unsigned cl_used = FORMAT_CL_SYMBOLS;
  while (cl_used > 0 && cl_len[cl_used - 1] == 0) --cl_used;
  put_bits(p, 5, FORMAT_CL_SYMBOLS - cl_used);
  for (unsigned s = 0; s < cl_used; ++s) {
    unsigned len = cl_len[s];
    if (len <= 6)
      put_bits(p, 3, len);
    else
      put_bits(p, len - 3, (1u << (len - 4)) - 1);  // 7, then ones, then a zero
  }
  put_bits(p, 9, trailing);
  if (pack_queue(p)) return true;

  for (unsigned i = 0; i < items; ++i) {
    if (p.pairs >= QUEUE_PACK_PAIRS && pack_queue(p)) return true;
    unsigned sym = item_sym[i];
    put_bits(p, cl_len[sym], cl_code[sym]);
    if (sym == 1)
      put_bits(p, 4, item_extra[i]);
    else if (sym == 2)
      put_bits(p, 9, item_extra[i]);
  }
  return false;
}

bool close_block(BlockEncoder& e) {
  BitPacker& p = e.packer;
  if (!e.first_block) put_bits(p, 1, 0);  // another block follows
  e.first_block = false;
  add_match(e, 3, FORMAT_END_OF_BLOCK_D);

  build_code(FORMAT_MAIN_SYMBOLS, e.freq_main, e.len_main, e.code_main);
  build_code(FORMAT_LENGTH_SYMBOLS, e.freq_len, e.len_len, e.code_len);
  std::memset(e.freq_main, 0, sizeof e.freq_main);
  std::memset(e.freq_len, 0, sizeof e.freq_len);
  if (write_code_lengths(p, FORMAT_MAIN_SYMBOLS, e.len_main)) return true;
  if (write_code_lengths(p, FORMAT_LENGTH_SYMBOLS, e.len_len)) return true;
  if (pack_queue(p)) return true;

  // Hot loop on local copies of the packer state (stores of output bytes
  // could alias the packer's fields); each symbol's code and length in one.
  std::uint32_t main_entry[FORMAT_MAIN_SYMBOLS];
  std::uint32_t len_entry[256] = {};  // looked up with a literal's byte too
  for (unsigned s = 0; s < FORMAT_MAIN_SYMBOLS; ++s)
    main_entry[s] = e.code_main[s] | (static_cast<std::uint32_t>(e.len_main[s]) << 16);
  for (unsigned s = 0; s < FORMAT_LENGTH_SYMBOLS; ++s)
    len_entry[s] = e.code_len[s] | (static_cast<std::uint32_t>(e.len_len[s]) << 16);
  std::uint64_t acc = p.acc;
  unsigned nbits = p.nbits;
  unsigned pairs = p.pairs;
  std::uint8_t* out = p.out;
  std::uint32_t represented = p.represented;
  // Bits are added with fewer than 8 waiting, then all whole bytes are
  // stored at once (8 bytes are written; the buffer has room for them): no
  // branch to mispredict, and up to 56 bits between two stores.
  auto flush = [&] {
    std::memcpy(out, &acc, 8);  // little-endian host
    out += nbits >> 3;
    acc >>= nbits & 56u;
    nbits &= 7u;
  };
  auto add = [&](unsigned n, std::uint32_t v) {
    acc |= static_cast<std::uint64_t>(v) << nbits;
    nbits += n;
  };
  auto put = [&](unsigned n, std::uint32_t v) {
    add(n, v);
    ++pairs;
    flush();
  };
  flush();
  auto save = [&] {
    p.acc = acc;
    p.nbits = nbits;
    p.pairs = pairs;
    p.out = out;
    p.represented = represented;
  };

  const std::uint8_t* t = e.tokens;
  for (;;) {
    unsigned flags = *t++;
    if (flags == 0 && pairs + 8 <= QUEUE_PACK_PAIRS) {
      // Eight literals and no packing among them (the test before each
      // token would see fewer than 100 pairs); two codes fit the
      // accumulator between stores.
      for (unsigned i = 0; i < 8; i += 2) {
        std::uint32_t a = main_entry[t[i]];
        std::uint32_t b = main_entry[t[i + 1]];
        add(a >> 16, a & 0xFFFFu);
        add(b >> 16, b & 0xFFFFu);
        flush();
      }
      t += 8;
      pairs += 8;
      represented += 8;
      continue;
    }
    // Before the last token of a group at most 7 * 3 pairs are added: with
    // few enough pairs queued no test inside the group can see 100.
    bool no_pack = pairs + 7 * 3 < QUEUE_PACK_PAIRS;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (!no_pack && pairs >= QUEUE_PACK_PAIRS) {
        save();
        if (pack_queue(p)) return true;
        acc = p.acc;
        nbits = p.nbits;  // below 8: packing stores the whole bytes
        pairs = p.pairs;
        out = p.out;
      }
      // Both readings of the token are worked out and one is chosen, so
      // that no branch depends on its kind. A literal is followed by at
      // least the marker's 3 bytes, so t[1] and t[2] lie in the buffer.
      const bool is_match = ((flags >> bit) & 1u) != 0;
      const unsigned length = t[0] + 3u;
      const unsigned d = t[1] | (static_cast<unsigned>(t[2]) << 8);
      const unsigned cls = static_cast<unsigned>(std::bit_width(d));
      if (is_match && d == FORMAT_END_OF_BLOCK_D) {
        std::uint32_t entry = main_entry[FORMAT_END_OF_BLOCK_SYMBOL];
        put(entry >> 16, entry & 0xFFFFu);
        put(14, FORMAT_END_OF_BLOCK_FIELD);
        save();
        e.tok_next = e.tokens;
        e.flag_byte = e.tokens;
        e.tok_count = 0;
        return false;
      }
      const std::uint32_t class_entry = main_entry[256 + (cls & 15)];  // a literal's d may be 65535
      const unsigned extra_bits = cls >= 2 ? cls - 1 : 0;
      const std::uint32_t literal_entry = main_entry[t[0]];
      const std::uint32_t length_entry = len_entry[t[0]];
      // Class code and extra bits: at most 16 + 14 bits in one field.
      const std::uint32_t match_first =
          (class_entry & 0xFFFFu) | ((d & ((1u << extra_bits) - 1)) << (class_entry >> 16));
      // Selections by mask: the compiler would turn ?: back into a branch.
      const std::uint32_t m = 0u - static_cast<std::uint32_t>(is_match);
      const std::uint32_t first = (match_first & m) | (literal_entry & 0xFFFFu & ~m);
      const unsigned first_bits =
          (((class_entry >> 16) + extra_bits) & m) | ((literal_entry >> 16) & ~m);
      // At most 7 + 30 + 16 bits before the store.
      add(first_bits, first);
      add((length_entry >> 16) & m, length_entry & 0xFFFFu & m);
      flush();
      pairs += 1 + ((1u + (extra_bits != 0 ? 1u : 0u)) & m);
      represented += ((length - 1u) & m) + 1u;
      t += 1 + (2 & m);
    }
  }
}

}  // namespace zok
