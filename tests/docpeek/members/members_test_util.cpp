/*
 * Builds ZIP archives in memory as byte vectors, moves such vectors to and from disk, and runs
 * shell commands and collects their output. make_zip writes its integers through put16 and put32,
 * so the layout is little-endian on any host. run_in quotes only the folder, so a command that
 * holds odd file names must pass them through shell_quoted first.
 */
#include "tests/docpeek/members/members_test_util.h"

#include <dirent.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace members_test {

namespace {

// Bits above 16 are dropped: 0x12345 is stored as 45 23.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first: 0x04034B50 comes out as 50 4B 03 04, "PK" and the bytes 3 and 4.
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

}  // namespace

Scratch::Scratch(const char* tag) {
  const std::string base = std::string(ZD_BINARY_DIR) + "/members-scratch";
  std::filesystem::create_directories(base);
  std::string templ = base + "/" + tag + ".XXXXXX";
  // mkdtemp fills in the X's in place. On failure path stays empty, which tells the destructor to
  // remove nothing.
  if (mkdtemp(templ.data()) != nullptr) path = templ;
}

Scratch::~Scratch() {
  // With an error code remove_all reports file errors there; an exception leaving a destructor
  // would end the program.
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

Bytes make_zip(const std::vector<ZipEntry>& entries) {
  Bytes out, central;
  constexpr std::uint16_t TIME = 12 << 11 | 30 << 5, DATE = (2020 - 1980) << 9 | 6 << 5 | 15;
  for (const ZipEntry& e : entries) {
    // Taken before the local header is written, since the central record must point at that
    // header's first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))) +
        e.crc_delta;
    // Changes only the sizes in the headers; the data still goes out whole, so later offsets stay
    // true.
    const auto size = e.listed_size != 0 ? e.listed_size : static_cast<std::uint32_t>(e.data.size());
    put32(out, 0x04034B50);
    put16(out, 10);
    put16(out, 0);
    put16(out, e.method);
    put16(out, TIME);
    put16(out, DATE);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<unsigned>(e.name.size()));
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    // Central records gather in their own buffer because they must follow the last member.
    put32(central, 0x02014B50);
    put16(central, 20);
    put16(central, 10);
    put16(central, 0);
    put16(central, e.method);
    put16(central, TIME);
    put16(central, DATE);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<unsigned>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  const std::uint32_t central_at = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, central_at);
  put16(out, 0);
  return out;
}

Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like an empty file.
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and reopens: it's
  // becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int run_in(const std::string& dir, const std::string& command, std::string* out) {
  const std::string full = "cd " + shell_quoted(dir) + " && " + command + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (p == nullptr) return -1;
  std::array<char, 4096> buf;
  std::string text;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) text.append(buf.data(), n);
  const int status = pclose(p);
  if (out != nullptr) *out = text;
  // -1 also stands for a command ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> folder_entries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code an absent folder gives an end iterator instead of an exception. The order
  // of names is unspecified.
  for (const auto& e : std::filesystem::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace members_test
