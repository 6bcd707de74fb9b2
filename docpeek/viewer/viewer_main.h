// The document viewer's program entry.
//
// The viewer is started with the DOS command tail: a file name after
// leading blanks, optionally ended by a NUL and followed by a host's
// LaunchBlock (see launch.h). Without a block, or with a block whose panel
// flag is 0, the viewer owns the whole screen (stand-alone); with a panel
// block it draws inside the host's panel and takes every event from the
// host's callback. The archive lister hands every file it does not list to
// this entry, which then behaves as if DOS had started the viewer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace docpeek {

// Exit codes of a run.
constexpr int EXIT_OK = 0;           // a document was shown (or panel mode)
constexpr int EXIT_NO_DOCUMENT = 1;  // stand-alone: nothing shown (no such file, no screen ...)
constexpr int EXIT_USAGE = 2;        // stand-alone: no file name given

// Runs the viewer over a command tail of tail_len bytes (a launch block
// counts only inside the first 127, as DOS keeps them). Returns the exit
// code: EXIT_OK; EXIT_NO_DOCUMENT when the screen cannot be opened
// (output is no terminal, or a terminal below 80x25) or, stand-alone, the
// document cannot be opened (after its box; the cause is then printed on
// the terminal's screen); EXIT_USAGE after the usage text. Panel mode
// always ends with EXIT_OK. The screen, cursor and terminal are restored before it returns,
// so tests and the lister can call it in process.
[[nodiscard]] int run_viewer(const std::uint8_t* tail, std::size_t tail_len);

// The two halves of run_viewer around the event loop, for tests that
// drive the key and mouse maps themselves.
struct Session;
enum StartResult { START_RUN = 0, START_END = 1 };

// Start-up: version check, tail and launch block, window and colours,
// mouse, handlers, the usage text for an empty name, and opening the
// document. START_END when the run ends here (stand-alone without a
// document, or no screen). REQUIRES: session->viewer set.
[[nodiscard]] StartResult start_viewer(Session* session, const std::uint8_t* tail, std::size_t tail_len);

// The end of a run: mouse hidden, document closed, screen and cursor
// restored, handlers removed. Returns the exit code.
[[nodiscard]] int finish_viewer(Session* session);

}  // namespace docpeek
