// The converter's command line: `docpeek --text [OPTIONS] FILE...` and
// `docpeek --detect [OPTIONS] FILE...`, parsed into one record before
// anything is read.
//
//   -t, --text        write each document's text to standard output
//   --detect          one line per file: name, type, text start, text end
//   -w, --wrap        the wrapped lines of the 80-column view
//   --type=TYPE       force a type (also --type TYPE); see TYPE_NAMES
//   --help            the usage
//   --                every later argument is a file
//   -                 standard input
#pragma once
#include <cstddef>
#include <vector>

#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

enum ConvertMode : int {
  CONVERT_TEXT = 0,
  CONVERT_DETECT = 1,
  CONVERT_HELP = 2,
};

// How a document is read: as detection decides, or as a forced type.
enum ReadingKind : int {
  READ_DETECTED = 0,
  READ_FORCED = 1,       // `forced_type`, text area as the viewer menu sets it
  READ_WORDPERFECT = 2,  // WordPerfect of the version the signature says
  READ_UTF8_TEXT = 3,    // plain text decoded as UTF-8
};

struct ConvertOptions {
  ConvertMode mode = CONVERT_TEXT;
  bool wrap = false;
  ReadingKind reading = READ_DETECTED;
  ViewerType forced_type = VIEWER_TEXT;
  std::vector<const char*> files;  // host arguments, "-" for standard input
};

// A name --type accepts, and what it selects.
struct TypeName {
  const char* name;
  ReadingKind reading;
  ViewerType type;
};
extern const TypeName TYPE_NAMES[];
extern const std::size_t TYPE_NAME_COUNT;

// Name --detect prints for a document read as `type` (utf8: decoded text).
const char* type_name(ViewerType type, bool utf8);

// Whether a command line asks for the converter: --text, -t or --detect
// before any "--".
bool is_convert_command_line(int argc, char** argv);

enum ParseResult : int {
  PARSE_OK = 0,
  PARSE_EUSAGE = 1,  // *error_ret says what is wrong
};

// Parses argv[1 .. argc) into *options. On PARSE_EUSAGE *error_ret points
// at a static text naming the fault (the caller adds the argument).
[[nodiscard]] int parse_convert_command_line(int argc, char** argv, ConvertOptions* options,
                                             const char** error_ret, const char** argument_ret);

}  // namespace docpeek
