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
struct SplitSearch;     // split_search.h

// Compresses the n bytes at `input` with method 0-3, fed in `piece_count`
// pieces of the given sizes (summing to n; empty pieces are skipped), then
// ended. Safe on any thread: each call has its own engine and record.
// Returns nullptr when memory is short (nothing stays allocated).
// With `split` (a split search of this input whose parts have all been
// searched and extended, split_search.h) the stream is coded from its
// record: the same stream, with only the coding left to do.
[[nodiscard]] PreparedStream* prepare_stream(int method, const std::uint8_t* input,
                                             const std::uint32_t* pieces,
                                             std::uint32_t piece_count,
                                             SplitSearch* split = nullptr);

// Bytes of the whole stream.
std::uint32_t prepared_size(const PreparedStream* p);

// A CodecStream replaying the record, in state CODEC_NEED_INPUT; it owns p
// from then on (close_codec frees both). limit: as for open_compressor.
// Returns nullptr (and frees p) when memory is short.
[[nodiscard]] CodecStream* open_prepared(PreparedStream* p, const std::uint32_t* limit);

// Frees a record that was not opened (a decoding record is only marked
// closed). nullptr is ignored.
void free_prepared(PreparedStream* p);

// Paragraphs of a decoding record that keeps `wanted` bytes of output.
std::uint32_t decoding_record_paragraphs(std::uint32_t wanted);

// Makes an empty decoding record in `block` (decoding_record_paragraphs(
// wanted) paragraphs from dos::alloc_memory), to be filled by
// record_decoding on a worker while it is replayed. The record stays its
// maker's: a replay's close only marks it closed (decoding_record_closed),
// and the maker frees it with free_decoding_record once the worker is done
// with it and its replay, if any, is closed.
[[nodiscard]] PreparedStream* start_decoding_record(void* block, std::uint32_t wanted);
[[nodiscard]] bool decoding_record_closed(const PreparedStream* p);
void free_decoding_record(PreparedStream* p);

// Decodes the `stored` bytes at `input` (already deciphered) into the
// record, publishing each hand-over as soon as it is kept: each input call
// gets what a file read of the block would give, and decoding stops at the
// hand-over after the one that reached the wanted count (a replay driven
// past that fails). Safe on any thread; called once per record. Writes made
// before the call are seen by whoever has seen the first exchange.
void record_decoding(PreparedStream* p, const std::uint8_t* input, std::uint32_t stored);

// Waits until the record's first exchange is published. False when the
// engine found no memory (the record is of no use).
[[nodiscard]] bool decoding_started(PreparedStream* p);

// A decompressing CodecStream replaying a decoding record (after
// decoding_started said true), in its first state (CODEC_OUTPUT_READY, or
// the end). A step waits for the worker when the replay has caught up with
// it. Returns nullptr when memory is short.
// Returns nullptr (and frees p) when memory is short.
[[nodiscard]] CodecStream* open_prepared_output(PreparedStream* p);

// codec_step's part for a replaying stream: checks the count the driver
// gave against the record and shows the next exchange.
void step_prepared(CodecStream* s);

}  // namespace zok
