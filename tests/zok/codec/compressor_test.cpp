/*
 * Checks which tokens, tables and callbacks the compressor produces for methods 0 to 3, mostly by
 * parsing its output with parse_stream instead of comparing raw bytes. Inputs are literal strings
 * or generated from fixed seeds, so exact token expectations stay repeatable. Where the tokens are
 * not fixed, a round trip through ParsedStream::decode or the decompressor shows that nothing was
 * lost. The memory cap and the paragraph count live outside the tests, so the test that sets a cap
 * also puts it back to 0.
 */
#include "zok/codec/compressor.h"

#include <gtest/gtest.h>

#include "dos/memory.h"
#include "tests/zok/codec/codec_test_util.h"
#include "zok/codec/codec_stream.h"

using namespace zok_test;

namespace {

const Bytes EMPTY_STREAM = {0x1E, 0x90, 0x00, 0xA8, 0x8F, 0x07, 0x24, 0x00, 0x44, 0xC7, 0xFF, 0x1F};

TEST(Compressor, EmptyInputIsTheTwelveByteStreamForEveryMethod) {
  for (int method = 0; method <= 3; ++method) {
    EngineRun run = run_compressor({}, method);
    EXPECT_EQ(run.result, 0) << "method " << method;
    EXPECT_EQ(run.output, EMPTY_STREAM) << "method " << method;
    ASSERT_EQ(run.hand_overs.size(), 1u) << "method " << method;
    // Even empty input causes one hand-over, since the stream still has tables and an end marker
    // to deliver.
    EXPECT_EQ(run.hand_overs[0].represented, 0u);
    ParsedStream p = parse_stream(run.output);
    ASSERT_TRUE(p.ok) << p.error;
    // The 93 bits include the end flag and leave three unused bits in the twelfth byte.
    EXPECT_EQ(p.bits, 93u);
    ASSERT_EQ(p.blocks.size(), 1u);
    const ParsedTable& main = p.blocks[0].main;
    // Symbol 271 is class 15, needed for the end marker. One symbol alone cannot form a complete
    // code, so 270 is given a length too, although no token uses it.
    EXPECT_EQ(main.lengths[270], 1u);
    EXPECT_EQ(main.lengths[271], 1u);
    ASSERT_EQ(main.items.size(), 3u);
    EXPECT_EQ(main.items[0].symbol, 2u);
    // The run item stands for 250 + 20 = 270 zeros, symbols 0 to 269. The two lengths of 1 make up
    // the other two items.
    EXPECT_EQ(main.items[0].extra, 250u);
    const ParsedTable& len = p.blocks[0].len;
    EXPECT_EQ(len.lengths[0], 1u);
    EXPECT_EQ(len.lengths[253], 1u);
    ASSERT_EQ(len.items.size(), 3u);
    // Here the run lies between the two used symbols: 232 + 20 = 252 zeros cover symbols 1 to 252.
    EXPECT_EQ(len.items[1].extra, 232u);
  }
}

TEST(Compressor, OneAndTwoBytesAreLiterals) {
  for (int method = 0; method <= 3; ++method) {
    // The shortest match is 3 bytes, so even zeros, which the preset could supply, must come out
    // as literals.
    for (const Bytes& in : {Bytes{'A'}, Bytes{0}, Bytes{'A', 'A'}, Bytes{0, 0}}) {
      EngineRun run = run_compressor(in, method);
      ParsedStream p = parse_stream(run.output);
      ASSERT_TRUE(p.ok) << p.error;
      std::vector<Token> want;
      for (std::uint8_t b : in) want.push_back(lit(b));
      EXPECT_EQ(p.tokens(), want) << "method " << method << " size " << in.size();
      EXPECT_EQ(run.hand_overs.back().represented, in.size());
    }
  }
}

TEST(Compressor, LeadingZerosUseThePresetExceptMethod3) {
  Bytes in(10, 0);
  in.push_back('x');
  for (int method = 0; method <= 2; ++method) {
    ParsedStream p = parse_stream(run_compressor(in, method).output);
    ASSERT_TRUE(p.ok);
    // All ten zeros are copied from the preset, starting with the zero just before the input. 120
    // is 'x'.
    EXPECT_EQ(describe(p.tokens()), "M(10,0) L(120) ") << "method " << method;
  }
  ParsedStream p3 = parse_stream(run_compressor(in, 3).output);
  ASSERT_TRUE(p3.ok);
  // Method 3 is expected to spend a literal on the first zero and match the other nine.
  EXPECT_EQ(describe(p3.tokens()), "L(0) M(9,0) L(120) ");
}

TEST(Compressor, ThousandCopiesOfOneByte) {
  Bytes in(1000, 'a');
  for (int method = 0; method <= 2; ++method) {
    ParsedStream p = parse_stream(run_compressor(in, method).output);
    ASSERT_TRUE(p.ok);
    // The lengths add up to the input: 1 + 3 * 256 + 231 = 1000, where 256 is the longest match
    // the length table can express.
    EXPECT_EQ(p.tokens(), (std::vector<Token>{lit('a'), mat(256, 0), mat(256, 0), mat(256, 0),
                                              mat(231, 0)}))
        << "method " << method << ": " << describe(p.tokens());
  }
  // Method 3 inserts only where it searches: after the first match the
  // newest candidate lies 256 back.
  ParsedStream p = parse_stream(run_compressor(in, 3).output);
  ASSERT_TRUE(p.ok);
  // The stored d is one less than the distance, so 255 means 256 back. The split into lengths is
  // the same as above because every earlier byte is equal.
  EXPECT_EQ(p.tokens(), (std::vector<Token>{lit('a'), mat(256, 0), mat(256, 255), mat(256, 255),
                                            mat(231, 255)}))
      << describe(p.tokens());
  EXPECT_EQ(p.decode(), in);
}

TEST(Compressor, LazyEvaluationPrefersTheLongerMatchAtTheNextByte) {
  // At "xyzabcd!" the search at x finds "xyz" (3 bytes), the one at y finds
  // "yzabcd" (6): x becomes a literal and the 6-byte match follows.
  Bytes in = from_string("xyzQRSTyzabcdUVWxyzabcd!");
  // With only "yza" repeated, the 3-byte match at x is emitted.
  Bytes in2 = from_string("xyzQRSTyzaUVWxyzaP");
  for (int method = 0; method <= 2; ++method) {
    ParsedStream p = parse_stream(run_compressor(in, method).output);
    ASSERT_TRUE(p.ok);
    std::string d = describe(p.tokens());
    // The source "yzabcd" starts at offset 7 and the match at 17, a distance of 10 and so d 9. 87,
    // 120 and 33 are 'W', 'x' and '!'.
    EXPECT_NE(d.find("L(87) L(120) M(6,9) L(33) "), std::string::npos) << d;
    ParsedStream p2 = parse_stream(run_compressor(in2, method).output);
    ASSERT_TRUE(p2.ok);
    std::string d2 = describe(p2.tokens());
    // At y the match is again 3 bytes long, no gain over the one at x, so x keeps its match: from
    // offset 13 back to 0 is d 12.
    EXPECT_NE(d2.find("L(87) M(3,12) L(97) L(80) "), std::string::npos) << d2;
  }
}

TEST(Compressor, EqualLengthCandidatesTakeTheNearerOne) {
  Bytes in = from_string("abcdQ1234567abcdR890!@#$abcdS");
  for (int method = 0; method <= 3; ++method) {
    ParsedStream p = parse_stream(run_compressor(in, method).output);
    ASSERT_TRUE(p.ok);
    std::string d = describe(p.tokens());
    // The last "abcd" is at offset 24 with copies at 12 and 0. The nearer gives d 11, the farther
    // would give d 23.
    EXPECT_NE(d.find("M(4,11) L(83) "), std::string::npos) << "method " << method << ": " << d;
  }
}

TEST(Compressor, FarMatchUsesClassFifteen) {
  Bytes head = random_bytes(300, 7);
  Bytes in = head;
  Bytes filler = random_bytes(20000, 8);
  in.insert(in.end(), filler.begin(), filler.end());
  // The head returns after 300 + 20000 bytes, so any match into its first copy has d 20299. Class
  // 15 begins at d 16384.
  in.insert(in.end(), head.begin(), head.end());
  for (int method = 0; method <= 3; ++method) {
    ParsedStream p = parse_stream(run_compressor(in, method).output);
    ASSERT_TRUE(p.ok);
    bool far = false;
    for (const Token& t : p.tokens())
      if (t.match && t.d >= 16384) {
        far = true;
        EXPECT_EQ(t.d, 20299u);
      }
    EXPECT_TRUE(far) << "method " << method;
    EXPECT_EQ(p.decode(), in);
  }
}

TEST(Compressor, RepeatJustOutOfReachIsLiterals) {
  // A lone repeat of a 3-byte string: usable only if within 32767 of the
  // insertion position, 255 ahead of the coding position.
  for (unsigned gap : {32400u, 32600u}) {
    Bytes in = random_bytes(gap + 200, 11);
    Bytes piece = from_string("Q7#");
    // Both copies sit exactly gap bytes apart, so only a match with d equal to gap - 1 counts.
    // Chance repeats elsewhere in the random bytes do not disturb the result.
    std::copy(piece.begin(), piece.end(), in.begin() + 10);
    std::copy(piece.begin(), piece.end(), in.begin() + 10 + gap);
    ParsedStream p = parse_stream(run_compressor(in, 2).output);
    ASSERT_TRUE(p.ok);
    bool matched = false;
    for (const Token& t : p.tokens())
      if (t.match && t.d == gap - 1) matched = true;
    // For gap 32400 the sum is 32655, within 32770, and a match is expected. For 32600 it is
    // 32855, so none is.
    EXPECT_EQ(matched, gap + 255 <= 32767 + 3) << "gap " << gap;
    EXPECT_EQ(p.decode(), in);
  }
}

TEST(Compressor, BlockWithoutMatchesAndWithOneLiteralValue) {
  ParsedStream p = parse_stream(run_compressor(from_string("abcdefgh"), 2).output);
  ASSERT_TRUE(p.ok);
  const ParsedTable& len = p.blocks[0].len;
  // Without matches the length table is still written as a complete code, using its first and last
  // symbols. As the last one is used, there are no trailing zeros.
  EXPECT_EQ(len.lengths[0], 1u);
  EXPECT_EQ(len.lengths[253], 1u);
  EXPECT_EQ(len.trailing, 0u);
  // Literals of one value only (method 3 on "aaa" gives literals).
  ParsedStream q = parse_stream(run_compressor(Bytes(3, 'b'), 3).output);
  ASSERT_TRUE(q.ok);
  const ParsedTable& main = q.blocks[0].main;
  // The literal and the end marker already form a complete code of two, so no filler symbol
  // appears in the main table.
  for (unsigned s = 0; s < 272; ++s)
    EXPECT_EQ(main.lengths[s], (s == 'b' || s == 271) ? 1u : 0u) << "symbol " << s;
  EXPECT_EQ(main.trailing, 0u);
}

TEST(Compressor, LongestMatchTenGivesTrailingZeros246) {
  Bytes in = from_string("0123456789+0123456789-");
  ParsedStream p = parse_stream(run_compressor(in, 2).output);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(describe(p.tokens()).find("M(10,10)") != std::string::npos, true) << describe(p.tokens());
  // Length 10 is symbol 7, the highest one used, which leaves 254 - 8 = 246 zeros behind it.
  EXPECT_EQ(p.blocks[0].len.trailing, 246u);
}

TEST(Compressor, RandomInputGrowsOnlySlightly) {
  Bytes in = random_bytes(100000, 3);
  for (int method = 0; method <= 3; ++method) {
    EngineRun run = run_compressor(in, method);
    EXPECT_GT(run.output.size(), in.size());
    // For 100000 bytes the output must stay below 102000, so tables and codes may add less than 2
    // percent.
    EXPECT_LT(run.output.size(), in.size() + in.size() / 50);
    EXPECT_EQ(run.hand_overs.back().represented, in.size());
  }
}

TEST(Compressor, HandOversRepresentTheInputOfTheirTokens) {
  Bytes in = text_bytes(300000, 5);
  for (int method = 0; method <= 3; ++method) {
    EngineRun run = run_compressor(in, method, 0xFFFFFFFFu, 777);
    ASSERT_GT(run.hand_overs.size(), 1u);
    std::uint32_t prev = 0;
    for (const HandOver& h : run.hand_overs) {
      // represented is a running total of input bytes, not the share of one hand-over, so it may
      // not fall and must end at the input size.
      EXPECT_GE(h.represented, prev);
      prev = h.represented;
    }
    EXPECT_EQ(prev, in.size());
    ParsedStream p = parse_stream(run.output);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_GT(p.blocks.size(), 1u);
    EXPECT_EQ(p.decode(), in) << "method " << method;
  }
}

TEST(Compressor, LimitSmallerThanTheFirstOutputHandsOverAtOnce) {
  Bytes in = text_bytes(200000, 9);
  for (std::uint32_t limit : {1u, 100u, 5000u}) {
    // stop_after 0 ends the run at the first hand-over, so the output is a stream cut off wherever
    // the limit took effect.
    EngineRun run = run_compressor(in, 2, limit, static_cast<std::size_t>(-1), 0);
    ASSERT_EQ(run.hand_overs.size(), 1u);
    EXPECT_GE(run.output.size(), limit);
    EXPECT_LT(run.output.size(), limit + 400u);
    EXPECT_EQ(run.result, 0);
    // The prefix decodes to exactly the input it represents, then breaks.
    EngineRun back = run_decompressor(run.output);
    EXPECT_EQ(back.result, 2);
    std::uint32_t rep = run.hand_overs[0].represented;
    // The cut stream may decode to more than the represented bytes, so only the first rep bytes
    // are compared.
    ASSERT_GE(back.output.size(), rep);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + rep, back.output.begin())) << "limit " << limit;
  }
}

