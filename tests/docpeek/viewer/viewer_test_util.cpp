/*
 * Gives the viewer tests a temporary directory mapped as drive T:, a viewer on a memory screen,
 * and ways to read back what it shows. TempDrive writes bytes to a host file and returns its DOS
 * path, and open_as() opens such a file as a document of a given type. The drive has to outlive
 * the open reader, and end_screen() stops the screen that make_screen_viewer() started.
 */
#include "tests/docpeek/viewer/viewer_test_util.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "dos/file.h"
#include "dos/screen/test_screen.h"
#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/screen.h"
#include "docpeek/viewer/display_line.h"

namespace docpeek::test {

TempDrive::TempDrive() {
  char templ[] = "/tmp/dpvXXXXXX";
  const char* made = mkdtemp(templ);
  dir_ = made ? made : "/tmp";
  // The variable is set before the reset, so that the drives are worked out from the new mapping.
  setenv("DOS_DRIVES", ("T=" + dir_).c_str(), 1);
  dos::reset_drives();
}

TempDrive::~TempDrive() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  unsetenv("DOS_DRIVES");
  dos::reset_drives();
}

std::string TempDrive::write(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps line ends and Ctrl-Z as given, and the stream closes on return, so the file
  // is complete when the path is used.
  std::ofstream out(dir_ + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return "T:\\" + name;
}

std::string TempDrive::make_sparse(const std::string& name, std::uint64_t size) const {
  std::string host = dir_ + "/" + name;
  { std::ofstream create(host, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  std::filesystem::resize_file(host, size, ec);
  EXPECT_FALSE(ec) << host;
  return "T:\\" + name;
}

std::unique_ptr<Viewer> make_viewer() { return std::make_unique<Viewer>(); }

void open_as(Viewer* viewer, const TempDrive& drive, const std::string& bytes, ViewerType type,
             const std::string& name) {
  std::string path = drive.write(name, bytes);
  Document& doc = viewer->doc;
  ASSERT_EQ(reader_open(&doc.reader, path.c_str(), doc.buffer, DOC_BUFFER_SIZE, dos::OPEN_READ), 0)
      << path;
  doc.open = true;
  doc.file_size = static_cast<std::uint32_t>(bytes.size());
  // Nothing is detected: the caller's type is taken as it is and the whole file counts as text, so
  // a test that needs another start sets it afterwards.
  doc.type = doc.detected_type = type;
  doc.text_start = doc.detected_start = 0;
  doc.text_end = doc.detected_end = doc.file_size;
  doc.block_index = 0;
  doc.line_index.count = 0;
}

std::vector<std::string> read_lines(Document* doc, int width, int limit) {
  if (width < 0) width = doc->line_width;
  std::vector<std::string> lines;
  char line[LINE_BUFFER_SIZE];
  for (int i = 0; i < limit; ++i) {
    int n = read_display_line(doc, line, width);
    // A negative length marks the end of the text, while 0 is an empty line and is kept.
    if (n < 0) break;
    lines.emplace_back(line, static_cast<std::size_t>(n));
  }
  return lines;
}

std::unique_ptr<Viewer> make_screen_viewer(int rows) {
  // The memory screen has to be chosen before video starts, and the row count is read after that.
  dos::use_memory_screen(rows, 0);
  EXPECT_EQ(video_start(), 0);
  select_display_mode(DISPLAY_MODE_COLOUR);
  auto viewer = make_viewer();
  viewer->screen_rows = screen_rows();
  set_full_window(viewer.get());
  return viewer;
}

void end_screen() { video_stop(); }

std::string screen_text(int row) {
  // Pending output is flushed first, or the row could be read before it is drawn.
  flush_output();
  return dos::screen_row_text(row);
}

std::vector<std::string> text_area(const Viewer* viewer) {
  std::vector<std::string> rows;
  const Window& w = viewer->window;
  for (int r = 0; r < viewer->text_rows; ++r)
    rows.push_back(screen_text(w.top + r).substr(static_cast<std::size_t>(w.left),
                                                 static_cast<std::size_t>(w.right - w.left + 1)));
  return rows;
}

std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '|';
    s += lines[i];
  }
  return s;
}

std::string sample_documents_dir() {
  const std::string dir = std::string(ZD_SHARED_DIR) + "/samples/docs/";
  std::error_code ec;
  // An empty result tells the caller that the samples are not there.
  return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

}  // namespace docpeek::test
