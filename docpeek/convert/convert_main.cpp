/*
 * Takes a command line through to its exit status. Each name is first tried together with the next
 * one as an archive and its member, then alone as an archive to list, and last as a document. Run
 * carries the options, the buffered output, the one document buffer and the failure flag through
 * all these steps. A file that fails sets the flag and the loop goes on; an output error stops it.
 */
#include "docpeek/convert/convert_main.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "docpeek/convert/convert_archive.h"
#include "docpeek/convert/convert_document.h"
#include "docpeek/convert/convert_input.h"
#include "docpeek/convert/convert_options.h"
#include "docpeek/convert/text_sink.h"
#include "docpeek/lister/lister_main.h"
#include "docpeek/members/member_extract.h"
#include "docpeek/members/member_view.h"
#include "dos/file.h"
#include "dos/temp_folder.h"

namespace docpeek {

const char CONVERT_HELP_TEXT[] =
    "usage: docpeek --text [OPTIONS] FILE...\n"
    "       docpeek --detect [OPTIONS] FILE...\n"
    "\n"
    "Writes each document's text to standard output in UTF-8, without a screen\n"
    "(-t is short for --text); an archive's directory is listed instead. With\n"
    "several files a line \"==> FILE <==\" comes before each. FILE - is standard input.\n"
    "An archive followed by the name of one of its members as listed (either case,\n"
    "/ or \\) writes that member's text: docpeek --text OLD.ZIP DOCS/LETTER.DOC\n"
    "\n"
    "  -w, --wrap     the wrapped lines of the 80-column view (default: whole lines)\n"
    "  --type=TYPE    read as TYPE: text, utf8-text, wordperfect, wordperfect5,\n"
    "                 wordperfect4, wordstar, word, wordstar2000, xywrite, multimate\n"
    "  --detect       print FILE: TYPE TEXT-START TEXT-END for each file\n"
    "\n"
    "Exit status: 0 all files read, 1 some file could not be read, 2 bad usage.\n";

namespace {

constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 20;

// Lives for one call of run_convert. The options are borrowed and must outlive it, and cd stays
// null when only the help text is printed.
struct Run {
  const ConvertOptions* options;
  TextSink out;
  bool failed = false;
  bool first_header = true;
  bool member_only = false;  // the command line is ARCHIVE MEMBER: no header line
  std::unique_ptr<ConvertDocument> cd;
};

// Writes up to five parts through a sink of its own and flushes it before returning, so nothing
// stays behind in the static buffer. Parts not given are empty strings and add no bytes.
void write_error_text(const char* a, const char* b = "", const char* c = "", const char* d = "",
                      const char* e = "") {
  TextSink err;
  static std::uint8_t buffer[3 * SINK_LINE_ROOM];
  sink_init(&err, dos::STDERR_HANDLE, buffer, sizeof buffer);
  for (const char* part : {a, b, c, d, e}) sink_put(&err, part, std::strlen(part));
  (void)sink_flush(&err);
}

// "docpeek: NAME: WHAT: REASON", after the text written so far.
void report(Run* run, const char* name, const char* what, dos::Error err) {
  (void)sink_flush(&run->out);
  // The message has seven parts and write_error_text takes five, hence two calls.
  write_error_text("docpeek: ", name, ": ", what, ": ");
  write_error_text(input_error_text(err), "\n");
  run->failed = true;
}

void write_header(Run* run, const char* name) {
  // Headers are for text output from several names; --detect lines already begin with the name.
  if (run->options->files.size() < 2 || run->options->mode != CONVERT_TEXT || run->member_only) return;
  // A blank line parts one file's text from the next header, so the first header goes without it.
  if (!run->first_header) sink_put_byte(&run->out, '\n');
  run->first_header = false;
  sink_put(&run->out, "==> ", 4);
  sink_put(&run->out, name, std::strlen(name));
  sink_put(&run->out, " <==\n", 5);
}

void write_detect_line(Run* run, const char* name, const char* type, std::uint32_t start,
                       std::uint32_t end) {
  // Two 32-bit numbers have at most 10 digits each; with two blanks, the newline and the
  // terminator that is 24 bytes, well within 48.
  char numbers[48];
  int n = std::snprintf(numbers, sizeof numbers, " %lu %lu\n", static_cast<unsigned long>(start),
                        static_cast<unsigned long>(end));
  sink_put(&run->out, name, std::strlen(name));
  sink_put(&run->out, ": ", 2);
  sink_put(&run->out, type, std::strlen(type));
  sink_put(&run->out, numbers, static_cast<std::size_t>(n));
}

// Lists an archive; false when it is not one after all.
bool list_archive(Run* run, const char* name, const char* dos_path, ArchiveKind kind) {
  ListingText listing{};
  int result = read_listing(dos_path, kind, &listing);
  // Nothing has been written or reported yet, so convert_one can still open the same path as a
  // document.
  if (result == LISTING_ENOT_ARCHIVE) return false;
  if (result != LISTING_OK) {
    report(run, name, "cannot read", dos::DOS_EREAD_FAULT);
    // True means the name has been dealt with, not that it was read: after this report convert_one
    // must not try it again as a document.
    return true;
  }
  if (run->options->mode == CONVERT_DETECT) {
    // Becomes the end offset on the detect line, taken from a seek to the file's end; it stays 0
    // if the archive cannot be opened again.
    std::uint32_t size = 0;
    dos::Handle h = 0;
    if (dos::open_file(dos_path, dos::OPEN_READ, &h) == 0) {
      (void)dos::seek_file(h, 0, dos::SEEK_FROM_END, &size);
      (void)dos::close_file(h);
    }
    write_detect_line(run, name, archive_type_name(name), 0, size);
    return true;
  }
  write_header(run, name);
  write_listing(listing, &run->out);
  return true;
}

// Expects a document already open in run->cd and closes it on either path. The two names differ
// for standard input, where reports say "-" and the header says "standard input".
void convert_open_document(Run* run, const char* name, const char* header_name) {
  ConvertDocument* cd = run->cd.get();
  choose_reading(cd, *run->options);
  const Document& doc = cd->doc;
  if (run->options->mode == CONVERT_DETECT) {
    // Detection reads the file too, so a read error is looked for before its result is printed. In
    // text mode write_document_text makes this check.
    if (doc.reader.last_error != 0) report(run, name, "read error", doc.reader.last_error);
    else write_detect_line(run, name, type_name(doc.type, cd->utf8), doc.text_start, doc.text_end);
  } else {
    write_header(run, header_name);
    dos::Error err = write_document_text(cd, run->options->wrap, &run->out);
    if (err != 0) report(run, name, "read error", err);
  }
  close_convert_document(cd);
}

void convert_one(Run* run, const char* name) {
  ConvertDocument* cd = run->cd.get();
  if (std::strcmp(name, "-") == 0) {
    dos::Handle handle = 0;
    dos::Error err = spool_standard_input(&handle);
    if (err == 0) err = open_convert_handle(cd, handle);
    if (err != 0) {
      report(run, name, "cannot read", err);
      return;
    }
    convert_open_document(run, name, "standard input");
    return;
  }
  static char dos_path[CONVERT_PATH_MAX];
  dos::Error err = resolve_input_name(name, dos_path, sizeof dos_path);
  ArchiveKind kind;
  // The order of the tests matters: kind is set only once archive_kind_of_name has returned true,
  // and the path is usable only when err is 0.
  if (err == 0 && archive_kind_of_name(name, &kind) && list_archive(run, name, dos_path, kind)) return;
  if (err == 0) err = open_convert_document(cd, dos_path);
  if (err != 0) {
    report(run, name, "cannot open", err);
    return;
  }
  convert_open_document(run, name, name);
}

// ARCHIVE MEMBER: the member's text through the private temporary folder.
// False when `name` is no archive or lists no member called `member`, so
// that both are taken as files.
bool convert_member(Run* run, const char* name, const char* member) {
  // With --detect two names are two files, and standard input cannot be an archive here.
  if (run->options->mode != CONVERT_TEXT || std::strcmp(name, "-") == 0) return false;
  static char dos_path[CONVERT_PATH_MAX];
  ArchiveKind kind;
  if (!archive_kind_of_name(name, &kind) || resolve_input_name(name, dos_path, sizeof dos_path) != 0) return false;
  ListingText listing{};
  std::vector<MemberRef> refs;
  // A failed listing is not reported here. False sends the name to convert_one, which reads it
  // again and reports the error once.
  if (read_listing(dos_path, kind, &listing, &refs) != LISTING_OK) return false;
  const int line = find_listed_member(listing, member);
  // The line number also serves as the index into refs, so it is checked against the vector's size
  // before use.
  if (line < 0 || static_cast<std::size_t>(line) >= refs.size()) return false;
  MemberRequest request{};
  request.archive = dos_path;
  request.ref = refs[static_cast<std::size_t>(line)];
  // The name is passed on as typed, not as listed, and is cut if it does not fit.
  std::snprintf(request.name, sizeof request.name, "%s", member);
  const std::uint8_t* method = listing.text + static_cast<std::size_t>(line) * LINE_BYTES + COL_METHOD;
  // The method column is taken as 8 characters, and its trailing blanks are dropped. The request
  // was zeroed above, so bytes after the copied ones stay zero.
  std::size_t n = 8;
  while (n > 0 && method[n - 1] == ' ') --n;
  std::memcpy(request.method, method, n);
  const std::string shown = std::string(name) + ": " + member;
  std::string temp, unread;
  // From here on the pair is known to be an archive and its member, so each failure returns true.
  // False would make the caller read the member's name as a host file.
  switch (extract_to_temp(request, &temp, &unread)) {
    case MEMBER_OK: break;
    case MEMBER_EPASSWORD: report(run, shown.c_str(), "enciphered", dos::DOS_EACCESS); return true;
    case MEMBER_EUNSUPPORTED:
      report(run, shown.c_str(), ("no reader for method " + unread).c_str(), dos::DOS_EREAD_FAULT);
      return true;
    case MEMBER_EDAMAGED: report(run, shown.c_str(), "damaged", dos::DOS_EREAD_FAULT); return true;
    case MEMBER_ETOO_LARGE: report(run, shown.c_str(), "larger than listed", dos::DOS_EREAD_FAULT); return true;
    default: report(run, shown.c_str(), "cannot read", dos::DOS_EREAD_FAULT); return true;
  }
  // With exactly two names there is a single text and no header. In "OLD.ZIP A.DOC B.TXT" the
  // member's text does get one, to set it apart from B.TXT.
  run->member_only = run->options->files.size() == 2;
  const dos::Error err = open_convert_document(run->cd.get(), temp.c_str());
  if (err != 0) {
    report(run, shown.c_str(), "cannot open", err);
  } else {
    convert_open_document(run, shown.c_str(), shown.c_str());
  }
  // convert_open_document has read and closed the extracted file by now, so its folder can go, as
  // it can after a failed open.
  dos::remove_temp_folder();
  return true;
}

}  // namespace

int run_convert(int argc, char** argv) {
  ConvertOptions options;
  const char* error = "";
  const char* argument = nullptr;
  if (parse_convert_command_line(argc, argv, &options, &error, &argument) != PARSE_OK) {
    if (argument != nullptr) write_error_text("docpeek: ", error, ": ", argument, "\n");
    else write_error_text("docpeek: ", error, "\n");
    write_error_text("Try 'docpeek --help' for more information.\n");
    return 2;
  }
  // Static, because 1 MiB is too much to put on many stacks.
  static std::uint8_t output[OUTPUT_BUFFER_SIZE];
  Run run;
  run.options = &options;
  sink_init(&run.out, dos::STDOUT_HANDLE, output, sizeof output);
  if (options.mode == CONVERT_HELP) {
    sink_put(&run.out, CONVERT_HELP_TEXT, std::strlen(CONVERT_HELP_TEXT));
  } else {
    // The document holds a 256 KiB window, so it goes on the heap, once, and each file in turn
    // reuses it.
    run.cd = std::make_unique<ConvertDocument>();
    for (std::size_t i = 0; i < options.files.size(); ++i) {
      const char* name = options.files[i];
      // Looks one name ahead. For "OLD.ZIP A.DOC B.TXT" with A.DOC listed, the first pass uses up
      // two names and the next starts at B.TXT; were A.DOC not listed, all three would be read as
      // files.
      if (i + 1 < options.files.size() && convert_member(&run, name, options.files[i + 1])) {
        ++i;
      } else {
        convert_one(&run, name);
      }
      // Once the output has failed, further files could not be written either.
      if (run.out.error != 0) break;
    }
  }
  // The last buffered text goes out only here, so a write error may first show at this point; it
  // gives 1 even if every file was read.
  if (sink_flush(&run.out) != 0) {
    write_error_text("docpeek: write error: ", input_error_text(run.out.error), "\n");
    return 1;
  }
  return run.failed ? 1 : 0;
}

}  // namespace docpeek
