// Plain text stored as UTF-8 (which detection recognises): its lines read
// into the output as the file's own bytes, without going through code
// page 437.
//
// The lines follow the text filter's rules, counted in characters: a tab
// pads with blanks to the next multiple of 8 columns, NUL and 0xFF show as
// a blank, the other control bytes are dropped, and with a width the line
// is cut after its last blank or tab (the blank is not shown) or, with no
// break point, after `width` characters. Unlike the DOS text filter, every
// line end counts (LF, VT, CR, and CR LF as one), so the empty lines of a
// Linux text file stay. A byte that is not part of a well-formed UTF-8
// sequence is shown as its CP437 glyph.
#pragma once
#include <cstdint>

#include "docpeek/convert/text_sink.h"
#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

// Longest line (in characters) read_utf8_line is asked for with wrapping.
constexpr int UTF8_WRAP_WIDTH_MAX = LINE_WIDTH_NOWRAP;

// Reads the next line of a UTF-8 text document from its reader position
// into the sink (without a line end). `width` 0 reads the whole line;
// otherwise (1 .. UTF8_WRAP_WIDTH_MAX) the line is wrapped as described
// above. Returns 0, or -1 when no line is left (at the text end or the end
// of the file). The reader is left at the first byte of the next line.
int read_utf8_line(Document* doc, TextSink* sink, int width);

}  // namespace docpeek
