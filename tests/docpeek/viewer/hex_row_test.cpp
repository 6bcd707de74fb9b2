/*
 * Checks how a hex row is laid out, first through the document's line reader with the hex flag
 * set, then by calling hex_row on a reader directly. A full row covers 16 bytes in 79 characters,
 * with the character column starting at 63. Rows go on from the reader's position, and hex_row
 * gives -1 once no bytes are left.
 */
#include "docpeek/viewer/hex_row.h"

#include <gtest/gtest.h>

#include <string>

#include "docpeek/viewer/display_line.h"
#include "tests/docpeek/viewer/viewer_test_util.h"

namespace docpeek {
namespace {

const std::string BAR = "\xB3";

TEST(HexRow, RowsOfAShortFile) {
  test::TempDrive drive;
  auto viewer = test::make_viewer();
  std::string bytes = "ABCD";
  bytes += test::bytes_of({0x00, 0x07, 0x08, 0x09, 0x0A, 0xFF});
  bytes += "0123456789";  // 20 bytes in all
  test::open_as(viewer.get(), drive, bytes, VIEWER_TEXT);
  viewer->doc.hex = true;
  std::vector<std::string> rows = test::read_lines(&viewer->doc);
  ASSERT_EQ(rows.size(), 2u);
  const std::string& first = rows[0];
  EXPECT_EQ(first.size(), 79u);
  EXPECT_EQ(first.substr(0, 27), "00000  41 42 43 44 " + BAR + " 00 07 ");
  // The literal is split after \xFF because a hex escape takes in all hex digits that follow it,
  // here 012345.
  EXPECT_EQ(first.substr(63), "ABCD...." "\x0A\xFF" "012345");
  EXPECT_EQ(first.substr(7 + 4 * 3 + 2 + 4 * 3, 2), BAR + " ");
  const std::string& second = rows[1];
  EXPECT_EQ(second.substr(0, 19), "00010  36 37 38 39 ");
  EXPECT_EQ(second.size(), 67u);
  EXPECT_EQ(second.substr(19, 2), BAR + " ");
  EXPECT_EQ(second.substr(21, 42), std::string(42, ' '));
  EXPECT_EQ(second.substr(63), "6789");
}

TEST(HexRow, WideOffsetsKeepTheCharacterColumn) {
  test::TempDrive drive;
  std::string path = drive.make_sparse("S.BIN", 0x10000020ull);
  std::uint8_t buffer[64];
  DocReader reader;
  ASSERT_EQ(reader_open(&reader, path.c_str(), buffer, sizeof buffer, dos::OPEN_READ), 0);
  ASSERT_EQ(reader_seek(&reader, 0x10000010u), 0);
  char line[HEX_ROW_BUFFER];
  ASSERT_EQ(hex_row(&reader, line), 79);
  // Eight digits and a space take 9 columns where a short offset takes 7, yet the character column
  // stays at 63 and the row at 79.
  EXPECT_EQ(std::string(line, 9), "10000010 ");
  EXPECT_EQ(std::string(line + 63), std::string(16, '.'));
  EXPECT_EQ(hex_row(&reader, line), -1);
  reader_close(&reader);
}

}  // namespace
}  // namespace docpeek
