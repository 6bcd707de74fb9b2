#include "zok/codec/decompressor.h"

#include <gtest/gtest.h>

#include <random>

#include "dos/memory.h"
#include "zok/codec/block_encoder.h"
#include "tests/zok/codec/codec_test_util.h"

using namespace zok_test;

namespace {

const Bytes EMPTY_STREAM = {0x1E, 0x90, 0x00, 0xA8, 0x8F, 0x07, 0x24, 0x00, 0x44, 0xC7, 0xFF, 0x1F};

// Lengths of a table where `used` symbols get the listed lengths.
std::vector<unsigned> table(unsigned n, std::initializer_list<std::pair<unsigned, unsigned>> used) {
  std::vector<unsigned> t(n, 0);
  for (auto [s, l] : used) t[s] = l;
  return t;
}

// A hand-made one-block stream: tables, then the items written by `items`.
template <typename Items>
Bytes make_stream(const std::vector<unsigned>& cl, const std::vector<unsigned>& main_len,
                  const std::vector<unsigned>& len_len, Items items, unsigned leading = 0) {
  BitWriter w;
  w.field(1, leading);
  write_table(w, cl, main_len);
  write_table(w, cl, len_len);
  items(w, canonical_codes(main_len), canonical_codes(len_len));
  w.field(1, 1);
  return w.bytes;
}

// The code-length code of the empty stream: symbols 2 and 3 of length 1.
const std::vector<unsigned> CL_SMALL = [] {
  std::vector<unsigned> cl(19, 0);
  cl[2] = cl[3] = 1;
  return cl;
}();

TEST(Decompressor, EmptyStreamGivesNoOutputCall) {
  EngineRun run = run_decompressor(EMPTY_STREAM);
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(run.hand_overs.empty());
}

TEST(Decompressor, LeadingBitValueAndTrailingBytesAreIgnored) {
  Bytes one = EMPTY_STREAM;
  one[0] |= 1;
  EXPECT_EQ(run_decompressor(one).result, 0);
  Bytes in = text_bytes(5000, 3);
  Bytes packed = run_compressor(in, 2).output;
  Bytes with_lead = packed;
  with_lead[0] |= 1;
  EXPECT_EQ(run_decompressor(with_lead).output, in);
  Bytes tail = packed;
  tail.back() |= 0x80;  // fill bits after the end flag... only if any are left
  for (int i = 0; i < 100; ++i) tail.push_back(static_cast<std::uint8_t>(i * 37));
  EngineRun run = run_decompressor(tail);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, in);
}

TEST(Decompressor, OutputComesInPiecesOf32768) {
  struct Case {
    std::size_t size;
    std::vector<std::uint32_t> pieces;
  } cases[] = {
      {33023, {33023}},
      {33024, {32768, 256}},
      {100000, {32768, 32768, 32768, 1696}},
  };
  for (const Case& c : cases) {
    Bytes in = text_bytes(c.size, 77);
    EngineRun run = run_decompressor(run_compressor(in, 3).output, 1000);
    std::vector<std::uint32_t> got;
    for (const HandOver& h : run.hand_overs) got.push_back(h.count);
    // The last piece holds what was still waiting at the end.
    ASSERT_EQ(got.size(), c.pieces.size()) << "size " << c.size;
    EXPECT_EQ(got, c.pieces) << "size " << c.size;
    EXPECT_EQ(run.output, in) << "size " << c.size;
  }
}

