// Split match search: one stream of methods 0-2 compressed on several
// threads, the same bit for bit as compress_stream makes it.
//
// Every position of the input is inserted into the hash chains, in order,
// whatever the loop decides, so the search at a position depends only on
// the input, never on the decisions before it. The input is therefore cut
// into parts, and each part's loop runs on its own thread from the part's
// start as if a fresh search began there, with chains rebuilt from the
// 33 KB before it, recording each step: the loop's position, the match
// carried into the step, and the token taken. A part's guess at its start
// may differ from what the stream's true loop does there; but once two
// loops stand at the same position with the same carried match, all their
// later steps are the same. So each part then runs on past its end until
// its loop meets such a step of a later part, and the stream is the first
// part's steps up to that meeting, then that part's from there, and so on.
// Usually loops meet within a few steps; a loop that never meets one just
// runs on (a long run of one byte, say), so the result is always exact.
// Finally one thread codes the steps through the block encoder
// (engine::compress_recorded), making the same input calls, blocks and
// hand-overs as compress_stream.
//
// Use: split_search, then search_part for every part (any threads, any
// order), then extend_part for every part (only once every search_part has
// returned), then compress_split (or give the split to prepare_stream),
// then free_split_search. Memory comes from dos::alloc_memory: each part
// takes about 120 KB of engine blocks until its loop has met a later one,
// and 4 bytes for each step it records. compress_stream_split (below) does
// the same for a live stream, a part of input at a time as it is read.
#pragma once
#include <cstdint>

#include "zok/codec/stream_format.h"

namespace zok {

struct SplitSearch;

// Smallest part: a part starts 33 KB into the input at the earliest, and
// parts much smaller than the window would cost more to start than they
// save.
constexpr std::uint32_t SPLIT_PART_MIN = 65536;

// Plans the split search of the n bytes at `input` (kept by the caller
// until free_split_search) with method 0-2, in parts of about part_bytes
// (at least SPLIT_PART_MIN). Returns nullptr for method 3, when the input
// makes fewer than two parts, or when memory is short.
[[nodiscard]] SplitSearch* split_search(int method, const std::uint8_t* input, std::uint32_t n,
                                        std::uint32_t part_bytes);

unsigned split_part_count(const SplitSearch* s);

// Runs part i's loop over its own stretch. Safe on any thread, once per part.
void search_part(SplitSearch* s, unsigned i);

// Runs part i's loop on until it meets a step of a later part (or the end
// of the input). Safe on any thread, once per part, after every part's
// search_part has returned (and its effects are visible, e.g. after a
// thread join).
void extend_part(SplitSearch* s, unsigned i);

// Runs every search_part, then every extend_part, on up to `threads`
// threads (the calling one included).
void run_split_search(SplitSearch* s, unsigned threads);

// False when a part found too little memory: the split is of no use.
[[nodiscard]] bool split_search_ok(const SplitSearch* s);

// Compresses the split's input as compress_stream(input, output, context,
// method, limit) would, the input callback giving exactly the bytes the
// split was made from. Returns CODEC_NO_MEMORY (no callback made) when
// the split is not ok or the engine's memory is short.
[[nodiscard]] std::uint16_t compress_split(SplitSearch* s, InputCallback input,
                                           OutputCallback output, void* context,
                                           const std::uint32_t* limit);

// nullptr is ignored.
void free_split_search(SplitSearch* s);

// Compresses one stream as compress_stream does, with the same output and
// hand-overs, its match search on `threads` threads: the input is read
// ahead, part_bytes at a time, up to about 4 * (threads - 1) parts beyond
// the coding (so the input calls offer more room, and come earlier, than
// compress_stream's), and cut into parts as above; each part is searched as
// soon as it is read, and coded as soon as it is settled. Where memory runs
// short the rest is searched on this thread. With fewer than three threads
// (one codes while the others search), or method 3, it is compress_stream
// itself. A caller whose *limit shrinks as its input goes on would see its
// limit reached at another point than with compress_stream: so the stream
// reads ahead only while its output stays far below *limit (some 32 MB and
// three times the read-ahead), and then searches on one thread; so it does
// past the first 3 GiB of input.
[[nodiscard]] std::uint16_t compress_stream_split(InputCallback input, OutputCallback output,
                                                  void* context, int method,
                                                  const std::uint32_t* limit, unsigned threads,
                                                  std::uint32_t part_bytes);

}  // namespace zok
