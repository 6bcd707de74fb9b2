/*
 * Turns the arguments, the ZOK_SW variable and the program's own name into g_options, g_driver,
 * g_selection and g_answers, and collects messages and questions as notices in a CommandLine
 * instead of showing them. parse_command_line first records the switches of the three sources in
 * g_switches, then settles them together, so a later source overrides an earlier one. The recorded
 * arguments are pointers into g_args, g_env_copy and the program path, which must stay unchanged
 * until then. take_passwords, settle_archive_options and settle_file_names finish the work
 * afterwards, once passwords are answered and the archive's state is known.
 */
#include "zok/cmdline.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/codepage.h"
#include "dos/file.h"
#include "dos/program.h"
#include "zok/archive_open.h"
#include "zok/commands.h"
#include "zok/archive/cipher.h"
#include "zok/blocks.h"
#include "zok/driver.h"
#include "zok/messages.h"
#include "zok/run_state.h"
#include "zok/select.h"

namespace zok {

Options g_options;

// The directory texts become "" rather than null, so they can be formatted with "%s" before a
// command line has set them.
void reset_options() {
  g_options = Options{};
  g_options.archive_dir_typed = "";
  g_options.archive_dir_full = "";
  g_options.work_dir_typed = "";
  g_options.work_dir_full = "";
  g_options.output_dir_typed = "";
  g_options.output_dir_full = "";
}

namespace {

// SWITCH_NO_ARGUMENT is a fixed property of the letter, while the other flag, the argument and its
// length are filled in by parsing. The entry with letter 0 ends the table for the loops over it.
SwitchEntry g_switches[] = {
    {'R', 0, SWITCH_NO_ARGUMENT, nullptr, 0}, {'S', 0, SWITCH_NO_ARGUMENT, nullptr, 0},
    {'W', 0, 0, nullptr, 0},                  {'O', 0, 0, nullptr, 0},
    {'P', 0, 0, nullptr, 0},                  {'M', 0, 0, nullptr, 0},
    {'U', 0, 0, nullptr, 0},                  {'F', 0, 0, nullptr, 0},
    {'H', 0, SWITCH_NO_ARGUMENT, nullptr, 0}, {'G', 0, 0, nullptr, 0},
    {'?', 0, SWITCH_NO_ARGUMENT, nullptr, 0}, {'X', 0, 0, nullptr, 0},
    {'Y', 0, 0, nullptr, 0},                  {0, 0, 0, nullptr, 0},
};

// A named disk size for /f. Its fragment is `sectors` times 512 bytes, less than the nominal size:
// "360" gives 708 * 512 = 362496 bytes, not 368640.
struct DiskSize {
  const char* word;
  char unit;
  std::uint32_t sectors;
};
constexpr DiskSize DISK_SIZES[] = {
    {"160", 'K', 313},   {"180", 'K', 351},   {"320", 'K', 630},
    {"360", 'K', 708},   {"720", 'K', 1426},  {"800", 'K', 1575},
    {"1.2", 'M', 2371},  {"1.44", 'M', 2847}, {"2.88", 'M', 5694},
};

// Both tables are indexed by the switch digit less one: /m3 gives 3 and /u2 gives 102400. The -1
// of /m4 marks stored data, for which settle_archive_options sets the block size to 0.
constexpr std::int16_t METHODS[] = {0, 2, 3, -1};
constexpr std::uint32_t BLOCK_SIZES[] = {2147483647u, 102400u, 1024u};
constexpr std::uint32_t MIN_FRAGMENT = 10240;
constexpr std::size_t ARCHIVE_NAME_MAX = 69;
constexpr std::size_t PASSWORD_MAX = 60;

// The arguments in the program's code page; switch texts point into them.
std::vector<std::string> g_args;
// Which of them came after "--": host paths, already in DOS form, never
// switches.
std::vector<bool> g_host_args;

// Expects an absolute path with a drive. Empty components are skipped, so a closing backslash adds
// nothing: "C:\A\B\" gives A and B.
std::vector<std::string> dos_components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 3;  // after "C:\"
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether a text is valid UTF-8 with at least one byte above 0x7F.
bool is_utf8(const char* text) {
  bool wide = false;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    // The lead byte tells the length of the sequence; 0 stands for a byte that cannot begin one. A
    // text cut inside a sequence is refused at its closing zero, which is no continuation byte, so
    // the check does not run past the end.
    std::size_t n = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
    if (n == 0) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    wide = wide || n > 1;
    p += n;
  }
  return wide;
}

// A typed UTF-8 text in code page 866, "?" for each character the page
// lacks (or each byte that is not UTF-8).
std::string shown_in_code_page(const char* text) {
  std::string shown;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    // Unlike in is_utf8, a byte that cannot begin a sequence counts as one character here, so the
    // loop always moves on and shows it as "?".
    std::size_t n = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 1;
    std::size_t have = 0;
    while (have < n && p[have] != 0) ++have;
    std::string one;
    if (have == n && dos::utf8_to_code_page(dos::CODE_PAGE_866, reinterpret_cast<const char*>(p), n, &one)) {
      shown += one;
    } else {
      shown += '?';
    }
    p += have;
  }
  return shown;
}

