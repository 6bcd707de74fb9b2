#include "zok/codec/block_encoder.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tests/zok/codec/codec_test_util.h"

using namespace zok_test;

namespace {

struct Sink {
  Bytes bytes;
  std::vector<HandOver> calls;
};

int sink_output(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t represented) {
  Sink* s = static_cast<Sink*>(context);
  s->bytes.insert(s->bytes.end(), buffer, buffer + count);
  s->calls.push_back(HandOver{count, represented});
  return 0;
}

struct Packer {
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(70000);
  std::uint32_t limit = 0xFFFFFFFFu;
  Sink sink;
  zok::BitPacker p{};
  Packer() {
    p.buf = p.out = buffer.data();
    p.output = sink_output;
    p.context = &sink;
    p.limit = &limit;
    p.threshold = 30000;
  }
};

unsigned bit_at(const Bytes& b, std::size_t i) { return (b[i / 8] >> (i % 8)) & 1u; }

TEST(BlockEncoder, PacksFieldsAndCodesFromTheLowBitUp) {
  Packer k;
  zok::put_bits(k.p, 3, 5);
  zok::put_bits(k.p, 2, 1);  // the code 10, bit-reversed
  zok::hand_over_rest(k.p);
  EXPECT_EQ(k.sink.bytes, Bytes{0x0D});
}

TEST(BlockEncoder, BuildCodeExampleAndTies) {
  const std::uint16_t freq[4] = {1, 1, 2, 4};
  std::uint8_t len[4];
  std::uint16_t code[4];
  zok::build_code(4, freq, len, code);
  EXPECT_EQ(std::vector<unsigned>(len, len + 4), (std::vector<unsigned>{3, 3, 2, 1}));
  // Bit-reversed: 3 = 0, 2 = 10, 1 = 110, 0 = 111.
  EXPECT_EQ(code[3], 0u);
  EXPECT_EQ(code[2], 1u);
  EXPECT_EQ(code[1], 3u);
  EXPECT_EQ(code[0], 7u);
  // A leaf and a node of equal weight: the leaf goes first and stays shallow.
  const std::uint16_t tie[3] = {1, 1, 2};
  zok::build_code(3, tie, len, code);
  EXPECT_EQ(len[2], 1u);
  EXPECT_EQ(len[0], 2u);
}

TEST(BlockEncoder, FewerThanTwoUsedSymbols) {
  std::uint16_t freq[254] = {};
  std::uint8_t len[254];
  std::uint16_t code[254];
  freq[0] = 1;  // only the end-of-block marker's length symbol
  zok::build_code(254, freq, len, code);
  for (unsigned s = 0; s < 254; ++s) EXPECT_EQ(len[s], (s == 0 || s == 253) ? 1u : 0u) << s;
  EXPECT_EQ(code[253], 0u);
  EXPECT_EQ(code[0], 1u);
  std::uint16_t none[19] = {};
  std::uint8_t len19[19];
  std::uint16_t code19[19];
  zok::build_code(19, none, len19, code19);
  EXPECT_EQ(len19[17], 1u);
  EXPECT_EQ(len19[18], 1u);
}

TEST(BlockEncoder, FibonacciFrequenciesAreLimitedToSixteen) {
  std::uint16_t freq[18];
  freq[0] = freq[1] = 1;
  for (int i = 2; i < 18; ++i) freq[i] = static_cast<std::uint16_t>(freq[i - 1] + freq[i - 2]);
  std::uint8_t len[18];
  std::uint16_t code[18];
  zok::build_code(18, freq, len, code);
  unsigned long kraft = 0;
  for (int i = 0; i < 18; ++i) {
    EXPECT_GE(len[i], 1u);
    EXPECT_LE(len[i], 16u);
    kraft += 1ul << (16 - len[i]);
  }
  EXPECT_EQ(kraft, 65536ul);
  // More frequent symbols never get longer codes.
  for (int i = 1; i < 18; ++i) EXPECT_LE(len[i], len[i - 1]);
  // The codes are a prefix code.
  std::vector<unsigned> lengths(len, len + 18);
  std::vector<unsigned> msb = canonical_codes(lengths);
  for (int i = 0; i < 18; ++i) {
    unsigned rev = 0;
    for (unsigned b = 0; b < len[i]; ++b) rev |= ((msb[i] >> b) & 1u) << (len[i] - 1 - b);
    EXPECT_EQ(code[i], rev) << "symbol " << i;
  }
}

TEST(BlockEncoder, SortByLength) {
  const std::uint8_t len[8] = {2, 0, 5, 2, 0, 7, 5, 1};
  std::uint16_t order[8];
  zok::sort_by_length(len, 8, order);
  EXPECT_EQ(std::vector<unsigned>(order, order + 8), (std::vector<unsigned>{5, 2, 6, 0, 3, 7, 1, 4}));
}

TEST(BlockEncoder, CodeLengthTableRunsAndLongCodes) {
  // Values 1..8 with counts 1,1,2,4,8,16,32,64 give code-length symbols
  // 3..10 a skewed code whose two rarest symbols get length 7; a zero run of
  // exactly 19 follows, then one more length.
  std::vector<std::uint8_t> lengths;
  const unsigned counts[8] = {1, 1, 2, 4, 8, 16, 32, 64};
  for (unsigned v = 0; v < 8; ++v) lengths.insert(lengths.end(), counts[v], static_cast<std::uint8_t>(v + 1));
  lengths.insert(lengths.end(), 19, 0);
  lengths.push_back(8);
  lengths.resize(254, 0);

  Packer k;
  ASSERT_FALSE(zok::write_code_lengths(k.p, 254, lengths.data()));
  zok::hand_over_rest(k.p);
  const Bytes& b = k.sink.bytes;
  // T19: symbols 11..18 unused -> 8.
  unsigned t19 = 0;
  for (unsigned i = 0; i < 5; ++i) t19 |= bit_at(b, i) << i;
  EXPECT_EQ(t19, 8u);
  // Code-length code lengths: symbol 0 (single zeros), 1 (run) used once
  // each, 2 unused, 3 (value 1) ... The two rarest get the longest codes;
  // symbol 3 (count 1) is among them: check its field is 1,1,1,0 + ones.
  std::size_t at = 5;
  std::vector<unsigned> cl;
  for (unsigned s = 0; s < 11; ++s) {
    unsigned v = bit_at(b, at) | bit_at(b, at + 1) << 1 | bit_at(b, at + 2) << 2;
    std::size_t start = at;
    at += 3;
    if (v == 7) {
      while (bit_at(b, at) == 1) {
        ++v;
        ++at;
      }
      ++at;
      if (v == 7) {
        EXPECT_EQ(at - start, 4u);
        EXPECT_EQ(bit_at(b, start + 3), 0u);
      }
    }
    cl.push_back(v);
  }
  EXPECT_NE(std::find(cl.begin(), cl.end(), 7u), cl.end());
  unsigned t = 0;
  for (unsigned i = 0; i < 9; ++i) t |= bit_at(b, at + i) << i;
  EXPECT_EQ(t, 254u - 128u - 19u - 1u);
  at += 9;
  // Items: 128 lengths, then symbol 0 and symbol 1 with 15, then 10 (8 + 2).
  cl.resize(19, 0);
  std::vector<unsigned> clu(cl.begin(), cl.end());
  std::vector<unsigned> codes = canonical_codes(clu);
  auto read_sym = [&]() -> int {
    unsigned code = 0;
    for (unsigned l = 1; l <= 16; ++l) {
      code = (code << 1) | bit_at(b, at++);
      for (unsigned s = 0; s < 19; ++s)
        if (clu[s] == l && codes[s] == code) return static_cast<int>(s);
    }
    return -1;
  };
  for (unsigned i = 0; i < 128; ++i) ASSERT_EQ(read_sym(), static_cast<int>(lengths[i]) + 2) << i;
  EXPECT_EQ(read_sym(), 0);
  EXPECT_EQ(read_sym(), 1);
  unsigned r = 0;
  for (unsigned i = 0; i < 4; ++i) r |= bit_at(b, at++) << i;
  EXPECT_EQ(r, 15u);
  EXPECT_EQ(read_sym(), 10);
}

TEST(BlockEncoder, OutputLimitHandsOverThePartlyFilledWord) {
  Packer k;
  k.limit = 3;
  k.p.represented = 77;
  for (int i = 0; i < 5; ++i) zok::put_bits(k.p, 5, 0x1F);  // 25 bits
  ASSERT_FALSE(zok::pack_queue(k.p));
  // 25 bits: one full word (2 bytes) < 3, no hand-over yet.
  EXPECT_TRUE(k.sink.calls.empty());
  zok::put_bits(k.p, 8, 0xAA);  // 33 bits: 4 bytes of full words >= 3
  ASSERT_FALSE(zok::pack_queue(k.p));
  ASSERT_EQ(k.sink.calls.size(), 1u);
  EXPECT_EQ(k.sink.calls[0].count, 5u);  // 4 full-word bytes + the 1-bit partial byte
  EXPECT_EQ(k.sink.calls[0].represented, 77u);
  EXPECT_EQ(k.p.written, 5u);
}

TEST(BlockEncoder, ThresholdHandsOverFullWordsOnly) {
  Packer k;
  k.p.threshold = 4;
  for (int i = 0; i < 5; ++i) zok::put_bits(k.p, 9, 0x155);  // 45 bits
  ASSERT_FALSE(zok::pack_queue(k.p));
  ASSERT_EQ(k.sink.calls.size(), 1u);
  EXPECT_EQ(k.sink.calls[0].count, 4u);  // two full words; 13 bits stay
  zok::hand_over_rest(k.p);
  ASSERT_EQ(k.sink.calls.size(), 2u);
  EXPECT_EQ(k.sink.calls[1].count, 2u);
  // The bits come out in order across both hand-overs.
  for (std::size_t i = 0; i < 45; ++i) EXPECT_EQ(bit_at(k.sink.bytes, i), ((0x155u >> (i % 9)) & 1u)) << i;
}

}  // namespace
