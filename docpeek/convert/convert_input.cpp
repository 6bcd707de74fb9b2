/*
 * Gives the converter something it can open and seek in, and words for the errors met on the way.
 * A command-line name becomes a DOS path whose attributes have been read, while standard input is
 * copied block by block into a scratch file whose handle passes to the caller.
 */
#include "docpeek/convert/convert_input.h"

#include <cstdio>
#include <string>

#include "dos/codepage.h"

namespace docpeek {
namespace {

constexpr std::uint32_t SPOOL_BLOCK = 256 * 1024;

}  // namespace

dos::Error resolve_input_name(const char* host_name, char* dos_path, std::size_t size) {
  if (host_name[0] == '\0') return dos::DOS_ENOT_FOUND;
  if (dos::dos_path_for_host(host_name, dos_path, size) != dos::DOS_OK) {
    std::string text;
    const std::string host = host_name;
    // The extra 1 keeps room for the terminator, which std::string::copy does not write.
    if (!dos::utf8_to_code_page(dos::CODE_PAGE_437, host.data(), host.size(), &text) ||
        text.size() + 1 > size)
      return dos::DOS_ENOT_FOUND;
    text.copy(dos_path, text.size());
    dos_path[text.size()] = '\0';
  }
  std::uint8_t attributes = 0;
  // Reading the attributes also finds a missing entry here, before a reader is set up.
  dos::Error err = dos::get_attributes(dos_path, &attributes);
  if (err != dos::DOS_OK) return err;
  if (attributes & dos::ATTR_DIRECTORY) return INPUT_EIS_DIRECTORY;
  return dos::DOS_OK;
}

dos::Error spool_standard_input(dos::Handle* handle_ret) {
  dos::Handle handle = 0;
  dos::Error err = dos::create_scratch_file(&handle);
  if (err != dos::DOS_OK) return err;
  static std::uint8_t block[SPOOL_BLOCK];
  for (;;) {
    std::uint32_t got = 0;
    err = dos::read_file(dos::STDIN_HANDLE, block, SPOOL_BLOCK, &got);
    // Zero bytes without an error is the end of the input, and leaves err at DOS_OK for the test
    // after the loop.
    if (err != dos::DOS_OK || got == 0) break;
    std::uint32_t written = 0;
    err = dos::write_file(handle, block, got, &written);
    // A short write may come back without an error; it is taken as a full disk, or the lost bytes
    // would go unnoticed.
    if (err == dos::DOS_OK && written < got) err = dos::DOS_EDISK_FULL;
    if (err != dos::DOS_OK) break;
  }
  if (err != dos::DOS_OK) {
    (void)dos::close_file(handle);
    return err;
  }
  *handle_ret = handle;
  return dos::DOS_OK;
}

const char* input_error_text(dos::Error err) {
  switch (err) {
    case dos::DOS_ENOT_FOUND:
    case dos::DOS_EPATH_NOT_FOUND: return "No such file or directory";
    case dos::DOS_EACCESS: return "Permission denied";
    case dos::DOS_ETOO_MANY_OPEN: return "Too many open files";
    case dos::DOS_EBAD_DRIVE: return "No such drive";
    case dos::DOS_ENO_MEMORY: return "Out of memory";
    case dos::DOS_ESEEK: return "Seek error";
    case dos::DOS_EWRITE_FAULT: return "Write fault";
    case dos::DOS_EREAD_FAULT: return "Read fault";
    case dos::DOS_ENOT_READY: return "Drive not ready";
    case dos::DOS_EDISK_FULL: return "No space left on device";
    case dos::DOS_ECANNOT_MAKE: return "Cannot make the file";
    case INPUT_EIS_DIRECTORY: return "Is a directory";
    case INPUT_ETOO_LARGE: return "File too large (4 GiB or more)";
    default: break;
  }
  // Tested after the switch, so a code with its own text keeps it.
  if (err >= dos::DOS_CRITICAL_BASE) return "Critical disk error";
  // The buffer is static, so the returned text lasts only until the next unnamed error is put into
  // words.
  static char text[32];
  std::snprintf(text, sizeof text, "DOS error %u", static_cast<unsigned>(err));
  return text;
}

}  // namespace docpeek
