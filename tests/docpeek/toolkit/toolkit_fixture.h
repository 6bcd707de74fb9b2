// Shared set-up for the toolkit's tests: the in-memory screen, opened
// through the toolkit, in colour, with a mouse.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "docpeek/toolkit/colours.h"
#include "docpeek/toolkit/mouse.h"
#include "docpeek/toolkit/screen.h"
#include "dos/screen/test_screen.h"
#include "dos/screen/video.h"

namespace docpeek {

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override { start(25, 0); }
  void TearDown() override { video_stop(); }

  void start(int rows, std::uint8_t kind) {
    dos::use_memory_screen(rows, kind);
    select_display_mode(DISPLAY_MODE_COLOUR);
    ASSERT_EQ(video_start(), dos::DOS_OK);
    ASSERT_TRUE(mouse_reset());
  }

  // Fills the screen with a pattern so that restoring can be checked.
  static void fill_pattern() {
    std::uint16_t* cells = dos::video_memory();
    for (int i = 0; i < dos::VIDEO_COLUMNS * screen_rows(); ++i)
      cells[i] = static_cast<std::uint16_t>(((i % 7) + 1) << 8 | ('a' + i % 26));
  }

  static std::string row_text(int row) { return dos::screen_row_text(row); }
  static std::uint8_t attr(int column, int row) { return static_cast<std::uint8_t>(dos::screen_cell(column, row) >> 8); }
  static std::uint8_t ch(int column, int row) { return static_cast<std::uint8_t>(dos::screen_cell(column, row) & 0xFF); }

  // Row text between two columns (inclusive).
  static std::string slice(int row, int left, int right) { return row_text(row).substr(left, right - left + 1); }

  // Finds a text on the screen; false when absent.
  static bool find(const std::string& text, int* column_ret = nullptr, int* row_ret = nullptr) {
    for (int r = 0; r < screen_rows(); ++r) {
      std::size_t at = row_text(r).find(text);
      if (at != std::string::npos) {
        if (column_ret) *column_ret = static_cast<int>(at);
        if (row_ret) *row_ret = r;
        return true;
      }
    }
    return false;
  }
};

}  // namespace docpeek