TEST(Decompressor, CodeLengthsSevenAndSixteenAndAZeroRunOfNineteen) {
  // Code-length code with lengths 1..15, 16, 16 (complete), so lengths 7 and
  // 16 are sent as 1110 and 111 + nine ones + 0.
  std::vector<unsigned> cl(19, 0);
  const unsigned order[] = {3, 2, 4, 0, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (unsigned i = 0; i < 17; ++i) cl[order[i]] = i < 16 ? i + 1 : 16;
  EXPECT_EQ(cl[6], 7u);
  EXPECT_EQ(cl[15], 16u);
  EXPECT_EQ(cl[16], 16u);
  // Main table: 'A' (65), 'U' (85), class 0 and the marker, all of length
  // 2; between 'A' and 'U' lies a zero run of 19 entries.
  std::vector<unsigned> main_len = table(272, {{65, 2}, {85, 2}, {256, 2}, {271, 2}});
  std::vector<unsigned> len_len = table(254, {{0, 1}, {253, 1}});
  Bytes s = make_stream(cl, main_len, len_len, [](BitWriter& w, auto mc, auto lc) {
    w.code(2, mc[65]);
    w.code(2, mc[85]);
    w.code(2, mc[256]);   // match D = 0
    w.code(1, lc[0]);     // length 3
    w.code(2, mc[271]);
    w.field(14, 0x3FFF);
  });
  EngineRun run = run_decompressor(s);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output, from_string("AUUUU"));
  ParsedStream p = parse_stream(s);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.blocks[0].main.lengths[66], 0u);
}

TEST(Decompressor, ClassFifteenWithOtherExtraIsAMatch) {
  // Literals 'x' until a class-15 distance reaches back, then a class-15
  // item whose extra field is 5 (not all ones): a match of 256 bytes.
  std::vector<unsigned> main_len = table(272, {{'x', 1}, {271, 1}});
  std::vector<unsigned> len_len = table(254, {{0, 1}, {253, 1}});
  const unsigned extra = 5;
  const unsigned d = 16384 + extra;
  Bytes s = make_stream(CL_SMALL, main_len, len_len, [&](BitWriter& w, auto mc, auto lc) {
    for (unsigned i = 0; i < d + 1 - 256; ++i) w.code(1, mc['x']);
    w.code(1, mc[271]);
    w.field(14, extra);   // not all ones: a match
    w.code(1, lc[253]);   // length 256
    w.code(1, mc[271]);
    w.field(14, 0x3FFF);
  });
  EngineRun run = run_decompressor(s);
  EXPECT_EQ(run.result, 0);
  // The source lies in the zero preset for its first 256 bytes.
  Bytes want(d + 1 - 256, 'x');
  want.insert(want.end(), 256, 0);
  EXPECT_EQ(run.output, want);
}

TEST(Decompressor, FarMatchRightAfterAShortCopy) {
  // A far match reads the history just behind the output position; the
  // copy before it must not have written past its end. Found on text with
  // method 3 (a 4-byte match at distance 32766 after a short match).
  for (std::size_t at : {40000u, 45000u, 52000u, 60000u, 70100u}) {
    for (unsigned first : {3u, 4u, 9u, 17u}) {
      Bytes in = random_bytes(at + 400, static_cast<std::uint32_t>(at + first));
      for (unsigned i = 0; i < first; ++i) in[at + i] = in[at - 100 + i];
      for (unsigned i = 0; i < 12; ++i) in[at + first + i] = in[at + first - 32766 + i];
      for (int method = 0; method <= 3; ++method) {
        Bytes packed = run_compressor(in, method).output;
        ParsedStream p = parse_stream(packed);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.decode(), in);
        EngineRun run = run_decompressor(packed);
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.output == in) << "at " << at << " first " << first << " method " << method;
      }
    }
  }
}

