/*
 * Shows an archive member by extracting it to a temporary file and running the viewer on it.
 * view_member settles the questions first (a large size, a missing password), then extract_to_temp
 * creates the file and picks the reader by archive kind. Result codes come back to view_member,
 * which turns a failure into a message box. Extraction ends before the video is closed, since
 * those boxes write straight into video memory. The temporary folder is removed after the viewer
 * returns, or at once when extraction fails.
 */
#include "docpeek/members/member_view.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "docpeek/lister/archive_file.h"
#include "docpeek/members/member_extract.h"
#include "dos/file.h"
#include "dos/screen/keyboard.h"
#include "dos/screen/mouse.h"
#include "dos/screen/video.h"
#include "dos/temp_folder.h"
#include "zok/archive/catalog.h"
#include "zok/archive/reader.h"

namespace docpeek {

namespace {

constexpr std::uint8_t BOX_ATTRIBUTE = 0x4F;  // white on red, as the toolkit's error boxes
constexpr int BOX_TEXT_MAX = 70;

// A framed box of text lines in the middle of the screen, the cells under
// it kept to be put back.
struct MemberBox {
  int left, top, width, height;
  std::vector<std::uint16_t> saved;
};

int screen_rows() { return dos::video_rows(); }

// A text cell holds its colour in the high byte and the character in the low one: 'A' (0x41)
// becomes 0x4F41.
void put(int column, int row, std::uint8_t ch) {
  dos::video_memory()[row * dos::VIDEO_COLUMNS + column] = static_cast<std::uint16_t>(BOX_ATTRIBUTE << 8 | ch);
}

void open_member_box(MemberBox* box, const std::vector<std::string>& lines) {
  int width = 0;
  for (const std::string& l : lines) width = std::max(width, static_cast<int>(l.size()));
  // The 4 extra columns are a frame cell and a blank on either side. A longest line of 90
  // characters is held to 70, giving a box 74 wide.
  width = std::min(width, BOX_TEXT_MAX) + 4;
  box->width = width;
  box->height = static_cast<int>(lines.size()) + 2;
  box->left = (dos::VIDEO_COLUMNS - width) / 2;
  box->top = (screen_rows() - box->height) / 2;
  // The pointer is hidden before the cells are saved and stays hidden until close_member_box, so
  // the two calls must be paired.
  dos::mouse_hide();
  box->saved.clear();
  for (int r = 0; r < box->height; ++r)
    for (int c = 0; c < width; ++c)
      box->saved.push_back(dos::video_memory()[(box->top + r) * dos::VIDEO_COLUMNS + box->left + c]);
  for (int r = 0; r < box->height; ++r) {
    for (int c = 0; c < width; ++c) {
      const bool top = r == 0, bottom = r == box->height - 1, side = c == 0 || c == width - 1;
      // The codes are the double-line frame characters of the PC character set: four corners, 0xCD
      // across and 0xBA down.
      std::uint8_t ch = ' ';
      if (top || bottom) ch = side ? (top ? (c == 0 ? 0xC9 : 0xBB) : (c == 0 ? 0xC8 : 0xBC)) : 0xCD;
      else if (side) ch = 0xBA;
      put(box->left + c, box->top + r, ch);
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // Longer lines lose their end here, so the text can't run over the frame.
    const int n = std::min(static_cast<int>(l.size()), width - 4);
    const int start = box->left + (width - n) / 2;
    for (int k = 0; k < n; ++k) put(start + k, box->top + 1 + static_cast<int>(i), static_cast<std::uint8_t>(l[k]));
  }
  dos::video_update();
}

void close_member_box(MemberBox* box) {
  // Cells go back in the order open_member_box saved them, row by row, so one running index is
  // enough.
  std::size_t k = 0;
  for (int r = 0; r < box->height; ++r)
    for (int c = 0; c < box->width; ++c)
      dos::video_memory()[(box->top + r) * dos::VIDEO_COLUMNS + box->left + c] = box->saved[k++];
  dos::video_update();
  dos::mouse_show();
}

// Keys typed before the box are dropped unless `typed_ahead` (a field
// being typed into keeps them).
std::uint16_t wait_key(bool typed_ahead = false) {
  if (!typed_ahead) dos::bios_flush_keys();
  while (!dos::bios_key_available()) (void)dos::wait_for_input(-1);
  return dos::bios_read_key();
}

// A message and "Press any key"; the key is taken.
void tell(const std::string& text) {
  MemberBox box;
  open_member_box(&box, {text, "", "Press any key"});
  (void)wait_key();
  close_member_box(&box);
}

// Y or Enter agree; anything else does not.
bool ask(const std::string& text) {
  MemberBox box;
  open_member_box(&box, {text, "", "Extract it?  Y/N"});
  // The low byte of a BIOS key is its character, which is 13 for Enter. Function and arrow keys
  // have no letter there and count as a no.
  const std::uint8_t c = static_cast<std::uint8_t>(wait_key() & 0xFF);
  close_member_box(&box);
  return c == 'y' || c == 'Y' || c == 13;
}

// The password, shown as stars; Enter takes it, Esc gives up (false).
bool ask_password(char* out, std::size_t capacity) {
  std::string typed;
  // The box is closed and drawn afresh for each key. Only the first wait drops earlier keys; later
  // ones keep them, or fast typing would be lost between two drawings.
  for (bool first = true;; first = false) {
    MemberBox box;
    std::string field(typed.size(), '*');
    // Pads the stars to a fixed 32 columns: 3 characters typed show as 3 stars and 29 underscores.
    field.resize(32, '_');
    open_member_box(&box, {"The archive is enciphered. Password:", field, "Enter: take it   Esc: cancel"});
    const std::uint16_t key = wait_key(!first);
    close_member_box(&box);
    const std::uint8_t c = static_cast<std::uint8_t>(key & 0xFF);
    if (c == 27) return false;
    if (c == 13) break;
    if (c == 8) {
      if (!typed.empty()) typed.pop_back();
    } else if (c >= 32 && typed.size() + 1 < capacity && typed.size() < 32) {
      typed.push_back(static_cast<char>(c));
    }
  }
  // The extra byte copies the closing zero. Enter on an empty field gives an empty password and
  // still returns true.
  std::memcpy(out, typed.c_str(), typed.size() + 1);
  std::memset(typed.data(), 0, typed.size());
  return true;
}

struct FileOutput {
  dos::Handle handle;
};

// The write callback for extract_member. A short write counts as failure too, as on a full disk,
// and the non-zero return comes back as MEMBER_EWRITE.
int write_output(void* context, const std::uint8_t* bytes, std::uint32_t count) {
  const FileOutput* out = static_cast<const FileOutput*>(context);
  std::uint32_t written = 0;
  if (dos::write_file(out->handle, bytes, count, &written) != dos::DOS_OK || written != count) return 1;
  return 0;
}

// Maps the container library's codes to this program's, so view_member needs one switch for both
// readers. Codes not listed become MEMBER_EDAMAGED.
int zok_result(int r) {
  switch (r) {
    case zok::ARCHIVE_OK: return MEMBER_OK;
    case zok::ARCHIVE_NEED_PASSWORD:
    case zok::ARCHIVE_BAD_PASSWORD: return MEMBER_EPASSWORD;
    case zok::ARCHIVE_OUTPUT_FAILED: return MEMBER_EWRITE;
    case zok::ARCHIVE_BAD_INDEX: return MEMBER_ENOT_FOUND;
    case zok::ARCHIVE_IO_ERROR:
    case zok::ARCHIVE_MISSING:
    case zok::ARCHIVE_UNREADABLE: return MEMBER_EIO;
    default: return MEMBER_EDAMAGED;
  }
}

int extract_zok(const MemberRequest& request, dos::Handle handle) {
  zok::ArchiveFile a = {};
  int r = zok::read_archive(&a, request.archive);
  if (r != zok::ARCHIVE_OK) return zok_result(r);
  // The password is set before the member is read, and a refusal skips the read but still reaches
  // the close below.
  if (zok::archive_is_enciphered(&a)) r = zok::set_archive_password(&a, request.password);
  if (r == zok::ARCHIVE_OK) r = zok::read_member_to_file(&a, request.ref.ordinal, handle);
  zok::close_archive_file(&a);
  return zok_result(r);
}

int extract_other(const MemberRequest& request, dos::Handle handle, std::string* method_ret) {
  ArchiveFile file{};
  ArchiveInput input{};
  if (open_archive_file(request.archive, &file, &input) != 0) return MEMBER_EIO;
  FileOutput out{handle};
  // The limit is the larger of the listed size and 256 MB. A member listed at 1 MB may grow to 256
  // MB; one listed at 300 MB, already agreed to, stops at 300 MB.
  const std::uint64_t limit = request.ref.original > LARGE_MEMBER_BYTES ? request.ref.original : LARGE_MEMBER_BYTES;
  const int r = extract_member(input, request.ref, limit, MemberOutput{&out, write_output}, method_ret);
  close_archive_file(&file);
  return r;
}

// An archive that can't be read gives false, so no password is asked for and the extraction that
// follows reports the real trouble.
bool zok_enciphered(const char* archive) {
  zok::ArchiveFile a = {};
  if (zok::read_archive(&a, archive) != zok::ARCHIVE_OK) return false;
  const bool enciphered = zok::archive_is_enciphered(&a);
  zok::close_archive_file(&a);
  return enciphered;
}

}  // namespace

int extract_to_temp(const MemberRequest& request, std::string* dos_path_ret, std::string* method_ret) {
  std::string path;
  if (dos::temp_folder_file(request.name, &path) != dos::DOS_OK) return MEMBER_ENO_TEMP;
  dos::Handle handle = 0;
  if (dos::create_new_file(path.c_str(), 0, &handle) != dos::DOS_OK) {
    dos::remove_temp_folder();
    return MEMBER_ENO_TEMP;
  }
  int r = request.ref.kind == ARCHIVE_ZOK ? extract_zok(request, handle)
                                          : extract_other(request, handle, method_ret);
  // Closing can fail on its own, and then the file can't be relied on; an earlier error is kept,
  // as it says more. The handle is closed before the folder is removed.
  if (dos::close_file(handle) != dos::DOS_OK && r == MEMBER_OK) r = MEMBER_EWRITE;
  if (r == MEMBER_EUNSUPPORTED && method_ret->empty()) *method_ret = request.method;
  if (r != MEMBER_OK) {
    dos::remove_temp_folder();
    return r;
  }
  *dos_path_ret = path;
  return MEMBER_OK;
}

bool view_member(MemberRequest* request) {
  // Exactly 256 MB passes without a question. The size shown is rounded down to whole megabytes.
  if (request->ref.original > LARGE_MEMBER_BYTES &&
      !ask("This member holds " + std::to_string(request->ref.original / (1024 * 1024)) + " MB."))
    return false;
  // A password already in the request is used without asking, so the archive is opened for this
  // test only while the field is empty.
  if (request->ref.kind == ARCHIVE_ZOK && request->password[0] == '\0' && zok_enciphered(request->archive) &&
      !ask_password(request->password, sizeof request->password))
    return false;
  std::string path, method;
  const int r = extract_to_temp(*request, &path, &method);
  switch (r) {
    case MEMBER_OK: break;
    case MEMBER_EPASSWORD:
      // Emptying the field makes the next attempt ask again; otherwise the wrong password would be
      // reused.
      std::memset(request->password, 0, sizeof request->password);
      tell("Wrong password");
      return false;
    case MEMBER_EUNSUPPORTED: tell("Can't show this member: " + (method.empty() ? std::string("unknown method") : method)); return false;
    case MEMBER_EDAMAGED: tell("The member's data is damaged"); return false;
    case MEMBER_ETOO_LARGE: tell("The member grew past its listed size: stopped"); return false;
    case MEMBER_EWRITE:
    case MEMBER_ENO_TEMP: tell("No room for the member in the temporary folder"); return false;
    default: tell("Can't read the archive"); return false;
  }
  dos::mouse_hide();
  dos::video_close();
  // The viewer gets the path as counted bytes, with no closing zero.
  std::vector<std::uint8_t> tail(path.begin(), path.end());
  (void)request->viewer(tail.data(), tail.size());
  dos::remove_temp_folder();
  return true;
}

}  // namespace docpeek
