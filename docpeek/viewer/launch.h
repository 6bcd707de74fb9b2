// The viewer's start-up input: the command tail, the host's LaunchBlock in
// it, the HostEvent record of panel mode, and the full path of the name.
//
// LaunchBlock, right after the NUL that ends the file name (little-endian):
//   0   6  "Kelto" and NUL (signature)
//   6   2  version, 0x011F
//   8   2  display mode as the host sees it (0 black and white, 1 colour)
//   10  1  mouse present          11  1  swap mouse buttons
//   12  1  mouse show counter     13  1  unused
//   14  2  panel flag (1 panel mode, 0 behave as stand-alone)
//   16  2  panel x                18  2  panel y
//   20  2  panel height           22  2  active flag
//   24  2  status flag            26  4  HostCallback (offset, segment)
//   30  14 reserved, ignored
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/error.h"

namespace docpeek {

constexpr char LAUNCH_SIGNATURE[] = "Kelto";
constexpr std::size_t LAUNCH_SIGNATURE_SIZE = 6;  // with its NUL
constexpr std::uint16_t LAUNCH_VERSION = 0x011F;
constexpr std::size_t LAUNCH_BLOCK_SIZE = 44;
// The fields up to the callback; the reserved rest may be cut off.
constexpr std::size_t LAUNCH_BLOCK_USED = 30;
// The whole tail is kept, so that a long path arrives whole; a launch block
// counts only inside the 127 bytes DOS keeps.
constexpr std::size_t TAIL_BUFFER_SIZE = 4096 + 128;
constexpr std::size_t DOS_TAIL_MAX = 127;
constexpr std::size_t NEW_NAME_SIZE = 12;

// A launch block's fields, decoded.
struct LaunchBlock {
  std::uint16_t version = LAUNCH_VERSION;
  std::uint16_t host_display_mode = 1;
  std::uint8_t mouse_present = 0;
  std::uint8_t swap_buttons = 0;
  std::uint8_t mouse_counter = 0;
  std::uint16_t panel = 0;
  std::uint16_t panel_x = 0;
  std::uint16_t panel_y = 0;
  std::uint16_t panel_height = 0;
  std::uint16_t active = 0;
  std::uint16_t status = 0;
  std::uint32_t callback = 0;  // far pointer, segment in the high word
};

// Writes a block in its wire form (LAUNCH_BLOCK_SIZE bytes, signature
// included, reserved bytes zero). Used by hosts and their stand-ins.
void encode_launch_block(const LaunchBlock& block, std::uint8_t out[LAUNCH_BLOCK_SIZE]);

// The event record the host's callback fills (32 bytes).
struct HostEvent {
  std::uint16_t unused0;
  std::uint16_t panel_x;
  std::uint16_t panel_y;
  std::uint16_t panel_height;
  std::uint16_t active;
  std::uint16_t status;
  std::uint32_t unused12;
  char new_name[NEW_NAME_SIZE];  // 8.3 name, NUL-padded
  std::uint32_t unused28;
};
static_assert(sizeof(HostEvent) == 32, "HostEvent is the host's 32-byte record");

// Event kinds the callback returns.
enum HostEventKind : std::uint16_t {
  EVENT_NONE = 0,
  EVENT_KEY = 1,
  EVENT_QUIT = 2,
  EVENT_MOUSE = 3,
  EVENT_NEW_FILE = 4,
  EVENT_REDRAW = 5,
  EVENT_ACTIVE = 6,
  EVENT_INACTIVE = 7,
};

// What the viewer answers for an event.
constexpr std::uint16_t RESULT_NOT_HANDLED = 0;
constexpr std::uint16_t RESULT_HANDLED = 1;
constexpr std::uint16_t RESULT_UNZOOMED = 3;

// The launch parameters: from the command tail, updated by host events.
struct LaunchParams {
  char tail[TAIL_BUFFER_SIZE] = {};  // the tail as DOS keeps it, NUL-ended
  const char* file_name = "";        // into tail, or new_name after a new-file event
  bool block_present = false;
  int display_mode = 2;              // 0 monochrome, 1 black and white, 2 colour
  bool panel = false;
  int panel_x = 0, panel_y = 0, panel_height = 0;
  bool active = true;
  bool status = false;
  std::uint32_t callback = 0;
  bool mouse_present = false;
  bool swap_buttons = false;
  int mouse_counter = 0;
  char new_name[NEW_NAME_SIZE + 1] = {};
};

// Copies the tail (at most TAIL_BUFFER_SIZE - 1 bytes) and reads the name
// after its leading blanks up to the first NUL, then the LaunchBlock after
// that NUL when the tail's first 127 bytes hold its used fields and its
// signature and version match. Without
// an accepted block only the name is set (the display mode is the caller's
// to find). With a block the display mode is the host's value, plus 1
// unless `mono_adapter`.
void parse_tail(const std::uint8_t* tail, std::size_t len, bool mono_adapter, LaunchParams* params);

// Takes a filled HostEvent into the parameters: the panel fields and the
// new name, which becomes the file name.
void take_host_event(const HostEvent& event, LaunchParams* params);

// The full DOS path of a name: drive-rooted names ("\X", "D:\X") keep
// their components, others get the drive (or the current one) and its
// current directory in front; "." is dropped and ".." removes the
// directory before it; the result is upper-cased as DOS does (ASCII and
// the accented pairs of code page 437). DOS_EBAD_DRIVE for a drive that does not exist;
// DOS_EPATH_NOT_FOUND when the result does not fit in `size`.
[[nodiscard]] dos::Error build_full_path(const char* name, char* out, std::size_t size);

}  // namespace docpeek
