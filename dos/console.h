// Console text output and key input.
//
// Output is code-page text (see dos/codepage.h); it is converted to UTF-8
// when the locale's character set is UTF-8, else written as it is. To a
// file or pipe, a CR before LF is dropped so redirected output gets Linux
// lines. A terminal gets each write at once; a standard output that is no
// terminal is held up to a page (4 KiB) and sent when that fills, before
// anything is written to standard error or through the standard handles,
// before input is read or waited for, when the screen opens, on exit
// (return from main included) and on fatal signals, so a reader of both
// streams sees them in the order they were written.
// Input reads standard input without echo: from a terminal in raw
// mode one key at a time (typed UTF-8 Cyrillic arrives as code-page bytes;
// arrow and function keys as 0 and then the scan code), otherwise byte by
// byte from the pipe or file, decoded like typed input; CR, LF and CR LF
// each arrive as one CR (Enter). The terminal's mode is always restored on
// exit and on fatal signals.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/error.h"

namespace dos {

// Returned by console_read_key when standard input has ended.
constexpr Error DOS_EEND_OF_INPUT = 38;

// Whether standard output (handle 1) is a terminal: the program's console.
bool stdout_is_console();

// Writes code-page text to standard output, converted as above (DOS
// functions 02h/09h; the direct console writer).
[[nodiscard]] Error console_write(const char* text, std::size_t len);
[[nodiscard]] Error console_write(const char* text);  // zero-ended

// Writes code-page text to standard error, converted the same way.
[[nodiscard]] Error console_write_error(const char* text, std::size_t len);

// Reads one key without echo (DOS 08h): a code-page byte, or 0 followed
// by the scan code on the next call for an extended key (F1 = 0x3B ...).
// DOS_EEND_OF_INPUT when input has ended.
[[nodiscard]] Error console_read_key(std::uint8_t* key_ret);

// Whether a key is waiting (0Bh); never blocks.
bool console_key_available();

// Drops keys typed ahead (0Ch).
void console_flush_input();

// Sends the output held for a redirected standard output, and a CR still
// held back from it (exit does this).
void console_flush_output();

// Forgets the console's state: locale, held output, buffered input and
// end of input (tests, after redirecting the standard streams).
void console_reset();

}  // namespace dos
