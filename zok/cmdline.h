// The command line of zok: switches from ZOK_SW, the program's name and the
// arguments (a later source overrides an earlier one), the positional words
// (command letter, archive, file names) and the archive's directories. The
// parser reads no file, shows nothing and asks nothing: the driver shows
// its notices and asks the password questions, then opens the archive,
// settles the options that depend on it and builds the selection.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zok/archive/catalog.h"
#include "zok/archive/cipher.h"

namespace zok {

struct Selection;

// Path match modes (/p, /p1).
constexpr std::uint8_t PATH_MATCH_NONE = 0;
constexpr std::uint8_t PATH_MATCH_PATH = 1;
constexpr std::uint8_t PATH_MATCH_WHOLE = 2;

// Archive states.
constexpr std::uint8_t ARCHIVE_NEW = 0;
constexpr std::uint8_t ARCHIVE_EXISTS = 1;
constexpr std::uint8_t ARCHIVE_FRAGMENT = 2;  // exists and has MORE_FRAGMENTS

constexpr std::size_t DIR_ARG_MAX = 99;   // a typed directory
constexpr std::size_t G_ARG_MAX = 161;    // a /g argument

// The options of the run: what the switches and the archive's name say,
// and what the driver settles from them once the archive is opened
// (archive_state, rewrite_in_place, the output directory, the method and
// block size not given). Directory strings are interned (intern_string), so
// two directories are equal exactly when their pointers are.
struct Options {
  char archive_name[13];        // file name and extension
  const char* archive_dir_typed;  // interned, may be ""
  const char* archive_dir_full;   // interned: drive, absolute directory, "\"
  const char* work_dir_typed;
  const char* work_dir_full;
  const char* output_dir_typed;
  const char* output_dir_full;
  bool rewrite_in_place;        // archive exists and no other output directory
  bool recurse;                 // /r
  bool newest_time;             // /s
  std::uint8_t path_mode;       // PATH_MATCH_*
  std::uint8_t method_number;   // m, 1-4
  std::uint8_t block_number;    // u, 1-3
  std::int16_t compressor_method;  // 0, 2, 3 or -1 (stored)
  std::uint32_t block_size;     // 0 with stored mode
  std::uint32_t fragment_size;  // /f in bytes, 0 when not fixed
  bool password_given;          // old_key is set
  bool new_password_given;      // the archive written is enciphered with new_key
  bool new_password_named;      // /g had "=": the new key is not taken from the old one
  CipherState old_key;          // for reading
  CipherState new_key;          // for writing
  std::uint8_t archive_state;   // ARCHIVE_*
};
extern Options g_options;

// No switch given, every directory "".
void reset_options();

// One row of the switch table.
struct SwitchEntry {
  char letter;
  char second;               // 0 in every row (one-letter switches)
  std::uint8_t flags;        // SWITCH_NO_ARGUMENT, SWITCH_SEEN
  const char* argument;      // points into the argument, path or ZOK_SW text
  std::uint8_t length;       // argument length
};
constexpr std::uint8_t SWITCH_NO_ARGUMENT = 0x80;
constexpr std::uint8_t SWITCH_SEEN = 0x40;

// The switch table of the current run is reset by reset_switches.
void reset_switches();
// The row of a letter (case-insensitive), or nullptr.
SwitchEntry* find_switch(char letter);

// A typed password keeps its first 60 characters.
constexpr std::size_t PASSWORD_TEXT_SIZE = 61;

// The /g switch: the passwords as typed, or as the driver's questions
// answer them.
struct PasswordSwitch {
  bool given;                           // /g was seen
  bool named_new;                       // it had "=": a new password of its own
  char old_text[PASSWORD_TEXT_SIZE];    // "" when none
  char new_text[PASSWORD_TEXT_SIZE];
};

// One thing the driver shows or asks for the command line.
struct LineNotice {
  // MSG_ENV_SWITCHES, MSG_BAD_SWITCH or MSG_BAD_NAME: shown as a line with
  // `text`; MSG_ENTER_PASSWORD or MSG_NEW_PASSWORD: the question whose
  // answer is the old or the new text of the password switch.
  std::uint16_t message;
  std::string text;
};

// How the run goes on once the notices are shown and asked.
enum LineEnd : std::uint8_t {
  LINE_GO_ON = 0,
  LINE_HELP = 1,       // /h or /?: the help, exit status 0
  LINE_BAD_HELP = 2,   // a bad switch argument, or no command: the help, status 2
  LINE_END_EARLY = 3,  // a bad archive name or /w, /o directory: status 2
};

// What the parser leaves for the driver besides the options, which it
// stores in g_options (and the names in g_selection, the /y answers in
// g_answers and g_console).
struct CommandLine {
  std::vector<LineNotice> notices;  // in the order of the line
  LineEnd end;
  PasswordSwitch password;
  const char* output_dir_typed;  // /o resolved (interned), or nullptr
  const char* output_dir_full;
};

// Reads the switch sources and the arguments into the options and
// resolves the archive's name and the /w and /o directories. Shows and
// asks nothing: what is wrong with the line and the password questions are
// notices, and line.end says whether the run goes on.
CommandLine parse_command_line(int argc, char** argv);

// Turns the password texts into g_options' keys (the new one taken from the
// old one unless /g named it) and wipes the texts.
void take_passwords(PasswordSwitch* password);

// After the archive is opened (or known to be new): the method and block
// size numbers not given by /m and /u, from the archive's header (options
// and its archive_state say which), and their codec method and size.
void settle_archive_options(Options* options, const ArchiveFile* archive);

// A first file name ending in "\" or ":" becomes the base directory; no
// names left means "*.*" when `command` selects everything then.
void settle_file_names(Selection* selection, char command);

// Parses one switch group starting with "/" or "-" (or empty): 0, or 1
// for a switch that is not in the table (its notice, message 14, added to
// line).
[[nodiscard]] int parse_switch_group(const char* text, CommandLine* line);

// Upper-cases a name as DOS does in code page 866 (Latin and Cyrillic
// letters), the form in which the host's files appear: typed names, list
// files, exclusions and directories match them only in that form.
char upper_name_char(char c);
void upper_name(char* text);

// Splits a path into drive ("C:" or ""), directory (ending in "\" or ""),
// name (1-8) and extension ("" or "." and up to 3). Buffers: 3, 80, 9, 5
// bytes. 0, or 1 when the path is invalid.
[[nodiscard]] int split_path(const char* path, char* drive, char* directory, char* name,
                             char* extension);

// Drive, absolute directory, name and extension with "." and ".." removed,
// into out (at least 80 bytes). 0, or 1 when invalid.
[[nodiscard]] int canonical_path(const char* path, char* out);

// The same for a directory alone ("" or "C:" for the current one, else
// ending in "\"): drive and absolute directory ending in "\", into out (at
// least 80 bytes). A folder and a name together may pass the 80
// characters that a canonical path holds. 0, or 1 when invalid.
[[nodiscard]] int canonical_folder(const char* directory, char* out);

// Resolves a typed directory (length bytes of text): typed_ret gets it
// upper-cased with a trailing "\" (unless empty or ending in ":"), full_ret
// drive, absolute directory and "\". Buffers of at least 100 bytes. 0 or 1.
[[nodiscard]] int resolve_directory_arg(const char* text, std::size_t length, char* typed_ret,
                                        char* full_ret);

// The size of a /f argument in bytes: 0 and *bytes_ret, or 1 when invalid.
// "A" (either case) gives 0 bytes.
[[nodiscard]] int parse_fragment_size(const char* text, std::size_t length,
                                      std::uint32_t* bytes_ret);

// ZOK_SW as message 43 shows it: every /g argument replaced by "***".
void mask_passwords(const char* text, char* out, std::size_t out_size);

}  // namespace zok
