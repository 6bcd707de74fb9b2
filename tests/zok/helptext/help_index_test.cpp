/*
 * Tests the index of help languages that sits behind the help texts at the end of a file.
 * behind_image lays out filler bytes and an encoded index, and find_help_text then looks a
 * language up from the end. The cases separate an index that is absent, one that is broken and one
 * that simply lacks the language.
 */
#include "zok/helptext/help_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zok {
namespace {

// What lies behind a load image: `streams` bytes of help texts, then the index.
std::vector<std::uint8_t> behind_image(std::size_t streams, const std::vector<HelpIndexEntry>& entries) {
  std::vector<std::uint8_t> bytes(streams, 0x55);
  std::uint8_t index[HELP_INDEX_MAX_BYTES];
  std::size_t length = 0;
  EXPECT_EQ(encode_help_index(entries.data(), entries.size(), index, &length), HELP_INDEX_OK);
  bytes.insert(bytes.end(), index, index + length);
  return bytes;
}

TEST(HelpIndex, FindsEachLanguageItNames) {
  const std::vector<HelpIndexEntry> entries = {{{'e', 'n'}, 300}, {{'d', 'e'}, 0x12345}};
  const std::vector<std::uint8_t> bytes = behind_image(0x20000, entries);
  ASSERT_EQ(bytes.size(), 0x20000 + 2 * HELP_INDEX_ENTRY_BYTES + HELP_INDEX_TRAILER_BYTES);
  // A language must match both letters exactly: a prefix, a longer code and an empty string all
  // count as absent.
  struct Case {
    const char* language;
    int result;
    std::uint32_t offset;
  } cases[] = {{"en", HELP_INDEX_OK, 300},       {"de", HELP_INDEX_OK, 0x12345},
               {"ru", HELP_INDEX_ABSENT, 0},     {"e", HELP_INDEX_ABSENT, 0},
               {"enx", HELP_INDEX_ABSENT, 0},    {"", HELP_INDEX_ABSENT, 0}};
  for (const Case& c : cases) {
    // Given the whole rest of the file and given only its last bytes.
    for (std::size_t tail : {bytes.size(), HELP_INDEX_MAX_BYTES}) {
      std::uint32_t offset = 0;
      // Points at the last tail bytes. The full size is passed as well, because offsets count from
      // the start of the texts and not from the start of this window.
      const std::uint8_t* start = bytes.data() + bytes.size() - tail;
      EXPECT_EQ(find_help_text(start, tail, bytes.size(), c.language, &offset), c.result)
          << c.language << " in " << tail;
      if (c.result == HELP_INDEX_OK) {
        EXPECT_EQ(offset, c.offset) << c.language;
      }
    }
  }
}

// Without the closing magic there is no index at all, which is HELP_INDEX_ABSENT; with the magic
// present but impossible contents it is HELP_INDEX_BROKEN.
TEST(HelpIndex, DamagedOrMissingIndexGivesNoOffset) {
  std::vector<std::uint8_t> good = behind_image(1000, {{{'e', 'n'}, 500}});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int result;
  };
  std::vector<Case> cases;
  cases.push_back({"only the original text", std::vector<std::uint8_t>(1000, 0x55), HELP_INDEX_ABSENT});
  cases.push_back({"shorter than the trailer", std::vector<std::uint8_t>(3, 'I'), HELP_INDEX_ABSENT});
  std::vector<std::uint8_t> bad_magic = good;
  bad_magic.back() = 'X';
  cases.push_back({"other magic", bad_magic, HELP_INDEX_ABSENT});
  // Two entries named, but the file holds only the trailer.
  cases.push_back({"count past the file", {2, 0, 'Z', 'K', 'H', 'I'}, HELP_INDEX_BROKEN});
  std::vector<std::uint8_t> too_many = behind_image(4000, {});
  // The trailer is a two-byte count, low byte first, followed by four magic bytes, so the sixth
  // byte from the end is the low half of the count.
  too_many[too_many.size() - 6] = HELP_INDEX_MAX_ENTRIES + 1;
  cases.push_back({"count over the limit", too_many, HELP_INDEX_BROKEN});
  // The texts occupy offsets 0 to 999, so 1000 is already the first byte of the index: the
  // smallest offset that must be refused.
  std::vector<std::uint8_t> past = behind_image(1000, {{{'e', 'n'}, 1000}});
  cases.push_back({"offset into the index", past, HELP_INDEX_BROKEN});
  std::vector<std::uint8_t> huge = behind_image(1000, {{{'e', 'n'}, 0xFFFFFFFFu}});
  cases.push_back({"offset past the file", huge, HELP_INDEX_BROKEN});
  for (const Case& c : cases) {
    // An arbitrary starting value that must survive, showing that a failed lookup leaves the
    // caller's offset untouched.
    std::uint32_t offset = 77;
    EXPECT_EQ(find_help_text(c.bytes.data(), c.bytes.size(), c.bytes.size(), "en", &offset), c.result)
        << c.what;
    EXPECT_EQ(offset, 77u) << c.what << ": offset set on failure";
  }
}

TEST(HelpIndex, TooManyEntriesAreRefused) {
  std::vector<HelpIndexEntry> entries(HELP_INDEX_MAX_ENTRIES + 1, HelpIndexEntry{{'x', 'x'}, 1});
  std::uint8_t index[HELP_INDEX_MAX_BYTES];
  std::size_t length = 0;
  EXPECT_EQ(encode_help_index(entries.data(), entries.size(), index, &length), HELP_INDEX_TOO_MANY);
  // One entry fewer is exactly the limit, and its encoding fills HELP_INDEX_MAX_BYTES completely,
  // so a buffer of that size is always enough.
  entries.pop_back();
  EXPECT_EQ(encode_help_index(entries.data(), entries.size(), index, &length), HELP_INDEX_OK);
  EXPECT_EQ(length, HELP_INDEX_MAX_BYTES);
}

}  // namespace
}  // namespace zok
