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

bool wordstar_line_end(int c) {
  // Compared in 7 bits, as the filter shows high-bit bytes.
  int low = c & 0x7F;
  return low == CHAR_LF || low == CHAR_CR || low == CHAR_VT || low == CHAR_FF;
}

// Back over at most one line width of bytes to the previous line end.
void wordstar_step(Viewer* viewer) {
  Document* doc = &viewer->doc;
  DocReader* reader = &doc->reader;
  const int width = doc->line_width;
  int used = 1;
  int c = read_byte_backward(reader);
  if (c >= 0 && wordstar_line_end(c)) {
    c = read_byte_backward(reader);
    ++used;
    if (c >= 0 && (c & 0x7F) == CHAR_CR) {
      c = read_byte_backward(reader);
      ++used;
    }
  }
  if (c >= 0) {
    while (used < width) {
      c = read_byte_backward(reader);
      if (c < 0) break;
      ++used;
      if (wordstar_line_end(c)) break;
    }
    if (c >= 0) (void)read_byte(reader);
  }
  if (tell(viewer) < doc->text_start) reader_move(reader, doc->text_start);
}

// Back to the previous CR or LF, skipping codes whole, at most one buffer
// of bytes: a longer stretch without a line end restarts where the scan
// stopped, so the cost stays bounded on any file.
void wordperfect_step(Viewer* viewer) {
  Document* doc = &viewer->doc;
  DocReader* reader = &doc->reader;
  const std::uint32_t floor = doc->text_start;
  const std::uint32_t from = tell(viewer);
  int c = read_byte_backward(reader);
  if (c == CHAR_CR) {
    c = read_byte_backward(reader);
    if (c >= 0 && c != CHAR_LF) (void)read_byte(reader);
  }
  if (c == CHAR_LF) (void)read_byte_backward(reader);
  for (;;) {
    if (tell(viewer) <= floor) {
      reader_move(reader, floor);
      return;
    }
    if (from - tell(viewer) >= DOC_BUFFER_SIZE) return;
    c = read_byte_backward(reader);
    if (c < 0) {
      reader_move(reader, floor);
      return;
    }
    if (c == CHAR_CR || c == CHAR_LF) {
      (void)read_byte(reader);
      if (tell(viewer) < floor) reader_move(reader, floor);
      return;
    }
    skip_code_backward(doc, c, floor);
  }
}

// Where re-reading may start for the line before `p`: just after the
// previous LF, within one buffer of bytes.
std::uint32_t restart_point(Viewer* viewer) {
  Document* doc = &viewer->doc;
  DocReader* reader = &doc->reader;
  int c = read_byte_backward(reader);
  if (c < 0) return doc->text_start;
  if ((doc->type == VIEWER_WORD || doc->type == VIEWER_XYWRITE) && c == CHAR_LF) {
    if (read_byte_backward(reader) < 0) return doc->text_start;
  }
  std::uint32_t position = 0;
  bool found = false;
  for (std::uint32_t scanned = 0; scanned < DOC_BUFFER_SIZE; ++scanned) {
    c = read_byte_backward(reader);
    if (c < 0) return doc->text_start;
    if (c == CHAR_LF) {
      position = tell(viewer) + 1;
      found = true;
      break;
    }
  }
  if (!found) {
    position = tell(viewer);
    // A restart inside a UTF-8 character would show its tail as bytes.
    for (int i = 0; doc->utf8 && i < 3; ++i) {
      int b = read_byte(reader);
      if (b < 0 || (b & 0xC0) != 0x80) break;
      position = tell(viewer);
    }
  }
  return position < doc->text_start ? doc->text_start : position;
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
    position = restart_point(viewer);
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
  switch (doc->type) {
    case VIEWER_WORDSTAR:
      wordstar_step(viewer);
      return;
    case VIEWER_WORDPERFECT5:
    case VIEWER_WORDPERFECT4:
      wordperfect_step(viewer);
      return;
    default:
      indexed_step(viewer);
      return;
  }
}

bool top_at_text_start(const Viewer* viewer) {
  if (viewer->doc.type == VIEWER_MULTIMATE && viewer->top_block > 0) return false;
  return viewer->top <= viewer->doc.text_start;
}

bool step_covers_paragraphs(const Document* doc) {
  return (doc->type == VIEWER_WORDPERFECT5 || doc->type == VIEWER_WORDPERFECT4) && doc->wrap &&
         !doc->hex;
}

int move_top_back_lines(Viewer* viewer, int lines) {
  Document* doc = &viewer->doc;
  char line[LINE_BUFFER_SIZE];
  std::uint32_t top = viewer->top;
  int found = 0;
  while (found < lines && top > doc->text_start) {
    const std::uint32_t below = top;
    viewer->top = top;
    line_up_step(viewer);
    top = tell(viewer);
    if (top >= below) break;  // no progress
    // Display lines from the step's start up to where the last one began.
    while (tell(viewer) < below && read_line(viewer, line) >= 0) ++found;
  }
  seek_line(viewer, top, 0);
  for (int surplus = found - lines; surplus > 0; --surplus)
    if (read_line(viewer, line) < 0) break;
  viewer->top = tell(viewer);
  viewer->top_block = 0;
  return found < lines ? found : lines;
}

}  // namespace docpeek
