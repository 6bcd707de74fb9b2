// Reads arbitrary bytes through the member reader, as another program
// does: open, list every member, try a password, read every member. Only
// the container library is linked. A code outside the documented set, or
// shares that do not add up to their block, abort.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "dos/file.h"
#include "fuzz/scratch_drive.h"
#include "zok/archive/reader.h"

namespace {

std::string g_dir;

int take(void* context, const std::uint8_t*, std::uint32_t count) {
  *static_cast<std::uint64_t*>(context) += count;
  return 0;
}

bool member_code(int code) {
  switch (code) {
    case zok::ARCHIVE_OK:
    case zok::ARCHIVE_DAMAGED:
    case zok::ARCHIVE_BAD_SUM:
    case zok::ARCHIVE_NEED_PASSWORD:
    case zok::ARCHIVE_IO_ERROR:
    case zok::ARCHIVE_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz::scratch_drive("zokreaderfuzz", 'C');
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  {
    std::FILE* f = std::fopen((g_dir + "/in.zok").c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  zok::ArchiveFile archive = {};
  int opened = zok::read_archive(&archive, "C:\\IN.ZOK");
  if (opened != zok::ARCHIVE_OK) {
    if (opened != zok::ARCHIVE_NOT_ARCHIVE && opened != zok::ARCHIVE_DAMAGED &&
        opened != zok::ARCHIVE_NO_MEMORY) {
      std::abort();
    }
    if (archive.handle != 0) std::abort();
    return 0;
  }
  // The seed archives use "PW"; any other byte sequence is a wrong password.
  if (zok::archive_is_enciphered(&archive)) (void)zok::set_archive_password(&archive, "PW");
  std::map<std::uint32_t, std::uint64_t> shares, stored;
  for (std::uint32_t i = 0; i < zok::member_count(&archive); ++i) {
    zok::MemberInfo m = {};
    if (zok::member_info(&archive, i, &m) != zok::ARCHIVE_OK) std::abort();
    shares[m.block] += m.stored_share;
    stored[m.block] = m.block_stored;
    std::uint64_t delivered = 0;
    int code = zok::read_member(&archive, i, take, &delivered);
    if (!member_code(code)) std::abort();
    if (delivered > m.length) std::abort();
    if ((code == zok::ARCHIVE_OK || code == zok::ARCHIVE_BAD_SUM) && delivered != m.length) std::abort();
  }
  for (const auto& [block, total] : shares) {
    if (total != stored[block]) std::abort();
  }
  zok::close_archive_file(&archive);
  return 0;
}
