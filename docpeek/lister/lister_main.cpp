#include "docpeek/lister/lister_main.h"

#include <cstring>
#include <vector>

#include "docpeek/lister/archive_file.h"
#include "docpeek/lister/list_screen.h"
#include "docpeek/lister/listing_memory.h"
#include "docpeek/lister/lister_tail.h"
#include "docpeek/lister/zok_format.h"
#include "dos/console.h"
#include "dos/file.h"
#include "dos/interrupt.h"
#include "dos/memory.h"
#include "dos/screen/mouse.h"
#include "dos/screen/video.h"

namespace docpeek {

const char LISTER_BANNER[] = "docpeek archive lister: ZIP, ARC, LZH, ICE, ARJ and ZOK directories\r\n";

namespace {

// Disk errors while the archive is read make the DOS call fail instead of
// asking the user.
dos::CriticalAction fail_every_error(const dos::CriticalError&) { return dos::CRITICAL_FAIL; }

// Ctrl-Break does not end the listing: the run ends only with Quit, and
// with status 0 (DOS would end it at the next DOS call otherwise).
void continue_after_break() {}

void print_banner() { (void)dos::console_write(LISTER_BANNER); }

// The screen as the list needs it: rows from the adapter, cursor hidden.
struct ListerVideo {
  int last_row;
  std::uint16_t saved_cursor;
};

[[nodiscard]] dos::Error setup_lister_video(ListerVideo* video) {
  const dos::Error err = dos::video_open();
  if (err != 0) return err;
  // The host's mouse driver answers only after a reset (a DOS driver is
  // ready once loaded).
  (void)dos::mouse_reset();
  int column, row;
  dos::video_get_cursor(&column, &row, &video->saved_cursor);
  dos::video_set_cursor_shape(video->saved_cursor | dos::CURSOR_HIDDEN_BIT);
  const int rows = dos::video_ega_rows();
  video->last_row = rows > 0 ? rows - 1 : 24;
  if (video->last_row < dos::VIDEO_MIN_ROWS - 1) video->last_row = dos::VIDEO_MIN_ROWS - 1;
  if (video->last_row > dos::VIDEO_MAX_ROWS - 1) video->last_row = dos::VIDEO_MAX_ROWS - 1;
  return 0;
}

// Results of list_archive besides 0 (listed until quit).
constexpr int LIST_NOT_READ = -1;  // not an archive after all: the viewer shows it
constexpr int LIST_NO_SCREEN = 1;  // the screen said why; the viewer would fail alike

// A column of a listing line without its trailing blanks.
void line_field(const ListScreen& screen, int line, std::size_t column, std::size_t width, char* out) {
  const std::uint8_t* text = screen.text + static_cast<std::size_t>(line) * LINE_BYTES + column;
  std::size_t n = width;
  while (n > 0 && text[n - 1] == ' ') --n;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Enter: the member of the selected line through the opener; the list comes
// back at the same place and sort.
void open_selected_member(const ListerTail& tail, ListScreen& screen, const std::vector<MemberRef>& refs,
                        MemberRequest* request, MemberOpener open_member, ProgramEntry viewer,
                        ListerVideo* video) {
  const int line = selected_member_line(screen);
  if (line < 0 || open_member == nullptr) return;
  const std::uint32_t ordinal = screen.ordinals[line];
  if (ordinal >= refs.size()) return;
  request->archive = tail.name;
  request->ref = refs[ordinal];
  request->viewer = viewer;
  line_field(screen, line, COL_NAME, NAME_WIDTH, request->name);
  line_field(screen, line, COL_METHOD, 8, request->method);
  // A folder's own entry holds nothing to show.
  const std::size_t n = std::strlen(request->name);
  if (n > 0 && (request->name[n - 1] == '/' || request->name[n - 1] == '\\')) return;
  if (!open_member(request)) return;
  // The viewer ran on a screen of its own and put its handlers back.
  dos::set_critical_handler(fail_every_error);
  dos::set_break_handler(continue_after_break);
  dos::clear_break();
  const std::uint16_t first_cursor = video->saved_cursor;
  if (setup_lister_video(video) != 0) return;
  video->saved_cursor = first_cursor;
  lay_out_list_screen(screen, video->last_row);
}

int list_archive(const ListerTail& tail, ListingText& listing, ProgramEntry viewer,
                 MemberOpener open_member) {
  std::vector<MemberRef> refs;
  listing.refs = &refs;
  const int read = tail.kind == ARCHIVE_ZOK
                       ? read_zok_listing(tail.name, LISTING_NO_LIMIT, &listing)
                       : read_archive_listing(tail.name, tail.kind, LISTING_NO_LIMIT, &listing);
  listing.refs = nullptr;
  if (read != LISTING_OK) return LIST_NOT_READ;
  std::vector<std::uint32_t> ordinals(listing.entries);
  for (std::uint32_t i = 0; i < listing.entries; ++i) ordinals[i] = i;

  ListerVideo video{};
  if (setup_lister_video(&video) != 0) return LIST_NO_SCREEN;
  ScreenSave saved;
  ListScreen screen{};
  // Without colours the monochrome set marks the title and labels in
  // reverse video; in colour they would look like the text.
  const bool colour = !tail.monochrome && dos::display_kind() == dos::DISPLAY_COLOUR;
  init_list_screen(&screen, listing, tail.title, colour ? LISTER_COLOUR : LISTER_MONO, video.last_row);
  // The selection shows only where Enter opens members.
  if (open_member != nullptr) screen.ordinals = ordinals.data();
  dos::mouse_hide();
  if (tail.save_screen) save_screen(&saved);
  draw_title_line(screen);
  draw_list_window(screen);
  draw_key_bar(screen);
  MemberRequest request{};
  for (;;) {
    const int event = run_list_screen(screen);
    if (event == EVENT_QUIT) break;
    if (event == EVENT_ENTER)
      open_selected_member(tail, screen, refs, &request, open_member, viewer, &video);
  }
  std::memset(request.password, 0, sizeof request.password);
  dos::mouse_hide();
  if (tail.save_screen) restore_screen(saved);
  dos::video_set_cursor_shape(video.saved_cursor);
  dos::video_close();
  if (tail.save_screen) print_banner();
  return 0;
}

// A DOS name stands for a host file whose own name may be longer: an
// alias keeps only three characters of the last extension, so "x.zipx"
// reads as "X~....ZIP". The host name's real extension must name the kind
// too. A name the host cannot resolve is left to the open, which fails.
bool host_name_agrees(const ListerTail& tail) {
  static constexpr std::size_t HOST_PATH_MAX = 4096;
  char host[HOST_PATH_MAX];
  if (dos::host_path(tail.name, host, sizeof host) != dos::DOS_OK) return true;
  const char* last = std::strrchr(host, '/');
  last = last ? last + 1 : host;
  ArchiveKind kind = ARCHIVE_ZIP;
  return archive_kind_of_name(last, std::strlen(last), &kind) && kind == tail.kind;
}

}  // namespace

int run_lister(const std::uint8_t* tail, std::size_t tail_len, ProgramEntry viewer,
               MemberOpener open_member) {
  ListerTail parsed;
  int kind = parse_lister_tail(tail, tail_len, dos::get_current_drive(), &parsed);
  if (kind == TAIL_EMPTY) print_banner();
  // Any other name may still be one of the archiver's own: its header says.
  bool maybe_zok = false;
  if (kind == TAIL_HAND_OFF) {
    kind = parse_lister_tail_any(tail, tail_len, dos::get_current_drive(), &parsed);
    maybe_zok = kind == TAIL_ARCHIVE;
  }
  if (kind != TAIL_ARCHIVE) return viewer(tail, tail_len);

  const dos::CriticalHandler previous = dos::set_critical_handler(fail_every_error);
  const dos::BreakHandler previous_break = dos::set_break_handler(continue_after_break);
  int result = LIST_NOT_READ;
  ListingMemory memory;
  ListingText listing{};
  const bool readable = maybe_zok ? is_zok_archive(parsed.name) : host_name_agrees(parsed);
  if (readable && open_listing_memory(&memory, &listing) == dos::DOS_OK) {
    result = list_archive(parsed, listing, viewer, open_member);
    close_listing_memory(&memory);
  }
  // The viewer installs its own handlers; give it the machine as it was,
  // without a break left over from the listing.
  dos::set_critical_handler(previous);
  dos::clear_break();
  dos::set_break_handler(previous_break);
  if (result == LIST_NOT_READ) return viewer(tail, tail_len);
  return result;
}

}  // namespace docpeek
