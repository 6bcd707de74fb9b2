#include "docpeek/viewer/line_step.h"

#include <cstring>

#include "docpeek/viewer/display_line.h"

namespace docpeek {
namespace {

constexpr std::uint32_t HEX_STEP = 16;

std::uint32_t tell(const Viewer* viewer) { return reader_tell(&viewer->doc.reader); }

void seek_line(Viewer* viewer, std::uint32_t position, int block) {
  reader_move(&viewer->doc.reader, position);
  viewer->doc.block_index = block;
}

int read_line(Viewer* viewer, char* line) {
  return read_display_line(&viewer->doc, line, viewer->doc.line_width);
}

// Whether a line end swallows one LF, soft LF or Ctrl-Z after it.
bool pairs_line_ends(ViewerType type) {
  return type == VIEWER_TEXT || type == VIEWER_WORD || type == VIEWER_XYWRITE || type == VIEWER_WORDSTAR;
}

int byte_at(DocReader* reader, std::uint32_t position) {
  reader_move(reader, position);
  return read_byte(reader);
}

// Where re-reading may start for the line before the top line p: a line
// start reading forwards surely reaches, scanning back at most one buffer
// of bytes (then where the scan stopped). A line end after a byte that
// ends no line is read as a line end, never swallowed as a pair, so the
// line after it (and after the one byte it swallows) starts a line;
// without pairing every line end does. UTF-8 text reads every line end
// as one, a CR with the LF after it. WordPerfect codes are skipped whole,
// so their operands are never taken for line ends.
std::uint32_t restart_point(Viewer* viewer, std::uint32_t p) {
  Document* doc = &viewer->doc;
  DocReader* reader = &doc->reader;
  const ViewerType type = doc->type;
  const std::uint32_t floor = doc->text_start;
  const bool wordperfect = type == VIEWER_WORDPERFECT5 || type == VIEWER_WORDPERFECT4;
  std::uint32_t position = p;
  // The line end of the line before, then at most one buffer more.
  for (std::uint32_t scanned = 0; scanned <= DOC_BUFFER_SIZE; ++scanned) {
    if (position <= floor) return floor;
    // (Only after a look-around: a move to the window's end would load.)
    if (tell(viewer) != position) reader_move(reader, position);
    const int c = read_byte_backward(reader);
    if (c < 0) return floor;
    position = tell(viewer);
    if (wordperfect && c >= 0xC0) {
      skip_code_backward(doc, c, floor);
      position = tell(viewer);
      continue;
    }
    if (!is_line_end_byte(type, c)) continue;
    std::uint32_t start = position + 1;
    if (utf8_lines(doc)) {
      // Every line end is read as one; a CR takes the LF after it.
      if (c == CHAR_CR && start < doc->text_end && byte_at(reader, start) == CHAR_LF) ++start;
      if (std::uint64_t{start} + 1 == doc->text_end && byte_at(reader, start) == CHAR_CTRL_Z)
        start = doc->text_end;
    } else if (pairs_line_ends(type)) {
      if (position > floor && is_line_end_byte(type, byte_at(reader, position - 1))) continue;
      if (start < doc->text_end) {
        const int next = byte_at(reader, start);
        if (next == CHAR_LF || next == 0x8A || next == 0x1A) ++start;
      }
    }
    if (start < p) return start;
  }
  // A long stretch without a line end: restart where the scan stopped,
  // but not inside a UTF-8 character.
  for (int i = 0; doc->utf8 && i < 3; ++i) {
    int b = read_byte(reader);
    if (b < 0 || (b & 0xC0) != 0x80) break;
    position = tell(viewer);
  }
  return position < floor ? floor : position;
}

// Whether the line start (position, block) lies before the top line.
bool before_top(const Viewer* viewer, std::uint32_t position, int block) {
  if (viewer->doc.type == VIEWER_MULTIMATE && block != viewer->top_block)
    return block < viewer->top_block;
  return position < viewer->top;
}

void indexed_step(Viewer* viewer) {
  Document* doc = &viewer->doc;
  LineStartIndex& index = doc->line_index;
  if (index.count > 0) {
    --index.count;
    seek_line(viewer, index.position[index.count], index.block[index.count]);
    return;
  }
  std::uint32_t position = doc->text_start;
  int block = doc->block_index;
  if (doc->type == VIEWER_MULTIMATE) {
    block = 0;
  } else {
    position = restart_point(viewer, viewer->top);
  }
  seek_line(viewer, position, block);

  char line[LINE_BUFFER_SIZE];
  int count = 0;
  std::uint32_t last_position = position;
  int last_block = block;
  doc->rebuilding = true;
  while (before_top(viewer, position, doc->block_index)) {
    if (count == LINE_INDEX_CAPACITY) {
      // Keep the starts nearest the top line.
      std::memmove(index.position, index.position + 1,
                   (LINE_INDEX_CAPACITY - 1) * sizeof index.position[0]);
      std::memmove(index.block, index.block + 1, (LINE_INDEX_CAPACITY - 1) * sizeof index.block[0]);
      --count;
    }
    index.block[count] = doc->block_index;
    index.position[count++] = position;
    last_position = position;
    last_block = doc->block_index;
    if (read_line(viewer, line) < 0) break;
    std::uint32_t next = tell(viewer);
    if (next == position && doc->block_index == last_block) break;  // no progress
    position = next;
  }
  doc->rebuilding = false;
  --count;
  index.count = count > 0 ? count : 0;
  if (doc->type != VIEWER_MULTIMATE && last_position < doc->text_start)
    last_position = doc->text_start;
  seek_line(viewer, last_position, last_block);
}

}  // namespace

void line_up_step(Viewer* viewer) {
  Document* doc = &viewer->doc;
  seek_line(viewer, viewer->top, viewer->top_block);
  const std::uint32_t p = viewer->top;
  if (doc->hex) {
    reader_move(&doc->reader,
                p > std::uint64_t{doc->text_start} + HEX_STEP ? p - HEX_STEP : doc->text_start);
    return;
  }
  if (top_at_text_start(viewer)) {
    seek_line(viewer, doc->text_start, 0);
    return;
  }
  indexed_step(viewer);
}

bool top_at_text_start(const Viewer* viewer) {
  if (viewer->doc.type == VIEWER_MULTIMATE && viewer->top_block > 0) return false;
  return viewer->top <= viewer->doc.text_start;
}

}  // namespace docpeek
