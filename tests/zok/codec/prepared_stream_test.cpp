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

// One look at a stream. The defaulted equality compares the members in order, so two vectors of
// these match only if both streams went through the same states, equally many and in the same
// order.
struct Seen {
  std::uint16_t state;
  std::uint32_t count;
  std::uint32_t input_total;
  bool operator==(const Seen&) const = default;
};

// What one run of drive leaves behind: every state it looked at, the final one included, and the
// output bytes in order.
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
    // Noted before the driver acts, so the end state is recorded too, and so is what the stream
    // showed before each feed.
    d.seen.push_back(Seen{s->state, s->count, s->input_total});
    if (s->state == zok::CODEC_OUTPUT_READY) {
      // The bytes are copied out before the step, because codec_step gets the addresses of buffer
      // and count and may change both.
      d.output.insert(d.output.end(), s->buffer, s->buffer + s->count);
      (void)zok::codec_step(s, &s->buffer, &s->count, 0);
      continue;
    }
    // A state that neither offers output nor asks for input ends the run, whether the stream
    // finished or failed.
    if (s->state != zok::CODEC_NEED_INPUT) break;
    // Steps over used-up and empty pieces, several in a row if need be. A feed of 0 is how this
    // driver ends the input, so an empty piece in the middle must not become a feed of its own.
    while (piece < pieces.size() && left == 0) {
      if (++piece < pieces.size()) left = pieces[piece];
    }
    // One feed never crosses a piece's border, and a piece larger than the room goes in over
    // several feeds. Once the pieces are used up, n is 0 and the input ends.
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

// Cuts n bytes into pieces whose sizes go round the cycle, the last one shortened to fit. For n =
// 6000 and the cycle 700, 33, 5000, 1 it gives 700, 33, 5000, 1, 266 and then a 0, as the fifth
// piece has just been added. For n = 0 the list is empty. The cycle needs at least one size above
// 0, or the loop would not end.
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
      // The live run comes first and is closed before the record is made. It sets what the replay
      // has to show for this input, these pieces and this method.
      zok::CodecStream* live = zok::open_compressor(method, nullptr, nullptr, &no_limit);
      ASSERT_NE(live, nullptr);
      Drive want = drive(live, c.input, pieces);
      zok::close_codec(live);

      zok::PreparedStream* p = nullptr;
      std::thread worker([&] {
        p = zok::prepare_stream(method, c.input.data(), pieces.data(),
                                static_cast<std::uint32_t>(pieces.size()));
      });
      // The join orders the worker's write of p before the reads below, so a plain pointer is
      // enough to hand the record over.
      worker.join();
      ASSERT_NE(p, nullptr) << c.name << ", method " << method;
      EXPECT_EQ(zok::prepared_size(p), want.output.size()) << c.name << ", method " << method;
      zok::CodecStream* replay = zok::open_prepared(p, &no_limit);
      ASSERT_NE(replay, nullptr);
      Drive got = drive(replay, c.input, pieces);
      // The test never frees p itself, yet expects no paragraphs in use afterwards: closing the
      // replay has to release the record as well. That is why prepared_size is asked before the
      // replay is opened.
      zok::close_codec(replay);
      EXPECT_EQ(got.last, zok::CODEC_FINISHED) << c.name << ", method " << method;
      // Compared inside EXPECT_TRUE so that a failure prints the two numbers of states and not the
      // long vectors.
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
  // The total is still 50000 bytes and only the border moves: the first feed is now at most 10000
  // bytes, where the record was made with a first piece of 20000.
  Drive d = drive(s, input, {10000, 40000});
  zok::close_codec(s);
  EXPECT_EQ(d.last, zok::CODEC_FAILED);

  // A limit the output would reach: the live compressor would have cut the
  // stream there, so the replay must not hand over the recorded bytes.
  p = zok::prepare_stream(2, input.data(), pieces.data(), 2);
  ASSERT_NE(p, nullptr);
  // Half of the recorded size, so the output is certain to reach the limit before the stream ends.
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
  // The cap is global, so it is lifted before the checks; a failed one then leaves no cap behind
  // for later tests.
  dos::set_memory_cap(0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

// What a reader of a decompressing stream sees: each hand-over's state and
// count, the bytes, taken in chunks of at most `chunk` until `wanted` bytes
// are delivered or the stream ends. Input comes as file reads of the stored
// bytes would bring it; the states that ask for input are left out, as a
// replay has none.
struct Read {
  std::vector<Seen> seen;
  Bytes output;
  std::uint16_t last = 0;
};

// Takes the output in chunks by moving the stream's own buffer and count forward, and steps only
// when a hand-over is used up. It stops without ending the stream once it has the wanted bytes.
Read read_stream(zok::CodecStream* s, const Bytes& stored, std::size_t wanted, std::uint32_t chunk) {
  Read d;
  std::size_t at = 0;
  while (d.output.size() < wanted) {
    if (s->state == zok::CODEC_NEED_INPUT) {
      // When the stored bytes are used up, n is 0, which ends the input. A stream that was cut
      // short reaches its failure this way.
      std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(s->count, stored.size() - at));
      std::copy(stored.begin() + static_cast<long>(at), stored.begin() + static_cast<long>(at + n), s->buffer);
      at += n;
      (void)zok::codec_step(s, &s->buffer, &s->count, n);
      continue;
    }
    // Noted once for every chunk, not once for every hand-over: 32768 bytes read in chunks of 1000
    // give 33 entries, with counts 32768, 31768 and so on down to 768. input_total is set to 0
    // because a replay is fed nothing.
    d.seen.push_back(Seen{s->state, s->count, 0});
    if (s->state != zok::CODEC_OUTPUT_READY) break;
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>({s->count, chunk, wanted - d.output.size()}));
    d.output.insert(d.output.end(), s->buffer, s->buffer + n);
    s->buffer += n;
    s->count -= n;
    // This step is also taken when the wanted bytes end exactly with the hand-over, so the last
    // state is then the one after it. If they end inside a hand-over, the last state stays
    // CODEC_OUTPUT_READY.
    if (s->count == 0) (void)zok::codec_step(s, nullptr, nullptr, 0);
  }
  d.last = s->state;
  return d;
}

