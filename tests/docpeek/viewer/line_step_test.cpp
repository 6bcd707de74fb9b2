// The backward step retraces the lines that reading forwards produced.
#include "docpeek/viewer/line_step.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/display_line.h"
#include "dos/test_faults.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

using test::bytes_of;
using LineStart = std::pair<std::uint32_t, int>;

// Gives the start of each display line from the text start on, as reader position and block index.
// This list is the reference the backward steps are compared with, so the caller must have set
// type, wrap and line width before.
std::vector<LineStart> forward_starts(Viewer* viewer) {
  Document* doc = &viewer->doc;
  reader_move(&doc->reader, doc->text_start);
  doc->block_index = 0;
  std::vector<LineStart> starts;
  char line[LINE_BUFFER_SIZE];
  for (;;) {
    // The start is noted before the read, because reading the line moves the reader on to the next
    // one. The read that fails at the end adds no entry.
    LineStart here{reader_tell(&doc->reader), doc->block_index};
    if (read_display_line(doc, line, doc->line_width) < 0) break;
    starts.push_back(here);
  }
  return starts;
}

// Steps back from the line after the last one to the text start, each
// step's result becoming the new top, as PgUp does.
std::vector<LineStart> backward_starts(Viewer* viewer, LineStart from, std::size_t count) {
  viewer->top = from.first;
  viewer->top_block = from.second;
  // Emptying the index makes the first step look for its line in the file, not among starts left
  // over from an earlier walk.
  viewer->doc.line_index.count = 0;
  std::vector<LineStart> starts;
  for (std::size_t i = 0; i < count; ++i) {
    // line_up_step starts from top and top_block but leaves its result in the reader's position
    // and the document's block_index. Without copying these back, each step would start from the
    // same line again.
    line_up_step(viewer);
    viewer->top = reader_tell(&viewer->doc.reader);
    viewer->top_block = viewer->doc.block_index;
    starts.push_back({viewer->top, viewer->top_block});
  }
  return starts;
}

struct StepCase {
  const char* name;
  ViewerType type;
  std::string bytes;
  bool wrap;
  bool utf8 = false;  // shown decoded, every line end counting
};

// Words are 6 or 7 bytes with their space ("word0 ", "word10 "), so wrapped lines break at uneven
// offsets. 60 words make 10 * 6 + 50 * 7 = 410 bytes.
std::string paragraph(int words) {
  std::string s;
  for (int i = 0; i < words; ++i) s += "word" + std::to_string(i % 97) + " ";
  return s;
}

