// Decompressor engine: turns one compressed stream (see stream_format.h)
// back into its bytes, pulling input and pushing output through callbacks so
// that a CodecStream can run it as a coroutine. Every method's streams
// decode the same way.
//
// Algorithm
//   A 64-bit bit buffer refilled from an 8192-byte input buffer; per block
//   the two code-length tables are read and turned into decode tables (main
//   alphabet: a 10-bit direct table whose entries decode two literals at
//   once where both codes fit, and carry a match's distance base and extra
//   bit count; length alphabet: an 8-bit direct table; longer codes
//   continue in a tree of node pairs); matches are copied in 16-byte chunks
//   inside a 32 KB window that follows a 256-byte zero preset, the bytes
//   past a match's end put back afterwards. Output goes out in pieces of 32768 bytes once 33024 are waiting,
//   the rest at the end of the stream or after an error.
//
// Broken streams: a table that describes no complete code, a zero run past
// the end of its table, a match reaching before the zero preset, or a code
// or field that needs bits past the end of the input make the result 2.
// Every byte decoded before the fault is handed over first; nothing is read
// or written outside the engine's buffers.
//
// Memory: one block of 3029 paragraphs from dos::alloc_memory, freed before
// the engine returns.
#pragma once
#include <cstdint>

#include "zok/codec/stream_format.h"

namespace zok {

constexpr unsigned DECOMPRESS_PARAGRAPHS = 3029;
constexpr unsigned DECOMPRESS_INPUT_BYTES = 8192;  // capacity offered to the input callback

// Decompresses one stream. The output callback gets pieces of the window
// (input_represented is 0) and returns 1 to stop. Returns 0 when the stream
// ended properly or was stopped (nothing is handed over after a stop), 1
// when the memory block is not available (no callback made), 2 when the
// stream is broken (after handing over what was decoded before the fault;
// a stop request during that last hand-over makes the result 0).
[[nodiscard]] std::uint16_t decompress_stream(InputCallback input, OutputCallback output,
                                              void* context);

}  // namespace zok
