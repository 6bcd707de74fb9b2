// codec_tool: one raw compressed stream between standard input and output.
//   codec_tool c METHOD   compress with engine method 0-3 (or -1: stored)
//   codec_tool d          decompress; exit status 2 for a broken stream
//                         (after writing what was decoded)
// Exit status 1 for usage, memory or I/O errors. Used by bench/codec/run.sh
// to compare whole processes with other compressors.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zok/codec/codec_stream.h"

namespace {

constexpr int EXIT_USAGE = 1;
constexpr int EXIT_BROKEN = 2;

int usage() {
  std::fputs("usage: codec_tool c METHOD | codec_tool d\n", stderr);
  return EXIT_USAGE;
}

// Pumps stdin through the stream to stdout; returns the exit status.
int pump(zok::CodecStream* s) {
  std::uint8_t* buffer = s->buffer;
  std::uint32_t count = s->count;
  std::uint16_t state = s->state;
  int status = 0;
  while (state == zok::CODEC_NEED_INPUT || state == zok::CODEC_OUTPUT_READY) {
    std::uint32_t given = 0;
    if (state == zok::CODEC_NEED_INPUT) {
      given = static_cast<std::uint32_t>(std::fread(buffer, 1, count, stdin));
      if (given == 0 && std::ferror(stdin)) {
        status = EXIT_USAGE;
        break;
      }
    } else if (std::fwrite(buffer, 1, count, stdout) != count) {
      status = EXIT_USAGE;
      break;
    }
    state = zok::codec_step(s, &buffer, &count, given);
  }
  if (status == 0 && state == zok::CODEC_FAILED) status = EXIT_BROKEN;
  if (std::fflush(stdout) != 0) status = EXIT_USAGE;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The stream's own buffers are large (8-50 KB): read and write them
  // directly instead of copying through stdio's.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  zok::CodecStream* s = nullptr;
  static const std::uint32_t no_limit = zok::CODEC_NO_LIMIT;
  if (argc == 3 && std::strcmp(argv[1], "c") == 0) {
    char* end = nullptr;
    long method = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || method < -1 || method > 3) return usage();
    s = zok::open_compressor(static_cast<int>(method), nullptr, nullptr, &no_limit);
  } else if (argc == 2 && std::strcmp(argv[1], "d") == 0) {
    s = zok::open_decompressor(0, nullptr, nullptr);
  } else {
    return usage();
  }
  if (s == nullptr) {
    std::fputs("codec_tool: not enough memory\n", stderr);
    return EXIT_USAGE;
  }
  int status = pump(s);
  zok::close_codec(s);
  if (status == EXIT_BROKEN) std::fputs("codec_tool: broken stream\n", stderr);
  return status;
}
