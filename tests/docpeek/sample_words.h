// Comparing a document's shown text with its reference text, word by
// word: the sample-document tests of the viewer and of the converter.
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace docpeek_test {

// Words of ASCII letters and digits; everything else separates them.
inline std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80 && std::isalnum(c)) {
      w.push_back(static_cast<char>(c));
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

// The longest run of reference words that `shown` holds in the same order
// (longest common subsequence); the words left out go to *missing.
inline std::size_t words_in_order(const std::vector<std::string>& ref, const std::vector<std::string>& shown,
                                  std::vector<std::string>* missing) {
  const std::size_t n = ref.size(), m = shown.size();
  std::vector<std::vector<std::uint16_t>> len(n + 1, std::vector<std::uint16_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      len[i][j] = ref[i] == shown[j] ? static_cast<std::uint16_t>(len[i + 1][j + 1] + 1)
                                     : std::max(len[i + 1][j], len[i][j + 1]);
  for (std::size_t i = 0, j = 0; i < n;) {
    if (j < m && ref[i] == shown[j]) {
      ++i, ++j;
    } else if (j < m && len[i][j + 1] >= len[i + 1][j]) {
      ++j;
    } else {
      missing->push_back(ref[i]);
      ++i;
    }
  }
  return len[0][0];
}

}  // namespace docpeek_test
