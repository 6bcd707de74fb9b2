/*
 * Drives the codec engines over byte vectors through recording callbacks, and separately reads and
 * writes compressed streams bit by bit without calling the codec. The callback-based runners give
 * both callbacks one Feed, which holds the read position and points at the EngineRun that collects
 * output and call counts. On the reading side, parse_stream takes two tables per block through
 * parse_table, builds a Decoder from each, and then turns symbols into tokens until the end
 * marker. BitWriter and write_table produce the same table format by hand, so canonical_codes and
 * Decoder must number codes alike.
 */
#include "tests/zok/codec/codec_test_util.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "zok/codec/codec_stream.h"
#include "zok/codec/compressor.h"
#include "zok/codec/decompressor.h"
#include "zok/codec/split_search.h"

namespace zok_test {
namespace {

// Context for one engine run. It borrows input and run, so both must outlive the engine call. The
// runners fill the first five members by position, so their order matters.
struct Feed {
  const Bytes* input;
  std::size_t at = 0;
  std::size_t piece;
  int stop_after;
  EngineRun* run;
  bool ended = false;
};

// A return of 0 tells the engine that the input has ended. The first 0 sets ended, and a later
// call only raises calls_after_end, which lets tests demand that the engine stops asking.
std::int32_t feed_input(void* context, std::uint8_t* buffer, std::uint32_t capacity) {
  Feed* f = static_cast<Feed*>(context);
  f->run->input_calls++;
  f->run->rooms.push_back(capacity);
  if (f->ended) {
    f->run->calls_after_end++;
    return 0;
  }
  // With room for 4096, a piece of 1000 and 300 bytes left, this hands over 300. A piece of 0
  // would end the input at once.
  std::size_t n = std::min<std::size_t>({capacity, f->piece, f->input->size() - f->at});
  if (n == 0) f->ended = true;
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (n > 0) std::memcpy(buffer, f->input->data() + f->at, n);
  f->at += n;
  f->run->input_taken = f->at;
  return static_cast<std::int32_t>(n);
}

// The hand-over is recorded before the stop test, so stop_after 0 stops at the first call and 1 at
// the second. A negative value never stops.
int take_output(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t represented) {
  Feed* f = static_cast<Feed*>(context);
  f->run->output.insert(f->run->output.end(), buffer, buffer + count);
  f->run->hand_overs.push_back(HandOver{count, represented});
  return f->stop_after >= 0 && static_cast<int>(f->run->hand_overs.size()) > f->stop_after ? 1 : 0;
}

// Takes bits from the lowest bit of each byte upwards. Past the end it yields zeros and sets
// past_end for good, so callers test the flag after a read instead of handling a failure in each
// one.
struct BitReader {
  const Bytes& s;
  std::size_t pos = 0;
  bool past_end = false;
  unsigned bit() {
    if (pos >= s.size() * 8) {
      past_end = true;
      ++pos;
      return 0;
    }
    unsigned b = (s[pos / 8] >> (pos % 8)) & 1u;
    ++pos;
    return b;
  }
  // The first bit read becomes the lowest: bits 1, 0, 1 give 5. A width of 0 reads nothing and
  // gives 0.
  unsigned field(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) v |= bit() << i;
    return v;
  }
};

struct Decoder {
  std::vector<unsigned> first_code, count;  // per length
  std::vector<std::vector<unsigned>> symbols;  // per length, canonical order
  // Accepts only a complete code. Each length l adds 2^(16-l), and the sum must be exactly 65536:
  // lengths 1, 2, 2 give 32768 + 16384 + 16384. A lone symbol of length 1 reaches only half and is
  // refused.
  bool build(const std::vector<unsigned>& lengths) {
    first_code.assign(17, 0);
    count.assign(17, 0);
    symbols.assign(17, {});
    unsigned long sum = 0;
    for (unsigned l : lengths)
      if (l >= 1 && l <= 16) {
        ++count[l];
        sum += 1ul << (16 - l);
      }
    if (sum != 65536) return false;
    // Symbols are gathered from the highest down, so within one length the highest symbol owns the
    // lowest code. canonical_codes numbers them in the same order.
    for (unsigned l = 1; l <= 16; ++l)
      for (unsigned s = static_cast<unsigned>(lengths.size()); s-- > 0;)
        if (lengths[s] == l) symbols[l].push_back(s);
    unsigned code = 0;
    for (unsigned l = 1; l <= 16; ++l) {
      // For lengths 1, 2, 2 the first codes are 0 at length 1 and binary 10 at length 2.
      code = (code + count[l - 1]) << 1;
      first_code[l] = code;
    }
    return true;
  }
  int decode(BitReader& r) const {
    unsigned code = 0;
    for (unsigned l = 1; l <= 16; ++l) {
      code = (code << 1) | r.bit();
      // The subtraction is unsigned, so a code below first_code wraps to a huge value and fails
      // the same comparison that rejects one too high.
      if (code - first_code[l] < count[l]) return static_cast<int>(symbols[l][code - first_code[l]]);
    }
    return -1;
  }
};

// Reads a table of n code lengths and leaves the reader on the bit after it. The lengths are
// themselves coded with a 19-symbol code whose own lengths come first.
bool parse_table(BitReader& r, unsigned n, ParsedTable& t, std::string& error) {
  // Counts the unused symbols at the top of the code-length code. A value of 5 means lengths
  // follow for symbols 0 to 13 only.
  unsigned t19 = std::min(r.field(5), 19u);
  t.cl_lengths.assign(19, 0);
  for (unsigned s = 0; s + t19 < 19; ++s) {
    unsigned v = r.field(3);
    // A 7 is extended in unary: each 1 bit adds one and a 0 ends it, so 7 followed by 1, 1, 0
    // means 9. The zeros read past the end also stop this loop.
    if (v == 7)
      while (r.bit() == 1) ++v;
    t.cl_lengths[s] = v > 16 ? 0 : v;
  }
  Decoder cl;
  if (!cl.build(t.cl_lengths)) {
    error = "incomplete code-length code";
    return false;
  }
  // Nine bits can hold up to 511, more than either table has, and without the clamp n - trailing
  // would wrap.
  t.trailing = std::min(r.field(9), n);
  t.lengths.assign(n, 0);
  for (unsigned i = 0; i < n - t.trailing;) {
    int sym = cl.decode(r);
    if (sym < 0 || r.past_end) {
      error = "bad code-length symbol";
      return false;
    }
    ClItem item{static_cast<unsigned>(sym), 0};
    // Symbols 3 to 18 stand for lengths 1 to 16, and 0 is a single zero. Symbol 1 is a run of 3 to
    // 18 zeros with 4 extra bits, symbol 2 a run of 20 to 531 with 9.
    if (sym >= 3) {
      t.lengths[i++] = static_cast<unsigned>(sym) - 2;
    } else if (sym == 0) {
      ++i;
    } else {
      item.extra = r.field(sym == 1 ? 4 : 9);
      unsigned run = item.extra + (sym == 1 ? 3 : 20);
      if (i + run > n) {
        error = "zero run past the table";
        return false;
      }
      i += run;
    }
    // The raw extra bits are kept so that tests can check how the zeros were split into runs, not
    // just the resulting lengths.
    t.items.push_back(item);
  }
  return true;
}

// A mixing generator: different seeds give unrelated sequences.
std::uint32_t lcg(std::uint32_t& s) {
  s += 0x9E3779B9u;
  std::uint32_t z = s;
  z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
  z = (z ^ (z >> 13)) * 0xC2B2AE35u;
  return z ^ (z >> 16);
}

}  // namespace

