// The lister's reading of the command tail: is the named file one of the
// archive kinds it lists, under which title, and did a host start the
// program with a launch block after the name?
//
// The tail is taken as DOS hands it: the name (blanks inside it are
// dropped), optionally a zero byte and the host's launch block. The block
// is tested only on bytes the tail really holds, and its fields are read
// at their own offsets (blanks are removed from the name only, so a block
// field of value 32 is not shifted).
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/archive_reader.h"

namespace docpeek {

constexpr std::size_t LISTER_NAME_MAX = 127;  // longest name the buffer holds
constexpr std::size_t TITLE_LENGTH = 65;
constexpr std::size_t TITLE_DRIVE = 47;       // drive letter, then ":" at 48
constexpr std::size_t TITLE_NAME = 49;        // the file name part from here

// Launch block fields the lister reads (offsets from the block's start).
constexpr std::size_t LAUNCH_DISPLAY_MODE = 8;  // 1: colour
constexpr std::size_t LAUNCH_PANEL_FLAG = 14;   // non-zero: panel mode

enum TailResult : int {
  TAIL_ARCHIVE = 0,  // the name has an archive extension: try to list it
  TAIL_EMPTY = 1,    // no tail at all: banner, then the viewer
  TAIL_HAND_OFF = 2, // anything else: the viewer shows the file
};

struct ListerTail {
  char name[LISTER_NAME_MAX + 1];  // the name without blanks, zero-ended
  ArchiveKind kind;
  char title[TITLE_LENGTH + 1];    // blanks, drive, ":", name part; zero-ended
  bool launch_block;               // a host started the program
  bool save_screen;                // save and restore the screen, banner at exit
  bool monochrome;                 // the host's display is not colour
};

// Whether a name (`len` bytes) ends in ".ZIP", ".ICE", ".LZH", ".ARC" or
// ".ARJ" in any case; *kind_ret := the kind it names.
bool archive_kind_of_name(const char* name, std::size_t len, ArchiveKind* kind_ret);

// Reads `tail` (`len` bytes, the tail's length byte) with `current_drive`
// (0 = A:) for a name without a drive. Returns a TailResult; *out is
// complete only for TAIL_ARCHIVE.
[[nodiscard]] int parse_lister_tail(const std::uint8_t* tail, std::size_t len,
                                    std::uint8_t current_drive, ListerTail* out);

// The same for a name of any extension, kind ARCHIVE_ZOK: TAIL_ARCHIVE
// means only that the file may be one of the archiver's own (its header
// decides); a panel launch block or an over-long name still hand off.
[[nodiscard]] int parse_lister_tail_any(const std::uint8_t* tail, std::size_t len,
                                        std::uint8_t current_drive, ListerTail* out);

}  // namespace docpeek
