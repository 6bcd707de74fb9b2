// Decompresses arbitrary bytes: the engine must end with 0 or 2, never read
// or write outside its buffers, and hand over a bounded amount of output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zok/codec/codec_stream.h"
#include "zok/codec/decompressor.h"

namespace {

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  std::size_t piece;
  std::size_t out;
};

std::int32_t give(void* context, std::uint8_t* buffer, std::uint32_t capacity) {
  Source* s = static_cast<Source*>(context);
  std::size_t n = s->size - s->at;
  if (n > capacity) n = capacity;
  if (n > s->piece) n = s->piece;
  std::memcpy(buffer, s->data + s->at, n);
  s->at += n;
  return static_cast<std::int32_t>(n);
}

int take(void* context, std::uint8_t* buffer, std::uint32_t count, std::uint32_t) {
  Source* s = static_cast<Source*>(context);
  volatile std::uint8_t sink = 0;
  for (std::uint32_t i = 0; i < count; i += 512) sink = sink ^ buffer[i];
  if (count > 0) sink = sink ^ buffer[count - 1];
  s->out += count;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // First byte: piece size of the input calls (1-256, or whole buffers).
  std::size_t piece = data[0] == 0 ? 8192 : data[0];
  Source s{data + 1, size - 1, 0, piece, 0};
  std::uint16_t r = zok::decompress_stream(give, take, &s);
  if (r != zok::CODEC_OK && r != zok::CODEC_BROKEN) std::abort();
  // Each input bit yields at most one item of at most 256 bytes.
  if (s.out > (size * 8 + 64) * 256) std::abort();

  // The same bytes through a CodecStream, taking output in place.
  std::uint8_t* buffer = nullptr;
  std::uint32_t count = 0;
  zok::CodecStream* cs = zok::open_decompressor(0, &buffer, &count);
  if (cs == nullptr) std::abort();
  std::size_t at = 1;
  std::uint16_t state = cs->state;
  std::size_t steps = 0;
  while (state == zok::CODEC_NEED_INPUT || state == zok::CODEC_OUTPUT_READY) {
    std::uint32_t given = 0;
    if (state == zok::CODEC_NEED_INPUT) {
      std::size_t n = size - at;
      if (n > count) n = count;
      if (n > piece) n = piece;
      std::memcpy(buffer, data + at, n);
      at += n;
      given = static_cast<std::uint32_t>(n);
    }
    state = zok::codec_step(cs, &buffer, &count, given);
    // Abandon some streams early to exercise close in every state.
    if (++steps == static_cast<std::size_t>(data[0] % 7) + 3 && (data[0] & 0x80)) break;
  }
  zok::close_codec(cs);
  return 0;
}
