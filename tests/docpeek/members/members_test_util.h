// Shared helpers of the member tests: a scratch folder that is drive C:,
// ZIP files written byte by byte (any name, method and CRC), and runs of
// the built archivers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace members_test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the build tree, removed at destruction.
struct Scratch {
  std::string path;
  explicit Scratch(const char* tag);
  ~Scratch();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// One member of a hand-made ZIP: its data is stored as given; `method`
// and `crc_delta` (added to the true CRC) make unsupported or damaged
// members.
struct ZipEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint32_t crc_delta = 0;
  std::uint32_t listed_size = 0;  // non-zero: both sizes claim this many bytes
};
Bytes make_zip(const std::vector<ZipEntry>& entries);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
void write_file(const std::string& path, const std::string& text);

// Runs a shell command in `dir`: its status, its output in *out if given.
int run_in(const std::string& dir, const std::string& command, std::string* out = nullptr);
bool have_tool(const char* name);

// Quotes a text for the shell.
std::string shell_quoted(const std::string& text);

// Names of the entries of a folder (none when it is absent).
std::vector<std::string> folder_entries(const std::string& path);

}  // namespace members_test
