/*
 * Feeds terminal byte sequences to decode_input and checks the event that comes out: a key as a
 * BIOS word, a mouse report, a wheel step or a break. The return value is the number of bytes
 * used, so a caller moves forward by it and calls again; zero means that the sequence is
 * incomplete and more bytes are needed. The tables of complete sequences mostly go through
 * decode_all, which says that no more input follows. The tests of waiting and of chained sequences
 * call the decoder directly with that flag false.
 */
#include "dos/key_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace dos {
namespace {

struct KeyCase {
  const char* name;
  std::string bytes;
  std::uint16_t word;  // BIOS word expected from the whole sequence
};

// The fixed true marks the end of input, so an unfinished start such as a lone Esc is settled at
// once instead of giving zero. There is no way to pass a code page here; tests that need one call
// decode_input themselves.
InputEvent decode_all(const std::string& bytes, std::size_t* used_ret, bool utf8 = true) {
  InputEvent ev;
  *used_ret = decode_input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), true, utf8, &ev);
  return ev;
}

TEST(KeyDecode, TerminalSequencesGiveBiosWords) {
  // The high byte of a word is the scan code and the low byte the character: "a" is 0x1E61, scan
  // code 0x1E and ASCII 0x61. Keys without a character have a zero low byte. Terminals differ, so
  // several sequences share one word, as the four forms of Home all give 0x4700. In sequences like
  // ESC [ 1 ; 5 D the second number is the modifier, 2 for Shift and 5 for Ctrl. Ctrl-H and
  // Backspace both carry character 0x08 and differ only in the scan code.
  const KeyCase cases[] = {
      {"a", "a", 0x1E61},
      {"A", "A", 0x1E41},
      {"plus on main row", "+", 0x0D2B},
      {"minus on main row", "-", 0x0C2D},
      {"Enter", "\r", 0x1C0D},
      {"Tab", "\t", 0x0F09},
      {"Backspace (DEL byte)", "\x7f", 0x0E08},
      {"Ctrl-H", "\x08", 0x2308},
      {"Ctrl-A", "\x01", 0x1E01},
      {"Ctrl-C", "\x03", 0x2E03},
      {"Ctrl-K", "\x0b", 0x250B},
      {"Ctrl-Y", "\x19", 0x1519},
      {"Ctrl-Z", "\x1a", 0x2C1A},
      {"Up CSI", "\x1b[A", 0x4800},
      {"Down CSI", "\x1b[B", 0x5000},
      {"Right CSI", "\x1b[C", 0x4D00},
      {"Left CSI", "\x1b[D", 0x4B00},
      {"Up SS3", "\x1bOA", 0x4800},
      {"Home CSI H", "\x1b[H", 0x4700},
      {"End CSI F", "\x1b[F", 0x4F00},
      {"Home SS3", "\x1bOH", 0x4700},
      {"End SS3", "\x1bOF", 0x4F00},
      {"Home 1~", "\x1b[1~", 0x4700},
      {"End 4~", "\x1b[4~", 0x4F00},
      {"Home 7~", "\x1b[7~", 0x4700},
      {"End 8~", "\x1b[8~", 0x4F00},
      {"Ins", "\x1b[2~", 0x5200},
      {"Del", "\x1b[3~", 0x5300},
      {"PgUp", "\x1b[5~", 0x4900},
      {"PgDn", "\x1b[6~", 0x5100},
      {"Ctrl-Left", "\x1b[1;5D", 0x7300},
      {"Ctrl-Right", "\x1b[1;5C", 0x7400},
      {"Ctrl-Home", "\x1b[1;5H", 0x7700},
      {"Ctrl-End", "\x1b[1;5F", 0x7500},
      {"Ctrl-PgUp", "\x1b[5;5~", 0x8400},
      {"Ctrl-PgDn", "\x1b[6;5~", 0x7600},
      {"Ctrl-Up", "\x1b[1;5A", 0x8D00},
      {"Shift-Up is Up", "\x1b[1;2A", 0x4800},
      {"F1 SS3", "\x1bOP", 0x3B00},
      {"F4 SS3", "\x1bOS", 0x3E00},
      {"F1 11~", "\x1b[11~", 0x3B00},
      {"F5", "\x1b[15~", 0x3F00},
      {"F6", "\x1b[17~", 0x4000},
      {"F7", "\x1b[18~", 0x4100},
      {"F8", "\x1b[19~", 0x4200},
      {"F9", "\x1b[20~", 0x4300},
      {"F10", "\x1b[21~", 0x4400},
      {"F1 linux console", "\x1b[[A", 0x3B00},
      {"Shift-F1", "\x1b[1;2P", 0x5400},
      {"Shift-F4", "\x1b[1;2S", 0x5700},
      {"Shift-F7", "\x1b[18;2~", 0x5A00},
      {"Shift-F10", "\x1b[21;2~", 0x5D00},
      {"Shift-F1 old SS3", "\x1bO2P", 0x5400},
      {"Ctrl-F1", "\x1b[1;5P", 0x5E00},
      {"Ctrl-F10", "\x1b[21;5~", 0x6700},
      {"Shift-Tab", "\x1b[Z", 0x0F00},
      {"gray plus", "\x1bOk", 0x4E2B},
      {"gray minus", "\x1bOm", 0x4A2D},
      {"keypad Enter", "\x1bOM", 0xE00D},
      {"keypad 7", "\x1bOw", 0x4737},
      {"keypad 5 CSI E", "\x1b[E", 0x4C00},
      {"keypad 5 SS3 E", "\x1bOE", 0x4C00},
      {"Ctrl-Backspace CSI u", "\x1b[127;5u", 0x0E7F},
      {"Ctrl-Backspace modifyOtherKeys", "\x1b[27;5;127~", 0x0E7F},
      {"Alt-x", "\x1bx", 0x2D00},
      {"rxvt Ctrl-Left", "\x1bOd", 0x7300},
      {"rxvt Ctrl-Right", "\x1bOc", 0x7400},
      {"rxvt Ctrl-PgUp", "\x1b[5^", 0x8400},
      {"rxvt Ctrl-Home", "\x1b[7^", 0x7700},
      {"rxvt Shift-Up", "\x1b[a", 0x4800},
      {"lone Esc", "\x1b", 0x011B},
      {"e acute UTF-8", "\xc3\xa9", 0x0082},
      {"box double UTF-8", "\xe2\x95\x90", 0x00CD},
  };
  for (const KeyCase& c : cases) {
    std::size_t used = 0;
    InputEvent ev = decode_all(c.bytes, &used);
    // Bytes left unused would be decoded as separate keys on the next call, so the length matters
    // as much as the word.
    EXPECT_EQ(used, c.bytes.size()) << c.name;
    EXPECT_EQ(ev.kind, INPUT_KEY) << c.name;
    EXPECT_EQ(ev.key, c.word) << c.name << std::hex << " got 0x" << ev.key;
  }
}