TEST(Compressor, StopRequestMidBlockEndsWithoutAnotherCall) {
  Bytes in = text_bytes(400000, 2);
  EngineRun run = run_compressor(in, 1, 0xFFFFFFFFu, static_cast<std::size_t>(-1), 1);
  EXPECT_EQ(run.result, 0);
  // The stop is asked for at the second hand-over, so a third would show that the engine carried
  // on. Result 0 means that a requested stop is not an error.
  EXPECT_EQ(run.hand_overs.size(), 2u);
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

TEST(Compressor, MemoryShortageFailsBeforeAnyCallback) {
  // Caps are in bytes, built from paragraphs of 16. The second and third differ by a single
  // paragraph, which pins the exact boundary between failure and success.
  struct Case {
    std::uint64_t cap;
    bool ok;
  } cases[] = {
      {100 * 1024, false},                                       // not even the window
      {(3286 + 4096) * 16 + 1786 * 16 + 319 * 16, false},        // coding block too small
      {(3286 + 4096) * 16 + 1786 * 16 + 320 * 16, true},         // smallest coding block
      {(3286 + 4096 + 3450) * 16, true},
  };
  Bytes in = text_bytes(100000, 4);
  for (const Case& c : cases) {
    dos::set_memory_cap(c.cap);
    EngineRun run = run_compressor(in, 2);
    // The cap is put back before the checks, so the decompressor run below is not held to it.
    dos::set_memory_cap(0);
    EXPECT_EQ(run.result, c.ok ? 0 : 1) << "cap " << c.cap;
    if (!c.ok) {
      EXPECT_EQ(run.input_calls, 0u);
      EXPECT_TRUE(run.hand_overs.empty());
    } else {
      EXPECT_EQ(run_decompressor(run.output).output, in) << "cap " << c.cap;
    }
    // Failed and successful runs alike must give back all their memory.
    EXPECT_EQ(dos::paragraphs_in_use(), 0u);
  }
}

TEST(Compressor, InputCallsFillTheWholeWindow) {
  Bytes in = text_bytes(100000, 1);
  EngineRun run = run_compressor(in, 2, 0xFFFFFFFFu, 1000);
  EXPECT_EQ(run.input_taken, in.size());
  // Reading in small pieces must not make the engine ask again once it has been told that the
  // input ended.
  EXPECT_EQ(run.calls_after_end, 0u);
  EngineRun run3 = run_compressor(in, 3, 0xFFFFFFFFu, 333);
  EXPECT_EQ(run3.input_taken, in.size());
  EXPECT_EQ(run3.calls_after_end, 0u);
  EngineRun back = run_decompressor(run.output, 100);
  EXPECT_EQ(back.calls_after_end, 0u);
  // At 500 bytes the stream breaks off early. The decompressor must report 2 and must not ask for
  // input again after the 0.
  EngineRun cut = run_decompressor(Bytes(run.output.begin(), run.output.begin() + 500), 100);
  EXPECT_EQ(cut.result, 2);
  EXPECT_EQ(cut.calls_after_end, 0u);
  // How the input is cut into pieces must not change the output: 1000 or 333 bytes per call give
  // the same stream as unlimited pieces.
  EXPECT_EQ(run.output, run_compressor(in, 2).output);
  EXPECT_EQ(run3.output, run_compressor(in, 3).output);
}

}  // namespace
