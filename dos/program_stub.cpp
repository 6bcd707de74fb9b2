/*
 * Ends the process through std::exit, so atexit handlers still run.
 */
#include <cstdlib>

#include "dos/program.h"

namespace dos {
void exit_program(int status) { std::exit(status); }
}  // namespace dos
