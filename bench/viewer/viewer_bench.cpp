// Throughput of the display-line filters, the cost of End and PgUp on
// large files, and the search beside `grep -c -i` on the same generated
// file with the same matches. Prints figures; judges nothing.
//
//   docpeek_viewer_bench [size_mb] [big_mb]    (defaults 100 and 1024)
//
// Files are generated in a temporary directory and removed at the end.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/doc_data.h"
#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/screen.h"
#include "docpeek/viewer/detect.h"
#include "docpeek/viewer/display_line.h"
#include "docpeek/viewer/scroll.h"
#include "dos/file.h"
#include "dos/screen/test_screen.h"
#include "dos/test_faults.h"
#ifdef VIEWER_BENCH_SEARCH
#include "docpeek/viewer/search.h"
#endif

namespace {

using namespace docpeek;
using Clock = std::chrono::steady_clock;
using bench::text_chunk;

// Turns a steady_clock interval into seconds as a double. The steady clock cannot jump when the
// system time is changed during a run.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Host directory of the generated files. main sets it once and maps it as drive B:, so each file
// has two names: g_dir + "/TEXT.TXT" for the host and grep, and B:\TEXT.TXT for the viewer. It
// must be set before any file helper runs.
std::string g_dir;

// Paragraphs with soft returns, fixed and variable-length codes, hyphens.
std::string wordperfect_chunk(std::mt19937* rng) { return bench::wordperfect_text(rng, false); }

// text_chunk with a planted word once in every chunk of 1 MiB.
std::string planted_chunk(std::mt19937* rng) {
  std::string s = text_chunk(rng);
  // Starts at the middle of the chunk and takes the next line end. Lines have at most 75 columns,
  // so there is one close by.
  const std::size_t at = s.find("\r\n", s.size() / 2);
  // The insertion goes in front of that CR LF: its own CR LF ends the line before, and the old one
  // ends the planted line. The words thus stand alone on a line, and the chunk grows by 15 bytes.
  s.insert(at, "\r\na Needle here");
  return s;
}

// Writes under the host name but returns the B: name, which is the one open_doc needs.
std::string write_file(const char* name, const std::string& header, std::uint64_t size,
                       std::string (*chunk)(std::mt19937*)) {
  bench::write_repeated(g_dir + "/" + name, header, size, chunk);
  return std::string("B:\\") + name;
}

std::string make_sparse(const char* name, std::uint64_t size) {
  std::string host = g_dir + "/" + name;
  { std::ofstream create(host, std::ios::binary | std::ios::trunc); }
  // resize_file needs an existing file, hence the empty one created and closed just above. The
  // added range reads as zeros, and where the file system supports holes it takes hardly any disk
  // space.
  std::filesystem::resize_file(host, size);
  return std::string("B:\\") + name;
}

// Opens the reader on the document's own buffer, then gets the size, and only then runs detection
// on the open document. After a true result the caller has to close the reader.
bool open_doc(Viewer* viewer, const std::string& path) {
  Document* doc = &viewer->doc;
  if (reader_open(&doc->reader, path.c_str(), doc->buffer, DOC_BUFFER_SIZE, dos::OPEN_READ) != 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  if (reader_file_size(&doc->reader, &doc->file_size) != 0) return false;
  detect_document(doc);
  doc->open = true;
  return true;
}

void filter_throughput(const char* what, const std::string& path, ViewerType type) {
  auto viewer = std::make_unique<Viewer>();
  if (!open_doc(viewer.get(), path)) return;
  Document* doc = &viewer->doc;
  // Set after open_doc, so that the filter asked for is measured whatever detection made of the
  // file.
  doc->type = type;
  char line[LINE_BUFFER_SIZE];
  std::uint64_t lines = 0, chars = 0;
  auto start = Clock::now();
  int n;
  // Only a negative result ends the loop; a result of 0 is an empty line and still counts.
  while ((n = read_display_line(doc, line, doc->line_width)) >= 0) {
    ++lines;
    chars += static_cast<std::uint64_t>(n);
  }
  double s = seconds_since(start);
  double mb = doc->file_size / 1e6;
  std::printf("  %-34s %8.1f MB  %7.3f s  %8.1f MB/s  (%llu lines, %llu characters)\n", what, mb, s,
              mb / s, static_cast<unsigned long long>(lines), static_cast<unsigned long long>(chars));
  reader_close(&doc->reader);
}

void grep_count(const std::string& host_path) {
  // Not to /dev/null: grep then stops at the first match.
  std::string cmd = "grep -c e '" + host_path + "' > '" + g_dir + "/grep.out'";
  auto start = Clock::now();
  int rc = std::system(cmd.c_str());
  double s = seconds_since(start);
  double mb = static_cast<double>(std::filesystem::file_size(host_path)) / 1e6;
  std::printf("  %-34s %8.1f MB  %7.3f s  %8.1f MB/s  (exit %d)\n", "grep -c (same file)", mb, s,
              mb / s, rc);
}

#ifdef VIEWER_BENCH_SEARCH
// grep -c -i: the matching lines and the time it took.
long grep_lines(const std::string& pattern, const std::string& host_path, double* seconds_ret) {
  const std::string out = g_dir + "/grep.out";
  std::string cmd = "grep -c -i -e '" + pattern + "' '" + host_path + "' > '" + out + "'";
  auto start = Clock::now();
  int rc = std::system(cmd.c_str());
  *seconds_ret = seconds_since(start);
  (void)rc;
  // grep exits with 1 when nothing matches but still writes a 0, so the count is taken from its
  // output and not from the exit status. -1 means that no number could be read.
  std::FILE* f = std::fopen(out.c_str(), "r");
  long count = -1;
  if (f) {
    if (std::fscanf(f, "%ld", &count) != 1) count = -1;
    std::fclose(f);
  }
  return count;
}

// Every match from the start to the end by repeated searches (Shift-F7),
// or, line by line, every display line searched as without the raw scan.
long viewer_matches(Document* doc, const char* pattern, bool line_by_line, double* seconds_ret) {
  long count = 0;
  auto start = Clock::now();
  if (line_by_line) {
    char line[LINE_BUFFER_SIZE];
    // The document is shared by all searches, so the reader may stand anywhere and has to go back
    // to the start of the text.
    reader_move(&doc->reader, doc->text_start);
    int n;
    while ((n = read_display_line(doc, line, doc->line_width)) >= 0)
      if (find_in_line(line, n, pattern) >= 0) ++count;
  } else {
    auto hit = std::make_unique<SearchHit>();
    // The first line is searched too: start from a position before it is
    // not possible, so it is counted apart.
    char line[LINE_BUFFER_SIZE];
    reader_move(&doc->reader, doc->text_start);
    int n = read_display_line(doc, line, doc->line_width);
    if (n >= 0 && find_in_line(line, n, pattern) >= 0) ++count;
    std::uint32_t from = doc->text_start;
    int block = 0;
    // Position and block of each hit together form the start of the next search. Any result other
    // than SEARCH_FOUND ends the count.
    while (find_next(doc, from, block, pattern, nullptr, hit.get()) == SEARCH_FOUND) {
      ++count;
      from = hit->position;
      block = hit->block;
    }
  }
  *seconds_ret = seconds_since(start);
  return count;
}

void search_against_grep(const std::string& path, const std::string& host_path) {
  auto viewer = std::make_unique<Viewer>();
  if (!open_doc(viewer.get(), path)) return;
  Document* doc = &viewer->doc;
  const double mb = doc->file_size / 1e6;
  // The patterns are in lower case while the planted word is "Needle", so the counts agree with
  // grep -i only if the viewer ignores case too.
  const char* const patterns[] = {"qxzjv", "needle", "a needle here", "zebra", "ab"};
  std::printf("  %-16s %-10s %9s %9s %10s %9s %9s %10s %7s\n", "pattern", "", "viewer s", "MB/s", "lines",
              "grep s", "MB/s", "lines", "ratio");
  for (const char* pattern : patterns) {
    double viewer_s = 0, grep_s = 0;
    const long found = viewer_matches(doc, pattern, false, &viewer_s);
    const long grepped = grep_lines(pattern, host_path, &grep_s);
    // The ratio is grep's time over the viewer's: 1.0 s against 0.5 s prints 2.00, so above 1 the
    // viewer was faster.
    std::printf("  %-16s %-10s %9.3f %9.1f %10ld %9.3f %9.1f %10ld %7.2f\n", pattern, "raw scan", viewer_s,
                mb / viewer_s, found, grep_s, mb / grep_s, grepped, grep_s / viewer_s);
  }
  double s = 0;
  const long every = viewer_matches(doc, "needle", true, &s);
  std::printf("  %-16s %-10s %9.3f %9.1f %10ld   (every line built and searched)\n", "needle", "line by line", s,
              mb / s, every);
  reader_close(&doc->reader);
}
#endif

// End, then PgUp from the end, on the in-memory screen.
void end_and_page_up(const char* what, const std::string& path, ViewerType type) {
  auto viewer = std::make_unique<Viewer>();
  viewer->screen_rows = screen_rows();
  set_full_window(viewer.get());
  if (!open_doc(viewer.get(), path)) return;
  Document* doc = &viewer->doc;
  doc->type = type;
  viewer->top = doc->text_start;
  // The first page is drawn before the clock starts, so End is timed from a page already on
  // screen. The counters are cleared afterwards to leave these reads out.
  reposition_and_redraw(viewer.get());
  dos::clear_faults();
  auto start = Clock::now();
  go_end(viewer.get());
  double end_s = seconds_since(start);
  std::uint32_t end_reads = dos::fault_counters().reads;
  // Cleared again so that PgUp is charged with its own reads only. It starts from the place where
  // go_end left the viewer.
  dos::clear_faults();
  start = Clock::now();
  page_up(viewer.get());
  double up_s = seconds_since(start);
  std::uint32_t up_reads = dos::fault_counters().reads;
  std::printf("  %-34s %8.1f MB  End %8.3f ms (%u window loads)  PgUp %8.3f ms (%u window loads)\n",
              what, doc->file_size / 1e6, end_s * 1e3, end_reads, up_s * 1e3, up_reads);
  reader_close(&doc->reader);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size_mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  std::uint64_t big_mb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  char templ[] = "/tmp/dpvbXXXXXX";
  if (!mkdtemp(templ)) return 1;
  g_dir = templ;
  // The drive mapping has to be in the environment before reset_drives, and both come before any
  // B: path is opened.
  setenv("DOS_DRIVES", ("B=" + g_dir).c_str(), 1);
  dos::reset_drives();
  // The memory screen is chosen before video_start, so the benchmark draws without a real
  // terminal.
  dos::use_memory_screen(25, 0);
  if (video_start() != 0) return 1;
  select_display_mode(DISPLAY_MODE_COLOUR);

  const std::uint64_t size = size_mb * 1000000;
  // The length is given because the header contains zero bytes; without it the string would end
  // after the first five.
  std::string wp_header("\xFFWPC\x10\x00\x00\x00\x01\x0A\x00\x00\x00\x00\x00\x00", 16);
  std::string text = write_file("TEXT.TXT", "", size, text_chunk);
  std::string wp = write_file("WP.WP", wp_header, size, wordperfect_chunk);

  std::printf("read_display_line throughput (wrap on, width 80):\n");
  filter_throughput("Text, CR LF lines", text, VIEWER_TEXT);
  filter_throughput("WordPerfect5-like, codes", wp, VIEWER_WORDPERFECT5);
  // grep runs in the host's shell and needs the host path, not the B: name.
  grep_count(g_dir + "/TEXT.TXT");

  std::printf("End and PgUp from the end (23 text rows):\n");
  end_and_page_up("Text", text, VIEWER_TEXT);
  end_and_page_up("WordPerfect5-like", wp, VIEWER_WORDPERFECT5);
  // Each file is removed after its last use, so that the large ones need not fit on the disk
  // together.
  std::filesystem::remove(g_dir + "/WP.WP");
  // Here a megabyte is 1024 * 1024 bytes, while the generated text files count 1000000: the
  // default 1024 gives 1073741824 bytes here and 1024000000 for BIG.TXT.
  std::string sparse = make_sparse("SPARSE.BIN", big_mb * 1024 * 1024);
  end_and_page_up("sparse (zeros, no line end), Text", sparse, VIEWER_TEXT);
  end_and_page_up("sparse (zeros, no line end), Word", sparse, VIEWER_WORD);
  end_and_page_up("sparse (zeros, no line end), WP5", sparse, VIEWER_WORDPERFECT5);
  std::filesystem::remove(g_dir + "/SPARSE.BIN");
  std::filesystem::remove(g_dir + "/TEXT.TXT");
  // The default size holds 976 whole chunks and a little over half of another, enough to include
  // its planted line: 977 in all.
  std::string big = write_file("BIG.TXT", "", big_mb * 1000000, planted_chunk);
  end_and_page_up("generated text, CR LF lines", big, VIEWER_TEXT);
#ifdef VIEWER_BENCH_SEARCH
  std::printf("Search through %llu MB of generated text (a planted \"Needle\" in every MiB), the\n"
              "viewer's repeated searches beside grep -c -i on the same file (ratio: grep's time / the viewer's):\n",
              static_cast<unsigned long long>(big_mb));
  search_against_grep(big, g_dir + "/BIG.TXT");
#endif

  video_stop();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing; the result is ignored because
  // the figures are already printed.
  std::filesystem::remove_all(g_dir, ec);
  return 0;
}
