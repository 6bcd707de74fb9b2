// The document viewer's program entry, which the lister hands over to.
#pragma once
#if __has_include("docpeek/viewer/viewer_main.h")
#include "docpeek/viewer/viewer_main.h"
#else
#include <cstddef>
#include <cstdint>

namespace docpeek {
// Runs the viewer on the command tail as DOS hands it; returns the exit code.
int run_viewer(const std::uint8_t* tail, std::size_t tail_len);
}  // namespace docpeek
#endif
