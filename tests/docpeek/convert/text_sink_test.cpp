// The output conversion: every CP437 glyph to UTF-8 and back, formatting
// bytes dropped, and long output through a small buffer unchanged.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "docpeek/convert/text_sink.h"
#include "dos/codepage.h"
#include "dos/file.h"

namespace docpeek {
namespace {

// Runs `fill` on a sink over a scratch file with a buffer of `capacity`
// bytes and returns what reached the file.
template <typename Fill>
std::string through_sink(std::size_t capacity, Fill fill) {
  dos::Handle h = 0;
  EXPECT_EQ(dos::create_scratch_file(&h), 0);
  std::string buffer(capacity, '\0');
  TextSink sink;
  sink_init(&sink, h, reinterpret_cast<std::uint8_t*>(buffer.data()), capacity);
  fill(&sink);
  EXPECT_EQ(sink_flush(&sink), 0);
  std::string out;
  EXPECT_EQ(dos::seek_file(h, 0, dos::SEEK_FROM_START), 0);
  for (;;) {
    char block[8192];
    std::uint32_t got = 0;
    if (dos::read_file(h, block, sizeof block, &got) != 0 || got == 0) break;
    out.append(block, got);
  }
  EXPECT_EQ(dos::close_file(h), 0);
  return out;
}

std::string converted(const std::string& cp437) {
  return through_sink(3 * SINK_LINE_ROOM, [&](TextSink* s) {
    sink_put_cp437(s, reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size());
  });
}

TEST(TextSink, EveryPrintedGlyphRoundTripsThroughUtf8) {
  std::set<char32_t> seen;
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    const std::string utf8 = converted(std::string(1, static_cast<char>(b)));
    char32_t ch = 0;
    const int len = dos::decode_utf8(reinterpret_cast<const unsigned char*>(utf8.data()),
                                     utf8.size(), &ch);
    ASSERT_EQ(len, static_cast<int>(utf8.size())) << "byte " << b << ": one well-formed character";
    EXPECT_EQ(ch, dos::glyph_to_unicode(dos::CODE_PAGE_437, static_cast<std::uint8_t>(b)))
        << "byte " << b;
    std::uint8_t back = 0;
    ASSERT_TRUE(dos::unicode_to_code_page(dos::CODE_PAGE_437, ch, &back)) << "byte " << b;
    EXPECT_EQ(back, b) << "byte " << b;
    EXPECT_TRUE(seen.insert(ch).second) << "byte " << b << " shares its character";
  }
}

TEST(TextSink, ControlGlyphsHaveTheirScreenCharacters) {
  // The glyph helper (used for undecodable bytes) gives what the screen
  // draws, control bytes included: smiley, heart, house.
  const struct {
    std::uint8_t byte;
    char32_t ch;
  } cases[] = {{0x01, 0x263A}, {0x03, 0x2665}, {0x1F, 0x25BC}, {0x7F, 0x2302}, {0x82, 0xE9}};
  for (const auto& c : cases) {
    std::uint8_t out[4];
    const std::size_t n = cp437_glyph_utf8(c.byte, out);
    char32_t ch = 0;
    EXPECT_EQ(dos::decode_utf8(out, n, &ch), static_cast<int>(n)) << "byte " << int{c.byte};
    EXPECT_EQ(ch, c.ch) << "byte " << int{c.byte};
  }
}

TEST(TextSink, FormattingBytesAreDropped) {
  std::string all_controls;
  for (int b = 0; b < 0x20; ++b) all_controls.push_back(static_cast<char>(b));
  all_controls.push_back('\x7F');
  EXPECT_EQ(converted(all_controls), "");
  EXPECT_EQ(converted("bo\x02ld\x13 t\x7F" "ext"), "bold text");
}

TEST(TextSink, BytesAtTheEdgesOfAsciiConvertAtEveryAlignment) {
  // One byte at each offset of the 8-byte fast path: the last and first
  // of the printable range stay, the control bytes next to them go, the
  // others become their glyphs.
  const struct {
    char byte;
    const char* utf8;
  } cases[] = {
      {'\x20', " "},  {'\x7E', "~"},          {'\x1F', ""},           {'\x7F', ""},
      {'\x00', ""},   {'\x80', "\xC3\x87"}, {'\x94', "\xC3\xB6"}, {'\xFF', "\xC2\xA0"},
  };
  for (const auto& c : cases) {
    for (int at = 0; at < 17; ++at) {
      std::string in(17, 'x');
      in[static_cast<std::size_t>(at)] = c.byte;
      const std::string want = std::string(static_cast<std::size_t>(at), 'x') + c.utf8 +
                               std::string(static_cast<std::size_t>(16 - at), 'x');
      EXPECT_EQ(converted(in), want) << "row: byte " << (c.byte & 0xFF) << " at offset " << at;
    }
  }
}

TEST(TextSink, LongOutputThroughASmallBufferIsUnchanged) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " \x81|";
  std::string want;
  for (int i = 0; i < 20000; ++i) want += "line " + std::to_string(i) + " \xC3\xBC|";
  const std::string out = through_sink(3 * SINK_LINE_ROOM, [&](TextSink* s) {
    // Pieces of odd lengths, raw and converted, across many flushes.
    std::size_t at = 0;
    for (std::size_t piece = 1; at < text.size(); piece = piece % 9000 + 7) {
      std::size_t n = std::min(piece, text.size() - at);
      sink_put_cp437(s, reinterpret_cast<const std::uint8_t*>(text.data() + at), n);
      at += n;
    }
    sink_put(s, "end", 3);
  });
  EXPECT_EQ(out, want + "end");
}

TEST(TextSink, AFailedWriteIsKeptAndLaterOutputDropped) {
  TextSink sink;
  std::uint8_t buffer[3 * SINK_LINE_ROOM];
  sink_init(&sink, 250, buffer, sizeof buffer);  // no such handle
  sink_put(&sink, "abc", 3);
  EXPECT_EQ(sink_flush(&sink), dos::DOS_EBAD_HANDLE);
  sink_put(&sink, "def", 3);
  EXPECT_EQ(sink_flush(&sink), dos::DOS_EBAD_HANDLE);
  EXPECT_EQ(sink.used, 0u);
}

}  // namespace
}  // namespace docpeek
