// The program's entry: the archive lister in front of the document viewer.
//
// When the command tail names a ZIP, ICE, LZH, ARC or ARJ file that reads
// as such an archive, the lister shows its directory on a full screen of
// its own until the user quits, and the run ends there. In every other case
// it hands the untouched tail to the viewer's entry, having drawn and
// changed nothing, so the viewer runs exactly as if started directly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/viewer/viewer_main.h"

namespace docpeek {

// A program entry that takes the DOS command tail and returns the exit code.
using ProgramEntry = int (*)(const std::uint8_t* tail, std::size_t tail_len);

// Runs the program on the command tail (`tail_len` bytes as DOS hands
// them, possibly with a launch block after the name). Every file it does
// not list goes to `viewer` (the document viewer's entry; tests give one
// that records the hand-off). Returns the exit code: 0 after a listing,
// else the viewer's.
int run_lister(const std::uint8_t* tail, std::size_t tail_len, ProgramEntry viewer = run_viewer);

// The banner line printed for an empty tail and at the end of a listing
// (CR LF ended).
extern const char LISTER_BANNER[];

}  // namespace docpeek