TEST(KeyDecode, IncompleteSequencesWaitUnlessAtEnd) {
  // Each of these could still grow into a longer sequence: Esc may begin an arrow key, and E2 95
  // lacks the third byte of a UTF-8 character. With the end flag false the decoder must therefore
  // use nothing.
  const char* prefixes[] = {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[<0;10", "\xe2\x95"};
  for (const char* p : prefixes) {
    std::string s(p);
    InputEvent ev;
    EXPECT_EQ(decode_input(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), false, true, &ev), 0u)
        << "prefix " << s.size() << " bytes";
  }
  // At the end a lone Esc is Esc and only the Esc is used.
  std::string two = "\x1b\x1b";
  InputEvent ev;
  // The end flag is false here too, yet the second Esc settles the first one: a single byte is
  // used and the other stays for the next call.
  EXPECT_EQ(decode_input(reinterpret_cast<const std::uint8_t*>(two.data()), two.size(), false, true, &ev), 1u);
  EXPECT_EQ(ev.key, 0x011B);
}

TEST(KeyDecode, SequencesDecodeOneAfterAnother) {
  // The pieces are 3, 1, 5 and 1 bytes long, so four calls must use exactly 10 bytes and leave len
  // at zero.
  std::string s = "\x1b[A" "x" "\x1b[21~" "\r";
  const std::uint16_t expect[] = {0x4800, 0x2D78, 0x4400, 0x1C0D};
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  std::size_t len = s.size();
  for (std::uint16_t w : expect) {
    InputEvent ev;
    std::size_t used = decode_input(p, len, false, true, &ev);
    // ASSERT rather than EXPECT, because after a zero p would not move and the remaining words
    // would be checked against the same bytes.
    ASSERT_GT(used, 0u);
    EXPECT_EQ(ev.key, w);
    p += used;
    len -= used;
  }
  EXPECT_EQ(len, 0u);
}

TEST(KeyDecode, SgrMouseReports) {
  struct MouseCase {
    const char* name;
    std::string bytes;
    std::uint8_t button;
    bool pressed;
    int column, row;
  };
  // An SGR report is ESC [ < code ; column ; row, ending in M for a press and m for a release. Its
  // coordinates count from 1 and those of the event from 0, so 11;6 becomes column 10, row 5.
  // Codes 0, 1 and 2 are left, middle and right; 16 is added for Ctrl and 32 for motion. Motion is
  // neither a press nor a release, so button stays 0 even in a drag.
  const MouseCase cases[] = {
      {"left press", "\x1b[<0;11;6M", MOUSE_LEFT, true, 10, 5},
      {"left release", "\x1b[<0;11;6m", MOUSE_LEFT, false, 10, 5},
      {"right press", "\x1b[<2;1;1M", MOUSE_RIGHT, true, 0, 0},
      {"middle press", "\x1b[<1;80;25M", MOUSE_MIDDLE, true, 79, 24},
      {"drag with left", "\x1b[<32;40;12M", 0, false, 39, 11},
      {"motion without buttons", "\x1b[<35;5;5M", 0, false, 4, 4},
      {"ctrl+left press", "\x1b[<16;3;4M", MOUSE_LEFT, true, 2, 3},
  };
  for (const MouseCase& c : cases) {
    std::size_t used = 0;
    InputEvent ev = decode_all(c.bytes, &used);
    EXPECT_EQ(used, c.bytes.size()) << c.name;
    ASSERT_EQ(ev.kind, INPUT_MOUSE) << c.name;
    EXPECT_EQ(ev.button, c.button) << c.name;
    EXPECT_EQ(ev.pressed, c.pressed) << c.name;
    EXPECT_EQ(ev.column, c.column) << c.name;
    EXPECT_EQ(ev.row, c.row) << c.name;
  }
  std::size_t used = 0;
  // X10 form: button + 32, column + 33, row + 33.
  InputEvent press = decode_all(std::string("\x1b[M") + char(32) + char(33 + 10) + char(33 + 5), &used);
  EXPECT_EQ(used, 6u);
  ASSERT_EQ(press.kind, INPUT_MOUSE);
  EXPECT_EQ(press.button, MOUSE_LEFT);
  EXPECT_TRUE(press.pressed);
  EXPECT_EQ(press.column, 10);
  EXPECT_EQ(press.row, 5);
  // Code 3 says that a button went up but not which one, so the event has to name all three.
  InputEvent release = decode_all(std::string("\x1b[M") + char(32 + 3) + char(33) + char(33), &used);
  EXPECT_FALSE(release.pressed);
  EXPECT_EQ(release.button, MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE) << "an X10 release frees every button";
}

TEST(KeyDecode, WheelReports) {
  struct WheelCase {
    const char* name;
    std::string bytes;
    InputKind kind;
    int wheel;
  };
  // Code 64 is a step up and 65 a step down, given as -1 and 1. Modifier bits are ignored: 80 is
  // 64 + 16 for Ctrl, and 69 is 65 + 4 for Shift. A release form and the horizontal code 66 give
  // no event, but their bytes are still used up, so they cannot turn into typed characters.
  const WheelCase cases[] = {
      {"SGR up", "\x1b[<64;5;5M", INPUT_WHEEL, -1},
      {"SGR down", "\x1b[<65;5;5M", INPUT_WHEEL, 1},
      {"SGR up with Ctrl", "\x1b[<80;1;1M", INPUT_WHEEL, -1},
      {"SGR down with Shift", "\x1b[<69;1;1M", INPUT_WHEEL, 1},
      {"SGR wheel release form", "\x1b[<64;5;5m", INPUT_NONE, 0},
      {"SGR horizontal wheel", "\x1b[<66;5;5M", INPUT_NONE, 0},
      {"X10 up", std::string("\x1b[M") + char(32 + 64) + char(40) + char(40), INPUT_WHEEL, -1},
      {"X10 down", std::string("\x1b[M") + char(32 + 65) + char(40) + char(40), INPUT_WHEEL, 1},
  };
  for (const WheelCase& c : cases) {
    std::size_t used = 0;
    InputEvent ev = decode_all(c.bytes, &used);
    EXPECT_EQ(used, c.bytes.size()) << c.name;
    EXPECT_EQ(ev.kind, c.kind) << c.name;
    EXPECT_EQ(ev.wheel, c.wheel) << c.name;
  }
}

// Typed UTF-8 arrives in the program's code page.
TEST(KeyDecode, Utf8InEitherCodePage) {
  struct PageCase {
    const char* name;
    std::string bytes;
    std::uint16_t code_page;
    InputKind kind;
    std::uint16_t key;
  } cases[] = {
      {"e acute in 437", "\xc3\xa9", 437, INPUT_KEY, 0x0082},
      {"Cyrillic A in 866", "\xd0\x90", 866, INPUT_KEY, 0x0080},
      {"Cyrillic ya in 866", "\xd1\x8f", 866, INPUT_KEY, 0x00EF},
      {"Cyrillic A has no byte in 437", "\xd0\x90", 437, INPUT_NONE, 0},
      {"e acute has no byte in 866", "\xc3\xa9", 866, INPUT_NONE, 0},
  };
  // A character that the page lacks gives INPUT_NONE and key 0 but still uses both of its bytes.
  // Otherwise its second byte would be left at the front of the input and read as something else.
  for (const PageCase& c : cases) {
    InputEvent ev;
    const std::size_t used = decode_input(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(),
                                          true, true, &ev, c.code_page);
    EXPECT_EQ(used, c.bytes.size()) << c.name;
    EXPECT_EQ(ev.kind, c.kind) << c.name;
    EXPECT_EQ(ev.key, c.key) << c.name;
  }
}

TEST(KeyDecode, OddInput) {
  std::size_t used = 0;
  // Byte 0x1C, Ctrl-\, is the break, whereas Ctrl-C in the table above arrives as the ordinary key
  // 0x2E03.
  EXPECT_EQ(decode_all("\x1c", &used).kind, INPUT_BREAK);
  InputEvent unknown = decode_all("\x1b[99~", &used);
  EXPECT_EQ(unknown.kind, INPUT_NONE);
  EXPECT_EQ(used, 5u) << "an unknown sequence is used up whole";
  // With UTF-8 on, 0xE9 would be the lead byte of a three-byte character; with it off, the byte
  // becomes the character and the scan code is zero.
  InputEvent raw = decode_all("\xe9", &used, false);
  EXPECT_EQ(raw.key, 0x00E9) << "without UTF-8 a high byte is taken as it is";
  InputEvent no_cp437 = decode_all("\xe4\xb8\x80", &used);  // a CJK character
  EXPECT_EQ(no_cp437.kind, INPUT_NONE);
  EXPECT_EQ(used, 3u);
}

}  // namespace
}  // namespace dos
