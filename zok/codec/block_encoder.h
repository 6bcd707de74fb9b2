// Block encoder: turns one gathered block of the compressor into bits.
//
// The compressor files tokens into a token buffer (per group of eight tokens
// one flag byte, bit i set = token i is a match; then a literal as one byte,
// a match as length - 3 and D as a little-endian 16-bit word) and counts
// their symbols. Closing a block builds the two Huffman codes from those
// counts, queues both code-length tables and every token, and packs the bits
// into the output buffer, handing output over to the compressor's output
// callback as the output limit and the output threshold require.
//
// The bit queue of the format's description (pairs packed once 100 or more
// are waiting) is realised as a 64-bit accumulator written straight into the
// output buffer plus a count of the pairs queued since the last packing: the
// packing points, and with them every hand-over decision, stay where the
// queue would put them.
#pragma once
#include <cstdint>
#include <cstring>

#include "zok/codec/stream_format.h"

namespace zok {

// Output side of a compressor: bit accumulator, output buffer, hand-over.
struct BitPacker {
  std::uint64_t acc;      // bits not yet stored, from bit 0 up
  unsigned nbits;         // valid bits in acc (< 32 between calls of put_bits)
  unsigned pairs;         // pairs queued since the last packing
  std::uint8_t* buf;      // output buffer start
  std::uint8_t* out;      // next byte to store
  OutputCallback output;
  void* context;
  const std::uint32_t* limit;  // reread at every packing
  std::uint32_t written;       // bytes handed over in this stream
  std::uint32_t represented;   // input bytes covered by the tokens coded so far
  std::uint32_t threshold;     // hand over full words once this many are stored
  bool stopped;                // the output callback asked to stop
};

// Queues one pair: the n low bits of v (v < 2^n, 1 <= n <= 16).
inline void put_bits(BitPacker& p, unsigned n, std::uint32_t v) {
  p.acc |= static_cast<std::uint64_t>(v) << p.nbits;
  p.nbits += n;
  ++p.pairs;
  if (p.nbits >= 32) {
    std::uint32_t word = static_cast<std::uint32_t>(p.acc);
    std::memcpy(p.out, &word, 4);  // little-endian host
    p.out += 4;
    p.acc >>= 32;
    p.nbits -= 32;
  }
}

// Packs the queue and applies the hand-over rule: with K the bytes of
// completely filled 16-bit words, written + K >= *limit hands over the whole
// buffer including the partly filled word; else K >= threshold hands over
// the K bytes. The partly filled word then moves to the buffer start.
// Returns true when the output callback asked to stop.
[[nodiscard]] bool pack_queue(BitPacker& p);

// Packs the queue and hands over all that is left, including the last
// partly filled word (1 byte for 1-8 bits, 2 for 9-15); the callback's
// answer is not looked at. Does nothing more once stopped.
void hand_over_rest(BitPacker& p);

// Room the token buffer needs: it closes at BLOCK_TOKEN_CLOSE bytes, one
// drain adds at most about 320 bytes, the marker 4.
constexpr unsigned BLOCK_TOKEN_CLOSE = 14960;
constexpr unsigned BLOCK_TOKEN_ROOM = 15360;

struct BlockEncoder {
  std::uint16_t freq_main[FORMAT_MAIN_SYMBOLS];  // counts of the current block
  std::uint16_t freq_len[FORMAT_LENGTH_SYMBOLS];
  std::uint8_t len_main[FORMAT_MAIN_SYMBOLS];
  std::uint8_t len_len[FORMAT_LENGTH_SYMBOLS];
  std::uint16_t code_main[FORMAT_MAIN_SYMBOLS];  // bit-reversed canonical codes
  std::uint16_t code_len[FORMAT_LENGTH_SYMBOLS];
  std::uint8_t* tokens;      // token buffer (BLOCK_TOKEN_ROOM bytes)
  std::uint8_t* tok_next;    // next free byte
  std::uint8_t* flag_byte;   // flag byte of the current group of eight
  unsigned tok_count;        // tokens in the buffer
  bool first_block;
  BitPacker packer;
};

// Prepares an encoder whose token buffer is `tokens`; the packer's fields are
// the caller's to set.
void init_block_encoder(BlockEncoder& e, std::uint8_t* tokens);

inline unsigned token_bytes(const BlockEncoder& e) {
  return static_cast<unsigned>(e.tok_next - e.tokens);
}

// A match of `length` (3-256) with distance value d (0-32766; 32767 is the
// end-of-block marker).
inline void add_match(BlockEncoder& e, unsigned length, unsigned d) {
  if ((e.tok_count & 7) == 0) {
    e.flag_byte = e.tok_next++;
    *e.flag_byte = 0;
  }
  *e.flag_byte |= static_cast<std::uint8_t>(1u << (e.tok_count & 7));
  e.tok_next[0] = static_cast<std::uint8_t>(length - 3);
  e.tok_next[1] = static_cast<std::uint8_t>(d);
  e.tok_next[2] = static_cast<std::uint8_t>(d >> 8);
  e.tok_next += 3;
  ++e.tok_count;
  ++e.freq_main[256 + distance_class(d)];
  ++e.freq_len[length - 3];
}

// The compressor's loops file tokens through a cursor held in local
// variables (stores of token bytes could alias the encoder's fields), and
// hand it back with store_cursor before the encoder runs.
struct TokenCursor {
  std::uint8_t* next;
  std::uint8_t* flag;
  unsigned count;
};

inline TokenCursor cursor_of(const BlockEncoder& e) {
  return TokenCursor{e.tok_next, e.flag_byte, e.tok_count};
}

inline void store_cursor(BlockEncoder& e, const TokenCursor& k) {
  e.tok_next = k.next;
  e.flag_byte = k.flag;
  e.tok_count = k.count;
}

inline void file_literal(TokenCursor& k, std::uint16_t* freq_main, unsigned byte) {
  if ((k.count & 7) == 0) {
    k.flag = k.next++;
    *k.flag = 0;
  }
  *k.next++ = static_cast<std::uint8_t>(byte);
  ++k.count;
  ++freq_main[byte];
}

inline void file_match(TokenCursor& k, std::uint16_t* freq_main, std::uint16_t* freq_len,
                       unsigned length, unsigned d) {
  if ((k.count & 7) == 0) {
    k.flag = k.next++;
    *k.flag = 0;
  }
  *k.flag = static_cast<std::uint8_t>(*k.flag | (1u << (k.count & 7)));
  k.next[0] = static_cast<std::uint8_t>(length - 3);
  k.next[1] = static_cast<std::uint8_t>(d);
  k.next[2] = static_cast<std::uint8_t>(d >> 8);
  k.next += 3;
  ++k.count;
  ++freq_main[256 + distance_class(d)];
  ++freq_len[length - 3];
}

// Closes the block: queues the continuation bit (not for the first block),
// the end-of-block marker, both code-length tables and every token, packing
// and handing over output on the way; empties the token buffer and clears
// the counts. Returns true when the output callback asked to stop.
[[nodiscard]] bool close_block(BlockEncoder& e);

// Builds a length-limited (16) Huffman code for n symbols (n <= 272) from
// their frequencies: lengths[s] (0 = unused) and codes[s], the canonical code
// bit-reversed for the LSB-first packer. Ties are broken as the format's
// writer and reader agree (see block_encoder.cpp).
void build_code(unsigned n, const std::uint16_t* freq, std::uint8_t* lengths,
                std::uint16_t* codes);

// Queues one code-length table of n entries with its code-length code.
// Returns true when the output callback asked to stop.
[[nodiscard]] bool write_code_lengths(BitPacker& p, unsigned n, const std::uint8_t* lengths);

// Orders the n symbols by length descending, equal lengths by symbol
// ascending, length 0 last, into order[0..n-1] (a bucket sort over the 256
// byte values).
void sort_by_length(const std::uint8_t* lengths, unsigned n, std::uint16_t* order);

}  // namespace zok
