// Archive listing: the L (names) and V (names with directories) commands.
// list_archive itself is declared in zok/commands.h.
#pragma once

#include "zok/commands.h"

namespace zok {

// Counts two lines and prints the column heading.
void print_list_heading();

}  // namespace zok
