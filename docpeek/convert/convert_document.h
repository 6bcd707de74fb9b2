// One document converted: how it is read (detected or forced type, plain
// UTF-8 or code page 437) and its text written to the output line by line.
//
// The lines are the viewer's display lines, by the same filter from the
// same text start to the same text end, without any screen limit. Without
// wrapping they are the viewer's unwrapped lines, except that a line the
// viewer splits because it is longer than its 255-column buffer is
// written whole (past column 255 its tab stops count, as the viewer's do,
// from where the viewer splits it). With wrapping they are the lines of
// the 80-column view.
#pragma once
#include <cstdint>

#include "docpeek/convert/convert_options.h"
#include "docpeek/convert/text_sink.h"
#include "docpeek/viewer/viewer_state.h"
#include "dos/file.h"

namespace docpeek {

// The reader's window while converting: large, so that a big file is read
// in few calls; detection needs the first STATISTICS_SPAN bytes of it.
constexpr std::uint32_t CONVERT_WINDOW_SIZE = 256 * 1024;

struct ConvertDocument {
  Document doc;
  std::uint8_t window[CONVERT_WINDOW_SIZE];
  bool utf8 = false;  // plain text written as its own UTF-8
};

// Opens a file by its DOS path for conversion (reader over `window`, file
// size known). Returns 0 or the DOS error; on failure nothing stays open.
[[nodiscard]] dos::Error open_convert_document(ConvertDocument* cd, const char* dos_path);

// The same over a handle already open for reading at any position (a
// spooled standard input); the document owns the handle from here on, on
// failure too.
[[nodiscard]] dos::Error open_convert_handle(ConvertDocument* cd, dos::Handle handle);

// Closes the document's file; harmless when closed.
void close_convert_document(ConvertDocument* cd);

// Decides type, text start and end and the text's encoding as `options`
// ask: detection (plain UTF-8 text is then written as its own bytes), or
// a forced type (the bytes through code page 437, as the viewer's menu
// shows them) with the text area the viewer's menu would give
// it. `wordperfect` keeps a detected WordPerfect version; `multimate`
// reads blocks from 1024 as the format stores them. Positions the reader
// at the text start.
void choose_reading(ConvertDocument* cd, const ConvertOptions& options);

// Writes every line from the text start to the text end, each ended by
// LF. Returns 0, or the DOS error of a failed read (the text up to it is
// written). Output errors stay in the sink.
[[nodiscard]] dos::Error write_document_text(ConvertDocument* cd, bool wrap, TextSink* sink);

}  // namespace docpeek
