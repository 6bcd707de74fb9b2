// The run of zok as a whole: every part keeps its own record (the driver's
// g_driver, the options g_options, the console g_console and the remembered
// answers g_answers, the selection g_selection, the archive being read
// g_archive, the files being written g_output, the update g_update, the
// unfinished extraction g_unfinished); this unit sets them all to their
// start values and frees what they hold, at program start and between the
// in-process runs of tests. What stays outside them is what DOS itself
// holds: the current drive and directories, the break flag.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zok/messages.h"

namespace zok {

// Sizes of the run's text buffers.
constexpr std::size_t OUT_PATH_SIZE = 260;  // output directory + stored directory + name
static_assert(CURRENT_NAME_SIZE == OUT_PATH_SIZE + 16, "the progress name holds a whole path");

// Sets every record of the run to its start value. Does not free memory:
// see release_run_memory.
void reset_run_state();

// Frees the catalog, the selection and file lists and the interned strings
// (tests between in-process runs; the program's end needs no such care).
void release_run_memory();

// A total of bytes as the progress line counts it (32 bits, saturated).
[[nodiscard]] inline std::uint32_t progress_total(std::uint64_t bytes) {
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

}  // namespace zok
