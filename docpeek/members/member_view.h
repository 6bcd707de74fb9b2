// Enter on a member in the list screen: the member is taken out of its
// archive into the private temporary folder (dos/temp_folder.h) under a
// name the folder chooses, shown by the viewer, and removed when the
// viewer returns. The archiver's own archives are read through its
// container library (asking for the password once per run when they are
// enciphered), the others through extract_member. Every problem is told
// in a box on the list screen, after which the list is as it was.
#pragma once
#include <cstdint>
#include <string>

#include "docpeek/lister/lister_main.h"

namespace docpeek {

// Members longer than this are extracted only after the user agrees.
constexpr std::uint64_t LARGE_MEMBER_BYTES = 256ull * 1024 * 1024;

// The MemberOpener of the docpeek program (see lister_main.h).
bool view_member(MemberRequest* request);

// Takes the member out into a new file of the temporary folder; on
// MEMBER_OK *dos_path_ret names it. `confirmed_large` lets a member over
// LARGE_MEMBER_BYTES through. On failure nothing is left in the folder
// and *method_ret names an unsupported method (the listed method when
// the reader names none). For the archiver's own
// archives a wrong or missing password is MEMBER_EPASSWORD.
constexpr int MEMBER_EPASSWORD = 20;
constexpr int MEMBER_ENO_TEMP = 21;
[[nodiscard]] int extract_to_temp(const MemberRequest& request, std::string* dos_path_ret,
                                  std::string* method_ret);

}  // namespace docpeek
