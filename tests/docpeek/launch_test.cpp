/*
 * Checks how a command tail is parsed into LaunchParams, how a host event updates them, and how a
 * file name is turned into a full DOS path. The tail tests start from panel_block, change the
 * field they are about, and let tail_with_block encode it behind a name and a NUL. The path test
 * changes the process's working directory first and builds its expected values from the directory
 * the DOS layer then reports.
 */
#include "docpeek/viewer/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/file.h"
#include "tests/docpeek/app_test_util.h"

namespace docpeek {
namespace {

// keep is the number of block bytes that follow the NUL, which lets a test cut the block short. It
// must not exceed LAUNCH_BLOCK_SIZE, the length of wire.
std::vector<std::uint8_t> tail_with_block(const std::string& name, const LaunchBlock& block,
                                          std::size_t keep = LAUNCH_BLOCK_SIZE) {
  std::vector<std::uint8_t> tail(name.begin(), name.end());
  tail.push_back(0);
  std::uint8_t wire[LAUNCH_BLOCK_SIZE];
  encode_launch_block(block, wire);
  tail.insert(tail.end(), wire, wire + keep);
  return tail;
}

// The version is not set, so the tests that expect acceptance rely on LaunchBlock's default for
// it.
LaunchBlock panel_block() {
  LaunchBlock b;
  b.host_display_mode = 1;
  b.mouse_present = 1;
  b.swap_buttons = 1;
  b.mouse_counter = 1;
  b.panel = 1;
  b.panel_x = 40;
  b.panel_y = 1;
  b.panel_height = 20;
  b.active = 1;
  b.status = 1;
  b.callback = 0x12345678;
  return b;
}

TEST(LaunchTail, NameAfterLeadingBlanks) {
  struct Case {
    const char* tail;
    const char* name;
  } cases[] = {
      {"", ""},
      {"     ", ""},
      {"DOC.TXT", "DOC.TXT"},
      {"   DOC.TXT", "DOC.TXT"},
      // The tail is used as it is: inner and trailing blanks stay in the name.
      {" A B.TXT ", "A B.TXT "},
  };
  for (const Case& c : cases) {
    LaunchParams p;
    // strlen leaves out the literal's own NUL, so the parser sees a tail with no terminator and
    // has to end the name by length.
    std::size_t len = std::strlen(c.tail);
    parse_tail(reinterpret_cast<const std::uint8_t*>(c.tail), len, false, &p);
    EXPECT_STREQ(p.file_name, c.name) << "tail \"" << c.tail << "\"";
    EXPECT_FALSE(p.block_present) << "tail \"" << c.tail << "\"";
  }
}

TEST(LaunchTail, AcceptedBlockFillsTheParameters) {
  LaunchParams p;
  auto tail = tail_with_block("C:\\DOCS\\A.DOC", panel_block());
  parse_tail(tail.data(), tail.size(), false, &p);
  ASSERT_TRUE(p.block_present);
  EXPECT_STREQ(p.file_name, "C:\\DOCS\\A.DOC");
  EXPECT_EQ(p.display_mode, 2);  // the host's colour (1) plus one on a colour adapter
  EXPECT_TRUE(p.panel);
  EXPECT_EQ(p.panel_x, 40);
  EXPECT_EQ(p.panel_y, 1);
  EXPECT_EQ(p.panel_height, 20);
  EXPECT_TRUE(p.active);
  EXPECT_TRUE(p.status);
  EXPECT_TRUE(p.mouse_present);
  EXPECT_TRUE(p.swap_buttons);
  EXPECT_EQ(p.mouse_counter, 1);
  EXPECT_EQ(p.callback, 0x12345678u);

  // On a monochrome adapter the host's value is taken as it is.
  LaunchParams mono;
  parse_tail(tail.data(), tail.size(), true, &mono);
  EXPECT_EQ(mono.display_mode, 1);
}

TEST(LaunchTail, BlocksThatAreNotAccepted) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> tail;
  };
  LaunchBlock wrong_version = panel_block();
  wrong_version.version = 0x0120;
  auto bad_signature = tail_with_block("A.DOC", panel_block());
  // "A.DOC" and its NUL take six bytes, so the block starts at offset 6 and this changes the fifth
  // signature character.
  bad_signature[6 + 4] = 'X';  // "KeltX"
  std::vector<Case> cases = {
      {"wrong version", tail_with_block("A.DOC", wrong_version)},
      {"wrong signature", bad_signature},
      {"block cut before the callback", tail_with_block("A.DOC", panel_block(), LAUNCH_BLOCK_USED - 1)},
      {"no NUL after the name", docpeek_test::tail_of("A.DOC")},
  };
  for (const Case& c : cases) {
    LaunchParams p;
    parse_tail(c.tail.data(), c.tail.size(), false, &p);
    EXPECT_FALSE(p.block_present) << c.what;
    EXPECT_FALSE(p.panel) << c.what;
    // Refusing the block must not cost the name, which is still parsed from the same tail.
    EXPECT_STREQ(p.file_name, "A.DOC") << c.what;
  }
}

