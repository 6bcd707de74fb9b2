// The viewer's UTF-8 text lines and the converter's UTF-8 reader must cut
// a document into the same lines, empty ones included: random documents
// of words, letters, blanks, tabs and NULs with every line end, compared
// with the viewer's cells converted to UTF-8 as the converter's output is.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "docpeek/convert/text_sink.h"
#include "docpeek/convert/convert_document.h"
#include "docpeek/viewer/display_line.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

// Line ends and tokens, each in code page 437 too (so the viewer's cells
// convert back to the same UTF-8).
const char* const LINE_ENDS[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\r\r", "\x0b", "\n\r", "\n\n\n"};
const char* const LETTERS[] = {"\xC3\xA9", "\xC3\x9C", "\xE2\x95\x90", "\xC3\x9F"};

// No line wider than `max_line` columns (0: any width); a final Ctrl-Z
// now and then.
std::string random_document(std::mt19937* rng, std::size_t max_line) {
  std::string text, line;
  std::size_t columns = 0;
  while (text.size() < 3000) {
    const unsigned pick = (*rng)() % 22;
    std::string token;
    std::size_t width = 0;
    if (pick < 11) {
      token.assign(1 + (*rng)() % (pick == 0 ? 300 : 10), static_cast<char>('a' + (*rng)() % 26));
      width = token.size();
    } else if (pick < 13) {
      token = LETTERS[(*rng)() % 4];
      width = 1;
    } else if (pick < 16) {
      token = " ";
      width = 1;
    } else if (pick < 18) {
      token = "\t";
      width = 8;  // its widest padding
    } else if (pick < 19) {
      token.assign(1, '\0');
      width = 1;
    }
    if (pick >= 19 || (max_line != 0 && columns + width > max_line)) {
      text += line + LINE_ENDS[(*rng)() % (sizeof LINE_ENDS / sizeof LINE_ENDS[0])];
      line.clear();
      columns = 0;
    }
    if (max_line == 0 || width <= max_line) {
      line += token;
      columns += width;
    }
  }
  text += line;
  if ((*rng)() % 3 == 0) text += "\x1A";
  return text;
}

struct Output {
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(1 << 20);
  TextSink sink;
  Output() { sink_init(&sink, dos::STDOUT_HANDLE, buffer.data(), buffer.size()); }
  std::string text() const { return std::string(buffer.begin(), buffer.begin() + static_cast<long>(sink.used)); }
};

std::string viewer_lines(Document* doc, bool wrap) {
  reader_move(&doc->reader, doc->text_start);
  Output out;
  char line[LINE_BUFFER_SIZE];
  for (;;) {
    const int n = read_display_line(doc, line, wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP);
    if (n < 0) break;
    sink_put_cp437(&out.sink, reinterpret_cast<const std::uint8_t*>(line), static_cast<std::size_t>(n));
    sink_put_byte(&out.sink, '\n');
  }
  return out.text();
}

// What the converter writes for the file as UTF-8 text.
std::string converter_lines(const std::string& dos_path, bool wrap) {
  auto cd = std::make_unique<ConvertDocument>();
  EXPECT_EQ(open_convert_document(cd.get(), dos_path.c_str()), 0) << dos_path;
  ConvertOptions options;
  options.reading = READ_UTF8_TEXT;
  choose_reading(cd.get(), options);
  Output out;
  EXPECT_EQ(write_document_text(cd.get(), wrap, &out.sink), 0);
  close_convert_document(cd.get());
  return out.text();
}

TEST(Utf8LinesAgree, ViewerAndConverterCutTheSameLines) {
  // Unwrapped, lines stay within the viewer's 255 columns: past them the
  // viewer counts tab stops from where it split the line.
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    const bool wrap = round % 2 == 0;
    std::string bytes = random_document(&rng, wrap ? 0 : 200);
    test::TempDrive drive;
    auto viewer = test::make_viewer();
    test::open_as(viewer.get(), drive, bytes, VIEWER_TEXT);
    const std::string path = drive.write("DOC.TXT", bytes);  // the same file again
    Document* doc = &viewer->doc;
    doc->utf8 = true;
    doc->wrap = wrap;
    doc->line_width = wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
    const std::string shown = viewer_lines(doc, wrap);
    const std::string written = converter_lines(path, wrap);
    // The first line that differs, for a readable failure.
    std::size_t at = 0;
    while (at < shown.size() && at < written.size() && shown[at] == written[at]) ++at;
    const std::size_t line_start = shown.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
    EXPECT_EQ(shown.substr(from, 200), written.substr(from, 200))
        << "row: document " << round << (wrap ? " wrapped" : " unwrapped") << " at byte " << from << " ending " << ::testing::PrintToString(bytes.substr(bytes.size() > 12 ? bytes.size() - 12 : 0));
    // The empty lines are there to compare.
    EXPECT_NE(shown.find("\n\n"), std::string::npos) << "row: document " << round;
    reader_close(&doc->reader);
  }
}

}  // namespace
}  // namespace docpeek