// The DOS path of a host path typed after "--". A path typed relative
// stays relative to the current directory (so that stored member paths
// are relative, as the same names typed in DOS form would be); an
// absolute one becomes absolute. False when the host layer cannot name it.
bool host_arg_to_dos(const char* host, std::string* dos_ret) {
  std::string full;
  if (dos::host_path_to_dos(host, &full) != dos::DOS_OK || full.size() < 3) return false;
  std::string here;
  // A relative form exists only on the same drive. An absolute path, a different drive or an
  // unknown current directory therefore gives the full path.
  if (host[0] == '/' || dos::host_path_to_dos(".", &here) != dos::DOS_OK || here.size() < 3 ||
      here[0] != full[0]) {
    *dos_ret = full;
    return true;
  }
  // The common leading components are dropped and each remaining one of the current directory
  // becomes "..\". From C:\WORK\SRC\, the file C:\WORK\DOC\A.TXT becomes "..\DOC\A.TXT".
  const bool folder = full.back() == '\\';
  std::vector<std::string> to = dos_components(full);
  std::vector<std::string> from = dos_components(here);
  std::size_t common = 0;
  while (common < to.size() && common < from.size() && to[common] == from[common]) ++common;
  std::string relative;
  for (std::size_t i = common; i < from.size(); ++i) relative += "..\\";
  for (std::size_t i = common; i < to.size(); ++i) relative += to[i] + "\\";
  // The path is the current directory itself. It becomes ".\", or "." when the full path had no
  // closing backslash.
  if (relative.empty()) relative = ".\\";
  if (!folder) relative.pop_back();
  *dos_ret = relative;
  return true;
}
char g_env_copy[256];

bool is_switch_char(char c) { return c == '/' || c == '-'; }
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends a name to a zero-separated list; false when it does not fit.
bool append_name(char* list, std::size_t size, const char* name, std::size_t length) {
  std::size_t used = 0;
  while (list[used] != 0) used += std::strlen(list + used) + 1;
  // The 2 is for the name's own zero and for the empty name that ends the list. The list must
  // start out zero-filled, or the search for its end finds old text.
  if (length == 0 || used + length + 2 > size) return false;
  std::memcpy(list + used, name, length);
  list[used + length] = 0;
  list[used + length + 1] = 0;
  return true;
}

void add_notice(CommandLine* line, std::uint16_t message, const char* text) {
  line->notices.push_back(LineNotice{message, text});
}

void report_switch(CommandLine* line, const char* text) { add_notice(line, MSG_BAD_SWITCH, text); }

// A bad switch argument: its notice, then the help.
LineEnd bad_switch_help(CommandLine* line, const char* text) {
  report_switch(line, text);
  return LINE_BAD_HELP;
}

// The argument is not zero-ended, so its length must be used: for "/m2/u1" the argument of M
// points at "2/u1" and has length 1.
std::string switch_text(const SwitchEntry* s) {
  return s->argument != nullptr ? std::string(s->argument, s->length) : std::string();
}

static_assert(PASSWORD_TEXT_SIZE > MAX_PASSWORD, "an answered password fits");
static_assert(PASSWORD_TEXT_SIZE == PASSWORD_MAX + 1, "a typed password keeps PASSWORD_MAX characters");

// A typed password keeps its first PASSWORD_MAX characters.
void copy_password(const char* typed, char* password) {
  const std::size_t n = strnlen(typed, PASSWORD_MAX);
  std::memcpy(password, typed, n);
  password[n] = 0;
}

// One side of /g: "?" is a question for the driver, anything else the password.
void read_password_text(const char* typed, std::uint16_t question, char* text, CommandLine* line) {
  // A question leaves the text empty for the answer to be filled in; take_passwords treats a text
  // that is still empty as no password.
  if (std::strcmp(typed, "?") == 0) {
    add_notice(line, question, "");
  } else {
    copy_password(typed, text);
  }
}

// The first "=" divides the old password from the new: "/gOLD=NEW" reads OLD and writes NEW.
// "/gOLD=" still names a new password, an empty one, so the rewritten archive gets none.
void read_password_switch(const SwitchEntry* g, CommandLine* line) {
  char arg[G_ARG_MAX + 1] = {};
  std::size_t len = g->length < G_ARG_MAX ? g->length : G_ARG_MAX;
  if (g->argument != nullptr) std::memcpy(arg, g->argument, len);
  char* equals = std::strchr(arg, '=');
  if (equals != nullptr) *equals = 0;
  PasswordSwitch& password = line->password;
  password.given = true;
  read_password_text(arg, MSG_ENTER_PASSWORD, password.old_text, line);
  if (equals != nullptr) {
    password.named_new = true;
    read_password_text(equals + 1, MSG_NEW_PASSWORD, password.new_text, line);
  }
  std::memset(arg, 0, sizeof arg);
}

