/*
 * Opens documents for the viewer and switches them to another filter. Opening runs in a fixed
 * order: close the old document, open the reader and take the size, detect the type and text area,
 * save the screen if the viewer has all of it, then draw from the first text line. A failure
 * leaves its DOS code in open_error, which open_failure_cause turns into words. The menu works by
 * row number, which apply_viewer_choice maps back to a type, and a choice ends in the same full
 * drawing as an opening.
 */
#include "docpeek/viewer/open_document.h"

#include <cstdio>
#include <cstring>

#include "docpeek/toolkit/box.h"
#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/scroll.h"
#include "docpeek/viewer/screen_save.h"
#include "docpeek/viewer/view_output.h"
#include "docpeek/viewer/view_screen.h"
#include "dos/file.h"

namespace docpeek {
namespace {

constexpr const char* ok_labels[] = {"Ok"};
constexpr ButtonSet OK_BUTTON = {ok_labels, 1};

// No count goes with the lines, so the empty string has to end them. The record only points at
// local arrays, which therefore must outlive the message_box call.
void show_failure_box(const char* text, const char* name, std::uint8_t extra_flags) {
  const char* const lines[] = {text, "%p1", ""};
  BoxRecord record;
  record.centre_column = 40;
  record.top_row = 10;
  record.flags = static_cast<std::uint8_t>(BOX_CENTRE_LINES | extra_flags);
  record.title = " View ";
  record.lines = lines;
  record.buttons = &OK_BUTTON;
  BoxArg arg = box_text(name);
  (void)message_box(record, &arg, 1);
}

}  // namespace

void tell_open_failure(const char* name, dos::Error err) {
  if (err == dos::DOS_ENOT_FOUND || err == dos::DOS_EPATH_NOT_FOUND || err == dos::DOS_EBAD_DRIVE)
    show_failure_box("Can't find the file", name, 0);
  else if (err < dos::DOS_CRITICAL_BASE)
    show_failure_box("Can't open the file", name, BOX_BEEP | BOX_FLUSH_KEYS);
}

const char* open_failure_cause(const Viewer* viewer, const char* path) {
  const dos::Error err = viewer->open_error;
  // With path_unformed set, any code but DOS_EBAD_DRIVE means a path that was too long, so this
  // test has to come before the switch.
  if (viewer->path_unformed) return err == dos::DOS_EBAD_DRIVE ? "no such drive" : "path too long";
  if (err >= dos::DOS_CRITICAL_BASE) return "aborted after a disk error";
  switch (err) {
    case dos::DOS_ENOT_FOUND: return "file not found";
    case dos::DOS_EPATH_NOT_FOUND: return "path not found";
    case dos::DOS_EBAD_DRIVE: return "no such drive";
    case dos::DOS_ETOO_MANY_OPEN: return "too many open files";
    case dos::DOS_EREAD_FAULT: return "read error";
    // DOS also answers "access denied" when asked to open a directory, so the attributes tell the
    // two apart. If they can't be read, the plain answer stands.
    case dos::DOS_EACCESS: {
      std::uint8_t attributes = 0;
      if (dos::get_attributes(path, &attributes) == dos::DOS_OK && (attributes & dos::ATTR_DIRECTORY))
        return "is a directory";
      return "access denied";
    }
    default: return "cannot be read";
  }
}

const char* const VIEWER_MENU_NAMES[VIEWER_MENU_ROWS] = {
    "WordPerfect         ", "WordStar            ", "Word, Works or Write",
    "WordStar 2000       ", "XyWrite             ", "Text View           ",
    "Hex                 ",
};

// Rows 5 and 6 both give VIEWER_TEXT, so the type alone can't tell text from hex;
// apply_viewer_choice takes that from the row.
ViewerType viewer_menu_type(int row) {
  static const ViewerType types[VIEWER_MENU_ROWS] = {
      VIEWER_WORDPERFECT4, VIEWER_WORDSTAR, VIEWER_WORD, VIEWER_WORDSTAR2000,
      VIEWER_XYWRITE,      VIEWER_TEXT,     VIEWER_TEXT,
  };
  if (row < 0 || row >= VIEWER_MENU_ROWS) return VIEWER_TEXT;
  return types[row];
}

// A text document starts on row 5 even while it is shown in hex.
int viewer_menu_initial_row(const Document* doc) {
  for (int row = 0; row < VIEWER_MENU_HEX_ROW; ++row)
    if (viewer_menu_type(row) == doc->type) return row;
  return 0;
}

void apply_viewer_choice(Viewer* viewer, int row) {
  Document& doc = viewer->doc;
  ViewerType type = viewer_menu_type(row);
  doc.hex = row == VIEWER_MENU_HEX_ROW;
  doc.type = type;
  // A chosen viewer shows the bytes as they are; decoding is the
  // detected view's alone.
  doc.utf8 = false;
  if (type == VIEWER_WORDPERFECT4 || type == VIEWER_WORDSTAR) {
    doc.wrap = false;
    doc.line_width = LINE_WIDTH_NOWRAP;
    viewer->f2_label = "Wrap";
  } else {
    doc.wrap = true;
    doc.line_width = LINE_WIDTH_WRAP;
    viewer->f2_label = "Unwrap";
  }
  viewer->f4_label = doc.hex ? "ASCII" : "Hex";
  doc.text_start = 0;
  doc.text_end = doc.file_size;
  // The hex row counts as VIEWER_TEXT here, so hex on a document detected as text keeps the
  // detected area, while on another type it covers the whole file.
  if (type == doc.detected_type) {
    doc.text_start = doc.detected_start;
    doc.text_end = doc.detected_end;
  }
  // Line starts of the old filter mean nothing to the new one.
  doc.line_index.count = 0;
  // The text area may now start later than the top line. With text_start 128, a top of 0 moves to
  // 128.
  if (viewer->top < doc.text_start) {
    viewer->top = doc.text_start;
    viewer->top_block = 0;
  }
}

void draw_whole_view(Viewer* viewer) {
  draw_title_frame(viewer);
  reposition_and_redraw(viewer);
  draw_status(viewer);
  draw_key_bar(viewer);
  out_flush();
}

void close_document(Viewer* viewer) {
  Document& doc = viewer->doc;
  reader_close(&doc.reader);
  doc.open = false;
  reset_view_flags(viewer);
}

int open_document(Viewer* viewer, const char* name) {
  Document& doc = viewer->doc;
  // From here on the old document is gone, even if the new one fails to open.
  if (doc.open) close_document(viewer);
  viewer->path_unformed = false;
  doc.type = VIEWER_TEXT;
  doc.open = false;
  std::snprintf(viewer->path, sizeof viewer->path, "%s", name);

  Box reading;
  bool reading_shown = false;
  if (!viewer->panel) {
    const char* const lines[] = {"Reading the file", "%p1", ""};
    BoxRecord record;
    record.centre_column = 40;
    record.top_row = 8;
    record.flags = BOX_CENTRE_LINES;
    record.title = " View ";
    record.lines = lines;
    BoxArg arg = box_text(name);
    // Opening goes on if the box didn't come up; the flag sees to it that only a box that was
    // shown gets closed.
    reading_shown = status_box(&reading, record, &arg, 1) == 0;
  }

  dos::Error err = reader_open(&doc.reader, name, doc.buffer, DOC_BUFFER_SIZE, dos::OPEN_READ);
  if (err == dos::DOS_OK) err = reader_file_size(&doc.reader, &doc.file_size);
  // A failed size read ends here as well as a failed open, so reader_close must accept a reader
  // that never opened. doc.open is still false at this point.
  if (err != dos::DOS_OK) {
    reader_close(&doc.reader);
    if (reading_shown) close_box(&reading);
    viewer->open_error = err;
    tell_open_failure(name, err);
    return -1;
  }
  viewer->open_error = 0;
  doc.open = true;
  detect_document(&doc);
  if (reading_shown) close_box(&reading);
  // This waits until the reading box is closed, so that the box isn't among the saved cells, and
  // comes before the first drawing covers them.
  if (full_screen(viewer)) save_screen(viewer);

  doc.line_index.count = 0;
  viewer->scroll_column = 0;
  viewer->top = doc.text_start;
  viewer->top_block = 0;
  draw_whole_view(viewer);
  return 0;
}

void viewer_menu(Viewer* viewer) {
  char rows[VIEWER_MENU_ROWS * VIEWER_MENU_ROW_WIDTH];
  for (int i = 0; i < VIEWER_MENU_ROWS; ++i) {
    char* row = rows + i * VIEWER_MENU_ROW_WIDTH;
    std::memset(row, ' ', VIEWER_MENU_ROW_WIDTH);
    // Each row is 3 blanks, 20 characters of name and 2 blanks, 25 in all, without a terminator.
    // The copy takes 20 bytes whatever the name, so names in the table must be padded to that
    // length.
    std::memcpy(row + 3, VIEWER_MENU_NAMES[i], 20);
  }
  ListRecord list;
  list.rows = rows;
  list.row_width = VIEWER_MENU_ROW_WIDTH;
  list.count = VIEWER_MENU_ROWS;
  list.visible_rows = 0;
  const char* const lines[] = {""};
  BoxRecord record;
  record.centre_column = 40;
  record.flags = BOX_CENTRE_VERTICAL;
  record.title = " Select Viewer ";
  record.lines = lines;
  record.colours = COLOURS_LIST_MENU;
  int initial = viewer_menu_initial_row(&viewer->doc);
  int chosen = list_menu(record, list, initial);
  if (chosen < 0 || chosen >= VIEWER_MENU_ROWS) return;
  apply_viewer_choice(viewer, chosen);
  draw_whole_view(viewer);
}

}  // namespace docpeek
