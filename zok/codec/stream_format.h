// Compressed stream format, shared by the compressor, the block encoder and
// the decompressor, and the callback types through which the engines see
// their input and output.
//
// Layout (bits packed from the least significant bit of each byte; fixed
// fields LSB first, Huffman codes first bit = most significant bit first):
//   1 bit    0 (a reader ignores its value)
//   block    main code-length table (272 entries), length table (254
//            entries), items up to the end-of-block marker
//   1 bit    0 = another block follows, 1 = end of stream
//   0-7 bits zero fill to the byte boundary
// A code-length table: 5-bit T19, the code-length code (3-bit lengths, a 7
// continued by ones up to a zero), 9-bit count T of trailing zero entries,
// then the leading entries as code-length symbols (0: one zero; 1 + 4 bits:
// 3-18 zeros; 2 + 9 bits: 20-531 zeros; 3-18: length symbol - 2).
// Items: literal (main 0-255); match (main 256 + distance class j, j - 1
// extra bits for j >= 2, then length symbol k: copy k + 3 bytes from D + 1
// back); end-of-block marker (main 271 with a 14-bit field of all ones).
// 256 zero bytes precede the first output byte of every stream.
#pragma once
#include <cstdint>

namespace zok {

constexpr unsigned FORMAT_MAIN_SYMBOLS = 272;    // 256 literals + 16 distance classes
constexpr unsigned FORMAT_LENGTH_SYMBOLS = 254;  // match lengths 3-256
constexpr unsigned FORMAT_CL_SYMBOLS = 19;       // code-length alphabet
constexpr unsigned FORMAT_MAX_CODE_BITS = 16;
constexpr unsigned FORMAT_MIN_MATCH = 3;
constexpr unsigned FORMAT_MAX_MATCH = 256;
constexpr unsigned FORMAT_PRESET = 256;          // zero bytes before the output
constexpr unsigned FORMAT_MAX_DISTANCE = 32766;  // largest D of a match
constexpr unsigned FORMAT_END_OF_BLOCK_D = 32767;
constexpr unsigned FORMAT_END_OF_BLOCK_SYMBOL = 271;
constexpr unsigned FORMAT_END_OF_BLOCK_FIELD = 0x3FFF;

// Distance class of D: its number of significant bits (0 for D = 0).
inline unsigned distance_class(unsigned d) {
  return d == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(d));
}

// Engine callbacks. `context` is the value given to the engine.
// Input: store up to `capacity` (>= 1) bytes into `buffer`, return their
// number; 0 or less ends the input (the engine does not call again).
using InputCallback = std::int32_t (*)(void* context, std::uint8_t* buffer,
                                       std::uint32_t capacity);
// Output: `count` bytes at `buffer`, valid only during the call; for the
// compressor `input_represented` is the number of input bytes that all output
// so far (this call included) encodes (the decompressor passes 0). Return 0
// to go on, 1 to stop the engine at once.
using OutputCallback = int (*)(void* context, std::uint8_t* buffer, std::uint32_t count,
                               std::uint32_t input_represented);

}  // namespace zok