// The switches that need the whole command line (after all sources).
LineEnd settle_switches(CommandLine* line) {
  SwitchEntry* s = find_switch('H');
  // A request for help wins over everything else, so a bad argument elsewhere on the line is not
  // reported.
  if ((s->flags & SWITCH_SEEN) || (find_switch('?')->flags & SWITCH_SEEN)) return LINE_HELP;
  g_options.recurse = find_switch('R')->flags & SWITCH_SEEN;
  g_options.newest_time = find_switch('S')->flags & SWITCH_SEEN;

  s = find_switch('P');
  if (s->flags & SWITCH_SEEN) {
    std::string a = switch_text(s);
    if (a.empty()) {
      g_options.path_mode = PATH_MATCH_PATH;
    } else if (a == "1") {
      g_options.path_mode = PATH_MATCH_WHOLE;
    } else {
      return bad_switch_help(line, "/p...");
    }
  }
  s = find_switch('M');
  if (s->flags & SWITCH_SEEN) {
    std::string a = switch_text(s);
    // Exactly one digit is accepted, so "/m" alone is an error. Without the switch method_number
    // stays 0, which settle_archive_options reads as "not given".
    if (a.size() != 1 || a[0] < '1' || a[0] > '4') return bad_switch_help(line, "/m...");
    g_options.method_number = static_cast<std::uint8_t>(a[0] - '0');
  }
  s = find_switch('U');
  if (s->flags & SWITCH_SEEN) {
    std::string a = switch_text(s);
    if (a.size() != 1 || a[0] < '1' || a[0] > '3') return bad_switch_help(line, "/u...");
    g_options.block_number = static_cast<std::uint8_t>(a[0] - '0');
  }
  s = find_switch('F');
  if (s->flags & SWITCH_SEEN) {
    std::uint32_t bytes = 0;
    if (parse_fragment_size(s->argument != nullptr ? s->argument : "", s->length, &bytes) != 0) {
      return bad_switch_help(line, "/f...");
    }
    g_options.fragment_size = bytes;
  }
  s = find_switch('G');
  // Comes last, so a bad argument of another switch ends the settling before a password question
  // is added.
  if (s->flags & SWITCH_SEEN) read_password_switch(s, line);
  return LINE_GO_ON;
}

// Resolves a /w or /o argument into two interned forms; false when invalid.
bool resolve_switch_dir(const SwitchEntry* s, const char** typed_ret, const char** full_ret) {
  char typed[DIR_ARG_MAX + 8];
  char full[DIR_ARG_MAX + 8 + dos::MAX_DOS_PATH];
  if (resolve_directory_arg(s->argument != nullptr ? s->argument : "", s->length, typed, full) != 0) {
    return false;
  }
  *typed_ret = intern_string(typed);
  *full_ret = intern_string(full);
  return true;
}

}  // namespace

void reset_switches() {
  for (SwitchEntry* s = g_switches; s->letter != 0; ++s) {
    // The mask drops SWITCH_SEEN and keeps the fixed property of the letter.
    s->flags &= SWITCH_NO_ARGUMENT;
    s->argument = nullptr;
    s->length = 0;
  }
}

SwitchEntry* find_switch(char letter) {
  letter = upper_ascii(letter);
  for (SwitchEntry* s = g_switches; s->letter != 0; ++s) {
    if (s->letter == letter && letter != 0) return s;
  }
  return nullptr;
}

