/*
 * Gathers output in the caller's buffer and writes it to a DOS handle when an append finds too
 * little room. Display lines are converted through a 256-entry table built during static
 * initialisation, so each byte costs one copy and one addition. The first write error stays in the
 * sink and turns later flushes into discards, which is why the appends report nothing. sink_init
 * comes before any append, and a last sink_flush is needed to send the remainder and learn the
 * result.
 */
#include "docpeek/convert/text_sink.h"

#include <cstring>

#include "dos/codepage.h"

namespace docpeek {
namespace {

// Uses the shortest form that fits: U+00E9 gives C3 A9, and U+2592 gives E2 96 92. There is no
// four-byte form, so `ch` must stay below U+10000.
std::size_t encode_utf8(char32_t ch, std::uint8_t* out) {
  if (ch < 0x80) {
    out[0] = static_cast<std::uint8_t>(ch);
    return 1;
  }
  if (ch < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | ch >> 6);
    out[1] = static_cast<std::uint8_t>(0x80 | (ch & 0x3F));
    return 2;
  }
  out[0] = static_cast<std::uint8_t>(0xE0 | ch >> 12);
  out[1] = static_cast<std::uint8_t>(0x80 | (ch >> 6 & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (ch & 0x3F));
  return 3;  // every CP437 glyph lies in the Basic Multilingual Plane
}

// UTF-8 of each byte as a display line shows it in the output: three
// bytes and the length, so that one 4-byte store and an add append it.
struct Glyph {
  std::uint8_t bytes[3];
  std::uint8_t length;
};

struct GlyphTable {
  Glyph glyph[256];
  GlyphTable() {
    for (int b = 0; b < 256; ++b) {
      Glyph& g = glyph[b];
      std::memset(&g, 0, sizeof g);
      // With length 0 the conversion still stores four bytes but does not advance, so the next
      // glyph overwrites them.
      if (b < 0x20 || b == 0x7F) continue;  // formatting: dropped
      std::uint8_t out[4];
      g.length = static_cast<std::uint8_t>(cp437_glyph_utf8(static_cast<std::uint8_t>(b), out));
      std::memcpy(g.bytes, out, g.length);
    }
  }
};

const GlyphTable g_glyphs;

const GlyphTable& glyphs() { return g_glyphs; }

}  // namespace

std::size_t cp437_glyph_utf8(std::uint8_t byte, std::uint8_t* out) {
  return encode_utf8(dos::glyph_to_unicode(dos::CODE_PAGE_437, byte), out);
}

void sink_init(TextSink* sink, dos::Handle handle, std::uint8_t* buffer, std::size_t capacity) {
  *sink = TextSink{};
  sink->handle = handle;
  sink->buffer = buffer;
  sink->capacity = capacity;
  (void)glyphs();
}

dos::Error sink_flush(TextSink* sink) {
  std::size_t done = 0;
  // One write may take only part of the data, so the loop resumes at `done`.
  while (sink->error == 0 && done < sink->used) {
    std::uint32_t written = 0;
    dos::Error err = dos::write_file(sink->handle, sink->buffer + done,
                                     static_cast<std::uint32_t>(sink->used - done), &written);
    // A write that succeeds with zero bytes would otherwise repeat forever.
    if (err == 0 && written == 0) err = dos::DOS_EDISK_FULL;  // nothing more fits
    if (err != 0) sink->error = err;
    done += written;
  }
  // The buffer is emptied even after an error, so that appends find room and sink_put's loop ends.
  sink->used = 0;
  return sink->error;
}

void sink_put(TextSink* sink, const void* bytes, std::size_t len) {
  const std::uint8_t* p = static_cast<const std::uint8_t*>(bytes);
  while (len > 0) {
    if (sink->used == sink->capacity) (void)sink_flush(sink);
    std::size_t n = sink->capacity - sink->used;
    if (n > len) n = len;
    std::memcpy(sink->buffer + sink->used, p, n);
    sink->used += n;
    p += n;
    len -= n;
  }
}

void sink_put_cp437(TextSink* sink, const std::uint8_t* text, std::size_t len) {
  const Glyph* table = glyphs().glyph;
  while (len > 0) {
    // Up to 3 output bytes per input byte, and the 4-byte store's slack.
    std::size_t chunk = len < SINK_LINE_ROOM ? len : SINK_LINE_ROOM;
    sink_reserve(sink, chunk * 3 + 4);
    std::uint8_t* out = sink->buffer + sink->used;
    std::size_t i = 0;
    while (i + 8 <= chunk) {
      std::uint64_t x;
      std::memcpy(&x, text + i, 8);
      // One byte outside printable ASCII sends its whole group of eight through the table; the
      // next group is tested afresh.
      if (all_printable_ascii(x)) {
        std::memcpy(out, &x, 8);
        out += 8;
      } else {
        for (std::size_t k = 0; k < 8; ++k) {
          const Glyph& g = table[text[i + k]];
          std::memcpy(out, g.bytes, 4);
          out += g.length;
        }
      }
      i += 8;
    }
    for (; i < chunk; ++i) {
      const Glyph& g = table[text[i]];
      std::memcpy(out, g.bytes, 4);
      out += g.length;
    }
    sink->used = static_cast<std::size_t>(out - sink->buffer);
    text += chunk;
    len -= chunk;
  }
}

}  // namespace docpeek
