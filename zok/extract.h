// Extraction (E, X) and its two helpers.
//
// extract_members walks every fragment's catalog; for each block that holds
// selected members it decodes from the block's start, drops the data of the
// members in between and writes each selected piece with extract_member.
// After a block that gave data the rest of its stored bytes is summed raw
// and compared with the block sum.
//
// Output never leaves the output directory (the base directory, a directory
// chosen at the other-directory question, or the current directory): a
// stored drive and leading backslash are dropped, and a member whose stored
// directory or name holds a "." or ".." component is refused (message 16)
// and its data dropped.
#pragma once

#include "zok/archive/block_stream.h"
#include "zok/archive/format.h"
#include "zok/run_state.h"

namespace zok {

// The file an extraction is writing, set while a piece is being written,
// so that an abort leaves no unfinished file behind: a new file is
// deleted, a file that held the earlier pieces is cut back to them with
// their date and time (discard_unfinished_output).
struct UnfinishedOutput {
  dos::Handle handle;        // open output file; 0 when none
  char path[OUT_PATH_SIZE];  // "" when no output is unfinished
  bool continues;            // the file held earlier pieces
  std::uint32_t keep;        // their length
  std::uint16_t date;        // their date and time
  std::uint16_t time;
};

extern UnfinishedOutput g_unfinished;

// Called by the run's end after an abort; does nothing when no output is
// unfinished. Never ends the run itself.
void discard_unfinished_output();

// extract_member's result when the user chose to skip the member (the
// others are TRANSFER_* results).
constexpr int EXTRACT_SKIPPED = 5;

// Writes the piece of `entry` from reading block `r` to its file, asking
// about existing files and creating directories. Returns a TRANSFER_*
// result or EXTRACT_SKIPPED.
[[nodiscard]] int extract_member(BlockStream* r, const FileEntry* entry);

// Frees the codec of a block whose reading a run's end broke off (tests and
// fuzz targets run many runs in one process).
void release_extraction();

// Makes a directory and, when needed, its parents. Only the directory asked
// for is announced (message 1) when `announce` is set. Returns 0 when this
// call made it, 1 otherwise (it existed, or could not be made).
[[nodiscard]] int make_directories(const char* path, bool announce);

// Whether a stored directory and name stay inside the output directory once
// a drive and leading backslashes are dropped: no "." or ".." component and
// no separator or colon in the name.
[[nodiscard]] bool member_path_is_safe(const char* directory, const char* name);

}  // namespace zok