EngineRun run_compressor(const Bytes& input, int method, std::uint32_t limit, std::size_t piece,
                         int stop_after) {
  EngineRun run;
  Feed f{&input, 0, piece, stop_after, &run};
  std::uint32_t lim = limit;
  run.result = zok::compress_stream(feed_input, take_output, &f, method, &lim);
  return run;
}

// The search reads the whole buffer directly, while compress_split receives the same bytes again
// through feed_input. Both must come from the same input, and the search object is freed only
// after compression.
EngineRun run_split_compressor(const Bytes& input, int method, std::uint32_t part_bytes,
                               unsigned threads, std::uint32_t limit, std::size_t piece,
                               int stop_after) {
  EngineRun run;
  zok::SplitSearch* s = zok::split_search(method, input.data(),
                                          static_cast<std::uint32_t>(input.size()), part_bytes);
  if (s == nullptr) {
    run.result = 99;
    return run;
  }
  zok::run_split_search(s, threads);
  Feed f{&input, 0, piece, stop_after, &run};
  std::uint32_t lim = limit;
  run.result = zok::compress_split(s, feed_input, take_output, &f, &lim);
  zok::free_split_search(s);
  return run;
}

EngineRun run_stream_split(const Bytes& input, int method, std::uint32_t part_bytes,
                           unsigned threads, std::uint32_t limit, std::size_t piece,
                           int stop_after) {
  EngineRun run;
  Feed f{&input, 0, piece, stop_after, &run};
  std::uint32_t lim = limit;
  run.result = zok::compress_stream_split(feed_input, take_output, &f, method, &lim, threads, part_bytes);
  return run;
}

EngineRun run_decompressor(const Bytes& input, std::size_t piece, int stop_after) {
  EngineRun run;
  Feed f{&input, 0, piece, stop_after, &run};
  run.result = zok::decompress_stream(feed_input, take_output, &f);
  return run;
}