// Skips the first character, whatever it is, and reads letters until the end. In "/rs/m2-u1" R and
// S take no argument and may be joined, M takes "2" up to the "-", and U takes "1". Returns 1 at
// the first bad switch; what was read before it stays in force.
int parse_switch_group(const char* text, CommandLine* line) {
  if (text == nullptr || *text == 0) return 0;
  const char* p = text + 1;
  while (*p != 0) {
    SwitchEntry* s = find_switch(*p);
    if (s == nullptr) {
      report_switch(line, p);
      return 1;
    }
    const char* letter = p;
    s->flags |= SWITCH_SEEN;
    ++p;
    if (!(s->flags & SWITCH_NO_ARGUMENT)) {
      const char* arg = p;
      while (*p != 0 && !is_switch_char(*p)) ++p;
      std::size_t len = static_cast<std::size_t>(p - arg);
      // The length is kept in one byte. `p` already stands behind the whole argument, so cutting
      // it does not disturb the rest of the group.
      if (len > 255) len = 255;
      // A repeated switch replaces its earlier argument. Y and X are handled at once below
      // instead, because their occurrences add up.
      s->argument = arg;
      s->length = static_cast<std::uint8_t>(len);
      if (s->letter == 'Y') {
        bool fragment = false, overwrite = false;
        for (std::size_t i = 0; i < len; ++i) {
          char c = upper_ascii(arg[i]);
          if (c == 'F') {
            fragment = true;
          } else if (c == 'O') {
            overwrite = true;
          } else {
            // Returns before the answers are set, so one bad letter makes the whole switch void:
            // "/yfq" does not set the F answer either.
            report_switch(line, letter);
            return 1;
          }
        }
        // A bare /y stands for both answers and also turns off the pauses.
        if (len == 0) {
          g_console.no_pause = true;
          fragment = overwrite = true;
        }
        if (fragment) g_answers.fragment = FRAGMENT_ALWAYS;
        if (overwrite) g_answers.overwrite = FULL_ALWAYS;
      } else if (s->letter == 'X') {
        char pattern[DIR_ARG_MAX + 1];
        std::size_t n = len < DIR_ARG_MAX ? len : DIR_ARG_MAX;
        std::memcpy(pattern, arg, n);
        pattern[n] = 0;
        upper_name(pattern);
        // Each /x adds one pattern to the list. An empty one is passed over without a notice; one
        // that no longer fits gets one.
        if (!append_name(g_selection.exclusions, NAME_LIST_SIZE, pattern, n) && n > 0) {
          add_notice(line, MSG_BAD_NAME, pattern);
        }
      }
    }
    if (*p == 0) return 0;
    // The switch character between two switches is optional after a letter without argument:
    // "/r/s" and "/rs" read the same.
    if (is_switch_char(*p)) ++p;
  }
  return 0;
}

// Follows the same grammar as parse_switch_group but copies blanks through, because it is given
// the text before they are removed. "/m2 /gABC /r" becomes "/m2 /g*** /r". The mask has a fixed
// width, so it does not tell the password's length.
void mask_passwords(const char* text, char* out, std::size_t out_size) {
  std::size_t o = 0;
  // Text that does not fit is dropped, with one byte kept free for the closing zero; out_size must
  // be at least 1.
  auto put = [&](const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && o + 1 < out_size; ++i) out[o++] = s[i];
  };
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const char* p = text;
  while (*p != 0 && blank(*p)) put(p++, 1);
  if (*p != 0) put(p++, 1);  // the group's first character
  while (*p != 0) {
    while (*p != 0 && blank(*p)) put(p++, 1);
    if (*p == 0) break;
    SwitchEntry* s = find_switch(*p);
    if (s == nullptr) {
      // The parser gives up on this group, but a password typed after it
      // is still hidden: go on at the next switch character.
      while (*p != 0 && !is_switch_char(*p)) put(p++, 1);
      if (*p != 0) put(p++, 1);
      continue;
    }
    put(p++, 1);
    if (!(s->flags & SWITCH_NO_ARGUMENT)) {
      const char* arg = p;
      while (*p != 0 && !is_switch_char(*p)) ++p;
      if (s->letter == 'G') {
        const char* end = p;  // blanks before the next switch stay visible
        while (end > arg && blank(end[-1])) --end;
        put("***", 3);
        put(end, static_cast<std::size_t>(p - end));
      } else {
        put(arg, static_cast<std::size_t>(p - arg));
      }
    }
    while (*p != 0 && blank(*p)) put(p++, 1);
    if (is_switch_char(*p)) put(p++, 1);
  }
  out[o] = 0;
}

// "C:\DOCS\OLD.ZOK" gives "C:", "\DOCS\", "OLD" and ".ZOK"; the directory keeps both backslashes
// and the extension its dot. The buffers need 3, MAX_DOS_PATH, 9 and 5 bytes. On failure they may
// be partly filled.
int split_path(const char* path, char* drive, char* directory, char* name, char* extension) {
  drive[0] = directory[0] = name[0] = extension[0] = 0;
  const char* p = path;
  if (p[0] != 0 && p[1] == ':') {
    drive[0] = p[0];
    drive[1] = ':';
    drive[2] = 0;
    p += 2;
  }
  if (std::strchr(p, ':') != nullptr) return 1;
  const char* last = std::strrchr(p, '\\');
  const char* file = p;
  if (last != nullptr) {
    std::size_t dir_len = static_cast<std::size_t>(last + 1 - p);
    if (dir_len >= dos::MAX_DOS_PATH) return 1;
    for (const char* c = p; c <= last;) {
      const char* end = std::strchr(c, '\\');
      // 12 characters are an 8.3 name with its dot. The search always finds a backslash, because
      // the loop ends at the last one.
      if (end - c > 12) return 1;
      c = end + 1;
    }
    std::memcpy(directory, p, dir_len);
    directory[dir_len] = 0;
    file = last + 1;
  }
  const char* dot = std::strchr(file, '.');
  std::size_t name_len = dot != nullptr ? static_cast<std::size_t>(dot - file) : std::strlen(file);
  // A file name is required, so a path ending in "\" fails, and so does a last part that begins
  // with a dot, such as "..". Callers that hold just a directory append a dummy name.
  if (name_len < 1 || name_len > 8) return 1;
  std::memcpy(name, file, name_len);
  name[name_len] = 0;
  if (dot != nullptr) {
    std::size_t ext_len = std::strlen(dot);
    if (ext_len > 4) return 1;
    std::memcpy(extension, dot, ext_len + 1);
  }
  return 0;
}

