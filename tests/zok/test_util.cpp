/*
 * Lets front-end tests run the program's code inside the test process, with a temporary directory
 * as drive C:, keys read from a file and console output caught in another. The guard objects
 * redirect process-wide state (current directory, environment, descriptors 0 and 1) and put it
 * back or clear it when destroyed. The end of a run is turned into an exception by a hook, so
 * control returns to the test with the exit status.
 */
#include "tests/zok/test_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dos/codepage.h"
#include "dos/console.h"
#include "dos/file.h"
#include "zok/driver.h"
#include "zok/run_state.h"

namespace zok_test {

namespace {

struct RunEnded {
  int status;
};

// The hook leaves by throwing, so the run unwinds to the catch in run_zok or expect_run_end. A run
// that ends outside those two passes the exception on to the test.
void throw_end(int status) { throw RunEnded{status}; }

// Byte-exact console text and keys: the C locale and code page 866.
struct ConsoleSetup {
  ConsoleSetup() {
    setenv("LC_ALL", "C", 1);
    dos::set_code_page(dos::CODE_PAGE_866);
  }
} g_console_setup;

}  // namespace

ScratchDrive::ScratchDrive() {
  char tmpl[] = "/tmp/zokfront-XXXXXX";
  root_ = mkdtemp(tmpl);
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(root_);
  setenv("DOS_DRIVES", ("C=" + root_).c_str(), 1);
  unsetenv("ZOK_SW");
  dos::reset_drives();
}

// The current directory is left before it is deleted, and the error code keeps a failed removal
// from throwing out of the destructor. DOS_DRIVES is cleared, not restored, so two drives must not
// overlap.
ScratchDrive::~ScratchDrive() {
  std::filesystem::current_path(old_cwd_);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  unsetenv("DOS_DRIVES");
  dos::reset_drives();
}

void ScratchDrive::write(const std::string& relative, const std::string& data) const {
  std::filesystem::path p = std::filesystem::path(root_) / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

void ScratchDrive::make_dir(const std::string& relative) const {
  std::filesystem::create_directories(std::filesystem::path(root_) / relative);
}

bool ScratchDrive::exists(const std::string& relative) const {
  return std::filesystem::exists(std::filesystem::path(root_) / relative);
}

// Text still buffered is flushed first; otherwise it would end up in the capture file.
CaptureOutput::CaptureOutput() {
  dos::console_flush_output();
  std::fflush(stdout);
  char tmpl[] = "/tmp/zokfront-out-XXXXXX";
  file_ = mkstemp(tmpl);
  path_ = tmpl;
  saved_ = dup(1);
  dup2(file_, 1);
}

CaptureOutput::~CaptureOutput() {
  (void)take();
  close(file_);
  unlink(path_.c_str());
}

std::string CaptureOutput::take() {
  // The flush must come before descriptor 1 is switched back, or the last captured text would go
  // to the real output.
  dos::console_flush_output();
  std::fflush(stdout);
  if (saved_ >= 0) {
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  std::ifstream in(path_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ScriptedKeys::ScriptedKeys(const std::string& keys) {
  char tmpl[] = "/tmp/zokfront-keys-XXXXXX";
  int fd = mkstemp(tmpl);
  if (!keys.empty() && ::write(fd, keys.data(), keys.size()) < 0) perror("write");
  // The duplicated descriptor shares this file offset, so without the rewind reading would start
  // after the keys.
  lseek(fd, 0, SEEK_SET);
  unlink(tmpl);
  saved_ = dup(0);
  dup2(fd, 0);
  close(fd);
  dos::console_reset();
}

ScriptedKeys::~ScriptedKeys() {
  dup2(saved_, 0);
  close(saved_);
  dos::console_reset();
}

void fresh_run(bool console) {
  zok::release_run_memory();
  zok::reset_run_state();
  zok::begin_run();
  zok::g_console.screen = console;
  zok::g_console.no_pause = !console;
  zok::set_run_end_hook(throw_end);
}

RunOutcome run_zok(const std::vector<std::string>& args, const std::string& keys) {
  zok::release_run_memory();
  zok::set_run_end_hook(throw_end);
  std::vector<std::string> words = {"zok"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into `words`, which must not grow or change from here on.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  RunOutcome outcome = {-1, ""};
  ScriptedKeys input(keys);
  CaptureOutput capture;
  try {
    zok::zok_run(static_cast<int>(words.size()), argv.data());
  } catch (const RunEnded& end) {
    // The status stays -1 if zok_run returns without ending the run through the hook.
    outcome.status = end.status;
  }
  outcome.out = capture.take();
  return outcome;
}

int expect_run_end(void (*body)(void*), void* context) {
  zok::set_run_end_hook(throw_end);
  try {
    body(context);
  } catch (const RunEnded& end) {
    return end.status;
  }
  return -1;
}

}  // namespace zok_test
