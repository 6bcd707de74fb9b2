// Shared pieces of the viewer entry's tests: a temporary directory as the
// current DOS directory, generated documents, the memory screen, and a
// started stand-alone viewer whose key and mouse maps a test drives.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "docpeek/viewer/main_loop.h"
#include "docpeek/viewer/viewer_main.h"

namespace docpeek_test {

// A fresh directory that is the current directory of drive C: while it
// lives; also selects the memory screen (25 rows, colour).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  // Writes a file (host name, which should be a valid 8.3 name).
  void write(const std::string& name, const std::string& bytes) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

// "Line 001 ...\r\n" for n lines (plain text with CR LF line ends).
std::string numbered_lines(int n);

// A command tail holding just a name.
std::vector<std::uint8_t> tail_of(const std::string& name);

// A stand-alone viewer started on a file, for driving handle_key and
// the events; finish() ends it (the destructor does if not).
struct Started {
  std::unique_ptr<docpeek::Viewer> viewer;
  std::unique_ptr<docpeek::Session> session;
  docpeek::StartResult start = docpeek::START_END;
  bool finished = false;
  int finish();
  ~Started();
};
std::unique_ptr<Started> start_on(const std::vector<std::uint8_t>& tail);

// Queues `n` mouse readings that hold nothing: each poll of the keyboard
// takes one, so a loop that polls (search) runs on instead of taking the
// Esc an empty script gives.
void queue_idle(int n);

// Takes every script item left (mouse readings, keys into the buffer,
// which are then dropped).
void drain_script();

// Queues a key by its key code (as the BIOS word the toolkit decodes).
void queue_key(int key_code);
// Queues the characters of a text as keys.
void queue_text(const std::string& text);

// Whether the last snapshot of the screen shows `text` on some row.
bool snapshot_shows(const std::string& text);

// Screen row text (80 characters of code page 437).
std::string row(int r);

// Start position of line k (1-based) of numbered_lines.
std::uint32_t line_start(int k);

}  // namespace docpeek_test