namespace {

// Drive and absolute directory ("C:\A\B\") of a split path's drive and
// directory, with "." and ".." removed; false when invalid.
bool canonical_directory_of(const char* drive, const char* directory, std::string* result) {
  std::uint8_t letter;
  if (drive[0] == 0) {
    letter = static_cast<std::uint8_t>('A' + dos::get_current_drive());
  } else {
    letter = static_cast<std::uint8_t>(drive[0]);
    if (letter > 0x80) return false;
    letter = static_cast<std::uint8_t>(upper_ascii(static_cast<char>(letter)));
  }
  std::string dir;
  if (directory[0] != '\\') {
    // A relative directory needs the drive's current one, which is asked for by number with A as
    // 1, so a letter outside A to Z cannot be used here.
    if (letter < 'A' || letter > 'Z') return false;
    char current[dos::MAX_DOS_PATH];
    if (dos::get_current_directory(static_cast<std::uint8_t>(letter - 'A' + 1), current, sizeof current) !=
        dos::DOS_OK) {
      return false;
    }
    // The current directory comes without outer backslashes and is empty at the root; both are
    // added so that the loop below sees "\A\B\" or "\".
    dir = "\\";
    if (current[0] != 0) {
      dir += current;
      dir += "\\";
    }
  }
  dir += directory;
  // Remove "." and ".." components; "NAME." loses its dot.
  std::vector<std::string> parts;
  std::size_t start = 1;  // dir starts with a backslash
  while (start < dir.size()) {
    std::size_t end = dir.find('\\', start);
    if (end == std::string::npos) break;
    std::string comp = dir.substr(start, end - start);
    start = end + 1;
    if (comp == "." ) continue;
    if (comp == "..") {
      // Going above the root makes the path invalid instead of staying at the root. "\A\..\B\" is
      // fine: A is added, removed again, and B remains.
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    if (comp.size() > 1 && comp.back() == '.') comp.pop_back();
    if (!comp.empty()) parts.push_back(comp);
  }
  result->assign(1, static_cast<char>(letter));
  *result += ":\\";
  for (const std::string& c : parts) *result += c + "\\";
  return true;
}

}  // namespace

// `out` must hold MAX_DOS_PATH bytes and is written on success only. With C:\DOCS\A as the current
// directory, "..\OLD.ZOK" gives "C:\DOCS\OLD.ZOK". Apart from the drive letter the case is kept,
// so callers convert the text to capitals first.
int canonical_path(const char* path, char* out) {
  char drive[3], directory[dos::MAX_DOS_PATH], name[9], extension[5];
  if (split_path(path, drive, directory, name, extension) != 0) return 1;
  std::string result;
  if (!canonical_directory_of(drive, directory, &result)) return 1;
  result += name;
  result += extension;
  if (result.size() >= dos::MAX_DOS_PATH) return 1;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}

int canonical_folder(const char* directory, char* out) {
  // Split as split_path splits the folder part of a path.
  char probe[dos::MAX_DOS_PATH * 2];
  if (std::strlen(directory) + 2 > sizeof probe) return 1;
  // The X serves as the file name split_path insists on. `directory` must therefore be empty or
  // end in "\" or ":"; otherwise its last component would be taken as part of that name.
  std::snprintf(probe, sizeof probe, "%sX", directory);
  char drive[3], folder[dos::MAX_DOS_PATH], name[9], extension[5];
  if (split_path(probe, drive, folder, name, extension) != 0) return 1;
  std::string result;
  if (!canonical_directory_of(drive, folder, &result) || result.size() >= dos::MAX_DOS_PATH) return 1;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}

// Adds the closing backslash, so "docs" gives "DOCS\" as typed. An empty text is valid and means
// the current directory, and "A:" keeps its colon form for the current directory of that drive.
// Both results are written on success only.
int resolve_directory_arg(const char* text, std::size_t length, char* typed_ret, char* full_ret) {
  if (length > DIR_ARG_MAX) return 1;
  char typed[DIR_ARG_MAX + 2];
  std::memcpy(typed, text, length);
  typed[length] = 0;
  if (length > 0 && typed[length - 1] != '\\' && typed[length - 1] != ':') {
    typed[length++] = '\\';
    typed[length] = 0;
  }
  upper_name(typed);
  char probe[DIR_ARG_MAX + 4];
  std::snprintf(probe, sizeof probe, "%sFN", typed);
  char full[dos::MAX_DOS_PATH];
  if (canonical_path(probe, full) != 0) return 1;
  std::size_t full_len = std::strlen(full);
  // Cuts off the dummy FN again: "C:\DOCS\FN" has 10 characters, is ended at 8, and the copy below
  // takes 9 bytes with the zero.
  full[full_len - 2] = 0;
  std::memcpy(typed_ret, typed, length + 1);
  std::memcpy(full_ret, full, full_len - 1);
  return 0;
}

// Without a unit the number is in K: "100" gives 102400. "1.5M" gives 1048576 plus 5 * 1048576 /
// 10, which is 1572864 bytes. A single "A" returns 0, the one result below MIN_FRAGMENT.
int parse_fragment_size(const char* text, std::size_t length, std::uint32_t* bytes_ret) {
  if (length == 1 && upper_ascii(text[0]) == 'A') {
    *bytes_ret = 0;
    return 0;
  }
  std::size_t i = 0;
  std::int64_t integer = 0, fraction = 0;
  int fraction_digits = 0;
  auto digit = [&](std::size_t k) { return k < length && text[k] >= '0' && text[k] <= '9'; };
  if (!(length > 0 && text[0] == '.')) {
    while (digit(i)) {
      integer = integer * 10 + (text[i++] - '0');
      // This bound keeps the later product with the unit well within 64 bits.
      if (integer > 0x7FFFFFFF) return 1;
    }
  }
  if (i < length && text[i] == '.') {
    ++i;
    while (digit(i)) {
      // Digits after the ninth are read but not counted, which keeps the fraction times the unit
      // within 64 bits.
      if (fraction_digits < 9) {
        fraction = fraction * 10 + (text[i] - '0');
        ++fraction_digits;
      }
      ++i;
    }
  }
  char unit_letter = 0;
  std::int64_t unit = 1024;
  if (i < length && (upper_ascii(text[i]) == 'K' || upper_ascii(text[i]) == 'M')) {
    unit_letter = upper_ascii(text[i++]);
    unit = unit_letter == 'K' ? 1024 : 1048576;
  }
  std::int64_t f = fraction * unit;
  for (int d = 0; d < fraction_digits; ++d) f /= 10;
  std::int64_t size = integer * unit + f;
  // A known disk size replaces the computed one if its unit agrees or none was typed. "1.44" thus
  // means 2847 * 512 = 1457664 bytes, though as a plain number in K it would be far too small.
  for (const DiskSize& row : DISK_SIZES) {
    std::size_t wlen = std::strlen(row.word);
    if (length >= wlen && std::memcmp(text, row.word, wlen) == 0 &&
        (unit_letter == 0 || unit_letter == row.unit)) {
      size = static_cast<std::int64_t>(row.sectors) * 512;
      break;
    }
  }
  // Characters left over make the size bad, as in "360KB". The smallest whole number of K accepted
  // is 10.
  if (i != length || size < MIN_FRAGMENT || size > 0x7FFFFFFF) return 1;
  *bytes_ret = static_cast<std::uint32_t>(size);
  return 0;
}

namespace {

// The arguments in the program's code page, kept for the whole run.
void convert_arguments(int argc, char** argv, CommandLine* line) {
  // Must be complete before parsing begins: the switch entries point into these strings, and
  // changing the list later would leave them dangling.
  g_args.clear();
  g_host_args.clear();
  g_args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  bool host_paths = false;  // "--" was seen
  for (int i = 1; i < argc; ++i) {
    std::string converted;
    const char* raw = argv[i] != nullptr ? argv[i] : "";
    if (!host_paths && std::strcmp(raw, "--") == 0) {
      host_paths = true;
      continue;
    }
    bool named = true;
    // The first argument is converted as plain text even after "--", since it holds the command
    // letter and not a path.
    if (host_paths && !g_args.empty()) {
      named = host_arg_to_dos(raw, &converted);
    } else if (!dos::utf8_to_code_page(dos::CODE_PAGE_866, raw, std::strlen(raw), &converted)) {
      // Bytes that are not UTF-8 are code page bytes already (a locale
      // that is not UTF-8); UTF-8 that the page cannot hold names nothing.
      converted = raw;
      named = !is_utf8(raw);
    }
    if (!named) {
      // Reported as typed (what code page 866 lacks as "?"); it keeps its
      // place (an archive name stays the archive name) as an empty word,
      // which names nothing.
      add_notice(line, MSG_BAD_NAME, shown_in_code_page(raw).c_str());
      converted.clear();
    }
    g_args.push_back(converted);
    g_host_args.push_back(host_paths && g_args.size() > 1);
  }
}

// ZOK_SW, blanks removed; shown with its passwords hidden.
void read_environment_switches(CommandLine* line) {
  const char* env = dos::get_environment("ZOK_SW");
  if (env == nullptr) return;
  char shown[512];
  mask_passwords(env, shown, sizeof shown);
  add_notice(line, MSG_ENV_SWITCHES, shown);
  // Blanks go because a blank would be taken for a switch letter or for part of an argument: "/m2
  // /r" is parsed as "/m2/r". The copy is global since the switch entries keep pointing into it.
  std::size_t o = 0;
  for (const char* p = env; *p != 0 && o + 1 < sizeof g_env_copy; ++p) {
    if (*p != ' ' && *p != '\t') g_env_copy[o++] = *p;
  }
  g_env_copy[o] = 0;
  (void)parse_switch_group(g_env_copy, line);
}

// The program's own name (not its directories, which may hold "-").
void read_program_name_switches(CommandLine* line) {
  const char* base = g_driver.program_path;
  for (const char* p = g_driver.program_path; *p != 0; ++p) {
    if (*p == '\\' || *p == ':') base = p + 1;
  }
  // When the name holds no switch character, this ends at the closing zero and parse_switch_group
  // returns at once.
  const char* own = base;
  while (*own != 0 && !is_switch_char(*own)) ++own;
  (void)parse_switch_group(own, line);
}

// `count` is 0 before the command letter, 1 before the archive name and 2 or more after it; file
// names that were refused are counted too.
struct Positional {
  int count;
  bool name_too_long;
  char archive[ARCHIVE_NAME_MAX + 1];
};

// The arguments: switch groups, the command letter, the archive, the names.
// An argument after "--" is one word, never a switch.
void read_arguments(Positional* words, CommandLine* line) {
  // Switches may follow a word directly: "docs/r" gives the word DOCS and then the group "/r".
  // After "--" the whole argument is the word.
  for (std::size_t a = 0; a < g_args.size(); ++a) {
    const char* text = g_args[a].c_str();
    const bool host = g_host_args[a];
    if (!host && is_switch_char(text[0])) {
      (void)parse_switch_group(text, line);
      continue;
    }
    std::size_t word_len = 0;
    if (host) {
      word_len = std::strlen(text);
    } else {
      while (text[word_len] != 0 && !is_switch_char(text[word_len])) ++word_len;
    }
    std::string word(text, word_len);
    for (char& c : word) c = upper_name_char(c);
    if (words->count == 0) {
      // The count stays 0, which parse_command_line answers with the help.
      if (word_len != 1) break;  // not a command: nothing more is read
      g_driver.command = word[0];
    } else if (words->count == 1) {
      if (word_len > ARCHIVE_NAME_MAX) {
        words->name_too_long = true;
      } else {
        std::memcpy(words->archive, word.c_str(), word_len + 1);
      }
    } else if (!append_name(g_selection.file_names, NAME_LIST_SIZE, word.c_str(), word_len) && word_len > 0) {
      add_notice(line, MSG_BAD_NAME, word.c_str());
    }
    ++words->count;
    if (text[word_len] != 0) (void)parse_switch_group(text + word_len, line);
  }
}

// The archive's name and its directories as typed and in full; false
// (with its notice) when the name is bad.
bool resolve_archive_name(const Positional& words, CommandLine* line) {
  char drive[3], directory[dos::MAX_DOS_PATH], name[9], extension[5];
  if (words.name_too_long || split_path(words.archive, drive, directory, name, extension) != 0) {
    add_notice(line, MSG_BAD_NAME, words.name_too_long ? g_args[1].c_str() : words.archive);
    return false;
  }
  // A typed dot counts as an extension: "OLD" becomes OLD.ZOK, while "OLD." stays as it is.
  if (extension[0] == 0) std::strcpy(extension, ".ZOK");
  std::snprintf(g_options.archive_name, sizeof g_options.archive_name, "%s%s", name, extension);
  char typed[dos::MAX_DOS_PATH + 4];
  std::snprintf(typed, sizeof typed, "%s%s", drive, directory);
  char joined[dos::MAX_DOS_PATH * 2];
  std::snprintf(joined, sizeof joined, "%s%s", typed, g_options.archive_name);
  char full[dos::MAX_DOS_PATH];
  if (canonical_path(joined, full) != 0) {
    add_notice(line, MSG_BAD_NAME, words.archive);
    return false;
  }
  // canonical_path appends name and extension unchanged, so cutting off the name's length leaves
  // the directory: "C:\DOCS\OLD.ZOK" less 7 characters is "C:\DOCS\".
  full[std::strlen(full) - std::strlen(g_options.archive_name)] = 0;
  g_options.archive_dir_typed = intern_string(typed);
  g_options.archive_dir_full = intern_string(full);
  return true;
}

// /w (else the archive's directories) and /o, resolved; false (with its
// notice) for a bad one.
bool resolve_work_and_output(CommandLine* line) {
  // The archive's directories are the default, so resolve_archive_name must have succeeded before
  // this is called.
  g_options.work_dir_typed = g_options.archive_dir_typed;
  g_options.work_dir_full = g_options.archive_dir_full;
  SwitchEntry* w = find_switch('W');
  if ((w->flags & SWITCH_SEEN) && !resolve_switch_dir(w, &g_options.work_dir_typed, &g_options.work_dir_full)) {
    report_switch(line, "/w...");
    return false;
  }
  SwitchEntry* o = find_switch('O');
  // Unlike /w, this result goes into the CommandLine, and the output directory in g_options is
  // left as it was.
  if ((o->flags & SWITCH_SEEN) && !resolve_switch_dir(o, &line->output_dir_typed, &line->output_dir_full)) {
    report_switch(line, "/o...");
    return false;
  }
  return true;
}

}  // namespace

// Resets just the switch table; g_options and the name lists of g_selection must be cleared
// beforehand, because 0 means "not given" and names are appended. The caller looks at `end` to see
// whether to go on, and at the notices in either case.
CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line = {};
  reset_switches();
  convert_arguments(argc, argv, &line);
  read_environment_switches(&line);
  read_program_name_switches(&line);
  Positional words = {};
  read_arguments(&words, &line);

