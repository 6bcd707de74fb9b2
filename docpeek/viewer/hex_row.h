// Hex rows: 16 bytes per display line as offset, hex digits and characters.
//
// Layout of a full row (79 columns): the offset in uppercase hex with at
// least 5 digits and at least one blank, padded to column 7; per byte two
// digits and a blank, with the bar 0xB3 and a blank after the 4th, 8th and
// 12th; blanks to column 63; then the bytes as characters, with 0x00, 0x07,
// 0x08 and 0x09 shown as ".".
#pragma once

#include "docpeek/viewer/doc_reader.h"

namespace docpeek {

constexpr int HEX_ROW_BYTES = 16;
constexpr int HEX_CHAR_COLUMN = 63;
constexpr int HEX_ROW_BUFFER = 80;  // 79 columns and the NUL

// Builds the row for the bytes at the reader position into `line` (at
// least HEX_ROW_BUFFER bytes) and advances the reader past them. Returns
// the row's length, or -1 when no byte is left.
int hex_row(DocReader* reader, char* line);

}  // namespace docpeek
