/*
 * Runs the converter for the tests in two ways. run_docpeek and run_shell start a child process
 * whose output goes to files in a Scratch directory, and collect waits for the child to end before
 * it reads them. convert_bytes instead calls the conversion functions inside the test process and
 * reads the text back from a DOS scratch file. A Scratch deletes its directory when it goes out of
 * scope, so results are handed back as strings, not as paths.
 */
#include "tests/docpeek/convert/convert_test_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "docpeek/convert/convert_document.h"
#include "docpeek/convert/convert_input.h"
#include "docpeek/convert/text_sink.h"
#include "dos/file.h"

namespace docpeek::test {

Scratch::Scratch() {
  char templ[] = "/tmp/dpcvXXXXXX";
  const char* made = mkdtemp(templ);
  // A failed mkdtemp leaves the path empty, which fails the test and tells the destructor to
  // remove nothing.
  path = made != nullptr ? made : "";
  EXPECT_FALSE(path.empty());
}

Scratch::~Scratch() {
  std::error_code ec;
  // The error_code overload reports a failed removal in ec instead of throwing out of the
  // destructor.
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string Scratch::write(const std::string& name, const std::string& bytes) const {
  std::string host = path + "/" + name;
  // Truncates, so writing the same name again replaces the file.
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return host;
}

std::vector<std::string> Scratch::entries() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename());
  return names;
}

// A file that cannot be opened reads as an empty string, without an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

RunResult collect(pid_t pid, const std::string& out_path, const std::string& err_path) {
  RunResult r;
  int wstatus = 0;
  // Waits again if a signal interrupts the call, as wstatus is not filled until it succeeds.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

}  // namespace

RunResult run_docpeek(const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::string>& env) {
  Scratch io;
  const std::string in_path = io.write("stdin", input);
  const std::string out_path = io.path + "/stdout", err_path = io.path + "/stderr";
  std::vector<std::string> argv_text = {ZD_DOCPEEK};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change from here until execv.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // putenv keeps the pointer it is given and does not copy, so the child needs writable strings
  // that last until execv.
  std::vector<std::string> env_text = env;
  pid_t pid = fork();
  if (pid == 0) {
    // Files, unlike pipes, cannot fill up and block the child, so the parent can simply wait
    // whatever the amount of output.
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (std::string& e : env_text) putenv(e.data());
    execv(argv[0], argv.data());
    // Reached when execv fails; _exit ends the child without running the test program's exit
    // handlers or flushing its copied buffers.
    _exit(127);
  }
  return collect(pid, out_path, err_path);
}

RunResult run_shell(const std::string& command) {
  Scratch io;
  const std::string out_path = io.path + "/stdout", err_path = io.path + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    setenv("DOCPEEK", ZD_DOCPEEK, 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return collect(pid, out_path, err_path);
}

std::string convert_bytes(const std::string& bytes, const ConvertOptions& options) {
  Scratch dir;
  const std::string host = dir.write("doc", bytes);
  char dos_path[CONVERT_PATH_MAX];
  EXPECT_EQ(resolve_input_name(host.c_str(), dos_path, sizeof dos_path), 0) << host;
  auto cd = std::make_unique<ConvertDocument>();
  EXPECT_EQ(open_convert_document(cd.get(), dos_path), 0) << dos_path;
  dos::Handle scratch = 0;
  EXPECT_EQ(dos::create_scratch_file(&scratch), 0);
  // Static to keep 64 KB off the stack; calls share it, so they must not run at the same time.
  static std::uint8_t buffer[64 * 1024];
  TextSink sink;
  sink_init(&sink, scratch, buffer, sizeof buffer);
  choose_reading(cd.get(), options);
  EXPECT_EQ(write_document_text(cd.get(), options.wrap, &sink), 0);
  // Text may still be in the buffer, so it has to be flushed before the scratch file is read from
  // its start.
  EXPECT_EQ(sink_flush(&sink), 0);
  close_convert_document(cd.get());
  std::string text;
  EXPECT_EQ(dos::seek_file(scratch, 0, dos::SEEK_FROM_START), 0);
  for (;;) {
    char block[4096];
    std::uint32_t got = 0;
    if (dos::read_file(scratch, block, sizeof block, &got) != 0 || got == 0) break;
    text.append(block, got);
  }
  EXPECT_EQ(dos::close_file(scratch), 0);
  return text;
}

ConvertOptions options_for(const char* type, bool wrap) {
  ConvertOptions options;
  options.wrap = wrap;
  // An empty name keeps the default reading, which leaves the type to detection.
  if (type[0] == '\0') return options;
  for (std::size_t i = 0; i < TYPE_NAME_COUNT; ++i) {
    if (std::strcmp(TYPE_NAMES[i].name, type) == 0) {
      options.reading = TYPE_NAMES[i].reading;
      options.forced_type = TYPE_NAMES[i].type;
      return options;
    }
  }
  ADD_FAILURE() << "no type " << type;
  return options;
}

std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  // Taking ints lets callers list values such as 0xFF, which would be a narrowing error in a list
  // of signed chars. Zeros are kept as bytes.
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace docpeek::test
