/*
 * Formats up to 16 bytes from the reader as one line of a hex dump. The bytes are collected first
 * because the row shows them twice, as digits and as characters, and reading them moves the reader
 * on to the next row.
 */
#include "docpeek/viewer/hex_row.h"

namespace docpeek {
namespace {
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr char BAR = static_cast<char>(0xB3);
}  // namespace

int hex_row(DocReader* reader, char* line) {
  std::uint32_t offset = reader_tell(reader);
  int bytes[HEX_ROW_BYTES];
  int count = 0;
  while (count < HEX_ROW_BYTES) {
    int c = read_byte(reader);
    if (c < 0) break;
    bytes[count++] = c;
  }
  if (count == 0) return -1;

  int n = 0;
  char digits[8];
  int nd = 0;
  // Digits come out lowest first and are copied in reverse: 0x1A2B0 is stored as 0B2A1.
  do {
    digits[nd++] = HEX_DIGITS[offset & 0xF];
    offset >>= 4;
  } while (offset != 0);
  while (nd < 5) digits[nd++] = '0';
  while (nd > 0) line[n++] = digits[--nd];
  // Eight digits still leave one blank before the bytes.
  do line[n++] = ' '; while (n < 7);
  // Even an eight-digit offset fits: 9 columns, 48 for the bytes and 6 for the bars end exactly at
  // column 63.
  for (int i = 0; i < count; ++i) {
    line[n++] = HEX_DIGITS[bytes[i] >> 4];
    line[n++] = HEX_DIGITS[bytes[i] & 0xF];
    line[n++] = ' ';
    if (i == 3 || i == 7 || i == 11) {
      line[n++] = BAR;
      line[n++] = ' ';
    }
  }
  while (n < HEX_CHAR_COLUMN) line[n++] = ' ';
  for (int i = 0; i < count; ++i) {
    int c = bytes[i];
    // A raw NUL would end the string early.
    bool dotted = c == 0x00 || c == 0x07 || c == 0x08 || c == 0x09;
    line[n++] = dotted ? '.' : static_cast<char>(c);
  }
  line[n] = '\0';
  return n;
}

}  // namespace docpeek
