/*
 * Searches raw bytes for a short ASCII pattern, ignoring letter case. make_folded_pattern does the
 * case work once, leaving a mask and a folded byte for each place, so that find_folded and
 * matches_at need just an OR and a compare per byte. Both loops of find_folded go upwards, so the
 * first match found is the lowest.
 */
#include "docpeek/viewer/byte_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace docpeek {
namespace {

// The caller ensures that pattern.length bytes are readable at p.
bool matches_at(const std::uint8_t* p, const FoldedPattern& pattern) {
  for (std::size_t k = 0; k < pattern.length; ++k)
    if ((p[k] | pattern.mask[k]) != pattern.lower[k]) return false;
  return true;
}

}  // namespace

bool make_folded_pattern(const char* text, FoldedPattern* pattern_ret) {
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > sizeof pattern_ret->lower) return false;
  FoldedPattern pattern;
  for (std::size_t k = 0; k < length; ++k) {
    const auto c = static_cast<std::uint8_t>(text[k]);
    if (c < 0x21 || c > 0x7E) return false;
    // The range test runs after folding: 'A' (0x41) becomes 0x61 and passes, while '[' (0x5B)
    // becomes 0x7B, past 'z', and keeps mask 0, so it cannot match '{'.
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    pattern.mask[k] = letter ? 0x20 : 0;
    pattern.lower[k] = letter ? static_cast<std::uint8_t>(c | 0x20) : c;
  }
  pattern.length = length;
  *pattern_ret = pattern;
  return true;
}

std::size_t find_folded(const std::uint8_t* p, std::size_t n, const FoldedPattern& pattern) {
  const std::size_t length = pattern.length;
  if (length == 0 || n < length) return n;
  const std::size_t last = length - 1;
  // With n = 20 and length = 5 this gives 16 starts, 0 to 15. The n < length test above keeps the
  // subtraction from wrapping.
  const std::size_t starts = n - last;  // positions i with i + length <= n
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i first_mask = _mm_set1_epi8(static_cast<char>(pattern.mask[0]));
  const __m128i first = _mm_set1_epi8(static_cast<char>(pattern.lower[0]));
  const __m128i last_mask = _mm_set1_epi8(static_cast<char>(pattern.mask[last]));
  const __m128i last_byte = _mm_set1_epi8(static_cast<char>(pattern.lower[last]));
  // This bound also covers the second load, which ends at i + last + 16, at most n.
  for (; i + 16 <= starts; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + last));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first),
                                      _mm_cmpeq_epi8(_mm_or_si128(b, last_mask), last_byte));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    while (bits != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
      if (matches_at(p + at, pattern)) return at;
      // Clears the lowest set bit, so candidates are tried in ascending order.
      bits &= bits - 1;
    }
  }
#endif
  // Takes the starts left over, at most 15 after the vector loop.
  for (; i < starts; ++i)
    if (matches_at(p + i, pattern)) return i;
  return n;
}

}  // namespace docpeek
