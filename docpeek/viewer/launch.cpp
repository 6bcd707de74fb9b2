/*
 * Turns start-up and host input into LaunchParams, and a file name into a full DOS path.
 * parse_tail copies the command tail, finds the name and decodes a launch block behind it;
 * encode_launch_block writes the same layout, so their offsets must change together. Later host
 * events go through take_host_event, which replaces the panel fields and the name. build_full_path
 * then resolves the chosen name against a drive and its current directory.
 */
#include "docpeek/viewer/launch.h"

#include <cstring>

#include "dos/codepage.h"
#include "docpeek/viewer/viewer_state.h"
#include "dos/file.h"

namespace docpeek {
namespace {

// One byte stays free for the NUL that ends the copied tail.
constexpr std::size_t TAIL_MAX = TAIL_BUFFER_SIZE - 1;
constexpr int MAX_COMPONENTS = 1024;

// Reads byte by byte, so the field may lie at any alignment: 1F 01 gives 0x011F.
std::uint16_t word_at(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void put_word(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Components of a path, kept as (start, length) into their source.
struct Components {
  // These point into the parsed strings, which must outlive the list.
  const char* start[MAX_COMPONENTS];
  std::size_t length[MAX_COMPONENTS];
  int count = 0;
};

// Appends the components of `text`, skipping "." and letting ".." remove
// the last one. False when there are too many.
bool add_components(const char* text, Components* parts) {
  const char* p = text;
  while (*p) {
    while (is_separator(*p)) ++p;
    if (!*p) break;
    const char* s = p;
    while (*p && !is_separator(*p)) ++p;
    std::size_t n = static_cast<std::size_t>(p - s);
    if (n == 1 && s[0] == '.') continue;
    if (n == 2 && s[0] == '.' && s[1] == '.') {
      // At the root there is nothing to remove, so an extra ".." is ignored.
      if (parts->count > 0) --parts->count;
      continue;
    }
    if (parts->count == MAX_COMPONENTS) return false;
    parts->start[parts->count] = s;
    parts->length[parts->count] = n;
    ++parts->count;
  }
  return true;
}

}  // namespace

void encode_launch_block(const LaunchBlock& block, std::uint8_t out[LAUNCH_BLOCK_SIZE]) {
  // Clearing first gives the unused byte 13 and the reserved bytes from 30 on their zeros.
  std::memset(out, 0, LAUNCH_BLOCK_SIZE);
  std::memcpy(out, LAUNCH_SIGNATURE, LAUNCH_SIGNATURE_SIZE);
  put_word(out + 6, block.version);
  put_word(out + 8, block.host_display_mode);
  out[10] = block.mouse_present;
  out[11] = block.swap_buttons;
  out[12] = block.mouse_counter;
  put_word(out + 14, block.panel);
  put_word(out + 16, block.panel_x);
  put_word(out + 18, block.panel_y);
  put_word(out + 20, block.panel_height);
  put_word(out + 22, block.active);
  put_word(out + 24, block.status);
  put_word(out + 26, static_cast<std::uint16_t>(block.callback));
  put_word(out + 28, static_cast<std::uint16_t>(block.callback >> 16));
}

void parse_tail(const std::uint8_t* tail, std::size_t len, bool mono_adapter, LaunchParams* params) {
  if (len > TAIL_MAX) len = TAIL_MAX;
  std::memset(params->tail, 0, sizeof params->tail);
  if (len > 0) std::memcpy(params->tail, tail, len);
  // Cleared before the early returns below, so a tail without an accepted block leaves panel mode
  // off.
  params->block_present = false;
  params->panel = false;
  const char* name = params->tail;
  while (*name == ' ') ++name;
  params->file_name = name;
  // The block counts only where the tail really holds it: bytes past the
  // tail's length are never taken for one.
  std::size_t after = static_cast<std::size_t>(name - params->tail) + std::strlen(name) + 1;
  // For a blank, "A.TXT" and its NUL, the block starts at 7 and the tail must hold at least 37
  // bytes. With the 127-byte limit, a block can start at 97 at the latest.
  if (after + LAUNCH_BLOCK_USED > (len < DOS_TAIL_MAX ? len : DOS_TAIL_MAX)) return;
  const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(params->tail) + after;
  if (std::memcmp(b, LAUNCH_SIGNATURE, LAUNCH_SIGNATURE_SIZE) != 0) return;
  if (word_at(b + 6) != LAUNCH_VERSION) return;
  params->block_present = true;
  int host_mode = word_at(b + 8);
  // The host counts 0 black and white, 1 colour; the viewer puts monochrome at 0, so the host's
  // values move up by one unless the adapter is monochrome.
  params->display_mode = mono_adapter ? host_mode : host_mode + 1;
  params->mouse_present = b[10] != 0;
  params->swap_buttons = b[11] != 0;
  params->mouse_counter = b[12];
  params->panel = word_at(b + 14) != 0;
  params->panel_x = word_at(b + 16);
  params->panel_y = word_at(b + 18);
  params->panel_height = word_at(b + 20);
  params->active = word_at(b + 22) != 0;
  params->status = word_at(b + 24) != 0;
  params->callback = static_cast<std::uint32_t>(word_at(b + 26)) |
                     static_cast<std::uint32_t>(word_at(b + 28)) << 16;
}

void take_host_event(const HostEvent& event, LaunchParams* params) {
  params->panel_x = event.panel_x;
  params->panel_y = event.panel_y;
  params->panel_height = event.panel_height;
  params->active = event.active != 0;
  params->status = event.status != 0;
  std::memcpy(params->new_name, event.new_name, NEW_NAME_SIZE);
  // A 12-character name fills the field without a NUL, so the extra byte ends it.
  params->new_name[NEW_NAME_SIZE] = '\0';
  // Points into this same LaunchParams; a copy of the struct would still refer to the original's
  // buffer.
  params->file_name = params->new_name;
}

dos::Error build_full_path(const char* name, char* out, std::size_t size) {
  std::uint8_t drive = dos::get_current_drive();
  const char* rest = name;
  if (name[0] != '\0' && name[1] == ':') {
    char letter = upper_ascii(name[0]);
    if (letter < 'A' || letter > 'Z') return dos::DOS_EBAD_DRIVE;
    drive = static_cast<std::uint8_t>(letter - 'A');
    rest = name + 2;
  }
  if (!dos::drive_exists(drive)) return dos::DOS_EBAD_DRIVE;
  Components parts;
  // Declared outside the block below because parts keeps pointers into it until the path is
  // written.
  char current[MAX_PATH_TEXT] = {};
  if (!is_separator(rest[0])) {
    // This call counts drives from 1 for A, while drive here counts from 0.
    dos::Error err = dos::get_current_directory(static_cast<std::uint8_t>(drive + 1), current, sizeof current);
    if (err != dos::DOS_OK) return err;
    if (!add_components(current, &parts)) return dos::DOS_EPATH_NOT_FOUND;
  }
  // Added to the same list, so ".." in the name can climb out of the current directory: DOCS\OLD
  // with ..\B leaves DOCS and B.
  if (!add_components(rest, &parts)) return dos::DOS_EPATH_NOT_FOUND;
  std::size_t n = 0;
  if (size < 4) return dos::DOS_EPATH_NOT_FOUND;
  out[n++] = static_cast<char>('A' + drive);
  out[n++] = ':';
  if (parts.count == 0) out[n++] = '\\';
  for (int i = 0; i < parts.count; ++i) {
    // Counts the backslash, the component and the final NUL: after "C:", an 8-character name needs
    // a size of at least 12.
    if (n + 1 + parts.length[i] + 1 > size) return dos::DOS_EPATH_NOT_FOUND;
    out[n++] = '\\';
    std::memcpy(out + n, parts.start[i], parts.length[i]);
    n += parts.length[i];
  }
  out[n] = '\0';
  // DOS names are upper case; the layer finds them in any case.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>(dos::upper_case(dos::CODE_PAGE_437, static_cast<std::uint8_t>(out[i])));
  return dos::DOS_OK;
}

}  // namespace docpeek
