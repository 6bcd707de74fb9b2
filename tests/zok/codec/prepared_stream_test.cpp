// Prepared streams: made on another thread, replayed to a driver that feeds
// member pieces; every state the driver sees must match a live compressor's.
#include <gtest/gtest.h>

#include <thread>

#include "dos/memory.h"
#include "tests/zok/codec/codec_test_util.h"
#include "zok/codec/codec_stream.h"
#include "zok/codec/prepared_stream.h"

namespace {

using zok_test::Bytes;

struct Seen {
  std::uint16_t state;
  std::uint32_t count;
  std::uint32_t input_total;
  bool operator==(const Seen&) const = default;
};

struct Drive {
  std::vector<Seen> seen;
  Bytes output;
  std::uint16_t last = 0;
};

// Feeds each piece as far as the offered room allows, takes every output,
// then ends the input: what the archive's block writer does.
Drive drive(zok::CodecStream* s, const Bytes& input, const std::vector<std::uint32_t>& pieces) {
  Drive d;
  std::size_t at = 0;
  std::size_t piece = 0;
  std::uint32_t left = pieces.empty() ? 0 : pieces[0];
  for (;;) {
    d.seen.push_back(Seen{s->state, s->count, s->input_total});
    if (s->state == zok::CODEC_OUTPUT_READY) {
      d.output.insert(d.output.end(), s->buffer, s->buffer + s->count);
      (void)zok::codec_step(s, &s->buffer, &s->count, 0);
      continue;
    }
    if (s->state != zok::CODEC_NEED_INPUT) break;
    while (piece < pieces.size() && left == 0) {
      if (++piece < pieces.size()) left = pieces[piece];
    }
    std::uint32_t n = piece < pieces.size() ? std::min(s->count, left) : 0;
    std::copy(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n),
              s->buffer);
    at += n;
    left -= n;
    (void)zok::codec_step(s, &s->buffer, &s->count, n);
  }
  d.last = s->state;
  return d;
}

std::vector<std::uint32_t> split(std::size_t n, const std::vector<std::uint32_t>& cycle) {
  std::vector<std::uint32_t> pieces;
  std::size_t i = 0;
  while (n > 0) {
    std::uint32_t p = static_cast<std::uint32_t>(std::min<std::size_t>(n, cycle[i++ % cycle.size()]));
    pieces.push_back(p);
    n -= p;
    if (i % 5 == 0) pieces.push_back(0);  // empty members feed nothing
  }
  return pieces;
}

TEST(PreparedStream, ReplayShowsWhatTheCompressorShows) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<std::uint32_t> cycle;
  } cases[] = {
      {"empty", Bytes(), {1}},
      {"text in small members", zok_test::text_bytes(120000, 1), {700, 33, 5000, 1}},
      {"binary in one piece", zok_test::binary_bytes(102400, 2), {200000}},
      {"random in window-sized pieces", zok_test::random_bytes(90000, 3), {41728, 8448, 3}},
      {"text across many slides", zok_test::text_bytes(300000, 4), {65536, 100}},
  };
  static const std::uint32_t no_limit = zok::CODEC_NO_LIMIT;
  for (const Case& c : cases) {
    std::vector<std::uint32_t> pieces = split(c.input.size(), c.cycle);
    for (int method = 0; method <= 3; ++method) {
      zok::CodecStream* live = zok::open_compressor(method, nullptr, nullptr, &no_limit);
      ASSERT_NE(live, nullptr);
      Drive want = drive(live, c.input, pieces);
      zok::close_codec(live);

      zok::PreparedStream* p = nullptr;
      std::thread worker([&] {
        p = zok::prepare_stream(method, c.input.data(), pieces.data(),
                                static_cast<std::uint32_t>(pieces.size()));
      });
      worker.join();
      ASSERT_NE(p, nullptr) << c.name << ", method " << method;
      EXPECT_EQ(zok::prepared_size(p), want.output.size()) << c.name << ", method " << method;
      zok::CodecStream* replay = zok::open_prepared(p, &no_limit);
      ASSERT_NE(replay, nullptr);
      Drive got = drive(replay, c.input, pieces);
      zok::close_codec(replay);
      EXPECT_EQ(got.last, zok::CODEC_FINISHED) << c.name << ", method " << method;
      EXPECT_TRUE(got.seen == want.seen) << c.name << ", method " << method << ": "
                                         << got.seen.size() << " states against " << want.seen.size();
      EXPECT_TRUE(got.output == want.output) << c.name << ", method " << method;
      EXPECT_EQ(dos::paragraphs_in_use(), 0u) << c.name;
    }
  }
}

TEST(PreparedStream, ADriverThatFeedsOtherwiseOrAReachedLimitFails) {
  Bytes input = zok_test::text_bytes(50000, 5);
  std::vector<std::uint32_t> pieces = {20000, 30000};
  static const std::uint32_t no_limit = zok::CODEC_NO_LIMIT;

  // Fed in other pieces than recorded.
  zok::PreparedStream* p = zok::prepare_stream(2, input.data(), pieces.data(), 2);
  ASSERT_NE(p, nullptr);
  zok::CodecStream* s = zok::open_prepared(p, &no_limit);
  ASSERT_NE(s, nullptr);
  Drive d = drive(s, input, {10000, 40000});
  zok::close_codec(s);
  EXPECT_EQ(d.last, zok::CODEC_FAILED);

  // A limit the output would reach: the live compressor would have cut the
  // stream there, so the replay must not hand over the recorded bytes.
  p = zok::prepare_stream(2, input.data(), pieces.data(), 2);
  ASSERT_NE(p, nullptr);
  const std::uint32_t limit = zok::prepared_size(p) / 2;
  s = zok::open_prepared(p, &limit);
  ASSERT_NE(s, nullptr);
  d = drive(s, input, pieces);
  zok::close_codec(s);
  EXPECT_EQ(d.last, zok::CODEC_FAILED);
  EXPECT_LT(d.output.size(), static_cast<std::size_t>(limit));
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

TEST(PreparedStream, MemoryShortageGivesNoRecord) {
  Bytes input = zok_test::text_bytes(20000, 6);
  std::uint32_t piece = static_cast<std::uint32_t>(input.size());
  dos::set_memory_cap(64 * 1024);
  zok::PreparedStream* p = zok::prepare_stream(2, input.data(), &piece, 1);
  dos::set_memory_cap(0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

}  // namespace