TEST(PreparedStream, DecodingReplayHandsOverWhatTheDecompressorHandsOver) {
  const Bytes text = zok_test::text_bytes(300000, 7);
  const Bytes binary = zok_test::binary_bytes(150000, 8);
  std::uint16_t state = 0;
  const Bytes packed_text = zok_test::run_stream(true, 2, text, {65536}, &state);
  const Bytes packed_binary = zok_test::run_stream(true, 1, binary, {4096}, &state);
  const Bytes packed_empty = zok_test::run_stream(true, 2, Bytes(), {1}, &state);
  Bytes flipped = packed_text;
  flipped[flipped.size() / 2] ^= 0x5A;
  const Bytes cut(packed_text.begin(), packed_text.begin() + static_cast<long>(packed_text.size() / 3));
  Bytes garbage = zok_test::random_bytes(20000, 9);
  struct Case {
    const char* name;
    const Bytes* stored;
    // At least 1, even for the empty stream: with 0 the reader's loop would not run and no state
    // would be compared.
    std::size_t wanted;  // what the reader takes
    std::uint32_t chunk;
  } cases[] = {
      {"text, all of it", &packed_text, text.size(), 51200},
      {"text, read in small chunks", &packed_text, text.size(), 1000},
      {"text, only its first part wanted", &packed_text, 70001, 51200},
      {"binary, all of it", &packed_binary, binary.size(), 51200},
      {"empty stream", &packed_empty, 1, 51200},
      {"a flipped byte", &flipped, text.size(), 51200},
      {"cut short", &cut, text.size(), 51200},
      {"not a stream", &garbage, 100000, 51200},
  };
  for (const Case& c : cases) {
    zok::CodecStream* live = zok::open_decompressor(0, nullptr, nullptr);
    ASSERT_NE(live, nullptr);
    Read want = read_stream(live, *c.stored, c.wanted, c.chunk);
    zok::close_codec(live);

    const std::uint32_t wanted = static_cast<std::uint32_t>(c.wanted);
    void* block = nullptr;
    ASSERT_EQ(dos::alloc_memory(zok::decoding_record_paragraphs(wanted), false, &block), dos::DOS_OK);
    // The record is set up in the caller's block before the worker starts, so both threads can use
    // p from the beginning.
    zok::PreparedStream* p = zok::start_decoding_record(block, wanted);
    // Read while the worker is still recording.
    std::thread worker([&] { zok::record_decoding(p, c.stored->data(), static_cast<std::uint32_t>(c.stored->size())); });
    // The worker may not have run at all by now, so the answer has to be the outcome of its start
    // and not a momentary state.
    ASSERT_TRUE(zok::decoding_started(p)) << c.name;
    zok::CodecStream* replay = zok::open_prepared_output(p);
    ASSERT_NE(replay, nullptr) << c.name;
    // The replay gets no stored bytes, so all that it hands over has to come from the record.
    Read got = read_stream(replay, Bytes(), c.wanted, c.chunk);
    // The reader may leave while the worker is still recording, as when only the first part is
    // wanted. Here closing the replay does not release the record: p is used until the worker is
    // joined, and then freed on its own.
    zok::close_codec(replay);
    worker.join();
    EXPECT_TRUE(zok::decoding_record_closed(p)) << c.name;
    zok::free_decoding_record(p);
    EXPECT_TRUE(got.seen == want.seen) << c.name << ": " << got.seen.size() << " hand-overs against "
                                       << want.seen.size();
    EXPECT_TRUE(got.output == want.output) << c.name;
    // For the damaged inputs this is the main point: where the live decompressor fails, the replay
    // has to end in the same state after the same bytes.
    EXPECT_EQ(got.last, want.last) << c.name;
    EXPECT_EQ(dos::paragraphs_in_use(), 0u) << c.name;
  }
}

