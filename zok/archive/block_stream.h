// Block streams: how member data and the catalog move between an archive
// file and the codec, with byte sums and the password cipher on the way.
//
// A BlockStream is one block of an archive open for writing (compressing)
// or reading (decompressing). Its owner sets file, method, enciphered,
// cipher (a fresh copy of the key), position and limit (writing) or stored
// count (reading) before the first use; the operations below open it
// lazily and keep its counters.
//
// Results of transfer and of the operations built on it (TRANSFER_*):
//   0 done, -1 a read or write failed, 1 no memory, 2 the source ended
//   before the count was delivered (or its decompressor failed), 3 the
//   destination reached its limit, 4 a write wrote less than asked.
//
// Progress goes to the caller through a callback (ProgressFn) that a block
// or a transfer end carries; the container itself prints nothing.
//
// Every stored byte passes one of two steps: read_stored (read, sum, then
// decipher) or write_stored (encipher, sum, then write). A decompressor is
// fed by feed_decompressor and a compressor drained by drain_compressor, so
// the codec is pumped in one way wherever data moves.
#pragma once
#include <cstdint>

#include "dos/file.h"
#include "zok/archive/cipher.h"
#include "zok/codec/codec_stream.h"

namespace zok {

constexpr int TRANSFER_OK = 0;
constexpr int TRANSFER_IO_ERROR = -1;
constexpr int TRANSFER_NO_MEMORY = 1;
constexpr int TRANSFER_SOURCE_ENDED = 2;
constexpr int TRANSFER_LIMIT = 3;
constexpr int TRANSFER_DISK_FULL = 4;
constexpr int TRANSFER_SOURCE_FAILED = 5;  // pack_file only: reading the file failed

// Size of the copy buffer of a raw transfer.
constexpr std::uint32_t RAW_CHUNK = 51200;

// Reports `units` of work done (bytes, as transfer moves them).
using ProgressFn = void (*)(void* context, std::uint32_t units);

// Takes `count` bytes of a transfer's output instead of a file; 0 to go on,
// anything else stops the transfer with TRANSFER_IO_ERROR.
using SinkFn = int (*)(void* context, const std::uint8_t* bytes, std::uint32_t count);

constexpr std::uint8_t BLOCK_READING = 0;
constexpr std::uint8_t BLOCK_WRITING = 1;

struct BlockStream {
  std::uint32_t uncompressed;  // uncompressed bytes moved through the block so far
  std::uint32_t stored;        // writing: stored bytes written; reading: stored bytes not yet read
  std::uint32_t position;      // writing: offset of the next stored byte;
                               // reading: offset of the block's first stored byte
  std::uint32_t limit;         // writing: most stored bytes the block may take
                               // (the compressor reads it through a pointer)
  std::uint32_t input_total;   // the codec's input represented, after every transfer
  std::uint8_t mode;           // BLOCK_WRITING or BLOCK_READING
  std::uint8_t open;           // a codec is running
  std::uint8_t enciphered;     // stored bytes pass through `cipher`
  std::int16_t method;         // codec method (CODEC_METHOD_STORED for stored data)
  CodecStream* codec;
  CipherState cipher;          // the block's own keystream state
  dos::Handle file;
  std::uint16_t sum;           // byte_sum of the stored bytes so far
  ProgressFn progress;         // null: no progress reports
  void* progress_context;
  std::uint8_t threads;        // writing: the compressor's search threads (open_compressor)
};

// One side of a transfer.
struct TransferEnd {
  dos::Handle file;
  std::uint32_t count;    // source: uncompressed bytes to deliver;
                          // destination: stored bytes written (starts at 0)
  std::uint32_t limit;    // source: stored bytes left for its decompressor;
                          // destination: most bytes to write before result 3
  CodecStream* codec;     // source: decompressor or null (raw); destination:
                          // compressor or null (raw)
  std::uint8_t summing;   // add bytes read from / written to the file to `sum`
  std::uint16_t sum;
  CipherState* cipher;    // source: decipher after reading; destination:
                          // encipher before writing; null for none
  SinkFn sink;            // destination without a compressor: takes the
  void* sink_context;     // bytes instead of `file` (null: write to file)
  ProgressFn progress;    // the source's, else the destination's, gets the
  void* progress_context; // reports; null: none
  std::uint8_t read_failed;  // set when a read of `file` failed
};

// Writes `count` bytes (or, with bytes == nullptr, ends the stream) through
// a compressor to `file`, adding the stored bytes to *sum when given.
// Returns the number of bytes written to
// the file during the call, or -1 when a write failed or fell short.
[[nodiscard]] std::int32_t codec_write(dos::Handle file, CodecStream* codec,
                                       const std::uint8_t* bytes, std::uint32_t count,
                                       std::uint16_t* sum);

// Delivers up to `count` decompressed bytes into `destination` (or skips
// them when null), reading stored bytes from `file` as needed: at most
// *limit of them when limit is given (it is counted down), adding them to
// *sum and then deciphering them with *cipher when given. Returns the
// bytes delivered (fewer only at the end of the stream), or -1 on a read
// error, or when the stream is broken while bytes are still wanted.
[[nodiscard]] std::int32_t codec_read(dos::Handle file, CodecStream* codec,
                                      std::uint8_t* destination, std::uint32_t count,
                                      std::uint16_t* sum, std::uint32_t* limit,
                                      CipherState* cipher);

// Opens the block's codec for `mode`; 0 (also when already open), 1 when
// no codec could be had, -1 when the seek to a reading block failed. Writing resets the counts and the sum; reading
// resets the sum and seeks the file to `position`.
[[nodiscard]] int open_block(BlockStream* block, std::uint8_t mode);

// Ends the block. Reading: frees the codec, 0. Writing: drains the
// compressor to the file (enciphering, summing, counting); 0, -1 (write
// failed), 4 (short write) or 3 (stored count reached the limit; the rest
// of the input is not represented, see input_total).
[[nodiscard]] int close_block(BlockStream* block);

// Frees the block's codec without draining it (nothing is written): for a
// run that ends in the middle of a block. The block is closed afterwards.
void abandon_block(BlockStream* block);

// Moves `count` uncompressed bytes from reading block `r` to writing block
// `w`, or skips them when w is null. Returns a TRANSFER_* result.
[[nodiscard]] int copy_through(BlockStream* r, BlockStream* w, std::uint32_t count);

// Packs `count` bytes of an open file into writing block `w`. Returns a
// TRANSFER_* result: 2 when the file ends early, 5 when reading it fails.
[[nodiscard]] int pack_file(BlockStream* w, dos::Handle file, std::uint32_t count);

// Unpacks `count` bytes of reading block `r` into an open file.
[[nodiscard]] int unpack_to_file(BlockStream* r, dos::Handle file, std::uint32_t count);

// Unpacks `count` bytes of reading block `r` into a sink.
[[nodiscard]] int unpack_to_sink(BlockStream* r, SinkFn sink, void* context, std::uint32_t count);

// Sums the stored bytes of reading block `r` that reading has not reached
// (r->stored of them, from where it stopped, or from r->position when the
// block was never opened) into r->sum, without deciphering; r->stored
// becomes 0. Returns a TRANSFER_* result (2 when the file ends first).
[[nodiscard]] int sum_rest_of_block(BlockStream* r);

// The general move from source to destination (null: skip the bytes),
// reporting progress through the ends' callback. One of three ways, by
// which side has a codec: compressing into the destination, decompressing
// out of the source, or copying raw. Returns TRANSFER_*.
[[nodiscard]] int transfer(TransferEnd* source, TransferEnd* destination);

}  // namespace zok
