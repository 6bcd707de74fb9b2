// Enciphered members are marked in column 8 of their line: ZIP members
// written with a password by zip, beside members written without one.
#include <gtest/gtest.h>

#include <string>

#include "docpeek/lister/listing_text.h"
#include "tests/docpeek/lister/lister_test_util.h"

namespace docpeek_test {
namespace {

TEST(EncryptedMark, ZipMembersWithAPasswordAreMarked) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip is not installed";
  ScratchDir dir("mark");
  write_text(dir.file("secret.txt"), std::string(500, 's'));
  write_text(dir.file("open.txt"), std::string(500, 'o'));
  ASSERT_EQ(run_in(dir.path, "zip -q -P pass a.zip secret.txt && zip -q a.zip open.txt"), 0);
  const Listed l = list_file(dir.file("a.zip"), docpeek::ARCHIVE_ZIP);
  ASSERT_EQ(l.result, docpeek::LISTING_OK);
  ASSERT_EQ(l.listing.entries, 2u);
  struct Row {
    const char* name;
    char mark;
  };
  for (const Row& r : {Row{"secret.txt", '*'}, Row{"open.txt", ' '}}) {
    const std::size_t i = l.name(0) == r.name ? 0 : 1;
    ASSERT_EQ(l.name(i), r.name);
    EXPECT_EQ(l.line(i)[docpeek::COL_ENCRYPTED], r.mark) << r.name << ": " << l.line(i);
  }
}

}  // namespace
}  // namespace docpeek_test