// Random streams written by hand: code lengths up to 16 in both alphabets
// (literals and matches behind tree codes, long length codes), runs of short
// literal codes (decoded two at a time), matches of every period and of
// every distance class, far ones whose source starts behind the window
// start or runs across it, several blocks and many 32768-byte frames. The
// engine, fed in pieces of every size, must give what the test's own
// reader gives.
TEST(Decompressor, RandomHandMadeStreamsDecodeAsTheReferenceReaderSays) {
  struct Case {
    const char* name;
    std::uint32_t seed;
    std::size_t size;      // output bytes, about
    unsigned literal_pct;  // share of literal items
    unsigned alphabet;     // literal values used
    bool deep;             // skewed counts: codes down to 16 bits
    std::size_t piece;     // input bytes per call
    char distances;        // 'm' mixed, 'f' far only, 'n' near only (< 64)
  } cases[] = {
      {"short literal codes", 1, 150000, 90, 4, false, 8192, 'm'},
      {"text-like", 2, 200000, 60, 60, false, 8192, 'm'},
      {"deep codes", 3, 200000, 50, 256, true, 8192, 'm'},
      {"deep codes, 1-byte pieces", 4, 60000, 50, 256, true, 1, 'm'},
      {"mostly matches, 7-byte pieces", 5, 300000, 10, 30, true, 7, 'm'},
      {"far matches only", 6, 250000, 20, 3, false, 8191, 'f'},
      {"near matches across the window start", 7, 400000, 5, 3, false, 8192, 'n'},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(c.seed);
    auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    BitWriter w;
    w.field(1, 0);
    std::size_t out = 0;
    unsigned blocks = 0;
    while (out < c.size) {
      // The block's items first, then codes that fit their counts.
      std::vector<Token> items;
      unsigned count = 200 + below(3000);
      for (unsigned i = 0; i < count; ++i) {
        if (below(100) < c.literal_pct) {
          items.push_back(lit(below(c.alphabet) * (256 / c.alphabet)));
          ++out;
          continue;
        }
        unsigned length = 3 + (below(4) == 0 || c.distances == 'n' ? below(254) : below(30));
        std::size_t reach = std::min<std::size_t>(out + 255, zok::FORMAT_MAX_DISTANCE);
        unsigned d;
        switch (c.distances == 'f' ? 0 : c.distances == 'n' ? 4 : below(4)) {
          case 0: d = static_cast<unsigned>(reach - below(static_cast<unsigned>(std::min<std::size_t>(reach, 300)) + 1)); break;
          case 1: d = below(20); break;
          case 2: d = below(1u << (1 + below(15))); break;
          case 3: d = below(static_cast<unsigned>(reach) + 1); break;
          default: d = below(64); break;
        }
        if (d > reach) d = static_cast<unsigned>(reach);
        items.push_back(mat(length, d));
        out += length;
      }
      std::uint16_t freq_main[zok::FORMAT_MAIN_SYMBOLS] = {};
      std::uint16_t freq_len[zok::FORMAT_LENGTH_SYMBOLS] = {};
      for (const Token& t : items) {
        if (!t.match) {
          ++freq_main[t.literal];
        } else {
          ++freq_main[256 + zok::distance_class(t.d)];
          ++freq_len[t.length - 3];
        }
      }
      ++freq_main[zok::FORMAT_END_OF_BLOCK_SYMBOL];
      ++freq_len[0];
      if (c.deep) {
        // A few symbols far more frequent than the rest push the others deep.
        for (unsigned i = 0; i < 3; ++i) {
          freq_main[below(zok::FORMAT_MAIN_SYMBOLS)] = 60000;
          freq_len[below(zok::FORMAT_LENGTH_SYMBOLS)] = 60000;
        }
      }
      std::uint8_t len_main[zok::FORMAT_MAIN_SYMBOLS], len_len[zok::FORMAT_LENGTH_SYMBOLS];
      std::uint16_t code_main[zok::FORMAT_MAIN_SYMBOLS], code_len[zok::FORMAT_LENGTH_SYMBOLS];
      zok::build_code(zok::FORMAT_MAIN_SYMBOLS, freq_main, len_main, code_main);
      zok::build_code(zok::FORMAT_LENGTH_SYMBOLS, freq_len, len_len, code_len);
      std::vector<unsigned> ml(len_main, len_main + zok::FORMAT_MAIN_SYMBOLS);
      std::vector<unsigned> ll(len_len, len_len + zok::FORMAT_LENGTH_SYMBOLS);
      std::vector<unsigned> cl(19, 5);  // complete: 13 codes of 4 bits, 6 of 5
      for (unsigned i = 0; i < 13; ++i) cl[i] = 4;
      if (blocks++ != 0) w.field(1, 0);
      write_table(w, cl, ml);
      write_table(w, cl, ll);
      std::vector<unsigned> mc = canonical_codes(ml), lc = canonical_codes(ll);
      for (const Token& t : items) {
        if (!t.match) {
          w.code(ml[t.literal], mc[t.literal]);
          continue;
        }
        unsigned cls = zok::distance_class(t.d);
        w.code(ml[256 + cls], mc[256 + cls]);
        if (cls >= 2) w.field(cls - 1, t.d & ((1u << (cls - 1)) - 1));
        w.code(ll[t.length - 3], lc[t.length - 3]);
      }
      w.code(ml[zok::FORMAT_END_OF_BLOCK_SYMBOL], mc[zok::FORMAT_END_OF_BLOCK_SYMBOL]);
      w.field(14, zok::FORMAT_END_OF_BLOCK_FIELD);
    }
    w.field(1, 1);
    ParsedStream p = parse_stream(w.bytes);
    ASSERT_TRUE(p.ok) << c.name << ": " << p.error;
    Bytes want = p.decode();
    EngineRun run = run_decompressor(w.bytes, c.piece);
    EXPECT_EQ(run.result, 0) << c.name;
    ASSERT_EQ(run.output.size(), want.size()) << c.name;
    EXPECT_TRUE(run.output == want) << c.name;
    // Cut short, the stream is broken, and what came out is a prefix.
    for (unsigned k = 1; k <= 40; ++k) {
      std::size_t at = w.bytes.size() * k / 41;
      Bytes cut(w.bytes.begin(), w.bytes.begin() + static_cast<long>(at));
      EngineRun part = run_decompressor(cut, c.piece);
      EXPECT_EQ(part.result, 2) << c.name << ", cut at " << at;
      ASSERT_LE(part.output.size(), want.size()) << c.name << ", cut at " << at;
      EXPECT_TRUE(std::equal(part.output.begin(), part.output.end(), want.begin()))
          << c.name << ", cut at " << at;
    }
  }
}

