// The split match search must give the one-thread compressor's stream bit
// for bit, with the same input calls and hand-overs, whatever the input does
// at the parts' borders; and a record that does not fit its input must
// never become a stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/memory.h"
#include "tests/zok/codec/codec_test_util.h"
#include "zok/codec/codec_stream.h"
#include "zok/codec/engine_core.h"
#include "zok/codec/split_search.h"

#ifndef ZD_SHARED_DIR
#define ZD_SHARED_DIR ""
#endif

namespace {

using zok_test::Bytes;
using zok_test::EngineRun;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// A short pattern over and over: every loop finds the longest match at
// every step, so loops that start in different places stay out of phase
// for as long as the pattern lasts.
Bytes periodic(std::size_t n, std::size_t period) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('a' + i % period);
  return b;
}

// Text whose stretches come back 32,000-32,800 bytes later: the longest
// matches lie just inside and just outside the reach, across the borders.
Bytes far_repeats(std::size_t n) {
  Bytes text = zok_test::text_bytes(n, 7);
  for (std::size_t at = 40000; at + 300 < n; at += 1500) {
    std::size_t back = 32000 + (at / 1500) % 800;
    std::memcpy(&text[at], &text[at - back], 300);
  }
  return text;
}

// Hand-overs and output: what a live stream, which reads ahead and so
// makes other input calls by design, must give as one thread does.
void expect_same_output(const EngineRun& split, const EngineRun& one, const std::string& what) {
  ASSERT_EQ(split.result, one.result) << what;
  EXPECT_EQ(split.output, one.output) << what;
  ASSERT_EQ(split.hand_overs.size(), one.hand_overs.size()) << what;
  for (std::size_t i = 0; i < one.hand_overs.size(); ++i) {
    EXPECT_EQ(split.hand_overs[i].count, one.hand_overs[i].count) << what << ", hand-over " << i;
    EXPECT_EQ(split.hand_overs[i].represented, one.hand_overs[i].represented)
        << what << ", hand-over " << i;
  }
  EXPECT_EQ(split.calls_after_end, 0u) << what;
}

// And the same input calls, for a split of input at hand.
void expect_same_run(const EngineRun& split, const EngineRun& one, const std::string& what) {
  expect_same_output(split, one, what);
  EXPECT_EQ(split.rooms, one.rooms) << what;
}

struct Case {
  const char* name;
  Bytes input;
  std::uint32_t part;
};

// Inputs whose parts' loops meet at once, late, or only at the end.
std::vector<Case> kinds_of_input() {
  const std::size_t mb = 1 << 20;
  std::vector<Case> cases;
  cases.push_back({"text", zok_test::text_bytes(mb, 1), 65536});
  cases.push_back({"records", zok_test::binary_bytes(mb, 2), 100000});
  cases.push_back({"random", zok_test::random_bytes(300000, 3), 65536});
  cases.push_back({"zeros", filled(mb, 0), 65536});
  cases.push_back({"text, 300 KB of one byte, text",
                   concat({zok_test::text_bytes(200000, 4), filled(300000, 'x'),
                           zok_test::text_bytes(200000, 5)}),
                   65536});
  cases.push_back({"period 3", periodic(600000, 3), 70000});
  cases.push_back({"period 251", periodic(600000, 251), 65536});
  cases.push_back({"repeats at the edge of reach", far_repeats(mb), 65536});
  Bytes r = zok_test::random_bytes(150000, 6);
  cases.push_back({"random then its copy", concat({r, r, r}), 65536});
  return cases;
}

TEST(SplitSearch, GivesTheOneThreadStreamForEveryKindOfInput) {
  for (const Case& c : kinds_of_input()) {
    for (int method : {0, 1, 2}) {
      EngineRun one = zok_test::run_compressor(c.input, method);
      ASSERT_EQ(one.result, zok::CODEC_OK);
      for (unsigned threads : {1u, 4u}) {
        std::string what = std::string(c.name) + ", method " + std::to_string(method) + ", " +
                           std::to_string(threads) + " threads";
        EngineRun split = zok_test::run_split_compressor(c.input, method, c.part, threads);
        ASSERT_NE(split.result, 99) << what << ": no split made";
        expect_same_run(split, one, what);
        // The same input as one live stream, read ahead up to four parts
        // per searching thread (one codes): three threads keep about
        // 700 KB in their ring, so it wraps round, nine about 2.3 MB.
        EngineRun live = zok_test::run_stream_split(c.input, method, c.part, threads == 1 ? 3 : 9);
        expect_same_output(live, one, what + ", live stream");
      }
    }
  }
}

