// Archive fragments (volumes): the end of one output file and the question
// for the directory of the next one.
//
// Every fragment is a complete archive file with its own header, blocks
// and catalog; no block spans two fragments. A file cut by a fragment end
// is stored as pieces, each with its piece offset, all but the last marked
// RECORD_CONTINUED. Fragment k > 0 of NAME.ZOK is NAME.001 ... (three
// digits).
#pragma once

namespace zok {

// Ends the output file at a fragment end: message 28 when more follows
// (unless the archive is rebuilt in place), the catalog and header
// (write_catalog), and the next output file when more follows.
void end_fragment();

// Asks whether the next fragment is to be written to (message 33) or read
// from (message 34) the current output or archive directory; the answer Н
// asks for another directory, which then holds for the rest of the run.
// Returns when the user agrees; ends the run on З. A remembered answer ВД
// returns at once.
void ask_fragment_directory(unsigned message);

// The next fragment question rings the bell again (called on entering the
// creation or the opening of a file).
void reset_fragment_bell();

}  // namespace zok