TEST(Decompressor, BrokenStreamsEndWithTwoAfterTheDecodedBytes) {
  std::vector<unsigned> main_len = table(272, {{'x', 1}, {271, 1}});
  std::vector<unsigned> len_len = table(254, {{0, 1}, {253, 1}});
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t decoded;  // bytes that must come first
  };
  Bytes incomplete_main = make_stream(CL_SMALL, table(272, {{'x', 1}}), len_len, [](BitWriter&, auto, auto) {});
  Bytes incomplete_cl = [&] {
    std::vector<unsigned> cl(19, 0);
    cl[2] = 1;
    cl[3] = 2;
    return make_stream(cl, main_len, len_len, [](BitWriter&, auto, auto) {});
  }();
  Bytes cl_too_long = [&] {
    std::vector<unsigned> cl(19, 0);
    cl[2] = 1;
    cl[3] = 17;  // above 16: unused, the code is incomplete
    return make_stream(cl, main_len, len_len, [](BitWriter&, auto, auto) {});
  }();
  Bytes run_past_table = [&] {
    BitWriter w;
    w.field(1, 0);
    w.field(5, 15);
    w.field(3, 0);
    w.field(3, 0);
    w.field(3, 1);
    w.field(3, 1);
    w.field(9, 0);
    w.code(1, 1);       // symbol 2: 20 + 511 zeros, far past 272 entries
    w.field(9, 511);
    w.field(16, 0);
    return w.bytes;
  }();
  Bytes before_preset = make_stream(CL_SMALL, table(272, {{'x', 1}, {271, 1}}), len_len,
                                    [](BitWriter& w, auto mc, auto lc) {
                                      for (int i = 0; i < 10; ++i) w.code(1, mc['x']);
                                      w.code(1, mc[271]);
                                      w.field(14, 400);  // D = 16784: far before the preset
                                      w.code(1, lc[0]);
                                      w.code(1, mc[271]);
                                      w.field(14, 0x3FFF);
                                    });
  Case cases[] = {
      {"incomplete main code", incomplete_main, 0},
      {"incomplete code-length code", incomplete_cl, 0},
      {"code length above 16", cl_too_long, 0},
      {"zero run past the table", run_past_table, 0},
      {"match before the preset", before_preset, 10},
      {"all ones", Bytes(64, 0xFF), 0},
      {"empty input", Bytes{}, 0},
  };
  for (const Case& c : cases) {
    EngineRun run = run_decompressor(c.stream);
    EXPECT_EQ(run.result, 2) << c.name;
    EXPECT_EQ(run.output, Bytes(c.decoded, 'x')) << c.name;
    EXPECT_EQ(dos::paragraphs_in_use(), 0u) << c.name;
  }
}

