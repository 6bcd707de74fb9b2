/*
 * Tests the single-line editor at two levels. The TextField tests pass key codes straight to
 * field_key and then check text, length, cursor and scroll. The InputBoxTest tests queue BIOS key
 * words, clicks and snapshots first and then call input_box, which consumes them until a key ends
 * it and stores the text only when it is accepted. Both levels share one rule: the first character
 * typed replaces the old text, unless a cursor move or a click came before it.
 */
#include "docpeek/toolkit/text_field.h"

#include <cstring>
#include <vector>

#include "docpeek/toolkit/box.h"
#include "docpeek/toolkit/keys.h"
#include "dos/screen/test_screen.h"
#include "tests/docpeek/toolkit/toolkit_fixture.h"

namespace docpeek {
namespace {

// Each case starts with the cursor behind the last character of start, where field_start puts it;
// text and cursor are the state expected after all the keys.
struct EditCase {
  const char* name;
  const char* start;
  int max_length;
  std::vector<int> keys;
  const char* text;
  int cursor;
};

// Word moves stop at the first letter of a word: in "one two three" Ctrl-A goes from 13 to 8 and
// then to 4. Word deletion to the right takes the blanks as well, so Ctrl-T at position 1 removes
// "ne " and leaves "otwo three".
TEST(TextField, EditingKeys) {
  const EditCase cases[] = {
      {"first character replaces the text", "old", 64, {'n', 'e', 'w'}, "new", 3},
      {"a first move keeps the text", "old", 64, {KEY_HOME, 'x'}, "xold", 1},
      {"insert in the middle", "ac", 64, {KEY_LEFT, 'b'}, "abc", 2},
      {"insert up to the field", "", 5, {'a', 'b', 'c', 'd', 'e', 'f', 'g'}, "abcde", 5},
      {"Left and Ctrl-S", "abcd", 64, {KEY_LEFT, KEY_CTRL_S, KEY_LEFT}, "abcd", 1},
      {"Left stops at 0", "ab", 64, {KEY_LEFT, KEY_LEFT, KEY_LEFT}, "ab", 0},
      {"Right and Ctrl-D", "abcd", 64, {KEY_HOME, KEY_RIGHT, KEY_CTRL_D}, "abcd", 2},
      {"Right stops at the end", "ab", 64, {KEY_RIGHT}, "ab", 2},
      {"Ctrl-Left word", "one two three", 64, {KEY_CTRL_LEFT}, "one two three", 8},
      {"Ctrl-A twice", "one two three", 64, {KEY_CTRL_A, KEY_CTRL_A}, "one two three", 4},
      {"Ctrl-Right from start", "one two three", 64, {KEY_HOME, KEY_CTRL_RIGHT}, "one two three", 4},
      {"Ctrl-F to the end", "one two three", 64, {KEY_HOME, KEY_CTRL_F, KEY_CTRL_F, KEY_CTRL_F}, "one two three", 13},
      {"word moves over several blanks", "a   b", 64, {KEY_HOME, KEY_CTRL_RIGHT}, "a   b", 4},
      {"Ctrl-Home", "abc", 64, {KEY_CTRL_HOME}, "abc", 0},
      {"Ctrl-End", "abc", 64, {KEY_HOME, KEY_CTRL_END}, "abc", 3},
      {"Backspace", "abc", 64, {KEY_BACKSPACE}, "ab", 2},
      {"Backspace at the start", "abc", 64, {KEY_HOME, KEY_BACKSPACE}, "abc", 0},
      {"Del", "abc", 64, {KEY_HOME, KEY_DEL}, "bc", 0},
      {"Ctrl-G", "abc", 64, {KEY_LEFT, KEY_CTRL_G}, "ab", 2},
      {"Del at the end", "abc", 64, {KEY_DEL}, "abc", 3},
      {"Ctrl-T word right", "one two three", 64, {KEY_HOME, KEY_CTRL_T}, "two three", 0},
      {"Ctrl-T inside a word", "one two three", 64, {KEY_HOME, KEY_RIGHT, KEY_CTRL_T}, "otwo three", 1},
      {"Ctrl-W word left", "one two three", 64, {KEY_CTRL_W}, "one two ", 8},
      {"Ctrl-Backspace word left", "one two three", 64, {KEY_CTRL_BACKSPACE, KEY_CTRL_BACKSPACE}, "one ", 4},
      {"Ctrl-K to the end", "one two", 64, {KEY_HOME, KEY_CTRL_RIGHT, KEY_CTRL_K}, "one ", 4},
      {"Ctrl-Y clears", "one two", 64, {KEY_LEFT, KEY_CTRL_Y}, "", 0},
      {"Ctrl-Y then typing", "one", 64, {KEY_CTRL_Y, 'x'}, "x", 1},
      {"high characters insert", "", 64, {0x82, 0xFF}, "\x82\xff", 2},
      {"ending keys keep the first-key rule", "abc", 64, {KEY_TAB, KEY_UP, KEY_PGDN, 'x'}, "x", 1},
  };
  for (const EditCase& c : cases) {
    TextField f;
    field_start(&f, c.start, c.max_length, 64);
    for (int k : c.keys) (void)field_key(&f, k);
    EXPECT_STREQ(f.text, c.text) << c.name;
    // The length is stored beside the text, so every edit has to keep it in step with the
    // terminating zero.
    EXPECT_EQ(f.length, static_cast<int>(std::strlen(c.text))) << c.name;
    EXPECT_EQ(f.cursor, c.cursor) << c.name;
  }
}

TEST(TextField, ResultsOfKeys) {
  const int ending[] = {KEY_ENTER, KEY_ESC, KEY_F10, KEY_TAB, KEY_SHIFT_TAB, KEY_UP, KEY_DOWN, KEY_PGUP, KEY_PGDN};
  for (int k : ending) {
    TextField f;
    field_start(&f, "abc", 64, 64);
    EXPECT_EQ(field_key(&f, k), FIELD_ENDS) << std::hex << k;
    EXPECT_STREQ(f.text, "abc");
  }
  TextField f;
  field_start(&f, "abcd", 4, 64);
  // The move to the end switches off replacing; without it the x would replace the full text
  // instead of being refused, as the next start shows.
  EXPECT_EQ(field_key(&f, KEY_END), FIELD_EDITED);
  EXPECT_EQ(field_key(&f, 'x'), FIELD_REJECTED) << "full field";
  EXPECT_STREQ(f.text, "abcd");
  field_start(&f, "abcd", 4, 64);
  EXPECT_EQ(field_key(&f, 'x'), FIELD_EDITED) << "a first character replaces even a full text";
  EXPECT_STREQ(f.text, "x");
  field_start(&f, "abc", 64, 64);
  // A control code counts as handled, not as rejected, although the text stays the same.
  EXPECT_EQ(field_key(&f, 0x1F), FIELD_EDITED) << "control codes are no characters";
  EXPECT_STREQ(f.text, "abc");
}

// The scroll is a multiple of 16 that keeps the cursor within the visible columns. At cursor 30 in
// 20 columns, scroll 0 would put it at column 30, while 16 puts it at column 14.
TEST(TextField, ScrollsInStepsOf16) {
  TextField f;
  std::string text(30, 'a');
  field_start(&f, text.c_str(), 60, 20);
  EXPECT_EQ(f.cursor, 30);
  EXPECT_EQ(f.scroll, 16) << "cursor at 30 of a 20-column field";
  (void)field_key(&f, KEY_HOME);
  EXPECT_EQ(f.scroll, 0);
  for (int i = 0; i < 19; ++i) (void)field_key(&f, KEY_RIGHT);
  EXPECT_EQ(f.scroll, 0) << "column 19 is still visible";
  (void)field_key(&f, KEY_RIGHT);
  EXPECT_EQ(f.scroll, 16) << "column 20 scrolls one step";
  (void)field_key(&f, KEY_CTRL_END);
  EXPECT_EQ(f.scroll, 16);
  // Inserting takes the cursor from 30 to 40. At 36 it would stand at column 20 of a field
  // scrolled by 16, so the scroll goes to 32.
  for (int i = 0; i < 10; ++i) (void)field_key(&f, 'b');
  EXPECT_EQ(f.cursor, 40);
  EXPECT_EQ(f.scroll, 32);
  // The whole 64-column field: a full text puts the cursor past the field.
  std::string full(64, 'c');
  // The cursor stands at 64, one past the last of the columns 0 to 63, which is enough to scroll
  // one step.
  field_start(&f, full.c_str(), 64, 64);
  EXPECT_EQ(f.scroll, 16);
  field_click(&f, 5);
  EXPECT_EQ(f.cursor, 21) << "a click counts from the visible start";
  EXPECT_EQ(f.scroll, 16);
}

TEST(TextField, ClickMovesTheCursorAtMostToTheEnd) {
  TextField f;
  field_start(&f, "hello", 64, 20);
  field_click(&f, 2);
  EXPECT_EQ(f.cursor, 2);
  field_click(&f, 15);
  EXPECT_EQ(f.cursor, 5);
  (void)field_key(&f, 'x');
  EXPECT_STREQ(f.text, "hellox") << "after a click the first character inserts";
}

// ---- input_box -----------------------------------------------------

class InputBoxTest : public ToolkitTest {
 protected:
  // Opens the box once only to learn where its field lands, then closes it, so the tests can aim
  // clicks and read the right cells. A test that changes the lines in a way that moves the field
  // cannot rely on these coordinates.
  void SetUp() override {
    ToolkitTest::SetUp();
    record.centre_column = 40;
    record.top_row = 8;
    record.title = " View ";
    record.flags = BOX_CENTRE_LINES;
    record.lines = lines;
    std::strcpy(buffer, "hello world");
    // The size includes the terminating zero: 65 bytes hold the field's 64 characters.
    arg = box_field(buffer, sizeof buffer);
    Box box;
    ASSERT_EQ(open_box(&box, record, &arg, 1), 0);
    field_column = box.field_column;
    field_row = box.field_row;
    close_box(&box);
  }
  const char* lines[3] = {"Search for the string", "%64t1", ""};
  char buffer[65];
  BoxArg arg;
  BoxRecord record;
  int field_column = 0, field_row = 0;
};

TEST_F(InputBoxTest, EnterStoresTheEditedText) {
  // These words are a, b and Enter. They must be queued before the call, since input_box returns
  // only once a key has ended it.
  for (std::uint16_t w : {0x1E61, 0x3062, 0x1C0D}) dos::script_key(w);
  EXPECT_EQ(input_box(record, &arg, 1), 0x0D);
  EXPECT_STREQ(buffer, "ab") << "the first key replaced the old text";
  EXPECT_EQ(dos::script_overruns(), 0);
}

TEST_F(InputBoxTest, EscAndF10LeaveTheArgument) {
  for (std::uint16_t end : {0x011B, 0x4400}) {
    // Typing first gives an edit to discard, so an unchanged buffer proves that the edit was
    // dropped. F10 returns the same code as Esc.
    dos::script_key(0x1E61);
    dos::script_key(end);
    EXPECT_EQ(input_box(record, &arg, 1), 0x1B) << std::hex << end;
    EXPECT_STREQ(buffer, "hello world");
  }
}

TEST_F(InputBoxTest, ClickPositionsTheCursor) {
  // Column 3 of the field lies between "hel" and "lo". The click also switches off replacing, so X
  // is inserted there.
  dos::script_click(field_column + 3, field_row);
  dos::script_key(0x2D58);  // X
  // Queued between X and Enter, so the picture is taken while the box is still open and shows the
  // edit.
  dos::script_snapshot();
  dos::script_key(0x1C0D);
  EXPECT_EQ(input_box(record, &arg, 1), 0x0D);
  EXPECT_STREQ(buffer, "helXlo world");
  EXPECT_EQ(dos::snapshot_row_text(field_row).substr(field_column, 12), "helXlo world");
  EXPECT_EQ(dos::snapshot_cell(field_column, field_row) >> 8, 0x30) << "field in the highlight colour";
  dos::script_click(0, 0);  // outside: ignored
  dos::script_key(0x1C0D);
  EXPECT_EQ(input_box(record, &arg, 1), 0x0D);
  EXPECT_STREQ(buffer, "helXlo world");
}

TEST_F(InputBoxTest, FullFieldBeepsAndScrolls) {
  // 63 characters leave room for exactly one more: a fits, and b is refused with the one beep
  // counted below.
  std::memset(buffer, 'q', 63);
  buffer[63] = 0;
  int beeps = dos::screen_beep_count();
  dos::script_key(0x4F00);  // End
  dos::script_key(0x1E61);  // a: the 64th character
  dos::script_key(0x3062);  // b: no room
  dos::script_snapshot();
  dos::script_key(0x1C0D);
  EXPECT_EQ(input_box(record, &arg, 1), 0x0D);
  EXPECT_EQ(std::strlen(buffer), 64u);
  EXPECT_EQ(buffer[63], 'a');
  EXPECT_EQ(dos::screen_beep_count(), beeps + 1);
  // Scrolled by 16: the field shows characters 16 to 63 and blanks.
  std::string shown = dos::snapshot_row_text(field_row).substr(field_column, 64);
  // Characters 16 to 62 are 47 times q, then comes a, and 16 blanks complete the 64 columns.
  EXPECT_EQ(shown, std::string(47, 'q') + "a" + std::string(16, ' '));
}

// Tab moves from the field to Ok and then to Cancel. Enter acts on the button with the focus: on
// Cancel it returns 1Bh and leaves the buffer alone, on Ok it returns 0Dh and stores the text.
TEST_F(InputBoxTest, ButtonsTakeTheFocusWithTab) {
  const char* labels[] = {"Ok", "Cancel"};
  ButtonSet buttons = {labels, 2};
  const char* with_buttons[] = {"Search for the string", "%64t1", " ", ""};
  record.lines = with_buttons;
  // The record keeps pointers to these locals, which must therefore live until the last input_box
  // call.
  record.buttons = &buttons;
  dos::script_key(0x1E61);
  dos::script_key(0x0F09);  // to Ok
  dos::script_key(0x0F09);  // to Cancel
  dos::script_key(0x1C0D);
  EXPECT_EQ(input_box(record, &arg, 1), 0x1B);
  EXPECT_STREQ(buffer, "hello world");
  dos::script_key(0x1E61);
  dos::script_key(0x0F09);
  dos::script_key(0x1C0D);
  EXPECT_EQ(input_box(record, &arg, 1), 0x0D);
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(dos::script_overruns(), 0);
}

}  // namespace
}  // namespace docpeek
