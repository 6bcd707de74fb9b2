// The converter's output: bytes gathered in one large buffer and written
// to a DOS handle in big blocks, with the code-page-437 to UTF-8
// conversion of display lines done in the buffer.
//
// Conversion of a display line: printable ASCII stays; 0x80-0xFF become
// the UTF-8 of their CP437 glyphs; the control bytes 0x00-0x1F and 0x7F,
// which the filters leave for formatting codes the screen shows as
// glyphs, are dropped.
//
// A failed write is kept: later output is discarded and the first error
// stays in `error` for the caller to report once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/error.h"
#include "dos/file.h"

namespace docpeek {

// Room every append may rely on without a flush (the longest display line
// converted, with a newline, and the 4-byte stores of the conversion).
constexpr std::size_t SINK_LINE_ROOM = 4096;

struct TextSink {
  dos::Handle handle = dos::STDOUT_HANDLE;
  std::uint8_t* buffer = nullptr;
  std::size_t capacity = 0;  // bytes of buffer; more than SINK_LINE_ROOM
  std::size_t used = 0;
  dos::Error error = 0;      // first failed write, else 0
};

// Makes a sink over a caller's buffer. REQUIRES: capacity > 2 * SINK_LINE_ROOM.
void sink_init(TextSink* sink, dos::Handle handle, std::uint8_t* buffer, std::size_t capacity);

// Writes what the buffer holds. Returns the sink's error (0 when all went out).
dos::Error sink_flush(TextSink* sink);

// Makes sure `room` bytes fit after `used`, flushing first if need be.
// REQUIRES: room <= capacity.
inline void sink_reserve(TextSink* sink, std::size_t room) {
  if (sink->capacity - sink->used < room) (void)sink_flush(sink);
}

// Appends bytes as they are.
void sink_put(TextSink* sink, const void* bytes, std::size_t len);
inline void sink_put_byte(TextSink* sink, std::uint8_t byte) {
  sink_reserve(sink, 1);
  sink->buffer[sink->used++] = byte;
}

// Appends code-page-437 text converted to UTF-8 as described above.
void sink_put_cp437(TextSink* sink, const std::uint8_t* text, std::size_t len);

// Whether all eight bytes of x (as loaded from memory) are printable ASCII,
// 0x20 to 0x7E: no byte below 0x20, none from 0x7F up.
inline bool all_printable_ascii(std::uint64_t x) {
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
  return ((x | (x + ONES) | ((x - 0x20 * ONES) & ~x)) & HIGHS) == 0;
}

// Appends the UTF-8 of one CP437 glyph (control bytes included, as the
// screen draws them) to `out`, which needs 4 bytes; returns the length.
std::size_t cp437_glyph_utf8(std::uint8_t byte, std::uint8_t* out);

}  // namespace docpeek