TEST(PreparedStream, DecodingReplayFailsWhenReadPastTheWantedBytes) {
  const Bytes text = zok_test::text_bytes(200000, 10);
  std::uint16_t state = 0;
  const Bytes packed = zok_test::run_stream(true, 2, text, {65536}, &state);
  void* block = nullptr;
  ASSERT_EQ(dos::alloc_memory(zok::decoding_record_paragraphs(40000), false, &block), dos::DOS_OK);
  zok::PreparedStream* p = zok::start_decoding_record(block, 40000);
  // Runs on this thread to its end before anything is read, so recording must not depend on a
  // reader taking pieces meanwhile.
  zok::record_decoding(p, packed.data(), static_cast<std::uint32_t>(packed.size()));
  ASSERT_TRUE(zok::decoding_started(p));
  zok::CodecStream* replay = zok::open_prepared_output(p);
  ASSERT_NE(replay, nullptr);
  Read got = read_stream(replay, Bytes(), text.size(), 51200);
  zok::close_codec(replay);
  zok::free_decoding_record(p);
  // The record ends one piece after the piece that reached 40000 bytes: the
  // bytes up to there are the text's, and then the replay fails, never
  // finishes.
  ASSERT_GE(got.output.size(), 40000u);
  EXPECT_LT(got.output.size(), text.size());
  // The reader was told to take at most text.size() bytes, so this comparison cannot run past the
  // end of the text.
  EXPECT_TRUE(std::equal(got.output.begin(), got.output.end(), text.begin()));
  EXPECT_EQ(got.last, zok::CODEC_FAILED);
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

TEST(PreparedStream, DecodingWithoutEngineMemoryGivesNoRecord) {
  const Bytes text = zok_test::text_bytes(20000, 11);
  std::uint16_t state = 0;
  // Packed before the cap is set, as the compressor needs memory of its own.
  const Bytes packed = zok_test::run_stream(true, 2, text, {65536}, &state);
  const std::uint32_t paragraphs = zok::decoding_record_paragraphs(20000);
  void* block = nullptr;
  ASSERT_EQ(dos::alloc_memory(paragraphs, false, &block), dos::DOS_OK);
  zok::PreparedStream* p = zok::start_decoding_record(block, 20000);
  // Room for the record's block only: the engine finds none.
  dos::set_memory_cap(static_cast<std::uint64_t>(paragraphs) * dos::PARAGRAPH + 1024);
  zok::record_decoding(p, packed.data(), static_cast<std::uint32_t>(packed.size()));
  dos::set_memory_cap(0);
  // record_decoding returns nothing that is looked at here; the failure shows only in this answer.
  // The block still belongs to the record and has to be freed.
  EXPECT_FALSE(zok::decoding_started(p));
  zok::free_decoding_record(p);
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

}  // namespace
