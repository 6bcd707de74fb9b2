/*
 * Puts the DOS layer, the memory screen and a viewer into one test process and feeds them scripted
 * input. A TempDir must exist first, since its constructor initializes the DOS program, changes
 * into the new directory and selects the screen. start_on then opens a viewer, and the queue
 * functions add to one script of key and mouse items that keyboard polls use up. Results are read
 * from the live screen with row or from the last snapshot with snapshot_shows.
 */
#include "tests/docpeek/app_test_util.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "docpeek/toolkit/screen.h"
#include "dos/codepage.h"
#include "dos/file.h"
#include "dos/program.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"

namespace docpeek_test {
namespace {

constexpr int LINE_LENGTH = 40;  // "Line 001" and padding, then CR LF

void init_once() {
  static bool done = false;
  if (done) return;
  static char name[] = "docpeek_test";
  static char* argv[] = {name, nullptr};
  dos::init_program(1, argv, dos::CODE_PAGE_437, true);
  done = true;
}

}  // namespace

TempDir::TempDir() {
  init_once();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
  char tmpl[] = "/tmp/dpvm_XXXXXX";
  const char* made = mkdtemp(tmpl);
  path_ = made ? made : "/tmp";
  if (chdir(path_.c_str()) != 0) std::perror("chdir");
  dos::reset_drives();
  dos::use_memory_screen(25, 0);
}

TempDir::~TempDir() {
  // Leaves the directory before it is removed below.
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) std::perror("chdir");
  dos::reset_drives();
  std::string command = "rm -rf '" + path_ + "'";
  // When mkdtemp failed, path_ is plain /tmp; the prefix test keeps that from being deleted.
  if (path_.rfind("/tmp/dpvm_", 0) == 0 && std::system(command.c_str()) != 0) std::perror("rm");
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string numbered_lines(int n) {
  std::string text;
  for (int k = 1; k <= n; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "Line %03d", k);
    std::string s = line;
    s.resize(LINE_LENGTH, '.');
    text += s + "\r\n";
  }
  return text;
}

std::uint32_t line_start(int k) { return static_cast<std::uint32_t>((k - 1) * (LINE_LENGTH + 2)); }

std::vector<std::uint8_t> tail_of(const std::string& name) { return {name.begin(), name.end()}; }

int Started::finish() {
  // Set here so that the destructor does not end the session a second time.
  finished = true;
  return docpeek::finish_viewer(session.get());
}

Started::~Started() {
  if (!finished) (void)finish();
}

std::unique_ptr<Started> start_on(const std::vector<std::uint8_t>& tail) {
  auto s = std::make_unique<Started>();
  s->viewer = std::make_unique<docpeek::Viewer>();
  s->session = std::make_unique<docpeek::Session>();
  // The session holds a plain pointer; Started owns both objects, and its destructor finishes the
  // session before either is freed.
  s->session->viewer = s->viewer.get();
  s->start = docpeek::start_viewer(s->session.get(), tail.data(), tail.size());
  return s;
}

void queue_idle(int n) {
  for (int i = 0; i < n; ++i) dos::script_mouse(0, 5, 0);
}

void drain_script() {
  while (dos::script_pending() > 0) {
    (void)dos::bios_key_available();
    dos::bios_flush_keys();
  }
}

// Codes from 0x100 up lose that offset and move to the high byte: 0x13B is queued as 0x3B00, 0x41
// as 0x0041.
void queue_key(int key_code) {
  // Extended keys travel as ASCII 0 and the scan code.
  if (key_code >= 0x100) dos::script_key(static_cast<std::uint16_t>((key_code - 0x100) << 8));
  else dos::script_key(static_cast<std::uint16_t>(key_code));
}

void queue_text(const std::string& text) {
  // Unsigned, so byte 0x84 is queued as 0x0084; a signed char would widen to 0xFF84.
  for (unsigned char c : text) queue_key(c);
}

bool snapshot_shows(const std::string& text) {
  for (int r = 0; r < dos::video_rows(); ++r)
    if (dos::snapshot_row_text(r).find(text) != std::string::npos) return true;
  return false;
}

std::string row(int r) {
  docpeek::flush_output();
  return dos::screen_row_text(r);
}

}  // namespace docpeek_test
