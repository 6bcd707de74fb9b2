// Compresses arbitrary bytes with a method chosen by the first byte and
// irregular input pieces, then decompresses: the result must equal the
// input. A second pass with an output limit checks that the limited output
// decodes to exactly the input it claims to represent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zok/codec/codec_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a stream to its end; returns false when the stream failed.
bool pump(zok::CodecStream* s, const Bytes& input, std::size_t piece, Bytes* out,
          std::uint32_t* represented, std::uint32_t limit) {
  std::uint8_t* buffer = s->buffer;
  std::uint32_t count = s->count;
  std::size_t at = 0;
  std::uint16_t state = s->state;
  while (state == zok::CODEC_NEED_INPUT || state == zok::CODEC_OUTPUT_READY) {
    std::uint32_t given = 0;
    if (state == zok::CODEC_NEED_INPUT) {
      std::size_t n = input.size() - at;
      if (n > count) n = count;
      if (n > piece) n = piece;
      if (n > 0) std::memcpy(buffer, input.data() + at, n);
      at += n;
      given = static_cast<std::uint32_t>(n);
      piece = piece * 3 % 997 + 1;
    } else {
      out->insert(out->end(), buffer, buffer + count);
      if (out->size() >= limit) {
        *represented = s->input_total;
        return true;
      }
    }
    state = zok::codec_step(s, &buffer, &count, given);
  }
  *represented = s->input_total;
  return state == zok::CODEC_FINISHED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  int method = data[0] % 5 - 1;
  std::size_t piece = data[1] + 1u;
  // Stretch small inputs so that windows slide: repeat with a twist.
  Bytes input(data + 2, data + size);
  if ((data[0] & 0xC0) == 0x40 && size > 8) {
    // A long input steered by the data: literal stretches and copies from
    // far back (up to the window's reach), so that windows slide and far
    // matches meet the window edges.
    Bytes big;
    std::size_t at = 2;
    std::uint32_t noise = 0x12345678u;
    while (big.size() < 90000) {
      std::uint8_t op = data[at];
      at = at + 1 < size ? at + 1 : 2;
      if ((op & 3) == 0 && big.size() > 33000) {
        std::size_t dist = 32000 + static_cast<std::size_t>(op) * 3 + (data[at] & 0x7F);
        std::size_t n = 3 + (op >> 3);
        for (std::size_t i = 0; i < n; ++i) big.push_back(big[big.size() - dist]);
      } else if ((op & 3) == 1 && big.size() > 300) {
        std::size_t dist = 1 + data[at];
        std::size_t n = 3 + (op >> 2);
        for (std::size_t i = 0; i < n; ++i) big.push_back(big[big.size() - dist]);
      } else {
        for (int i = 0; i < (op >> 2) + 1; ++i) {
          noise = noise * 1103515245u + 12345u;
          big.push_back(static_cast<std::uint8_t>(noise >> 24));
        }
      }
    }
    input.swap(big);
  } else if (data[0] & 0x80) {
    Bytes more;
    for (int r = 0; r < 40 && !input.empty(); ++r)
      for (std::uint8_t b : input) more.push_back(static_cast<std::uint8_t>(b + r));
    input.swap(more);
  }

  std::uint32_t no_limit = 0xFFFFFFFFu;
  zok::CodecStream* c = zok::open_compressor(method, nullptr, nullptr, &no_limit);
  if (c == nullptr) std::abort();
  Bytes packed;
  std::uint32_t rep = 0;
  if (!pump(c, input, piece, &packed, &rep, 0xFFFFFFFFu)) std::abort();
  zok::close_codec(c);
  if (rep != input.size()) std::abort();

  zok::CodecStream* d = zok::open_decompressor(method < 0 ? -1 : 0, nullptr, nullptr);
  if (d == nullptr) std::abort();
  Bytes back;
  if (!pump(d, packed, piece, &back, &rep, 0xFFFFFFFFu)) std::abort();
  zok::close_codec(d);
  if (back != input) std::abort();

  if (method >= 0 && packed.size() > 20) {
    std::uint32_t limit = static_cast<std::uint32_t>(packed.size() / 2);
    zok::CodecStream* l = zok::open_compressor(method, nullptr, nullptr, &limit);
    Bytes cut;
    std::uint32_t covered = 0;
    (void)pump(l, input, piece, &cut, &covered, limit);
    zok::close_codec(l);
    zok::CodecStream* e = zok::open_decompressor(0, nullptr, nullptr);
    Bytes part;
    (void)pump(e, cut, piece, &part, &rep, 0xFFFFFFFFu);
    zok::close_codec(e);
    if (part.size() < covered) std::abort();
    if (covered > 0 && std::memcmp(part.data(), input.data(), covered) != 0) std::abort();
  }
  return 0;
}
