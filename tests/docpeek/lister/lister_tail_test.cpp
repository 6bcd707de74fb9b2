/*
 * Feeds command tails to parse_lister_tail and checks whether each becomes an archive to list, a
 * hand-off or an empty tail. The first test covers plain names and the title made from them; the
 * second puts a launch block behind a zero byte and checks the flags drawn from it. Both walk a
 * table, parse each row into a fresh zeroed ListerTail and look into that record just when the row
 * ends as TAIL_ARCHIVE.
 */
#include "docpeek/lister/lister_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docpeek {
namespace {

// A launch block in its wire form with the two fields the lister reads.
std::string launch_block(std::uint8_t display, std::uint8_t panel, std::uint8_t mouse = 1) {
  // The explicit length keeps the zero inside the string, which would otherwise end there. The
  // fields then fall at fixed offsets: signature at 0, display at 8, mouse at 10 and panel at 14.
  std::string b("Kelto\0", 6);
  b += std::string("\x1F\x01", 2);
  b += std::string(1, static_cast<char>(display)) + std::string(1, '\0');
  b += std::string(1, static_cast<char>(mouse)) + std::string(3, '\0');
  b += std::string(1, static_cast<char>(panel)) + std::string(1, '\0');
  // Sixteen bytes are set by now, so this adds 28 zeros to reach the block's 44.
  b += std::string(44 - b.size(), '\0');
  return b;
}

// The name loses its blanks wherever they stand but keeps its letter case, while the title shows
// the part after the last separator, upper-cased behind a drive letter. So " D:\\MY DIR\\A B.ZIP"
// gives the name D:\\MYDIR\\AB.ZIP and the title D:AB.ZIP.
TEST(ListerTail, Names) {
  struct Case {
    const char* what;
    std::string tail;
    int result;
    const char* name;
    ArchiveKind kind;
    const char* title;  // columns 47 on
  } cases[] = {
      {"lower case zip", " x.zip", TAIL_ARCHIVE, "x.zip", ARCHIVE_ZIP, "C:X.ZIP"},
      {"ice is LZH", "A:\\OLD\\SOFT.ICE", TAIL_ARCHIVE, "A:\\OLD\\SOFT.ICE", ARCHIVE_LZH, "A:SOFT.ICE"},
      {"lzh", "d:pack.lzh", TAIL_ARCHIVE, "d:pack.lzh", ARCHIVE_LZH, "D:PACK.LZH"},
      {"arc", "SUB/OLD.ArC", TAIL_ARCHIVE, "SUB/OLD.ArC", ARCHIVE_ARC, "C:OLD.ARC"},
      {"arj", "  B.ARJ  ", TAIL_ARCHIVE, "B.ARJ", ARCHIVE_ARJ, "C:B.ARJ"},
      {"blanks inside", " D:\\MY DIR\\A B.ZIP", TAIL_ARCHIVE, "D:\\MYDIR\\AB.ZIP", ARCHIVE_ZIP, "D:AB.ZIP"},
      {"code page letters upper-cased", "\x84t\x82.zip", TAIL_ARCHIVE, "\x84t\x82.zip", ARCHIVE_ZIP,
       "C:\x8ET\x90.ZIP"},
      {"long name part cut at the title's end", "ABCDEFGHIJKLMNOPQRSTU.ZIP", TAIL_ARCHIVE,
       "ABCDEFGHIJKLMNOPQRSTU.ZIP", ARCHIVE_ZIP, "C:ABCDEFGHIJKLMNOP"},
      {"zipx", "X.ZIPX", TAIL_HAND_OFF, "", ARCHIVE_ZIP, ""},
      {"text", "DOC.TXT", TAIL_HAND_OFF, "", ARCHIVE_ZIP, ""},
      {"no extension", "ZIP", TAIL_HAND_OFF, "", ARCHIVE_ZIP, ""},
      {"shorter than four", "Z.Z", TAIL_HAND_OFF, "", ARCHIVE_ZIP, ""},
      {"just the extension", ".ZIP", TAIL_ARCHIVE, ".ZIP", ARCHIVE_ZIP, "C:.ZIP"},
      {"no dot", "XZIP", TAIL_HAND_OFF, "", ARCHIVE_ZIP, ""},
      {"not letters", "X.Z\x09P", TAIL_HAND_OFF, "", ARCHIVE_ZIP, ""},
      {"only blanks", "   ", TAIL_HAND_OFF, "", ARCHIVE_ZIP, ""},
      {"empty", "", TAIL_EMPTY, "", ARCHIVE_ZIP, ""},
      {"longer than any DOS name", std::string(200, 'a') + ".ZIP", TAIL_HAND_OFF, "", ARCHIVE_ZIP, ""},
  };
  for (const Case& c : cases) {
    ListerTail t{};
    // The argument 2 goes with the C: that the expected titles show for names without a drive.
    const int r = parse_lister_tail(reinterpret_cast<const std::uint8_t*>(c.tail.data()), c.tail.size(), 2, &t);
    EXPECT_EQ(r, c.result) << c.what;
    // A wrong result has been reported by now. In the rows that expect no archive, the empty name
    // and ARCHIVE_ZIP are fillers, so nothing further is compared.
    if (r != TAIL_ARCHIVE || c.result != TAIL_ARCHIVE) continue;
    EXPECT_STREQ(t.name, c.name) << c.what;
    EXPECT_EQ(t.kind, c.kind) << c.what;
    const std::string title(t.title);
    EXPECT_EQ(title.size(), TITLE_LENGTH) << c.what;
    // The shown name starts at column 47 with blanks before it; the long name's 18 characters fill
    // columns 47 to 64.
    EXPECT_EQ(title.substr(0, 47), std::string(47, ' ')) << c.what;
    // The padding is cut so that the table can give titles without trailing blanks.
    std::string shown = title.substr(47);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, c.title) << c.what;
    EXPECT_TRUE(t.save_screen) << c.what;
    EXPECT_FALSE(t.launch_block) << c.what;
  }
}

