/*
 * Computes the archive's running byte sum and turns a password into the keystream that is XORed
 * over stored bytes. Both work on data cut into pieces: the sum is handed back in as the starting
 * value, and the cipher state is advanced in place. Deriving a state from a password runs the same
 * keystream over the password's own buffer, then folds that buffer into the three generator words.
 */
#include "zok/archive/cipher.h"

#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace zok {

namespace {

// One generator step: the 48-bit X:Y:Z times 65537 plus 1.
void step_generator(CipherState* s) {
  // Multiplying by 65537 adds the value to itself shifted up one word, so Y gains the old Z and X
  // the old Y, each with the carry from below. The old words must stay intact until all three sums
  // are made. For example 0:0:FFFF steps to 1:0:0.
  std::uint32_t z = static_cast<std::uint32_t>(s->z) + 1;
  std::uint32_t y = static_cast<std::uint32_t>(s->y) + s->z + (z >> 16);
  std::uint32_t x = static_cast<std::uint32_t>(s->x) + s->y + (y >> 16);
  s->z = static_cast<std::uint16_t>(z);
  s->y = static_cast<std::uint16_t>(y);
  s->x = static_cast<std::uint16_t>(x);
}

}  // namespace

std::uint16_t add_byte_sum(std::uint16_t sum, const std::uint8_t* bytes, std::size_t length) {
  // The sum is taken mod 65536, so wider partial sums may be added in any
  // order and cut down once at the end.
  std::uint64_t total = sum;
  std::size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Sum of absolute differences against zero adds each 8 bytes into a
  // 64-bit lane; two accumulators keep two loads in flight.
  const __m128i zero = _mm_setzero_si128();
  __m128i acc0 = zero;
  __m128i acc1 = zero;
  for (; i + 32 <= length; i += 32) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
    acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(a, zero));
    acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(b, zero));
  }
  if (i + 16 <= length) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(a, zero));
    i += 16;
  }
  acc0 = _mm_add_epi64(acc0, acc1);
  // Only the low lane can be moved out below, so the high lane is folded into it first.
  acc0 = _mm_add_epi64(acc0, _mm_unpackhi_epi64(acc0, acc0));
  total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc0));
#endif
  for (; i < length; ++i) total += bytes[i];
  return static_cast<std::uint16_t>(total);
}

std::uint16_t byte_sum(const std::uint8_t* bytes, std::size_t length) {
  return add_byte_sum(0, bytes, length);
}

void apply_keystream(CipherState* s, std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  // A piece that ended on an odd byte used just the low half of X; its high half goes to this byte
  // before the generator steps again.
  if (s->odd) {
    bytes[0] ^= static_cast<std::uint8_t>(s->x >> 8);
    ++bytes;
    --n;
  }
  s->odd = static_cast<std::uint8_t>(n & 1);
  while (n >= 2) {
    step_generator(s);
    bytes[0] ^= static_cast<std::uint8_t>(s->x);
    bytes[1] ^= static_cast<std::uint8_t>(s->x >> 8);
    bytes += 2;
    n -= 2;
  }
  if (n == 1) {
    step_generator(s);
    bytes[0] ^= static_cast<std::uint8_t>(s->x);
  }
}

void derive_cipher_state(const char* password, CipherState* state_ret) {
  std::uint8_t buffer[96] = {};
  std::size_t length = std::strlen(password);
  if (length > sizeof buffer) length = sizeof buffer;
  std::memcpy(buffer, password, length);

  CipherState temp = {};
  temp.x = CIPHER_SEED;
  temp.y = buffer[0];
  temp.z = buffer[1];  // the terminating 0 for a one-character password
  for (int pass = 0; pass < 9; ++pass) apply_keystream(&temp, buffer, sizeof buffer);

  std::uint64_t sum = 0;
  for (int group = 0; group < 16; ++group) {
    const std::uint8_t* g = buffer + group * 6;
    std::uint64_t hi = static_cast<std::uint64_t>(g[0] | (g[1] << 8));
    std::uint64_t mid = static_cast<std::uint64_t>(g[2] | (g[3] << 8));
    std::uint64_t lo = static_cast<std::uint64_t>(g[4] | (g[5] << 8));
    sum += (hi << 32) | (mid << 16) | lo;
  }
  // Sixteen 48-bit groups stay below 2^52, so the sum cannot overflow and one cut to 48 bits at
  // the end is enough.
  sum &= 0xFFFFFFFFFFFFull;
  CipherState result = {};
  result.x = static_cast<std::uint16_t>(sum >> 32);
  result.y = static_cast<std::uint16_t>(sum >> 16);
  result.z = static_cast<std::uint16_t>(sum);
  result.check = static_cast<std::uint16_t>(result.x + result.y + result.z);
  result.odd = 0;
  *state_ret = result;
}

}  // namespace zok
