// Blocks of an archive decoded on every core while extracting.
//
// Each block is an independent stream, so the blocks an extraction will
// read can be decoded ahead of it: the main thread reads a block's stored
// bytes into memory, a worker sums and deciphers them and runs the
// decompressor over them into a decoding record (zok/codec/prepared_stream),
// and when the extraction reaches the block it reads the record's replay
// instead of a live decompressor. The replay hands over the same pieces and
// ends the same way (a damaged stream fails at the same byte), so files,
// messages, questions and their order are those of one thread; only the
// archive is read ahead.
//
// A block falls back to the live path when its stored bytes cannot be read
// whole, when memory is short (a DOS_MEMORY cap leaves room for the live
// path first), or when its decoding found no engine memory. Workers make no
// DOS call but memory; they are joined at every fragment's end and stopped
// at the program's end.
#pragma once

#include "zok/archive/block_stream.h"
#include "zok/archive/format.h"

namespace zok {

// Plans the blocks of the current fragment's catalog that hold selected
// members (after select_members). Does nothing with one block or fewer,
// for stored data, or with ZOK_THREADS=1.
void plan_block_decoding();

// The output the decoding of the block whose first record is `first` must
// give, or 0 to leave the block to the live path.
using DecodedLength = std::uint64_t (*)(const FileEntry* first);

// Plans the blocks of the current fragment's catalog that begin at or
// after `from`, each decoded as far as `length` says (for an update, whose
// blocks are read whole). Conditions as plan_block_decoding.
void plan_blocks_from(const FileEntry* from, DecodedLength length);

// Called when the extraction starts the block whose first record is
// `first`, with r set up for it and not open: when the block was planned,
// waits for its record and opens r on the replay (r->stored becomes 0 and
// r->sum the sum of all its stored bytes, as after reading it whole).
// Otherwise r stays as it is.
void adopt_decoded_block(BlockStream* r, const FileEntry* first);

// Called when the block whose first record is `first` ends without having
// been adopted (copied raw, or not read at all): its job is let go.
void pass_decoded_block(const FileEntry* first);

// Drops every plan and record, waiting for the workers' current blocks
// (end of a fragment, end of a run).
void drop_decoded_blocks();

}  // namespace zok
