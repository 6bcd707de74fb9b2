// Fast scans over raw document bytes, with which search skips the stretches
// where its pattern cannot be, before it builds display lines.
//
// Algorithm: 16 positions at a time (SSE2 where the machine has it, else
// one at a time), the bytes are compared with the pattern's first byte
// and, the pattern's length further on, with its last byte; only
// positions where both agree are compared whole.
#pragma once
#include <cstddef>
#include <cstdint>

namespace docpeek {

// A pattern of printable ASCII for find_folded: ASCII letters compare
// without regard to case, every other byte as itself.
struct FoldedPattern {
  std::uint8_t lower[64];  // the pattern, letters in lower case
  std::uint8_t mask[64];   // 0x20 for letters (OR-ed into the text byte), else 0
  std::size_t length = 0;  // 1 .. 64
};

// Prepares `text` (length 1 .. 64); false when it is empty, longer, or
// holds a byte outside 0x21 .. 0x7E.
bool make_folded_pattern(const char* text, FoldedPattern* pattern_ret);

// Offset of the first i with i + length <= n where p[i ..) matches the
// pattern, or n.
std::size_t find_folded(const std::uint8_t* p, std::size_t n, const FoldedPattern& pattern);

}  // namespace docpeek