TEST(LineStep, RetracesForwardLines) {
  // A code whose data holds a CR and an LF that must not count as line ends. Its length word, 0B
  // 00, is 11: the 7 data bytes and the 4 closing bytes that follow it. Keep the two in step when
  // changing the data.
  std::string wp5_code = bytes_of({0xD1, 0x01, 0x0B, 0x00, 0x0D, 'X', 0x0A, 'Y', 'Z', 'W', 'V',
                                   0x0B, 0x00, 0x01, 0xD1});
  const StepCase cases[] = {
      {"text LF lines", VIEWER_TEXT, "one\ntwo\nthree\n\rfour\nfive", true},
      {"text wrapped paragraphs", VIEWER_TEXT, paragraph(60) + "\n" + paragraph(45) + "\n" + "end", true},
      {"word CR LF paragraphs", VIEWER_WORD, paragraph(50) + "\r\n" + paragraph(70) + "\r\nlast\r\n", true},
      {"xywrite unwrapped", VIEWER_XYWRITE, paragraph(70) + "\r\nshort\r\n" + paragraph(20), false},
      {"wordstar hard and soft ends", VIEWER_WORDSTAR,
       "first line\r\nsoft one" + bytes_of({0x8D, 0x8A}) + "soft two\r\nlast", false},
      {"wordperfect5 codes hide line ends", VIEWER_WORDPERFECT5,
       "alpha\rbeta" + wp5_code + "gamma\ndelta" + wp5_code + "\repsilon", false},
      {"wordperfect4 fixed codes", VIEWER_WORDPERFECT4,
       "one\r" + bytes_of({0xC3, 0x0A, 0xC3}) + "two\nthree", false},
      {"wordstar2000 lines", VIEWER_WORDSTAR2000, "a1\rb2\rc3\rd4", true},
      // Empty lines with each type's line ends.
      {"text LF LF, LF LF LF, CR LF CR LF", VIEWER_TEXT, "a\n\nb\n\n\nc\r\n\r\nd\r\re", true},
      {"word empty paragraphs", VIEWER_WORD, "a\r\n\r\nb\n\n\nc\r\rd", true},
      {"xywrite empty lines", VIEWER_XYWRITE, "a\r\n\r\n\r\nb\rc", false},
      {"wordstar empty lines", VIEWER_WORDSTAR, "a\r\n\r\nb" + bytes_of({0x8D, 0x8A, 0x8D, 0x8A}) + "c\n\n\nd", false},
      {"wordstar2000 empty lines", VIEWER_WORDSTAR2000, "a\r\n\r\nb\r\rc", true},
      {"wordperfect5 line 10 empty", VIEWER_WORDPERFECT5, "line 9\r\rline 11\r\nx\n\ny\x0c\x0cz", false},
      {"wordperfect4 empty lines wrapped", VIEWER_WORDPERFECT4, "line 9\n\nline 11\r\nx" + bytes_of({0x8C, 0x8C}) + "y",
       true},
      {"utf8 LF LF, CR LF CR LF, CR CR, LF CR", VIEWER_TEXT,
       "a\n\nb\n\n\nc\r\n\r\nd\r\re\n\rf\r\n\ng\n\n", true, true},
      {"utf8 empty lines unwrapped, final Ctrl-Z", VIEWER_TEXT,
       "\n\na\n\n" + paragraph(40) + "\n\n\xC3\xA9\r\n\x1A", false, true},
      {"utf8 Ctrl-Z inside starts a line", VIEWER_TEXT, "a\n\x1A" "b\nc\n\nd\n\x1A" "e", true, true},
      {"utf8 wrapped paragraphs between empty lines", VIEWER_TEXT,
       paragraph(60) + "\n\n" + paragraph(45) + "\r\n\r\n" + paragraph(30) + "\r\r" + "end", true, true},
  };
  for (const StepCase& c : cases) {
    test::TempDrive drive;
    auto viewer = test::make_viewer();
    test::open_as(viewer.get(), drive, c.bytes, c.type);
    viewer->doc.utf8 = c.utf8;
    // Wrap and line width are set together, and before either walk: the two walks can agree only
    // if they break lines at the same width.
    viewer->doc.wrap = c.wrap;
    viewer->doc.line_width = c.wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
    std::vector<LineStart> forward = forward_starts(viewer.get());
    // With fewer than three lines the walk back would have at most one step to check.
    ASSERT_GT(forward.size(), 2u) << "row: " << c.name;
    // From the last line's start back to the first.
    std::vector<LineStart> back = backward_starts(viewer.get(), forward.back(), forward.size() - 1);
    // The walk begins at the last start, so that one is left out and the rest are taken in
    // reverse: starts 0, 4, 8 give 4, 0.
    std::vector<LineStart> expected(forward.rbegin() + 1, forward.rend());
    EXPECT_EQ(back, expected) << "row: " << c.name;
  }
}

// The words are spread over blocks: "thr" ends the text at 1024, "ee" stands at 2048, and "five"
// lies lower in the file, at 1536. A byte offset alone does not tell which line comes before
// another, so block index and position are compared together.
TEST(LineStep, MultimateRereadsFromTheStart) {
  std::string f(2560, '\0');
  f[0x1FC] = 1;
  f[0x200] = 2;
  f[0x302] = 4;
  f[0x304] = 3;
  f[0x303] = 1;
  f.replace(1024, 12, "one\xAEtwo\xAEthr");
  // The literal is split because the f of "four" is a hex digit and would be taken into the \xAE
  // escape.
  f.replace(2048, 12, "##ee\xAE" "four\xAE");
  f.replace(1536, 8, "##five\xAE");
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  test::open_as(viewer.get(), drive, f, VIEWER_MULTIMATE);
  Document* doc = &viewer->doc;
  doc->text_start = 1024;
  doc->multimate_count = build_multimate_table(reinterpret_cast<const std::uint8_t*>(f.data()),
                                               static_cast<std::uint32_t>(f.size()),
                                               doc->multimate_table);
  std::vector<LineStart> forward = forward_starts(viewer.get());
  ASSERT_GE(forward.size(), 5u);
  std::vector<LineStart> back = backward_starts(viewer.get(), forward.back(), forward.size() - 1);
  EXPECT_EQ(back, std::vector<LineStart>(forward.rbegin() + 1, forward.rend()));
  // One re-read from the start serves the following steps from the index.
  viewer->top = forward.back().first;
  viewer->top_block = forward.back().second;
  doc->line_index.count = 0;
  line_up_step(viewer.get());
  // Of the N starts the last is where the step begins and the one before it is the result, which
  // leaves N - 2 in the index: 3 for five lines.
  EXPECT_EQ(doc->line_index.count, static_cast<int>(forward.size()) - 2);
}

TEST(LineStep, HexStepsSixteenBytesNotBeforeTheStart) {
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  test::open_as(viewer.get(), drive, std::string(100, 'h'), VIEWER_TEXT);
  viewer->doc.hex = true;
  viewer->doc.text_start = 10;
  // The step is 16 bytes from wherever the top is, not to a multiple of 16: 27 gives 11. From 20
  // it would reach 4, before the text start, so it stops at 10; from 10 it stays there.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{60, 44}, {27, 11}, {26, 10}, {20, 10}, {10, 10}};
  for (auto [top, want] : cases) {
    viewer->top = top;
    line_up_step(viewer.get());
    EXPECT_EQ(reader_tell(&viewer->doc.reader), want) << "from " << top;
  }
}

