// Where the converter's files come from: a host path from the command line
// turned into the DOS path the readers open, and standard input spooled to
// an anonymous scratch file (the readers seek, a pipe cannot).
#pragma once
#include <cstddef>

#include "dos/error.h"
#include "dos/file.h"

namespace docpeek {

// Longest DOS path taken from a host path.
constexpr std::size_t CONVERT_PATH_MAX = 4096;

// Input failures that have no DOS error of their own.
constexpr dos::Error INPUT_EIS_DIRECTORY = 0xF001;
constexpr dos::Error INPUT_ETOO_LARGE = 0xF002;  // 4 GiB or more: past the readers' offsets

// The DOS path of a command-line name: the entry a host path names, else
// the text itself taken as a DOS path (C:\DOCS\X.WP). Returns 0, or the
// DOS error that opening it would give (INPUT_EIS_DIRECTORY for a folder).
[[nodiscard]] dos::Error resolve_input_name(const char* host_name, char* dos_path,
                                            std::size_t size);

// Copies standard input to the end into a new scratch file and returns its
// handle, positioned anywhere. On failure nothing stays open.
[[nodiscard]] dos::Error spool_standard_input(dos::Handle* handle_ret);

// Text for a DOS error in a message ("No such file or directory").
const char* input_error_text(dos::Error err);

}  // namespace docpeek
