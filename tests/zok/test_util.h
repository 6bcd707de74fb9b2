// Shared helpers of the zok front-end tests: a scratch drive C:, captured
// console output, scripted keys and whole runs in process.
#pragma once
#include <string>
#include <vector>

namespace zok_test {

// A fresh directory mapped as drive C: and made the current directory.
class ScratchDrive {
 public:
  ScratchDrive();
  ~ScratchDrive();
  const std::string& root() const { return root_; }
  // Writes a file below the root (directories are made as needed).
  void write(const std::string& relative, const std::string& data) const;
  void make_dir(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string root_;
  std::string old_cwd_;
};

// Captures everything written to standard output while it lives.
class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  // Ends the capture and returns the output (code page bytes); later
  // calls return the same text.
  std::string take();

 private:
  int saved_ = -1;
  int file_ = -1;
  std::string path_;
};

// Makes standard input read `keys` (then end of input) while it lives.
class ScriptedKeys {
 public:
  explicit ScriptedKeys(const std::string& keys);
  ~ScriptedKeys();

 private:
  int saved_ = -1;
};

// Resets every record of the run for a unit test (console flag as given).
void fresh_run(bool console = false);

struct RunOutcome {
  int status;
  std::string out;  // code page 866 bytes
};

// Runs one whole command line of zok in process ("zok" is argv[0]).
RunOutcome run_zok(const std::vector<std::string>& args, const std::string& keys = "");

// Calls `body`, which is expected to end the run; returns its exit status
// or -1 when it returned normally.
int expect_run_end(void (*body)(void*), void* context);

}  // namespace zok_test
