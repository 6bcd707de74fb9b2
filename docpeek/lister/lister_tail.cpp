/*
 * Turns a command tail into a compacted name, an archive kind, a title line and launch flags. Both
 * public entries run the same parser and differ in how they treat a name without a known archive
 * extension: one hands it off, the other keeps it as ARCHIVE_ZOK. The parser fills the caller's
 * struct as it goes, so an early return leaves it partly written. No file is opened here; the
 * answer rests on the tail's bytes alone.
 */
#include "docpeek/lister/lister_tail.h"

#include <cstring>

#include "dos/codepage.h"

namespace docpeek {

namespace {

std::uint8_t upper_ascii(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 0x20) : c;
}

struct Extension {
  const char* text;
  ArchiveKind kind;
};
constexpr Extension EXTENSIONS[] = {
    {".ZIP", ARCHIVE_ZIP}, {".ICE", ARCHIVE_LZH}, {".LZH", ARCHIVE_LZH},
    {".ARC", ARCHIVE_ARC}, {".ARJ", ARCHIVE_ARJ},
};

}  // namespace

bool archive_kind_of_name(const char* name, std::size_t len, ArchiveKind* kind_ret) {
  if (len < 4) return false;
  const std::uint8_t* last4 = reinterpret_cast<const std::uint8_t*>(name + len - 4);
  if (last4[0] != '.') return false;
  for (const Extension& e : EXTENSIONS) {
    if (upper_ascii(last4[1]) == e.text[1] && upper_ascii(last4[2]) == e.text[2] &&
        upper_ascii(last4[3]) == e.text[3]) {
      *kind_ret = e.kind;
      return true;
    }
  }
  return false;
}

namespace {

int parse_tail(const std::uint8_t* tail, std::size_t len, std::uint8_t current_drive,
               bool any_name, ListerTail* out) {
  if (len == 0) return TAIL_EMPTY;

  // The name: everything up to the first zero byte, blanks dropped.
  std::size_t end = 0;
  while (end < len && tail[end] != 0) ++end;
  std::size_t n = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (tail[i] == ' ') continue;
    // Blanks are skipped before this test, so only kept characters count. The 128th one hands off,
    // which leaves index 127 free for the closing zero.
    if (n == LISTER_NAME_MAX) return TAIL_HAND_OFF;  // no DOS name is that long
    out->name[n++] = static_cast<char>(tail[i]);
  }
  out->name[n] = '\0';
  if (n == 0 || (n < 4 && !any_name)) return TAIL_HAND_OFF;

  if (!archive_kind_of_name(out->name, n, &out->kind)) {
    if (!any_name) return TAIL_HAND_OFF;
    out->kind = ARCHIVE_ZOK;
  }

  std::memset(out->title, ' ', TITLE_LENGTH);
  out->title[TITLE_LENGTH] = '\0';
  // A letter before a colon wins over the current drive: "b:x.zip" gives B, while "x.zip" with
  // current_drive 2 gives C.
  const std::uint8_t drive = n >= 2 && out->name[1] == ':'
                                 ? upper_ascii(static_cast<std::uint8_t>(out->name[0]))
                                 : static_cast<std::uint8_t>('A' + current_drive);
  out->title[TITLE_DRIVE] = static_cast<char>(drive);
  out->title[TITLE_DRIVE + 1] = ':';
  // Ends up just past the last separator: 5 for "C:\A\B.ZIP", 0 for a bare name. The title has
  // room for 16 characters of what follows.
  std::size_t part = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (out->name[i] == '\\' || out->name[i] == '/' || out->name[i] == ':') part = i + 1;
  }
  for (std::size_t i = part, t = TITLE_NAME; i < n && t < TITLE_LENGTH; ++i, ++t) {
    out->title[t] = static_cast<char>(
        dos::upper_case(dos::CODE_PAGE_437, static_cast<std::uint8_t>(out->name[i])));
  }

  // A launch block starts right after the name's zero byte; only bytes the
  // tail holds count.
  out->launch_block = false;
  out->save_screen = true;
  out->monochrome = false;
  const std::size_t block = end + 1;
  // Each field below has its own length test, so a block cut short counts as colour and as not in
  // a panel.
  if (end < len && block + 2 <= len && tail[block] == 'K' && tail[block + 1] == 'e') {
    out->launch_block = true;
    out->save_screen = false;
    if (block + LAUNCH_DISPLAY_MODE < len && tail[block + LAUNCH_DISPLAY_MODE] != 1) {
      out->monochrome = true;
    }
    if (block + LAUNCH_PANEL_FLAG < len && tail[block + LAUNCH_PANEL_FLAG] != 0) {
      return TAIL_HAND_OFF;  // in a panel the viewer shows even archives
    }
  }
  return TAIL_ARCHIVE;
}

}  // namespace

int parse_lister_tail(const std::uint8_t* tail, std::size_t len, std::uint8_t current_drive,
                      ListerTail* out) {
  return parse_tail(tail, len, current_drive, false, out);
}

int parse_lister_tail_any(const std::uint8_t* tail, std::size_t len, std::uint8_t current_drive,
                          ListerTail* out) {
  return parse_tail(tail, len, current_drive, true, out);
}

}  // namespace docpeek