TEST(LineStep, LongWrappedParagraphIsReadOnceThenIndexed) {
  // A Word paragraph of about 7000 bytes after 40000 bytes of short lines.
  std::string lead;
  while (lead.size() < 40000) lead += "short line\r\n";
  // The lead is 3334 lines of 12 bytes, 40008 in all, and the paragraph is 6890 bytes, so both it
  // and the text before it reach over window edges.
  std::string para = paragraph(1000);
  std::string file = lead + para + "\r\nafter\r\n";
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  test::open_as(viewer.get(), drive, file, VIEWER_WORD);
  std::vector<LineStart> forward = forward_starts(viewer.get());
  // Lines of the paragraph, and the line after it.
  std::uint32_t para_start = static_cast<std::uint32_t>(lead.size());
  std::vector<LineStart> para_lines;
  for (const LineStart& s : forward)
    if (s.first >= para_start && s.first < para_start + para.size()) para_lines.push_back(s);
  ASSERT_GT(para_lines.size(), 50u);
  // The line after the paragraph starts 2 bytes past its last byte, behind the CR LF.
  LineStart after{static_cast<std::uint32_t>(para_start + para.size() + 2), 0};

  // Move the window away, as reading elsewhere would.
  reader_move(&viewer->doc.reader, 0);
  dos::clear_faults();
  viewer->top = after.first;
  viewer->doc.line_index.count = 0;
  line_up_step(viewer.get());
  EXPECT_EQ(reader_tell(&viewer->doc.reader), para_lines.back().first);
  const dos::FaultCounters first = dos::fault_counters();
  // One scan back and one re-read: a few window loads, as the scan and the
  // re-read each cross a window edge.
  EXPECT_LE(first.reads, 6u);
  // The step returns the paragraph's last line and keeps the starts of the lines before it, hence
  // one less than the paragraph has.
  EXPECT_EQ(viewer->doc.line_index.count, static_cast<int>(para_lines.size()) - 1);

  // Every further step inside the paragraph comes from the index.
  for (std::size_t i = para_lines.size() - 1; i > 0; --i) {
    viewer->top = reader_tell(&viewer->doc.reader);
    line_up_step(viewer.get());
    ASSERT_EQ(reader_tell(&viewer->doc.reader), para_lines[i - 1].first) << i;
    // Each step takes one start out of the index. The last one, i = 1, returns the paragraph's
    // first line and leaves the index empty.
    ASSERT_EQ(viewer->doc.line_index.count, static_cast<int>(i) - 1);
  }
  EXPECT_LE(dos::fault_counters().reads, first.reads + 1);
}

TEST(LineStep, MoreLinesThanTheIndexHolds) {
  std::string file;
  for (int i = 0; i < 450; ++i) file += "l" + std::to_string(i) + "\r";
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  test::open_as(viewer.get(), drive, file + "\nend", VIEWER_TEXT);
  std::vector<LineStart> forward = forward_starts(viewer.get());
  // 450 numbered lines and "end" make 451. The last CR and the LF after it count as one line end;
  // taken as two they would add an empty line.
  ASSERT_EQ(forward.size(), 451u);
  std::vector<LineStart> back = backward_starts(viewer.get(), forward.back(), forward.size() - 1);
  EXPECT_EQ(back, std::vector<LineStart>(forward.rbegin() + 1, forward.rend()));
}

TEST(LineStep, StepsStayBoundedOnLinelessFiles) {
  // Two megabytes without any line end: each step scans at most one buffer.
  const ViewerType types[] = {VIEWER_TEXT, VIEWER_WORD, VIEWER_WORDPERFECT5, VIEWER_WORDSTAR};
  test::TempDrive drive;
  std::string file(2 << 20, 'x');
  for (ViewerType type : types) {
    auto viewer = test::make_viewer();
    test::open_as(viewer.get(), drive, file, type);
    std::uint32_t end = static_cast<std::uint32_t>(file.size());
    // The top is set behind the last byte, so the step has the whole file before it and no line
    // end to stop at.
    viewer->top = end;
    dos::clear_faults();
    line_up_step(viewer.get());
    std::uint32_t got = reader_tell(&viewer->doc.reader);
    EXPECT_LT(got, end) << "type " << type;
    // The step has to move back, but by no more than two buffers, even though the true line start
    // is 2 MB away.
    EXPECT_GE(got + 2 * DOC_BUFFER_SIZE, end) << "type " << type;
    EXPECT_LE(dos::fault_counters().reads, 4u) << "type " << type;
    reader_close(&viewer->doc.reader);
  }
}

}  // namespace
}  // namespace docpeek