TEST(LaunchTail, BlockWithoutItsReservedBytesCounts) {
  LaunchParams p;
  // This is the shortest accepted length; one byte less is refused in the test above.
  auto tail = tail_with_block("A.DOC", panel_block(), LAUNCH_BLOCK_USED);
  parse_tail(tail.data(), tail.size(), false, &p);
  EXPECT_TRUE(p.block_present);
}

TEST(LaunchTail, PanelFlagZeroIsStandAloneWithTheHostsDisplay) {
  LaunchBlock b = panel_block();
  b.panel = 0;
  b.host_display_mode = 0;
  LaunchParams p;
  auto tail = tail_with_block("A.DOC", b);
  parse_tail(tail.data(), tail.size(), false, &p);
  EXPECT_TRUE(p.block_present);
  EXPECT_FALSE(p.panel);
  // The display mode is still taken from the block when the panel flag is 0: host value 0 plus one
  // on a colour adapter gives 1.
  EXPECT_EQ(p.display_mode, 1);
}

TEST(LaunchTail, OnlyTheFirst127BytesCount) {
  // A block that starts inside DOS's 127 bytes but ends beyond them is cut.
  std::string name(100, 'N');
  LaunchParams p;
  // The name and its NUL use 101 bytes, which leaves 26 of the 127 for the block, too few for it
  // to be accepted.
  auto tail = tail_with_block(name, panel_block());
  parse_tail(tail.data(), tail.size(), false, &p);
  EXPECT_FALSE(p.block_present);
  EXPECT_EQ(std::strlen(p.file_name), 100u);
}

TEST(HostEvent, CopiesPanelFieldsAndTheNewName) {
  LaunchParams p;
  HostEvent e{};
  e.panel_x = 1;
  e.panel_y = 2;
  e.panel_height = 15;
  e.active = 0;
  e.status = 1;
  std::memcpy(e.new_name, "REPORT12.TXT", 12);  // all 12 bytes used: no NUL in the record
  // The copy has to add its own terminator, since the name may fill the record's field.
  take_host_event(e, &p);
  EXPECT_EQ(p.panel_x, 1);
  EXPECT_EQ(p.panel_y, 2);
  EXPECT_EQ(p.panel_height, 15);
  EXPECT_FALSE(p.active);
  EXPECT_TRUE(p.status);
  EXPECT_STREQ(p.file_name, "REPORT12.TXT");
}

TEST(FullPath, NamesAgainstTheCurrentDirectory) {
  docpeek_test::TempDir dir;
  // The extra level gives the "..\\A.TXT" case a parent directory to climb to.
  ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(::chdir((dir.path() + "/sub").c_str()), 0);
  dos::reset_drives();
  char current[80];
  // DOS counts drives from 1 for A:, so 3 is C:. The returned path has no drive or leading
  // backslash, hence the prefix added below.
  ASSERT_EQ(dos::get_current_directory(3, current, sizeof current), dos::DOS_OK);
  const std::string cwd = std::string("C:\\") + current;
  // The cases also fix the corner rules: ".." at the root stays at the root, forward slashes
  // become backslashes, and a drive without a backslash means the current directory. Upper-casing
  // follows code page 437, where 82h (e acute) becomes 90h.
  struct Case {
    const char* name;
    std::string expect;
  } cases[] = {
      {"A.TXT", cwd + "\\A.TXT"},
      {".\\A.TXT", cwd + "\\A.TXT"},
      {"..\\A.TXT", cwd.substr(0, cwd.rfind('\\')) + "\\A.TXT"},
      {"c:A.TXT", cwd + "\\A.TXT"},
      {"\\X\\.\\Y\\..\\Z.DOC", "C:\\X\\Z.DOC"},
      {"C:\\X\\Y\\..\\..\\Z.DOC", "C:\\Z.DOC"},
      {"C:/X/Z.DOC", "C:\\X\\Z.DOC"},
      {"\\..\\..\\Z.DOC", "C:\\Z.DOC"},
      {"\\dir\\caf\x82.txt", "C:\\DIR\\CAF\x90.TXT"},
  };
  for (const Case& c : cases) {
    char out[128];
    ASSERT_EQ(build_full_path(c.name, out, sizeof out), dos::DOS_OK) << c.name;
    EXPECT_EQ(std::string(out), c.expect) << c.name;
  }
}

TEST(FullPath, InvalidDriveOrOverlongResultFails) {
  docpeek_test::TempDir dir;
  char out[128];
  EXPECT_EQ(build_full_path("Q:\\A.TXT", out, sizeof out), dos::DOS_EBAD_DRIVE);
  EXPECT_EQ(build_full_path("1:A.TXT", out, sizeof out), dos::DOS_EBAD_DRIVE);
  char small[12];
  // The full result, "C:\\LONGDIR\\LONGNAME.TXT", has 23 characters plus a NUL and cannot fit in
  // 12 bytes. The call must report this instead of returning a shortened path.
  EXPECT_EQ(build_full_path("\\LONGDIR\\LONGNAME.TXT", small, sizeof small), dos::DOS_EPATH_NOT_FOUND);
}

}  // namespace
}  // namespace docpeek
