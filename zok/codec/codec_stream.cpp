#include "zok/codec/codec_stream.h"

namespace zok {

CodecStream* open_compressor(int method, std::uint8_t** buffer_ret, std::uint32_t* count_ret,
                             const std::uint32_t* limit) {
  return nullptr;
}

CodecStream* open_decompressor(int method, std::uint8_t** buffer_ret, std::uint32_t* count_ret) {
  return nullptr;
}

std::uint16_t codec_step(CodecStream* stream, std::uint8_t** buffer_ret, std::uint32_t* count_ret,
                         std::uint32_t given) {
  return CODEC_FAILED;
}

void close_codec(CodecStream* stream) {}

}  // namespace zok
