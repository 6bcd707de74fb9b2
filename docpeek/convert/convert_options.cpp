/*
 * Translates the command line into ConvertOptions and matches type names with viewer types in both
 * directions. is_convert_command_line merely looks for a mode option, while
 * parse_convert_command_line reads every argument and stops at the first bad one. Arguments are
 * kept as pointers into argv, which must outlive the options.
 */
#include "docpeek/convert/convert_options.h"

#include <cstring>

namespace docpeek {

// The type column counts only for READ_FORCED rows; for the other two choose_reading sets the type
// itself. The table needs names that differ, since set_type takes the first match.
const TypeName TYPE_NAMES[] = {
    {"text", READ_FORCED, VIEWER_TEXT},
    {"utf8-text", READ_UTF8_TEXT, VIEWER_TEXT},
    {"wordperfect", READ_WORDPERFECT, VIEWER_WORDPERFECT4},
    {"wordperfect5", READ_FORCED, VIEWER_WORDPERFECT5},
    {"wordperfect4", READ_FORCED, VIEWER_WORDPERFECT4},
    {"wordstar", READ_FORCED, VIEWER_WORDSTAR},
    {"word", READ_FORCED, VIEWER_WORD},
    {"wordstar2000", READ_FORCED, VIEWER_WORDSTAR2000},
    {"xywrite", READ_FORCED, VIEWER_XYWRITE},
    {"multimate", READ_FORCED, VIEWER_MULTIMATE},
};
const std::size_t TYPE_NAME_COUNT = sizeof TYPE_NAMES / sizeof TYPE_NAMES[0];

const char* type_name(ViewerType type, bool utf8) {
  // The encoding is tested first, because UTF-8 text has the viewer type VIEWER_TEXT and would
  // otherwise print as "text".
  if (utf8) return "utf8-text";
  switch (type) {
    case VIEWER_TEXT: return "text";
    case VIEWER_WORDPERFECT5: return "wordperfect5";
    case VIEWER_WORDPERFECT4: return "wordperfect4";
    case VIEWER_WORDSTAR: return "wordstar";
    case VIEWER_MULTIMATE: return "multimate";
    case VIEWER_XYWRITE: return "xywrite";
    case VIEWER_WORD: return "word";
    case VIEWER_WORDSTAR2000: return "wordstar2000";
  }
  return "text";
}

namespace {

bool is_mode_option(const char* arg) {
  return std::strcmp(arg, "--text") == 0 || std::strcmp(arg, "-t") == 0 ||
         std::strcmp(arg, "--detect") == 0;
}

// An unknown name leaves the options unchanged. When --type is given twice, the later one replaces
// both fields.
bool set_type(const char* name, ConvertOptions* options) {
  for (std::size_t i = 0; i < TYPE_NAME_COUNT; ++i) {
    if (std::strcmp(name, TYPE_NAMES[i].name) == 0) {
      options->reading = TYPE_NAMES[i].reading;
      options->forced_type = TYPE_NAMES[i].type;
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_convert_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // After "--" each argument is a file name, so a "--text" found there does not select the
    // converter.
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (is_mode_option(argv[i])) return true;
  }
  return false;
}

int parse_convert_command_line(int argc, char** argv, ConvertOptions* options,
                               const char** error_ret, const char** argument_ret) {
  *options = ConvertOptions{};
  bool detect = false, help = false, files_only = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    *argument_ret = arg;
    // files_only is tested first so that even "--wrap" is a file after "--". A lone "-" is a file
    // too, meaning standard input.
    if (files_only || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
      options->files.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      files_only = true;
    } else if (std::strcmp(arg, "--text") == 0 || std::strcmp(arg, "-t") == 0) {
      // The mode itself; --detect wins when both are given.
    } else if (std::strcmp(arg, "--detect") == 0) {
      detect = true;
    } else if (std::strcmp(arg, "--wrap") == 0 || std::strcmp(arg, "-w") == 0) {
      options->wrap = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      help = true;
    } else if (std::strncmp(arg, "--type=", 7) == 0 || std::strcmp(arg, "--type") == 0) {
      // "--type" has 6 characters, so this points at "=" or at the terminator. "--type=word" steps
      // over the "=" to "word"; "--type word" takes the next argument and moves i past it.
      const char* name = arg + 6;
      if (*name == '=') {
        ++name;
      } else if (i + 1 < argc) {
        name = argv[++i];
      } else {
        *error_ret = "option needs a type";
        return PARSE_EUSAGE;
      }
      if (!set_type(name, options)) {
        *argument_ret = name;
        *error_ret = "unknown document type";
        return PARSE_EUSAGE;
      }
    } else {
      *error_ret = "unknown option";
      return PARSE_EUSAGE;
    }
  }
  *argument_ret = nullptr;
  // Help is settled before the check for files, so "--help" needs no file name. A bad option
  // anywhere before "--" has already ended the loop with an error.
  if (help) {
    options->mode = CONVERT_HELP;
    return PARSE_OK;
  }
  options->mode = detect ? CONVERT_DETECT : CONVERT_TEXT;
  // The argument pointer is null by now, so run_convert prints this error without naming an
  // argument.
  if (options->files.empty()) {
    *error_ret = "no file named";
    return PARSE_EUSAGE;
  }
  return PARSE_OK;
}

}  // namespace docpeek