  line.end = settle_switches(&line);
  if (line.end != LINE_GO_ON) return line;
  if (words.count < 2 || find_command(g_driver.command) == nullptr) {
    line.end = LINE_BAD_HELP;
    return line;
  }
  g_driver.modifying = command_has(g_driver.command, COMMAND_WRITES_ARCHIVE);
  // The order matters: the work directory defaults to the archive's, and a bad archive name skips
  // the second step.
  if (!resolve_archive_name(words, &line) || !resolve_work_and_output(&line)) line.end = LINE_END_EARLY;
  return line;
}

// Derives the keys after the questions are answered. One password serves for reading and writing;
// with "=" the new side stands alone, and when it is empty no new key is set. The final wipe also
// clears `given`, so a second call does nothing.
void take_passwords(PasswordSwitch* password) {
  if (!password->given) return;
  if (password->old_text[0] != 0) {
    g_options.password_given = true;
    derive_cipher_state(password->old_text, &g_options.old_key);
  }
  if (!password->named_new) {
    g_options.new_password_given = g_options.password_given;
    g_options.new_key = g_options.old_key;
  } else {
    g_options.new_password_named = true;
    if (password->new_text[0] != 0) {
      g_options.new_password_given = true;
      derive_cipher_state(password->new_text, &g_options.new_key);
    }
  }
  std::memset(password, 0, sizeof *password);
}