// While input is wanted, count is the room in buffer. When output is ready, it is the number of
// bytes waiting there. Each codec_step call refreshes both.
Bytes run_stream(bool compress, int method, const Bytes& input, const std::vector<std::size_t>& pieces,
                 std::uint16_t* state_ret, std::uint32_t limit) {
  Bytes out;
  std::uint8_t* buffer = nullptr;
  std::uint32_t count = 0;
  std::uint32_t lim = limit;
  zok::CodecStream* s = compress ? zok::open_compressor(method, &buffer, &count, &lim)
                                 : zok::open_decompressor(method, &buffer, &count);
  if (s == nullptr) {
    *state_ret = 99;
    return out;
  }
  std::size_t at = 0, turn = 0;
  std::uint16_t state = s->state;
  while (state == zok::CODEC_NEED_INPUT || state == zok::CODEC_OUTPUT_READY) {
    std::uint32_t given = 0;
    if (state == zok::CODEC_NEED_INPUT) {
      std::size_t want = pieces.empty() ? count : pieces[turn++ % pieces.size()];
      // A zero entry is raised to one byte, because giving 0 bytes is how the end of the input is
      // signalled.
      if (want == 0) want = 1;
      std::size_t n = std::min<std::size_t>({want, count, input.size() - at});
      if (n > 0) std::memcpy(buffer, input.data() + at, n);
      at += n;
      given = static_cast<std::uint32_t>(n);
    } else {
      out.insert(out.end(), buffer, buffer + count);
    }
    state = zok::codec_step(s, &buffer, &count, given);
  }
  *state_ret = state;
  zok::close_codec(s);
  return out;
}

// Each token ends with a space, so exact comparisons need the trailing one and a searched "L(33) "
// cannot match part of another token.
std::string describe(const std::vector<Token>& tokens) {
  std::ostringstream o;
  for (const Token& t : tokens) {
    if (t.match)
      o << "M(" << t.length << "," << t.d << ") ";
    else
      o << "L(" << t.literal << ") ";
  }
  return o.str();
}

std::vector<Token> ParsedStream::tokens() const {
  std::vector<Token> all;
  for (const ParsedBlock& b : blocks) all.insert(all.end(), b.tokens.begin(), b.tokens.end());
  return all;
}

// The 256 zeros in front let early matches reach before the first byte, and they are cut off at
// the end.
Bytes ParsedStream::decode() const {
  Bytes out(256, 0);
  for (const Token& t : tokens()) {
    if (!t.match) {
      out.push_back(static_cast<std::uint8_t>(t.literal));
    } else {
      // The distance is d + 1, so d 0 repeats the previous byte. Copying byte by byte lets a match
      // read its own output: L(97) and M(3,0) give four of them.
      for (unsigned i = 0; i < t.length; ++i) out.push_back(out[out.size() - t.d - 1]);
    }
  }
  return Bytes(out.begin() + 256, out.end());
}

// On an error ok stays false and blocks holds only the finished blocks, while token_ends may
// already include tokens of the broken one. The first bit is skipped unchecked.
ParsedStream parse_stream(const Bytes& stream) {
  ParsedStream p;
  BitReader r{stream};
  r.bit();
  std::size_t produced = 0;
  for (;;) {
    ParsedBlock b;
    // The main table has 256 literals and 16 distance classes. The length table has 254 symbols
    // for match lengths 3 to 256.
    if (!parse_table(r, 272, b.main, p.error) || !parse_table(r, 254, b.len, p.error)) return p;
    Decoder main, len;
    if (!main.build(b.main.lengths) || !len.build(b.len.lengths)) {
      p.error = "incomplete code";
      return p;
    }
    for (;;) {
      int sym = main.decode(r);
      if (sym < 0 || r.past_end) {
        p.error = "bad main symbol";
        return p;
      }
      if (sym < 256) {
        b.tokens.push_back(lit(static_cast<unsigned>(sym)));
        ++produced;
        p.token_ends.emplace_back(r.pos, produced);
        continue;
      }
      unsigned j = static_cast<unsigned>(sym) - 256;
      unsigned d = j;
      // Classes 0 and 1 are the distance itself. Class j above that starts at 2^(j-1) and adds j-1
      // bits, so class 4 with extra 5 gives 8 + 5 = 13.
      if (j >= 2) {
        unsigned e = r.field(j - 1);
        // Only class 15 reads 14 bits, so only it can yield this all-ones value, which ends the
        // block and leaves 32766 as the largest d.
        if (e == 0x3FFF) break;
        d = (1u << (j - 1)) + e;
      }
      int k = len.decode(r);
      if (k < 0 || r.past_end) {
        p.error = "bad length symbol";
        return p;
      }
      // With nothing produced yet, d may be at most 255, the oldest preset byte.
      if (d + 1 > produced + 256) {
        p.error = "match before the preset";
        return p;
      }
      b.tokens.push_back(mat(static_cast<unsigned>(k) + 3, d));
      produced += static_cast<unsigned>(k) + 3;
      p.token_ends.emplace_back(r.pos, produced);
    }
    p.blocks.push_back(b);
    unsigned end = r.bit();
    // A missing flag reads as 0, which would otherwise pass for another block following.
    if (r.past_end) {
      p.error = "no end flag";
      return p;
    }
    if (end == 1) break;
  }
  p.bits = r.pos;
  p.ok = true;
  return p;
}

