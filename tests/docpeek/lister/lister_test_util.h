// Shared helpers of the lister tests: a scratch directory, running the
// archivers that make the test archives, and reading listing lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "docpeek/lister/archive_reader.h"

namespace docpeek_test {

// A fresh directory under the build tree, removed at destruction.
struct ScratchDir {
  std::string path;
  explicit ScratchDir(const char* tag);
  ~ScratchDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Whether a program is on PATH.
bool have_tool(const char* name);

// Runs a shell command in `dir`; returns its exit status and its standard
// output in *out (if given).
int run_in(const std::string& dir, const std::string& command, std::string* out = nullptr);

std::vector<std::uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);

// A listing built from bytes in memory: at most `limit` entries, in a text
// that grows up to `memory_max` bytes.
struct Listed {
  int result;
  std::vector<std::uint8_t> text;
  std::size_t memory_max;
  docpeek::ListingText listing;
  std::string line(std::size_t i) const;                       // 120 characters
  std::string field(std::size_t i, std::size_t from, std::size_t len) const;
  std::string name(std::size_t i) const;                       // trailing blanks cut
};
constexpr std::size_t LISTED_MEMORY_MAX = std::size_t{1} << 30;
Listed list_bytes(const std::vector<std::uint8_t>& bytes, docpeek::ArchiveKind kind,
                  std::uint32_t limit = docpeek::LISTING_NO_LIMIT,
                  std::size_t memory_max = LISTED_MEMORY_MAX);
Listed list_file(const std::string& path, docpeek::ArchiveKind kind,
                 std::uint32_t limit = docpeek::LISTING_NO_LIMIT,
                 std::size_t memory_max = LISTED_MEMORY_MAX);

// What the archiver reports for one member, in the listing's own forms.
struct Expected {
  std::string method;  // 8 characters
  std::uint64_t original;
  std::uint64_t packed;
  std::string date;    // dd-mm-yy
  std::string time;    // hh:mm
  std::string name;
};

// Compares every member line with the archiver's report, naming the
// member and column that differ.
void expect_lines(const Listed& listed, const std::vector<Expected>& expected);

// The 8-character size column as a number.
std::string count_text(std::uint64_t value);

// Local date and time of a file's modification as dd-mm-yy and hh:mm.
void file_stamp(const std::string& path, std::string* date, std::string* time);

}  // namespace docpeek_test
