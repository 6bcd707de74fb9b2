// Build step: compresses the help text and puts it behind the load image
// of the zok executable.
//
//   help_pack HELP.TXT EXECUTABLE [LANGUAGE HELP.TXT]...
//
// Each HELP.TXT is UTF-8 with LF line ends; it is stored as code page 866
// text, compressed as one stream. The first is the original; each further
// one is stored after it under its two-letter language code, with the
// index of zok/helptext/help_index.h at the end. The executable's load image ends, for an ELF
// file, with its section header table (the linker places it last), and for
// a DOS executable where the header's page counts say. Anything already
// behind the image (an earlier help text) is replaced, so the step can run
// again on the same file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/codepage.h"
#include "zok/codec/codec_stream.h"
#include "zok/helptext/help_index.h"
#include "zok/helptext/load_image.h"

namespace {

bool read_whole(const char* path, std::vector<std::uint8_t>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bool compress(const std::string& text, std::vector<std::uint8_t>* out) {
  std::uint32_t limit = zok::CODEC_NO_LIMIT;
  std::uint8_t* buffer = nullptr;
  std::uint32_t count = 0;
  zok::CodecStream* codec = zok::open_compressor(zok::CODEC_METHOD_0, &buffer, &count, &limit);
  if (codec == nullptr) return false;
  std::size_t fed = 0;
  std::uint16_t state = zok::CODEC_NEED_INPUT;
  while (state == zok::CODEC_NEED_INPUT || state == zok::CODEC_OUTPUT_READY) {
    std::uint32_t given = 0;
    if (state == zok::CODEC_NEED_INPUT) {
      std::size_t n = text.size() - fed;
      if (n > count) n = count;
      std::memcpy(buffer, text.data() + fed, n);
      fed += n;
      given = static_cast<std::uint32_t>(n);
    } else {
      out->insert(out->end(), buffer, buffer + count);
    }
    state = zok::codec_step(codec, &buffer, &count, given);
  }
  zok::close_codec(codec);
  return state == zok::CODEC_FINISHED && fed == text.size();
}

// Reads a UTF-8 help text and appends it, compressed, to `packed`.
bool pack_text(const char* path, std::vector<std::uint8_t>* packed, std::size_t* text_bytes) {
  std::vector<std::uint8_t> utf8;
  if (!read_whole(path, &utf8)) {
    std::perror(path);
    return false;
  }
  std::string text;
  if (!dos::utf8_to_code_page(dos::CODE_PAGE_866, reinterpret_cast<const char*>(utf8.data()),
                              utf8.size(), &text)) {
    std::fprintf(stderr, "%s: a character has no code page 866 form\n", path);
    return false;
  }
  if (!compress(text, packed)) {
    std::fprintf(stderr, "help_pack: compression of %s failed\n", path);
    return false;
  }
  *text_bytes += text.size();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1 || (argc - 3) / 2 > static_cast<int>(zok::HELP_INDEX_MAX_ENTRIES)) {
    std::fprintf(stderr, "usage: help_pack HELP.TXT EXECUTABLE [LANGUAGE HELP.TXT]...\n");
    return 2;
  }
  std::vector<std::uint8_t> packed;
  std::size_t text_bytes = 0;
  if (!pack_text(argv[1], &packed, &text_bytes)) return 1;
  std::vector<zok::HelpIndexEntry> entries;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strlen(argv[i]) != 2) {
      std::fprintf(stderr, "help_pack: a language is two letters, not \"%s\"\n", argv[i]);
      return 2;
    }
    entries.push_back({{argv[i][0], argv[i][1]}, static_cast<std::uint32_t>(packed.size())});
    if (!pack_text(argv[i + 1], &packed, &text_bytes)) return 1;
  }
  if (!entries.empty()) {
    std::uint8_t index[zok::HELP_INDEX_MAX_BYTES];
    std::size_t index_bytes = 0;
    if (zok::encode_help_index(entries.data(), entries.size(), index, &index_bytes) != 0) return 2;
    packed.insert(packed.end(), index, index + index_bytes);
  }
  std::vector<std::uint8_t> exe;
  if (!read_whole(argv[2], &exe)) {
    std::perror(argv[2]);
    return 1;
  }
  std::uint64_t image_end = 0;
  if (zok::find_load_image_end(exe.data(), exe.size(), &image_end) != 0 || image_end > exe.size()) {
    std::fprintf(stderr, "%s: not an executable whose load image can be found\n", argv[2]);
    return 1;
  }
  // Write the image and the help text anew; the file keeps its mode.
  std::FILE* f = std::fopen(argv[2], "wb");
  if (f == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  bool ok = std::fwrite(exe.data(), 1, image_end, f) == image_end &&
            std::fwrite(packed.data(), 1, packed.size(), f) == packed.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::perror(argv[2]);
    return 1;
  }
  std::printf("help_pack: %zu bytes of help in %zu bytes behind %s\n", text_bytes, packed.size(),
              argv[2]);
  return 0;
}