TEST(SplitSearch, ALiveStreamTakesItsInputInAnyPieces) {
  const Bytes input = concat({zok_test::text_bytes(700000, 12), filled(200000, 0),
                              zok_test::binary_bytes(400000, 13)});
  EngineRun one = zok_test::run_compressor(input, 2);
  for (std::size_t piece : {std::size_t{1}, std::size_t{777}, std::size_t{65536}, std::size_t{1} << 22}) {
    if (piece == 1) {
      // A byte at a time through the first 5000 only: the rest would take long.
      Bytes small(input.begin(), input.begin() + 5000);
      expect_same_output(zok_test::run_stream_split(small, 2, 65536, 3, 0xFFFFFFFFu, 1),
                         zok_test::run_compressor(small, 2), "pieces of 1 byte");
      continue;
    }
    expect_same_output(zok_test::run_stream_split(input, 2, 65536, 3, 0xFFFFFFFFu, piece), one,
                       "pieces of " + std::to_string(piece));
  }
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{70000}, std::size_t{140000}}) {
    Bytes small(input.begin(), input.begin() + static_cast<long>(n));
    expect_same_output(zok_test::run_stream_split(small, 2, 65536, 4), zok_test::run_compressor(small, 2),
                       std::to_string(n) + " bytes");
  }
}

TEST(SplitSearch, ALiveStreamShortOfMemorySearchesTheRestItself) {
  const Bytes input = concat({zok_test::text_bytes(900000, 14), zok_test::binary_bytes(600000, 15)});
  EngineRun one = zok_test::run_compressor(input, 2);
  // Caps from too little for the read-ahead buffer, through enough for a
  // round or two, to plenty.
  for (std::uint64_t cap : {std::uint64_t{700000}, std::uint64_t{1600000}, std::uint64_t{2400000},
                            std::uint64_t{3200000}, std::uint64_t{6000000}}) {
    dos::set_memory_cap(cap);
    EngineRun live = zok_test::run_stream_split(input, 2, 65536, 3);
    dos::set_memory_cap(0);
    expect_same_output(live, one, "memory cap " + std::to_string(cap));
    EXPECT_EQ(dos::paragraphs_in_use(), 0u) << cap;
  }
}

TEST(SplitSearch, KeepsTheLimitTheStopAndSmallInputPieces) {
  const Bytes input = concat({zok_test::text_bytes(400000, 8), zok_test::binary_bytes(200000, 9)});
  struct Row {
    const char* name;
    std::uint32_t limit;
    std::size_t piece;
    int stop_after;
  };
  const Row cases[] = {
      {"a limit in the middle", 90000, static_cast<std::size_t>(-1), -1},
      {"pieces of 777 bytes", 0xFFFFFFFFu, 777, -1},
      {"a stop at the third hand-over", 0xFFFFFFFFu, static_cast<std::size_t>(-1), 2},
  };
  for (const Row& c : cases) {
    EngineRun one = zok_test::run_compressor(input, 2, c.limit, c.piece, c.stop_after);
    EngineRun split = zok_test::run_split_compressor(input, 2, 65536, 3, c.limit, c.piece, c.stop_after);
    expect_same_run(split, one, c.name);
    EngineRun live = zok_test::run_stream_split(input, 2, 65536, 3, c.limit, c.piece, c.stop_after);
    expect_same_output(live, one, std::string(c.name) + ", live stream");
  }
}

