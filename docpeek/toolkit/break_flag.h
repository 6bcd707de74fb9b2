// Ctrl-Break: the 1Bh handler only sets a flag, which long operations
// (search) poll with test-and-clear.
#pragma once

namespace docpeek {

// Installs the flag-setting handler on 1Bh, keeping the previous one, and
// a 23h handler that lets the program go on: with 1Bh taken over, a break
// is only the flag (the host also raises a signalled break on 23h).
void install_break_handler();

// Puts the previous 1Bh and 23h handlers back (no-op when not installed).
void remove_break_handler();

// Returns whether Ctrl-Break was seen since the last call, and clears it.
bool test_and_clear_break();

// What the handler does (also for tests): sets the flag.
void break_handler();

}  // namespace docpeek
