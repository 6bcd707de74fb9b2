/*
 * Gives the lister tests scratch directories, shell commands, raw file access and listings built
 * in memory. A file's bytes go through list_file to list_bytes, which runs the archive reader on a
 * text buffer that grow_listed enlarges on request. The finished Listed is read by line, column or
 * name, and expect_lines compares it with the expected members that way.
 */
#include "tests/docpeek/lister/lister_test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace docpeek_test {

ScratchDir::ScratchDir(const char* tag) {
  std::string base = std::string(ZD_BINARY_DIR) + "/lister-scratch";
  std::filesystem::create_directories(base);
  std::string templ = base + "/" + tag + "-XXXXXX";
  // mkdtemp writes the final name over the six X characters, so it needs a writable copy that ends
  // in a zero.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // Fatal assertions return from the function and cannot stand in a constructor, hence
  // ADD_FAILURE.
  if (mkdtemp(buf.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << templ;
  path = buf.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // With an error code, remove_all does not throw on a file system error, which would end the
  // program if it left a destructor.
  std::filesystem::remove_all(path, ec);
}

bool have_tool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

int run_in(const std::string& dir, const std::string& command, std::string* out) {
  // The command runs only if the change of directory succeeds; otherwise the status is that of cd.
  // The braces put the whole command under one redirection, so its error output stays out of the
  // test log.
  std::string full = "cd '" + dir + "' && { " + command + " ; } 2>/dev/null";
  FILE* p = popen(full.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  std::size_t n;
  std::string text;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out != nullptr) *out = text;
  // Exit statuses are 0 to 255, so -1 stands apart: the shell could not be started or was ended by
  // a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take the bytes as they are, blanks included. A file that cannot be
  // opened yields an empty vector, not an error.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Lines lie LINE_BYTES apart, of which the first LINE_WIDTH are returned. Reading the vector
// instead of listing.text keeps this right for a copied Listed too. The index is not checked, so
// it must stay below the number of lines.
std::string Listed::line(std::size_t i) const {
  return std::string(reinterpret_cast<const char*>(text.data()) + i * docpeek::LINE_BYTES,
                     docpeek::LINE_WIDTH);
}

std::string Listed::field(std::size_t i, std::size_t from, std::size_t len) const {
  return line(i).substr(from, len);
}

std::string Listed::name(std::size_t i) const {
  std::string n = line(i).substr(docpeek::COL_NAME);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  return n;
}

namespace {

// Grows the test's text vector, up to its memory_max.
int grow_listed(void* context, std::size_t need, docpeek::ListingText* listing) {
  Listed* l = static_cast<Listed*>(context);
  // A nonzero return refuses the request and leaves text and listing as they were.
  if (need > l->memory_max) return 1;
  // The size doubles to keep regrowth rare, rises to the need and is then cut to the maximum,
  // which is known to cover the need. With 1000 bytes held, 1500 needed and a maximum of 1800,
  // 2000 is cut to 1800.
  std::size_t size = l->text.size() * 2;
  if (size < need) size = need;
  if (size > l->memory_max) size = l->memory_max;
  l->text.resize(size);
  // Resizing may move the bytes, so the reader must get the new address along with the new
  // capacity.
  listing->text = l->text.data();
  listing->capacity = l->text.size();
  return 0;
}

}  // namespace

Listed list_bytes(const std::vector<std::uint8_t>& bytes, docpeek::ArchiveKind kind,
                  std::uint32_t limit, std::size_t memory_max) {
  Listed l;
  l.memory_max = memory_max;
  l.text.assign(docpeek::listing_capacity(0), 0);
  // The context points at this local record, so it must stay in place while the reader may still
  // call grow_listed.
  l.listing = docpeek::ListingText{l.text.data(), l.text.size(), 0, 0, 0, false, grow_listed, &l};
  const docpeek::MemoryArchive archive{bytes.data(), bytes.size()};
  const docpeek::ArchiveInput input = docpeek::memory_archive_input(&archive);
  l.result = docpeek::read_archive_listing(input, kind, limit, &l.listing);
  l.listing.grow_context = nullptr;  // the record may move with its caller
  return l;
}

Listed list_file(const std::string& path, docpeek::ArchiveKind kind, std::uint32_t limit,
                 std::size_t memory_max) {
  return list_bytes(read_bytes(path), kind, limit, memory_max);
}

std::string count_text(std::uint64_t value) {
  std::uint8_t out[8];
  docpeek::format_count(value, out);
  return std::string(reinterpret_cast<char*>(out), 8);
}

void expect_lines(const Listed& listed, const std::vector<Expected>& expected) {
  // Both checks are fatal because the loop would otherwise read lines that may not exist. They
  // leave this function, not the calling test.
  ASSERT_EQ(listed.result, docpeek::LISTING_OK);
  ASSERT_EQ(listed.listing.entries, expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE("member " + std::to_string(i) + " " + e.name + ": [" + listed.line(i) + "]");
    EXPECT_EQ(listed.field(i, docpeek::COL_METHOD, 8), e.method);
    EXPECT_EQ(listed.field(i, docpeek::COL_ORIGINAL, 8), count_text(e.original));
    EXPECT_EQ(listed.field(i, docpeek::COL_PACKED, 8), count_text(e.packed));
    // Just the percent sign is checked here; the ratio's figures are not compared.
    EXPECT_EQ(listed.field(i, docpeek::COL_RATIO + 2, 1), "%");
    EXPECT_EQ(listed.field(i, docpeek::COL_DATE, 8), e.date);
    EXPECT_EQ(listed.field(i, docpeek::COL_TIME, 5), e.time);
    EXPECT_EQ(listed.name(i), e.name);
  }
}

// The results come back through pointers because ASSERT_EQ needs a function returning void. If
// stat fails, both strings stay unchanged.
void file_stamp(const std::string& path, std::string* date, std::string* time) {
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  const std::time_t t = st.st_mtime;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  // Months count from 0 and years from 1900, so 5 March 2024, held as month 2 and year 124,
  // becomes 05-03-24.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", tm.tm_mday % 100, (tm.tm_mon + 1) % 100, tm.tm_year % 100);
  *date = buf;
  std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour % 100, tm.tm_min % 100);
  *time = buf;
}

}  // namespace docpeek_test
