// Output blocks of new files compressed on every core.
//
// With a limited block size (/u2, /u3) each output block is an independent
// stream. When the new-files loop starts a fresh block, the blocks it is
// about to make are planned from the file lengths (a block takes files until
// its uncompressed count reaches the block size), their files are read, and
// worker threads compress each into a prepared stream
// (zok/codec/prepared_stream.h) as soon as it is read; each time the loop
// takes a block, more are read, so that reading, compressing and writing go
// on at once, with up to about 8 MB of input per thread ahead. A large block
// (one large file) has its match search split into parts that all workers
// share (zok/codec/split_search.h). Then the loop packs the files as always,
// and the block writer is handed the replay instead of a live compressor.
// The stored bytes, and so the archive, are the same bit for bit as with one
// thread. A block whose stream could reach the write limit (a fragment cut)
// is left to the live compressor, and every plan is dropped at a fragment
// end; so are blocks whose preparation found too little memory.
//
// The thread count is the number of processors the program may run on (its
// affinity, which taskset narrows); ZOK_THREADS=N overrides it
// (1: no workers at all). Workers only compress: files are read, and every
// DOS call but memory is made, on the main thread. Blocks are read ahead only
// while memory stays ample for the live path beside the workers. The workers
// are joined when the loop or a fragment ends, or the program does.
#pragma once
#include <cstdint>

#include "zok/archive/block_stream.h"
#include "zok/archive/format.h"

namespace zok {

// Called when the new-files loop is about to pack `entry` as the first
// member of a fresh output block `w` (not open, nothing in it yet): makes
// or takes the prepared stream of that block and, when it fits under w's
// write limit, opens w on its replay. Otherwise w stays as it is and opens
// a live compressor as usual.
void adopt_prepared_block(BlockStream* w, const FileEntry* entry);

// Most worker threads of a run.
constexpr unsigned THREADS_MAX = 64;

// The worker threads to use: the processors, or ZOK_THREADS (1: none, the
// work stays on the main thread). Read once per process.
unsigned worker_thread_count();

// Drops every plan and prepared stream (fragment end, end of the loop).
void drop_prepared_blocks();

}  // namespace zok
