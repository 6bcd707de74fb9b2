// Replays the lister fuzzer's seed inputs (fuzz/lister/seeds/archive: the
// first byte chooses the kind, the rest is the file) through the fuzz
// target itself, whose checks abort on a broken listing, and through the
// reader, against what each seed is known to hold.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "docpeek/lister/archive_reader.h"
#include "tests/docpeek/lister/lister_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace docpeek_test {
namespace {

const std::string SEEDS = std::string(ZD_SOURCE_DIR) + "/fuzz/lister/seeds/archive";

struct Seed {
  const char* file;
  int result;
  std::uint32_t entries;
  const char* first_name;  // nullptr: none to check
};

const Seed SEED_TABLE[] = {
    {"zip-two-members.bin", docpeek::LISTING_OK, 2, "a.txt"},
    {"zip-descriptor.bin", docpeek::LISTING_OK, 1, "streamed.txt"},
    {"zip64-forced.bin", docpeek::LISTING_OK, 1, "big.txt"},
    {"zip-end-comment-past-end.bin", docpeek::LISTING_OK, 0, nullptr},
    {"lzh-level0.bin", docpeek::LISTING_OK, 1, "FILE.TXT"},
    {"lzh-level2-directory.bin", docpeek::LISTING_OK, 1, "src\\sub\\name.c"},
    {"lzh-level1-extension-loop.bin", docpeek::LISTING_ENOT_ARCHIVE, 0, nullptr},
    {"arc-two-members.bin", docpeek::LISTING_OK, 2, "ONE.TXT"},
    {"arj-one-member.bin", docpeek::LISTING_OK, 1, "x.txt"},
    {"arj-extension-chain.bin", docpeek::LISTING_ENOT_ARCHIVE, 0, nullptr},
};

TEST(ListerSeeds, EverySeedReplaysAndListsWhatItHolds) {
  std::set<std::string> listed;
  for (const Seed& s : SEED_TABLE) {
    SCOPED_TRACE(s.file);
    const std::vector<std::uint8_t> bytes = read_bytes(SEEDS + "/" + s.file);
    ASSERT_FALSE(bytes.empty()) << "missing seed";
    listed.insert(s.file);
    // Every kind selector bit the target reads: fixed or growing text, limit.
    for (std::uint8_t variant = 0; variant < 16; variant += 4) {
      std::vector<std::uint8_t> input = bytes;
      input[0] = static_cast<std::uint8_t>((input[0] & 3) | variant);
      EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
    const std::vector<std::uint8_t> file(bytes.begin() + 1, bytes.end());
    const Listed l = list_bytes(file, static_cast<docpeek::ArchiveKind>(bytes[0] & 3));
    EXPECT_EQ(l.result, s.result);
    if (l.result != docpeek::LISTING_OK) continue;
    EXPECT_EQ(l.listing.entries, s.entries);
    if (s.first_name != nullptr) {
      EXPECT_EQ(l.name(0), s.first_name);
    }
  }
  // A seed added to the folder without a row here is still replayed.
  for (const auto& entry : std::filesystem::directory_iterator(SEEDS)) {
    const std::string name = entry.path().filename().string();
    if (listed.count(name) != 0) continue;
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = read_bytes(entry.path().string());
    if (!bytes.empty()) {
      EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    }
  }
}

}  // namespace
}  // namespace docpeek_test