// Numbers not given come from the archive when there is one; a new archive gets method 2 and block
// number 1. The method must then be 1 to 4 and, unless it is 4, the block number 1 to 3, since
// they index the tables.
void settle_archive_options(Options* options, const ArchiveFile* archive) {
  bool is_new = options->archive_state == ARCHIVE_NEW;
  if (options->method_number == 0) {
    options->method_number = is_new ? 2 : static_cast<std::uint8_t>(archive_method_number(archive));
  }
  if (options->block_number == 0) {
    options->block_number = is_new ? 1 : static_cast<std::uint8_t>(archive->header.options >> 4);
  }
  options->compressor_method = METHODS[options->method_number - 1];
  options->block_size = options->compressor_method == -1 ? 0 : BLOCK_SIZES[options->block_number - 1];
}

void settle_file_names(Selection* selection, char command) {
  char* names = selection->file_names;
  // A first name ending in "\" or ":" is the base directory.
  std::size_t first_len = std::strlen(names);
  // The base directory is taken out and the other names move to the front: "SRC\" and "*.C" leave
  // "*.C" as the first name. The move includes the empty name that ends the list, and the rest is
  // cleared of old text.
  if (first_len > 0 && (names[first_len - 1] == '\\' || names[first_len - 1] == ':')) {
    selection->base_dir = intern_string(names);
    std::size_t rest = first_len + 1;
    std::size_t total = rest;
    while (names[total] != 0) total += std::strlen(names + total) + 1;
    std::memmove(names, names + rest, total - rest + 1);
    std::memset(names + (total - rest + 1), 0, NAME_LIST_SIZE - (total - rest + 1));
  }
  // Tested after the base directory is removed, so "SRC\" alone selects "*.*" in that directory.
  if (names[0] == 0 && command_has(command, COMMAND_ALL_WITHOUT_NAMES)) {
    std::strcpy(names, "*.*");
    selection->names_defaulted = true;
  }
}

char upper_name_char(char c) {
  // The cast to an unsigned byte matters for Cyrillic letters, whose codes lie above 0x7F and
  // would be negative where char is signed.
  return static_cast<char>(dos::upper_case(dos::CODE_PAGE_866, static_cast<std::uint8_t>(c)));
}

void upper_name(char* text) {
  for (; *text; ++text) *text = upper_name_char(*text);
}

}  // namespace zok
