/*
 * Drives compressor and decompressor streams one step at a time and checks bytes, states, offered
 * counts and memory. Opening a stream leaves it wanting input. The caller then loops: it puts at
 * most the offered count of bytes into the buffer and passes that number to codec_step, or it
 * takes the bytes handed out and steps with 0. Giving 0 bytes while input is wanted marks the end
 * of the data, and the loop runs until the state reaches CODEC_FINISHED or beyond. Closing must
 * bring dos::paragraphs_in_use back to 0.
 */
#include "zok/codec/codec_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "dos/memory.h"
#include "tests/zok/codec/codec_test_util.h"

using namespace zok_test;

namespace {

struct Input {
  const char* name;
  Bytes bytes;
};

std::vector<Input> inputs() {
  std::vector<Input> v;
  v.push_back({"empty", {}});
  v.push_back({"one byte", {'Z'}});
  v.push_back({"three bytes", from_string("abc")});
  v.push_back({"tiny text", from_string("abracadabra, abracadabra!")});
  v.push_back({"zeros 100000", Bytes(100000, 0)});
  v.push_back({"random 70000", random_bytes(70000, 1)});
  v.push_back({"text 200000", text_bytes(200000, 2)});
  v.push_back({"binary 150000", binary_bytes(150000, 3)});
  // Several sizes sit one below, on and one above an edge. 41728 and 50176 are also the first
  // counts that open offers for methods 0 and 2 and for method 3, so these inputs just miss, just
  // fill or just overrun the first piece.
  for (std::size_t size : {32767u, 32768u, 32769u, 33535u, 33536u, 33537u, 41727u, 41728u, 41729u,
                           41984u, 50175u, 50176u, 50177u, 65536u, 65537u}) {
    Bytes b = text_bytes(size, static_cast<std::uint32_t>(size));
    // Mix in random stretches so that matches of all distances occur.
    Bytes r = random_bytes(size / 3, static_cast<std::uint32_t>(size) + 1);
    // Overwrites the middle third and keeps the size: for 32768 bytes, 10922 random bytes replace
    // positions 10922 to 21843, with text on both sides.
    std::copy(r.begin(), r.end(), b.begin() + static_cast<long>(size / 3));
    v.push_back({"boundary", b});
  }
  // Long runs across many 32512-position clamp points, then repeats far back.
  Bytes runs;
  for (int i = 0; i < 12; ++i) {
    runs.insert(runs.end(), 20000, static_cast<std::uint8_t>('a' + i % 3));
    // The seed alternates between 0 and 1, so the same text returns every second round, 2 * 33000
    // = 66000 bytes later, while the run letter changes with a period of three.
    Bytes t = text_bytes(13000, static_cast<std::uint32_t>(i % 2));
    runs.insert(runs.end(), t.begin(), t.end());
  }
  v.push_back({"runs past clamp points", runs});
  // Real files with long-range matches.
  for (const char* name : {"alice29.txt", "kennedy.xls", "ptt5", "sum"}) {
    std::ifstream f(std::string(ZD_SHARED_DIR) + "/corpus/canterbury/" + name, std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that can't be opened reads as empty and is left out, so the test still runs without
    // the corpus.
    if (!b.empty()) v.push_back({name, b});
  }
  return v;
}

const std::vector<std::size_t> IRREGULAR = {1, 7, 4096, 3, 50000, 255, 1000, 65536, 2};

TEST(CodecStream, RoundTripsEveryMethodInIrregularPieces) {
  for (const Input& in : inputs()) {
    for (int method = -1; method <= 3; ++method) {
      std::uint16_t state = 0;
      Bytes packed = run_stream(true, method, in.bytes, IRREGULAR, &state);
      ASSERT_EQ(state, zok::CODEC_FINISHED) << in.name << " " << in.bytes.size() << " method " << method;
      // Pieces must not change the stream.
      if (method >= 0 && in.bytes.size() < 60000) {
        // The same input goes through the engine without the stream layer, and the two outputs
        // must match byte for byte. Only inputs under 60000 bytes get this second pass.
        EngineRun direct = run_compressor(in.bytes, method);
        EXPECT_EQ(packed, direct.output) << in.name << " method " << method;
      }
      // Data packed by any of the methods 0 to 3 is opened with 0, so the decompressor must manage
      // without being told which one was used. Stored data still needs -1 on both sides.
      Bytes back = run_stream(false, method < 0 ? -1 : 0, packed, {333, 8192, 1, 17}, &state);
      EXPECT_EQ(state, zok::CODEC_FINISHED) << in.name << " method " << method;
      EXPECT_TRUE(back == in.bytes) << in.name << " " << in.bytes.size() << " method " << method;
      EXPECT_EQ(dos::paragraphs_in_use(), 0u);
    }
  }
}

TEST(CodecStream, CompressorOutputMayBeChangedInPlace) {
  // The archive layer enciphers output in the stream's buffer; that must not
  // disturb the bytes the compressor keeps for its next hand-over.
  Bytes in = text_bytes(150000, 21);
  for (int method = 0; method <= 3; ++method) {
    std::uint32_t limit = zok::CODEC_NO_LIMIT;
    std::uint8_t* buffer = nullptr;
    std::uint32_t count = 0;
    zok::CodecStream* s = zok::open_compressor(method, &buffer, &count, &limit);
    ASSERT_NE(s, nullptr);
    Bytes out;
    std::size_t at = 0;
    std::uint16_t state = s->state;
    while (state < zok::CODEC_FINISHED) {
      std::uint32_t given = 0;
      if (state == zok::CODEC_NEED_INPUT) {
        // At the end of the input this becomes 0, which is how the compressor learns that nothing
        // more will come.
        given = static_cast<std::uint32_t>(std::min<std::size_t>(count, in.size() - at));
        if (given > 0) std::memcpy(buffer, in.data() + at, given);
        at += given;
      } else {
        // The copy has to come before the XOR below, since it is the unchanged output that gets
        // decompressed at the end.
        out.insert(out.end(), buffer, buffer + count);
        // If the compressor read any of these bytes again for a later hand-over, the 0x5A pattern
        // would get into that output and the round trip would fail.
        for (std::uint32_t i = 0; i < count; ++i) buffer[i] ^= 0x5A;
      }
      state = zok::codec_step(s, &buffer, &count, given);
    }
    zok::close_codec(s);
    EXPECT_EQ(run_decompressor(out).output, in) << "method " << method;
  }
}

TEST(CodecStream, OpenOffersTheFreeWindowSpace) {
  std::uint32_t limit = zok::CODEC_NO_LIMIT;
  struct Case {
    int method;
    bool compress;
    std::uint32_t count;
  } cases[] = {
      {0, true, 41728}, {2, true, 41728}, {3, true, 50176}, {-1, true, 40960},
      {0, false, 8192}, {-1, false, 40960},
  };
  for (const Case& c : cases) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t count = 0;
    zok::CodecStream* s = c.compress ? zok::open_compressor(c.method, &buffer, &count, &limit)
                                     : zok::open_decompressor(c.method, &buffer, &count);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, zok::CODEC_NEED_INPUT);
    EXPECT_EQ(count, c.count) << "method " << c.method;
    EXPECT_EQ(s->count, c.count);
    // The stream's own fields and the caller's variables must agree, because a caller may pass
    // null for the variables and work from the fields alone.
    EXPECT_EQ(buffer, s->buffer);
    EXPECT_EQ(s->kind, c.compress ? zok::CODEC_KIND_COMPRESS : zok::CODEC_KIND_DECOMPRESS);
    zok::close_codec(s);
  }
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

TEST(CodecStream, OutputLimitPrefixDecodesToTheInputRepresented) {
  Bytes in = text_bytes(300000, 6);
  for (int method = 0; method <= 3; ++method) {
    for (std::uint32_t limit : {1u, 40u, 20000u, 45000u}) {
      std::uint8_t* buffer = nullptr;
      std::uint32_t count = 0;
      std::uint32_t lim = limit;
      zok::CodecStream* s = zok::open_compressor(method, &buffer, &count, &lim);
      ASSERT_NE(s, nullptr);
      Bytes out;
      std::size_t at = 0;
      std::uint16_t state = s->state;
      std::uint32_t represented = 0;
      while (state < zok::CODEC_FINISHED) {
        std::uint32_t given = 0;
        if (state == zok::CODEC_NEED_INPUT) {
          given = static_cast<std::uint32_t>(std::min<std::size_t>(count, in.size() - at));
          std::memcpy(buffer, in.data() + at, given);
          at += given;
        } else {
          out.insert(out.end(), buffer, buffer + count);
          // Read at each hand-over, this tells how many input bytes the output so far stands for.
          // It can be less than `at`, as input already taken in may not be coded yet.
          represented = s->input_total;
          if (s->output_total >= limit) break;  // must close now
        }
        state = zok::codec_step(s, &buffer, &count, given);
      }
      zok::close_codec(s);
      ASSERT_GE(out.size(), limit) << "method " << method << " limit " << limit;
      // Output comes in blocks, so the limit may be overshot, but by less than 31000 bytes: with
      // limit 1 at most 31000 bytes may have come out.
      EXPECT_LT(out.size(), limit + 31000u);
      EngineRun back = run_decompressor(out);
      EXPECT_EQ(back.result, 2);
      // The cut stream may decode to more than the promised input, so only the first `represented`
      // bytes are compared. The assertion keeps std::equal from reading past the decoded data.
      ASSERT_GE(back.output.size(), represented);
      EXPECT_TRUE(std::equal(in.begin(), in.begin() + represented, back.output.begin()))
          << "method " << method << " limit " << limit;
      // With limits 1 and 40 the first hand-over may stand for no complete input yet, so progress
      // is demanded only from 20000 up.
      if (limit >= 20000) {
        EXPECT_GT(represented, 0u);
      }
    }
  }
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

TEST(CodecStream, CloseInEveryStateGivesNoFurtherOutput) {
  Bytes in = text_bytes(200000, 10);
  std::uint32_t limit = zok::CODEC_NO_LIMIT;
  // Right after open: nothing is handed over, memory comes back.
  for (int method = -1; method <= 3; ++method) {
    zok::CodecStream* s = zok::open_compressor(method, nullptr, nullptr, &limit);
    ASSERT_NE(s, nullptr);
    zok::close_codec(s);
    zok::CodecStream* d = zok::open_decompressor(method, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    zok::close_codec(d);
  }
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
  // Mid-block, with output pending and with input pending.
  for (int stop_at = 1; stop_at < 8; ++stop_at) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t count = 0;
    zok::CodecStream* s = zok::open_compressor(2, &buffer, &count, &limit);
    std::size_t at = 0;
    int steps = 0;
    std::uint16_t state = s->state;
    // Makes exactly stop_at calls of codec_step unless the stream ends sooner, so the close below
    // meets a different point of the exchange in each round.
    while (state < zok::CODEC_FINISHED && steps++ < stop_at) {
      std::uint32_t given = 0;
      if (state == zok::CODEC_NEED_INPUT) {
        given = static_cast<std::uint32_t>(std::min<std::size_t>(count, in.size() - at));
        std::memcpy(buffer, in.data() + at, given);
        at += given;
      }
      state = zok::codec_step(s, &buffer, &count, given);
    }
    zok::close_codec(s);
    EXPECT_EQ(dos::paragraphs_in_use(), 0u) << "stop at " << stop_at;
  }
}

TEST(CodecStream, StoredModeLimits) {
  struct Case {
    std::uint32_t limit;
    std::uint32_t first;
  } cases[] = {{0, 10}, {100, 110}, {40949, 40959}, {40950, 40960}, {zok::CODEC_NO_LIMIT, 40960}};
  // The first offer is the limit plus 10, capped at 40960: 100 gives 110, 40949 gives 40959, and
  // 40950 just reaches the cap.
  for (const Case& c : cases) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t count = 0;
    std::uint32_t limit = c.limit;
    zok::CodecStream* s = zok::open_compressor(zok::CODEC_METHOD_STORED, &buffer, &count, &limit);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count, c.first) << "limit " << c.limit;
    std::memset(buffer, 'q', count);
    std::uint16_t state = zok::codec_step(s, &buffer, &count, count);
    EXPECT_EQ(state, zok::CODEC_OUTPUT_READY);
    EXPECT_EQ(count, c.first);
    EXPECT_EQ(s->input_total, c.first);
    state = zok::codec_step(s, &buffer, &count, 0);
    EXPECT_EQ(state, zok::CODEC_NEED_INPUT);
    // Once the first piece has used up the limit, the offer falls to 10 instead of 0. Limit 100
    // with 110 bytes taken gives 10, while without a limit the full 40960 is offered again.
    std::uint32_t want = c.limit <= c.first ? 10u : std::min(c.limit - c.first, 40960u);
    EXPECT_EQ(count, want) << "limit " << c.limit;
    state = zok::codec_step(s, &buffer, &count, 0);
    EXPECT_EQ(state, zok::CODEC_FINISHED);
    zok::close_codec(s);
  }
}

