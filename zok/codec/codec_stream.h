// Codec stream driver: the pump through which the archive code uses the
// compressor and the decompressor at its own pace.
//
// A CodecStream runs one engine (compress_stream or decompress_stream) as a
// stackful coroutine. Each time the engine asks for input or hands over
// output it is suspended and control returns to the driving code; the next
// codec_step resumes it where it stopped. Stored mode (CODEC_METHOD_STORED)
// passes bytes through unchanged, so callers treat stored and compressed
// data alike.
//
// Calling order for the driving code:
//   open_compressor / open_decompressor
//   loop:
//     CODEC_NEED_INPUT:   put up to `count` bytes into `buffer`, step with
//                         their number (0 when the input has ended);
//     CODEC_OUTPUT_READY: take the `count` bytes out of `buffer`, step with 0;
//     CODEC_FINISHED / CODEC_FAILED: stop stepping;
//   close_codec (allowed in any state, also to abandon a stream early).
//
// Buffers offered by a stream lie in the engine's memory and are valid only
// until the next codec_step or close_codec. A compressor's output may be
// changed in place (enciphered, say) before the next step; a decompressor's
// output is its window, so copy it out and leave it unchanged.
//
// Memory: the object comes from dos::alloc_memory (1065 bytes with an engine,
// 41025 bytes in stored mode); the engine takes its own blocks when it
// starts and returns them before it ends.
#pragma once
#include <cstdint>

