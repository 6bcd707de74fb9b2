// Arbitrary bytes opened under every document type: all display lines are
// read forwards, then the backward step walks back to the text start. Any
// overrun is the sanitizers' to find; a line or a step that makes no
// progress aborts.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/display_line.h"
#include "docpeek/viewer/line_step.h"
#include "dos/file.h"
#include "fuzz/scratch_drive.h"

namespace {

using namespace docpeek;

std::string g_dir;
std::unique_ptr<Viewer> g_viewer;

void fail(const char* what) {
  std::fprintf(stderr, "viewer fuzz: %s\n", what);
  std::abort();
}

// Reads every line; returns how many, and leaves the end in *end_ret.
std::uint64_t read_forward(Document* doc, std::uint64_t limit) {
  char line[LINE_BUFFER_SIZE + 1];
  line[LINE_BUFFER_SIZE] = 0x5A;
  std::uint64_t lines = 0;
  for (;;) {
    int n = read_display_line(doc, line, doc->line_width);
    if (line[LINE_BUFFER_SIZE] != 0x5A) fail("line buffer overrun");
    if (n < 0) break;
    if (n >= LINE_BUFFER_SIZE || std::strlen(line) > static_cast<std::size_t>(n)) fail("bad line length");
    if (++lines > limit) fail("forward reading does not end");
  }
  return lines;
}

void step_back(Viewer* viewer, std::uint64_t limit) {
  Document* doc = &viewer->doc;
  viewer->top = reader_tell(&doc->reader);
  viewer->top_block = doc->block_index;
  doc->line_index.count = 0;
  for (std::uint64_t steps = 0; viewer->top > doc->text_start || viewer->top_block > 0; ++steps) {
    if (steps > limit) fail("backward steps do not reach the start");
    std::uint32_t old_top = viewer->top;
    int old_block = viewer->top_block;
    line_up_step(viewer);
    viewer->top = reader_tell(&doc->reader);
    viewer->top_block = doc->block_index;
    if (viewer->top == old_top && viewer->top_block == old_block) {
      // Only the text start may stand still (e.g. a top below it).
      if (viewer->top > doc->text_start) fail("backward step made no progress");
      break;
    }
    // Multimate blocks may lie anywhere in the file; block 0 starts the text.
    if (viewer->top < doc->text_start && viewer->top_block == 0)
      fail("backward step went below the text start");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz::scratch_drive("dpfz", 'F');
  g_viewer = std::make_unique<Viewer>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  // The first byte picks wrap, the hex display and UTF-8 decoding for
  // Text; the rest is the file.
  const std::uint8_t mode = data[0];
  {
    std::ofstream out(g_dir + "/IN.BIN", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  Viewer* viewer = g_viewer.get();
  Document* doc = &viewer->doc;
  for (int t = 0; t < VIEWER_TYPE_COUNT; ++t) {
    if (reader_open(&doc->reader, "F:\\IN.BIN", doc->buffer, DOC_BUFFER_SIZE, dos::OPEN_READ) != 0)
      return 0;
    if (reader_file_size(&doc->reader, &doc->file_size) != 0) {
      reader_close(&doc->reader);
      return 0;
    }
    detect_document(doc);
    const ViewerType type = static_cast<ViewerType>(t);
    if (type != doc->detected_type) {
      doc->text_start = type == VIEWER_MULTIMATE ? MULTIMATE_TEXT_START : 0;
      doc->text_end = doc->file_size;
    }
    if (type == VIEWER_MULTIMATE && doc->detected_type != VIEWER_MULTIMATE) {
      reader_move(&doc->reader, 0);
      doc->multimate_count =
          build_multimate_table(doc->reader.buffer, doc->reader.valid, doc->multimate_table);
    }
    doc->type = type;
    doc->wrap = (mode & 1) == 0;
    doc->line_width = doc->wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
    doc->hex = (mode & 2) != 0;
    if ((mode & 4) != 0) doc->utf8 = true;
    doc->block_index = 0;
    reader_move(&doc->reader, doc->text_start);
    std::uint64_t limit = 4ull * doc->file_size + 4096;
    std::uint64_t lines = read_forward(doc, limit);
    // Each step moves strictly back, and may visit lines that reading
    // forwards jumped over (WordStar 2000 ends the text at 0C): bound the
    // steps by the bytes as well as the lines.
    step_back(viewer, 4 * lines + doc->file_size + 4096);
    reader_close(&doc->reader);
  }
  return 0;
}
