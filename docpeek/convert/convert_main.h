// The converter's entry: `docpeek --text` and `docpeek --detect`.
//
// Each file named on the command line is read in turn, without a screen:
// an archive is listed, any other file converted (or, with --detect,
// described on one line). With more than one file each one's text is
// preceded by a "==> NAME <==" line. A file that cannot be read is
// reported on standard error as "docpeek: NAME: cannot open: REASON" and
// the run goes on with the next one.
//
// Exit status: 0 when every file was read, 1 when any was not or the
// output could not be written, 2 for a bad command line. A reader that
// closes the pipe ends the run quietly.
#pragma once

namespace docpeek {

// The usage text of the converter (part of docpeek --help).
extern const char CONVERT_HELP_TEXT[];

// Runs the converter on the host's arguments and returns the exit status.
int run_convert(int argc, char** argv);

}  // namespace docpeek
