// The sorts of long listings: every order holds, nothing is lost, and
// lines with equal keys keep their archive order.
#include "docpeek/lister/listing_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/memory.h"

namespace docpeek {
namespace {

// `count` member lines whose sizes, dates and extensions repeat, so that
// every key has many ties; the names give each line's archive position.
std::vector<std::uint8_t> listing_with_ties(std::size_t count) {
  std::vector<std::uint8_t> text(count * LINE_BYTES);
  static const char* const EXTENSIONS[] = {"txt", "c", "h", "doc"};
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    // The zero-filled number has six digits up to 999999, so count must not exceed a million or
    // position_of would misread it. The extensions run txt, doc, h, c and repeat every four lines.
    const int n = std::snprintf(name, sizeof name, "m%06zu.%s", i, EXTENSIONS[i * 7 % 4]);
    // The year field runs from 10 to 14 above a fixed month and day, which gives five dates in DOS
    // packing.
    const std::uint16_t date = static_cast<std::uint16_t>((10 + i % 5) << 9 | 1 << 5 | 1);
    format_member_line(MemberLine{" Stored ", (i * 13) % 11 * 100, 1, date, static_cast<std::uint16_t>(i % 3 << 11),
                                  reinterpret_cast<const std::uint8_t*>(name), static_cast<std::size_t>(n)},
                       text.data() + i * LINE_BYTES);
  }
  return text;
}

// Skips the leading m and reads the six digits, so a line named m000042.h gives 42.
std::size_t position_of(const std::uint8_t* line) {
  return static_cast<std::size_t>(std::stoul(std::string(reinterpret_cast<const char*>(line) + COL_NAME + 1, 6)));
}

// Shows that the result is a permutation of the input: as many positions as lines, each below
// count and none twice, leave no line out. Comparing neighbours is then enough to prove the order.
void expect_sorted_and_stable(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                              LineCompare compare, bool stable) {
  const std::size_t count = after.size() / LINE_BYTES;
  std::vector<bool> seen(count, false);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* line = after.data() + i * LINE_BYTES;
    const std::size_t pos = position_of(line);
    // Fatal, because the position indexes both seen and the original text below.
    ASSERT_LT(pos, count);
    EXPECT_FALSE(seen[pos]) << "line " << i << " twice";
    seen[pos] = true;
    // The full record is compared with its original, so bytes swapped between two lines show up
    // even when the order is right.
    EXPECT_TRUE(std::equal(line, line + LINE_BYTES, before.data() + pos * LINE_BYTES)) << "line " << i << " intact";
    if (i == 0) continue;
    const std::uint8_t* prev = line - LINE_BYTES;
    const int c = compare(prev, line);
    ASSERT_LE(c, 0) << "lines " << i - 1 << " and " << i << " out of order";
    // Among equal keys the archive positions must rise. Callers pass false for sorts that may
    // reorder ties.
    if (stable && c == 0) {
      ASSERT_LT(position_of(prev), pos) << "equal keys at " << i << " lost their archive order";
    }
  }
}

TEST(ListingSort, LongListingsSortStably) {
  struct Case {
    const char* what;
    // The zero-filled names are in order from the start, so the name key tries an already sorted
    // listing; ties come with the other keys.
    SortKey key;
  } keys[] = {{"name", SORT_NAME}, {"extension", SORT_EXTENSION}, {"time", SORT_TIME}, {"size", SORT_SIZE}};
  // The first count is the shortest listing beyond the exchange sort's range.
  for (std::size_t count : {EXCHANGE_SORT_MAX + 1, std::size_t{5000}, std::size_t{40000}}) {
    for (const Case& k : keys) {
      SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(count) + " lines");
      const std::vector<std::uint8_t> before = listing_with_ties(count);
      std::vector<std::uint8_t> lines = before;
      std::size_t passes = 0;
      // The lambda captures nothing; its counter reaches it through the context pointer.
      sort_lines(lines.data(), count, sort_comparison(k.key),
                 [](void* context, std::size_t) { ++*static_cast<std::size_t*>(context); }, &passes);
      expect_sorted_and_stable(before, lines, sort_comparison(k.key), true);
      EXPECT_GT(passes, 0u) << "the screen hears of the progress";
    }
  }
}

TEST(ListingSort, ShortListingsAndNoScratchMemorySortByExchange) {
  struct Case {
    const char* what;
    std::size_t count;
    bool memory;  // whether scratch memory can be had
  } cases[] = {{"short", 300, true}, {"at the threshold", EXCHANGE_SORT_MAX, true}, {"no memory", 3000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> before = listing_with_ties(c.count);
    std::vector<std::uint8_t> lines = before;
    // Paragraphs are 16 bytes, so this cap leaves 4096 bytes above what is in use, far too few for
    // a second copy of 3000 lines. The sort must then manage in place.
    if (!c.memory) dos::set_memory_cap(std::uint64_t{dos::paragraphs_in_use()} * 16 + 4096);
    std::size_t passes = 0;
    sort_lines(lines.data(), c.count, compare_sizes,
               [](void* context, std::size_t) { ++*static_cast<std::size_t*>(context); }, &passes);
    dos::set_memory_cap(0);
    // Stability is not asked for here, since an exchange can carry a line past others with an
    // equal key.
    expect_sorted_and_stable(before, lines, compare_sizes, false);
    // Each pass settles one place and the last line needs none, so 300 lines take 299 passes.
    EXPECT_EQ(passes, c.count - 1) << "one progress call per exchange pass";
  }
}

// The tags that find each line's member move with their lines in every
// sort: the tag of a line is always its archive position.
TEST(ListingSort, TagsMoveWithTheirLines) {
  // The counts lead to both kinds of sort, and to the exchange forced by lack of memory, as each
  // has to move the tags itself.
  struct Case {
    const char* what;
    std::size_t count;
    bool memory;
  } cases[] = {{"exchange", 300, true},
               {"merge", EXCHANGE_SORT_MAX + 77, true},
               {"merge of many", 40000, true},
               {"exchange without memory", 2500, false}};
  for (const Case& c : cases) {
    for (SortKey key : {SORT_NAME, SORT_EXTENSION, SORT_TIME, SORT_SIZE}) {
      SCOPED_TRACE(std::string(c.what) + ", key " + std::to_string(key));
      std::vector<std::uint8_t> lines = listing_with_ties(c.count);
      std::vector<std::uint32_t> tags(c.count);
      // A tag starts as the number that is also written in its line's name, so the two can be
      // compared after any reordering.
      for (std::size_t i = 0; i < c.count; ++i) tags[i] = static_cast<std::uint32_t>(i);
      if (!c.memory) dos::set_memory_cap(std::uint64_t{dos::paragraphs_in_use()} * 16 + 4096);
      // No progress function is given, so this also runs the sorts with a null callback.
      sort_lines(lines.data(), c.count, sort_comparison(key), nullptr, nullptr, tags.data());
      // The cap outlives the test, so it is lifted before the assertions below, which could leave
      // the test early and starve later ones.
      dos::set_memory_cap(0);
      for (std::size_t i = 0; i < c.count; ++i)
        ASSERT_EQ(tags[i], position_of(lines.data() + i * LINE_BYTES)) << "line " << i;
    }
  }
}

}  // namespace
}  // namespace docpeek
