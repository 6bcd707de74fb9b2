// Format detection: which word processor wrote a document, and where its
// text begins and ends, from the first bytes of the file.
//
// Signatures are tested in a fixed order, first match wins:
//   size 0                      -> Text, 0 .. 0
//   FF 57                       -> WordPerfect5, LE32 at 4 .. size
//   1D, b[4] = 'P' or 'U'       -> WordStar, 128 .. size
//   31 BE                       -> Word, 128 .. LE32 at 14
//   01 FE                       -> Word, 256 .. LE32 at 38
//   7F 20                       -> WordStar2000, after the 7F 76 xx header .. size
//   size > 1024, b[1FF] = 0, b[200] = 2  -> Multimate, 1024 .. size
//   the first 2000 bytes are UTF-8 text  -> Text (decoded), 0 .. size
//   otherwise the statistical test over the first 2000 bytes, 0 .. size
// UTF-8 text: valid UTF-8 (pure ASCII included) whose only control bytes
// are TAB, LF, CR, FF and a Ctrl-Z as the file's last byte. Linux text
// would otherwise fall to the statistical test, which takes LF-only lines
// for WordPerfect 4.2; real WordPerfect codes are never valid UTF-8.
// Bytes past the end of a short file read as 0.
#pragma once
#include <cstdint>

#include "docpeek/viewer/viewer_state.h"

namespace docpeek {

constexpr std::uint32_t STATISTICS_SPAN = 2000;
constexpr std::uint32_t MULTIMATE_TEXT_START = 1024;

struct Detection {
  ViewerType type = VIEWER_TEXT;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  bool scan_wordstar2000 = false;  // text start still to be found by the header scan
  bool utf8 = false;               // Text by the UTF-8 rule: show it decoded
};

// Whether bytes[0 .. n) is UTF-8 text as above. `more` tells that the file
// goes on past the sample: a character cut by the sample's end then
// counts as whole, and a Ctrl-Z is allowed only as the last byte of a
// sample that is the whole file.
bool is_utf8_text(const std::uint8_t* bytes, std::uint32_t n, bool more);

// Decides by the table above from `avail` bytes of the file's start and
// its size. For WordStar2000 the text start is left to
// wordstar2000_text_start.
Detection detect_signature(const std::uint8_t* bytes, std::uint32_t avail, std::uint32_t size);

// The statistical test over bytes[0 .. n): Text, WordPerfect4 or WordStar.
ViewerType statistical_type(const std::uint8_t* bytes, std::uint32_t n);

// Scans the file from offset 0 for the pair 7F 76 and returns the offset
// after the byte that follows it; 0 when the file has no such pair.
// Leaves the reader anywhere.
std::uint32_t wordstar2000_text_start(DocReader* reader);

// Builds the Multimate block table from the file's first 1024 bytes (the
// count at 0x1FC, the list at 0x200, the links at 0x300). The walk stops
// at the table's capacity and when a chain of links meets a cycle.
// Returns the entry count.
int build_multimate_table(const std::uint8_t* bytes, std::uint32_t avail,
                          std::uint8_t table[MULTIMATE_TABLE_SIZE]);

// Runs detection on an open document whose window holds the file's start:
// sets type, text start and end, the detected copies, the Multimate table,
// block index 0, and positions the reader at the text start.
void detect_document(Document* doc);

}  // namespace docpeek