TEST(SplitSearch, MakesNoSplitWhereItCannotHelp) {
  const Bytes text = zok_test::text_bytes(200000, 10);
  EXPECT_EQ(zok::split_search(3, text.data(), 200000, 65536), nullptr) << "method 3";
  EXPECT_EQ(zok::split_search(2, text.data(), 100000, 65536), nullptr) << "one part";
  EXPECT_EQ(zok::split_search(2, text.data(), 200000, 150000), nullptr) << "one part of 150000";
}

TEST(SplitSearch, MemoryShortageIsReportedBeforeAnyCallback) {
  const Bytes input = zok_test::text_bytes(600000, 11);
  // Room for the plan and a few parts, not for every part's engine and
  // record.
  dos::set_memory_cap(700000);
  zok::SplitSearch* s = zok::split_search(2, input.data(), 600000, 65536);
  ASSERT_NE(s, nullptr);
  zok::run_split_search(s, 2);
  EXPECT_FALSE(zok::split_search_ok(s));
  unsigned calls = 0;
  auto no_input = [](void* context, std::uint8_t*, std::uint32_t) -> std::int32_t {
    ++*static_cast<unsigned*>(context);
    return 0;
  };
  auto no_output = [](void* context, std::uint8_t*, std::uint32_t, std::uint32_t) -> int {
    ++*static_cast<unsigned*>(context);
    return 0;
  };
  std::uint32_t limit = zok::CODEC_NO_LIMIT;
  EXPECT_EQ(zok::compress_split(s, no_input, no_output, &calls, &limit), zok::CODEC_NO_MEMORY);
  EXPECT_EQ(calls, 0u);
  zok::free_split_search(s);
  dos::set_memory_cap(0);
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

// Input from a byte vector and output into one, for the engine's own
// callbacks.
struct Bytewise {
  const Bytes* in;
  std::size_t pos = 0;
  Bytes out;
};

std::int32_t feed_bytes(void* context, std::uint8_t* buffer, std::uint32_t room) {
  Bytewise& b = *static_cast<Bytewise*>(context);
  std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(room, b.in->size() - b.pos));
  std::memcpy(buffer, b.in->data() + b.pos, n);
  b.pos += n;
  return static_cast<std::int32_t>(n);
}

int keep_bytes(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t) {
  Bytewise& b = *static_cast<Bytewise*>(context);
  b.out.insert(b.out.end(), buffer, buffer + count);
  return 0;
}

// Codes `input` with its steps taken from `runs`; the stream in *out.
std::uint16_t code_from_record(const Bytes& input, int method, zok::engine::StepRuns runs,
                               void* runs_context, Bytes* out) {
  Bytewise b{&input, 0, {}};
  std::uint32_t limit = zok::CODEC_NO_LIMIT;
  std::uint16_t result =
      zok::engine::compress_recorded(feed_bytes, &b, keep_bytes, &b, method, &limit, runs, runs_context);
  *out = b.out;
  return result;
}

// Records that do not fit the input: each must end as a broken stream,
// never as one that decodes to other bytes.
struct Record {
  std::vector<std::uint32_t> steps;
  bool given = false;
};

std::uint32_t hand_out(void* context, const std::uint32_t** steps) {
  Record& r = *static_cast<Record*>(context);
  if (r.given || r.steps.empty()) return 0;
  r.given = true;
  *steps = r.steps.data();
  return static_cast<std::uint32_t>(r.steps.size());
}

