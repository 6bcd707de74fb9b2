// The help text: stored compressed behind the executable's load image,
// decoded in blocks and printed page by page, in the run's language when
// the executable carries a text in it (zok/helptext/help_index.h).
#include <cstring>

#include "dos/file.h"
#include "zok/archive/block_stream.h"
#include "zok/commands.h"
#include "zok/driver.h"
#include "zok/helptext/help_index.h"
#include "zok/helptext/load_image.h"
#include "zok/language.h"
#include "zok/messages.h"
#include "zok/run_state.h"

namespace zok {
namespace {

constexpr std::uint32_t HELP_BLOCK = 998;  // decoded per read, into a 1000-byte buffer

// The offset from the image end of the help text in the run's language:
// 0 (the original) unless the index at the file's end names that
// language. Returns 1 when the file cannot be read.
int find_language_text(dos::Handle file, std::uint32_t image_end, std::uint32_t* offset_ret) {
  *offset_ret = 0;
  const char* language = help_language();
  if (std::strcmp(language, "ru") == 0) return 0;
  std::uint32_t size = 0;
  if (dos::seek_file(file, 0, dos::SEEK_FROM_END, &size) != dos::DOS_OK) return 1;
  if (size <= image_end) return 0;
  const std::uint32_t behind = size - image_end;
  const std::uint32_t tail_length = behind < HELP_INDEX_MAX_BYTES ? behind : HELP_INDEX_MAX_BYTES;
  std::uint8_t tail[HELP_INDEX_MAX_BYTES];
  std::uint32_t got = 0;
  if (dos::seek_file(file, static_cast<std::int64_t>(size - tail_length), dos::SEEK_FROM_START) !=
          dos::DOS_OK ||
      dos::read_file(file, tail, tail_length, &got) != dos::DOS_OK || got != tail_length)
    return 1;
  std::uint32_t offset = 0;
  // A language without a text of its own, or a damaged index: the original.
  if (find_help_text(tail, tail_length, behind, language, &offset) == HELP_INDEX_OK) *offset_ret = offset;
  return 0;
}

}  // namespace

void show_help() {
  std::uint8_t* buffer = nullptr;
  std::uint32_t room = 0;
  CodecStream* codec = open_decompressor(0, &buffer, &room);
  if (codec == nullptr) fail_memory();
  dos::Handle file = 0;
  if (dos::open_file(g_driver.program_path, dos::OPEN_READ, &file) != dos::DOS_OK) {
    close_codec(codec);
    fail_io();
  }
  std::uint8_t header[LOAD_IMAGE_HEADER_BYTES] = {};
  std::uint32_t got = 0;
  std::uint64_t image_end = 0;
  std::uint32_t text_offset = 0;
  if (dos::read_file(file, header, sizeof header, &got) != dos::DOS_OK ||
      find_load_image_end(header, got, &image_end) != LOAD_IMAGE_OK || image_end > 0xFFFFFFFFu ||
      find_language_text(file, static_cast<std::uint32_t>(image_end), &text_offset) != 0 ||
      dos::seek_file(file, static_cast<std::int64_t>(image_end) + text_offset, dos::SEEK_FROM_START) !=
          dos::DOS_OK) {
    (void)dos::close_file(file);
    close_codec(codec);
    fail_io();
  }

  show_message(MSG_TEXT, MSG_STATUS, "");
  g_driver.aborted = true;
  g_console.enter_takes_first = true;
  (void)count_lines(1);

  char text[HELP_BLOCK + 2];
  for (;;) {
    std::int32_t n = codec_read(file, codec, reinterpret_cast<std::uint8_t*>(text), HELP_BLOCK,
                                nullptr, nullptr, nullptr);
    if (n <= 0) break;
    text[n] = '\0';
    // Pieces run up to and including a line feed; a line cut by the end of
    // the block goes on with the first piece of the next one.
    char* piece = text;
    while (*piece != '\0') {
      char* lf = std::strchr(piece, '\n');
      char saved = 0;
      if (lf != nullptr) {
        saved = lf[1];
        lf[1] = '\0';
      }
      print_out("%s", piece);
      if (lf == nullptr) break;
      lf[1] = saved;
      piece = lf + 1;
      (void)count_lines(1);
    }
  }
  (void)dos::close_file(file);
  close_codec(codec);
  // On a screen the closing status blanks a whole line; redirected, the text
  // already ends with its line feed and nothing may follow it.
  g_console.line_open = g_console.screen;
  g_console.last_length = 79;
  finish_run();
}

}  // namespace zok
