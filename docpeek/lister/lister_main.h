// The program's entry: the archive lister in front of the document viewer.
//
// When the command tail names a ZIP, ICE, LZH, ARC or ARJ file that reads
// as such an archive, or any file that passes the header check of the
// archiver's own archives, the lister shows its directory on a full screen of
// its own until the user quits, and the run ends there. In every other case
// it hands the untouched tail to the viewer's entry, having drawn and
// changed nothing, so the viewer runs exactly as if started directly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "docpeek/lister/archive_reader.h"
#include "docpeek/lister/listing_text.h"
#include "docpeek/viewer/viewer_main.h"

namespace docpeek {

// A program entry that takes the DOS command tail and returns the exit code.
using ProgramEntry = int (*)(const std::uint8_t* tail, std::size_t tail_len);

// Runs the program on the command tail (`tail_len` bytes as DOS hands
// them, possibly with a launch block after the name). Every file it does
// not list goes to `viewer` (the document viewer's entry; tests give one
// that records the hand-off). Returns the exit code: 0 after a listing,
// else the viewer's.
// What Enter on a member line hands to the member opener.
constexpr int MEMBER_PASSWORD_CAPACITY = 64;
struct MemberRequest {
  const char* archive;              // DOS path of the archive
  MemberRef ref;                    // the member of the selected line
  char name[NAME_WIDTH + 1];        // the line's name column, trailing blanks cut
  char method[9];                   // the line's method column, trailing blanks cut
  char password[MEMBER_PASSWORD_CAPACITY];  // kept from member to member of a run
  ProgramEntry viewer;
};

// Shows the requested member (its own boxes on the list screen, the
// viewer on a screen of its own). Returns true when the viewer ran, so
// the list screen must be set up and drawn again.
using MemberOpener = bool (*)(MemberRequest* request);

// `open_member` (nullptr: Enter does nothing) shows the member of the
// selected line on Enter (and a double click).
int run_lister(const std::uint8_t* tail, std::size_t tail_len, ProgramEntry viewer = run_viewer,
               MemberOpener open_member = nullptr);

// The banner line printed for an empty tail and at the end of a listing
// (CR LF ended).
extern const char LISTER_BANNER[];

}  // namespace docpeek
