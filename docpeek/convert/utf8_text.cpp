#include "docpeek/convert/utf8_text.h"

#include <cstring>

#include "dos/codepage.h"

namespace docpeek {
namespace {

// Length of the sequence a lead byte starts; 0 for a byte no sequence
// starts with.
int sequence_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Where the line being built may be cut.
struct BreakPoint {
  bool set = false;
  std::size_t used;         // sink bytes before the cut
  std::uint32_t position;   // reader position after the break
};

// Reads the sequence whose lead byte c was just read at `start`. Appends
// it (or the lead byte's glyph when it is not well-formed, the reader then
// just after the lead byte).
void put_sequence(Document* doc, TextSink* sink, int c, std::uint32_t start) {
  DocReader* reader = &doc->reader;
  std::uint8_t seq[4] = {static_cast<std::uint8_t>(c), 0, 0, 0};
  int need = sequence_length(seq[0]);
  int got = 1;
  while (got < need && reader_tell(reader) < doc->text_end) {
    int b = read_byte(reader);
    if (b < 0) break;
    seq[got++] = static_cast<std::uint8_t>(b);
    if ((b & 0xC0) != 0x80) break;
  }
  char32_t ch;
  std::uint8_t* out = sink->buffer + sink->used;
  if (need > 0 && got == need && dos::decode_utf8(seq, static_cast<std::size_t>(got), &ch) == need) {
    std::memcpy(out, seq, static_cast<std::size_t>(need));
    sink->used += static_cast<std::size_t>(need);
    return;
  }
  if (got > 1) reader_move(reader, start + 1);
  sink->used += cp437_glyph_utf8(seq[0], out);
}

}  // namespace

int read_utf8_line(Document* doc, TextSink* sink, int width) {
  DocReader* reader = &doc->reader;
  if (reader_tell(reader) >= doc->text_end) return -1;
  if (width > UTF8_WRAP_WIDTH_MAX) width = UTF8_WRAP_WIDTH_MAX;
  const bool wrapping = width > 0;
  const std::uint32_t tab = static_cast<std::uint32_t>(doc->tab_width > 0 ? doc->tab_width : TAB_WIDTH);
  // A wrapped line is cut inside the buffer, so it must not be flushed
  // half way: its longest form fits in one reservation.
  if (wrapping) sink_reserve(sink, SINK_LINE_ROOM);
  std::uint32_t chars = 0;
  BreakPoint brk;
  bool any = false;
  for (;;) {
    if (wrapping && chars >= static_cast<std::uint32_t>(width)) break;
    if (!wrapping) sink_reserve(sink, 16);
    // Runs of printable ASCII straight from the window.
    if (reader->index < reader->valid) {
      std::uint32_t k = reader->valid - reader->index;
      std::uint32_t to_end = doc->text_end - reader_tell(reader);
      if (k > to_end) k = to_end;
      if (wrapping) {
        if (k > static_cast<std::uint32_t>(width) - chars) k = static_cast<std::uint32_t>(width) - chars;
      } else {
        std::size_t room = sink->capacity - sink->used;
        if (k > room) k = static_cast<std::uint32_t>(room);
      }
      const std::uint8_t* from = reader->buffer + reader->index;
      std::uint8_t* out = sink->buffer + sink->used;
      std::uint32_t i = 0;
      if (!wrapping) {
        while (i + 8 <= k) {
          std::uint64_t x;
          std::memcpy(&x, from + i, 8);
          if (!all_printable_ascii(x)) break;
          std::memcpy(out + i, &x, 8);
          i += 8;
        }
      }
      while (i < k && static_cast<std::uint8_t>(from[i] - 0x20) < 0x5F) {
        if (wrapping && from[i] == ' ') {
          brk.set = true;
          brk.used = sink->used + i;
          brk.position = reader_tell(reader) + i + 1;
        }
        out[i] = from[i];
        ++i;
      }
      if (i > 0) {
        any = true;
        reader->index += i;
        sink->used += i;
        chars += i;
        if (reader_tell(reader) >= doc->text_end) return 0;
        continue;
      }
    }
    const std::uint32_t start = reader_tell(reader);
    int c = read_byte(reader);
    if (c < 0) return any ? 0 : -1;
    // Dropped bytes alone make no line (a final Ctrl-Z).
    any = any || (c >= 0x20 && c != 0x7F) || c == 0x00 || c == 0x09 || c == 0x0A ||
          c == 0x0B || c == 0x0D;
    if (c == 0x0D || c == 0x0A || c == 0x0B) {
      if (c == 0x0D && reader_tell(reader) < doc->text_end) {
        int next = read_byte(reader);
        if (next != 0x0A && next >= 0) put_back(reader);
      }
      return 0;
    }
    if (c == 0x09) {
      std::uint32_t stop = (chars / tab + 1) * tab;
      sink_reserve(sink, stop - chars);
      while (chars < stop) {
        sink->buffer[sink->used++] = ' ';
        ++chars;
      }
      brk.set = true;
      brk.used = sink->used;
      brk.position = reader_tell(reader);
    } else if (c == 0x00 || c == 0xFF || c == 0x20) {
      if (wrapping) {
        brk.set = true;
        brk.used = sink->used;
        brk.position = reader_tell(reader);
      }
      sink->buffer[sink->used++] = ' ';
      ++chars;
    } else if (c < 0x20 || c == 0x7F) {
      // Formatting: dropped.
    } else if (c >= 0x80) {
      put_sequence(doc, sink, c, start);
      ++chars;
    } else {
      sink->buffer[sink->used++] = static_cast<std::uint8_t>(c);
      ++chars;
    }
    if (reader_tell(reader) >= doc->text_end) return 0;
  }
  // Full: cut after the last blank or tab, as the viewer's wrap does.
  if (brk.set) {
    sink->used = brk.used;
    reader_move(reader, brk.position);
  }
  return 0;
}

}  // namespace docpeek
