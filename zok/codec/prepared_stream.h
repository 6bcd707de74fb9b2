// Prepared streams: a compressed stream made ahead of its use, on any
// thread, and replayed later to the code that drives it.
//
// prepare_stream runs the compressor over a whole input that its driver
// will feed in known pieces (member files, say), feeding each piece as far
// as the offered room allows, the way a driver that moves a piece at a time
// does, and records every exchange: each input call with its room and the
// count given, each hand-over with its bytes and the input represented, and
// the end. open_prepared then gives a CodecStream that shows its driver
// exactly the states, counts and input totals the compressor would have
// shown for the same feeding, and hands over the recorded bytes. The output
// is therefore the same bit for bit, whichever thread made it.
//
// Replays assume the output limit is never reached (the recording runs
// without one): the caller checks prepared_size against its limit first.
// A replay whose driver gives other counts than recorded, or whose limit
// would have been reached, fails (CODEC_FAILED) instead of writing anything
// else.
//
// A decoding record works the other way round: record_decoding runs the
// decompressor over a block's stored bytes held in memory, fed as a driver
// reading a file would feed it, and keeps its output pieces; the replay
// (open_prepared_output) hands over the same pieces in the same counts and
// then ends as the engine ended, so a driver writes exactly what it would
// have written with the live decompressor, in the same pieces.
//
// Memory: the record lives in one block from dos::alloc_memory, the replay
// object in another; the compressor takes its own blocks while it runs.
#pragma once
#include <cstdint>

#include "zok/codec/codec_stream.h"

namespace zok {

struct PreparedStream;  // the record (private to prepared_stream.cpp)

// Compresses the n bytes at `input` with method 0-3, fed in `piece_count`
// pieces of the given sizes (summing to n; empty pieces are skipped), then
// ended. Safe on any thread: each call has its own engine and record.
// Returns nullptr when memory is short (nothing stays allocated).
[[nodiscard]] PreparedStream* prepare_stream(int method, const std::uint8_t* input,
                                             const std::uint32_t* pieces,
                                             std::uint32_t piece_count);

// Bytes of the whole stream.
std::uint32_t prepared_size(const PreparedStream* p);

// A CodecStream replaying the record, in state CODEC_NEED_INPUT; it owns p
// from then on (close_codec frees both). limit: as for open_compressor.
// Returns nullptr (and frees p) when memory is short.
[[nodiscard]] CodecStream* open_prepared(PreparedStream* p, const std::uint32_t* limit);

// Frees a record that was not opened. nullptr is ignored.
void free_prepared(PreparedStream* p);

// Paragraphs of a decoding record that keeps `wanted` bytes of output.
std::uint32_t decoding_record_paragraphs(std::uint32_t wanted);

// Decodes the `stored` bytes at `input` (already deciphered) into the
// record made in `block` (decoding_record_paragraphs(wanted) paragraphs from
// dos::alloc_memory; it owns the block from then on): each input call gets
// what a file read of the block would give, and decoding stops at the
// hand-over after the one that reached `wanted` bytes (a replay driven past
// that fails).
// Safe on any thread. Returns the record, or nullptr when the engine's
// memory is short or the pieces do not fit (the block is freed then).
[[nodiscard]] PreparedStream* record_decoding(void* block, std::uint32_t wanted,
                                              const std::uint8_t* input, std::uint32_t stored);

// A decompressing CodecStream replaying a decoding record, in its first
// state (CODEC_OUTPUT_READY, or the end); it owns p from then on.
// Returns nullptr (and frees p) when memory is short.
[[nodiscard]] CodecStream* open_prepared_output(PreparedStream* p);

// codec_step's part for a replaying stream: checks the count the driver
// gave against the record and shows the next exchange.
void step_prepared(CodecStream* s);

}  // namespace zok