// The value 32 is also the code of a blank. If blanks were dropped from the block as they are from
// the name, a mouse field of 32 would vanish, the panel flag would slide from offset 14 to 13, and
// a file meant for the viewer would be listed.
TEST(ListerTail, LaunchBlock) {
  struct Case {
    const char* what;
    std::string tail;
    std::size_t extra;  // bytes after the tail that the tail does not hold
    int result;
    bool launch_block;
    bool monochrome;
  } cases[] = {
      {"colour, stand-alone", std::string("A.ZIP\0", 6) + launch_block(1, 0), 0, TAIL_ARCHIVE, true, false},
      {"black and white", std::string("A.ZIP\0", 6) + launch_block(0, 0), 0, TAIL_ARCHIVE, true, true},
      {"panel flag set", std::string("A.ZIP\0", 6) + launch_block(1, 1), 0, TAIL_HAND_OFF, true, false},
      {"a field of value 32 does not shift the panel flag",
       std::string("A.ZIP\0", 6) + launch_block(1, 1, 32), 0, TAIL_HAND_OFF, true, false},
      {"blanks in the name, block after it",
       std::string(" A .ZIP\0", 8) + launch_block(1, 0, 32), 0, TAIL_ARCHIVE, true, false},
      {"signature beyond the tail", std::string("A.ZIP\0", 6) + launch_block(1, 1), 50, TAIL_ARCHIVE, false, false},
      {"one signature byte only", std::string("A.ZIP\0K", 7), 0, TAIL_ARCHIVE, false, false},
      {"block cut before its panel flag", std::string("A.ZIP\0", 6) + launch_block(1, 1).substr(0, 12), 0,
       TAIL_ARCHIVE, true, false},
      {"other bytes after the zero", std::string("A.ZIP\0xyz", 9), 0, TAIL_ARCHIVE, false, false},
  };
  for (const Case& c : cases) {
    ListerTail t{};
    // The tail's length leaves `extra` bytes of the buffer out.
    const std::size_t len = c.tail.size() - c.extra;
    // In the row with extra bytes the stated length is 6, the name and its zero. The block still
    // follows in the buffer, so a parser that read past its length would find the signature and
    // fail the row.
    const int r = parse_lister_tail(reinterpret_cast<const std::uint8_t*>(c.tail.data()),
                                    c.extra != 0 ? 6 : len, 0, &t);
    EXPECT_EQ(r, c.result) << c.what;
    if (r != TAIL_ARCHIVE) continue;
    // One name serves all archive rows, since " A .ZIP" also comes down to A.ZIP.
    EXPECT_STREQ(t.name, "A.ZIP") << c.what;
    EXPECT_EQ(t.launch_block, c.launch_block) << c.what;
    // With a launch block the list has to stay on screen, so the two flags are opposites.
    EXPECT_EQ(t.save_screen, !c.launch_block) << c.what;
    EXPECT_EQ(t.monochrome, c.monochrome) << c.what;
  }
}

}  // namespace
}  // namespace docpeek