TEST(SplitSearch, ARecordThatDoesNotFitItsInputGivesNoStream) {
  // "abcabcabc": the true steps are literals a, b, c, then a match of 6
  // at distance value 2, carried in at the step after it was found.
  const Bytes input = zok_test::from_string("abcabcabc");
  auto literal = [] { return 0u; };
  auto match = [](unsigned length, unsigned d) { return zok::engine::STEP_MATCH | length << 15 | d; };
  struct Case {
    const char* name;
    std::vector<std::uint32_t> steps;
    std::uint16_t result;
  };
  const Case cases[] = {
      {"the true steps", {literal(), literal(), literal(), match(6, 2)}, zok::CODEC_OK},
      {"a match of other bytes", {literal(), literal(), literal(), match(6, 1)}, zok::CODEC_BROKEN},
      {"a match past the input", {literal(), literal(), literal(), match(7, 2)}, zok::CODEC_BROKEN},
      {"a match before the window", {match(3, 600)}, zok::CODEC_BROKEN},
      {"too few steps", {literal(), literal(), literal()}, zok::CODEC_BROKEN},
      {"too many steps", {literal(), literal(), literal(), match(6, 2), literal()}, zok::CODEC_BROKEN},
  };
  const EngineRun one = zok_test::run_compressor(input, 2);
  for (const Case& c : cases) {
    Record record{c.steps};
    Bytes out;
    EXPECT_EQ(code_from_record(input, 2, hand_out, &record, &out), c.result) << c.name;
    if (c.result == zok::CODEC_OK) {
      EXPECT_EQ(out, one.output) << c.name;
    } else {
      zok_test::ParsedStream parsed = zok_test::parse_stream(out);
      EXPECT_FALSE(parsed.ok && parsed.decode() == input) << c.name;
    }
  }
  EXPECT_EQ(dos::paragraphs_in_use(), 0u);
}

// Where a record gives out, the engine searches on from the state the
// record left: after a literal, after a literal that a longer match
// replaced, after a match, or from the start. Every cut must give the
// one-thread stream.
TEST(SplitSearch, ARecordThatGivesOutAnywhereIsSearchedOnExactly) {
  const Bytes input = concat({zok_test::text_bytes(3000, 16), filled(600, 'q'), zok_test::binary_bytes(2000, 17)});
  const EngineRun one = zok_test::run_compressor(input, 1);
  Bytewise source{&input, 0, {}};
  std::vector<std::uint32_t> steps(input.size() + 1);
  std::uint32_t count = 0;
  ASSERT_EQ(zok::engine::record_steps(feed_bytes, &source, 1, steps.data(),
                                      static_cast<std::uint32_t>(steps.size()), &count),
            zok::CODEC_OK);
  bool replaced = false;  // a literal step that carried a match in
  for (std::uint32_t i = 0; i < count; ++i) {
    replaced |= (steps[i] & zok::engine::STEP_MATCH) == 0 && zok::engine::step_length(steps[i]) >= 3;
  }
  ASSERT_TRUE(replaced) << "the input should make the lazy loop replace a match";
  struct Cut {
    const std::vector<std::uint32_t>* steps;
    std::uint32_t k;
    bool given;
  };
  for (std::uint32_t k = 0; k <= count; ++k) {
    Cut cut{&steps, k, false};
    auto runs = [](void* context, const std::uint32_t** out) -> std::uint32_t {
      Cut& c = *static_cast<Cut*>(context);
      if (c.given || c.k == 0) return zok::engine::STEPS_LIVE;
      c.given = true;
      *out = c.steps->data();
      return c.k;
    };
    Bytes out;
    ASSERT_EQ(code_from_record(input, 1, runs, &cut, &out), zok::CODEC_OK) << k;
    ASSERT_EQ(out, one.output) << "the record gives out after step " << k;
  }
}

// The benchmark corpus, where it is at hand: its files' own borders and
// structure, not only generated ones.
TEST(SplitSearch, GivesTheOneThreadStreamForTheCorpus) {
  const std::string dir = std::string(ZD_SHARED_DIR) + "/corpus";
  const char* names[] = {"canterbury-large/bible.txt", "canterbury-large/world192.txt",
                         "canterbury/kennedy.xls", "canterbury/ptt5"};
  unsigned tried = 0;
  for (const char* name : names) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "rb");
    if (f == nullptr) continue;
    Bytes input(1200000);
    input.resize(std::fread(input.data(), 1, input.size(), f));
    std::fclose(f);
    ++tried;
    EngineRun one = zok_test::run_compressor(input, 2);
    EngineRun split = zok_test::run_split_compressor(input, 2, 65536, 4);
    expect_same_run(split, one, name);
    expect_same_output(zok_test::run_stream_split(input, 2, 65536, 4), one, std::string(name) + ", live stream");
  }
  if (tried == 0) GTEST_SKIP() << "no corpus files in " << dir << " (the shared folder is absent)";
}

}  // namespace