TEST(CodecStream, StoredDecompressorPassesPiecesThrough) {
  std::uint8_t* buffer = nullptr;
  std::uint32_t count = 0;
  zok::CodecStream* s = zok::open_decompressor(zok::CODEC_METHOD_STORED, &buffer, &count);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(count, 40960u);
  std::memcpy(buffer, "hello", 5);
  EXPECT_EQ(zok::codec_step(s, &buffer, &count, 5), zok::CODEC_OUTPUT_READY);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
  EXPECT_EQ(zok::codec_step(s, &buffer, &count, 0), zok::CODEC_NEED_INPUT);
  // The whole buffer is on offer again after the 5 bytes were taken, so pieces don't pile up in
  // it.
  EXPECT_EQ(count, 40960u);
  EXPECT_EQ(zok::codec_step(s, &buffer, &count, 0), zok::CODEC_FINISHED);
  zok::close_codec(s);
}

TEST(CodecStream, StepWithoutBufferReferenceUsesTheGivenField) {
  std::uint32_t limit = zok::CODEC_NO_LIMIT;
  for (int method : {-1, 2}) {
    zok::CodecStream* s = zok::open_compressor(method, nullptr, nullptr, &limit);
    ASSERT_NE(s, nullptr);
    std::memcpy(s->buffer, "abcabcabc", 9);
    s->given = 9;
    // With null references the step must take its count from s->given and ignore 12345; the
    // input_total of 9 checked below proves it.
    std::uint16_t state = zok::codec_step(s, nullptr, nullptr, 12345);
    // The step has to clear the field. Otherwise the next request for input would count the old 9
    // bytes again instead of seeing the end of the data.
    EXPECT_EQ(s->given, 0u);
    Bytes out;
    while (state < zok::CODEC_FINISHED) {
      if (state == zok::CODEC_OUTPUT_READY) out.insert(out.end(), s->buffer, s->buffer + s->count);
      state = zok::codec_step(s, nullptr, nullptr, 0);
    }
    EXPECT_EQ(state, zok::CODEC_FINISHED);
    EXPECT_EQ(s->input_total, 9u);
    zok::close_codec(s);
    std::uint16_t st = 0;
    EXPECT_EQ(run_stream(false, method < 0 ? -1 : 0, out, {}, &st), from_string("abcabcabc"));
  }
}