namespace zok {

// Stream states (CodecStream::state).
constexpr std::uint16_t CODEC_NEED_INPUT = 0;    // buffer/count: free input space
constexpr std::uint16_t CODEC_OUTPUT_READY = 1;  // buffer/count: output to take
constexpr std::uint16_t CODEC_FINISHED = 2;      // engine ended with result 0
constexpr std::uint16_t CODEC_FAILED = 3;        // broken stream (decompressor)

// CodecStream::kind.
constexpr std::uint8_t CODEC_KIND_COMPRESS = 0;
constexpr std::uint8_t CODEC_KIND_DECOMPRESS = 1;

// Methods. All engine methods write the same stream format; they differ in
// how hard the compressor looks for matches. Decompressors ignore the
// number except for CODEC_METHOD_STORED (callers pass 0).
constexpr int CODEC_METHOD_STORED = -1;  // pass-through, no engine
constexpr int CODEC_METHOD_0 = 0;        // hash chains, lazy, budget 512
constexpr int CODEC_METHOD_1 = 1;        // hash chains, lazy, budget 256
constexpr int CODEC_METHOD_2 = 2;        // hash chains, lazy, budget 32 (default, catalog)
constexpr int CODEC_METHOD_3 = 3;        // two-slot buckets, greedy (fastest)

// Engine results (compress_stream, decompress_stream).
constexpr std::uint16_t CODEC_OK = 0;         // completed, or stopped on request
constexpr std::uint16_t CODEC_NO_MEMORY = 1;  // engine memory not available; no callback made
constexpr std::uint16_t CODEC_BROKEN = 2;     // decompressor: broken stream

// An output limit that is never reached (the catalog's).
constexpr std::uint32_t CODEC_NO_LIMIT = 0xFFFFFFFFu;
// Size of the stored-mode pass-through buffer: the most a stored stream
// offers or hands over at once.
constexpr std::uint32_t CODEC_STORED_CHUNK = 40960;

struct CodecCoroutine;  // the engine's coroutine (private to codec_stream.cpp)
struct PreparedStream;  // a recorded stream being replayed (prepared_stream.h)

// One open stream. The driving code reads `state`, `buffer`, `count`,
// `input_total` and `output_total`, and may write `given` (see codec_step)
// and `count` (e.g. 0 to mark the output as taken); the rest is private.
struct CodecStream {
  std::uint8_t kind;         // CODEC_KIND_COMPRESS or CODEC_KIND_DECOMPRESS
  std::int8_t method;        // as given at open; CODEC_METHOD_STORED = stored mode
  std::uint8_t* buffer;      // buffer offered with the current state
  std::uint32_t count;       // NEED_INPUT: room in buffer; OUTPUT_READY: bytes in it
  std::uint32_t given;       // bytes the caller put into buffer before a step;
                             // 0 = end of input; reset to 0 by every step
  const std::uint32_t* limit;  // compressing: caller's output limit (read anew at
                               // every packing), also the stored-mode limit;
                               // decompressing: points to a constant CODEC_NO_LIMIT
  std::uint32_t input_total;   // compressor: input bytes that the output handed
                               // over so far encodes (the input represented of the
                               // latest output); stored mode: bytes passed through
  std::uint32_t output_total;  // stored mode: bytes passed through (compared with
                               // the limit); engine mode: bytes handed over so far
  std::uint16_t state;         // CODEC_NEED_INPUT ... CODEC_FAILED
  std::uint8_t stop_request;   // set by close_codec; returned to the engine's
                               // output call
  std::uint8_t threads;        // compressing: the match search's threads
  CodecCoroutine* coroutine;   // engine mode only
  std::uint8_t* stored_area;   // stored mode only: the pass-through buffer;
                               // replay: the scratch input buffer
  PreparedStream* prepared;    // replay of a prepared stream only
};

// Opens a compressing stream. method is 0-3 or CODEC_METHOD_STORED. limit
// points to the caller's output limit and must stay valid until close_codec;
// the compressor rereads it whenever it packs output: once the bytes written
// reach it, the whole buffered output (with its partly filled last byte) is
// handed over, and the caller must then take it and close the stream.
// Stored mode treats *limit as an input limit: the first request is
// min(40960, limit + 10) bytes.
// Returns the stream in state CODEC_NEED_INPUT and, when buffer_ret /
// count_ret are given, stores the buffer and room there. Returns nullptr when
// the object or the engine's memory cannot be had (nothing stays allocated).
// With threads >= 2 (methods 0-2) the match search runs on that many
// threads (compress_stream_split in split_search.h): the same output and
// hand-overs, but the stream asks for input several megabytes ahead, so a
// caller's output limit must not depend on how far the input has got (as a
// fragment's does).
[[nodiscard]] CodecStream* open_compressor(int method, std::uint8_t** buffer_ret,
                                           std::uint32_t* count_ret,
                                           const std::uint32_t* limit, unsigned threads = 1);

// Opens a decompressing stream; method is 0 for compressed data (any value
// other than CODEC_METHOD_STORED means the same) or CODEC_METHOD_STORED.
// Returns the stream in state CODEC_NEED_INPUT (buffer and room stored as for
// open_compressor), or nullptr when memory is short.
[[nodiscard]] CodecStream* open_decompressor(int method, std::uint8_t** buffer_ret,
                                             std::uint32_t* count_ret);

// Advances the stream by one exchange and returns its new state.
// When buffer_ret is given, `given` is stored into stream->given first;
// otherwise the caller has set stream->given directly and the argument is
// ignored. In CODEC_NEED_INPUT, given is the number of bytes put into the
// buffer (0 = end of input); in CODEC_OUTPUT_READY it is ignored and the
// output counts as taken. The engine then runs to its next request:
// CODEC_NEED_INPUT (buffer, count = room), CODEC_OUTPUT_READY (buffer,
// count = bytes; input_total updated for a compressor), CODEC_FINISHED or
// CODEC_FAILED. buffer_ret / count_ret, when given, receive the new buffer
// and count; stream->given is reset to 0.
// REQUIRES: state is CODEC_NEED_INPUT or CODEC_OUTPUT_READY (a finished or
// failed stream returns its state unchanged).
std::uint16_t codec_step(CodecStream* stream, std::uint8_t** buffer_ret,
                         std::uint32_t* count_ret, std::uint32_t given);

// Ends the stream in any state: sets the stop request, lets a running
// engine see the end of input / the stop and return its memory (nothing more
// is handed over), then frees the object. nullptr is ignored.
void close_codec(CodecStream* stream);

}  // namespace zok
