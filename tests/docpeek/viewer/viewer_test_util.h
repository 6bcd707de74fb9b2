// Shared helpers of the viewer's tests: documents written into a temporary
// directory mapped as drive T:, opened through the DOS layer, and their
// display lines collected.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "docpeek/viewer/viewer_state.h"

namespace docpeek::test {

// A fresh host directory seen as drive T: while the object lives.
class TempDrive {
 public:
  TempDrive();
  ~TempDrive();
  // Writes `bytes` to T:\<name> (name in 8.3 form) and returns the DOS path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // Makes a file of `size` bytes without writing them (a sparse file).
  std::string make_sparse(const std::string& name, std::uint64_t size) const;
  const std::string& host_dir() const { return dir_; }

 private:
  std::string dir_;
};

// A heap-allocated viewer (the record holds the document buffer).
std::unique_ptr<Viewer> make_viewer();

// Opens `bytes` as a document of `type` with text 0 .. size (no detection,
// no drawing). Fails the test when the file cannot be opened.
void open_as(Viewer* viewer, const TempDrive& drive, const std::string& bytes, ViewerType type,
             const std::string& name = "DOC.TXT");

// Reads every display line from the reader position (at most `limit`).
std::vector<std::string> read_lines(Document* doc, int width = -1, int limit = 100000);

// Bytes from a list of values (for tables of byte inputs).
std::string bytes_of(std::initializer_list<int> values);

// A viewer on the in-memory screen of `rows` rows (colour display), with
// its window set to the full screen.
std::unique_ptr<Viewer> make_screen_viewer(int rows = 25);
// Closes the in-memory screen.
void end_screen();

// A screen row as text (80 code-page bytes).
std::string screen_text(int row);
// The text rows of the window, each cut to the window's width.
std::vector<std::string> text_area(const Viewer* viewer);

// The folder of the shared sample documents (ending in '/'), or "" when
// the shared folder beside the source tree is absent.
std::string sample_documents_dir();

// Lines joined with '|' for readable failure messages.
std::string join(const std::vector<std::string>& lines);

}  // namespace docpeek::test
