#include "docpeek/convert/convert_document.h"

#include "docpeek/convert/convert_input.h"
#include "docpeek/convert/utf8_text.h"
#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/display_line.h"

namespace docpeek {
namespace {

dos::Error finish_open(ConvertDocument* cd) {
  Document& doc = cd->doc;
  dos::Error err = reader_file_size(&doc.reader, &doc.file_size);
  if (err == dos::DOS_ESEEK) err = INPUT_ETOO_LARGE;  // its end lies past 32-bit offsets
  if (err != 0) {
    reader_close(&doc.reader);
    return err;
  }
  doc.open = true;
  doc.hex = false;
  doc.reader.last_error = 0;
  cd->utf8 = false;
  return 0;
}

// The bytes of the file's start the window holds, once moved there.
std::uint32_t window_at_start(Document* doc) {
  reader_move(&doc->reader, 0);
  return doc->reader.buffer_start == 0 ? doc->reader.valid : 0;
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
    if (sink->error != 0) return;  // nothing more can be written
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
    if (reader_tell(&doc->reader) == before || sink->error != 0) break;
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
  switch (options.reading) {
    case READ_DETECTED:
      cd->utf8 = doc->detected_utf8;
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
        const std::uint32_t avail = window_at_start(doc);
        doc->multimate_count = build_multimate_table(doc->reader.buffer, avail, doc->multimate_table);
      } else {
        set_area(doc, options.forced_type, 0, doc->file_size);
      }
      break;
  }
  // The viewer's filter decodes UTF-8 into screen glyphs; the output
  // takes such text from the file itself instead (read_utf8_line), so the
  // filter always sees the bytes as they are.
  doc->utf8 = false;
  doc->block_index = 0;
  doc->line_index.count = 0;
  reader_move(&doc->reader, doc->text_start);
}

dos::Error write_document_text(ConvertDocument* cd, bool wrap, TextSink* sink) {
  Document* doc = &cd->doc;
  // A read that failed since the open (detection reads too) has left an
  // empty window that reads as the end of the file: report it.
  if (doc->reader.last_error != 0) return doc->reader.last_error;
  // The Ctrl-Z that ends many DOS text files is no line of text.
  if (doc->type == VIEWER_TEXT && doc->file_size > 0 && doc->text_end == doc->file_size) {
    reader_move(&doc->reader, doc->file_size - 1);
    if (read_byte(&doc->reader) == 0x1A) doc->text_end = doc->file_size - 1;
    reader_move(&doc->reader, doc->text_start);
  }
  if (cd->utf8) write_lines_utf8(cd, wrap, sink);
  else write_lines_filtered(cd, wrap, sink);
  return cd->doc.reader.last_error;
}

}  // namespace docpeek
