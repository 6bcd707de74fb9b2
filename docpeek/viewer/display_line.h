// The word-processor filters: the single producer of display lines.
//
// read_display_line reads bytes from the document's reader at its current
// position and builds the next line; three per-format decisions plug into
// it (does a byte end the line, what does a non-printable byte become,
// which multi-byte codes are skipped). Between lines the filters keep only
// the Multimate block index, so any recorded line start (position and
// block index) is a valid restart point.
//
// UTF-8 text (Document::utf8) is decoded: each character becomes one cell,
// its code-page-437 glyph where the page has one, else UTF8_REPLACEMENT;
// a byte that starts no valid character is shown as itself. Width, wrap
// and search therefore count characters as shown. Its line ends are a
// Linux text file's: LF, VT, CR LF and CR each end exactly one line (no
// pairing, so the empty lines stay), and a final Ctrl-Z makes no line.
//
// Bounds: a line never exceeds LINE_BUFFER_SIZE - 1 characters whatever
// the width asked for, and no code skip runs past the text end.
#pragma once
#include <cstdint>

#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

constexpr int CHAR_CR = 0x0D;
constexpr int CHAR_LF = 0x0A;
constexpr int CHAR_VT = 0x0B;
constexpr int CHAR_FF = 0x0C;
constexpr int CHAR_TAB = 0x09;
constexpr int CHAR_CTRL_Z = 0x1A;
// The glyph of a character code page 437 lacks: the small square, which is
// no ASCII character, so a search for ASCII text never meets it.
constexpr std::uint8_t UTF8_REPLACEMENT = 0xFE;

// The code-page-437 glyph of a Unicode character (the PC's glyphs of the
// control bytes included), or UTF8_REPLACEMENT.
std::uint8_t glyph_of_unicode(char32_t ch);

// Builds the next display line into `line` (LINE_BUFFER_SIZE bytes,
// NUL-terminated) at most `width` columns wide (clamped to
// 1 .. LINE_WIDTH_NOWRAP; a tab may pad up to 7 columns past it). Returns
// its length, or -1 when no line is left. The reader is left at the first
// byte of the next line. In hex mode the line is a hex row.
int read_display_line(Document* doc, char* line, int width);

// Whether the document's lines are UTF-8 text's (every line end counts).
bool utf8_lines(const Document* doc);

// At the byte before the text end, a Ctrl-Z there is passed over.
void skip_final_ctrl_z(Document* doc);

// Whether byte c ends the line for the document's type; may consume the
// byte after it (pairing).
bool is_line_end(Document* doc, int c);

// Whether byte c ends a line of the type, without reading on (the
// pairing is_line_end does after it).
bool is_line_end_byte(ViewerType type, int c);

// Appends what a non-printable byte c shows as (possibly nothing) at
// line[n]; may consume further bytes (codes). Returns the new length.
int special_byte(Document* doc, char* line, int n, int c);

// WordPerfect: with c just read backwards, moves the reader back over the
// whole multi-byte code c closes (never before `floor`); other bytes and
// other types are left alone.
void skip_code_backward(Document* doc, int c, std::uint32_t floor);

}  // namespace docpeek