TEST(Decompressor, TruncatedAtEveryByte) {
  Bytes in = text_bytes(3000, 12);
  in.insert(in.end(), 500, 0);
  Bytes packed = run_compressor(in, 2).output;
  ParsedStream full = parse_stream(packed);
  ASSERT_TRUE(full.ok);
  for (std::size_t cut = 0; cut < packed.size(); ++cut) {
    Bytes part(packed.begin(), packed.begin() + static_cast<long>(cut));
    EngineRun run = run_decompressor(part, 1 + cut % 7);
    ASSERT_EQ(run.result, 2) << "cut " << cut;
    // Every item whose bits lie completely inside the cut comes out first.
    std::size_t complete = 0;
    for (auto [end_bit, produced] : full.token_ends)
      if (end_bit <= cut * 8) complete = produced;
    ASSERT_GE(run.output.size(), complete) << "cut " << cut;
    ASSERT_TRUE(std::equal(in.begin(), in.begin() + static_cast<long>(complete), run.output.begin()))
        << "cut " << cut;
  }
  // The cut right before the last byte loses only the end of the stream.
  Bytes part(packed.begin(), packed.end() - 1);
  EngineRun run = run_decompressor(part);
  EXPECT_EQ(run.result, 2);
  EXPECT_GE(run.output.size(), in.size() - 300);
}

TEST(Decompressor, GarbageNeverCrashes) {
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    Bytes g = random_bytes(1 + seed * 13 % 4000, seed);
    EngineRun run = run_decompressor(g, 1 + seed % 50);
    EXPECT_TRUE(run.result == 0 || run.result == 2) << "seed " << seed;
    // A damaged real stream: flip one byte.
    Bytes packed = run_compressor(text_bytes(2000 + seed, seed), seed % 4).output;
    packed[seed % packed.size()] ^= static_cast<std::uint8_t>(1 + seed % 255);
    EngineRun bad = run_decompressor(packed);
    EXPECT_TRUE(bad.result == 0 || bad.result == 2) << "seed " << seed;
  }
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

TEST(Decompressor, StopRequestEndsAtOnce) {
  Bytes in = text_bytes(200000, 8);
  EngineRun run = run_decompressor(run_compressor(in, 2).output, static_cast<std::size_t>(-1), 0);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.hand_overs.size(), 1u);
  // A stop during the last hand-over of a broken stream makes the result 0.
  Bytes packed = run_compressor(text_bytes(1000, 1), 2).output;
  packed.resize(packed.size() / 2);
  EXPECT_EQ(run_decompressor(packed, static_cast<std::size_t>(-1), 0).result, 0);
  EXPECT_EQ(run_decompressor(packed).result, 2);
}

TEST(Decompressor, MemoryShortageFailsBeforeAnyCallback) {
  dos::set_memory_cap(3028 * 16);
  EngineRun run = run_decompressor(EMPTY_STREAM);
  dos::set_memory_cap(0);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.input_calls, 0u);
  dos::set_memory_cap(3029 * 16);
  EXPECT_EQ(run_decompressor(EMPTY_STREAM).result, 0);
  dos::set_memory_cap(0);
}

}  // namespace
