// Shared helpers of the converter's tests: a scratch folder, the docpeek
// program run with arguments and standard input, and documents converted
// in process.
#pragma once
#include <string>
#include <vector>

#include "docpeek/convert/convert_options.h"

namespace docpeek::test {

// A fresh host folder, removed with everything in it at destruction.
struct Scratch {
  std::string path;
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Writes bytes to a file of the folder and returns its host path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // Names of the entries in the folder.
  std::vector<std::string> entries() const;
};

std::string read_file(const std::string& path);

// What a run of the program gave.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it, else 0
};

// Runs the built docpeek with `args`, standard input from `input`, and
// extra environment assignments ("TMPDIR=/x"). Output is kept whole.
RunResult run_docpeek(const std::vector<std::string>& args, const std::string& input = "",
                      const std::vector<std::string>& env = {});

// Runs a shell command line; $DOCPEEK names the program. Returns the shell's
// status and its standard output and error.
RunResult run_shell(const std::string& command);

// Converts `bytes`, stored in a scratch file, in process: as --text with
// `options` (mode, wrap, type) would, but into a string.
std::string convert_bytes(const std::string& bytes, const ConvertOptions& options);

// Options for convert_bytes: a forced --type name ("" for detection).
ConvertOptions options_for(const char* type, bool wrap = false);

// Bytes from a list of values (for tables of byte inputs).
std::string bytes_of(std::initializer_list<int> values);

}  // namespace docpeek::test
