#include "docpeek/convert/convert_document.h"

#include "docpeek/convert/utf8_text.h"
#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/display_line.h"

namespace docpeek {
namespace {

dos::Error finish_open(ConvertDocument* cd) {
  Document& doc = cd->doc;
  dos::Error err = reader_file_size(&doc.reader, &doc.file_size);
  if (err != 0) {
    reader_close(&doc.reader);
    return err;
  }
  doc.open = true;
  doc.hex = false;
  cd->utf8 = false;
  return 0;
}

// The sample detection looks at: the start of the window filled at open.
std::uint32_t sample_length(const Document& doc) {
  reader_move(const_cast<DocReader*>(&doc.reader), 0);
  std::uint32_t n = doc.reader.buffer_start == 0 ? doc.reader.valid : 0;
  return n < STATISTICS_SPAN ? n : STATISTICS_SPAN;
}

void set_area(Document* doc, ViewerType type, std::uint32_t start, std::uint32_t end) {
  doc->type = type;
  doc->text_start = start;
  doc->text_end = end;
}

void write_lines_filtered(ConvertDocument* cd, bool wrap, TextSink* sink) {
  Document* doc = &cd->doc;
  const int width = wrap ? LINE_WIDTH_WRAP : LINE_WIDTH_NOWRAP;
  doc->wrap = wrap;
  doc->line_width = width;
  char line[LINE_BUFFER_SIZE];
  bool open_line = false;  // a long line continues in the next piece
  for (;;) {
    const std::uint32_t before = reader_tell(&doc->reader);
    const int block_before = doc->block_index;
    const int n = read_display_line(doc, line, width);
    if (n < 0) break;
    sink_put_cp437(sink, reinterpret_cast<const std::uint8_t*>(line), static_cast<std::size_t>(n));
    // Unwrapped, a piece that filled the buffer (or the line's scan limit)
    // is followed by the rest of the same line.
    open_line = !wrap && (n >= width || doc->scan_budget == 0);
    if (!open_line) sink_put_byte(sink, '\n');
    if (reader_tell(&doc->reader) == before && doc->block_index == block_before) break;
  }
  if (open_line) sink_put_byte(sink, '\n');
}

void write_lines_utf8(ConvertDocument* cd, bool wrap, TextSink* sink) {
  Document* doc = &cd->doc;
  const int width = wrap ? LINE_WIDTH_WRAP : 0;
  for (;;) {
    const std::uint32_t before = reader_tell(&doc->reader);
    if (read_utf8_line(doc, sink, width) < 0) break;
    sink_put_byte(sink, '\n');
    if (reader_tell(&doc->reader) == before) break;
  }
}

}  // namespace

dos::Error open_convert_document(ConvertDocument* cd, const char* dos_path) {
  Document& doc = cd->doc;
  doc.open = false;
  dos::Error err = reader_open(&doc.reader, dos_path, cd->window, CONVERT_WINDOW_SIZE, dos::OPEN_READ);
  if (err != 0) return err;
  return finish_open(cd);
}

dos::Error open_convert_handle(ConvertDocument* cd, dos::Handle handle) {
  Document& doc = cd->doc;
  doc.open = false;
  // A reader whose window lies nowhere yet: the first move loads it.
  doc.reader = DocReader{};
  doc.reader.handle = handle;
  doc.reader.buffer = cd->window;
  doc.reader.buffer_size = CONVERT_WINDOW_SIZE;
  dos::Error err = reader_seek(&doc.reader, 0);
  if (err != 0) {
    reader_close(&doc.reader);
    return err;
  }
  return finish_open(cd);
}

void close_convert_document(ConvertDocument* cd) {
  reader_close(&cd->doc.reader);
  cd->doc.open = false;
}

void choose_reading(ConvertDocument* cd, const ConvertOptions& options) {
  Document* doc = &cd->doc;
  detect_document(doc);
  cd->utf8 = false;
  const std::uint32_t n = sample_length(*doc);
  const std::uint8_t* sample = doc->reader.buffer;
  switch (options.reading) {
    case READ_DETECTED:
      // No signature admits plain UTF-8 text, so only the statistical
      // guess (which takes Linux text for WordPerfect 4.2) is overruled.
      if (doc->file_size > 0 && is_utf8_text(sample, n, doc->file_size)) {
        set_area(doc, VIEWER_TEXT, 0, doc->file_size);
        cd->utf8 = true;
      }
      break;
    case READ_UTF8_TEXT:
      set_area(doc, VIEWER_TEXT, 0, doc->file_size);
      cd->utf8 = true;
      break;
    case READ_WORDPERFECT:
      if (doc->detected_type != VIEWER_WORDPERFECT5 && doc->detected_type != VIEWER_WORDPERFECT4)
        set_area(doc, VIEWER_WORDPERFECT4, 0, doc->file_size);
      break;
    case READ_FORCED:
      if (options.forced_type == doc->detected_type) break;
      if (options.forced_type == VIEWER_MULTIMATE) {
        set_area(doc, VIEWER_MULTIMATE, MULTIMATE_TEXT_START, doc->file_size);
        const std::uint32_t avail = doc->reader.buffer_start == 0 ? doc->reader.valid : 0;
        doc->multimate_count = build_multimate_table(sample, avail, doc->multimate_table);
      } else {
        set_area(doc, options.forced_type, 0, doc->file_size);
      }
      break;
  }
  doc->block_index = 0;
  doc->line_index.count = 0;
  reader_move(&doc->reader, doc->text_start);
}

dos::Error write_document_text(ConvertDocument* cd, bool wrap, TextSink* sink) {
  cd->doc.reader.last_error = 0;
  if (cd->utf8) write_lines_utf8(cd, wrap, sink);
  else write_lines_filtered(cd, wrap, sink);
  return cd->doc.reader.last_error;
}

}  // namespace docpeek
