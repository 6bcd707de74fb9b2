// The raw-byte scan against a plain loop, on fixed cases and on random
// bytes at every alignment and length around the 16-byte steps.
#include "docpeek/viewer/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace docpeek {
namespace {

// The pointer looks into the string's own buffer, so the string must outlive its use and must not
// be resized meanwhile.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

std::uint8_t ascii_lower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 0x20) : c; }

// The plain loop that find_folded is measured against. It returns the size of the text when
// nothing matches, as find_folded does. Adding the pattern's length to i, rather than subtracting
// it from the unsigned size, keeps a pattern longer than the text from wrapping around: with 3
// bytes of text and a pattern of 4, 0 + 4 <= 3 fails at once and the result is 3.
std::size_t folded_reference(const std::string& s, const std::string& pattern) {
  for (std::size_t i = 0; i + pattern.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < pattern.size() && ascii_lower(static_cast<std::uint8_t>(s[i + k])) ==
                                     ascii_lower(static_cast<std::uint8_t>(pattern[k])))
      ++k;
    if (k == pattern.size()) return i;
  }
  return s.size();
}

// The rows show that a blank, a tab, DEL, a byte above 7Fh and an empty pattern are refused, so a
// caller has to check the result before it uses the pattern.
TEST(ByteScan, FoldedPatternTakesPrintableAsciiOnly) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"viewer", true}, {"A-Z[]@`{", true}, {"", false}, {"two words", false},
               {"tab\there", false}, {"caf\x82", false}, {"\x7f", false}};
  for (const auto& c : cases) {
    FoldedPattern p;
    EXPECT_EQ(make_folded_pattern(c.text, &p), c.ok) << "row: " << c.text;
  }
  FoldedPattern p;
  // The longest pattern accepted has 64 bytes; one more is refused, not cut short.
  EXPECT_FALSE(make_folded_pattern(std::string(65, 'x').c_str(), &p));
  EXPECT_TRUE(make_folded_pattern(std::string(64, 'x').c_str(), &p));
}

TEST(ByteScan, FixedCases) {
  const struct {
    const char* name;
    std::string text;
    const char* pattern;
    std::size_t at;  // npos: not found
  } cases[] = {
      {"start", "Needle in the hay", "needle", 0},
      {"case of the text", "the hay, then NEEDLE", "needle", 14},
      {"letters only fold", "x@y `y", "`Y", 4},
      {"bracket is no letter", "a{b a[b", "a[B", 4},
      {"cut by the end", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaneedl", "needle", std::string::npos},
      {"last of many near misses", std::string(40, 'n') + "needlx needle", "needle", 47},
      {"first and last agree, middle not", "nxxxxe needle", "needle", 7},
      {"one byte", "abcdefghijklmnopqrstuvwxyZ", "z", 25},
      {"high bytes never fold", "\xC1\xE1 a", "a", 3},
  };
  for (const auto& c : cases) {
    FoldedPattern p;
    ASSERT_TRUE(make_folded_pattern(c.pattern, &p)) << "row: " << c.name;
    // The table says npos for no match, but find_folded reports the length of the text, so the
    // expectation is converted here.
    const std::size_t want = c.at == std::string::npos ? c.text.size() : c.at;
    EXPECT_EQ(find_folded(bytes(c.text), c.text.size(), p), want) << "row: " << c.name;
  }
}

TEST(ByteScan, RandomBytesAgreeWithPlainLoops) {
  // The fixed seed gives the same sequence in each run, so the round number in a failure message
  // leads back to the same input.
  std::mt19937 rng(11);
  // A small alphabet makes matches and near matches frequent. The size less 1 leaves out the
  // closing zero of the literal.
  const char alphabet[] = "aAbBnN eE\r\n\xC1\xE1";
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % 70;
    std::string s(n, ' ');
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    std::string pattern(1 + rng() % 4, 'a');
    for (char& c : pattern) c = "aAbBnNeE"[rng() % 8];
    // The text starts 0 to 15 bytes into the buffer, which moves it through the alignments of a
    // 16-byte step. The '#' bytes in front are outside the range passed to find_folded, so the
    // result counts from the text's own start.
    const std::size_t offset = rng() % 16;
    std::string shifted = std::string(offset, '#') + s;
    FoldedPattern p;
    ASSERT_TRUE(make_folded_pattern(pattern.c_str(), &p));
    const std::size_t got = find_folded(bytes(shifted) + offset, n, p);
    ASSERT_EQ(got, folded_reference(s, pattern)) << "round " << round << " text \"" << s << "\" pattern " << pattern;
  }
}

}  // namespace
}  // namespace docpeek
