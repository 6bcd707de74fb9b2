// Compressor engine: turns a byte stream of any length into one compressed
// stream (see stream_format.h), pulling input and pushing output through
// callbacks so that a CodecStream can run it as a coroutine.
//
// Algorithm
//   Methods 0-2: a sliding window with the 256-byte zero preset, 12-bit
//   hash chains filled 255 positions ahead of the coding position, lazy
//   evaluation (a match at P - 1 is emitted only when the search at P finds
//   nothing longer), a search that switches to the hash chain whose next
//   candidate is oldest, and a chain budget of 512, 256 or 32 candidates.
//   Method 3: two-slot hash buckets over four bytes, greedy, no preset.
//   Tokens are filed per block; a block closes at 14960 token bytes and is
//   coded by the block encoder (block_encoder.h).
//
// Memory: three blocks from dos::alloc_memory (window 3286 paragraphs, chain
// 4096, coding 3450 or, failing that, the largest free block less 320 if
// that is at least 1786), all freed before the engine returns. Positions
// are window offsets, so the usable-candidate rules (a candidate lies at most
// 32767 positions behind the newest inserted one) are tested directly.
#pragma once
#include <cstdint>

#include "zok/codec/stream_format.h"

namespace zok {

constexpr unsigned COMPRESS_WINDOW_PARAGRAPHS = 3286;
constexpr unsigned COMPRESS_CHAIN_PARAGRAPHS = 4096;
constexpr unsigned COMPRESS_CODING_PARAGRAPHS = 3450;
constexpr unsigned COMPRESS_CODING_MIN_PARAGRAPHS = 1786;
constexpr unsigned COMPRESS_CODING_RESERVE_PARAGRAPHS = 320;

// Compresses one stream with method 0-3. The input callback is offered the
// free window space; the output callback gets the output in pieces together
// with the input they represent. *limit is the output limit, reread at every
// packing (see BitPacker). Returns 0 when the stream is complete or the
// output callback asked to stop (no call follows a stop), 1 when memory is
// not available (then no callback has been made).
[[nodiscard]] std::uint16_t compress_stream(InputCallback input, OutputCallback output,
                                            void* context, int method,
                                            const std::uint32_t* limit);

}  // namespace zok
