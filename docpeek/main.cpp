// docpeek: the thin executable around the program entry. It answers
// --help and --version itself, gives a command line with --text, -t or
// --detect to the converter, and hands every other one, as the DOS command
// tail, to the archive lister, which passes documents on to the viewer. A
// file of an option's name is still opened as ./--help.
#include <cstdint>
#include <cstring>

#include "docpeek/convert/convert_main.h"
#include "docpeek/convert/convert_options.h"
#include "docpeek/lister/lister_main.h"
#include "docpeek/members/member_view.h"
#include "dos/console.h"
#include "dos/program.h"

namespace {

constexpr std::uint16_t CODE_PAGE = 437;

const char HELP_TEXT[] =
    "usage: docpeek FILE\n"
    "\n"
    "Shows a word-processor document (WordPerfect 4.2 and 5.x, WordStar, WordStar 2000,\n"
    "Word, Works and Write, XyWrite, Multimate, or plain text) as readable text, or\n"
    "lists the directory of a ZIP, ARC, LZH, ICE, ARJ or zok archive; Enter shows\n"
    "the selected member in the viewer.\n"
    "\n"
    "Keys: arrows, PgUp, PgDn, Home, End move; Ctrl-Left and Ctrl-Right scroll by\n"
    "40 columns; F1 help, F2 wrap, F4 or gray +/- hex, F7 search, Shift-F7 search\n"
    "again, F8 document type, F10 or Esc quit. The mouse scrolls and clicks the key bar.\n"
    "\n"
    "Environment: DOS_DISPLAY=mono or bw, NO_COLOR for black and white,\n"
    "DOS_DRIVES to map drive letters. See docpeek(1).\n"
    "\n";

const char VERSION_TEXT[] = "docpeek 1.0.0\n";

int answer(const char* text) {
  return dos::console_write(text, std::strlen(text)) == dos::DOS_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  dos::init_program(argc, argv, CODE_PAGE, true);
  if (docpeek::is_convert_command_line(argc, argv)) dos::exit_program(docpeek::run_convert(argc, argv));
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
    dos::exit_program(answer(HELP_TEXT) | answer(docpeek::CONVERT_HELP_TEXT));
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) dos::exit_program(answer(VERSION_TEXT));
  std::size_t len = 0;
  const char* tail = dos::command_tail(&len);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(tail);
  int status = docpeek::run_lister(bytes, len, docpeek::run_viewer, docpeek::view_member);
  dos::exit_program(status);
}