std::vector<unsigned> canonical_codes(const std::vector<unsigned>& lengths) {
  std::vector<unsigned> count(17, 0), next(17, 0), codes(lengths.size(), 0);
  for (unsigned l : lengths)
    if (l <= 16) ++count[l];
  // Unused symbols have length 0 and must not shift the first code.
  count[0] = 0;
  unsigned code = 0;
  for (unsigned l = 1; l <= 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  // Lengths 1, 2, 2 give symbol 0 the code 0, symbol 2 binary 10 and symbol 1 binary 11.
  for (std::size_t s = lengths.size(); s-- > 0;)
    if (lengths[s] != 0 && lengths[s] <= 16) codes[s] = next[lengths[s]]++;
  return codes;
}

void BitWriter::field(unsigned n, unsigned value) {
  for (unsigned i = 0; i < n; ++i) {
    // A zero byte is added just before its first bit is written, so back() is valid and unused top
    // bits stay 0.
    if (nbits % 8 == 0) bytes.push_back(0);
    bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1u) << (nbits % 8)));
    ++nbits;
  }
}

// The top bit goes first because a decoder lengthens the code one bit at a time.
void BitWriter::code(unsigned length, unsigned code_msb) {
  for (unsigned i = length; i-- > 0;) field(1, (code_msb >> i) & 1u);
}

// Each symbol needed must have a nonzero length in cl_lengths, since put() writes no bits for one
// without a code.
void write_table(BitWriter& w, const std::vector<unsigned>& cl_lengths,
                 const std::vector<unsigned>& lengths) {
  unsigned used = 19;
  while (used > 0 && cl_lengths[used - 1] == 0) --used;
  w.field(5, 19 - used);
  for (unsigned s = 0; s < used; ++s) {
    unsigned l = cl_lengths[s];
    if (l <= 6) {
      w.field(3, l);
    } else {
      w.field(3, 7);
      for (unsigned i = 7; i < l; ++i) w.field(1, 1);
      w.field(1, 0);
    }
  }
  std::size_t n = lengths.size(), end = n;
  while (end > 0 && lengths[end - 1] == 0) --end;
  w.field(9, static_cast<unsigned>(n - end));
  std::vector<unsigned> codes = canonical_codes(cl_lengths);
  auto put = [&](unsigned sym) { w.code(cl_lengths[sym], codes[sym]); };
  for (std::size_t i = 0; i < end;) {
    if (lengths[i] != 0) {
      put(lengths[i] + 2);
      ++i;
      continue;
    }
    std::size_t run = 0;
    while (i + run < end && lengths[i + run] == 0) ++run;
    i += run;
    while (run > 0) {
      // A run of 19 fits neither kind of item and becomes 18 plus a single zero. A run of 533
      // becomes 531 and two singles.
      if (run >= 20) {
        std::size_t r = std::min<std::size_t>(run, 531);
        put(2);
        w.field(9, static_cast<unsigned>(r - 20));
        run -= r;
      } else if (run >= 3) {
        std::size_t r = std::min<std::size_t>(run, 18);
        put(1);
        w.field(4, static_cast<unsigned>(r - 3));
        run -= r;
      } else {
        put(0);
        --run;
      }
    }
  }
}

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(lcg(seed));
  return b;
}

Bytes text_bytes(std::size_t n, std::uint32_t seed) {
  static const char* words[] = {"the ", "archive ", "member ", "block ", "is ", "written ", "and ",
                                "read ", "again ", "with ", "its ", "sum, ", "compressed ", "data\n",
                                "of ", "a ", "file. ", "Every ", "window ", "byte "};
  Bytes b;
  while (b.size() < n) {
    const char* w = words[lcg(seed) % 20];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

Bytes binary_bytes(std::size_t n, std::uint32_t seed) {
  Bytes b;
  std::uint32_t counter = 0;
  while (b.size() < n) {
    // Braced initialisers are evaluated left to right, so the third value sees the counter already
    // raised: the first record holds 0 and then 0x1000 + 7.
    std::uint32_t rec[4] = {counter++, lcg(seed) & 0xFF, 0x1000u + (counter * 7) % 300, lcg(seed)};
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(rec);
    b.insert(b.end(), p, p + sizeof rec);
  }
  b.resize(n);
  return b;
}

Bytes from_string(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace zok_test
