// The commands of zok, each run once by the driver after the command line
// has been parsed and the archive opened.
#pragma once

namespace zok {

// A, D, F, M, U, Y: writes the new copy of the archive.
void update_archive();

// E, X: extracts the selected members.
void extract_members();

// T: tests the archive against its sums.
void test_archive();

// L, V: lists the selected members, fragment after fragment.
void list_archive();

// Shows the help text page by page and sets the aborted flag; the driver
// ends the run after it.
void show_help();

}  // namespace zok
