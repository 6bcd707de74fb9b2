// Generated document data shared by the docpeek benchmarks: a 1 MiB chunk
// of plain text and a file made by repeating a chunk behind a header.
#pragma once
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>

namespace bench {

// Words of 1 to 9 letters, lines of up to 75 columns, CR LF.
inline std::string text_chunk(std::mt19937* rng) {
  std::string s;
  int column = 0;
  while (s.size() < (1u << 20)) {
    int len = 1 + static_cast<int>((*rng)() % 9);
    if (column + len + 1 > 75) {
      s += "\r\n";
      column = 0;
    }
    for (int i = 0; i < len; ++i) s += static_cast<char>('a' + (*rng)() % 26);
    s += ' ';
    column += len + 1;
  }
  return s;
}

// WordPerfect 5 body text: paragraphs with soft returns, fixed and
// variable-length codes, hyphens, and (with `dropped`) bytes the filter
// drops.
inline std::string wordperfect_text(std::mt19937* rng, bool dropped) {
  std::string s;
  int column = 0, line = 0;
  while (s.size() < (1u << 20)) {
    int len = 1 + static_cast<int>((*rng)() % 9);
    for (int i = 0; i < len; ++i) s += static_cast<char>('a' + (*rng)() % 26);
    switch ((*rng)() % 16) {
      case 0: s += "\xC3\x08\xC3"; break;  // fixed code
      case 1: s += std::string("\xD4\x01\x0A\x00", 4) + "abcdef" + std::string("\x0A\x00\x01\xD4", 4); break;
      case 2: s += "\xA9"; break;  // hyphen
      case 3:
        if (dropped) s += "\x82";
        break;
      default: break;
    }
    s += ' ';
    column += len + 1;
    if (column > 70) {
      s += ++line % 6 == 0 ? '\x0A' : '\x0D';
      column = 0;
    }
  }
  return s;
}

// Writes `header`, then the chunk made with a fixed seed again and again,
// `size` bytes in all.
inline void write_repeated(const std::string& path, const std::string& header, std::uint64_t size,
                           std::string (*chunk)(std::mt19937*)) {
  std::mt19937 rng(42);
  const std::string c = chunk(&rng);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::uint64_t written = header.size();
  while (written < size) {
    const std::uint64_t n = std::min<std::uint64_t>(c.size(), size - written);
    out.write(c.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

}  // namespace bench
