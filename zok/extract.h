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

namespace zok {

// extract_member's result when the user chose to skip the member (the
// others are TRANSFER_* results).
constexpr int EXTRACT_SKIPPED = 5;

// Writes the piece of `entry` from reading block `r` to its file, asking
// about existing files and creating directories. Returns a TRANSFER_*
// result or EXTRACT_SKIPPED.
[[nodiscard]] int extract_member(BlockStream* r, const FileEntry* entry);

// Makes a directory and, when needed, its parents. Only the directory asked
// for is announced (message 1) when `announce` is set. Returns 0 when this
// call made it, 1 otherwise (it existed, or could not be made).
[[nodiscard]] int make_directories(const char* path, bool announce);

// Whether a stored directory and name stay inside the output directory once
// a drive and leading backslashes are dropped: no "." or ".." component and
// no separator or colon in the name.
[[nodiscard]] bool member_path_is_safe(const char* directory, const char* name);

}  // namespace zok
