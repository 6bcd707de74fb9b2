// Reading one member's data out of another archiver's archive (ZIP, LZH
// or ICE, ARC, ARJ), so the viewer can show it.
//
// ZIP members that are stored or deflated are read here, inflated by
// zlib and checked against their CRC-32; every other member goes to
// libarchive, which reads ZIP's other methods and LZH's; what neither
// reads is MEMBER_EUNSUPPORTED with the method's name. The member's own
// name is never used as a path: the caller says where the bytes go.
#pragma once
#include <cstdint>
#include <string>

#include "docpeek/lister/archive_reader.h"

namespace docpeek {

enum MemberResult : int {
  MEMBER_OK = 0,
  MEMBER_EIO = 1,           // reading the archive failed
  MEMBER_EWRITE = 2,        // the output refused the bytes
  MEMBER_EDAMAGED = 3,      // bad header, bad data or a wrong CRC
  MEMBER_EUNSUPPORTED = 4,  // no reader for this method (see method_ret)
  MEMBER_ENOT_FOUND = 5,    // the archive has no such member
  MEMBER_ETOO_LARGE = 6,    // the data grew past the caller's limit
};

// Receives the member's bytes in order; returns 0, or non-zero to stop.
struct MemberOutput {
  void* context;
  int (*write)(void* context, const std::uint8_t* bytes, std::uint32_t count);
};

// Writes the member's data to `output`, at most `limit` bytes. On
// MEMBER_EUNSUPPORTED *method_ret names the method ("Encrypted" for an
// enciphered ZIP member); otherwise it is left as it was.
[[nodiscard]] int extract_member(const ArchiveInput& input, const MemberRef& member,
                                 std::uint64_t limit, const MemberOutput& output,
                                 std::string* method_ret);

}  // namespace docpeek