TEST(CodecStream, BrokenStreamHandsOverThenFails) {
  Bytes in = text_bytes(100000, 4);
  std::uint16_t state = 0;
  Bytes packed = run_stream(true, 2, in, {}, &state);
  // Cutting off the last third removes the end of the stream, so the decompressor runs out of
  // input in the middle. What it decoded before that must still be handed out ahead of
  // CODEC_FAILED.
  packed.resize(packed.size() * 2 / 3);
  Bytes back = run_stream(false, 0, packed, {1000}, &state);
  EXPECT_EQ(state, zok::CODEC_FAILED);
  EXPECT_GT(back.size(), in.size() / 2);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + static_cast<long>(in.size() / 2), in.begin()));
}

TEST(CodecStream, MemoryShortageMakesOpenFail) {
  std::uint32_t limit = zok::CODEC_NO_LIMIT;
  struct Case {
    const char* name;
    std::uint64_t cap;
    int method;
    bool compress;
  } cases[] = {
      {"no room for the object", 512, 2, true},
      {"object but no engine", 8 * 1024, 2, true},
      {"object but no decompressor", 8 * 1024, 0, false},
      {"no room for the stored buffer", 40 * 1024, -1, true},
  };
  for (const Case& c : cases) {
    dos::set_memory_cap(c.cap);
    zok::CodecStream* s = c.compress ? zok::open_compressor(c.method, nullptr, nullptr, &limit)
                                     : zok::open_decompressor(c.method, nullptr, nullptr);
    // Reset before the checks, so that the small cap can't affect the streams opened afterwards.
    dos::set_memory_cap(0);
    EXPECT_EQ(s, nullptr) << c.name;
    EXPECT_EQ(dos::paragraphs_in_use(), 0u) << c.name;
  }
}

}  // namespace
