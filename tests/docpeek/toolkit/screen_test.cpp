/*
 * Checks buffered text output, area operations, the colour tables with their stacks, and the
 * translation of BIOS key words. The ScreenOutput tests run on the ToolkitTest fixture: they
 * position with go_to, write, flush, and then read cells back from the screen. The flush matters,
 * because characters wait in a row buffer until a flush, a cursor move or a screen read. The snow,
 * colour and key tests use no fixture and call the functions directly. Display mode, current
 * attribute and colour stack are shared state, so the order of calls within a test is part of what
 * it checks.
 */
#include "docpeek/toolkit/screen.h"

#include <cstring>

#include "docpeek/toolkit/keys.h"
#include "tests/docpeek/toolkit/toolkit_fixture.h"

namespace docpeek {
namespace {

using ScreenOutput = ToolkitTest;

TEST_F(ScreenOutput, VideoStartUsesTheShadowBuffer) {
  const VideoState& v = video_state();
  EXPECT_TRUE(v.shadow);
  EXPECT_EQ(v.segment, dos::VIDEO_SEGMENT_SHADOW);
  EXPECT_FALSE(v.snow);
  EXPECT_EQ(v.rows, 25);
  EXPECT_EQ(current_attribute(), 0x1B) << "normal of the viewer set in colour";
  // Only growth from this sample counts, so updates made while the fixture started the screen do
  // not matter.
  int before = dos::screen_update_count();
  go_to(0, 0);
  put_string("x");
  flush_output();
  EXPECT_GT(dos::screen_update_count(), before) << "every write is reported";
}

TEST_F(ScreenOutput, EveryWriteIsReportedToTheShadowBuffer) {
  // Corners are inclusive: columns 0 to 3 of one row need four words. The save comes first so that
  // the restore_area case has real cells to put back.
  std::uint16_t saved[4];
  save_area(0, 0, 3, 0, saved);
  struct Op {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the saved cells are passed
    // in as an argument.
    void (*run)(std::uint16_t* saved);
  };
  const Op ops[] = {
      {"flush", [](std::uint16_t*) { go_to(1, 1); put_string("x"); flush_output(); }},
      {"clear_area", [](std::uint16_t*) { clear_area(0, 0, 5, 5); }},
      {"scroll_up", [](std::uint16_t*) { scroll_up(1, 0, 0, 79, 10); }},
      {"scroll_down", [](std::uint16_t*) { scroll_down(2, 0, 0, 79, 10); }},
      {"clear_to_end_of_row", [](std::uint16_t*) { go_to(70, 3); clear_to_end_of_row(); }},
      {"restore_area", [](std::uint16_t* s) { restore_area(0, 0, 3, 0, s); }},
      {"set_cell_attributes", [](std::uint16_t*) { set_cell_attributes(0, 0, 3, 0x07); }},
  };
  for (const Op& op : ops) {
    // Sampled again for each operation, so that each must raise the count by itself and cannot
    // pass on an earlier one's update.
    int before = dos::screen_update_count();
    op.run(saved);
    EXPECT_GT(dos::screen_update_count(), before) << op.name;
  }
}

TEST_F(ScreenOutput, RowsFromTheAdapter) {
  start(43, 0);
  EXPECT_EQ(screen_rows(), 43);
  // With 43 rows the last index is 42, so row 60 ends up there.
  go_to(5, 60);
  EXPECT_EQ(cursor_row(), 42) << "rows beyond the last are clamped";
}

TEST(SnowAvoidance, OnlyAPlainCga) {
  const std::uint8_t plain[256] = {};
  std::uint8_t named[256] = {};
  std::memcpy(named + 200, "COMPAQ", 6);
  // The name starts at offset 256, the first byte past the range that is searched. In the array
  // above it starts at 200, inside that range.
  std::uint8_t late[300] = {};
  std::memcpy(late + 256, "COMPAQ", 6);
  EXPECT_TRUE(snow_needed(false, plain, sizeof plain, 0xFF));
  EXPECT_FALSE(snow_needed(true, plain, sizeof plain, 0xFF)) << "EGA/VGA";
  EXPECT_FALSE(snow_needed(false, named, sizeof named, 0xFF)) << "named in the ROM";
  EXPECT_TRUE(snow_needed(false, late, sizeof late, 0xFF)) << "only the first 256 bytes count";
  EXPECT_FALSE(snow_needed(false, plain, sizeof plain, 0xFD)) << "model byte FDh";
}

TEST_F(ScreenOutput, PutCharControlCodes) {
  set_attribute(0x1E);
  go_to(3, 2);
  // From column 3, a and b take columns 3 and 4, TAB moves on to 8 for c, and CR returns to 0 for
  // d and e. LF then goes down from column 2, so f lands at column 2 of row 3.
  put_string("ab\tc\rd\ae\nf");
  flush_output();
  // slice takes the row first and an inclusive last column, while ch and attr take the column
  // first.
  EXPECT_EQ(slice(2, 0, 9), "de ab   c ") << "TAB to column 8, CR to column 0, BEL ignored";
  EXPECT_EQ(ch(2, 3), 'f') << "LF keeps the column";
  EXPECT_EQ(attr(3, 2), 0x1E);
}

TEST_F(ScreenOutput, LineFeedOnLastRowScrolls) {
  go_to(0, 24);
  put_string("last");
  put_string("\r\nnew");
  flush_output();
  EXPECT_EQ(slice(23, 0, 3), "last");
  // The fourth cell shows that the row scrolled in is blank: the t of "last" stood there before
  // the scroll.
  EXPECT_EQ(slice(24, 0, 3), "new ");
}

TEST_F(ScreenOutput, PutFieldSkipsExpandsAndFills) {
  struct Case {
    const char* name;
    const char* text;
    // skip and width count screen columns after tabs are expanded, not characters. In "a\tb" the b
    // stands at column 8, so skipping 3 columns leaves five blanks and then b.
    int skip, width;
    const char* shown;
    const char* rest;
  };
  const Case cases[] = {
      {"plain", "hello", 0, 8, "hello   ", ""},
      {"cut", "hello world", 0, 5, "hello", " world"},
      {"skip", "hello world", 6, 5, "world", ""},
      {"tab to 8", "a\tb", 0, 10, "a       b ", ""},
      {"tab skipped into", "a\tb", 3, 6, "     b", ""},
      {"skip past end", "abc", 10, 4, "    ", ""},
      {"tab beyond width", "ab\tc", 0, 4, "ab  ", "\tc"},
      {"control glyphs", "\x01\x0d\x0a", 0, 3, "\x01\x0d\x0a", ""},
  };
  for (const Case& c : cases) {
    go_to(0, 5);
    const char* rest = put_field(c.text, c.skip, c.width);
    flush_output();
    EXPECT_EQ(slice(5, 0, c.width - 1), c.shown) << c.name;
    // The result points at the first character not used up. A tab that is cut by the width stays
    // in the rest, as in "ab\tc" at width 4, which shows two blanks for it and returns "\tc".
    EXPECT_STREQ(rest, c.rest) << c.name;
    EXPECT_EQ(cursor_column(), c.width) << c.name;
  }
}

// Separators count towards the width: 4294967295 has ten digits and three separators, so it fits
// 13 columns, while 12 give a field full of question marks. Separator 0 means none, which lets
// 1000 fit into 4.
TEST_F(ScreenOutput, PutLongSeparatorsAndOverflow) {
  struct Case {
    std::uint32_t value;
    int width;
    char separator;
    const char* shown;
  };
  const Case cases[] = {
      {0, 5, ',', "    0"},
      {999, 5, ',', "  999"},
      {1000, 5, ',', "1,000"},
      {1234567, 11, ',', "  1,234,567"},
      {4294967295u, 13, ',', "4,294,967,295"},
      {4294967295u, 12, ',', "????????????"},
      {1000, 4, ',', "????"},
      {1000, 4, 0, "1000"},
      {123456, 7, '.', "123.456"},
  };
  for (const Case& c : cases) {
    go_to(0, 7);
    put_long(c.value, c.width, c.separator);
    flush_output();
    EXPECT_EQ(slice(7, 0, c.width - 1), c.shown) << c.value << " in " << c.width;
  }
  go_to(0, 8);
  put_number(0);
  put_repeat('-', 2);
  put_number(65535);
  put_blanks(2);
  put_repeat(0xCD, 2);
  flush_output();
  // The pieces fill 1 + 2 + 5 + 2 + 2 = 12 columns, and the thirteenth shows that nothing was
  // written past them.
  EXPECT_EQ(slice(8, 0, 12), "0--65535  \xcd\xcd ");
}

TEST_F(ScreenOutput, OutputWaitsInTheRowBufferUntilFlushed) {
  go_to(0, 3);
  put_string("abc");
  // ch looks at the cell without flushing, unlike read_cell below, so it can show what is still
  // waiting.
  EXPECT_EQ(ch(0, 3), ' ') << "nothing written before a flush";
  EXPECT_EQ(read_cell(0, 3) & 0xFF, 'a') << "reading the screen flushes";
  put_string("d");
  (void)key_available();
  EXPECT_EQ(ch(3, 3), ' ') << "polling alone does not flush";
  go_to(10, 10);
  EXPECT_EQ(ch(3, 3), 'd') << "a cursor move flushes";
  int c, r;
  dos::video_get_cursor(&c, &r);
  EXPECT_EQ(c, 10);
  EXPECT_EQ(r, 10);
}

TEST_F(ScreenOutput, ClearScrollAndSaveRestoreAreas) {
  fill_pattern();
  // Columns 5 to 14 and rows 5 to 7, both ends included, make 10 by 3 cells.
  std::uint16_t saved[10 * 3];
  save_area(5, 5, 14, 7, saved);
  std::uint16_t before = dos::screen_cell(5, 5);
  set_attribute(0x4F);
  clear_area(5, 5, 14, 7);
  // A cell holds the attribute in its high byte and the character in its low byte, so this is a
  // blank in the attribute just set.
  EXPECT_EQ(dos::screen_cell(5, 5), 0x4F20);
  EXPECT_EQ(dos::screen_cell(14, 7), 0x4F20);
  EXPECT_NE(dos::screen_cell(15, 7), 0x4F20);
  restore_area(5, 5, 14, 7, saved);
  EXPECT_EQ(dos::screen_cell(5, 5), before);
  // Remembered before the scroll: moving up by one brings this cell to row 5, and scrolling down
  // again returns it to row 6.
  std::uint16_t row6 = dos::screen_cell(20, 6);
  scroll_up(1, 20, 5, 30, 10);
  EXPECT_EQ(dos::screen_cell(20, 5), row6);
  EXPECT_EQ(dos::screen_cell(20, 10), 0x4F20);
  scroll_down(1, 20, 5, 30, 10);
  EXPECT_EQ(dos::screen_cell(20, 6), row6);
  go_to(70, 12);
  clear_to_end_of_row();
  EXPECT_EQ(dos::screen_cell(70, 12), 0x4F20);
  EXPECT_EQ(dos::screen_cell(79, 12), 0x4F20);
  EXPECT_NE(dos::screen_cell(69, 12), 0x4F20);
}

TEST(ColourSets, TableByModeAndStacks) {
  struct Row {
    ColourSetId id;
    ColourSet mono, bw, colour;
  };
  const Row rows[] = {
      {COLOURS_VIEWER, {0x07, 0x70, 0x0F, 0x7F}, {0x07, 0x70, 0x0F, 0x7F}, {0x1B, 0x30, 0x1E, 0x3E}},
      {COLOURS_KEY_BAR, {0x07, 0x70, 0x00, 0x00}, {0x07, 0x70, 0x00, 0x00}, {0x07, 0x30, 0x00, 0x00}},
      {COLOURS_DIALOG, {0x07, 0x70, 0x0F, 0x70}, {0x07, 0x70, 0x0F, 0x70}, {0x70, 0x30, 0x7E, 0x3E}},
      {COLOURS_ERROR, {0x07, 0x70, 0x0F, 0x09}, {0x07, 0x70, 0x0F, 0x7F}, {0x4F, 0x70, 0x4E, 0x7F}},
      {COLOURS_HELP, {0x07, 0x70, 0x0F, 0x09}, {0x07, 0x70, 0x0F, 0x0F}, {0x30, 0x0F, 0x3F, 0x3E}},
      {COLOURS_LIST_MENU, {0x70, 0x07, 0x07, 0x00}, {0x70, 0x07, 0x07, 0x00}, {0x5F, 0x0F, 0x5E, 0x00}},
  };
  for (const Row& r : rows) {
    // The order must match the mode numbers 0, 1 and 2 used as the index below.
    const ColourSet* expect[] = {&r.mono, &r.bw, &r.colour};
    for (int mode = 0; mode < 3; ++mode) {
      const ColourSet& s = colour_set(mode, r.id);
      EXPECT_EQ(s.normal, expect[mode]->normal) << "set " << int(r.id) << " mode " << mode;
      EXPECT_EQ(s.highlight, expect[mode]->highlight) << "set " << int(r.id) << " mode " << mode;
      EXPECT_EQ(s.marker, expect[mode]->marker) << "set " << int(r.id) << " mode " << mode;
      EXPECT_EQ(s.fourth, expect[mode]->fourth) << "set " << int(r.id) << " mode " << mode;
    }
  }
  select_display_mode(DISPLAY_MODE_COLOUR);
  // Differs from the viewer's normal 0x1B, so the last pop can be seen to restore the attribute
  // itself and not merely the set's normal colour.
  set_attribute(0x12);
  push_colours(COLOURS_ERROR);
  EXPECT_EQ(current_attribute(), 0x4F);
  push_colours(COLOURS_HELP);
  EXPECT_EQ(current_colours().highlight, 0x0F);
  pop_colours();
  EXPECT_EQ(current_colours().normal, 0x4F);
  pop_colours();
  EXPECT_EQ(current_attribute(), 0x12) << "the attribute before the push comes back";
  pop_colours();  // nothing saved: no change
  EXPECT_EQ(current_colours().normal, 0x1B);
  // Past the depth the oldest is lost, the newest still come back in order.
  for (int i = 0; i < COLOUR_STACK_DEPTH + 2; ++i) push_colours(i % 2 ? COLOURS_HELP : COLOURS_ERROR);
  // Pop i brings back the set that was current before push i, which is the one push i - 1
  // selected. The loop stops at 2 because the saves of pushes 0 and 1 were dropped: for i = 2 the
  // set is that of push 1, help, with 0x30.
  for (int i = COLOUR_STACK_DEPTH + 1; i >= 2; --i) {
    pop_colours();
    EXPECT_EQ(current_colours().normal, (i - 1) % 2 ? 0x30 : 0x4F) << "pop " << i;
  }
  push_attribute();
  set_attribute(0x77);
  pop_attribute();
  EXPECT_NE(current_attribute(), 0x77);
}

// The high byte is the scan code and the low byte the character. The scan code tells the grey plus
// (4Eh) from the plus of the main keys (0Dh). A low byte of E0h marks an extended key only when a
// scan code comes with it; with scan code 0 it is the character E0h.
TEST(KeyCodes, FromBiosWords) {
  struct Case {
    std::uint16_t word;
    int code;
  };
  const Case cases[] = {
      {0x1E61, 'a'},          {0x011B, KEY_ESC},        {0x3B00, KEY_F1},         {0x4400, KEY_F10},
      {0x5A00, KEY_SHIFT_F7}, {0x48E0, KEY_UP},         {0x4E2B, KEY_GRAY_PLUS},  {0x552B, KEY_GRAY_PLUS},
      {0x0D2B, '+'},          {0x4A2D, KEY_GRAY_MINUS}, {0x532D, KEY_GRAY_MINUS}, {0x0C2D, '-'},
      {0x00E0, 0xE0},         {0x0E7F, KEY_CTRL_BACKSPACE}, {0x8400, KEY_CTRL_PGUP}, {0x0F00, KEY_SHIFT_TAB},
  };
  for (const Case& c : cases) EXPECT_EQ(key_code_from_bios(c.word), c.code) << std::hex << c.word;
}

}  // namespace
}  // namespace docpeek
